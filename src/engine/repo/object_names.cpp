/*
 * Recognises object shard folders and object files by name, and checks whether a repository's
 * objects folder holds any object file. holds_any_object_file walks each shard-named folder one
 * level down and stops at the first object-named entry that is not a folder.
 */
#include "engine/repo/object_names.hpp"

#include <algorithm>

#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

namespace {
bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
}  // namespace

bool is_object_shard_name(std::string_view name) { return is_lower_hex(name, 2); }
bool is_object_file_name(std::string_view name) { return is_lower_hex(name, 62); }

Result<bool> holds_any_object_file(const fs::path& root) {
  const fs::path objects = store::lirn_path(root) / "objects";
  std::error_code ec;
  // symlink_status does not follow links, so a symlinked objects entry has a type other than
  // directory and yields false.
  const fs::file_status status = fs::symlink_status(objects, ec);
  // Checked before ec, because a missing path also sets ec and must count as empty, not as a
  // failure.
  if (status.type() == fs::file_type::not_found) {
    return false;
  }
  if (ec) {
    return LirnError::io(ec);
  }
  if (status.type() != fs::file_type::directory) {
    return false;
  }
  fs::directory_iterator shards(objects, ec);
  if (ec) {
    return LirnError::io(ec);
  }
  for (; shards != fs::directory_iterator(); shards.increment(ec)) {
    if (ec) {
      return LirnError::io(ec);
    }
    std::error_code kind_ec;
    // An entry whose kind cannot be read makes is_directory return false, so it is skipped.
    if (!is_object_shard_name(shards->path().filename().string()) || !shards->is_directory(kind_ec)) {
      continue;
    }
    fs::directory_iterator files(shards->path(), ec);
    if (ec) {
      return LirnError::io(ec);
    }
    for (; files != fs::directory_iterator(); files.increment(ec)) {
      if (ec) {
        return LirnError::io(ec);
      }
      std::error_code file_kind_ec;
      if (is_object_file_name(files->path().filename().string()) && !files->is_directory(file_kind_ec)) {
        return true;
      }
    }
    if (ec) {
      return LirnError::io(ec);
    }
  }
  // Catches an error from the last increment of the shard listing.
  if (ec) {
    return LirnError::io(ec);
  }
  return false;
}

}  // namespace lirn_gui_lib::engine::repo

#include "engine/repo/init.hpp"

#include <ctime>

#include "engine/repo/object_names.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

namespace {

std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (::localtime_r(&now, &local) == nullptr) {
    ::gmtime_r(&now, &local);
  }
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::string config_text(std::string_view created_local_time) {
  return "[lirn]\n\tcreated = " + std::string(created_local_time) + "\n";
}

Result<InitResult> cmd_init(const fs::path& root) {
  const fs::path lirn = store::lirn_path(root);
  std::error_code ec;
  const fs::file_status lirn_status = fs::symlink_status(lirn, ec);
  if (lirn_status.type() != fs::file_type::not_found) {
    if (ec) {
      return LirnError::io(ec);
    }
    // As anything, and through a link named .lirn: a link to a complete repository is one.
    const bool complete = entry_exists(lirn / "config") && entry_exists(lirn / "objects");
    if (complete || entry_exists(lirn / "CURRENT")) {
      return LirnError::repository_exists();
    }
    if (lirn_status.type() != fs::file_type::directory) {
      // A file or link named .lirn is the user's, not a half-made repository.
      return LirnError::io(std::make_error_code(std::errc::not_a_directory));
    }
    // Whatever else a half-made repository lacks, stored objects are history: never delete them.
    LIRN_ASSIGN_OR_RETURN(const bool has_objects, holds_any_object_file(root));
    if (has_objects) {
      return LirnError::repository_exists();
    }
    fs::remove_all(lirn, ec);
    if (ec) {
      return LirnError::io(ec);
    }
  }
  fs::create_directories(lirn / "objects", ec);
  if (ec) {
    return LirnError::io(ec);
  }
  LIRN_TRY(store::write_file_atomic(lirn / "config", config_text(local_time_now())));
  return InitResult{"Initialized empty LIRN repository in " + root.string()};
}

}  // namespace lirn_gui_lib::engine::repo

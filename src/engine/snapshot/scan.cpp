#include "engine/snapshot/scan.hpp"

#include <algorithm>
#include <new>

#include "engine/parallel.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/snapshot/walk.hpp"

namespace lirn_gui_lib::engine::snapshot {

std::vector<WorkdirEntry> scan_workdir(const std::filesystem::path& root) {
  const auto rules = ignore::IgnoreRules::load(root);
  std::vector<WorkdirEntry> entries;
  (void)walk_workdir(root, rules, k_scan_walk, [&](WorkdirFile& file) -> Status {
    if (!file.name_storable) {
      return {};
    }
    auto content = read_workdir_file(file);
    if (content) {
      entries.push_back(WorkdirEntry{std::move(file.path), std::move(*content)});
    }
    return {};
  });  // the scan walk skips what it cannot list, so it never fails
  return entries;
}

std::vector<ScannedId> scan_workdir_ids(const std::filesystem::path& root) {
  const auto rules = ignore::IgnoreRules::load(root);
  std::vector<ScannedId> files;
  (void)walk_workdir(root, rules, k_scan_walk, [&](WorkdirFile& file) -> Status {
    if (file.name_storable) {
      files.push_back(ScannedId{std::move(file), {}});
    }
    return {};
  });  // the scan walk skips what it cannot list, so it never fails
  parallel_for(files.size(), [&](std::size_t i) {
    // No exception may leave a worker: a file that cannot be hashed counts as unreadable.
    try {
      if (auto id = hash_workdir_blob(files[i].file)) {
        files[i].id = std::move(*id);
      }
    } catch (const std::bad_alloc&) {
    }
    return true;
  });
  files.erase(std::remove_if(files.begin(), files.end(), [](const ScannedId& f) { return f.id.empty(); }),
              files.end());
  return files;
}

}  // namespace lirn_gui_lib::engine::snapshot

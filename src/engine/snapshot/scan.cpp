#include "engine/snapshot/scan.hpp"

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

}  // namespace lirn_gui_lib::engine::snapshot

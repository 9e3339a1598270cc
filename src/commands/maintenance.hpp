// Store statistics and the removal of object files that no saved version needs any more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/workdir/lock.hpp"
#include "error.hpp"

namespace lirn_gui_lib::commands {

// One file of a "largest" list. For an object file, path is ".lirn/objects/xx/yyyy..." and size
// is the compressed file as stored; for a working-folder file, its repository path.
struct RepoLargeFile {
  std::string path;
  std::uint64_t size = 0;  // 0 when the size cannot be read
  std::string size_display;
};

struct RepoMaintenance {
  std::uint64_t object_count = 0;  // object files (named like objects) under .lirn/objects
  std::uint64_t total_size = 0;
  std::string total_size_display;
  std::uint64_t reachable_object_count = 0;  // includes reached ids whose file is missing
  std::uint64_t unreachable_object_count = 0;
  std::uint64_t unreachable_size = 0;
  std::string unreachable_size_display;
  std::vector<RepoLargeFile> largest_objects;     // at most 8, largest first
  std::vector<RepoLargeFile> large_workdir_files; // at most 8, largest first
};

struct GcResult {
  std::uint64_t removed_count = 0;
  std::uint64_t removed_size = 0;  // read before deletion
  std::string removed_size_display;
};

nlohmann::ordered_json to_json(const RepoLargeFile& file);
nlohmann::ordered_json to_json(const RepoMaintenance& report);
nlohmann::ordered_json to_json(const GcResult& result);

// Size and reachability of the store plus the largest object and working-folder files.
// Changes nothing and never fails once root holds a repository.
Result<RepoMaintenance> repo_maintenance_impl(const std::filesystem::path& root);

// Deletes every object file that no readable version reaches, holding the repository lock for
// the whole run, so no save can store objects
// whose version is not written yet. Deletes nothing and fails when any object file cannot be
// classified, any version object cannot be read, or an object that a version reaches exists but
// cannot be read: what such an object needs is unknown, and deleting could lose history.
// Appends a "gc_unreachable" entry to the operation log after every run in a repository.
Result<GcResult> gc_unreachable_impl(const std::filesystem::path& root,
                                     const engine::lock::LockTiming& timing = {});

}  // namespace lirn_gui_lib::commands

// The health check of a repository and the repair of its current-version pointer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/reachability.hpp"
#include "engine/workdir/lock.hpp"
#include "error.hpp"

namespace lirn_gui_lib::commands {

struct FsckResult {
  bool ok = false;  // current_valid, and nothing missing or broken
  std::string current_hash;  // the pointer as read, "" when there is none
  bool current_valid = false;
  std::uint64_t commit_count = 0;  // valid versions found
  std::uint64_t object_count = 0;  // object files listed
  std::uint64_t reachable_object_count = 0;  // includes ids whose file is missing
  std::vector<std::string> missing_objects;  // sorted
  std::vector<std::string> broken_objects;   // sorted
  // When the pointer is not valid: the newest valid version, if any. Absent otherwise.
  std::optional<std::string> suggested_current;
  // In the order found; a finding about the pointer, when there is one, comes last.
  std::vector<FsckIssue> issues;
};

nlohmann::ordered_json to_json(const FsckIssue& issue);
nlohmann::ordered_json to_json(const FsckResult& result);

// Examines every object file and everything each readable version references. Takes no lock
// and writes nothing; damage becomes findings, never a failure. Fails only when root holds no
// repository.
Result<FsckResult> fsck_impl(const std::filesystem::path& root);

// Points CURRENT at the newest valid version when the health check finds it unsound, and
// returns a fresh check. The pointer is judged again under the repository lock from a fresh
// reading and rewritten only when it is still unsound, so a save that moved it meanwhile is
// never undone. Appends a "repair_current" entry to the operation log except when the check,
// the lock or the write fails. before_lock, for tests, runs between the lock-free check and
// the locked one.
Result<FsckResult> repair_current_impl(const std::filesystem::path& root,
                                       const engine::lock::LockTiming& timing = {},
                                       const std::function<void()>& before_lock = nullptr);

}  // namespace lirn_gui_lib::commands

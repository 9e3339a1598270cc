#include "commands/fsck.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/oplog.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
namespace store = engine::store;
namespace object = engine::object;
using nlohmann::ordered_json;

namespace {

// A saved version that reads and parses, by its stored timestamp.
struct ValidVersion {
  std::string id;
  std::int64_t timestamp = 0;
};

FsckIssue error_issue(std::string message, std::string object_id) {
  return {Severity::Error, std::move(message), std::move(object_id)};
}

// Oldest first; equal timestamps by id, so the newest is always the last one.
bool older_than(const ValidVersion& a, const ValidVersion& b) {
  if (a.timestamp != b.timestamp) {
    return a.timestamp < b.timestamp;
  }
  return a.id < b.id;
}

void examine_versions(const fs::path& root, const std::set<std::string>& listed, WalkFindings& findings,
                      std::vector<ValidVersion>& valid) {
  std::vector<std::pair<std::string, engine::CommitData>> versions;
  for (auto& probe : probe_versions(root, listed)) {
    const std::string& id = probe.id;
    if (!probe.type) {
      findings.broken.insert(id);
      findings.issues.push_back(error_issue(
          "cannot inspect object " + store::short_hash(id) + ": " + probe.type.error().message(), id));
      continue;
    }
    if (*probe.type != engine::ObjectType::Commit) {
      continue;
    }
    if (probe.read_error) {
      findings.broken.insert(id);
      findings.issues.push_back(error_issue(
          "cannot read commit " + store::short_hash(id) + ": " + probe.read_error->message(), id));
      continue;
    }
    auto& commit = *probe.commit;
    if (!commit) {
      findings.broken.insert(id);
      findings.issues.push_back(error_issue(
          "invalid commit " + store::short_hash(id) + ": " + commit.error().message(), id));
      continue;
    }
    valid.push_back({id, commit->timestamp});
    versions.emplace_back(id, std::move(*commit));
  }
  // Versions are marked only after every tree walk, so a tree entry that wrongly names a version
  // is reported whatever order the store lists its files in.
  std::vector<std::string> trees;
  trees.reserve(versions.size());
  for (const auto& [id, commit] : versions) {
    trees.push_back(commit.tree);
  }
  collect_trees_reachable(root, trees, findings);
  for (const auto& [id, commit] : versions) {
    for (const auto& parent : commit.parents) {
      if (listed.count(parent) == 0) {
        findings.missing.insert(parent);
        findings.issues.push_back(error_issue(
            "commit " + store::short_hash(id) + " references missing parent " + parent, parent));
      }
    }
  }
  for (const auto& version : valid) {
    findings.reachable.insert(version.id);
  }
}

}  // namespace

ordered_json to_json(const FsckIssue& issue) {
  ordered_json out = ordered_json::object();
  out["severity"] = severity_word(issue.severity);
  out["message"] = issue.message;
  out["object"] = issue.object ? ordered_json(*issue.object) : ordered_json(nullptr);
  return out;
}

ordered_json to_json(const FsckResult& result) {
  ordered_json issues = ordered_json::array();
  for (const auto& issue : result.issues) {
    issues.push_back(to_json(issue));
  }
  ordered_json out = ordered_json::object();
  out["ok"] = result.ok;
  out["current_hash"] = result.current_hash;
  out["current_valid"] = result.current_valid;
  out["commit_count"] = result.commit_count;
  out["object_count"] = result.object_count;
  out["reachable_object_count"] = result.reachable_object_count;
  out["missing_objects"] = result.missing_objects;
  out["broken_objects"] = result.broken_objects;
  out["suggested_current"] =
      result.suggested_current ? ordered_json(*result.suggested_current) : ordered_json(nullptr);
  out["issues"] = std::move(issues);
  return out;
}

Result<FsckResult> fsck_impl(const fs::path& root) {
  if (!holds_repository(root)) {
    return LirnError::not_a_repository();
  }
  const std::set<std::string> listed = list_object_hashes(root);
  WalkFindings findings;
  std::vector<ValidVersion> valid;
  examine_versions(root, listed, findings, valid);
  std::sort(valid.begin(), valid.end(), older_than);

  FsckResult result;
  result.current_hash = engine::cursor::read_current(root);
  std::optional<std::string> newest;
  if (!valid.empty()) {
    newest = valid.back().id;
  }
  if (result.current_hash.empty()) {
    result.suggested_current = newest;
    result.issues = std::move(findings.issues);
    result.issues.push_back({Severity::Warning,
                             "CURRENT is empty; status will treat the repository as having no head",
                             std::nullopt});
  } else {
    const bool names_valid =
        std::any_of(valid.begin(), valid.end(), [&](const ValidVersion& v) { return v.id == result.current_hash; });
    result.current_valid = names_valid && findings.broken.count(result.current_hash) == 0;
    result.issues = std::move(findings.issues);
    if (!result.current_valid) {
      result.suggested_current = newest;
      result.issues.push_back(error_issue("CURRENT points to an invalid commit: " + result.current_hash,
                                          result.current_hash));
    }
  }
  result.commit_count = valid.size();
  result.object_count = listed.size();
  result.reachable_object_count = findings.reachable.size();
  result.missing_objects.assign(findings.missing.begin(), findings.missing.end());
  result.broken_objects.assign(findings.broken.begin(), findings.broken.end());
  result.ok = result.current_valid && result.missing_objects.empty() && result.broken_objects.empty();
  return result;
}

namespace {

constexpr int k_repair_attempts = 3;

// One pass of the repair. Sets retry when the pointer moved between the check and the lock.
Result<FsckResult> repair_attempt(const fs::path& root, const engine::lock::LockTiming& timing, bool& retry) {
  retry = false;
  LIRN_ASSIGN_OR_RETURN(FsckResult check, fsck_impl(root));
  if (check.current_valid) {
    append_operation_log(root, "repair_current", "CURRENT already valid", true);
    return check;
  }
  if (!check.suggested_current) {
    append_operation_log(root, "repair_current", "no valid commit found", false);
    return LirnError::other("no valid commit found to repair CURRENT");
  }
  const std::string target = *check.suggested_current;
  {
    auto lock = engine::lock::RepoLock::acquire(root, timing);
    if (!lock) {
      return lock.error();
    }
    // The check ran without the lock; a save may have moved the pointer since. Only the
    // pointer the check judged may be replaced.
    if (engine::cursor::read_current(root) != check.current_hash) {
      retry = true;
      return LirnError::other("CURRENT changed while it was being repaired; try again");
    }
    LIRN_TRY(engine::cursor::write_current(root, target));
  }
  append_operation_log(root, "repair_current", "CURRENT -> " + target, true);
  return fsck_impl(root);
}

}  // namespace

Result<FsckResult> repair_current_impl(const fs::path& root, const engine::lock::LockTiming& timing) {
  bool retry = false;
  for (int attempt = 1;; ++attempt) {
    auto outcome = repair_attempt(root, timing, retry);
    if (!retry || attempt == k_repair_attempts) {
      return outcome;
    }
  }
}

}  // namespace lirn_gui_lib::commands

#include "commands/fsck.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/oplog.hpp"
#include "engine/repo/record_writer.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
namespace store = engine::store;
namespace object = engine::object;
using engine::repo::RecordWriter;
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

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::symlink;
}

// Links where the repository keeps its own folders and files. None is ever followed, so what
// they lead to is not part of the repository: each is damage to report.
void find_links(const fs::path& root, std::vector<FsckIssue>& issues) {
  const auto report = [&](const std::string& shown) {
    issues.push_back(error_issue("link in place of a repository file or folder, not followed: " + shown, shown));
  };
  const fs::path lirn = store::lirn_path(root);
  for (const char* name : {"objects", "CURRENT", "index.json", "lock", "config", "disabled", "messages.json",
                           "operations.log"}) {
    if (is_link(lirn / name)) {
      report(std::string(".lirn/") + name);
    }
  }
  std::error_code ec;
  if (fs::symlink_status(lirn / "objects", ec).type() != fs::file_type::directory) {
    return;
  }
  std::vector<fs::path> links;
  fs::directory_iterator shards(lirn / "objects", ec);
  for (; !ec && shards != fs::directory_iterator(); shards.increment(ec)) {
    std::error_code kind_ec;
    const fs::file_type kind = shards->symlink_status(kind_ec).type();
    if (kind == fs::file_type::symlink) {
      links.push_back(shards->path());
    } else if (kind == fs::file_type::directory) {
      std::error_code inner_ec;
      fs::directory_iterator files(shards->path(), inner_ec);
      for (; !inner_ec && files != fs::directory_iterator(); files.increment(inner_ec)) {
        if (files->symlink_status(kind_ec).type() == fs::file_type::symlink) {
          links.push_back(files->path());
        }
      }
    }
  }
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    report(".lirn/" + link.lexically_relative(lirn).generic_string());
  }
}

}  // namespace

ordered_json to_json(const FsckIssue& issue) {
  return RecordWriter()
      .add("severity", severity_word(issue.severity))
      .add("message", issue.message)
      .add("object", issue.object)
      .done();
}

ordered_json to_json(const FsckResult& result) {
  return RecordWriter()
      .add("ok", result.ok)
      .add("current_hash", result.current_hash)
      .add("current_valid", result.current_valid)
      .add("commit_count", result.commit_count)
      .add("object_count", result.object_count)
      .add("reachable_object_count", result.reachable_object_count)
      .add("missing_objects", result.missing_objects)
      .add("broken_objects", result.broken_objects)
      .add("suggested_current", result.suggested_current)
      .add_records("issues", result.issues)
      .done();
}

Result<FsckResult> fsck_impl(const fs::path& root) {
  if (!holds_repository(root)) {
    return LirnError::not_a_repository();
  }
  // The pointer first: a save stores its version before it names it there, so a version the
  // pointer names is already in the listing below, and a save running meanwhile cannot make a
  // sound pointer look broken.
  FsckResult result;
  result.current_hash = engine::cursor::read_current(root);
  const std::set<std::string> listed = list_object_hashes(root);
  WalkFindings findings;
  std::vector<ValidVersion> valid;
  examine_versions(root, listed, findings, valid);
  std::sort(valid.begin(), valid.end(), older_than);
  const std::size_t issues_before_links = findings.issues.size();
  find_links(root, findings.issues);
  const bool links_found = findings.issues.size() > issues_before_links;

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
  result.ok = result.current_valid && result.missing_objects.empty() && result.broken_objects.empty() &&
              !links_found;
  return result;
}

Result<FsckResult> repair_current_impl(const fs::path& root, const engine::lock::LockTiming& timing,
                                       const std::function<void()>& before_lock) {
  LIRN_ASSIGN_OR_RETURN(FsckResult check, fsck_impl(root));
  if (!check.current_valid && check.suggested_current) {
    if (before_lock) {
      before_lock();
    }
    auto lock = engine::lock::RepoLock::acquire(root, timing);
    if (!lock) {
      return lock.error();
    }
    // The first check ran without the lock: a save may since have stored a newer version and
    // moved the pointer to it, which that check's listing did not hold. Judged again from a
    // fresh reading while no save can run, the pointer is replaced only if it is still unsound.
    LIRN_ASSIGN_OR_RETURN(check, fsck_impl(root));
    if (!check.current_valid && check.suggested_current) {
      const std::string target = *check.suggested_current;
      LIRN_TRY(engine::cursor::write_current(root, target));
      (void)lock->release();  // the pointer is written; a release failure only leaves a stale lock
      append_operation_log(root, "repair_current", "CURRENT -> " + target, true);
      return fsck_impl(root);
    }
  }
  if (check.current_valid) {
    append_operation_log(root, "repair_current", "CURRENT already valid", true);
    return check;
  }
  append_operation_log(root, "repair_current", "no valid commit found", false);
  return LirnError::other("no valid commit found to repair CURRENT");
}

}  // namespace lirn_gui_lib::commands

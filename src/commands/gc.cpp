// The removal of unreachable objects (declared in maintenance.hpp).
#include <chrono>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/maintenance.hpp"
#include "commands/oplog.hpp"
#include "commands/reachability.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
namespace store = engine::store;

namespace {

LirnError refusal(const std::string& reason) {
  return LirnError::other("cannot remove unreachable objects: " + reason + "; nothing was removed");
}

bool file_entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The reachable set, or a refusal when anything that decides it cannot be read: an object file
// whose type cannot be told might be a version, an unreadable version hides what it needs, and
// an unreadable tree or delta reached from a version hides what that one needs.
Result<std::unordered_set<std::string>> reachable_or_refusal(const fs::path& root,
                                                             const std::set<std::string>& listed) {
  WalkFindings findings;
  std::vector<std::pair<std::string, std::string>> versions;  // (id, tree id)
  for (const auto& probe : probe_versions(root, listed)) {
    const std::string& id = probe.id;
    if (!probe.type) {
      return refusal("object " + id + " cannot be classified (" + probe.type.error().message() + ")");
    }
    if (!probe.type->has_value()) {
      return refusal("object " + id + " cannot be classified (unknown or damaged header)");
    }
    if (**probe.type != engine::ObjectType::Commit) {
      continue;
    }
    if (probe.read_error) {
      return refusal("version " + id + " cannot be read (" + probe.read_error->message() + ")");
    }
    const auto& commit = *probe.commit;
    if (!commit) {
      return refusal("version " + id + " cannot be read (" + commit.error().message() + ")");
    }
    versions.emplace_back(id, commit->tree);
  }
  std::vector<std::string> trees;
  for (const auto& [id, tree] : versions) {
    trees.push_back(tree);
  }
  collect_trees_reachable(root, trees, findings);
  for (const auto& [id, tree] : versions) {
    findings.reachable.insert(id);
  }
  if (!findings.broken.empty()) {
    return refusal("object " + *findings.broken.begin() + ", needed by a version, is damaged");
  }
  for (const auto& id : findings.missing) {
    if (file_entry_exists(store::object_path(root, id))) {
      return refusal("object " + id + ", needed by a version, cannot be read");
    }
  }
  return std::move(findings.reachable);
}

constexpr std::string_view k_temp_prefix = ".lirn-tmp-";
// Disabling a version rewrites .lirn/disabled without the lock, so a temporary file directly in
// .lirn may belong to a writer that is alive; one that has not been touched for this long is
// not. Below .lirn every writer holds the lock.
constexpr auto k_unlocked_writer_grace = std::chrono::minutes(1);

// Removes the temporary files that writers killed mid-way left anywhere in .lirn. Links are
// neither entered nor removed; what cannot be removed stays for the next run.
void remove_leftover_temp_files(const fs::path& root) {
  const fs::path lirn = store::lirn_path(root);
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  fs::recursive_directory_iterator it(lirn, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (it->path().filename().string().rfind(k_temp_prefix, 0) != 0 ||
        it->symlink_status(entry_ec).type() != fs::file_type::regular) {
      continue;
    }
    if (it->path().parent_path() == lirn) {
      const auto modified = fs::last_write_time(it->path(), entry_ec);
      if (entry_ec || now - modified < k_unlocked_writer_grace) {
        continue;
      }
    }
    fs::remove(it->path(), entry_ec);
  }
}

Result<GcResult> remove_unreachable_locked(const fs::path& root, const engine::lock::LockTiming& timing) {
  auto lock = engine::lock::RepoLock::acquire(root, timing);
  if (!lock) {
    return lock.error();
  }
  // No writer that holds the lock is running, so its temporary files are leftovers of killed
  // ones. They are no objects, so the reply does not count them.
  remove_leftover_temp_files(root);
  // The lock refreshes itself while held, so a long walk cannot turn it stale and let a save in.
  const auto listed = list_object_hashes(root);
  LIRN_ASSIGN_OR_RETURN(const auto reachable, reachable_or_refusal(root, listed));

  GcResult result;
  for (const auto& id : listed) {
    if (reachable.count(id) != 0) {
      continue;
    }
    const fs::path path = store::object_path(root, id);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const std::uint64_t counted = ec ? 0 : static_cast<std::uint64_t>(size);
    if (fs::remove(path, ec) && !ec) {
      ++result.removed_count;
      result.removed_size += counted;
    }
  }
  result.removed_size_display = store::format_size(result.removed_size);
  return result;
}

}  // namespace

Result<GcResult> gc_unreachable_impl(const fs::path& root, const engine::lock::LockTiming& timing) {
  if (!holds_repository(root)) {
    return LirnError::not_a_repository();
  }
  auto outcome = remove_unreachable_locked(root, timing);
  if (outcome) {
    append_operation_log(root, "gc_unreachable",
                         "removed " + std::to_string(outcome->removed_count) + " unreachable objects (" +
                             outcome->removed_size_display + ")",
                         true);
  } else {
    append_operation_log(root, "gc_unreachable", outcome.error().message(), false);
  }
  return outcome;
}

}  // namespace lirn_gui_lib::commands

#include "commands/reachability.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
namespace store = engine::store;
namespace object = engine::object;

namespace {

constexpr std::size_t k_shard_name_length = 2;
constexpr std::size_t k_file_name_length = 62;

bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length && store::is_hex_id_text(text);
}

bool is_plain_directory(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

bool is_plain_file(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

enum class VisitKind { Tree, StoredObject };

struct Visit {
  VisitKind kind;
  std::string id;
};

FsckIssue error_issue(std::string message, std::string object_id) {
  return {Severity::Error, std::move(message), std::move(object_id)};
}

void visit_tree(const fs::path& root, const std::string& id, WalkFindings& findings,
                std::vector<Visit>& pending) {
  auto read = store::read_object(root, id);
  if (!read) {
    findings.missing.insert(id);
    findings.issues.push_back(error_issue("missing or unreadable tree " + id, id));
    return;
  }
  const auto& [type, content] = *read;
  if (type != engine::ObjectType::Tree) {
    findings.broken.insert(id);
    findings.issues.push_back(
        error_issue("expected tree object but got " + std::string(engine::debug_name(type)), id));
    return;
  }
  auto entries = object::parse_tree(content);
  if (!entries) {
    findings.broken.insert(id);
    findings.issues.push_back(error_issue("invalid tree " + id, id));
    return;
  }
  // Pushed in reverse so entries are examined in the tree's own order, as a recursion would.
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    pending.push_back({it->kind == "tree" ? VisitKind::Tree : VisitKind::StoredObject, it->hash});
  }
}

void visit_stored_object(const fs::path& root, const std::string& id, WalkFindings& findings,
                         std::vector<Visit>& pending) {
  auto read = store::read_raw_object(root, id);
  if (!read) {
    findings.missing.insert(id);
    findings.issues.push_back(
        error_issue("missing or unreadable object " + id + ": " + read.error().message(), id));
    return;
  }
  const auto& [type, payload] = *read;
  if (type != engine::ObjectType::Delta) {
    return;
  }
  const auto zero = payload.find('\0');
  if (zero == std::string::npos) {
    findings.broken.insert(id);
    return;
  }
  std::string base = payload.substr(0, zero);
  if (engine::is_valid_utf8(base)) {
    pending.push_back({VisitKind::StoredObject, std::move(base)});
  }
}

// Marks before looking, so every id is examined once and cycles in damaged stores end.
void run_walk(const fs::path& root, Visit start, WalkFindings& findings) {
  std::vector<Visit> pending;
  pending.push_back(std::move(start));
  while (!pending.empty()) {
    Visit next = std::move(pending.back());
    pending.pop_back();
    if (!findings.reachable.insert(next.id).second) {
      continue;
    }
    if (next.kind == VisitKind::Tree) {
      visit_tree(root, next.id, findings, pending);
    } else {
      visit_stored_object(root, next.id, findings, pending);
    }
  }
}

}  // namespace

std::string_view severity_word(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

bool holds_repository(const fs::path& root) { return !root.empty() && store::repo_exists(root); }

std::set<std::string> list_object_hashes(const fs::path& root) {
  std::set<std::string> ids;
  if (root.empty()) {
    return ids;
  }
  const fs::path objects = store::lirn_path(root) / "objects";
  std::error_code ec;
  // A link is followed nowhere: not at objects, and below only real folders and files count.
  if (fs::symlink_status(objects, ec).type() != fs::file_type::directory) {
    return ids;
  }
  fs::directory_iterator shards(objects, ec);
  if (ec) {
    return ids;
  }
  for (; shards != fs::directory_iterator(); shards.increment(ec)) {
    if (ec) {
      break;
    }
    const std::string shard = shards->path().filename().string();
    if (!is_lower_hex(shard, k_shard_name_length) || !is_plain_directory(*shards)) {
      continue;
    }
    std::error_code inner_ec;
    fs::directory_iterator files(shards->path(), inner_ec);
    if (inner_ec) {
      continue;
    }
    for (; files != fs::directory_iterator(); files.increment(inner_ec)) {
      if (inner_ec) {
        break;
      }
      const std::string name = files->path().filename().string();
      if (is_lower_hex(name, k_file_name_length) && is_plain_file(*files)) {
        ids.insert(shard + name);
      }
    }
  }
  return ids;
}

std::string object_report_path(std::string_view id) {
  const std::size_t split = std::min(id.size(), k_shard_name_length);
  return ".lirn/objects/" + std::string(id.substr(0, split)) + "/" + std::string(id.substr(split));
}

void collect_tree_reachable(const fs::path& root, const std::string& tree_id, WalkFindings& findings) {
  run_walk(root, {VisitKind::Tree, tree_id}, findings);
}

void collect_object_and_delta_bases(const fs::path& root, const std::string& id, WalkFindings& findings) {
  run_walk(root, {VisitKind::StoredObject, id}, findings);
}

std::unordered_set<std::string> compute_reachable_objects(const fs::path& root) {
  WalkFindings findings;
  for (const auto& id : list_object_hashes(root)) {
    auto type = store::peek_object_type_at(store::object_path(root, id));
    if (!type || *type != engine::ObjectType::Commit) {
      continue;
    }
    auto read = store::read_object(root, id);
    if (!read) {
      continue;
    }
    auto commit = object::parse_commit(read->second);
    if (!commit) {
      continue;
    }
    findings.reachable.insert(id);
    collect_tree_reachable(root, commit->tree, findings);
  }
  return std::move(findings.reachable);
}

}  // namespace lirn_gui_lib::commands

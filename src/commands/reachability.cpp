/*
 * Finds which object ids the store holds and which of them the saved versions still need.
 * list_object_hashes names the object files, probe_versions peeks each one's type and reads
 * commits on all cores, and compute_reachable_objects hands the commits' trees to run_walk.
 * run_walk examines one level of ids at a time in parallel, each worker filling only its own
 * Examined slot, and then merges the slots into the shared WalkFindings on the calling thread. Ids
 * are marked in findings.reachable before they are examined, so across several collect calls on
 * one WalkFindings each id is still examined once.
 */
#include "commands/reachability.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/parallel.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
namespace store = engine::store;
namespace object = engine::object;

namespace {

// An id is split into a 2-character shard folder name and a 62-character file name, 64 characters
// in all.
constexpr std::size_t k_shard_name_length = 2;
constexpr std::size_t k_file_name_length = 62;

// True only for text of exactly length characters that store::is_hex_id_text accepts; the length
// check keeps a shard-length name from passing as a file name and the other way round.
bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length && store::is_hex_id_text(text);
}

// symlink_status does not follow links, so a link to a folder is not taken as a shard; any error
// also counts as not a folder.
bool is_plain_directory(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

// As for folders: a link to a file, or a file whose status cannot be read, is not an object file.
bool is_plain_file(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

// A Tree visit reads and parses the object for its entries; a StoredObject visit only streams the
// raw stored form to find a delta base.
enum class VisitKind { Tree, StoredObject };

struct Visit {
  VisitKind kind;
  std::string id;
};

// Every finding of a walk is an error attached to the id it was found at.
FsckIssue error_issue(std::string message, std::string object_id) {
  return {Severity::Error, std::move(message), std::move(object_id)};
}

// What examining one id found: at most one finding, and the ids it leads to.
struct Examined {
  std::optional<FsckIssue> issue;
  // Which WalkFindings set the id joins: Missing when its object could not be read or memory ran
  // out, Broken when it was read but was of the wrong kind or damaged.
  enum class Set { None, Missing, Broken } set = Set::None;
  // Ids this one leads to; run_walk queues only those not yet in reachable.
  std::vector<Visit> next;
};

// A tree id must read as a Tree object and parse; each entry then becomes a visit, a Tree visit
// when its kind is "tree" and a StoredObject visit otherwise, so non-tree entries are still
// followed through their delta bases.
void examine_tree(const fs::path& root, const std::string& id, Examined& out) {
  auto read = store::read_object(root, id);
  if (!read) {
    out.set = Examined::Set::Missing;
    out.issue = error_issue("missing or unreadable tree " + id, id);
    return;
  }
  const auto& [type, content] = *read;
  if (type != engine::ObjectType::Tree) {
    out.set = Examined::Set::Broken;
    out.issue = error_issue("expected tree object but got " + std::string(engine::debug_name(type)), id);
    return;
  }
  auto entries = object::parse_tree(content);
  if (!entries) {
    out.set = Examined::Set::Broken;
    out.issue = error_issue("invalid tree " + id, id);
    return;
  }
  out.next.reserve(entries->size());
  for (auto& entry : *entries) {
    out.next.push_back({entry.kind == "tree" ? VisitKind::Tree : VisitKind::StoredObject, std::move(entry.hash)});
  }
}

// Longest delta base text kept while a stored object streams by; an id is 64 characters, so a
// payload with no zero byte this early has no base id and counts as one without a zero byte.
constexpr std::size_t k_max_base_text = 64 * 1024;

// Reads the object whole as stored, piece by piece, so a damaged or huge object costs no more
// memory than a piece; only a delta's leading base id is kept.
void examine_stored_object(const fs::path& root, const std::string& id, Examined& out) {
  // lead gathers the payload up to its first zero byte, capped at k_max_base_text, plus that zero
  // byte when it fits within the cap; lead_complete stops collecting after the piece that ends it.
  std::string lead;
  bool lead_complete = false;
  auto read = store::stream_raw_object(root, id, [&](std::string_view piece) {
    if (!lead_complete) {
      const std::size_t zero = piece.find('\0');
      // Example: with 60 bytes already in lead and a piece starting "ab\0", zero is 2 and take is
      // min(2, 65476) = 2, so lead grows to 62 bytes plus '\0' and collection stops. When the cap
      // bites first, take is less than zero and no '\0' is added.
      const std::size_t take = std::min(zero == std::string_view::npos ? piece.size() : zero,
                                        k_max_base_text - lead.size());
      lead.append(piece.substr(0, take));
      lead_complete = zero != std::string_view::npos || lead.size() == k_max_base_text;
      if (zero != std::string_view::npos && take == zero) {
        lead += '\0';
      }
    }
    // The callback returns true for every piece, so the stream is not cut short once the lead is
    // complete.
    return true;
  });
  if (!read) {
    out.set = Examined::Set::Missing;
    out.issue = error_issue("missing or unreadable object " + id + ": " + read.error().message(), id);
    return;
  }
  // Only deltas name a base; any other readable object ends here with no finding and nothing to
  // follow.
  if (*read != engine::ObjectType::Delta) {
    return;
  }
  // No zero byte within the cap means no base id: the delta joins broken, with no issue of its
  // own.
  if (lead.empty() || lead.back() != '\0') {
    out.set = Examined::Set::Broken;
    return;
  }
  // The zero byte is dropped; a base id that is not valid UTF-8 is neither followed nor reported.
  lead.pop_back();
  if (engine::is_valid_utf8(lead)) {
    out.next.push_back({VisitKind::StoredObject, std::move(lead)});
  }
}

void examine(const fs::path& root, const Visit& visit, Examined& out) {
  // No exception may leave a worker: an object too large for memory counts as unreadable.
  try {
    if (visit.kind == VisitKind::Tree) {
      examine_tree(root, visit.id, out);
    } else {
      examine_stored_object(root, visit.id, out);
    }
  } catch (const std::bad_alloc&) {
    // The partial result is thrown away so a half-filled next list is never followed; only the
    // stored-object message gets the ": out of memory" suffix.
    out = Examined{};
    out.set = Examined::Set::Missing;
    out.issue = error_issue((visit.kind == VisitKind::Tree ? "missing or unreadable tree " + visit.id
                                                           : "missing or unreadable object " + visit.id +
                                                                 ": out of memory"),
                            visit.id);
  }
}

// Marks before looking, so every id is examined once and cycles in damaged stores end. The walk
// goes level by level: every id of a level is examined on all cores, then the findings are
// recorded and the next level marked in the order of the level.
void run_walk(const fs::path& root, std::vector<Visit> starts, WalkFindings& findings) {
  // Duplicate starts, and starts already marked by an earlier walk into the same findings, are
  // dropped here.
  std::vector<Visit> level;
  for (Visit& start : starts) {
    if (findings.reachable.insert(start.id).second) {
      level.push_back(std::move(start));
    }
  }
  while (!level.empty()) {
    // One slot per id, so workers share nothing; the slots are merged only once parallel_for has
    // returned.
    std::vector<Examined> results(level.size());
    engine::parallel_for(level.size(), [&](std::size_t i) {
      examine(root, level[i], results[i]);
      return true;
    });
    std::vector<Visit> next;
    // Merging on this thread in level order keeps issues and the next level in the same order
    // whatever the worker timing.
    for (std::size_t i = 0; i < level.size(); ++i) {
      Examined& result = results[i];
      if (result.set == Examined::Set::Missing) {
        findings.missing.insert(level[i].id);
      } else if (result.set == Examined::Set::Broken) {
        findings.broken.insert(level[i].id);
      }
      if (result.issue) {
        findings.issues.push_back(std::move(*result.issue));
      }
      for (Visit& visit : result.next) {
        // Marking at queue time is what ends cycles: an id reached again, even twice within one
        // level, is queued only once.
        if (findings.reachable.insert(visit.id).second) {
          next.push_back(std::move(visit));
        }
      }
    }
    level = std::move(next);
  }
}

}  // namespace

// Any severity other than Error reads as "warning".
std::string_view severity_word(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

// The empty check comes first so repo_exists never sees the empty path.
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
  // increment(ec) reports failure through ec instead of throwing; the loop then stops and keeps
  // the ids already found.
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
    // A shard that cannot be opened is skipped rather than ending the whole listing.
    if (inner_ec) {
      continue;
    }
    for (; files != fs::directory_iterator(); files.increment(inner_ec)) {
      if (inner_ec) {
        break;
      }
      const std::string name = files->path().filename().string();
      if (is_lower_hex(name, k_file_name_length) && is_plain_file(*files)) {
        // Example: shard "ab" and a 62-digit file name give a 64-character id beginning with "ab".
        ids.insert(shard + name);
      }
    }
  }
  return ids;
}

// Example: "abcd" gives ".lirn/objects/ab/cd"; an id shorter than two characters becomes the whole
// folder part with an empty file part, as "a" gives ".lirn/objects/a/".
std::string object_report_path(std::string_view id) {
  const std::size_t split = std::min(id.size(), k_shard_name_length);
  return ".lirn/objects/" + std::string(id.substr(0, split)) + "/" + std::string(id.substr(split));
}

void collect_tree_reachable(const fs::path& root, const std::string& tree_id, WalkFindings& findings) {
  run_walk(root, {{VisitKind::Tree, tree_id}}, findings);
}

void collect_trees_reachable(const fs::path& root, const std::vector<std::string>& tree_ids,
                             WalkFindings& findings) {
  std::vector<Visit> starts;
  starts.reserve(tree_ids.size());
  for (const auto& id : tree_ids) {
    starts.push_back({VisitKind::Tree, id});
  }
  run_walk(root, std::move(starts), findings);
}

// Starting as a StoredObject visit means the object is only streamed; only a delta leads further,
// to its base and that base's base.
void collect_object_and_delta_bases(const fs::path& root, const std::string& id, WalkFindings& findings) {
  run_walk(root, {{VisitKind::StoredObject, id}}, findings);
}

// Ids are copied in set order before the parallel pass, so probes[k] belongs to the k-th listed id
// and each worker touches only its own probe.
std::vector<VersionProbe> probe_versions(const fs::path& root, const std::set<std::string>& listed) {
  std::vector<VersionProbe> probes(listed.size());
  std::size_t i = 0;
  for (const auto& id : listed) {
    probes[i++].id = id;
  }
  engine::parallel_for(probes.size(), [&](std::size_t k) {
    VersionProbe& probe = probes[k];
    try {
      probe.type = store::peek_object_type_at(store::object_path(root, probe.id));
      // Only commits are read in full; a failed peek, an absent type or any other type keeps just
      // the peek result.
      if (!probe.type || *probe.type != engine::ObjectType::Commit) {
        return true;
      }
      auto read = store::read_object(root, probe.id);
      if (!read) {
        probe.read_error = read.error();
        return true;
      }
      probe.commit = object::parse_commit(read->second);
    } catch (const std::bad_alloc&) {
      // Running out of memory becomes a read error so no exception leaves the worker.
      probe.read_error = LirnError::io(std::make_error_code(std::errc::not_enough_memory));
    }
    return true;
  });
  return probes;
}

// A probe is a root only when it is a commit that was read and parsed; its own id is marked, and
// all roots' trees go into one walk so they share marking and cores.
std::unordered_set<std::string> compute_reachable_objects(const fs::path& root) {
  WalkFindings findings;
  std::vector<std::string> trees;
  for (const auto& probe : probe_versions(root, list_object_hashes(root))) {
    if (!probe.type || *probe.type != engine::ObjectType::Commit || probe.read_error || !probe.commit || !*probe.commit) {
      continue;
    }
    findings.reachable.insert(probe.id);
    trees.push_back((*probe.commit)->tree);
  }
  collect_trees_reachable(root, trees, findings);
  return std::move(findings.reachable);
}

}  // namespace lirn_gui_lib::commands

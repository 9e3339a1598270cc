/*
 * Builds the check that stops a backtrack or merge before it writes over tracked files that no
 * longer match the current version, and applies it. overwrite_check_of_current takes the check
 * either with the current version's whole file map or with only its root tree id. With only the
 * id, read_whole_head fills in the map later, or files_where_trees_differ limits reading to the
 * folders where two trees differ. stop_before_unsaved_changes hashes the named paths through
 * changed_tracked_files. On any difference it records the paths in the guard, drops their index
 * entries and returns the refusal.
 */
#include "engine/repo/overwrite_check.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "engine/parallel.hpp"
#include "engine/repo/status.hpp"
#include "engine/repo/status_cache.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/workdir/cursor.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// Counts each regular file changed_tracked_files actually hashes; relaxed order suffices because
// only the running total is ever read.
std::atomic<std::uint64_t> g_files_compared{0};

// The entries of the index but those of `dropped`, and but those stamped at or after the index's
// own time: the index written now is newer than they are, and would make them look proven
// without anybody having read their files.
void drop_index_entries(const std::filesystem::path& root, const std::vector<std::string>& dropped) {
  const TimedIndex timed = load_timed_index(root);
  const std::unordered_set<std::string_view> gone(dropped.begin(), dropped.end());
  std::vector<snapshot::SnapshotIndexRow> rows;
  rows.reserve(timed.index->files.size());
  for (const auto& [path, entry] : timed.index->files) {
    if (gone.count(path) == 0 && entry.modified_nanos < timed.written_nanos) {
      // Rows hold pointers into `timed`, so it must stay alive until write_index_unsynced below
      // has used them.
      rows.emplace_back(&path, &entry);
    }
  }
  write_index_unsynced(root, rows);
}

}  // namespace

Result<std::optional<OverwriteCheck>> overwrite_check_of_current(const std::filesystem::path& root,
                                                                 UnsavedGuard* guard, HeadFiles files) {
  using Taken = std::optional<OverwriteCheck>;
  // No guard means nothing is compared: the result is an absent check, not an error, and the
  // operation writes as it would anyway.
  if (guard == nullptr) {
    return Taken();
  }
  const std::string current = cursor::read_current(root);
  if (files == HeadFiles::WhereDifferent) {
    // As load_head: no version, or one that cannot be read as a commit, has no files.
    if (std::optional<std::string> tree = current_tree(root, current)) {
      // `head` stays null here; it is filled later by read_whole_head, or replaced by a narrowed
      // map built from files_where_trees_differ.
      return Taken(OverwriteCheck{nullptr, guard, std::move(*tree), current});
    }
    // A non-null empty map rather than null: stop_before_unsaved_changes then finds nothing to
    // protect instead of trying to read a tree that does not exist.
    return Taken(OverwriteCheck{std::make_shared<const snapshot::FlatTree>(), guard, {}, {}});
  }
  LIRN_ASSIGN_OR_RETURN(HeadMap head, load_head(root, current));
  return Taken(OverwriteCheck{std::move(head), guard, {}, current});
}

Status read_whole_head(const std::filesystem::path& root, OverwriteCheck& check) {
  // A check that already holds a map, taken Whole or filled before, is left as it is, so calling
  // this twice reads the version once.
  if (check.head) {
    return {};
  }
  LIRN_ASSIGN_OR_RETURN(check.head, load_head(root, check.current_version));
  return {};
}

// Works breadth first over pairs of trees, reading each level's pairs in parallel. Each pair's
// entries are merged by name: equal entries are skipped and differing sub-trees are queued for the
// next level. An entry on one side only, or a file facing a folder, is added whole to its side.
Result<std::optional<TreeDifference>> files_where_trees_differ(const std::filesystem::path& root,
                                                                const std::string& from, const std::string& to,
                                                                snapshot::EntryNames to_names) {
  using Found = std::optional<TreeDifference>;
  TreeDifference out;
  struct Pair {
    std::string from;
    std::string to;
    std::string prefix;
    std::vector<std::string> above;  // the `to` trees on the way, to refuse one inside itself
  };
  // Sorting by name is what the merge below relies on; a non-plain name or a repeated one, e.g.
  // two entries "a", makes the whole result absent.
  const auto plain_and_unique = [](std::vector<TreeEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!snapshot::is_plain_entry_name(entries[i].name) || (i > 0 && entries[i].name == entries[i - 1].name)) {
        return false;
      }
    }
    return true;
  };
  // One side's entry where the other holds nothing like it: the file, or all of the folder.
  const auto add_side = [&](TreeEntry& entry, std::string path, snapshot::FlatTree& side) -> Status {
    // Only the `to` side is read with to_names, so name checks apply to the target version only.
    if (entry.kind == "tree") {
      return snapshot::walk_tree(root, entry.hash, path, side,
                                 &side == &out.to ? to_names : snapshot::EntryNames::AsStored);
    }
    side.insert_or_assign(std::move(path), std::move(entry.hash));
    return {};
  };
  // Level by level, the trees of one level read on several threads: each is a file of its own
  // in the store, and one after the other they cost more than what differs in them.
  std::vector<Pair> level{Pair{from, to, {}, {}}};
  while (!level.empty()) {
    struct Read {
      Result<std::vector<TreeEntry>> from = std::vector<TreeEntry>();
      Result<std::vector<TreeEntry>> to = std::vector<TreeEntry>();
    };
    std::vector<Read> read(level.size());
    parallel_for(level.size(), [&](std::size_t k) {
      // Only the first pair can have equal ids, since later pairs are queued only when their ids
      // differ; both sides then stay empty and the result is an empty difference.
      if (level[k].from == level[k].to) {
        return true;
      }
      try {
        read[k].from = snapshot::read_tree_entries(root, level[k].from, snapshot::EntryNames::AsStored);
        read[k].to = snapshot::read_tree_entries(root, level[k].to, to_names);
      } catch (const std::bad_alloc&) {
        // Out of memory is stored on the `from` side, which the loop below unwraps first, so it
        // comes back as an error rather than leaving a worker.
        read[k].from = LirnError::io(std::make_error_code(std::errc::not_enough_memory));
      }
      return true;
    });
    std::vector<Pair> next;
    for (std::size_t k = 0; k < level.size(); ++k) {
      Pair& pair = level[k];
      if (pair.from == pair.to) {
        continue;
      }
      // Errors are returned in level order, so the first failing pair decides the result whatever
      // thread read it.
      LIRN_ASSIGN_OR_RETURN(auto from_entries, std::move(read[k].from));
      LIRN_ASSIGN_OR_RETURN(auto to_entries, std::move(read[k].to));
      if (!plain_and_unique(from_entries) || !plain_and_unique(to_entries)) {
        return Found();
      }
      const auto path_of = [&](const std::string& name) {
        return pair.prefix.empty() ? name : pair.prefix + "/" + name;
      };
      std::size_t i = 0;
      std::size_t j = 0;
      while (i < from_entries.size() || j < to_entries.size()) {
        // When one list is used up, the other's remaining entries are one-sided; e.g. from [a, c]
        // and to [b, c]: a goes to `from`, b to `to`, and c is compared.
        const int order = i == from_entries.size() ? 1
                          : j == to_entries.size() ? -1
                                                   : from_entries[i].name.compare(to_entries[j].name);
        if (order < 0) {
          LIRN_TRY(add_side(from_entries[i], path_of(from_entries[i].name), out.from));
          ++i;
          continue;
        }
        if (order > 0) {
          LIRN_TRY(add_side(to_entries[j], path_of(to_entries[j].name), out.to));
          ++j;
          continue;
        }
        TreeEntry& a = from_entries[i++];
        TreeEntry& b = to_entries[j++];
        const bool a_tree = a.kind == "tree";
        if (a_tree == (b.kind == "tree")) {
          if (a.hash == b.hash) {
            continue;  // the same file, or the same folder with everything in it
          }
          if (a_tree) {
            std::string path = path_of(a.name);
            // A sub-tree whose id equals its own tree or any `to` tree above it would make the
            // walk queue levels without end, so it is refused.
            if (b.hash == pair.to || std::find(pair.above.begin(), pair.above.end(), b.hash) != pair.above.end()) {
              return LirnError::invalid_object("tree " + b.hash + " contains itself at " + path);
            }
            // Each queued pair gets its own copy of the chain, since sibling folders share the
            // ancestors above but not those below.
            std::vector<std::string> above = pair.above;
            above.push_back(pair.to);
            next.push_back(Pair{std::move(a.hash), std::move(b.hash), std::move(path), std::move(above)});
            continue;
          }
        }
        LIRN_TRY(add_side(a, path_of(a.name), out.from));
        LIRN_TRY(add_side(b, path_of(b.name), out.to));
      }
    }
    level = std::move(next);
  }
  return Found(std::move(out));
}

LirnError unsaved_changes_error() { return LirnError::other("unsaved changes require explicit confirmation"); }

// Paths absent from `head` are skipped: an untracked file has no version to compare with.
// `tracked` points into `head`'s keys, so `head` must outlive the call.
std::vector<std::string> changed_tracked_files(const std::filesystem::path& root, const snapshot::FlatTree& head,
                                               const std::vector<std::string_view>& paths) {
  std::vector<std::pair<std::string_view, const std::string*>> tracked;
  for (const std::string_view path : paths) {
    if (const auto found = head.find(std::string(path)); found != head.end()) {
      tracked.emplace_back(found->first, &found->second);
    }
  }
  const std::string root_text = root.string();
  // Bytes rather than std::vector<bool>, so each thread writes its own element with no shared word
  // between threads.
  std::vector<char> changed(tracked.size(), 0);
  parallel_for(tracked.size(), [&](std::size_t i) {
    const auto& [path, id] = tracked[i];
    snapshot::WorkdirFile file{std::string(path), root_text + "/" + std::string(path), snapshot::EntryKind::Regular,
                               std::nullopt, true};
    struct stat st {};
    // lstat does not follow links; a missing file, a folder or a link counts as unchanged here and
    // is returned as nothing.
    if (::lstat(file.full_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return true;
    }
    g_files_compared.fetch_add(1, std::memory_order_relaxed);
    try {
      // Piece by piece: the file may be far larger than any memory the operation may take.
      auto hashed = snapshot::hash_workdir_blob(file);
      // A file that could not be hashed counts as changed, like one whose hash differs.
      changed[i] = !hashed || *hashed != *id ? 1 : 0;
    } catch (const std::bad_alloc&) {
      changed[i] = 1;  // not proven to hold the version's bytes
    }
    return true;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    if (changed[i] != 0) {
      out.emplace_back(tracked[i].first);
    }
  }
  // Sorted so the guard's list does not depend on the order the threads finished.
  std::sort(out.begin(), out.end());
  return out;
}

Status stop_before_unsaved_changes(const std::filesystem::path& root, const OverwriteCheck* check,
                                   const std::vector<std::string_view>& paths) {
  // A check that still holds only a tree id passes here, so a caller reads the map first
  // (read_whole_head) or builds a narrowed check.
  if (check == nullptr || check->guard == nullptr || !check->head || check->head->empty()) {
    return {};
  }
  std::vector<std::string> changed = changed_tracked_files(root, *check->head, paths);
  if (changed.empty()) {
    return {};
  }
  // The index entries go before the refusal is returned, so the next status hashes these files
  // instead of trusting their size and time.
  drop_index_entries(root, changed);
  check->guard->changed = std::move(changed);
  return unsaved_changes_error();
}

namespace test_hooks {

std::uint64_t tracked_files_compared() { return g_files_compared.load(std::memory_order_relaxed); }

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::repo

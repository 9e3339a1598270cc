/*
 * Reads tree objects from the store and turns them into a flat map from path to blob id, looks up
 * one path without reading every subtree, and lists the differences between two trees.
 * read_tree_entries is the single read step under every walk here: it bumps a process-wide counter
 * and can refuse unsafe entry names. walk_tree and find_tree_file each keep an explicit stack with
 * one level per open tree, holding its parsed entries and a cursor, and fail when a subtree's id
 * is already on that stack. find_tree_file visits entries in reverse, so its first match is the
 * entry walk_tree would write last. flatten_tree and diff_trees are built on walk_tree.
 */
#include "engine/snapshot/tree_walk.hpp"

#include <algorithm>
#include <atomic>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace {

// The name with its control bytes and backslashes spelt out, so the message shows what is there.
std::string quoted_name(std::string_view name) {
  // Each refused byte becomes \x plus two lowercase hex digits: a line feed (0x0a) gives \x0a and
  // a double quote gives \x22, so the closing quote added below cannot be confused with one inside
  // the name.
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\' || c == '"') {
      out += "\\x";
      out += k_hex[byte >> 4];
      out += k_hex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Relaxed ordering is enough because the counter is only a tally read by tests, with no other data
// published through it.
std::atomic<std::uint64_t> g_trees_read{0};

// One tree on the walk stack: its id for the self-containment check, the path prefix of its
// entries, and the index of the next entry to visit.
struct Level {
  std::string id;
  std::string prefix;
  std::vector<TreeEntry> entries;
  std::size_t next = 0;
};

}  // namespace

Result<std::vector<TreeEntry>> read_tree_entries(const std::filesystem::path& root, std::string_view id,
                                                 EntryNames names) {
  g_trees_read.fetch_add(1, std::memory_order_relaxed);
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(auto entries, object::parse_tree(object.second));
  // Every name is checked before anything is returned, so the caller gets none of a tree's entries
  // when any one of them is refused.
  if (names == EntryNames::Checked) {
    for (const TreeEntry& entry : entries) {
      if (!is_plain_entry_name(entry.name)) {
        return LirnError::invalid_object("unsafe entry name " + quoted_name(entry.name) + " in tree " +
                                         std::string(id));
      }
    }
  }
  return entries;
}

bool is_plain_entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  // The explicit length of 3 puts the zero byte into the set; a bare literal would stop at it and
  // leave only '/' and '\\'.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Status walk_tree(const std::filesystem::path& root, std::string_view tree_id, std::string_view prefix,
                 FlatTree& out, EntryNames names) {
  // An explicit stack: a deep (or damaged) tree must not exhaust the thread's stack.
  std::vector<Level> stack;
  {
    LIRN_ASSIGN_OR_RETURN(auto entries, read_tree_entries(root, tree_id, names));
    stack.push_back(Level{std::string(tree_id), std::string(prefix), std::move(entries)});
  }
  while (!stack.empty()) {
    Level& level = stack.back();
    // A finished tree is popped; the loop then continues with its parent's cursor, which already
    // points past this subtree.
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    TreeEntry& entry = level.entries[level.next++];
    // With prefix "src" and name "a.c" this gives "src/a.c"; at the top the empty prefix gives
    // just "a.c".
    std::string path = level.prefix.empty() ? entry.name : level.prefix + "/" + entry.name;
    if (entry.kind != "tree") {
      out.insert_or_assign(std::move(path), std::move(entry.hash));
      continue;
    }
    // Only the ancestors on the stack are compared, so the same subtree reached twice as siblings
    // is walked twice rather than refused.
    for (const auto& above : stack) {
      if (above.id == entry.hash) {
        return LirnError::invalid_object("tree " + entry.hash + " contains itself at " + path);
      }
    }
    LIRN_ASSIGN_OR_RETURN(auto entries, read_tree_entries(root, entry.hash, names));
    // The id is moved out before push_back, because push_back can reallocate the stack and leave
    // `entry` pointing into freed memory.
    std::string id = std::move(entry.hash);
    stack.push_back(Level{std::move(id), std::move(path), std::move(entries)});  // `level` is stale now
  }
  return {};
}

Result<std::optional<std::string>> find_tree_file(const std::filesystem::path& root, std::string_view tree_id,
                                                  std::string_view path) {
  // walk_tree's order backwards: the first entry met here is the last one walk_tree stores.
  // Each level keeps how much of `path` its prefix (and the '/' after it) covers; only the empty
  // prefix of the top (and of trees named "" below it) covers nothing.
  struct Lookup {
    std::string id;
    std::vector<TreeEntry> entries;
    std::size_t next;     // entries still to look at, counted down
    std::size_t covered;  // bytes of path taken by the prefix
    bool empty_prefix;
  };
  std::vector<Lookup> stack;
  {
    LIRN_ASSIGN_OR_RETURN(auto entries, read_tree_entries(root, tree_id, EntryNames::AsStored));
    const std::size_t count = entries.size();
    stack.push_back(Lookup{std::string(tree_id), std::move(entries), count, 0, true});
  }
  while (!stack.empty()) {
    Lookup& level = stack.back();
    if (level.next == 0) {
      stack.pop_back();
      continue;
    }
    // The cursor counts down, so entries are met last-first, and a matching file returns at once.
    TreeEntry& entry = level.entries[--level.next];
    const std::string_view rest = path.substr(level.covered);
    if (entry.kind != "tree") {
      if (rest == entry.name) {
        return std::optional<std::string>(std::move(entry.hash));
      }
      continue;
    }
    std::size_t covered = 0;
    bool empty_prefix = false;
    // An empty-named tree under an empty prefix still adds nothing to the path, just as
    // walk_tree's empty prefix plus "" yields "".
    if (level.empty_prefix && entry.name.empty()) {
      empty_prefix = true;
    } else if (rest.size() > entry.name.size() && rest.compare(0, entry.name.size(), entry.name) == 0 &&
               rest[entry.name.size()] == '/') {
      // For path "src/lib/x" with covered 0 and a tree named "src", rest starts "src/", so covered
      // becomes 0 + 3 + 1 = 4.
      covered = level.covered + entry.name.size() + 1;
    } else {
      continue;
    }
    for (const auto& above : stack) {
      if (above.id == entry.hash) {
        // The path up to covered - 1 is this tree's own path without its trailing '/', which is
        // the path walk_tree names in the same error.
        const std::string at = empty_prefix ? std::string() : std::string(path.substr(0, covered - 1));
        return LirnError::invalid_object("tree " + entry.hash + " contains itself at " + at);
      }
    }
    LIRN_ASSIGN_OR_RETURN(auto entries, read_tree_entries(root, entry.hash, EntryNames::AsStored));
    std::string id = std::move(entry.hash);
    const std::size_t count = entries.size();
    stack.push_back(Lookup{std::move(id), std::move(entries), count, covered, empty_prefix});  // `level` is stale now
  }
  return std::optional<std::string>();
}

Result<FlatTree> flatten_tree(const std::filesystem::path& root, std::string_view tree_id, EntryNames names) {
  FlatTree map;
  LIRN_TRY(walk_tree(root, tree_id, "", map, names));
  return map;
}

Result<std::vector<TreeDiffEntry>> diff_trees(const std::filesystem::path& root,
                                              const std::optional<std::string>& from_tree,
                                              std::string_view to_tree) {
  LIRN_ASSIGN_OR_RETURN(FlatTree to, flatten_tree(root, to_tree));
  std::vector<TreeDiffEntry> changes;
  if (!from_tree) {
    // Without an earlier tree there is nothing to compare against, so each path of "to" is
    // reported as Added.
    for (auto& [path, id] : to) {
      changes.push_back({path, ChangeKind::Added});
    }
  } else {
    LIRN_ASSIGN_OR_RETURN(FlatTree from, flatten_tree(root, *from_tree));
    for (const auto& [path, id] : to) {
      const auto it = from.find(path);
      if (it == from.end()) {
        changes.push_back({path, ChangeKind::Added});
      } else if (it->second != id) {
        changes.push_back({path, ChangeKind::Modified});
      }
    }
    // A second pass is needed because the pass over "to" cannot see paths that exist only in
    // "from".
    for (const auto& [path, id] : from) {
      if (to.find(path) == to.end()) {
        changes.push_back({path, ChangeKind::Deleted});
      }
    }
  }
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  std::sort(changes.begin(), changes.end(),
            [](const TreeDiffEntry& a, const TreeDiffEntry& b) { return a.path < b.path; });
  return changes;
}

namespace test_hooks {

// Relaxed ordering only gives the count; it says nothing about the state of any walk still running
// on another thread.
std::uint64_t trees_read() { return g_trees_read.load(std::memory_order_relaxed); }

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::snapshot

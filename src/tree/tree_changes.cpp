#include "tree/tree_changes.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::tree::graph {

namespace {

// Only a damaged store (one subtree listed many times over, many levels deep) could overflow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The path walk_tree gives an entry: no separator under the empty prefix.
std::string join(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

EntryId::EntryId(std::string_view text) {
  if (text.size() == 2 * m_digest.size()) {
    bool hex = true;
    for (std::size_t i = 0; i < m_digest.size() && hex; ++i) {
      const int high = hex_digit(text[2 * i]);
      const int low = hex_digit(text[2 * i + 1]);
      hex = high >= 0 && low >= 0;
      m_digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (hex) {
      return;
    }
    m_digest = {};
  }
  m_other = std::string(text);
}

std::string EntryId::text() const {
  if (!m_other.empty()) {
    return m_other;
  }
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out(2 * m_digest.size(), '0');
  for (std::size_t i = 0; i < m_digest.size(); ++i) {
    out[2 * i] = k_hex[m_digest[i] >> 4];
    out[2 * i + 1] = k_hex[m_digest[i] & 15];
  }
  return out;
}

PreparedTree prepare_tree(std::vector<engine::TreeEntry> entries) {
  PreparedTree tree;
  tree.entries.reserve(entries.size());
  for (engine::TreeEntry& entry : entries) {
    if (entry.name.empty() || entry.name.find('/') != std::string::npos) {
      tree.regular = false;
    }
    tree.entries.push_back({std::move(entry.name), EntryId(entry.hash), entry.kind == "tree"});
  }
  if (!tree.regular) {
    return tree;
  }
  // Sorted through an index, so a repeated name can still leave the stored order in place:
  // walk_tree keeps the later of two equal paths.
  std::vector<std::uint32_t> order(tree.entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return tree.entries[a].name < tree.entries[b].name; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (tree.entries[order[i - 1]].name == tree.entries[order[i]].name) {
      tree.regular = false;
      return tree;
    }
  }
  std::vector<PreparedTree::Entry> sorted;
  sorted.reserve(order.size());
  for (const std::uint32_t i : order) {
    sorted.push_back(std::move(tree.entries[i]));
  }
  tree.entries = std::move(sorted);
  return tree;
}

TreeChanges::TreeChanges(std::filesystem::path root) : m_root(std::move(root)) {}

TreeChanges::Index TreeChanges::intern(std::string_view id) {
  const auto [it, inserted] = m_index.try_emplace(std::string(id), static_cast<Index>(m_nodes.size()));
  if (inserted) {
    m_nodes.push_back(Node{});
    m_nodes.back().id = it->first;
  }
  return it->second;
}

void TreeChanges::add_tree(std::string_view id, std::optional<PreparedTree> tree) {
  const Index index = intern(id);
  if (m_nodes[index].loaded) {
    return;
  }
  m_nodes[index].loaded = true;
  if (tree) {
    set_tree(index, std::move(*tree));
  }
}

void TreeChanges::set_tree(Index index, PreparedTree tree) {
  // Interning grows m_nodes, so the entries are completed apart and stored by index afterwards.
  for (Entry& entry : tree.entries) {
    entry.tree = entry.is_tree ? intern(entry.id.text()) : k_no_tree;
  }
  Node& node = m_nodes[index];
  node.readable = true;
  node.regular = tree.regular;
  node.entries = std::move(tree.entries);
}

TreeChanges::Node& TreeChanges::load(Index index) {
  if (!m_nodes[index].loaded) {
    m_nodes[index].loaded = true;
    // The same reading as walk_tree: whatever the object is, its content is parsed as a tree.
    auto object = engine::store::read_object(m_root, m_nodes[index].id);
    if (object) {
      auto entries = engine::object::parse_tree(object->second);
      if (entries) {
        set_tree(index, prepare_tree(std::move(*entries)));
      }
    }
  }
  return m_nodes[index];
}

void TreeChanges::finish_walkable(Index index) {
  std::uint64_t count = 0;
  if (m_nodes[index].regular) {
    for (const Entry& entry : m_nodes[index].entries) {
      count = saturating_add(count, entry.tree != k_no_tree ? m_nodes[entry.tree].file_count : 1);
    }
  }
  m_nodes[index].walk = Walk::Walkable;
  if (!m_nodes[index].regular) {
    // Any non-empty prefix gives the same count: below it every path is joined with '/'.
    count = flatten(index, "-").size();
  }
  m_nodes[index].file_count = count;
}

bool TreeChanges::is_walkable(std::string_view tree_id) {
  const Index start = intern(tree_id);
  if (m_nodes[start].walk == Walk::Walkable || m_nodes[start].walk == Walk::Broken) {
    return m_nodes[start].walk == Walk::Walkable;
  }
  // Depth-first with an explicit stack: a deep or damaged tree must not exhaust the thread's
  // stack. Every tree on the stack contains the one above it, so when the top fails (unreadable,
  // or found again on the stack: a tree that contains itself) they all fail with it.
  std::vector<std::pair<Index, std::size_t>> stack;
  auto fail_all = [&] {
    for (const auto& level : stack) {
      m_nodes[level.first].walk = Walk::Broken;
    }
    return false;
  };
  if (!load(start).readable) {
    m_nodes[start].walk = Walk::Broken;
    return false;
  }
  m_nodes[start].walk = Walk::InProgress;
  stack.emplace_back(start, 0);
  while (!stack.empty()) {
    auto& [index, next] = stack.back();
    if (next == m_nodes[index].entries.size()) {
      finish_walkable(index);
      stack.pop_back();
      continue;
    }
    const Entry& entry = m_nodes[index].entries[next++];
    if (entry.tree == k_no_tree) {
      continue;
    }
    const Index child = entry.tree;
    switch (m_nodes[child].walk) {
      case Walk::Walkable:
        continue;
      case Walk::Broken:
      case Walk::InProgress:
        return fail_all();
      case Walk::Unknown:
        break;
    }
    if (!load(child).readable) {
      m_nodes[child].walk = Walk::Broken;
      return fail_all();
    }
    m_nodes[child].walk = Walk::InProgress;
    stack.emplace_back(child, 0);  // the references above are stale from here on
  }
  return true;
}

std::unordered_map<std::string, EntryId> TreeChanges::flatten(Index tree, const std::string& prefix) {
  // The order and the joining of walk_tree, on trees already known to be walkable.
  struct Level {
    Index tree;
    std::string prefix;
    std::size_t next;
  };
  std::unordered_map<std::string, EntryId> out;
  std::vector<Level> stack{Level{tree, prefix, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    const Node& node = m_nodes[level.tree];
    if (level.next == node.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Entry& entry = node.entries[level.next++];
    std::string path = join(level.prefix, entry.name);
    if (entry.tree != k_no_tree) {
      stack.push_back(Level{entry.tree, std::move(path), 0});  // `level` is stale now
    } else {
      out.insert_or_assign(std::move(path), entry.id);
    }
  }
  return out;
}

void TreeChanges::count_flattened(Index from, Index to, const std::string& prefix, ChangeCounts& counts) {
  const auto old_files = flatten(from, prefix);
  const auto new_files = flatten(to, prefix);
  for (const auto& [path, id] : new_files) {
    const auto it = old_files.find(path);
    if (it == old_files.end()) {
      ++counts.added;
    } else if (it->second != id) {
      ++counts.modified;
    }
  }
  for (const auto& [path, id] : old_files) {
    if (new_files.find(path) == new_files.end()) {
      ++counts.deleted;
    }
  }
}

ChangeCounts TreeChanges::count_changes(const std::optional<std::string>& from, std::string_view to) {
  ChangeCounts counts;
  if (!is_walkable(to)) {
    return counts;
  }
  const Index to_index = intern(to);
  if (!from || !is_walkable(*from)) {
    counts.added = m_nodes[to_index].regular ? m_nodes[to_index].file_count : flatten(to_index, "").size();
    return counts;
  }
  // Pairs of differing trees at the same path. Counts only add up, so the order of the work
  // does not matter and a plain list replaces recursion.
  struct Pair {
    Index from;
    Index to;
    std::string prefix;
  };
  std::vector<Pair> work{Pair{intern(*from), to_index, std::string()}};
  while (!work.empty()) {
    const Pair pair = std::move(work.back());
    work.pop_back();
    if (pair.from == pair.to) {
      continue;
    }
    const Node& old_tree = m_nodes[pair.from];
    const Node& new_tree = m_nodes[pair.to];
    if (!old_tree.regular || !new_tree.regular) {
      count_flattened(pair.from, pair.to, pair.prefix, counts);
      continue;
    }
    // Below a named entry every path has a non-empty prefix, where file_count is exact.
    auto files_of = [&](const Entry& entry) -> std::uint64_t {
      return entry.tree != k_no_tree ? m_nodes[entry.tree].file_count : 1;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_tree.entries.size() || j < new_tree.entries.size()) {
      const Entry* old_entry = i < old_tree.entries.size() ? &old_tree.entries[i] : nullptr;
      const Entry* new_entry = j < new_tree.entries.size() ? &new_tree.entries[j] : nullptr;
      if (new_entry == nullptr || (old_entry != nullptr && old_entry->name < new_entry->name)) {
        counts.deleted = saturating_add(counts.deleted, files_of(*old_entry));
        ++i;
        continue;
      }
      if (old_entry == nullptr || new_entry->name < old_entry->name) {
        counts.added = saturating_add(counts.added, files_of(*new_entry));
        ++j;
        continue;
      }
      ++i;
      ++j;
      const bool old_is_tree = old_entry->tree != k_no_tree;
      const bool new_is_tree = new_entry->tree != k_no_tree;
      if (old_is_tree && new_is_tree) {
        if (old_entry->tree != new_entry->tree) {
          work.push_back(Pair{old_entry->tree, new_entry->tree, join(pair.prefix, new_entry->name)});
        }
      } else if (!old_is_tree && !new_is_tree) {
        if (old_entry->id != new_entry->id) {
          ++counts.modified;
        }
      } else {
        // A file became a folder or the other way round: the paths below the name and the name
        // itself are different paths.
        counts.deleted = saturating_add(counts.deleted, files_of(*old_entry));
        counts.added = saturating_add(counts.added, files_of(*new_entry));
      }
    }
  }
  return counts;
}

}  // namespace lirn_gui_lib::tree::graph

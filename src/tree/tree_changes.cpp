#include "tree/tree_changes.hpp"

#include <algorithm>
#include <atomic>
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
std::string join(const std::string& prefix, std::string_view name) {
  if (prefix.empty()) {
    return std::string(name);
  }
  std::string path;
  path.reserve(prefix.size() + 1 + name.size());
  path += prefix;
  path += '/';
  path += name;
  return path;
}

}  // namespace

NameTable::NameTable() {
  static std::atomic<std::uint64_t> serials{0};
  m_serial = ++serials;
}

std::uint32_t NameTable::intern(std::string_view name) {
  // A store holds few distinct names, each met in thousands of trees read on several threads at
  // once: each thread remembers the names it interned, and takes a stripe's lock only for a name
  // new to it.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Remembered {
    std::uint64_t serial = 0;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids;
  };
  thread_local Remembered remembered;
  if (remembered.serial != m_serial) {
    remembered.serial = m_serial;
    remembered.ids.clear();
  }
  if (const auto it = remembered.ids.find(name); it != remembered.ids.end()) {
    return it->second;
  }
  const std::uint32_t id = intern_shared(name);
  if (remembered.ids.size() < k_remembered_names) {
    remembered.ids.emplace(std::string(name), id);
  }
  return id;
}

std::uint32_t NameTable::intern_shared(std::string_view name) {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  const auto stripe_number = static_cast<std::uint32_t>(hash >> (8 * sizeof(std::size_t) - k_stripe_bits));
  Stripe& stripe = m_stripes[stripe_number];
  const std::lock_guard<std::mutex> guard(stripe.mutex);
  if (const auto it = stripe.index.find(name); it != stripe.index.end()) {
    return it->second;
  }
  const auto id = static_cast<std::uint32_t>((stripe_number << k_local_bits) | stripe.names.size());
  stripe.names.emplace_back(name);
  stripe.index.emplace(std::string_view(stripe.names.back()), id);
  return id;
}

std::string_view NameTable::name(std::uint32_t id) const {
  return m_stripes[id >> k_local_bits].names[id & ((1u << k_local_bits) - 1)];
}

namespace {

using EntryText = engine::object::TreeEntryView;

PreparedTree prepare_entries(const std::vector<EntryText>& entries, NameTable& names, const KnownIds& known) {
  PreparedTree tree;
  const auto strictly_ascending = [&] {
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (!(entries[i - 1].name < entries[i].name)) {
        return false;
      }
    }
    return true;
  };
  thread_local std::vector<std::uint32_t> order;
  order.resize(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  for (const EntryText& entry : entries) {
    if (entry.name.empty() || entry.name.find('/') != std::string_view::npos) {
      tree.regular = false;
    }
  }
  // A save writes entries in name order, so sorting is rarely needed. Sorted through an index,
  // so a repeated name can still leave the stored order in place: walk_tree keeps the later of
  // two equal paths.
  if (tree.regular && !strictly_ascending()) {
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return entries[a].name < entries[b].name; });
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (entries[order[i - 1]].name == entries[order[i]].name) {
        tree.regular = false;
        for (std::uint32_t j = 0; j < order.size(); ++j) {
          order[j] = j;
        }
        break;
      }
    }
  }
  tree.entries.reserve(entries.size());
  thread_local std::vector<std::optional<std::uint32_t>> numbers;
  numbers.clear();
  if (known.find_all) {
    thread_local std::vector<std::string_view> ids;
    ids.clear();
    for (const std::uint32_t i : order) {
      ids.push_back(entries[i].hash);
    }
    known.find_all(ids, numbers);
  }
  for (const std::uint32_t i : order) {
    const EntryText& entry = entries[i];
    PreparedTree::Entry prepared;
    prepared.name = names.intern(entry.name);
    prepared.is_tree = entry.kind == "tree";
    tree.subtrees += prepared.is_tree ? 1 : 0;
    const std::size_t k = tree.entries.size();
    if (const auto number = known.find_all ? numbers[k] : known.find(entry.hash)) {
      prepared.object = *number;
    } else {
      tree.unknown_ids.emplace_back(static_cast<std::uint32_t>(tree.entries.size()), std::string(entry.hash));
    }
    tree.entries.push_back(prepared);
  }
  return tree;
}

}  // namespace

PreparedTree prepare_tree(std::vector<engine::TreeEntry> entries, NameTable& names, const KnownIds& known) {
  std::vector<EntryText> texts;
  texts.reserve(entries.size());
  for (const engine::TreeEntry& entry : entries) {
    texts.push_back(EntryText{entry.kind, entry.hash, entry.name});
  }
  return prepare_entries(texts, names, known);
}

std::optional<PreparedTree> prepare_tree_text(std::string_view content, NameTable& names, const KnownIds& known) {
  // The lines as parse_tree splits them, kept as views: a long history's trees hold millions of
  // entries, and three strings for each, made only to be read once, cost more than the rest.
  thread_local std::vector<engine::object::TreeEntryView> entries;
  if (!engine::object::parse_tree_views_into(content, entries).ok()) {
    return std::nullopt;
  }
  return prepare_entries(entries, names, known);
}

TreeChanges::TreeChanges(std::filesystem::path root, NameTable& names, std::uint32_t known_count, KnownIds known,
                         std::function<std::string(std::uint32_t)> known_text,
                         std::function<std::optional<WalkableShape>(std::uint32_t)> remembered)
    : m_root(std::move(root)),
      m_names(names),
      m_known_count(known_count),
      m_known(std::move(known)),
      m_known_text(std::move(known_text)),
      m_remembered(std::move(remembered)),
      m_node_of(known_count, k_no_tree),
      m_shape_of(known_count) {}

TreeChanges::Node& TreeChanges::at(Index object) {
  Index& slot = m_node_of[object];
  if (slot == k_no_tree) {
    slot = static_cast<Index>(m_nodes.size());
    Node& node = m_nodes.emplace_back();
    node.object = object;
    if (object < m_known_count) {
      if (const auto shape = m_remembered(object)) {
        node.remembered = true;
        m_shape_of[object].walk = Walk::Walkable;
        node.regular = shape->regular;
        m_shape_of[object].file_count = shape->file_count;
      }
    }
  }
  return m_nodes[slot];
}

std::uint32_t TreeChanges::object_of(std::string_view id) {
  if (const auto number = m_known.find(id)) {
    return *number;
  }
  const auto [it, inserted] = m_other_ids.try_emplace(std::string(id), static_cast<Index>(m_node_of.size()));
  if (inserted) {
    m_other_texts.emplace_back(id);
    m_node_of.push_back(k_no_tree);
    m_shape_of.emplace_back();
  }
  return it->second;
}

void TreeChanges::add_tree(std::uint32_t object, std::optional<PreparedTree> tree) {
  if (at(object).loaded) {
    return;
  }
  at(object).loaded = true;
  if (tree) {
    set_tree(object, std::move(*tree));
    // Files only, under distinct names: walkable as it stands, one path per entry. Most trees of a
    // long history are such, and a walk then need not visit them at all.
    Node& node = at(object);
    if (node.regular && node.subtrees == 0 && m_shape_of[object].walk == Walk::Unknown) {
      m_shape_of[object].walk = Walk::Walkable;
      m_shape_of[object].file_count = node.entries.size();
    }
  }
}

void TreeChanges::for_each_lasting(const std::function<void(std::uint32_t, const WalkableShape&)>& found) const {
  for (const Node& node : m_nodes) {
    const Shape& shape = m_shape_of[node.object];
    if (node.object < m_known_count && shape.walk == Walk::Walkable && !shape.fragile && !node.remembered) {
      found(node.object, WalkableShape{node.regular, shape.file_count});
    }
  }
}

void TreeChanges::set_tree(Index index, PreparedTree tree) {
  // Ids outside the caller's numbers get theirs before the entries are stored.
  for (auto& [position, text] : tree.unknown_ids) {
    tree.entries[position].object = object_of(text);
  }
  Node& node = at(index);
  node.readable = true;
  node.regular = tree.regular;
  node.subtrees = tree.subtrees;
  node.entries = std::move(tree.entries);
}

TreeChanges::Node& TreeChanges::load(Index index) {
  if (!at(index).loaded) {
    at(index).loaded = true;
    const bool known = index < m_known_count;
    // The same reading as walk_tree: whatever the object is, its content is parsed as a tree.
    auto object = engine::store::read_object_with_chain(
        m_root, known ? m_known_text(index) : m_other_texts[index - m_known_count]);
    std::optional<PreparedTree> tree;
    if (object) {
      tree = prepare_tree_text(object->content, m_names, m_known);
    }
    if (tree) {
      // A text outside the caller's numbers may be a prefix, whose meaning changes as objects
      // come and go; a delta rests on other objects.
      shape_of(index).fragile = !known || object->delta_links != 0;
      const bool was_walkable = shape_of(index).walk == Walk::Walkable;
      const std::uint64_t known_count = shape_of(index).file_count;
      const bool known_regular = at(index).regular;
      set_tree(index, std::move(*tree));
      if (was_walkable && (at(index).regular != known_regular)) {
        m_read_failed = true;  // not the tree it was: only a file changed under us does that
        at(index).regular = known_regular;
        shape_of(index).file_count = known_count;
      }
    } else if (shape_of(index).walk == Walk::Walkable) {
      // Known walkable but gone or damaged since the store was listed: compared as empty.
      m_read_failed = true;
      shape_of(index).fragile = true;
    }
  }
  return at(index);
}

void TreeChanges::finish_walkable(Index index) {
  if (at(index).subtrees == 0 && at(index).regular) {
    // Files only: most trees of a long history, whose entries are then not read at all.
    shape_of(index).walk = Walk::Walkable;
    shape_of(index).file_count = at(index).entries.size();
    return;
  }
  std::uint64_t count = 0;
  bool fragile = shape_of(index).fragile;
  for (const Entry& entry : at(index).entries) {
    if (entry.is_tree) {
      fragile = fragile || shape_of(entry.object).fragile;
    }
  }
  if (at(index).regular) {
    for (const Entry& entry : at(index).entries) {
      count = saturating_add(count, entry.is_tree ? shape_of(entry.object).file_count : 1);
    }
  }
  shape_of(index).walk = Walk::Walkable;
  shape_of(index).fragile = fragile;
  if (!at(index).regular) {
    // Any non-empty prefix gives the same count: below it every path is joined with '/'.
    count = flatten(index, "-").size();
  }
  shape_of(index).file_count = count;
}

bool TreeChanges::is_walkable(std::uint32_t start) {
  if (shape_of(start).walk == Walk::Walkable || shape_of(start).walk == Walk::Broken) {
    return shape_of(start).walk == Walk::Walkable;
  }
  // Depth-first with an explicit stack: a deep or damaged tree must not exhaust the thread's
  // stack. Every tree on the stack contains the one above it, so when the top fails (unreadable,
  // or found again on the stack: a tree that contains itself) they all fail with it.
  std::vector<std::pair<Index, std::size_t>> stack;
  auto fail_all = [&] {
    for (const auto& level : stack) {
      shape_of(level.first).walk = Walk::Broken;
    }
    return false;
  };
  if (!load(start).readable) {
    shape_of(start).walk = Walk::Broken;
    return false;
  }
  shape_of(start).walk = Walk::InProgress;
  stack.emplace_back(start, 0);
  while (!stack.empty()) {
    auto& [index, next] = stack.back();
    if (next == at(index).entries.size() || at(index).subtrees == 0) {
      finish_walkable(index);
      stack.pop_back();
      continue;
    }
    const Entry& entry = at(index).entries[next++];
    if (!entry.is_tree) {
      continue;
    }
    const Index child = entry.object;
    switch (shape_of(child).walk) {
      case Walk::Walkable:
        continue;
      case Walk::Broken:
      case Walk::InProgress:
        return fail_all();
      case Walk::Unknown:
        break;
    }
    if (!load(child).readable) {
      shape_of(child).walk = Walk::Broken;
      return fail_all();
    }
    shape_of(child).walk = Walk::InProgress;
    stack.emplace_back(child, 0);  // the references above are stale from here on
  }
  return true;
}

std::unordered_map<std::string, TreeChanges::Index> TreeChanges::flatten(Index tree, const std::string& prefix) {
  // The order and the joining of walk_tree, on trees already known to be walkable.
  struct Level {
    Index tree;
    std::string prefix;
    std::size_t next;
  };
  std::unordered_map<std::string, Index> out;
  std::vector<Level> stack{Level{tree, prefix, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    const Node& node = load(level.tree);
    if (level.next == node.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Entry& entry = node.entries[level.next++];
    std::string path = join(level.prefix, m_names.name(entry.name));
    if (entry.is_tree) {
      stack.push_back(Level{entry.object, std::move(path), 0});  // `level` and `node` are stale now
    } else {
      out.insert_or_assign(std::move(path), entry.object);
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

bool TreeChanges::name_less(std::uint32_t a, std::uint32_t b) const {
  // std::string_view compares bytes as unsigned (char_traits<char>::compare), as std::string does.
  return a != b && m_names.name(a) < m_names.name(b);
}

ChangeCounts TreeChanges::count_changes(std::optional<std::uint32_t> from, std::uint32_t to, bool* lasting) {
  ChangeCounts counts;
  // Read first: counts run side by side only where nothing sets it.
  if (m_read_failed) {
    m_read_failed = false;
  }
  if (lasting != nullptr) {
    *lasting = false;
  }
  if (!is_walkable(to)) {
    return counts;
  }
  if (!from || !is_walkable(*from)) {
    counts.added = at(to).regular ? shape_of(to).file_count : flatten(to, "").size();
    if (lasting != nullptr) {
      *lasting = !from && is_lasting(to) && !m_read_failed;
    }
    return counts;
  }
  // Pairs of differing trees at the same path. Counts only add up, so the order of the work
  // does not matter and a plain list replaces recursion.
  struct Pair {
    Index from;
    Index to;
    std::string prefix;
  };
  std::vector<Pair> work{Pair{*from, to, std::string()}};
  while (!work.empty()) {
    const Pair pair = std::move(work.back());
    work.pop_back();
    if (pair.from == pair.to) {
      continue;
    }
    load(pair.from);
    load(pair.to);
    if (!at(pair.from).regular || !at(pair.to).regular) {
      count_flattened(pair.from, pair.to, pair.prefix, counts);
      continue;
    }
    const Node& old_tree = at(pair.from);
    const Node& new_tree = at(pair.to);
    // Below a named entry every path has a non-empty prefix, where file_count is exact.
    auto files_of = [&](const Entry& entry) -> std::uint64_t {
      return entry.is_tree ? shape_of(entry.object).file_count : 1;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_tree.entries.size() || j < new_tree.entries.size()) {
      const Entry* old_entry = i < old_tree.entries.size() ? &old_tree.entries[i] : nullptr;
      const Entry* new_entry = j < new_tree.entries.size() ? &new_tree.entries[j] : nullptr;
      if (new_entry == nullptr || (old_entry != nullptr && name_less(old_entry->name, new_entry->name))) {
        counts.deleted = saturating_add(counts.deleted, files_of(*old_entry));
        ++i;
        continue;
      }
      if (old_entry == nullptr || old_entry->name != new_entry->name) {
        counts.added = saturating_add(counts.added, files_of(*new_entry));
        ++j;
        continue;
      }
      ++i;
      ++j;
      if (old_entry->is_tree && new_entry->is_tree) {
        if (old_entry->object != new_entry->object) {
          work.push_back(Pair{old_entry->object, new_entry->object, join(pair.prefix, m_names.name(new_entry->name))});
        }
      } else if (!old_entry->is_tree && !new_entry->is_tree) {
        if (old_entry->object != new_entry->object) {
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
  if (lasting != nullptr) {
    *lasting = is_lasting(*from) && is_lasting(to) && !m_read_failed;
  }
  return counts;
}

}  // namespace lirn_gui_lib::tree::graph

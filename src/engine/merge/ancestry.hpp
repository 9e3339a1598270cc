// The versions behind the two versions of a merge, read once and kept as a graph, so that the
// lowest common ancestors of any of them can be found again and again without reading: a merge
// through a base made from several ancestors asks for the ancestors of those ancestors, level
// after level, and a history that crosses often asks hundreds of times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.hpp"

namespace lirn_gui_lib::engine::merge {

class Ancestry {
 public:
  using Index = std::uint32_t;

  // Arguments in the order target, source (full commit ids). Reads each commit at most once: all
  // of the target's ancestors, and the source's ancestors that are not the target's; a long
  // history on a few threads. Fails with the store's error on an unreadable or unparsable commit
  // met on the way (one of them, when there are several), with InvalidObject for a version
  // that is its own ancestor, and with Other "damaged history: version {short id} names
  // {parent id} as its parent, which is not a version" for a parent that is no object, a blob
  // or a tree (both damage to the store).
  static Result<Ancestry> read(const std::filesystem::path& root, std::string_view target_id,
                               std::string_view source_id);

  Index size() const { return static_cast<Index>(m_nodes.size()); }
  Index target() const { return m_target; }
  Index source() const { return m_source; }
  const std::string& id(Index index) const { return *m_nodes[index].id; }
  const std::string& tree(Index index) const { return m_nodes[index].tree; }

  // The lowest common ancestors of `ours` (a version that has all of these behind it, as a base
  // made from them has) and `theirs`: the common ancestors that are not behind another common
  // ancestor. In the tie rule's order: the order in which a breadth-first search from `theirs`,
  // parents in stored order, that does not go past a common ancestor, meets them. Empty when
  // the two share no version. Reads nothing; the cost is the part of the graph between the
  // versions given and their lowest common ancestors.
  std::vector<Index> lowest_common(std::span<const Index> ours, Index theirs);

  // Puts `lowest` (what lowest_common gave for the same `ours` and `theirs`) in the order a
  // recursive three-way merge merges them into one base: git lists them newest commit time
  // first and merges from the end of that list, so the oldest comes first. Among equal times
  // git's list follows its own search (a queue by time, first in first out on ties, started with
  // ours and then theirs), replayed here; `ours` of several versions stands for the result of
  // merging them in turn, which has no time of its own (zero) and, as its parents, the merge
  // before it and the last version merged. Only equal times cost a search, and it reads nothing.
  void order_for_merging(std::vector<Index>& lowest, std::span<const Index> ours, Index theirs) const;

 private:
  struct Node {
    const std::string* id = nullptr;  // the key in m_index
    std::string tree;
    std::int64_t time = 0;       // seconds, as stored
    std::vector<Index> parents;  // in stored order
    std::uint32_t generation = 0;  // 1 for a version without parents, else one more than its highest parent
    bool read = false;
  };

  class Reader;

  Index index_of(std::string_view id);
  Status compute_generations();
  // The order in which git's search from `ours` and `theirs` first finds each of `wanted` common
  // to both: a position per entry of `wanted`, past the end for one it never finds.
  std::vector<std::size_t> found_in_search(std::span<const Index> ours, Index theirs,
                                           const std::vector<Index>& wanted) const;

  std::unordered_map<std::string, Index> m_index;
  std::vector<Node> m_nodes;
  Index m_target = 0;
  Index m_source = 0;
  // Scratch of lowest_common, kept so that repeated searches allocate nothing; every mark set
  // is cleared before it returns.
  std::vector<std::uint8_t> m_marks;
  std::vector<std::uint32_t> m_queued;
  std::vector<Index> m_touched;
};

}  // namespace lirn_gui_lib::engine::merge

/*
 * Finds the lowest common ancestors of a target and a source from their ancestry graph, giving
 * every id or only the first.
 */
#include "engine/merge/merge_base.hpp"

#include "engine/merge/ancestry.hpp"

namespace lirn_gui_lib::engine::merge {

Result<std::vector<std::string>> find_merge_bases(const std::filesystem::path& root, std::string_view target_id,
                                                  std::string_view source_id) {
  // Equal ids are their own base, so the store is never read.
  if (target_id == source_id) {
    return std::vector<std::string>{std::string(target_id)};
  }
  LIRN_ASSIGN_OR_RETURN(Ancestry graph, Ancestry::read(root, target_id, source_id));
  const Ancestry::Index target = graph.target();
  const std::vector<Ancestry::Index> lowest = graph.lowest_common({&target, 1}, graph.source());
  // Histories that never meet fail here, so a success always holds at least one id.
  if (lowest.empty()) {
    return LirnError::other("no common ancestor found");
  }
  std::vector<std::string> ids;
  ids.reserve(lowest.size());
  for (const Ancestry::Index at : lowest) {
    ids.push_back(graph.id(at));
  }
  return ids;
}

Result<std::string> find_merge_base(const std::filesystem::path& root, std::string_view target_id,
                                    std::string_view source_id) {
  LIRN_ASSIGN_OR_RETURN(std::vector<std::string> bases, find_merge_bases(root, target_id, source_id));
  // `bases` is never empty here, so front() always has an element.
  return std::move(bases.front());
}

}  // namespace lirn_gui_lib::engine::merge

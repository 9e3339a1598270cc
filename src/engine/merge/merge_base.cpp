#include "engine/merge/merge_base.hpp"

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::merge {

namespace {

Result<std::vector<std::string>> read_parents(const std::filesystem::path& root, const std::string& id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return std::move(commit.parents);
}

// Commit id -> its parents in stored order, for every commit read by the search.
using ParentMap = std::unordered_map<std::string, std::vector<std::string>>;

}  // namespace

Result<std::vector<std::string>> find_merge_bases(const std::filesystem::path& root, std::string_view target_id,
                                                  std::string_view source_id) {
  if (target_id == source_id) {
    return std::vector<std::string>{std::string(target_id)};
  }
  // Every ancestor of the target, read once. The searches skip what they have seen, so a damaged
  // store whose parent links loop still ends.
  ParentMap target_ancestors;
  std::deque<std::string> queue{std::string(target_id)};
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    if (target_ancestors.count(id) != 0) {
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(std::vector<std::string> parents, read_parents(root, id));
    for (const auto& parent : parents) {
      queue.push_back(parent);
    }
    target_ancestors.emplace(std::move(id), std::move(parents));
  }

  // From the source, stop at every common ancestor met: what lies behind one is common too and
  // cannot be lowest, and no lowest one is reached only through another common one. So the
  // commits met here are the candidates, in the order the tie rule ranks them, and only the
  // source's own ancestors are read.
  std::vector<std::string> candidates;
  std::unordered_set<std::string> visited;
  queue.assign({std::string(source_id)});
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    if (!visited.insert(id).second) {
      continue;
    }
    if (target_ancestors.count(id) != 0) {
      candidates.push_back(std::move(id));
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(std::vector<std::string> parents, read_parents(root, id));
    for (auto& parent : parents) {
      queue.push_back(std::move(parent));
    }
  }
  if (candidates.empty()) {
    return LirnError::other("no common ancestor found");
  }
  if (candidates.size() == 1) {
    return candidates;
  }

  // A candidate behind another one is not lowest. Everything behind a candidate was read with
  // the target's ancestors, so this needs no read.
  std::unordered_set<std::string> behind;
  std::vector<const std::string*> stack;
  for (const std::string& candidate : candidates) {
    stack.push_back(&candidate);
  }
  while (!stack.empty()) {
    const std::string* id = stack.back();
    stack.pop_back();
    const auto found = target_ancestors.find(*id);
    if (found == target_ancestors.end()) {
      continue;
    }
    for (const std::string& parent : found->second) {
      if (behind.insert(parent).second) {
        stack.push_back(&parent);
      }
    }
  }
  std::vector<std::string> lowest;
  for (std::string& candidate : candidates) {
    if (behind.count(candidate) == 0) {
      lowest.push_back(std::move(candidate));
    }
  }
  return lowest;
}

Result<std::string> find_merge_base(const std::filesystem::path& root, std::string_view target_id,
                                    std::string_view source_id) {
  LIRN_ASSIGN_OR_RETURN(std::vector<std::string> bases, find_merge_bases(root, target_id, source_id));
  return std::move(bases.front());
}

}  // namespace lirn_gui_lib::engine::merge

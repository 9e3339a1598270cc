#include "engine/merge/merge_base.hpp"

#include <deque>
#include <unordered_set>
#include <vector>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::merge {

namespace {

Result<std::vector<std::string>> read_parents(const std::filesystem::path& root, const std::string& id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return std::move(commit.parents);
}

}  // namespace

Result<std::string> find_merge_base(const std::filesystem::path& root, std::string_view target_id,
                                    std::string_view source_id) {
  if (target_id == source_id) {
    return std::string(target_id);
  }
  // Both searches keep a visited set, so a damaged store whose parent links loop still ends.
  std::unordered_set<std::string> target_ancestors;
  std::deque<std::string> queue{std::string(target_id)};
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    if (target_ancestors.count(id) != 0) {
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(std::vector<std::string> parents, read_parents(root, id));
    target_ancestors.insert(std::move(id));
    for (auto& parent : parents) {
      queue.push_back(std::move(parent));
    }
  }

  std::unordered_set<std::string> visited;
  queue.assign({std::string(source_id)});
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    if (!visited.insert(id).second) {
      continue;
    }
    if (target_ancestors.count(id) != 0) {
      return id;
    }
    LIRN_ASSIGN_OR_RETURN(std::vector<std::string> parents, read_parents(root, id));
    for (auto& parent : parents) {
      queue.push_back(std::move(parent));
    }
  }
  return LirnError::other("no common ancestor found");
}

}  // namespace lirn_gui_lib::engine::merge

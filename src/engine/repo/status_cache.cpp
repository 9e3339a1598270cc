#include "engine/repo/status_cache.hpp"

#include <mutex>

namespace lirn_gui_lib::engine::repo {

namespace {

struct Cache {
  std::mutex mutex;
  std::string index_text;
  std::shared_ptr<const snapshot::SnapshotIndex> index;
  std::string tree_id;
  std::shared_ptr<const snapshot::FlatTree> tree;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

}  // namespace

std::shared_ptr<const snapshot::SnapshotIndex> parse_index_cached(std::string text) {
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.index && c.index_text == text) {
      return c.index;
    }
  }
  auto parsed = std::make_shared<snapshot::SnapshotIndex>(
      snapshot::parse_snapshot_index(text).value_or(snapshot::SnapshotIndex{}));
  std::shared_ptr<const snapshot::SnapshotIndex> out = std::move(parsed);
  std::lock_guard<std::mutex> guard(c.mutex);
  c.index_text = std::move(text);
  c.index = out;
  return out;
}

std::shared_ptr<const snapshot::FlatTree> cached_flat_tree(std::string_view tree_id) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.mutex);
  return c.tree && c.tree_id == tree_id ? c.tree : nullptr;
}

void remember_flat_tree(std::string tree_id, std::shared_ptr<const snapshot::FlatTree> files) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.mutex);
  c.tree_id = std::move(tree_id);
  c.tree = std::move(files);
}

}  // namespace lirn_gui_lib::engine::repo

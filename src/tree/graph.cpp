#include "tree/graph.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/workdir/cursor.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/store/store.hpp"
#include "tree/graph_scan.hpp"
#include "tree/tree_changes.hpp"

namespace lirn_gui_lib::tree::graph {

namespace {

using Children = std::unordered_map<std::string, std::vector<std::string>>;

// Children of every version, each list by ascending timestamp of the child. Every parent is
// counted, not only the first, so a merge shows under both lines it joins.
Children collect_children(const std::vector<ScannedVersion>& versions,
                          const std::unordered_map<std::string, std::size_t>& by_id) {
  Children children;
  for (const ScannedVersion& version : versions) {
    for (const std::string& parent : version.commit.parents) {
      if (by_id.count(parent) != 0) {
        children[parent].push_back(version.id);
      }
    }
  }
  for (auto& [parent, list] : children) {
    std::stable_sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
      return versions[by_id.at(a)].commit.timestamp < versions[by_id.at(b)].commit.timestamp;
    });
  }
  return children;
}

// count_objects on a thread of its own: it walks the same folders as the scan, and the two
// overlap instead of adding up. Runs on the calling thread when no thread can be started.
class ObjectCounter {
 public:
  explicit ObjectCounter(const std::filesystem::path& root) : m_root(root) {
    try {
      m_thread = std::thread([this] {
        try {
          m_counts = engine::store::count_objects(m_root);
        } catch (...) {
          m_failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      m_counts = engine::store::count_objects(m_root);
    }
  }
  ~ObjectCounter() {
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }
  ObjectCounter(const ObjectCounter&) = delete;
  ObjectCounter& operator=(const ObjectCounter&) = delete;

  std::pair<std::uint64_t, std::uint64_t> counts() {
    if (m_thread.joinable()) {
      m_thread.join();
    }
    if (m_failure) {
      std::rethrow_exception(m_failure);  // as if counted on this thread
    }
    return m_counts;
  }

 private:
  std::filesystem::path m_root;
  std::pair<std::uint64_t, std::uint64_t> m_counts{0, 0};
  std::exception_ptr m_failure;
  std::thread m_thread;
};

}  // namespace

Result<CommitGraph> build_commit_graph(const std::filesystem::path& root) {
  CommitGraph graph;
  graph.current_hash = engine::cursor::read_current(root);
  const auto disabled = engine::repo::read_disabled_commits(root);
  const auto overrides = engine::repo::read_commit_message_overrides(root);

  ObjectCounter counter(root);
  LIRN_ASSIGN_OR_RETURN(StoreScan scan, scan_store(root));
  std::unordered_map<std::string, std::size_t> by_id;
  for (std::size_t i = 0; i < scan.versions.size(); ++i) {
    by_id[scan.versions[i].id] = i;
  }
  TreeChanges trees(root);
  for (ScannedTree& tree : scan.trees) {
    trees.add_tree(tree.id, std::move(tree.entries));
  }
  Children children = collect_children(scan.versions, by_id);

  graph.nodes.reserve(scan.versions.size());
  for (ScannedVersion& version : scan.versions) {
    engine::CommitData& commit = version.commit;
    std::optional<std::string> base;
    if (!commit.parents.empty()) {
      const auto parent = by_id.find(commit.parents.front());
      if (parent != by_id.end()) {
        base = scan.versions[parent->second].commit.tree;
      }
    }
    const ChangeCounts counts = trees.count_changes(base, commit.tree);

    CommitNode node;
    node.hash = version.id;
    node.short_hash = engine::store::short_hash(version.id);
    node.tree_hash = commit.tree;
    node.parents = commit.parents;
    node.timestamp = commit.timestamp;
    const auto override_it = overrides.find(version.id);
    node.message = override_it != overrides.end() ? override_it->second : commit.message;
    if (auto it = children.find(version.id); it != children.end()) {
      node.children = std::move(it->second);
    }
    node.is_current = version.id == graph.current_hash;
    node.is_disabled = disabled.count(version.id) != 0;
    node.added_count = counts.added;
    node.modified_count = counts.modified;
    node.deleted_count = counts.deleted;
    node.change_count = counts.added + counts.modified + counts.deleted;
    graph.nodes.push_back(std::move(node));
  }
  // std::string compares bytes as unsigned (char_traits<char>::compare is memcmp).
  std::sort(graph.nodes.begin(), graph.nodes.end(), [](const CommitNode& a, const CommitNode& b) {
    return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.hash < b.hash;
  });

  const auto [count, bytes] = counter.counts();
  graph.object_count = count;
  graph.total_size = bytes;
  graph.total_size_display = engine::store::format_size(bytes);
  return graph;
}

}  // namespace lirn_gui_lib::tree::graph

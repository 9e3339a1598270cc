#include "engine/merge/ancestry.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <queue>
#include <utility>

#include "engine/merge/quick_reader.hpp"
#include "engine/parallel.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::merge {

namespace {

Result<CommitData> read_commit(const std::filesystem::path& root, const std::string& id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  return object::parse_commit(object.second);
}

// An object id: a SHA-256 digest in hexadecimal.
constexpr std::size_t k_id_length = 64;

// The search reads every ancestor of the target: on a long history that is thousands of small
// commit files, read through the quick reader; anything it does not take goes through
// read_object, which also gives the errors as before.
class CommitReader {
 public:
  explicit CommitReader(const std::filesystem::path& root) : m_root(root), m_quick(root) {}

  Result<CommitData> commit(const std::string& id) {
    if (auto content = m_quick.read(id, ObjectType::Commit)) {
      if (auto commit = object::parse_commit(*content)) {
        return std::move(*commit);
      }
    }
    return read_commit(m_root, id);
  }

  // A parent named by a version read before: absent when the store holds no version under that
  // id (no object at all, or a file's content or a folder). Such a parent must not be read as a
  // commit: the content of a blob or tree parses as a version without parents, which would make
  // the history end there and the merge find another base, or none. A parent is always stored as
  // a whole id; any shorter text would be taken as a prefix of some other object.
  Result<std::optional<CommitData>> parent(const std::string& id) {
    using Found = std::optional<CommitData>;
    if (id.size() != k_id_length || !store::is_hex_id_text(id)) {
      return Found();
    }
    if (auto content = m_quick.read(id, ObjectType::Commit)) {
      if (auto commit = object::parse_commit(*content)) {
        return Found(std::move(*commit));
      }
    }
    auto object = store::read_object(m_root, id);
    if (!object) {
      if (object.error().kind() == LirnError::Kind::ObjectNotFound) {
        return Found();
      }
      return std::move(object).error();
    }
    if (object->first != ObjectType::Commit) {
      return Found();
    }
    LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object->second));
    return Found(std::move(commit));
  }

 private:
  const std::filesystem::path& m_root;
  QuickReader m_quick;
};

// Room made up front, so that a long history's walk does not spend its time moving versions.
// The list's room costs nothing until used; the index's is cleared when made, so it starts small
// (a merge of two recent versions reads a handful) and grows as the history does.
constexpr std::size_t k_expected_ancestors = 16 * 1024;
constexpr std::size_t k_first_index_room = 512;

// Marks of one search.
enum Mark : std::uint8_t {
  k_ours = 1,      // behind ours
  k_theirs = 2,    // behind theirs
  k_stale = 4,     // behind a common ancestor already found: common, and not lowest
  k_result = 8,    // a common ancestor found with nothing common above it
  k_done = 16,     // taken from the queue
  k_visited = 32,  // met by the ordering search
};

}  // namespace

Ancestry::Index Ancestry::index_of(std::string_view id) {
  auto [found, added] = m_index.try_emplace(std::string(id), static_cast<Index>(m_nodes.size()));
  if (added) {
    Node node;
    node.id = &found->first;
    m_nodes.push_back(std::move(node));
  }
  return found->second;
}

// Reading a long history is mostly waiting on the file system, one small file after another,
// and each version's parents are only known once it is read: a walk cannot run ahead of itself.
// But every line of the history can be read at once. So a few readers share the walk: each
// follows one line down (the first parent it is the first to claim), and leaves the other
// parents to whichever reader runs out of line first. A short history is read by the calling
// thread alone, before any helper is started.
class Ancestry::Reader {
 public:
  Reader(const std::filesystem::path& root, Ancestry& graph) : m_root(root), m_graph(graph) {}

  Status read(std::initializer_list<Index> tips) {
    for (const Index tip : tips) {
      if (m_claimed.size() <= tip) {
        m_claimed.resize(tip + 1, false);
        m_named_by.resize(tip + 1);
      }
      if (!m_claimed[tip]) {
        m_claimed[tip] = true;
        m_work.push_back(tip);
      }
    }
    {
      CommitReader reader(m_root);
      walk(reader, k_alone);
    }
    if (!m_failure && !m_stopped && !m_work.empty()) {
      const std::size_t helpers = std::min<std::size_t>(k_helpers, parallel_width() - 1);
      run_on_threads(helpers, [this] {
        CommitReader reader(m_root);
        walk(reader, std::numeric_limits<std::size_t>::max());
      });
    }
    if (m_failure) {
      return std::move(*m_failure);
    }
    return {};
  }

 private:
  // Versions read before helpers are worth starting, and how many help.
  static constexpr std::size_t k_alone = 512;
  static constexpr std::size_t k_helpers = 3;

  // Reads versions until no work is left, or `limit` versions are read in all.
  void walk(CommitReader& reader, std::size_t limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      while (m_work.empty() && m_busy > 0 && !m_failure && !m_stopped) {
        m_wake.wait(lock);
      }
      if (m_work.empty() || m_failure || m_stopped || m_read >= limit) {
        m_wake.notify_all();
        return;
      }
      Index at = m_work.back();
      m_work.pop_back();
      ++m_busy;
      try {
        for (;;) {
          const std::string id = m_graph.id(at);
          const std::optional<Index> child = m_named_by[at];
          lock.unlock();
          Result<CommitData> commit = read_one(reader, id, child);
          lock.lock();
          if (!commit) {
            if (!m_failure) {
              m_failure = std::move(commit).error();
            }
            break;
          }
          const std::optional<Index> next = record(at, std::move(*commit));
          if (!next || m_failure || m_stopped) {
            break;
          }
          if (m_read >= limit) {
            m_work.push_back(*next);
            break;
          }
          at = *next;
        }
      } catch (...) {
        // Out of memory, say: the others stop rather than wait for this one, and the failure
        // reaches the caller once every reader has returned.
        if (!lock.owns_lock()) {
          lock.lock();
        }
        m_stopped = true;
        --m_busy;
        m_wake.notify_all();
        throw;
      }
      --m_busy;
      if (m_busy == 0 && m_work.empty()) {
        m_wake.notify_all();
      }
    }
  }

  // A version: one of the two the merge starts from (read as ever), or a parent named by `child`,
  // which must be a version; anything else under its id is damage to the history, named by the
  // version that points at it (without the lock).
  Result<CommitData> read_one(CommitReader& reader, const std::string& id, std::optional<Index> child) {
    if (!child) {
      return reader.commit(id);
    }
    LIRN_ASSIGN_OR_RETURN(std::optional<CommitData> commit, reader.parent(id));
    if (!commit) {
      std::string child_id;
      {
        std::lock_guard lock(m_mutex);
        child_id = m_graph.id(*child);
      }
      return LirnError::other("damaged history: version " + store::short_hash(child_id) + " names " + id +
                              " as its parent, which is not a version");
    }
    return std::move(*commit);
  }

  // Enters a version read (the lock held); returns the parent this reader goes on with.
  std::optional<Index> record(Index at, CommitData commit) {
    ++m_read;
    std::vector<Index> parents;
    parents.reserve(commit.parents.size());
    for (const std::string& parent : commit.parents) {
      parents.push_back(m_graph.index_of(parent));
    }
    if (m_claimed.size() < m_graph.m_nodes.size()) {
      m_claimed.resize(m_graph.m_nodes.size(), false);
      m_named_by.resize(m_graph.m_nodes.size());
    }
    Node& node = m_graph.m_nodes[at];
    node.read = true;
    node.tree = std::move(commit.tree);
    node.time = commit.timestamp;
    node.parents = std::move(parents);
    std::optional<Index> next;
    for (const Index parent : node.parents) {
      if (m_claimed[parent]) {
        continue;
      }
      m_claimed[parent] = true;
      m_named_by[parent] = at;
      if (!next) {
        next = parent;
      } else {
        m_work.push_back(parent);
        m_wake.notify_one();
      }
    }
    return next;
  }

  const std::filesystem::path& m_root;
  Ancestry& m_graph;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Index> m_work;   // claimed, not yet read
  std::vector<bool> m_claimed;  // by index
  // The version that named each parent claimed, by index; absent for the two the walk starts from.
  std::vector<std::optional<Index>> m_named_by;
  std::size_t m_busy = 0;       // readers on a line
  std::size_t m_read = 0;
  std::optional<LirnError> m_failure;
  bool m_stopped = false;
};

Result<Ancestry> Ancestry::read(const std::filesystem::path& root, std::string_view target_id,
                                std::string_view source_id) {
  Ancestry graph;
  graph.m_index.reserve(k_first_index_room);
  graph.m_nodes.reserve(k_expected_ancestors);
  graph.m_target = graph.index_of(target_id);
  graph.m_source = graph.index_of(source_id);
  // Every ancestor of both, each read once: the ancestors the two share are the target's, so this
  // is what reading the target's ancestors and then the source's own would read. A version
  // claimed once is never read again, so a damaged store whose parent links loop still ends.
  {
    Reader reader(root, graph);
    LIRN_TRY(reader.read({graph.m_target, graph.m_source}));
  }
  LIRN_TRY(graph.compute_generations());
  graph.m_marks.assign(graph.m_nodes.size(), 0);
  graph.m_queued.assign(graph.m_nodes.size(), 0);
  return graph;
}

// Generations order the graph: a version's is higher than any of its ancestors', so a search that
// always takes the highest one next has seen every way down to a version before it takes it.
// Depth-first with an explicit stack: a history of any length fits the thread's stack.
Status Ancestry::compute_generations() {
  std::vector<std::uint8_t> open(m_nodes.size(), 0);
  std::vector<std::pair<Index, std::size_t>> stack;  // a version, and its next parent to look at
  for (Index start = 0; start < m_nodes.size(); ++start) {
    if (m_nodes[start].generation != 0) {
      continue;
    }
    stack.emplace_back(start, 0);
    open[start] = 1;
    while (!stack.empty()) {
      auto& [at, next] = stack.back();
      const Node& node = m_nodes[at];
      if (next < node.parents.size()) {
        const Index parent = node.parents[next++];
        if (m_nodes[parent].generation != 0) {
          continue;
        }
        if (open[parent] != 0) {
          return LirnError::invalid_object("version " + *m_nodes[parent].id + " is its own ancestor");
        }
        open[parent] = 1;
        stack.emplace_back(parent, 0);  // `at` and `next` are stale from here
        continue;
      }
      std::uint32_t generation = 1;
      for (const Index parent : node.parents) {
        generation = std::max(generation, m_nodes[parent].generation + 1);
      }
      m_nodes[at].generation = generation;
      open[at] = 0;
      stack.pop_back();
    }
  }
  return {};
}

std::vector<Ancestry::Index> Ancestry::lowest_common(std::span<const Index> ours, Index theirs) {
  // Both sides are painted down the graph, highest generation first; a version reached from both
  // is common, and everything below it is marked stale. The walk ends when only stale versions
  // are left to take. With exact generations a version is taken only after every way down to it
  // was painted, so each version is taken once, and a common one taken unstale is lowest.
  auto mark = [this](Index at, std::uint8_t marks) {
    if (m_marks[at] == 0) {
      m_touched.push_back(at);
    }
    m_marks[at] |= marks;
  };
  using Entry = std::pair<std::uint32_t, Index>;  // generation, version
  std::priority_queue<Entry> queue;
  std::size_t unstale = 0;  // entries of the queue whose version is not stale
  auto push = [&](Index at) {
    queue.emplace(m_nodes[at].generation, at);
    ++m_queued[at];
    if ((m_marks[at] & k_stale) == 0) {
      ++unstale;
    }
  };
  for (const Index at : ours) {
    mark(at, k_ours);
  }
  mark(theirs, k_theirs);
  for (const Index at : ours) {
    if (m_queued[at] == 0) {
      push(at);
    }
  }
  if (m_queued[theirs] == 0) {
    push(theirs);
  }
  while (unstale > 0) {
    const Index at = queue.top().second;
    queue.pop();
    --m_queued[at];
    if ((m_marks[at] & k_stale) == 0) {
      --unstale;
    }
    if ((m_marks[at] & k_done) != 0) {
      continue;  // queued again while it waited
    }
    m_marks[at] |= k_done;
    std::uint8_t passed = m_marks[at] & (k_ours | k_theirs | k_stale);
    if (passed == (k_ours | k_theirs)) {
      m_marks[at] |= k_result;
      passed |= k_stale;
    }
    for (const Index parent : m_nodes[at].parents) {
      if ((m_marks[parent] & passed) == passed) {
        continue;
      }
      const bool was_stale = (m_marks[parent] & k_stale) != 0;
      mark(parent, passed);
      if (!was_stale && (passed & k_stale) != 0) {
        unstale -= m_queued[parent];
      }
      if ((m_marks[parent] & k_done) == 0) {
        push(parent);
      }
    }
  }
  while (!queue.empty()) {
    --m_queued[queue.top().second];
    queue.pop();
  }

  // The tie rule's order. Every version this search goes through is not common, so the painting
  // took it, and its parents were painted: a common one shows as behind ours or as stale.
  std::vector<Index> lowest;
  std::deque<Index> order{theirs};
  while (!order.empty()) {
    const Index at = order.front();
    order.pop_front();
    if ((m_marks[at] & k_visited) != 0) {
      continue;
    }
    mark(at, k_visited);
    if ((m_marks[at] & (k_ours | k_stale)) != 0) {
      if ((m_marks[at] & (k_result | k_stale)) == k_result) {
        lowest.push_back(at);
      }
      continue;
    }
    for (const Index parent : m_nodes[at].parents) {
      order.push_back(parent);
    }
  }
  for (const Index at : m_touched) {
    m_marks[at] = 0;
  }
  m_touched.clear();
  return lowest;
}


void Ancestry::order_for_merging(std::vector<Index>& lowest, std::span<const Index> ours, Index theirs) const {
  if (lowest.size() < 2) {
    return;
  }
  auto newer = [this](Index a, Index b) { return m_nodes[a].time > m_nodes[b].time; };
  std::stable_sort(lowest.begin(), lowest.end(), newer);
  bool tied = false;
  for (std::size_t i = 1; i < lowest.size(); ++i) {
    tied = tied || m_nodes[lowest[i - 1]].time == m_nodes[lowest[i]].time;
  }
  if (tied) {
    const std::vector<std::size_t> found = found_in_search(ours, theirs, lowest);
    std::vector<std::pair<Index, std::size_t>> ranked;
    ranked.reserve(lowest.size());
    for (std::size_t i = 0; i < lowest.size(); ++i) {
      ranked.emplace_back(lowest[i], found[i]);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [this](const auto& a, const auto& b) {
      const std::int64_t time_a = m_nodes[a.first].time;
      const std::int64_t time_b = m_nodes[b.first].time;
      return time_a != time_b ? time_a > time_b : a.second < b.second;
    });
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      lowest[i] = ranked[i].first;
    }
  }
  std::reverse(lowest.begin(), lowest.end());
}

std::vector<std::size_t> Ancestry::found_in_search(std::span<const Index> ours, Index theirs,
                                                   const std::vector<Index>& wanted) const {
  // The search of git's merge-base, step for step: versions come out of a queue newest first,
  // equal times in the order they went in, and carry the marks of the sides they were reached
  // from; a version may go in again whenever it gains a mark. One reached from both sides is
  // found, and marks what lies behind it stale; the search ends when only stale versions wait.
  // Merged versions that stand for `ours` are numbered after the graph's own.
  const Index real = size();
  const Index merges = ours.size() > 1 ? static_cast<Index>(ours.size() - 1) : 0;
  auto time_of = [&](Index at) { return at < real ? m_nodes[at].time : std::int64_t{0}; };
  std::array<Index, 2> merge_parents{};
  auto parents_of = [&](Index at) -> std::span<const Index> {
    if (at < real) {
      return m_nodes[at].parents;
    }
    const Index k = at - real + 1;  // the merge of ours[0..k]
    merge_parents = {k == 1 ? ours[0] : at - 1, ours[k]};
    return merge_parents;
  };
  enum : std::uint8_t { k_one = 1, k_two = 2, k_past = 4, k_found = 8 };
  std::vector<std::uint8_t> marks(real + merges, 0);
  std::vector<std::uint32_t> waiting(real + merges, 0);  // entries in the queue, per version
  struct Entry {
    std::int64_t time;
    std::uint64_t order;
    Index at;
  };
  auto later = [](const Entry& a, const Entry& b) { return a.time != b.time ? a.time < b.time : a.order > b.order; };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> queue(later);
  std::uint64_t pushed = 0;
  std::size_t unstale = 0;
  auto push = [&](Index at) {
    queue.push({time_of(at), pushed++, at});
    ++waiting[at];
    if ((marks[at] & k_past) == 0) {
      ++unstale;
    }
  };
  const Index one = merges > 0 ? real + merges - 1 : ours[0];
  marks[one] |= k_one;
  push(one);
  marks[theirs] |= k_two;
  push(theirs);
  std::vector<Index> found;
  while (unstale > 0) {
    const Index at = queue.top().at;
    queue.pop();
    --waiting[at];
    if ((marks[at] & k_past) == 0) {
      --unstale;
    }
    std::uint8_t passed = marks[at] & (k_one | k_two | k_past);
    if (passed == (k_one | k_two)) {
      if ((marks[at] & k_found) == 0) {
        marks[at] |= k_found;
        found.push_back(at);
      }
      passed |= k_past;
    }
    for (const Index parent : parents_of(at)) {
      if ((marks[parent] & passed) == passed) {
        continue;
      }
      if ((marks[parent] & k_past) == 0 && (passed & k_past) != 0) {
        unstale -= waiting[parent];
      }
      marks[parent] |= passed;
      push(parent);
    }
  }
  std::vector<std::size_t> positions(wanted.size(), found.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto it = std::find(found.begin(), found.end(), wanted[i]);
    positions[i] = static_cast<std::size_t>(it - found.begin());
  }
  return positions;
}

}  // namespace lirn_gui_lib::engine::merge

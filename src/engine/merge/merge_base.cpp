#include "engine/merge/merge_base.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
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

// The search reads every ancestor of the target: on a long history that is thousands of small
// commit files, and the general read's path objects, checks and buffers cost more than the read
// itself. So a commit file is opened relative to the open objects folder and read in one call
// into a reused buffer. Anything else (a file missing or larger than the buffer, a delta, a
// FIFO, damage of any kind) goes through read_object, which also gives the errors as before.
class ParentReader {
 public:
  explicit ParentReader(const std::filesystem::path& root)
      : m_root(root),
        m_objects(::open((store::lirn_path(root) / "objects").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~ParentReader() {
    if (m_objects >= 0) {
      ::close(m_objects);
    }
  }
  ParentReader(const ParentReader&) = delete;
  ParentReader& operator=(const ParentReader&) = delete;

  Result<std::vector<std::string>> parents(const std::string& id) {
    if (auto quick = read_small(id)) {
      return std::move(*quick);
    }
    return read_parents(m_root, id);
  }

 private:
  static constexpr std::size_t k_id_length = 64;

  std::optional<std::vector<std::string>> read_small(const std::string& id) {
    if (m_objects < 0 || id.size() != k_id_length || !store::is_hex_id_text(id)) {
      return std::nullopt;
    }
    std::array<char, k_id_length + 2> name{};
    name[0] = id[0];
    name[1] = id[1];
    name[2] = '/';
    std::copy(id.begin() + 2, id.end(), name.begin() + 3);
    const int fd = ::openat(m_objects, name.data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
      return std::nullopt;
    }
    // A regular file reads short only at its end, so a read that does not fill the buffer holds
    // the whole file.
    const ssize_t got = ::read(fd, m_buffer.data(), m_buffer.size());
    ::close(fd);
    if (got <= 0 || static_cast<std::size_t>(got) == m_buffer.size()) {
      return std::nullopt;
    }
    auto decoded = store::decode_object_file(std::string_view(m_buffer.data(), static_cast<std::size_t>(got)));
    if (!decoded || decoded->first != ObjectType::Commit) {
      return std::nullopt;
    }
    auto commit = object::parse_commit(decoded->second);
    if (!commit) {
      return std::nullopt;
    }
    return std::move(commit->parents);
  }

  const std::filesystem::path& m_root;
  int m_objects;
  std::array<char, 16 * 1024> m_buffer{};
};

// Room made up front, so that a long history's walk does not spend its time rehashing.
constexpr std::size_t k_expected_ancestors = 16 * 1024;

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
  ParentReader reader(root);
  ParentMap target_ancestors;
  target_ancestors.reserve(k_expected_ancestors);
  std::deque<std::string> queue{std::string(target_id)};
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    if (target_ancestors.count(id) != 0) {
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(std::vector<std::string> parents, reader.parents(id));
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
    LIRN_ASSIGN_OR_RETURN(std::vector<std::string> parents, reader.parents(id));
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

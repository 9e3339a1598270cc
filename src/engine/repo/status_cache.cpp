#include "engine/repo/status_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/fd.hpp"
#include "engine/snapshot/walk.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

struct Cache {
  std::mutex mutex;
  std::string index_text;
  std::shared_ptr<const snapshot::SnapshotIndex> index;
  struct Tree {
    std::string root;
    std::string tree_id;
    CachedFlatTree tree;
  };
  std::vector<Tree> trees;  // least recently used first
};

// Three trees of 60,000 files take about 45 MB.
constexpr std::size_t k_trees_kept = 3;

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

namespace {

// The last parse when the open file holds exactly the text it was parsed from. Compared piece
// by piece: reading ten megabytes into fresh memory costs thousands of page faults, which is
// what the cache is there to save.
std::shared_ptr<const snapshot::SnapshotIndex> cached_if_unchanged(int fd, std::uint64_t size) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.mutex);
  if (!c.index || c.index_text.size() != size) {
    return nullptr;
  }
  constexpr std::size_t k_piece = 256 * 1024;
  const std::unique_ptr<char[]> piece(new char[k_piece]);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, piece.get(), k_piece, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return nullptr;
    }
    if (n == 0) {
      return offset == size ? c.index : nullptr;
    }
    const auto got = static_cast<std::size_t>(n);
    if (offset + got > size || std::memcmp(piece.get(), c.index_text.data() + offset, got) != 0) {
      return nullptr;  // grown since, or other text
    }
    offset += got;
  }
}

}  // namespace

TimedIndex load_timed_index(const std::filesystem::path& root) {
  TimedIndex out;
  Fd fd = open_for_reading(snapshot::snapshot_index_path(root), Links::Refuse);
  if (!fd.valid()) {
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return out;
  }
  out.written_nanos = snapshot::modified_nanos(snapshot::FileMeta{
      0, static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
  if (auto same = cached_if_unchanged(fd.get(), static_cast<std::uint64_t>(st.st_size))) {
    out.index = std::move(same);
    return out;
  }
  std::string text;
  if (!read_to_end(fd.get(), text, static_cast<std::size_t>(st.st_size))) {
    out.written_nanos = 0;
    return out;
  }
  out.index = parse_index_cached(std::move(text));
  return out;
}

std::optional<CachedFlatTree> cached_flat_tree(const std::filesystem::path& root, std::string_view tree_id) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.mutex);
  for (auto it = c.trees.begin(); it != c.trees.end(); ++it) {
    if (it->tree_id == tree_id && it->root == root.native()) {
      CachedFlatTree found = it->tree;
      std::rotate(it, it + 1, c.trees.end());  // the most recently used goes last
      return found;
    }
  }
  return std::nullopt;
}

void remember_flat_tree(const std::filesystem::path& root, std::string tree_id, CachedFlatTree tree) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.mutex);
  for (auto it = c.trees.begin(); it != c.trees.end(); ++it) {
    if (it->tree_id == tree_id && it->root == root.native()) {
      c.trees.erase(it);
      break;
    }
  }
  if (c.trees.size() >= k_trees_kept) {
    c.trees.erase(c.trees.begin());
  }
  c.trees.push_back(Cache::Tree{root.native(), std::move(tree_id), std::move(tree)});
}

}  // namespace lirn_gui_lib::engine::repo

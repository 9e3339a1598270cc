#include "engine/repo/status_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <mutex>
#include <vector>

#include "engine/fd.hpp"
#include "engine/sha256.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store/temp_file.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// What tells one index file from another without reading it: lirn replaces the index by renaming
// a new file over it, never by writing into it, so a new index is a new inode, and a file changed
// in place by hand gets a new change time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_sec = 0;
  std::int64_t modified_nsec = 0;
  std::int64_t changed_sec = 0;
  std::int64_t changed_nsec = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct Cache {
  std::mutex mutex;
  Sha256::Digest index_digest{};
  std::shared_ptr<const snapshot::SnapshotIndex> index;
  std::shared_ptr<const FlatIndex> flat;
  std::optional<FileIdentity> flat_file;  // the file `flat` was read from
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
  // Never destroyed: freeing tens of thousands of map nodes one by one at exit only delays the
  // end of a driver process, and the system takes the memory back whole.
  static Cache& instance = *new Cache;
  return instance;
}

}  // namespace

std::shared_ptr<const snapshot::SnapshotIndex> parse_index_cached(std::string_view text) {
  // The text itself is not kept: its digest tells identical text apart from any other.
  const Sha256::Digest digest = Sha256().update(text).digest();
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.index && c.index_digest == digest) {
      return c.index;
    }
  }
  auto parsed = std::make_shared<snapshot::SnapshotIndex>(
      snapshot::parse_snapshot_index(text).value_or(snapshot::SnapshotIndex{}));
  std::shared_ptr<const snapshot::SnapshotIndex> out = std::move(parsed);
  std::lock_guard<std::mutex> guard(c.mutex);
  c.index_digest = digest;
  c.index = out;
  return out;
}

namespace {

// Memory for reading a file whole, its pages in place from the start: the index runs to
// megabytes, and touching fresh memory page by page costs a fault per page, each dear here.
class ReadArea {
 public:
  explicit ReadArea(std::size_t size) : m_data(static_cast<char*>(map_populated(size))), m_size(size) {}
  ReadArea(const ReadArea&) = delete;
  ReadArea& operator=(const ReadArea&) = delete;
  ~ReadArea() { release_populated(m_data, m_size); }
  char* data() const { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
};

// Reads the rest of fd into the area; absent on a read error or when it does not fit.
std::optional<std::string_view> read_into(int fd, const ReadArea& area) {
  std::size_t got = 0;
  while (got < area.size()) {
    const ssize_t n = ::read(fd, area.data() + got, area.size() - got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (n == 0) {
      return std::string_view(area.data(), got);
    }
    got += static_cast<std::size_t>(n);
  }
  return std::nullopt;  // grown since it was looked at
}

// index.json opened for reading, with its size and the time it was written; invalid when it is
// missing or not a regular file.
struct OpenedIndex {
  Fd fd;
  std::size_t size = 0;
  std::uint64_t written_nanos = 0;
  FileIdentity identity;
};

OpenedIndex open_index(const std::filesystem::path& root) {
  OpenedIndex out;
  Fd fd = open_for_reading(snapshot::snapshot_index_path(root), Links::Refuse);
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return out;
  }
  out.fd = std::move(fd);
  out.size = static_cast<std::size_t>(st.st_size);
  out.written_nanos = snapshot::modified_nanos(snapshot::FileMeta{
      0, static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
  out.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                              static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                              st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  return out;
}

}  // namespace

TimedIndex load_timed_index(const std::filesystem::path& root) {
  TimedIndex out;
  OpenedIndex opened = open_index(root);
  if (!opened.fd.valid()) {
    return out;
  }
  const Fd& fd = opened.fd;
  out.written_nanos = opened.written_nanos;
  // Room for the size seen and a page more, so a file that grew meanwhile is told apart.
  const ReadArea area(opened.size + 4096);
  if (area.data() != nullptr) {
    if (auto text = read_into(fd.get(), area)) {
      out.index = parse_index_cached(*text);
      return out;
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
      out.written_nanos = 0;
      return out;
    }
  }
  std::string text;
  if (!read_to_end(fd.get(), text, opened.size)) {
    out.written_nanos = 0;
    return out;
  }
  out.index = parse_index_cached(std::move(text));
  return out;
}

namespace {
// The shortest entry the compact form can hold: `"":{"len":0,"modified_nanos":0,"blob_hash":""},`.
constexpr std::size_t k_shortest_entry = 46;
}  // namespace

FlatIndex::~FlatIndex() {
  release_huge(m_block, m_block_size);
  release_huge(m_table, m_table_size * sizeof(std::uint32_t));
}

std::shared_ptr<const FlatIndex> FlatIndex::from_file(int fd, std::size_t size, bool* read) {
  auto index = std::make_shared<FlatIndex>();
  *read = true;
  // Room for the size seen and a page more, so a file that grew meanwhile is told apart; then
  // for as many entries as the shortest ones would make.
  const std::size_t text_room = size + 4096;
  const std::size_t most_entries = text_room / k_shortest_entry + 1;
  const std::size_t entries_at = (text_room + alignof(snapshot::IndexEntryView) - 1) /
                                 alignof(snapshot::IndexEntryView) * alignof(snapshot::IndexEntryView);
  index->m_block_size = entries_at + most_entries * sizeof(snapshot::IndexEntryView);
  index->m_block = static_cast<char*>(map_huge(index->m_block_size));
  std::string copy;
  if (index->m_block != nullptr) {
    std::size_t got = 0;
    while (got < text_room) {
      const ssize_t n = ::read(fd, index->m_block + got, text_room - got);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        *read = false;
        return index;
      }
      if (n == 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (got < text_room) {
      index->m_text = std::string_view(index->m_block, got);
      index->m_entries = reinterpret_cast<snapshot::IndexEntryView*>(index->m_block + entries_at);
      if (!index->index_compact()) {
        index->index_parsed();
      }
      return index;
    }
    // Grown since it was looked at: read whole the ordinary way.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      *read = false;
      return index;
    }
    release_huge(index->m_block, index->m_block_size);
    index->m_block = nullptr;
    index->m_block_size = 0;
  }
  if (!read_to_end(fd, copy, size)) {
    *read = false;
    return index;
  }
  // The text is kept in the map's strings only; the entries view those.
  index->m_text = copy;
  index->index_parsed();
  index->m_text = {};
  return index;
}

bool FlatIndex::index_compact() {
  const std::size_t capacity = (m_block_size - (reinterpret_cast<char*>(m_entries) - m_block)) / sizeof(snapshot::IndexEntryView);
  m_count = 0;
  const bool compact = snapshot::for_each_compact_index_entry(m_text, [&](const snapshot::IndexEntryView& entry) {
    if (m_count == capacity) {
      return false;
    }
    m_entries[m_count++] = entry;
    return true;
  });
  if (compact && build_table()) {
    return true;
  }
  m_count = 0;
  return false;
}

void FlatIndex::index_parsed() {
  release_huge(m_table, m_table_size * sizeof(std::uint32_t));
  m_table = nullptr;
  m_table_size = 0;
  m_count = 0;
  m_entries = nullptr;
  m_parsed = snapshot::parse_snapshot_index(m_text);
  if (!m_parsed) {
    return;
  }
  m_parsed_entries.reserve(m_parsed->files.size());
  for (const auto& [path, entry] : m_parsed->files) {
    m_parsed_entries.push_back(snapshot::IndexEntryView{path, entry.len, entry.modified_nanos, entry.blob_hash});
  }
  m_entries = m_parsed_entries.data();
  m_count = m_parsed_entries.size();
  if (!build_table()) {
    m_count = 0;  // cannot be: the map's paths are unique
  }
}

// Open addressing over a power of two at least twice the entries; false on a repeated path.
bool FlatIndex::build_table() {
  std::size_t size = 16;
  while (size < 2 * m_count) {
    size *= 2;
  }
  m_table = static_cast<std::uint32_t*>(map_huge(size * sizeof(std::uint32_t)));
  if (m_table == nullptr) {
    return false;
  }
  m_table_size = size;
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < m_count; ++i) {
    for (std::size_t slot = hash(m_entries[i].path) & (size - 1);; slot = (slot + 1) & (size - 1)) {
      if (m_table[slot] == 0) {
        m_table[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (m_entries[m_table[slot] - 1].path == m_entries[i].path) {
        release_huge(m_table, m_table_size * sizeof(std::uint32_t));
        m_table = nullptr;
        m_table_size = 0;
        return false;
      }
    }
  }
  return true;
}

const snapshot::IndexEntryView* FlatIndex::find(std::string_view path) const {
  if (m_table == nullptr) {
    return nullptr;
  }
  const std::size_t mask = m_table_size - 1;
  for (std::size_t slot = std::hash<std::string_view>()(path) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t at = m_table[slot];
    if (at == 0) {
      return nullptr;
    }
    if (m_entries[at - 1].path == path) {
      return &m_entries[at - 1];
    }
  }
}

TimedFlatIndex load_flat_index(const std::filesystem::path& root) {
  TimedFlatIndex out;
  OpenedIndex opened = open_index(root);
  if (!opened.fd.valid()) {
    return out;
  }
  const Fd& fd = opened.fd;
  out.written_nanos = opened.written_nanos;
  Cache& c = cache();
  {
    // The same file read again (a backtrack reads it after its own status did) is not parsed
    // again.
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.flat && c.flat_file == opened.identity) {
      out.index = c.flat;
      return out;
    }
  }
  bool read = true;
  auto index = FlatIndex::from_file(fd.get(), opened.size, &read);
  if (!read) {
    out.written_nanos = 0;
    return out;
  }
  // One status after another on the same index hands on the same object: what the status
  // proved of it (that it names exactly the current version's files) then holds again. Both
  // keep their text, so identical text is told by comparing it.
  std::lock_guard<std::mutex> guard(c.mutex);
  c.flat_file = opened.identity;
  if (c.flat && !index->text().empty() && c.flat->text() == index->text()) {
    out.index = c.flat;
    return out;
  }
  c.flat = index;
  out.index = std::move(index);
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

// Flushing ten megabytes on every restore cost more than all the files an everyday restore writes.
namespace {

template <typename Write>
void replace_index_unsynced(const std::filesystem::path& root, Write write_rows) {
  const std::filesystem::path target = snapshot::snapshot_index_path(root);
  auto tmp = TempFile::create_beside(target);
  if (!tmp || !write_rows([&](std::string_view piece) { return tmp->write_all(piece); })) {
    return;  // the temporary file removes itself
  }
  auto written = tmp->close_and_hand_over();
  if (!written) {
    return;
  }
  if (::rename(written->c_str(), target.c_str()) != 0) {
    (void)::unlink(written->c_str());
  }
}

}  // namespace

void write_index_unsynced(const std::filesystem::path& root, const std::vector<snapshot::SnapshotIndexRow>& rows) {
  replace_index_unsynced(root, [&](const std::function<Status(std::string_view)>& write) {
    return snapshot::write_snapshot_index_rows(rows, write);
  });
}

void write_index_kept_unsynced(const std::filesystem::path& root, const FlatIndex& old,
                               const std::function<bool(std::string_view path)>& dropped,
                               const std::vector<snapshot::IndexEntryView>& added) {
  const std::string_view text = old.text();
  const auto entries = old.entries();
  // Each kept entry's text as `old` holds it: the compact form, one entry after the other in the
  // text, each viewing it from its path's opening quote to the closing brace after its blob id.
  const auto slice_of = [&](const snapshot::IndexEntryView& entry) -> std::optional<std::string_view> {
    const char* first = entry.path.data() - 1;
    const char* last = entry.blob_hash.data() + entry.blob_hash.size() + 2;
    if (text.empty() || first < text.data() || last > text.data() + text.size() || *first != '"' ||
        std::string_view(last - 2, 2) != "\"}") {
      return std::nullopt;
    }
    return std::string_view(first, static_cast<std::size_t>(last - first));
  };
  const bool whole_text = std::all_of(entries.begin(), entries.end(),
                                      [&](const snapshot::IndexEntryView& entry) { return slice_of(entry).has_value(); });
  if (!whole_text) {
    std::vector<snapshot::IndexEntryView> rows;
    rows.reserve(entries.size() + added.size());
    for (const snapshot::IndexEntryView& entry : entries) {
      if (!dropped(entry.path)) {
        rows.push_back(entry);
      }
    }
    rows.insert(rows.end(), added.begin(), added.end());
    write_index_views_unsynced(root, rows);
    return;
  }
  // The added entries' text, as the writer gives it between the opening and the closing braces.
  std::string added_text;
  constexpr std::string_view k_open = "{\"files\":{";
  constexpr std::string_view k_close = "}}";
  if (!added.empty()) {
    const Status made = snapshot::write_snapshot_index_views(added, [&](std::string_view piece) -> Status {
      added_text.append(piece);
      return {};
    });
    if (!made || added_text.size() < k_open.size() + k_close.size()) {
      return;  // the old index stays
    }
    added_text = added_text.substr(k_open.size(), added_text.size() - k_open.size() - k_close.size());
  }
  replace_index_unsynced(root, [&](const std::function<Status(std::string_view)>& write) -> Status {
    LIRN_TRY(write(k_open));
    bool any = false;
    const auto piece = [&](std::string_view bytes) -> Status {
      if (any) {
        LIRN_TRY(write(","));
      }
      any = true;
      return write(bytes);
    };
    // Neighbouring kept entries go out as one run of the old text, the commas between them with it.
    const char* run_first = nullptr;
    const char* run_last = nullptr;
    for (const snapshot::IndexEntryView& entry : entries) {
      if (dropped(entry.path)) {
        continue;
      }
      const std::string_view slice = *slice_of(entry);
      if (run_first != nullptr && slice.data() == run_last + 1 && *run_last == ',') {
        run_last = slice.data() + slice.size();
        continue;
      }
      if (run_first != nullptr) {
        LIRN_TRY(piece(std::string_view(run_first, static_cast<std::size_t>(run_last - run_first))));
      }
      run_first = slice.data();
      run_last = slice.data() + slice.size();
    }
    if (run_first != nullptr) {
      LIRN_TRY(piece(std::string_view(run_first, static_cast<std::size_t>(run_last - run_first))));
    }
    if (!added_text.empty()) {
      LIRN_TRY(piece(added_text));
    }
    return write(k_close);
  });
}

void write_index_views_unsynced(const std::filesystem::path& root,
                                const std::vector<snapshot::IndexEntryView>& rows) {
  replace_index_unsynced(root, [&](const std::function<Status(std::string_view)>& write) {
    return snapshot::write_snapshot_index_views(rows, write);
  });
}

}  // namespace lirn_gui_lib::engine::repo

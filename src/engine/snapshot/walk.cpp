#include "engine/snapshot/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine/parallel.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"
#include "engine/fd.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// A path that names nothing any more: it was removed, or a folder on the way was (or became a file).
bool names_nothing(int error) { return error == ENOENT || error == ENOTDIR; }

std::atomic<test_hooks::WalkStepHook> g_walk_step_hook{nullptr};

void before_step(test_hooks::WalkStep step, const std::string& full_path) {
  if (const auto hook = g_walk_step_hook.load(std::memory_order_relaxed)) {
    hook(step, full_path);
  }
}

enum class Kind : std::uint8_t { Folder, Regular, Link, Special, Unknown };

Kind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) {
    return Kind::Folder;
  }
  if (S_ISREG(mode)) {
    return Kind::Regular;
  }
  if (S_ISLNK(mode)) {
    return Kind::Link;
  }
  return Kind::Special;
}

Kind kind_of_dtype(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR: return Kind::Folder;
    case DT_REG: return Kind::Regular;
    case DT_LNK: return Kind::Link;
    case DT_UNKNOWN: return Kind::Unknown;
    default: return Kind::Special;
  }
}

FileMeta meta_of(const struct stat& st) {
  return FileMeta{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

bool name_is_storable(std::string_view name) {
  for (const char c : name) {
    if (c == '\n' || c == '\r' || c == '\\') {
      return false;
    }
  }
  return engine::is_valid_utf8(name);
}

// Appends the repository form of a listed name to out.
void append_repo_name(std::string& out, std::string_view name) {
  const std::size_t start = out.size();
  if (engine::is_valid_utf8(name)) {
    out.append(name);
  } else {
    out.append(text::to_utf8_lossy(name));
  }
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\\', '/');
}

// The repository path of a listed entry, written over out (whose memory is kept).
void assign_child_repo_path(std::string& out, const std::string& parent, std::string_view name) {
  out.assign(parent);
  if (!parent.empty()) {
    out += '/';
  }
  append_repo_name(out, name);
}

struct Listed {
  std::string name;
  Kind kind;
  std::optional<FileMeta> meta;
  int stat_errno = 0;
};

// Lists a folder. Metadata is read while the folder is open (fstatat relative to it), when asked
// for or when the listing does not tell the kind.
std::optional<std::error_code> list_folder(const std::string& full_path, const std::string& repo_path,
                                           NeedMetadata need, const FolderOpened& before_reading,
                                           std::vector<Listed>& out) {
  before_step(test_hooks::WalkStep::OpenFolder, full_path);
  Fd fd(::open(full_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (before_reading) {
    const int open_error = fd.valid() ? 0 : errno;
    before_reading(fd.get(), repo_path, open_error);
    errno = open_error;
  }
  if (!fd.valid()) {
    return last_error();
  }
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) {
    return last_error();
  }
  const int dir_fd = fd.release();  // owned by dir from here on
  std::optional<std::error_code> failure;
  // Gathered in a list this thread keeps, then moved into one block of the right size: growing
  // each folder's list step by step would take fresh memory for every step.
  thread_local std::vector<Listed> gathered;
  gathered.clear();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        failure = last_error();
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    Listed listed{std::string(name), kind_of_dtype(entry->d_type), std::nullopt};
    if (need == NeedMetadata::Yes || listed.kind == Kind::Unknown) {
      if (g_walk_step_hook.load(std::memory_order_relaxed) != nullptr) {
        before_step(test_hooks::WalkStep::ReadMetadata, full_path + "/" + listed.name);
      }
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        listed.kind = kind_of_mode(st.st_mode);
        listed.meta = meta_of(st);
      } else if (errno == ENOENT) {
        continue;  // removed since the folder was read: not there, as a listing now would say
      } else {
        listed.stat_errno = errno;
      }
    }
    gathered.push_back(std::move(listed));
  }
  ::closedir(dir);
  out.reserve(out.size() + gathered.size());
  std::move(gathered.begin(), gathered.end(), std::back_inserter(out));
  gathered.clear();
  return failure;
}

// One folder's listing, filled by whichever thread gets to it first.
struct Listing {
  std::string full_path;
  std::string repo_path;
  bool storable = true;
  std::vector<Listed> entries;
  // Per entry: the listing of a sub-folder the walk will enter, already queued for listing.
  std::vector<std::shared_ptr<Listing>> children;
  std::optional<std::error_code> failure;
  bool claimed = false;  // guarded by the pool's mutex
  bool done = false;     // guarded by the pool's mutex
};

// Lists folders ahead of the walk on several threads: most of a walk's time is the kernel's
// answer to one lstat per entry, and those answers do not depend on each other. The walk itself
// still visits entries in its own order; only the listings arrive early.
class ListingPool {
 public:
  ListingPool(const ignore::IgnoreRules& rules, NeedMetadata need, const FolderOpened& before_reading)
      : m_rules(rules), m_need(need), m_before_reading(before_reading) {
    const unsigned n = std::clamp(parallel_width(), 1u, 8u) - 1;
    for (unsigned i = 0; i < n; ++i) {
      try {
        m_workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the walking thread lists what no worker took
      }
    }
  }
  ListingPool(const ListingPool&) = delete;
  ListingPool& operator=(const ListingPool&) = delete;
  ~ListingPool() {
    {
      std::lock_guard<std::mutex> lk(m_mutex);
      m_stopping = true;
    }
    m_work.notify_all();
    for (auto& worker : m_workers) {
      worker.join();
    }
  }

  std::shared_ptr<Listing> submit(std::string full_path, std::string repo_path, bool storable) {
    auto listing = std::make_shared<Listing>();
    listing->full_path = std::move(full_path);
    listing->repo_path = std::move(repo_path);
    listing->storable = storable;
    {
      std::lock_guard<std::mutex> lk(m_mutex);
      m_queue.push_back(listing);
    }
    m_work.notify_one();
    return listing;
  }

  // Returns once the listing is filled, filling it on this thread if no worker has started it.
  void wait(Listing& listing) {
    std::unique_lock<std::mutex> lk(m_mutex);
    if (!listing.claimed) {
      listing.claimed = true;
      lk.unlock();
      fill(listing);
      lk.lock();
      listing.done = true;
      return;
    }
    m_done.wait(lk, [&] { return listing.done; });
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lk(m_mutex);
    for (;;) {
      m_work.wait(lk, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) {
        return;
      }
      // Newest first: the sub-folders of the folder listed last are what the walk needs next.
      std::shared_ptr<Listing> listing = std::move(m_queue.back());
      m_queue.pop_back();
      if (listing->claimed) {
        continue;
      }
      listing->claimed = true;
      lk.unlock();
      fill(*listing);
      lk.lock();
      listing->done = true;
      m_done.notify_all();
    }
  }

  void fill(Listing& listing) {
    try {
      listing.failure = list_folder(listing.full_path, listing.repo_path, m_need, m_before_reading, listing.entries);
      listing.children.resize(listing.entries.size());
      // Queued last-first, so that the first sub-folder is taken first.
      for (std::size_t i = listing.entries.size(); i-- > 0;) {
        const Listed& entry = listing.entries[i];
        if (entry.kind != Kind::Folder) {
          continue;
        }
        std::string repo_path = child_repo_path(listing.repo_path, entry.name);
        if (!should_descend_workdir_entry(repo_path, true, m_rules)) {
          continue;
        }
        listing.children[i] = submit(listing.full_path + "/" + entry.name, std::move(repo_path),
                                     listing.storable && name_is_storable(entry.name));
      }
    } catch (const std::bad_alloc&) {
      listing.entries.clear();
      listing.children.clear();
      listing.failure = std::make_error_code(std::errc::not_enough_memory);
    }
  }

  const ignore::IgnoreRules& m_rules;
  NeedMetadata m_need;
  const FolderOpened& m_before_reading;
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::vector<std::shared_ptr<Listing>> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace

std::string child_repo_path(const std::string& parent, std::string_view name) {
  std::string out;
  assign_child_repo_path(out, parent, name);
  return out;
}

std::uint64_t modified_nanos(const FileMeta& meta) {
  const unsigned __int128 wide = modified_nanos_wide(meta);
  if (wide > std::numeric_limits<std::uint64_t>::max()) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(wide);
}

unsigned __int128 modified_nanos_wide(const FileMeta& meta) {
  if (meta.mtime_sec < 0) {
    return 0;
  }
  return static_cast<unsigned __int128>(meta.mtime_sec) * 1'000'000'000u + meta.mtime_nsec;
}

bool should_descend_workdir_entry(std::string_view repo_path, bool is_real_folder,
                                  const ignore::IgnoreRules& rules) {
  if (!is_real_folder) {
    return true;
  }
  if (repo_path == ".lirn" || repo_path.substr(0, 6) == ".lirn/") {
    return false;
  }
  return !rules.is_ignored(repo_path);
}

Status walk_workdir(const fs::path& root, const ignore::IgnoreRules& rules, const WalkChoices& choices,
                    const FileVisitor& visit, const FolderOpened& before_reading) {
  // The project folder is the walk's first entry and passes the same filter as any folder.
  if (!should_descend_workdir_entry("", true, rules)) {
    return {};
  }
  std::string root_text = root.string();
  while (root_text.size() > 1 && root_text.back() == '/') {
    root_text.pop_back();
  }
  ListingPool pool(rules, choices.metadata, before_reading);
  struct Frame {
    std::shared_ptr<Listing> listing;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{pool.submit(std::move(root_text), "", true)});
  // One file handed to every visit: its paths are written over in place, so a visitor that keeps
  // nothing of it costs no memory per file (one that moves them out gets new ones next time).
  WorkdirFile file;
  bool waited = false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    Listing& listing = *frame.listing;
    if (!waited) {
      pool.wait(listing);
      waited = true;
      // A sub-folder that was removed (or replaced by a file) after its parent was listed has
      // nothing to report: the same as a walk after the removal. The project folder itself has no
      // such excuse.
      const bool removed = stack.size() > 1 && listing.failure &&
                           listing.failure->category() == std::generic_category() &&
                           names_nothing(listing.failure->value());
      if (listing.failure && choices.errors == OnWalkError::Fail && !removed) {
        return LirnError::walk(listing.full_path, *listing.failure);
      }
    }
    if (frame.next == listing.entries.size()) {
      stack.pop_back();
      continue;  // the parent was waited for already
    }
    const std::size_t index = frame.next++;
    Listed& entry = listing.entries[index];
    if (entry.kind == Kind::Unknown) {
      // The listing did not say what this is and it could not be asked: an error item.
      if (choices.errors == OnWalkError::Fail) {
        return LirnError::walk(listing.full_path + "/" + entry.name,
                               std::error_code(entry.stat_errno, std::generic_category()));
      }
      continue;
    }
    if (entry.kind == Kind::Folder) {
      if (listing.children[index]) {
        std::shared_ptr<Listing> child = std::move(listing.children[index]);
        stack.push_back(Frame{std::move(child)});  // invalidates `frame`, `listing`, `entry`
        waited = false;
      }
      continue;
    }
    if (entry.kind == Kind::Special) {
      continue;
    }
    if (entry.kind == Kind::Link && choices.links == LinkPolicy::Skip) {
      continue;
    }
    assign_child_repo_path(file.path, listing.repo_path, entry.name);
    if (rules.is_ignored(file.path)) {
      const bool report_anyway =
          choices.ignore_file == RootIgnoreFile::Report && ignore::is_ignore_file_name(file.path);
      if (!report_anyway) {
        continue;
      }
    }
    file.full_path.assign(listing.full_path);
    file.full_path += '/';
    file.full_path += entry.name;
    file.kind = entry.kind == Kind::Link ? EntryKind::Link : EntryKind::Regular;
    file.meta = entry.meta;
    file.name_storable = listing.storable && name_is_storable(entry.name);
    LIRN_TRY(visit(file));
  }
  return {};
}

std::optional<WorkdirFile> find_workdir_file(const fs::path& root, const ignore::IgnoreRules& rules,
                                             const WalkChoices& choices, std::string_view repo_path) {
  if (repo_path.empty() || !should_descend_workdir_entry("", true, rules)) {
    return std::nullopt;
  }
  std::string full = root.string();
  while (full.size() > 1 && full.back() == '/') {
    full.pop_back();
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = repo_path.find('/', start);
    const std::string_view name = repo_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
        !name_is_storable(name)) {
      return std::nullopt;
    }
    full += '/';
    full += name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      return std::nullopt;
    }
    const Kind kind = kind_of_mode(st.st_mode);
    if (slash != std::string_view::npos) {
      if (kind != Kind::Folder || !should_descend_workdir_entry(repo_path.substr(0, slash), true, rules)) {
        return std::nullopt;
      }
      start = slash + 1;
      continue;
    }
    if (kind == Kind::Folder || kind == Kind::Special || (kind == Kind::Link && choices.links == LinkPolicy::Skip)) {
      return std::nullopt;
    }
    if (rules.is_ignored(repo_path) &&
        !(choices.ignore_file == RootIgnoreFile::Report && ignore::is_ignore_file_name(repo_path))) {
      return std::nullopt;
    }
    std::optional<FileMeta> meta;
    if (choices.metadata == NeedMetadata::Yes) {
      meta = meta_of(st);
    }
    const EntryKind entry_kind = kind == Kind::Link ? EntryKind::Link : EntryKind::Regular;
    return WorkdirFile{std::string(repo_path), std::move(full), entry_kind, meta, true};
  }
}

int OpenFolder::descriptor_for(std::string_view full_path) {
  const auto slash = full_path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) {
    return -1;
  }
  const std::string_view folder = full_path.substr(0, slash);
  if (!m_fd.valid() || folder != m_path) {
    m_fd.reset();
    m_path.assign(folder);
    // Every component is resolved as opening the whole path would resolve it.
    m_fd = Fd(::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return m_fd.get();
}

Result<OpenedWorkdirFile> open_workdir_file(const WorkdirFile& file, OpenFolder* folder, bool* gone) {
  // Relative to the folder's descriptor when there is one: the same file, fewer path lookups.
  int at = AT_FDCWD;
  const char* name = file.full_path.c_str();
  if (folder != nullptr) {
    if (const int fd = folder->descriptor_for(file.full_path); fd >= 0) {
      at = fd;
      name = file.full_path.c_str() + file.full_path.rfind('/') + 1;
    }
  }
  // Only on failure: the normal path costs nothing more.
  const auto failed = [&](int error) {
    if (gone != nullptr && names_nothing(error)) {
      // A link is opened through to its target; only the link's own absence makes it gone.
      struct stat own {};
      *gone = file.kind != EntryKind::Link ||
              (::fstatat(at, name, &own, AT_SYMLINK_NOFOLLOW) != 0 && names_nothing(errno));
    }
    return LirnError::io(std::error_code(error, std::generic_category()));
  };
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (file.kind == EntryKind::Link) {
    // Look at the target before opening it: opening a device can have effects of its own.
    struct stat target {};
    if (::fstatat(at, name, &target, 0) != 0) {
      return failed(errno);
    }
    if (S_ISDIR(target.st_mode)) {
      return LirnError::io(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(target.st_mode)) {
      return LirnError::io_text("not a regular file: " + file.full_path);
    }
  } else {
    flags |= O_NOFOLLOW;
  }
  Fd fd(::openat(at, name, flags));
  if (!fd.valid()) {
    return failed(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return LirnError::io(last_error());
  }
  if (!S_ISREG(st.st_mode)) {
    return LirnError::io_text("not a regular file: " + file.full_path);
  }
  return OpenedWorkdirFile{std::move(fd), static_cast<std::uint64_t>(st.st_size), meta_of(st)};
}

Result<Bytes> read_workdir_file(const WorkdirFile& file) {
  LIRN_ASSIGN_OR_RETURN(const OpenedWorkdirFile opened, open_workdir_file(file));
  Bytes bytes;
  if (!read_to_end(opened.fd.get(), bytes, static_cast<std::size_t>(opened.size))) {
    return LirnError::io(last_error());
  }
  return bytes;
}

void ReadBuffer::reserve(std::size_t size, std::size_t keep) {
  if (size <= m_capacity) {
    return;
  }
  // Not value-initialised: every byte handed out was read from the file first.
  char* grown = nullptr;
  bool populated = false;
  if (size >= k_populated_from) {
    size = (size + k_populated_from - 1) / k_populated_from * k_populated_from;
    grown = static_cast<char*>(map_populated(size));
    populated = grown != nullptr;
  }
  if (grown == nullptr) {
    grown = new char[size];
  }
  if (keep > 0) {
    std::memcpy(grown, m_data, keep);
  }
  release();
  m_data = grown;
  m_capacity = size;
  m_populated = populated;
}

void ReadBuffer::release() {
  if (m_populated) {
    release_populated(m_data, m_capacity);
  } else {
    delete[] m_data;
  }
  m_data = nullptr;
  m_capacity = 0;
  m_populated = false;
}

void ReadBuffer::trim() {
  if (m_capacity > k_kept_capacity) {
    release();
  }
}

Result<std::string_view> read_workdir_file(const WorkdirFile& file, ReadBuffer& buffer, OpenFolder* folder,
                                           bool* gone) {
  LIRN_ASSIGN_OR_RETURN(const OpenedWorkdirFile opened, open_workdir_file(file, folder, gone));
  return read_opened_workdir_file(opened, buffer);
}

Result<std::string_view> read_opened_workdir_file(const OpenedWorkdirFile& opened, ReadBuffer& buffer) {
  const Fd& fd = opened.fd;
  // One extra byte shows at once whether the file grew since its size was read.
  buffer.reserve(static_cast<std::size_t>(opened.size) + 1, 0);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.capacity()) {
      buffer.reserve(buffer.capacity() * 2, filled);
    }
    const ssize_t n = ::read(fd.get(), buffer.data() + filled, buffer.capacity() - filled);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LirnError::io(last_error());
    }
    if (n == 0) {
      break;
    }
    const std::size_t asked = buffer.capacity() - filled;
    filled += static_cast<std::size_t>(n);
    // A regular file gives less than asked only at its end: no second call to hear so.
    if (static_cast<std::size_t>(n) < asked) {
      break;
    }
  }
  return std::string_view(buffer.data(), filled);
}

namespace test_hooks {

void set_walk_step_hook(WalkStepHook hook) { g_walk_step_hook.store(hook, std::memory_order_relaxed); }

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::snapshot

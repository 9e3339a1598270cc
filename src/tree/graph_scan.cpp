#include "tree/graph_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/fd.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/object_names.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::tree::graph {

namespace fs = std::filesystem;
using engine::Bytes;
using engine::FolderWatch;
using engine::ObjectType;

namespace {

// Folders of the store are never entered through a link: one planted there must not make the
// graph read or count files outside the repository.
DIR* open_store_folder(const std::string& folder) {
  engine::Fd fd = engine::open_folder_at(AT_FDCWD, folder.c_str(), engine::Links::Refuse);
  if (!fd.valid()) {
    return nullptr;
  }
  DIR* dir = ::fdopendir(fd.get());
  if (dir != nullptr) {
    static_cast<void>(fd.release());
  }
  return dir;
}

// Reading a large store is dominated by listing, opening and reading many small files, which
// overlaps well; beyond a handful of threads the disk, not the CPU, is the limit.
constexpr unsigned k_max_threads = 8;
// Examining the objects is mostly inflating them, which the CPU limits. Twice as many threads as
// cores: when other programs keep some cores busy, the scheduler shares each core among the
// threads that want it, and more threads get a larger share (measured with four of eight cores
// kept busy: the examination a quarter shorter; as fast as before on a quiet machine).
constexpr unsigned k_examining_threads_per_core = 2;
constexpr unsigned k_max_examining_threads = 16;
// One read takes the start of every object: the type word is in the first bytes the stream
// inflates to, and most versions and trees fit whole.
constexpr std::size_t k_first_read = 4096;
// The most a small object file is inflated to in one step; past it, it is read as a large one.
constexpr std::size_t k_small_inflate = std::size_t{256} << 10;

// Lowercase hex digit values; -1 for every other byte. Ids are decoded once per tree entry, so a
// table beats comparisons.
constexpr std::array<std::int8_t, 256> k_hex_values = [] {
  std::array<std::int8_t, 256> values{};
  for (auto& value : values) {
    value = -1;
  }
  for (int c = '0'; c <= '9'; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  }
  for (int c = 'a'; c <= 'f'; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  }
  return values;
}();

int hex_digit(char c) { return k_hex_values[static_cast<unsigned char>(c)]; }

// Gives a helper thread a descriptor table of its own (Linux only). Threads opening and closing
// tens of thousands of files through one shared table queue on its lock, and much longer when
// other programs hold the cores and a thread is preempted holding it. Only for a thread that
// ends when its share is done: a descriptor it opens is not the process's, nor one opened later
// by another thread its. Failing leaves the shared table, which only costs time.
void own_descriptor_table() { static_cast<void>(::unshare(CLONE_FILES)); }

// Whether `name` is an object file's name (engine::repo::is_object_file_name) in the shard folder
// shard_name (one is_object_shard_name allows), and if so the object's id: checked and decoded in
// one pass over the name, which a long history does once per object.
bool object_file_id(std::string_view shard_name, std::string_view name, Digest& id) {
  if (name.size() != 62) {
    return false;
  }
  id[0] = static_cast<std::uint8_t>(hex_digit(shard_name[0]) * 16 + hex_digit(shard_name[1]));
  int bad = 0;
  for (std::size_t i = 0; i < 31; ++i) {
    const int high = hex_digit(name[2 * i]);
    const int low = hex_digit(name[2 * i + 1]);
    bad |= high | low;  // negative for a byte that is no lowercase hex digit
    id[i + 1] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bad >= 0;
}

std::error_code last_error() { return {errno, std::system_category()}; }

// Runs work(i) for every i below count on up to `threads` threads, and per_core threads a core
// (at most `most`); the calling thread takes part, so the work is done even when no thread can
// be started. The first exception is passed on after all threads are joined, as if the work had
// run on the calling thread alone.
void run_parallel(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work,
                  unsigned per_core = 1, unsigned most = k_max_threads) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto drain = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) {
        work(i);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failure_mutex);
      if (!failure) {
        failure = std::current_exception();
      }
      next = count;  // the others stop after their current item
    }
  };
  const unsigned hardware = engine::parallel_width();
  // A width of one (set to compare with work done item by item) stays one.
  const unsigned width = hardware == 1 ? 1 : std::min(hardware * per_core, most);
  const std::size_t wanted = std::min<std::size_t>({width, threads, count});
  std::vector<std::thread> started;
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      started.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running (and this one) finish the work
    }
  }
  drain();
  for (std::thread& thread : started) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
}

constexpr std::int64_t k_unknown_time = std::numeric_limits<std::int64_t>::min();
// A change time is the system's coarse clock, which may lag the clock read here by a tick; a
// file whose change time is this much older than the listing was not changed after it.
constexpr std::int64_t k_change_time_margin_ns = 1000000000;

// The stamp of a file listed as regular and read whole without looking at its metadata, by a
// listing that began at listed_at_ns. Its times are not known, so it equals no stamp that
// metadata gives; it equals itself, which is what a folder that reported no change since it was
// read relies on. It keeps, as its change time, a moment before the file was read.
FileStamp read_whole_stamp(off_t size, std::int64_t listed_at_ns) {
  return FileStamp{0, 0, size, k_unknown_time, listed_at_ns - k_change_time_margin_ns};
}

std::optional<FileStamp> stamp_of(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileStamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// What count_objects finds below one folder (at any depth), or false when some folder in it
// cannot be listed.
bool count_below(const std::string& top, std::uint64_t& count, std::uint64_t& bytes) {
  const auto found = engine::store::count_files_below(top);
  if (!found) {
    return false;
  }
  count += found->first;
  bytes += found->second;
  return true;
}

// One entry of `.lirn/objects`.
struct TopEntry {
  std::string name;
  bool is_folder = false;  // a real folder, not a link to one
};

// What listing one shard folder found; its object files go to a vector of the caller's.
struct ShardFindings {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  bool count_failed = false;
  std::optional<std::error_code> listing_error;
};

// Lists a shard folder into memo: its object files with their stamps, and what count_objects
// counts in it. The stamp comes from the same stat that gives count_objects its size. With a
// watch, the folder is watched before it is read, so that any later change is reported.
ShardFindings list_shard(const std::string& folder, std::string_view shard_name, ShardMemo& memo,
                         FolderWatch* watch, bool stamp_on_open) {
  ShardFindings found;
  memo.objects.clear();
  memo.reusable = false;
  DIR* dir = open_store_folder(folder);
  if (dir == nullptr) {
    found.listing_error = last_error();
    return found;
  }
  const int dir_fd = ::dirfd(dir);
  bool whole = false;
  if (watch != nullptr) {
    struct stat st {};
    const int watched = watch->watch(dir_fd);
    if (watched != memo.watch) {
      watch->unwatch(memo.watch);  // that was another folder of the same name
    }
    memo.watch = watched;
    if (watched >= 0 && ::fstat(dir_fd, &st) == 0) {
      memo.folder = FileStamp{st.st_dev, st.st_ino, 0, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
      whole = true;
    }
  }
  found.listing_error = engine::for_each_listed(dir, [&](const engine::ListedEntry& entry) {
    const std::string_view name = entry.name;
    const bool kind_known = entry.kind != DT_UNKNOWN;  // unknown: not counted; still an object file if its name says so
    if (entry.kind == DT_DIR) {
      // Changes below it are not reported: this folder is read again each time.
      whole = false;
      if (!count_below(folder + "/" + entry.name, found.count, found.bytes)) {
        found.count_failed = true;
      }
      return;
    }
    ListedObject object;
    const bool object_named = object_file_id(shard_name, name, object.id);
    struct stat st {};
    std::optional<FileStamp> stamp;
    bool pending = false;
    if (entry.kind == DT_REG) {
      ++found.count;
      if (entry.st == nullptr && stamp_on_open && object_named) {
        pending = true;  // its size is counted when it is opened
      } else if (entry.st != nullptr || ::fstatat(dir_fd, entry.name, &st, 0) == 0) {
        const struct stat& seen = entry.st != nullptr ? *entry.st : st;
        found.bytes += static_cast<std::uint64_t>(seen.st_size);
        stamp = stamp_of(seen);
      } else {
        whole = false;
      }
    } else if (object_named && kind_known && ::fstatat(dir_fd, entry.name, &st, 0) == 0) {
      stamp = stamp_of(st);  // a link to a regular file is read through
    }
    if (entry.kind != DT_REG) {
      // What a link leads to can change without a report from this folder.
      whole = false;
    }
    if (object_named) {
      object.stamp = stamp;
      object.stamp_pending = pending;
      memo.objects.push_back(object);
    }
  });
  ::closedir(dir);
  memo.count = found.count;
  memo.bytes = found.bytes;
  memo.reusable = whole && !found.listing_error && !found.count_failed;
  return found;
}

// Whether the memo of the shard folder `name` of the open folder top_fd still holds: it was read
// whole under a watch that has reported nothing since, and the folder in its place is the one
// read, with the same times.
bool memo_holds(int top_fd, const std::string& name, const ShardMemo& memo) {
  if (!memo.reusable) {
    return false;
  }
  struct stat st {};
  if (::fstatat(top_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  return st.st_dev == memo.folder.device && st.st_ino == memo.folder.inode &&
         nanoseconds(st.st_mtim) == memo.folder.modified_ns && nanoseconds(st.st_ctim) == memo.folder.changed_ns;
}

// Linux only: opening with O_NOATIME spares the kernel its check of whether each read must move
// the file's access time, which nothing here needs. The system allows it only to the files'
// owner; once refused, it is not asked for again.
std::atomic<bool> g_read_time_refused{false};
int read_time_flag() {
#ifdef O_NOATIME
  return g_read_time_refused.load(std::memory_order_relaxed) ? 0 : O_NOATIME;
#else
  return 0;
#endif
}

// Reads from fd until the end into out (which holds what was read so far).
bool read_rest(int fd, Bytes& out) {
  for (;;) {
    const std::size_t filled = out.size();
    out.resize(filled + std::max<std::size_t>(filled, 16384));
    ssize_t n = 0;
    do {
      n = ::read(fd, out.data() + filled, out.size() - filled);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      return false;
    }
    out.resize(filled + static_cast<std::size_t>(n));
    if (n == 0) {
      return true;
    }
  }
}

Examined examine_file(int dir_fd, const fs::path& shard_folder, const ListedObject& object, std::int64_t listed_at_ns,
                      NameTable& names, const KnownIds& known) {
  Examined found;
  const std::string name = hex_of(object.id).substr(2);
  // O_NONBLOCK: a FIFO in the store must not hang a scan of every object.
  constexpr int k_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  const auto open_with = [&](int flags) {
    return engine::Fd(dir_fd >= 0 ? ::openat(dir_fd, name.c_str(), flags) : ::open((shard_folder / name).c_str(), flags));
  };
  engine::Fd fd = open_with(k_flags | read_time_flag());
  if (!fd.valid() && errno == EPERM && read_time_flag() != 0) {
    g_read_time_refused.store(true, std::memory_order_relaxed);  // the files are another user's
    fd = open_with(k_flags);
  }
  if (!fd.valid()) {
    return found;
  }
  std::optional<FileStamp> stamp = object.stamp;
  const std::size_t first =
      stamp ? std::min<std::size_t>(static_cast<std::size_t>(stamp->size) + 1, k_first_read) : k_first_read;
  // One buffer per thread, grown once: most files are read into it whole.
  thread_local Bytes buffer;
  Bytes& bytes = buffer;
  if (bytes.size() < first) {
    bytes.resize(first);
  }
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (object.stamp_pending) {
    // Listed as a regular file and read whole: the read tells its size. A system call costs
    // microseconds on the machines this runs on, and a long history has a file per object.
    if (n > 0 && static_cast<std::size_t>(n) < first) {
      stamp = read_whole_stamp(static_cast<off_t>(n), listed_at_ns);
    } else if (struct stat st {}; ::fstat(fd.get(), &st) == 0) {
      stamp = stamp_of(st);
    }
    found.stamp = stamp;
  }
  if (n < 0) {
    return found;
  }
  Bytes rest;
  std::string_view read_so_far(bytes.data(), static_cast<std::size_t>(n));
  found.lasting = stamp.has_value();
  // A regular file reads short only at its end.
  const bool short_read = read_so_far.size() < first;
  // As decode_object_file, into a buffer each thread keeps: most objects here are trees and
  // versions inflated only to be parsed.
  thread_local Bytes inflated;
  // Most object files are small enough to inflate whole in one step, which tells the type too:
  // a second inflate of their start for the type alone would cost as much again.
  std::optional<engine::store::ObjectStart> whole;
  if (short_read) {
    whole = engine::store::inflate_object_file(read_so_far, k_small_inflate, inflated);
    // Whether a file is a version is for the peek to say, and only a longer file's peek could say
    // otherwise. A tree is read as a tree whatever its peek finds: there the peek decides nothing.
    if (whole && whole->type == ObjectType::Commit && read_so_far.size() > engine::store::k_peek_read_bytes) {
      whole.reset();
    }
  }
  engine::store::ObjectStart start = whole ? std::move(*whole) : engine::store::peek_object_start(read_so_far, short_read);
  const auto type = start.type;
  if (type != ObjectType::Commit && type != ObjectType::Tree) {
    found.kind = ObjectKind::Other;
    return found;
  }
  found.kind = *type == ObjectType::Commit ? ObjectKind::Commit : ObjectKind::Tree;
  // The rest as read_object reads it: only a regular file is read whole.
  struct stat st {};
  const bool regular = stamp.has_value() || (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode));
  bool complete = regular;
  if (regular && !short_read) {
    rest.assign(read_so_far);
    complete = read_rest(fd.get(), rest);
    read_so_far = rest;
  }
  if (!complete) {
    found.lasting = false;
    if (found.kind == ObjectKind::Commit) {
      found.kind = ObjectKind::Unread;
    }
    return found;
  }
  const Result<engine::store::StatedHead> head =
      start.framing ? std::move(*start.framing) : engine::store::read_stated_head(read_so_far);
  // Inflated whole already, the object is sound when it holds exactly what its framing states.
  const bool decoded =
      head && (whole ? inflated.size() >= head->header_size &&
                           inflated.size() - head->header_size == head->content_size
                     : engine::store::inflate_object_to(read_so_far, *head, inflated).ok());
  const std::string_view content =
      decoded ? std::string_view(inflated).substr(head->header_size) : std::string_view();
  if (found.kind == ObjectKind::Commit) {
    found.kind = ObjectKind::BadCommit;
    if (decoded) {
      if (auto commit = engine::object::parse_commit(content)) {
        found.commit = std::make_unique<engine::CommitData>(std::move(*commit));
        found.kind = ObjectKind::Commit;
      }
    }
  } else if (decoded) {
    if (auto tree = prepare_tree_text(content, names, known)) {
      found.tree = std::make_unique<PreparedTree>(std::move(*tree));
    }
  }
  // A rare large object must not keep its buffer for the rest of the thread's life.
  constexpr std::size_t k_kept_buffer = std::size_t{1} << 20;
  if (inflated.capacity() > k_kept_buffer) {
    Bytes().swap(inflated);
  }
  return found;
}

}  // namespace

bool still_as_read(const FileStamp& read, const FileStamp& seen) {
  return read.modified_ns == k_unknown_time && seen.modified_ns != k_unknown_time && read.size == seen.size &&
         seen.changed_ns < read.changed_ns;
}

std::optional<Digest> digest_of(std::string_view id) {
  if (id.size() != 64) {
    return std::nullopt;
  }
  static_assert(std::endian::native == std::endian::little, "the first character is the word's low byte");
  // Eight characters at a time in one 64-bit word (a long history decodes an id per tree entry).
  // Each byte is tested alone: adding to or taking from its low seven bits never carries into the
  // next byte.
  constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
  constexpr std::uint64_t k_low7 = 0x7f * k_ones;
  constexpr std::uint64_t k_high = 0x80 * k_ones;
  // The high bit of each byte of x that lies strictly between `above` and `below` (both below 128).
  const auto between = [](std::uint64_t x, std::uint64_t above, std::uint64_t below) {
    const std::uint64_t low = x & k_low7;
    return ((k_ones * (127 + below) - low) & ~x & (low + k_ones * (127 - above))) & k_high;
  };
  Digest digest{};
  bool bad = false;
  for (std::size_t chunk = 0; chunk < 8; ++chunk) {
    std::uint64_t x = 0;
    std::memcpy(&x, id.data() + 8 * chunk, sizeof x);
    const std::uint64_t digits = between(x, '0' - 1, '9' + 1);
    const std::uint64_t letters = between(x, 'a' - 1, 'f' + 1);
    bad = bad || (digits | letters) != k_high;
    // A letter has bit 6 set: its value is its low four bits plus nine.
    std::uint64_t values = (x & (0x0f * k_ones)) + ((x >> 6) & k_ones) * 9;
    // Two digits to a byte, the first the high half, then the four bytes side by side.
    values = ((values << 4) | (values >> 8)) & 0x00ff00ff00ff00ffULL;
    values = (values | (values >> 8)) & 0x0000ffff0000ffffULL;
    values = (values | (values >> 16)) & 0x00000000ffffffffULL;
    const auto packed = static_cast<std::uint32_t>(values);
    std::memcpy(digest.data() + 4 * chunk, &packed, sizeof packed);
  }
  if (bad) {
    return std::nullopt;
  }
  return digest;
}

std::string hex_of(const Digest& digest) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out(2 * digest.size(), '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = k_hex[digest[i] >> 4];
    out[2 * i + 1] = k_hex[digest[i] & 15];
  }
  return out;
}

StoreListing::StoreListing() = default;
StoreListing::~StoreListing() = default;

std::size_t StoreListing::bytes() const {
  std::size_t total = objects.capacity() * sizeof(ListedObject);
  for (const auto& [name, memo] : memos) {
    total += sizeof(memo) + 64 + name.capacity() + memo.objects.capacity() * sizeof(ListedObject);
  }
  for (const std::string& shard : shards) {
    total += sizeof(shard) + shard.capacity();
  }
  return total;
}

Status list_store(const fs::path& root, StoreListing& listing) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  listing.listed_at_ns = nanoseconds(now);
  listing.store_exists = false;
  listing.shards.clear();
  listing.objects.clear();
  listing.file_count = 0;
  listing.total_bytes = 0;
  listing.counts_known = true;
  const fs::path objects = engine::store::lirn_path(root) / "objects";
  std::error_code ec;
  // Unreadable metadata means no store (and so no versions), not a failure; so does a link there,
  // which is never followed (the health check reports it).
  if (const fs::file_status status = fs::symlink_status(objects, ec);
      ec || !fs::exists(status) || fs::is_symlink(status)) {
    listing.memos.clear();
    listing.watch.reset();
    return {};
  }
  listing.store_exists = true;
  const std::string top = objects.string();
  std::vector<TopEntry> entries;
  bool count_failed = false;
  DIR* dir = open_store_folder(top);
  if (dir == nullptr) {
    listing.memos.clear();
    listing.watch.reset();
    return LirnError::io(last_error());
  }
  const int dir_fd = ::dirfd(dir);
  // Memos hold only for the folder they were made in, on a file system whose every change is
  // reported. The reports are taken before anything is read: what changes from here on is
  // reported next time.
  {
    struct stat st {};
    const bool same_top = listing.watch && ::fstat(dir_fd, &st) == 0 && st.st_dev == listing.top.device &&
                          st.st_ino == listing.top.inode;
    if (!same_top) {
      listing.memos.clear();
      listing.watch.reset();
      if (FolderWatch::covers(dir_fd) && ::fstat(dir_fd, &st) == 0) {
        listing.watch = std::make_unique<FolderWatch>();
        listing.top = FileStamp{st.st_dev, st.st_ino, 0, 0, 0};
      }
    }
    std::vector<int> changed;
    bool everything = false;
    if (listing.watch) {
      listing.watch->collect(changed, everything);
    }
    std::sort(changed.begin(), changed.end());
    for (auto& [name, memo] : listing.memos) {
      if (everything || std::binary_search(changed.begin(), changed.end(), memo.watch)) {
        memo.reusable = false;
      }
    }
  }
  const auto listing_failure = engine::for_each_listed(dir, [&](const engine::ListedEntry& entry) {
    struct stat st {};
    if (entry.kind == DT_DIR) {
      entries.push_back(TopEntry{std::string(entry.name), true});
    } else if (entry.kind == DT_REG) {
      ++listing.file_count;
      if (entry.st != nullptr || ::fstatat(dir_fd, entry.name, &st, 0) == 0) {
        listing.total_bytes += static_cast<std::uint64_t>((entry.st != nullptr ? *entry.st : st).st_size);
      }
    }  // anything else, or gone: neither a shard nor a file to count
  });
  if (listing_failure) {
    ::closedir(dir);
    return LirnError::io(*listing_failure);
  }

  // The memo of every shard folder listed now (made here: the threads below only use them).
  std::vector<ShardMemo*> memo_of(entries.size(), nullptr);
  {
    std::map<std::string, ShardMemo> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (engine::repo::is_object_shard_name(entries[i].name)) {
        auto node = listing.memos.extract(entries[i].name);
        memo_of[i] = node ? &kept.insert(std::move(node)).position->second : &kept[entries[i].name];
      }
    }
    for (auto& [name, memo] : listing.memos) {
      if (listing.watch) {
        listing.watch->unwatch(memo.watch);  // the folder is gone
      }
    }
    listing.memos = std::move(kept);
  }
  FolderWatch* const watch = listing.watch && listing.watch->usable() ? listing.watch.get() : nullptr;
  // A folder whose memo may hold costs one metadata call; the others are read whole. Threads are
  // started only for those: a thread that starts and ends costs page faults of its own.
  std::size_t to_read = 0;
  for (const ShardMemo* memo : memo_of) {
    to_read += memo == nullptr || watch == nullptr || !memo->reusable ? 1 : 0;
  }
  std::vector<ShardFindings> found(entries.size());
  run_parallel(entries.size(), to_read / 4 + 1, [&](std::size_t i) {
    const std::string folder = top + "/" + entries[i].name;
    if (ShardMemo* memo = memo_of[i]) {
      if (watch != nullptr && memo_holds(dir_fd, entries[i].name, *memo)) {
        found[i].count = memo->count;
        found[i].bytes = memo->bytes;
      } else {
        found[i] = list_shard(folder, entries[i].name, *memo, watch, listing.stamp_on_open);
      }
    } else if (!count_below(folder, found[i].count, found[i].bytes)) {
      found[i].count_failed = true;
    }
  });
  ::closedir(dir);
  std::size_t total = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].listing_error) {
      return LirnError::io(*found[i].listing_error);
    }
    total += memo_of[i] != nullptr ? memo_of[i]->objects.size() : 0;
  }
  listing.objects.reserve(total);
  for (std::size_t i = 0; i < found.size(); ++i) {
    listing.shards.push_back(entries[i].name);
    listing.file_count += found[i].count;
    listing.total_bytes += found[i].bytes;
    count_failed = count_failed || found[i].count_failed;
    if (memo_of[i] != nullptr) {
      const std::size_t first = listing.objects.size();
      listing.objects.insert(listing.objects.end(), memo_of[i]->objects.begin(), memo_of[i]->objects.end());
      for (std::size_t k = first; k < listing.objects.size(); ++k) {
        listing.objects[k].shard = static_cast<std::uint32_t>(i);
      }
    }
  }
  if (count_failed) {
    listing.file_count = 0;
    listing.total_bytes = 0;
    listing.counts_known = false;
  }
  return {};
}

void parallel_for(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
  run_parallel(count, threads, work);
}

void examine_objects(const fs::path& root, const StoreListing& listing, const std::vector<std::uint32_t>& which,
                     NameTable& names, const KnownIds& known, std::vector<Examined>& out) {
  out.clear();
  if (out.capacity() < which.size()) {
    std::vector<Examined>().swap(out);
    out.reserve(which.size());
  }
  out.resize(which.size());
  // Pieces of work within one shard each, so that a piece opens its shard folder once and its
  // files relative to it; and small, so that when other programs keep cores busy, a thread
  // waiting for its turn holds up little of the work at the end.
  constexpr std::size_t k_objects_per_piece = 64;
  std::vector<std::vector<std::uint32_t>> by_shard(listing.shards.size());
  for (std::uint32_t k = 0; k < which.size(); ++k) {
    by_shard[listing.objects[which[k]].shard].push_back(k);
  }
  struct Piece {
    std::uint32_t shard = 0;
    std::size_t begin = 0;  // in by_shard[shard]
    std::size_t end = 0;
  };
  std::vector<Piece> pieces;
  for (std::uint32_t s = 0; s < by_shard.size(); ++s) {
    for (std::size_t begin = 0; begin < by_shard[s].size(); begin += k_objects_per_piece) {
      pieces.push_back(Piece{s, begin, std::min(by_shard[s].size(), begin + k_objects_per_piece)});
    }
  }
  const fs::path objects = engine::store::lirn_path(root) / "objects";
  // Few new objects are not worth starting threads for.
  const std::thread::id caller = std::this_thread::get_id();
  run_parallel(pieces.size(), which.size() / 64 + 1, [&](std::size_t p) {
    // The calling thread goes on after this and keeps the process's table.
    thread_local bool own_table = false;
    if (!own_table && std::this_thread::get_id() != caller) {
      own_descriptor_table();
      own_table = true;
    }
    const Piece& piece = pieces[p];
    const fs::path folder = objects / listing.shards[piece.shard];
    const engine::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    for (std::size_t i = piece.begin; i < piece.end; ++i) {
      const std::uint32_t k = by_shard[piece.shard][i];
      out[k] = examine_file(dir.valid() ? dir.get() : -1, folder, listing.objects[which[k]], listing.listed_at_ns,
                            names, known);
    }
  }, k_examining_threads_per_core, k_max_examining_threads);
}

void settle_stamps(StoreListing& listing, const std::vector<std::uint32_t>& which,
                   const std::vector<Examined>& found) {
  // Each shard's objects stand together in the listing, in the order of its memo.
  std::vector<std::size_t> start(listing.shards.size(), listing.objects.size());
  std::vector<ShardMemo*> memo_of(listing.shards.size(), nullptr);
  bool any = false;
  for (std::size_t i = listing.objects.size(); i-- > 0;) {
    start[listing.objects[i].shard] = i;
    any = any || listing.objects[i].stamp_pending;
  }
  if (!any) {
    return;
  }
  for (std::size_t s = 0; s < listing.shards.size(); ++s) {
    if (const auto memo = listing.memos.find(listing.shards[s]); memo != listing.memos.end()) {
      memo_of[s] = &memo->second;
    }
  }
  const auto settle = [&](std::size_t i, const std::optional<FileStamp>& stamp) {
    ListedObject& object = listing.objects[i];
    object.stamp_pending = false;
    object.stamp = stamp;
    ShardMemo* memo = memo_of[object.shard];
    if (memo != nullptr && i - start[object.shard] < memo->objects.size()) {
      ListedObject& kept = memo->objects[i - start[object.shard]];
      kept.stamp_pending = false;
      kept.stamp = stamp;
    }
    if (stamp) {
      const auto size = static_cast<std::uint64_t>(stamp->size);
      if (memo != nullptr) {
        memo->bytes += size;
      }
      if (listing.counts_known) {
        listing.total_bytes += size;
      }
    } else if (memo != nullptr) {
      memo->reusable = false;  // its size is not known: the folder is read again
    }
  };
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (listing.objects[which[k]].stamp_pending) {
      settle(which[k], found[k].stamp);
    }
  }
  for (std::size_t i = 0; i < listing.objects.size(); ++i) {
    if (listing.objects[i].stamp_pending) {
      settle(i, std::nullopt);
    }
  }
}

}  // namespace lirn_gui_lib::tree::graph

#include "engine/store/object_batch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/fd.hpp"
#include "engine/parallel.hpp"
#include "engine/sha256.hpp"
#include "engine/store/disk_sync.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/store/temp_file.hpp"

namespace lirn_gui_lib::engine::store {

namespace fs = std::filesystem;

namespace {

std::size_t shard_index(std::string_view id) {
  return static_cast<std::size_t>(hex_value(id[0]) * 16 + hex_value(id[1]));
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

// Calls work(i) for every i below count on a few threads, the caller's included; the first
// failure in index order is returned. Moves and flushes wait on the disk, not the CPU.
Status for_each_on_threads(std::size_t count, const std::function<Status(std::size_t)>& work,
                           std::size_t threads_wanted = 0) {
  std::vector<std::optional<LirnError>> errors(count);
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      Status done = work(i);
      if (!done) {
        errors[i] = std::move(done).error();
      }
    }
  };
  const std::size_t wanted =
      threads_wanted > 0 ? threads_wanted
                         : std::min<std::size_t>(std::clamp(2 * parallel_width(), 2u, 32u),
                                                 count / 16 + 1);
  // Memory running out in one of them reaches the caller once all are done.
  run_on_threads(wanted - 1, loop);
  for (auto& error : errors) {
    if (error) {
      return std::move(*error);
    }
  }
  return {};
}

constexpr std::size_t k_stream_piece = 1024 * 1024;
constexpr int k_object_compression_level = 6;  // as zlib_compress

// Reads size bytes from fd and writes the zlib stream of the framed blob to out, hashing the
// framed bytes on the way; returns the blob's id.
LirnError file_changed_while_read() { return LirnError::io_text("the file changed while it was read"); }

// The blob id of the file's size bytes from its start; with `out`, the object file's zlib stream
// is written there in the same pass.
Result<std::string> deflate_blob_stream(int fd, std::uint64_t size, TempFile* out) {
  struct Stream {
    z_stream z{};
    bool ready = false;
    ~Stream() {
      if (ready) {
        deflateEnd(&z);
      }
    }
  } stream;
  if (out != nullptr) {
    if (deflateInit(&stream.z, k_object_compression_level) != Z_OK) {
      return LirnError::other("zlib compress: cannot allocate the compressor");
    }
    stream.ready = true;
  }
  z_stream& z = stream.z;
  // Neither buffer is zero-filled: every byte is written before it is used.
  const std::unique_ptr<char[]> in(new char[k_stream_piece]);
  const std::unique_ptr<char[]> packed(out != nullptr ? new char[k_stream_piece] : nullptr);
  Sha256 hash;
  const std::string header = std::string(type_word(ObjectType::Blob)) + " " + std::to_string(size) + '\0';
  hash.update(header);

  auto pump = [&](std::string_view bytes, int flush) -> Status {
    if (out == nullptr) {
      return {};
    }
    // zlib's interface is not const-correct; it never writes through next_in.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(packed.get());
      z.avail_out = static_cast<uInt>(k_stream_piece);
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        return LirnError::other("zlib compress: stream error");
      }
      const std::size_t produced = k_stream_piece - z.avail_out;
      if (produced > 0) {
        LIRN_TRY(out->write_all(std::string_view(packed.get(), produced)));
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) {
        return {};
      }
    }
  };

  LIRN_TRY(pump(header, Z_NO_FLUSH));
  std::uint64_t left = size;
  for (;;) {
    // One byte more than is left shows at once whether the file grew.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, k_stream_piece));
    const ssize_t n = ::read(fd, in.get(), want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LirnError::io(std::error_code(errno, std::system_category()));
    }
    if (n == 0) {
      break;
    }
    if (static_cast<std::uint64_t>(n) > left) {
      return file_changed_while_read();
    }
    left -= static_cast<std::uint64_t>(n);
    const std::string_view piece(in.get(), static_cast<std::size_t>(n));
    hash.update(piece);
    LIRN_TRY(pump(piece, Z_NO_FLUSH));
  }
  if (left != 0) {
    return file_changed_while_read();
  }
  LIRN_TRY(pump({}, Z_FINISH));
  return hash.hex_digest();
}

}  // namespace

ObjectBatch::ObjectBatch(fs::path root)
    : m_root(std::move(root)), m_file_system(open_for_sync(lirn_path(m_root))) {}

ObjectBatch::~ObjectBatch() {
  if (m_listing.valid()) {
    m_listing.wait();  // the listing writes into this object
  }
  remove_pending();
}

void ObjectBatch::remove_pending() {
  for (const Pending& pending : m_pending) {
    if (!pending.temp.empty()) {
      ::unlink(pending.temp.c_str());
    }
  }
  m_pending.clear();
}

namespace {

// The arrays' own order compares signed characters one at a time; a save asks for every file's
// blob, and the names are plain ASCII, for which memcmp's order is the same.
bool names_before(const std::array<char, 62>& a, const std::array<char, 62>& b) {
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

}  // namespace

void ObjectBatch::list_store_ahead() {
  if (m_listing.valid()) {
    return;
  }
  const std::string objects = (lirn_path(m_root) / "objects").string();
  auto list_all = [this, objects] {
    // A linked objects folder is no store: nothing is listed in it, and the writes that follow
    // refuse it as they always have.
    Fd objects_fd = open_folder_at(AT_FDCWD, objects.c_str(), Links::Refuse);
    if (!objects_fd.valid() && errno != ENOENT) {
      return;  // every shard stays unknown: has_object looks on disk
    }
    std::atomic<int> next{0};
    auto loop = [&] {
      for (int shard = next++; shard < 256; shard = next++) {
        list_shard(objects_fd, shard);
      }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::clamp(parallel_width(), 1u, 8u); ++t) {
      try {
        threads.emplace_back(loop);
      } catch (const std::system_error&) {
        break;
      }
    }
    loop();
    for (std::thread& thread : threads) {
      thread.join();
    }
  };
  try {
    m_listing = std::async(std::launch::async, list_all).share();
  } catch (const std::system_error&) {
    // No thread to list on: has_object keeps looking each id up on disk.
  }
}

void ObjectBatch::list_shard(const Fd& objects_fd, int shard) {
  static constexpr char k_hex[] = "0123456789abcdef";
  ShardListing& out = m_listed[static_cast<std::size_t>(shard)];
  if (!objects_fd.valid()) {
    out.known = true;  // no objects folder: no objects
    return;
  }
  const char name[3] = {k_hex[shard >> 4], k_hex[shard & 15], '\0'};
  Fd shard_fd = open_folder_at(objects_fd.get(), name, Links::Refuse);
  if (!shard_fd.valid()) {
    out.known = errno == ENOENT;
    return;
  }
  DIR* dir = ::fdopendir(shard_fd.get());
  if (dir == nullptr) {
    return;
  }
  shard_fd.release();  // the listing owns it now
  const auto is_object_name = [](const char* text) {
    for (std::size_t i = 0; i < 62; ++i) {
      const char c = text[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
        return false;
      }
    }
    return text[62] == '\0';
  };
  bool failed = false;
  try {
    // Only a regular file counts, as an object read would accept nothing else.
    failed = for_each_listed(dir, [&](const ListedEntry& entry) {
               if (entry.kind == DT_REG && is_object_name(entry.name)) {
                 ListedName listed;
                 std::memcpy(listed.data(), entry.name, listed.size());
                 out.names.push_back(listed);
               }
             }).has_value();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  ::closedir(dir);
  if (failed) {
    out.names.clear();
    return;
  }
  std::sort(out.names.begin(), out.names.end(), names_before);
  out.known = true;
}

std::optional<bool> ObjectBatch::listed(std::string_view id) const {
  const bool lower_hex = std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!m_listing.valid() || id.size() != 64 || !lower_hex) {
    return std::nullopt;
  }
  m_listing.wait();
  const ShardListing& shard = m_listed[shard_index(id)];
  if (!shard.known) {
    return std::nullopt;
  }
  ListedName name;
  std::memcpy(name.data(), id.data() + 2, name.size());
  return std::binary_search(shard.names.begin(), shard.names.end(), name, names_before);
}

bool ObjectBatch::has_object(std::string_view id) const {
  const std::optional<bool> in_listing = listed(id);
  if (in_listing == true) {
    return true;
  }
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_ids.find(std::string(id)) != m_ids.end()) {
      return true;
    }
  }
  if (in_listing == false) {
    return false;
  }
  const fs::path path = object_path(m_root, id);
  return !path.empty() && entry_exists(path);
}

Status ObjectBatch::make_shard(std::string_view id) {
  const std::size_t index = shard_index(id);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_shard_known[index]) {
      return {};
    }
  }
  LIRN_TRY(make_object_folder(m_root, id));
  std::lock_guard<std::mutex> guard(m_mutex);
  m_shard_known[index] = true;
  return {};
}

Result<std::string> ObjectBatch::write_raw_object(ObjectType type, std::string_view id, std::string_view content) {
  const fs::path path = object_path(m_root, id);
  if (path.empty()) {
    return LirnError::invalid_object("invalid object id: " + std::string(id));
  }
  if (has_object(id)) {
    return std::string(id);
  }
  LIRN_TRY(make_shard(id));
  LIRN_ASSIGN_OR_RETURN(const Bytes compressed, zlib_compress(object::build_raw_bytes(type, content)));
  LIRN_ASSIGN_OR_RETURN(TempFile temp, TempFile::create_beside(path));
  LIRN_TRY(temp.write_all(compressed));
  LIRN_ASSIGN_OR_RETURN(fs::path written, temp.close_and_hand_over());
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_ids.insert(std::string(id)).second) {
    ::unlink(written.c_str());  // another thread stored the same object meanwhile
    return std::string(id);
  }
  try {
    m_pending.push_back(Pending{std::move(written), path});
  } catch (...) {
    ::unlink(written.c_str());
    m_ids.erase(std::string(id));
    throw;
  }
  return std::string(id);
}

Result<std::string> ObjectBatch::write_blob_stream(int fd, std::uint64_t size) {
  const fs::path objects = lirn_path(m_root) / "objects";
  // Most large files are already stored: hashing alone tells, and compressing is far slower than
  // reading, so the file is compressed in a second pass only when its object is new.
  LIRN_ASSIGN_OR_RETURN(const std::string known, deflate_blob_stream(fd, size, nullptr));
  if (has_object(known)) {
    return known;
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return LirnError::io(std::error_code(errno, std::system_category()));
  }
  LIRN_TRY(make_objects_folder(m_root));
  // The id is known only at the end: the temporary file waits in the objects folder, where no
  // listing of objects looks, until it is moved into its shard.
  LIRN_ASSIGN_OR_RETURN(TempFile temp, TempFile::create_beside(objects / "incoming"));
  LIRN_ASSIGN_OR_RETURN(const std::string id, deflate_blob_stream(fd, size, &temp));
  if (id != known) {
    return file_changed_while_read();
  }
  const fs::path path = object_path(m_root, id);
  if (has_object(id)) {
    return id;  // the temporary file goes with temp
  }
  LIRN_TRY(make_shard(id));
  LIRN_ASSIGN_OR_RETURN(fs::path written, temp.close_and_hand_over());
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_ids.insert(id).second) {
    ::unlink(written.c_str());
    return id;
  }
  try {
    m_pending.push_back(Pending{std::move(written), path});
  } catch (...) {
    ::unlink(written.c_str());
    m_ids.erase(id);
    throw;
  }
  return id;
}

Result<std::string> ObjectBatch::write_object(ObjectType type, std::string_view content) {
  return write_raw_object(type, object::hash_object(type, content), content);
}

Status ObjectBatch::commit_few() {
  const auto flush = [](const fs::path& path, int flags) -> Status {
    Fd fd(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
      return LirnError::io(std::error_code(errno, std::system_category()));
    }
    // A folder that cannot be flushed (some file systems) is as durable as it allows.
    if (::fsync(fd.get()) != 0 && !((flags & O_DIRECTORY) != 0 && errno == EINVAL)) {
      return LirnError::io(std::error_code(errno, std::system_category()));
    }
    return {};
  };
  // The bytes first, in parallel (the file system joins flushes that wait at the same time).
  LIRN_TRY(for_each_on_threads(m_pending.size(), [&](std::size_t i) { return flush(m_pending[i].temp, 0); },
                               m_pending.size()));
  std::vector<fs::path> folders;
  for (Pending& pending : m_pending) {
    if (::rename(pending.temp.c_str(), pending.target.c_str()) != 0) {
      return LirnError::other("atomic rename failed: " + os_error_text(std::error_code(errno, std::system_category())));
    }
    pending.temp.clear();
    fs::path folder = pending.target.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  // Then the names, in every shard folder that got one.
  LIRN_TRY(for_each_on_threads(folders.size(), [&](std::size_t i) { return flush(folders[i], O_DIRECTORY); },
                               folders.size()));
  m_pending.clear();
  return {};
}

Status ObjectBatch::commit() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_pending.empty()) {
    return {};
  }
  if (m_pending.size() <= k_flush_one_by_one) {
    return commit_few();
  }
  if (!m_file_system.valid()) {
    m_file_system = open_for_sync(lirn_path(m_root));
  }
  // One flush of the whole file system costs less than one per file (measured on a first save
  // of 59,000 files: about a third), and it also covers the shard folders made for the batch.
  // The bytes first: only a file whose bytes are on disk may take an object's name.
  LIRN_TRY(sync_file_system(m_file_system));
  LIRN_TRY(for_each_on_threads(m_pending.size(), [&](std::size_t i) -> Status {
    Pending& pending = m_pending[i];
    if (::rename(pending.temp.c_str(), pending.target.c_str()) != 0) {
      return LirnError::other("atomic rename failed: " + os_error_text(std::error_code(errno, std::system_category())));
    }
    pending.temp.clear();
    return {};
  }));
  // Then the names.
  LIRN_TRY(sync_file_system(m_file_system));
  m_pending.clear();
  return {};
}

}  // namespace lirn_gui_lib::engine::store

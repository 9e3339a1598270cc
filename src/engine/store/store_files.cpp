// The parts of the store that look at files without reading objects whole: the type peek, the
// store count, atomic replacement, and the texts for ids and sizes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/fd.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/store/temp_file.hpp"
#include "engine/utf8.hpp"
#include "engine/store/zlib_codec.hpp"

namespace lirn_gui_lib::engine::store {

namespace {
constexpr std::size_t k_peek_read = k_peek_read_bytes;
constexpr std::size_t k_peek_inflate = 64;
std::atomic<std::uint64_t> g_object_file_opens{0};
}  // namespace

std::uint64_t object_file_opens() { return g_object_file_opens.load(std::memory_order_relaxed); }

namespace {

// The repository folders that living StoreHolds keep open, by path. Readers share the lock for
// the length of one open; a hold going away waits for them before closing its folder.
struct HeldFolder {
  std::string path;
  std::string root;  // the repository's folder as the hold was given it
  Fd folder;
};
std::shared_mutex g_held_mutex;
std::vector<std::unique_ptr<HeldFolder>> g_held;
std::atomic<std::size_t> g_held_count{0};

}  // namespace

StoreHold::StoreHold(const fs::path& root) {
  auto held = std::make_unique<HeldFolder>(
      HeldFolder{lirn_path(root).native(), root.native(), open_folder_path(lirn_path(root))});
  if (!held->folder.valid()) {
    return;  // each open looks the folder up again, and fails as it would have
  }
  m_held = held.get();
  const std::unique_lock lock(g_held_mutex);
  g_held.push_back(std::move(held));
  g_held_count.fetch_add(1, std::memory_order_relaxed);
}

StoreHold::~StoreHold() {
  if (m_held == nullptr) {
    return;
  }
  const std::unique_lock lock(g_held_mutex);
  std::erase_if(g_held, [this](const std::unique_ptr<HeldFolder>& held) { return held.get() == m_held; });
  g_held_count.fetch_sub(1, std::memory_order_relaxed);
}

Fd open_object_file(const fs::path& object_file) {
  g_object_file_opens.fetch_add(1, std::memory_order_relaxed);
  // objects/<shard>/<rest>: the last three components lie inside the repository folder.
  const fs::path shard = object_file.parent_path();
  const fs::path objects = shard.parent_path();
  const fs::path inside = objects.filename() / shard.filename() / object_file.filename();
  const fs::path folder = objects.parent_path();
  if (g_held_count.load(std::memory_order_relaxed) > 0) {
    const std::shared_lock lock(g_held_mutex);
    for (const auto& held : g_held) {
      if (held->path == folder.native()) {
        return open_below(held->folder.get(), inside, O_RDONLY | O_NONBLOCK);
      }
    }
  }
  return open_below(folder, inside, O_RDONLY | O_NONBLOCK);
}

Fd open_object_id(const fs::path& root, std::string_view id) {
  constexpr std::string_view k_objects = "objects/";
  constexpr std::size_t k_full_id = 64;
  if (id.size() != k_full_id || !is_hex_id_text(id) || g_held_count.load(std::memory_order_relaxed) == 0) {
    return open_object_file(object_path(root, id));
  }
  // objects/<shard>/<rest> written out by hand: the path objects that object_path builds cost
  // more than the open itself when a walk reads thousands of small trees.
  std::array<char, k_objects.size() + k_full_id + 2> inside{};
  char* at = std::copy(k_objects.begin(), k_objects.end(), inside.begin());
  at = std::copy(id.begin(), id.begin() + 2, at);
  *at++ = '/';
  std::copy(id.begin() + 2, id.end(), at);
  {
    const std::shared_lock lock(g_held_mutex);
    for (const auto& held : g_held) {
      if (held->root == root.native()) {
        g_object_file_opens.fetch_add(1, std::memory_order_relaxed);
        return open_below(held->folder.get(), inside.data(), O_RDONLY | O_NONBLOCK);
      }
    }
  }
  return open_object_file(object_path(root, id));
}

namespace {

// Makes each folder of `names` below .lirn in turn, never through a link.
Status make_store_folders(const fs::path& root, std::initializer_list<std::string> names) {
  // The repository folder itself is made too when missing, as the store always has.
  if (::mkdir(lirn_path(root).c_str(), 0777) != 0 && errno != EEXIST) {
    return LirnError::io(std::error_code(errno, std::system_category()));
  }
  Fd at(::open(lirn_path(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) {
    return LirnError::io(std::error_code(errno, std::system_category()));
  }
  std::string shown = ".lirn";
  for (const std::string& name : names) {
    shown += "/" + name;
    if (::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      return LirnError::io(std::error_code(errno, std::system_category()));
    }
    Fd next = open_folder_at(at.get(), name.c_str(), Links::Refuse);
    if (!next.valid()) {
      const std::error_code failure(errno, std::system_category());
      struct stat st {};
      if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return LirnError::other("repository damaged: " + shown + " is a link, not a folder");
      }
      return LirnError::io(failure);
    }
    at = std::move(next);
  }
  return {};
}

}  // namespace

Status make_object_folder(const fs::path& root, std::string_view id) {
  const fs::path shard_dir = object_dir(root, id);
  if (shard_dir.empty()) {
    return LirnError::invalid_object("invalid object id: " + std::string(id));
  }
  return make_store_folders(root, {std::string("objects"), shard_dir.filename().string()});
}

Status make_objects_folder(const fs::path& root) { return make_store_folders(root, {std::string("objects")}); }

bool object_folder_is_plain(const fs::path& root, std::string_view id) {
  const fs::path shard_dir = object_dir(root, id);
  struct stat st {};
  return !shard_dir.empty() && ::lstat(shard_dir.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::lstat(shard_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::optional<ObjectType>> peek_object_type_at(const fs::path& object_file) {
  // O_NONBLOCK: a FIFO in the store must not hang a scan of every object.
  Fd fd = open_object_file(object_file);
  if (!fd.valid()) {
    return LirnError::io(std::error_code(errno, std::system_category()));
  }
  char buffer[k_peek_read];
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return LirnError::io(std::error_code(errno, std::system_category()));
  }
  return peek_object_type_of(std::string_view(buffer, static_cast<std::size_t>(n)));
}

namespace {

std::optional<ObjectType> type_of_head(std::string_view head) {
  if (head.empty()) {
    return std::nullopt;
  }
  const std::string_view word = head.substr(0, head.find(' '));
  if (!is_valid_utf8(word)) {
    return std::nullopt;
  }
  return object::type_from_word(word);
}

}  // namespace

std::optional<ObjectType> peek_object_type_of(std::string_view file_start) {
  return type_of_head(inflate_head(file_start.substr(0, k_peek_read), k_peek_inflate));
}

ObjectStart peek_object_start(std::string_view file_bytes, bool whole_file) {
  static_assert(k_peek_inflate == k_stated_head_bytes);
  bool ended = false;
  const Bytes head = inflate_head(file_bytes.substr(0, k_peek_read), k_peek_inflate, &ended);
  ObjectStart start;
  start.type = type_of_head(head);
  // The peek's input is the whole file, or its bytes filled the framing's whole share: either
  // way inflating the whole file would give the same first bytes.
  if ((whole_file && file_bytes.size() <= k_peek_read) || head.size() == k_stated_head_bytes) {
    start.framing = stated_head_of(head, ended);
  }
  return start;
}

std::optional<ObjectStart> inflate_object_file(std::string_view file_bytes, std::size_t limit, Bytes& inflated) {
  // What the peek inflates is the start of what this inflates, when the peek gets that far.
  if (!inflate_whole_within(file_bytes, limit, inflated)) {
    return std::nullopt;
  }
  // The stream ended within what the peek inflates exactly when the object is no longer.
  const std::string_view head = std::string_view(inflated).substr(0, k_peek_inflate);
  ObjectStart start;
  start.type = type_of_head(head);
  start.framing = stated_head_of(head, inflated.size() <= k_peek_inflate);
  return start;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> count_files_below(const std::string& top) {
  // Each folder is read through its own descriptor, so a file's size costs one stat relative to
  // it instead of a walk of the whole path, and the listing's own file type spares most lookups.
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> folders{top};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    // A link at objects is not followed (those below are never entered: they list as links).
    Fd folder_fd = open_folder_at(AT_FDCWD, folder.c_str(), Links::Refuse);
    DIR* dir = folder_fd.valid() ? ::fdopendir(folder_fd.get()) : nullptr;
    if (dir == nullptr) {
      return std::nullopt;
    }
    folder_fd.release();  // the listing owns it now
    const int dir_fd = ::dirfd(dir);
    const bool failed = for_each_listed(dir, [&](const ListedEntry& entry) {
                          if (entry.kind == DT_DIR) {
                            folders.push_back(folder + "/" + entry.name);
                            return;
                          }
                          if (entry.kind != DT_REG) {
                            return;  // a link, something else, or gone: not a file to count
                          }
                          ++count;
                          struct stat st {};
                          if (entry.st != nullptr) {
                            bytes += static_cast<std::uint64_t>(entry.st->st_size);
                          } else if (::fstatat(dir_fd, entry.name, &st, 0) == 0) {
                            bytes += static_cast<std::uint64_t>(st.st_size);
                          }  // else removed since it was listed: counted, with no size
                        }).has_value();
    ::closedir(dir);
    if (failed) {
      return std::nullopt;
    }
  }
  return std::make_pair(count, bytes);
}

std::pair<std::uint64_t, std::uint64_t> count_objects(const fs::path& root) {
  return count_files_below((lirn_path(root) / "objects").string()).value_or(std::make_pair(0, 0));
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  LIRN_ASSIGN_OR_RETURN(TempFile tmp, TempFile::create_beside(path));
  LIRN_TRY(tmp.write_all(bytes));
  return tmp.commit_as(path);
}

std::string short_hash(std::string_view id) {
  // Seven characters, not bytes: count only the bytes that start a UTF-8 character.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if ((static_cast<unsigned char>(id[i]) & 0xC0) != 0x80) {
      if (chars == 7) {
        return std::string(id.substr(0, i));
      }
      ++chars;
    }
  }
  return std::string(id);
}

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) {
    return std::to_string(bytes) + " B";
  }
  static constexpr const char* k_units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  const char* unit = "PiB";
  for (const char* candidate : k_units) {
    value /= 1024.0;
    if (value < 1024.0) {
      unit = candidate;
      break;
    }
  }
  if (unit[0] == 'P') {
    value /= 1024.0;
  }
  // printf rounds the exact binary value to the nearest tenth, ties to even.
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

}  // namespace lirn_gui_lib::engine::store

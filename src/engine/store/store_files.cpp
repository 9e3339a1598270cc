// The parts of the store that look at files without reading objects whole: the type peek, the
// store count, atomic replacement, and the texts for ids and sizes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
constexpr std::size_t k_peek_read = 1024;
constexpr std::size_t k_peek_inflate = 64;
}  // namespace

Result<std::optional<ObjectType>> peek_object_type_at(const fs::path& object_file) {
  // O_NONBLOCK: a FIFO in the store must not hang a scan of every object.
  Fd fd(::open(object_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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

std::optional<ObjectType> peek_object_type_of(std::string_view file_start) {
  const Bytes head = inflate_head(file_start.substr(0, k_peek_read), k_peek_inflate);
  if (head.empty()) {
    return std::nullopt;
  }
  const std::string_view word = std::string_view(head).substr(0, head.find(' '));
  if (!is_valid_utf8(word)) {
    return std::nullopt;
  }
  return object::type_from_word(word);
}

std::pair<std::uint64_t, std::uint64_t> count_objects(const fs::path& root) {
  // Every regular file below objects, at any depth; links are neither counted nor followed.
  // Each folder is read through its own descriptor, so a file's size costs one stat relative to
  // it instead of a walk of the whole path, and the listing's own file type spares most lookups.
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> folders{(lirn_path(root) / "objects").string()};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      return {0, 0};
    }
    const int dir_fd = ::dirfd(dir);
    bool failed = false;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        failed = errno != 0;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      unsigned char type = entry->d_type;
      struct stat st {};
      bool have_stat = false;
      if (type == DT_UNKNOWN) {
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          continue;  // gone, or its kind cannot be told: not a file to count
        }
        have_stat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        folders.push_back(folder + "/" + entry->d_name);
        continue;
      }
      if (type != DT_REG) {
        continue;
      }
      ++count;
      if (!have_stat && ::fstatat(dir_fd, entry->d_name, &st, 0) != 0) {
        continue;  // removed since it was listed: counted, with no size
      }
      bytes += static_cast<std::uint64_t>(st.st_size);
    }
    ::closedir(dir);
    if (failed) {
      return {0, 0};
    }
  }
  return {count, bytes};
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

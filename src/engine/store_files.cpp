// The parts of the store that look at files without reading objects whole: the type peek, the
// store count, atomic replacement, and the texts for ids and sizes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/fd.hpp"
#include "engine/object.hpp"
#include "engine/store.hpp"
#include "engine/temp_file.hpp"
#include "engine/utf8.hpp"
#include "engine/zlib_codec.hpp"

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
  const Bytes head = inflate_head(std::string_view(buffer, static_cast<std::size_t>(n)), k_peek_inflate);
  if (head.empty()) {
    return std::optional<ObjectType>();
  }
  const std::string_view word = std::string_view(head).substr(0, head.find(' '));
  if (!is_valid_utf8(word)) {
    return std::optional<ObjectType>();
  }
  return object::type_from_word(word);
}

std::pair<std::uint64_t, std::uint64_t> count_objects(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  fs::recursive_directory_iterator it(lirn_path(root) / "objects", fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    return {0, 0};
  }
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  for (const fs::directory_entry& entry : entries) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || entry.is_symlink(type_ec)) {
      continue;
    }
    ++count;
    std::error_code size_ec;
    const std::uintmax_t size = fs::file_size(entry.path(), size_ec);
    bytes += size_ec ? 0 : size;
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

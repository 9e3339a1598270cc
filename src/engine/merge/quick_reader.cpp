#include "engine/merge/quick_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "engine/fd.hpp"
#include "engine/store/store.hpp"
#include "engine/store/zlib_codec.hpp"

namespace lirn_gui_lib::engine::merge {

namespace {

constexpr std::size_t k_id_length = 64;

}  // namespace

QuickReader::QuickReader(const std::filesystem::path& root)
    : m_objects(::open((store::lirn_path(root) / "objects").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

QuickReader::~QuickReader() {
  if (m_objects >= 0) {
    ::close(m_objects);
  }
}

std::optional<Bytes> QuickReader::read(const std::string& id, ObjectType type) {
  if (m_objects < 0 || id.size() != k_id_length || !store::is_hex_id_text(id)) {
    return std::nullopt;
  }
  std::array<char, k_id_length + 2> name{};
  name[0] = id[0];
  name[1] = id[1];
  name[2] = '/';
  std::copy(id.begin() + 2, id.end(), name.begin() + 3);
  // No link is followed, at the shard folder as at the file, as everywhere else in the store.
  const Fd fd = open_below(m_objects, name.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd.valid()) {
    return std::nullopt;
  }
  // A regular file reads short only at its end, so a read that does not fill the buffer holds
  // the whole file.
  const ssize_t got = ::read(fd.get(), m_buffer.data(), m_buffer.size());
  if (got <= 0 || static_cast<std::size_t>(got) == m_buffer.size()) {
    return std::nullopt;
  }
  // Inflated in one step without reading the framing first (the object is small): the framing
  // must then state exactly what came out.
  auto raw = store::zlib_decompress(std::string_view(m_buffer.data(), static_cast<std::size_t>(got)));
  if (!raw) {
    return std::nullopt;
  }
  const std::string_view inflated = *raw;
  auto head = store::parse_stated_head(inflated.substr(0, store::k_stated_head_bytes),
                                       inflated.size() <= store::k_stated_head_bytes);
  if (!head || head->type != type || head->header_size > inflated.size() ||
      inflated.size() - head->header_size != head->content_size) {
    return std::nullopt;
  }
  raw->erase(0, head->header_size);
  return std::move(*raw);
}

}  // namespace lirn_gui_lib::engine::merge

/*
 * Serves a stored blob in pieces: a delta is rebuilt whole into memory and copied out from an
 * offset, while any other object keeps the store's object reader and is inflated on each fill.
 */
#include "engine/store/blob_stream.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lirn_gui_lib::engine::store {

Result<BlobStream> BlobStream::open(const fs::path& root, std::string_view id) {
  BlobStream stream;
  LIRN_ASSIGN_OR_RETURN(ObjectReader reader, ObjectReader::open(root, id));
  if (reader.type() == ObjectType::Delta) {
    LIRN_ASSIGN_OR_RETURN(auto object, read_object(root, id));
    stream.m_memory = std::move(object.second);
    stream.m_size = stream.m_memory.size();
    return stream;
  }
  stream.m_size = reader.content_size();
  stream.m_reader.emplace(std::move(reader));
  return stream;
}

Result<std::size_t> BlobStream::fill(char* out, std::size_t len) {
  if (!m_reader) {
    // m_offset never passes the buffer's size, so n is 0 once the rebuilt delta is used up.
    const std::size_t n = std::min(len, m_memory.size() - m_offset);
    std::memcpy(out, m_memory.data() + m_offset, n);
    m_offset += n;
    return n;
  }
  std::size_t have = 0;
  // One read may return fewer bytes than asked, so it loops; a 0 ends it early.
  while (have < len) {
    LIRN_ASSIGN_OR_RETURN(const std::size_t n, m_reader->read(out + have, len - have));
    if (n == 0) {
      break;
    }
    have += n;
  }
  return have;
}

}  // namespace lirn_gui_lib::engine::store

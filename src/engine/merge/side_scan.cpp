#include "engine/merge/side_scan.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/content_text.hpp"
#include "engine/store/blob_stream.hpp"

namespace lirn_gui_lib::engine::merge {

namespace {

// Bytes of a character from its lead byte; only called for a lead byte find_utf8_error accepted.
std::size_t character_width(unsigned char lead) {
  if (lead >= 0xF0U) {
    return 4;
  }
  return lead >= 0xE0U ? 3 : 2;
}

constexpr std::size_t k_piece_bytes = 256u << 10;

}  // namespace

bool Utf8Stream::feed(std::string_view piece) {
  if (m_bad) {
    return false;
  }
  if (!m_carry.empty()) {
    const std::size_t width = character_width(static_cast<unsigned char>(m_carry[0]));
    const std::size_t take = std::min(width - m_carry.size(), piece.size());
    m_carry.append(piece.substr(0, take));
    piece.remove_prefix(take);
    const auto error = find_utf8_error(m_carry);
    if (error && error->length) {
      m_bad = true;
      return false;
    }
    if (m_carry.size() < width) {
      return true;
    }
    m_carry.clear();
  }
  const auto error = find_utf8_error(piece);
  if (!error) {
    return true;
  }
  if (error->length) {
    m_bad = true;
    return false;
  }
  m_carry.assign(piece.substr(error->index));
  return true;
}

Result<ScannedSide> scan_side(const std::filesystem::path& root, const std::string& id, KeepWhole keep,
                              std::size_t head_bytes) {
  LIRN_ASSIGN_OR_RETURN(store::BlobStream reader, store::BlobStream::open(root, id));
  return scan_side(std::move(reader), keep, head_bytes);
}

Result<ScannedSide> scan_side(store::BlobStream reader, KeepWhole keep, std::size_t head_bytes) {
  ScannedSide side;
  side.size = reader.size();
  Utf8Stream utf8;
  const std::unique_ptr<char[]> piece(new char[k_piece_bytes]);  // not zero-filled: reads overwrite it
  LIRN_ASSIGN_OR_RETURN(std::size_t n, reader.fill(piece.get(), k_piece_bytes));
  Bytes whole;
  if (keep == KeepWhole::Yes && n > 0 && utf8.feed(std::string_view(piece.get(), n))) {
    // The start is text: the rest is inflated straight into the content's own buffer (copying
    // each piece over would cost a pass over the whole text). A side that is not text never gets
    // this far when its first piece shows it, which is where binary files show it.
    whole.resize(side.size);
    std::memcpy(whole.data(), piece.get(), n);
    std::size_t have = n;
    while (have < whole.size()) {
      LIRN_ASSIGN_OR_RETURN(n, reader.fill(whole.data() + have, std::min(k_piece_bytes, whole.size() - have)));
      if (n == 0) {
        break;
      }
      if (!utf8.feed(std::string_view(whole.data() + have, n))) {
        return side;
      }
      have += n;
    }
    // The end of the stream, which must come exactly at the stated size.
    LIRN_ASSIGN_OR_RETURN(n, reader.fill(piece.get(), 1));
    side.text = utf8.finish() && have == whole.size();
    if (side.text) {
      side.head = whole.substr(0, head_bytes);
      side.whole = std::move(whole);
    }
    return side;
  }
  while (n > 0) {
    const std::string_view got(piece.get(), n);
    if (!utf8.feed(got)) {
      side.head.clear();
      return side;
    }
    if (side.head.size() < head_bytes) {
      side.head.append(got.substr(0, head_bytes - side.head.size()));
    }
    LIRN_ASSIGN_OR_RETURN(n, reader.fill(piece.get(), k_piece_bytes));
  }
  side.text = utf8.finish();
  if (side.text && keep == KeepWhole::Yes) {
    side.whole = Bytes();  // an empty side: a longer text was kept above
  }
  return side;
}

}  // namespace lirn_gui_lib::engine::merge

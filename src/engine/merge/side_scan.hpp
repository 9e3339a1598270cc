// Learning whether one stored side of a merged file is text without holding it whole when it is
// not: the side is streamed and the read stops at the first byte that is not UTF-8. A large
// binary file (a video, say) is thus known for what it is after its first piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/store/blob_stream.hpp"

namespace lirn_gui_lib::engine::merge {

// Strict UTF-8 (what is_valid_utf8 accepts) over bytes that arrive in pieces: a character may
// be split between two pieces.
class Utf8Stream {
 public:
  // False once the bytes so far can no longer be the start of valid UTF-8.
  bool feed(std::string_view piece);
  // Whether everything fed is valid UTF-8 that ends on a character boundary.
  bool finish() const { return !m_bad && m_carry.empty(); }

 private:
  std::string m_carry;  // the start of a character the next piece completes
  bool m_bad = false;
};

struct ScannedSide {
  std::uint64_t size = 0;
  bool text = false;  // valid UTF-8 over its whole length
  // The whole content, when asked for and the side is text.
  std::optional<Bytes> whole;
  // At least the first `head_bytes` asked for (all of a shorter side), when the side is text.
  Bytes head;
};

enum class KeepWhole : std::uint8_t { No, Yes };

// Reads the blob `id` as far as it takes to learn whether it is text. The store's errors for a
// blob that cannot be read.
Result<ScannedSide> scan_side(const std::filesystem::path& root, const std::string& id, KeepWhole keep,
                              std::size_t head_bytes);
// The same over a blob already opened (its size looked at first, say).
Result<ScannedSide> scan_side(store::BlobStream reader, KeepWhole keep, std::size_t head_bytes);

}  // namespace lirn_gui_lib::engine::merge

#include "engine/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace lirn_gui_lib::engine {

// Hand-written: none of our libraries exposes a strict validator (ranges as in RFC 3629, table 3-7).
bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Stored texts are mostly ASCII: eight bytes at a time while no byte has its high bit set.
    while (n - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) {
        break;
      }
      i += 8;
    }
    if (i == n) {
      break;
    }
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) {
        lo = 0xA0;  // overlong
      } else if (b == 0xED) {
        hi = 0x9F;  // surrogates
      }
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) {
        lo = 0x90;  // overlong
      } else if (b == 0xF4) {
        hi = 0x8F;  // above U+10FFFF
      }
    } else {
      return false;
    }
    if (n - i < len) {
      return false;
    }
    if (p[i + 1] < lo || p[i + 1] > hi) {
      return false;
    }
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        return false;
      }
    }
    i += len;
  }
  return true;
}

}  // namespace lirn_gui_lib::engine

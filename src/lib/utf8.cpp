/*
 * Checks strict UTF-8 in one pass. Each lead byte fixes the sequence length and the range allowed
 * for the second byte; every later byte must be a continuation byte in 0x80..0xBF.
 */
#include "lib/utf8.hpp"

#include <cstdint>

namespace lirn_gui_lib::lib {

// Hand-written: the standard library has no validator, and nlohmann only checks inside strings.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<std::uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // 0xC0 and 0xC1 are never accepted, since they could only start overlong two-byte forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 == 0xE0) {
      len = 3;
      // Raising the second byte's floor to 0xA0 rejects overlong three-byte forms.
      lo = 0xA0;
    } else if (b0 >= 0xE1 && b0 <= 0xEC) {
      len = 3;
    } else if (b0 == 0xED) {
      len = 3;
      hi = 0x9F;  // excludes the surrogates
    } else if (b0 >= 0xEE && b0 <= 0xEF) {
      len = 3;
    } else if (b0 == 0xF0) {
      len = 4;
      // A floor of 0x90 rejects overlong four-byte forms. The 0x8F ceiling after 0xF4 stops at
      // U+10FFFF.
      lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
      len = 4;
    } else if (b0 == 0xF4) {
      len = 4;
      hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails. For example, E2 82 at the very end fails,
    // while E2 82 AC passes.
    if (n - i < len) {
      return false;
    }
    const auto b1 = static_cast<std::uint8_t>(bytes[i + 1]);
    if (b1 < lo || b1 > hi) {
      return false;
    }
    for (std::size_t k = 2; k < len; ++k) {
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) {
        return false;
      }
    }
    i += len;
  }
  return true;
}

}  // namespace lirn_gui_lib::lib

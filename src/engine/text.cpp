/*
 * Turns arbitrary bytes into well-formed UTF-8 and strips Unicode white space from both ends of a
 * text. Both build on sequence_length, which checks one sequence against the same ranges as
 * is_valid_utf8 and, for a bad one, reports how many bytes it spans. decode_at then turns a
 * sequence already checked into its code point for the white-space test.
 */
#include "engine/text.hpp"

#include <cstdint>

namespace lirn_gui_lib::engine::text {

namespace {

// Length of the valid UTF-8 sequence at the front of bytes, or 0 with `bad` set to the length
// of the maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t& bad) {
  // Precondition: bytes is not empty; every caller passes a suffix that starts before the end.
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) {
    return 1;
  }
  // need counts continuation bytes; lo and hi narrow only the first of them, which keeps out
  // overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) {
      lo = 0xA0;
    } else if (b0 == 0xED) {
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) {
      lo = 0x90;
    } else if (b0 == 0xF4) {
      hi = 0x8F;
    }
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // Truncated at the end: the i bytes seen so far are the ill-formed subpart, so "\xE2\x82" as
    // the last two bytes gives bad = 2 and one U+FFFD.
    if (i >= bytes.size()) {
      bad = i;
      return 0;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // Bytes 0 to i-1 form the subpart and byte i is judged afresh: "\xE0\x80" gives bad = 1, so
      // the 0x80 then gets a U+FFFD of its own.
      bad = i;
      return 0;
    }
  }
  return need + 1;
}

// len must be a length sequence_length returned for this position; the default case is the
// four-byte form.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(bytes.substr(pos), bad);
    if (len == 0) {
      // U+FFFD in UTF-8.
      out += "\xEF\xBF\xBD";
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  // Front: decode forwards.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(text.substr(start), bad);
    if (len == 0 || !is_white_space(decode_at(text, start, len))) {
      break;
    }
    start += len;
  }
  // Back: step to the start of each trailing sequence.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    // Steps back over at most three continuation bytes and never past start, so a run of stray
    // continuation bytes cannot walk into the trimmed front.
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) {
      --begin;
    }
    std::size_t bad = 0;
    const std::size_t len = sequence_length(text.substr(begin, end - begin), bad);
    // The bytes found must be exactly one valid sequence ending at end; a stray continuation byte
    // or a broken sequence stops the trim there.
    if (len != end - begin || !is_white_space(decode_at(text, begin, len))) {
      break;
    }
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace lirn_gui_lib::engine::text

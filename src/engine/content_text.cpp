#include "engine/content_text.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace lirn_gui_lib::engine {

namespace {

constexpr std::array<std::string_view, 40> k_binary_extensions = {
    "a",   "o",   "so",  "db",  "7z",  "gz",  "bin", "exe",  "dll",  "dat",  "pak",   "zip",   "rar",   "tar",
    "pdf", "doc", "xls", "ppt", "jar", "pyc", "obj", "lib",  "mp3",  "wav",  "mp4",   "mov",   "avi",   "ttf",
    "otf", "psd", "iso", "wasm", "docx", "xlsx", "pptx", "woff", "dylib", "class", "woff2", "sqlite"};

// `lower` is all lower case; only ASCII letters of `text` are folded.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (folded != lower[i]) {
      return false;
    }
  }
  return true;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

}  // namespace

// Hand-written: the caller needs the position and length of the first bad sequence (for the
// page's error text), which no validator among our libraries reports. Also the check behind
// split_preview_content, where its ASCII fast path pays off on large files.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
  const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80U) {
      // Most texts are mostly ASCII: skip it eight bytes at a time.
      while (i + 8 <= n) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, sizeof(word));
        if ((word & 0x8080808080808080ULL) != 0) {
          break;
        }
        i += 8;
      }
      while (i < n && p[i] < 0x80U) {
        ++i;
      }
      continue;
    }
    const unsigned char lead = p[i];
    std::size_t width = 0;
    // The second byte's range is narrower after some lead bytes: that is what rules out
    // overlong forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
      width = 2;
    } else if (lead == 0xE0U) {
      width = 3;
      low = 0xA0U;
    } else if (lead == 0xEDU) {
      width = 3;
      high = 0x9FU;
    } else if (lead >= 0xE1U && lead <= 0xEFU) {
      width = 3;
    } else if (lead == 0xF0U) {
      width = 4;
      low = 0x90U;
    } else if (lead == 0xF4U) {
      width = 4;
      high = 0x8FU;
    } else if (lead >= 0xF1U && lead <= 0xF3U) {
      width = 4;
    } else {
      return Utf8Error{i, 1};
    }
    if (i + 1 >= n) {
      return Utf8Error{i, std::nullopt};
    }
    if (p[i + 1] < low || p[i + 1] > high) {
      return Utf8Error{i, 1};
    }
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) {
        return Utf8Error{i, std::nullopt};
      }
      if (!is_continuation(p[i + k])) {
        return Utf8Error{i, k};
      }
    }
    i += width;
  }
  return std::nullopt;
}

std::string describe_utf8_error(const Utf8Error& error) {
  if (error.length) {
    return "invalid utf-8 sequence of " + std::to_string(*error.length) + " bytes from index " +
           std::to_string(error.index);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(error.index);
}

std::string encode_base64(std::string_view bytes) {
  // The codecs use no state of their own, but libsodium asks to be initialised before any use.
  [[maybe_unused]] static const int initialised = sodium_init();
  constexpr int k_variant = sodium_base64_VARIANT_ORIGINAL;
  const std::size_t encoded_size = sodium_base64_ENCODED_LEN(bytes.size(), k_variant);  // with the final zero
  std::string encoded(encoded_size, '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), k_variant);
  encoded.resize(encoded_size - 1);
  return encoded;
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

bool has_binary_extension(std::string_view path) {
  const std::optional<std::string_view> extension = path_extension(path);
  if (!extension || extension->empty()) {
    return false;
  }
  // Compared in place rather than lowered into a buffer first: no copy, and nothing for the
  // optimiser to mistake for a write past a fixed-size array.
  return std::any_of(k_binary_extensions.begin(), k_binary_extensions.end(),
                     [&](std::string_view listed) { return equals_ignoring_ascii_case(*extension, listed); });
}

bool has_control_character_near_start(std::string_view text) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = p[i];
    if (is_continuation(byte)) {
      continue;
    }
    if (++characters > k_control_scan_chars) {
      return false;
    }
    if ((byte < 0x20U && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7FU) {
      return true;
    }
    // U+0080 to U+009F are encoded as 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xC2U && i + 1 < text.size() && p[i + 1] >= 0x80U && p[i + 1] <= 0x9FU) {
      return true;
    }
  }
  return false;
}

bool has_picture_extension(std::string_view path) {
  static constexpr std::array<std::string_view, 7> k_pictures = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico"};
  const std::optional<std::string_view> extension = path_extension(path);
  return extension && std::any_of(k_pictures.begin(), k_pictures.end(), [&](std::string_view listed) {
           return equals_ignoring_ascii_case(*extension, listed);
         });
}

bool summarised_when_binary(std::string_view path, std::optional<std::uint64_t> old_size,
                            std::optional<std::uint64_t> new_size, const BinaryLimits& limits) {
  const std::uint64_t old_bytes = old_size.value_or(0);
  const std::uint64_t new_bytes = new_size.value_or(0);
  if (old_bytes <= limits.record_max_bytes && new_bytes <= limits.record_max_bytes - old_bytes) {
    return false;
  }
  return !(has_picture_extension(path) && old_bytes <= limits.picture_max_bytes &&
           new_bytes <= limits.picture_max_bytes);
}

bool piece_counts_as_binary(std::string_view piece, bool is_whole) {
  const std::optional<Utf8Error> error = find_utf8_error(piece);
  if (error && (error->length || is_whole)) {
    return true;
  }
  // Up to a sequence the piece's end cut, the piece is text.
  return has_control_character_near_start(piece.substr(0, error ? error->index : piece.size()));
}

std::optional<std::size_t> first_differing_byte(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Equal blocks are passed over by memcmp; only the block that differs is looked at byte by byte.
  constexpr std::size_t k_block = 4096;
  for (std::size_t i = 0; i < n; i += k_block) {
    const std::size_t block = std::min(k_block, n - i);
    if (std::memcmp(a.data() + i, b.data() + i, block) != 0) {
      std::size_t k = 0;
      while (a[i + k] == b[i + k]) {
        ++k;
      }
      return i + k;
    }
  }
  return std::nullopt;
}

std::uint64_t binary_head_offset(std::uint64_t first_difference, std::size_t head_bytes) {
  if (first_difference < head_bytes) {
    return 0;
  }
  const std::uint64_t row = first_difference / k_binary_head_row_bytes;
  return row < k_binary_head_rows_before ? 0 : (row - k_binary_head_rows_before) * k_binary_head_row_bytes;
}

std::uint64_t count_differing_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::uint64_t count = 0;
  std::size_t i = 0;
  // Changed regions are usually few: equal blocks are passed over by memcmp, and a block that
  // differs is counted eight bytes at a time (a word's equal bytes are its zero bytes after xor).
  constexpr std::size_t k_block = 4096;
  constexpr std::uint64_t k_low7 = 0x7F7F7F7F7F7F7F7FULL;
  while (i < n) {
    const std::size_t block = std::min(k_block, n - i);
    if (std::memcmp(a.data() + i, b.data() + i, block) != 0) {
      std::size_t k = 0;
      for (; k + 8 <= block; k += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a.data() + i + k, 8);
        std::memcpy(&y, b.data() + i + k, 8);
        const std::uint64_t diff = x ^ y;
        // High bit of each byte set exactly where that byte of diff is non-zero.
        const std::uint64_t nonzero = (((diff & k_low7) + k_low7) | diff) & ~k_low7;
        count += static_cast<std::uint64_t>(__builtin_popcountll(nonzero));
      }
      for (; k < block; ++k) {
        count += a[i + k] != b[i + k] ? 1 : 0;
      }
    }
    i += block;
  }
  return count;
}

PreviewContent split_checked_content(Bytes bytes, bool is_text) {
  PreviewContent content;
  if (is_text) {
    content.text = std::move(bytes);
  } else {
    content.base64 = encode_base64(bytes);
  }
  return content;
}

PreviewContent split_preview_content(Bytes bytes) {
  const bool is_text = !find_utf8_error(bytes);
  return split_checked_content(std::move(bytes), is_text);
}

bool shown_as_text(std::string_view path, std::string_view bytes) {
  return !has_binary_extension(path) && !find_utf8_error(bytes);
}

PreviewContent split_preview_content_for_path(std::string_view path, Bytes bytes) {
  const bool is_text = shown_as_text(path, bytes);
  return split_checked_content(std::move(bytes), is_text);
}

std::size_t first_part_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text.size();
  }
  // A prefix ends at a line end after "\n", or after a "\r" that does not start a "\r\n".
  for (std::size_t end = limit; end > 0; --end) {
    const char last = text[end - 1];
    if (last == '\n' || (last == '\r' && text[end] != '\n')) {
      return end;
    }
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  // A lone "\r" would read as a line end of its own: the cut keeps "\r\n" together.
  if (end > 1 && text[end - 1] == '\r' && text[end] == '\n') {
    --end;
  }
  if (end == 0) {
    end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      ++end;
    }
  }
  return end;
}

}  // namespace lirn_gui_lib::engine

// How a file's bytes travel to the page: as text when they can be shown as text, otherwise as
// standard base64. Pure functions of the bytes and the path; nothing here reads a repository.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine {

// The first place where bytes stop being UTF-8. `index` counts the valid bytes before it.
// `length` is the size of the invalid sequence (1 to 3 bytes); it is absent when the bytes end
// inside a sequence that more bytes could still have completed.
struct Utf8Error {
  std::size_t index = 0;
  std::optional<std::size_t> length;
  bool operator==(const Utf8Error&) const = default;
};

// Strict UTF-8, accepting exactly what is_valid_utf8 (engine/utf8.hpp) accepts: no overlong
// forms, no surrogates (U+D800 to U+DFFF), nothing above U+10FFFF. Returns no error for valid
// bytes, the empty text included.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

// "invalid utf-8 sequence of {length} bytes from index {index}", or, without a length,
// "incomplete utf-8 byte sequence from index {index}".
std::string describe_utf8_error(const Utf8Error& error);

// Standard base64: alphabet A-Z, a-z, 0-9, '+', '/', padded with '='. The empty input gives "".
std::string encode_base64(std::string_view bytes);

// The text after the last '.' of the last '/'-separated component of `path`. Absent when that
// component has no '.', or when its only '.' is its first character (".bin"); empty when it
// ends in '.'. The result is a view into `path`.
std::optional<std::string_view> path_extension(std::string_view path);

// Whether the extension of `path`, lower-cased in ASCII only, is one of the 40 extensions whose
// files always travel as base64 (archives, executables, media, fonts, office documents ...).
bool has_binary_extension(std::string_view path);

// Number of characters (not bytes) at the start of a text that the control-character test reads.
inline constexpr std::size_t k_control_scan_chars = 4096;

// Whether `text` (valid UTF-8) holds a control character, U+0000 to U+001F or U+007F to U+009F,
// other than tab, line feed and carriage return, among its first k_control_scan_chars
// characters. Such a text is kept as text but gets no line diff.
bool has_control_character_near_start(std::string_view text);

// The largest file content that travels to the page whole (a side of a file diff or of a merge
// preview). A larger file is not read for the page at all: holding it, and its text or base64
// besides, would take memory in proportion to it.
inline constexpr std::uint64_t k_max_page_content_size = 256ull * 1024 * 1024;

// Length of the first part of `text`: the longest prefix of at most `limit` bytes that ends at a
// line end; when the first line alone is longer, the longest such prefix that ends on a UTF-8
// character boundary (at least the first character, so a non-empty text never gives nothing).
std::size_t first_part_length(std::string_view text, std::size_t limit);

// When a changed file that counts as binary travels as a summary (its sides' bytes from a little
// before where they first differ, their sizes and how many positions differ) instead of whole.
// The page shows a binary file as a few kilobytes of its bytes and a count, so sending more than
// that only costs time and memory; pictures of the kinds
// the page previews travel whole up to their own limit so that the preview can draw them.
inline constexpr std::uint64_t k_binary_record_max_bytes = 1u << 20;  // present sides together
inline constexpr std::size_t k_binary_head_bytes = 4096;              // of each side, in a summary
inline constexpr std::uint64_t k_picture_record_max_bytes = 8u << 20;  // each present side
// How much of a side is read to tell a binary file before reading it whole, and the piece in
// which sides are read while they are compared.
inline constexpr std::size_t k_binary_probe_bytes = 64u << 10;

struct BinaryLimits {
  std::uint64_t record_max_bytes = k_binary_record_max_bytes;
  std::size_t head_bytes = k_binary_head_bytes;
  std::uint64_t picture_max_bytes = k_picture_record_max_bytes;
  std::size_t probe_bytes = k_binary_probe_bytes;
};

// Whether the extension of `path` (ASCII case-insensitive) is one the page draws as a picture:
// png, jpg, jpeg, gif, webp, bmp, ico.
bool has_picture_extension(std::string_view path);

// Whether a file whose present sides have these sizes (absent: no such side) is sent as a summary
// once it counts as binary: the sides together are larger than the limit, unless it is a picture
// whose every present side is within the picture limit.
bool summarised_when_binary(std::string_view path, std::optional<std::uint64_t> old_size,
                            std::optional<std::uint64_t> new_size, const BinaryLimits& limits);

// Whether the start of a side (or, with `is_whole`, all of it) makes its file count as binary
// whatever its extension: bytes that are not UTF-8 or a control character near the start
// (has_control_character_near_start). Of a start only, a UTF-8 sequence cut by its end does not
// count against it.
bool piece_counts_as_binary(std::string_view piece, bool is_whole);

// Positions at which two byte runs of the same length differ.
std::uint64_t count_differing_bytes(std::string_view a, std::string_view b);

// The first position at which two byte runs of the same length differ; absent when equal.
std::optional<std::size_t> first_differing_byte(std::string_view a, std::string_view b);

// A summary's heads show where a file changed: the page draws them as rows of 16 bytes, and a
// few rows of what comes before the change let the eye find it in what did not.
inline constexpr std::size_t k_binary_head_row_bytes = 16;
inline constexpr std::size_t k_binary_head_rows_before = 4;

// Where each side's head begins for a file whose sides first differ at `first_difference`: 0
// when that lies within the first `head_bytes`, else the start of the 16-byte row four rows before
// the row that holds it (never before 0, which only limits smaller than four rows reach).
std::uint64_t binary_head_offset(std::uint64_t first_difference, std::size_t head_bytes);

// One side of a file prepared for the page: exactly one of the two is set.
struct PreviewContent {
  std::optional<std::string> text;
  std::optional<std::string> base64;
  bool operator==(const PreviewContent&) const = default;
};

// Valid UTF-8 gives the text itself (moved, not copied), anything else its base64.
PreviewContent split_preview_content(Bytes bytes);
// The same for bytes whose UTF-8 test the caller has already made (`is_text`).
PreviewContent split_checked_content(Bytes bytes, bool is_text);

// Whether a file's bytes travel as text in a file diff: valid UTF-8 whose path has no binary
// extension.
bool shown_as_text(std::string_view path, std::string_view bytes);

// As split_preview_content, except that a path with a binary extension always gives base64,
// even for valid UTF-8 and for an empty file.
PreviewContent split_preview_content_for_path(std::string_view path, Bytes bytes);

}  // namespace lirn_gui_lib::engine

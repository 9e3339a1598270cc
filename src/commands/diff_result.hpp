// What the page receives for one changed file: both contents as the engine prepared them, plus
// a line diff unless the file counts as binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/bounded_rows.hpp"
#include "diff/myers.hpp"
#include "engine/content_text.hpp"
#include "engine/repo/file_diff.hpp"
#include "lib/json_text.hpp"

namespace lirn_gui_lib::commands {

// A text file whose two sides together pass this many bytes is sent in the bounded form: the
// first part of each text, and only the changed rows with a little context around them. Whole
// texts plus a row per line would make a reply several times the file's size that the page
// could not show anyway.
inline constexpr std::uint64_t k_full_record_max_bytes = 1u << 20;
// A text file whose two sides together hold more lines than this is sent in the bounded form
// too, whatever its bytes: each line of a whole record is a row of its own, and short lines make
// rows cost many times their text.
inline constexpr std::size_t k_full_record_max_lines = 50'000;
// A text file with a line longer than this (bytes, its line end included) is sent in the bounded
// form too: a whole record would carry the line twice over (its text and its row) whatever its
// other sizes. A row of a bounded record carries at most this much of its line, so one very long
// line can neither fill the row budget alone nor crowd out the other side of its change.
inline constexpr std::size_t k_record_max_line_bytes = 2'000;
// A comparison's listing carries whole records up to this many rows in all (in path order); the
// files after them are listed unloaded, as files whose record takes the bounded form always are.
inline constexpr std::size_t k_listing_max_rows = 100'000;
// The first part of a text in a bounded record: enough for the page to open the file with.
inline constexpr std::size_t k_record_preview_bytes = 64u << 10;
// The unchanged rows the page keeps visible around a changed block when it folds the rest.
inline constexpr std::size_t k_record_context_lines = 3;
// A bounded record carries at most this many rows and this much line text.
inline constexpr std::size_t k_record_max_rows = 100'000;
inline constexpr std::size_t k_record_max_row_bytes = 8u << 20;

struct RecordLimits {
  std::uint64_t full_record_max_bytes = k_full_record_max_bytes;
  std::size_t full_record_max_lines = k_full_record_max_lines;
  std::size_t full_record_max_line_bytes = k_record_max_line_bytes;
  std::size_t listing_max_rows = k_listing_max_rows;
  engine::BinaryLimits binary = {};
  std::size_t preview_bytes = k_record_preview_bytes;
  diff::RowLimits rows{k_record_context_lines, k_record_max_rows, k_record_max_row_bytes, k_record_max_line_bytes};
};

// What a bounded record carries besides the first parts: its rows and each whole side's size
// (absent for a side that does not exist).
struct BoundedRecord {
  diff::BoundedDiff diff;
  std::optional<std::uint64_t> old_size;
  std::optional<std::uint64_t> new_size;
  bool operator==(const BoundedRecord&) const = default;
};

struct DiffFileResult {
  engine::repo::FileDiff file;           // in the bounded form, each text is its first part only
  std::optional<diff::DiffResult> diff;  // the full form's line diff; absent for a binary file, or
                                         // when both sides are absent
  std::optional<BoundedRecord> bounded;  // set instead of diff for a large text file
};

// The first part of a text (engine/content_text.hpp), as a bounded record keeps it.
using engine::first_part_length;

// Lines of a text (a line ends after "\n", after "\r\n" or after a lone "\r"; text after the last
// line end is a last line) and the bytes of its longest line, line end included.
struct TextShape {
  std::size_t lines = 0;
  std::size_t longest_line = 0;
  bool operator==(const TextShape&) const = default;
};
TextShape text_shape(std::string_view text);

// Binary: either side sent as base64, an extension of the fixed binary list, or a control
// character other than tab, LF and CR among the first 4,096 characters of either text.
bool is_binary_file_diff(const engine::repo::FileDiff& file);

// What a file's record holds besides its contents: no line diff (a binary file, summarised or
// not, or a file without contents), a line diff of every line, or the bounded form's rows.
enum class RecordForm : std::uint8_t { NoLines, Whole, Bounded };

// The bounded form is taken by texts whose sides together pass limits.full_record_max_bytes,
// hold more than limits.full_record_max_lines lines, or have a line longer than
// limits.full_record_max_line_bytes.
RecordForm record_form(const engine::repo::FileDiff& file, const RecordLimits& limits = RecordLimits{});

// Decides binary, and line-diffs the texts otherwise (an absent side counts as empty). The
// contents are moved over unchanged, except in the bounded form (record_form), where only their
// first parts are kept.
DiffFileResult to_diff_file_result(engine::repo::FileDiff file, const RecordLimits& limits = RecordLimits{});

// A comparison's listing (lirn_diff without paths) is bounded: a loaded file's record is whole,
// except that a file whose record takes the bounded form is listed unloaded (loaded false, no
// contents) for the page to ask for by path ...
DiffFileResult listing_record(engine::repo::FileDiff file, const RecordLimits& limits = RecordLimits{});
// ... and, over the records in order, every loaded one whose rows would take the rows of the
// records carried before it past limits.listing_max_rows is made unloaded too; a smaller one
// after it that still fits is carried.
void cap_listing_rows(std::vector<DiffFileResult>& records, const RecordLimits& limits = RecordLimits{});

// Keys: path, change_type, old_content, new_content, old_content_base64, new_content_base64,
// diff ({lines: [{tag, old_lineno, new_lineno, value}], old_count, new_count} or null); a file
// whose contents were left out of its comparison (not loaded) has a last key loaded: false.
// A bounded record's diff adds left_out, left_out_old and left_out_new (each [first, last] line
// numbers of the changed lines of that side not carried, or null), its rows include skip rows
// {tag: "skip", old_lineno, new_lineno, value: "", count}, a row carrying only part of its line
// adds line_length after value and, when the part does not start the line, line_offset after
// that, and the record ends in old_size, new_size.
// A summarised binary file's record: path, change_type, old_content and new_content (null),
// old_content_base64 and new_content_base64 (each side's bytes from head_offset on; null for a
// side that does not exist), diff (null), old_size, new_size, differing_bytes, first_difference
// (null when the sides are equal), head_offset.
lib::Json to_json(const DiffFileResult& result);
// The text to_compact(to_json(result)) gives, made without holding every row as a JSON value at
// once: a record can carry a hundred thousand rows.
std::string to_json_text(const DiffFileResult& result);
// The same text added at the end of `out`.
void append_json_text(std::string& out, const DiffFileResult& result);
// {path, kind}
lib::Json to_json(const engine::TreeDiffEntry& entry);

}  // namespace lirn_gui_lib::commands

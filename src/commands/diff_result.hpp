// What the page receives for one changed file: both contents as the engine prepared them, plus
// a line diff unless the file counts as binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "diff/bounded_rows.hpp"
#include "diff/myers.hpp"
#include "engine/repo/file_diff.hpp"
#include "lib/json_text.hpp"

namespace lirn_gui_lib::commands {

// A text file whose two sides together pass this many bytes is sent in the bounded form: the
// first part of each text, and only the changed rows with a little context around them. Whole
// texts plus a row per line would make a reply several times the file's size that the page
// could not show anyway.
inline constexpr std::uint64_t k_full_record_max_bytes = 1u << 20;
// The first part of a text in a bounded record: enough for the page to open the file with.
inline constexpr std::size_t k_record_preview_bytes = 64u << 10;
// The unchanged rows the page keeps visible around a changed block when it folds the rest.
inline constexpr std::size_t k_record_context_lines = 3;
// A bounded record carries at most this many rows and this much line text.
inline constexpr std::size_t k_record_max_rows = 100'000;
inline constexpr std::size_t k_record_max_row_bytes = 8u << 20;
// A row of a bounded record carries at most this much of its line, so one very long line can
// neither fill the row budget alone nor crowd out the other side of its change.
inline constexpr std::size_t k_record_max_line_bytes = 2'000;

struct RecordLimits {
  std::uint64_t full_record_max_bytes = k_full_record_max_bytes;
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

// Length of the first part of `text`: the longest prefix of at most `limit` bytes that ends at a
// line end; when the first line alone is longer, the longest such prefix that ends on a UTF-8
// character boundary (at least the first character, so a non-empty text never gives nothing).
std::size_t first_part_length(std::string_view text, std::size_t limit);

// Binary: either side sent as base64, an extension of the fixed binary list, or a control
// character other than tab, LF and CR among the first 4,096 characters of either text.
bool is_binary_file_diff(const engine::repo::FileDiff& file);

// Decides binary, and line-diffs the texts otherwise (an absent side counts as empty). The
// contents are moved over unchanged, except in the bounded form (text sides together larger
// than limits.full_record_max_bytes), where only their first parts are kept.
DiffFileResult to_diff_file_result(engine::repo::FileDiff file, const RecordLimits& limits = RecordLimits{});

// Keys: path, change_type, old_content, new_content, old_content_base64, new_content_base64,
// diff ({lines: [{tag, old_lineno, new_lineno, value}], old_count, new_count} or null); a file
// whose contents were left out of its comparison (not loaded) has a last key loaded: false.
// A bounded record's diff adds left_out, its rows include skip rows
// {tag: "skip", old_lineno, new_lineno, value: "", count}, a row carrying only the first part of
// its line adds line_length after value, and the record ends in old_size, new_size.
lib::Json to_json(const DiffFileResult& result);
// {path, kind}
lib::Json to_json(const engine::TreeDiffEntry& entry);

}  // namespace lirn_gui_lib::commands

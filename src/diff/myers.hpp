// Line-by-line comparison of two texts.
//
// The script is a shortest one unless the search runs past its cost bound on hard inputs (long
// texts where nearly every line differs yet recurs on both sides); it is then a correct script
// that may be longer. Either way it is compacted:
// a run of inserted or deleted lines that can slide over identical neighbouring lines to join
// another change is slid there, and in every changed block the deleted lines come before the
// inserted ones. Memory stays linear in the number of lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn_gui_lib::diff {

enum class DiffTag : unsigned char { Equal, Delete, Insert };

// "equal", "delete", "insert": the tag's text where a row leaves the engine.
std::string_view diff_tag_name(DiffTag tag);

// One row of the comparison. Line numbers count from 1; the old one is absent on an insert row,
// the new one on a delete row. `value` is the line's exact text, terminator included.
struct DiffLine {
  DiffTag tag = DiffTag::Equal;
  std::optional<std::size_t> old_lineno;
  std::optional<std::size_t> new_lineno;
  std::string value;
  bool operator==(const DiffLine&) const = default;
};

// Equal and delete rows joined give the old text byte for byte, equal and insert rows the new
// one. `old_count` is the number of delete rows and `new_count` that of insert rows.
struct DiffResult {
  std::vector<DiffLine> lines;
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  bool operator==(const DiffResult&) const = default;
};

// The compacted script of two texts without a copy of any line: each side's lines as views into
// its text (valid as long as the text is) and one mark per line, set on a deleted old line or an
// inserted new line. The unmarked lines pair up in order as the unchanged ones; walking both
// sides, every deleted line of a changed block before its inserted ones, gives the rows.
struct LineScript {
  std::vector<std::string_view> old_lines;
  std::vector<std::string_view> new_lines;
  std::vector<unsigned char> old_changed;
  std::vector<unsigned char> new_changed;
};

// The script compute_diff's rows are made from; for texts too large to turn into a row per line.
LineScript compute_line_script(std::string_view old_text, std::string_view new_text);

// Compares `old_text` with `new_text` line by line (lines as split by split_lines; two lines are
// equal only when byte-identical, terminators included). Never fails; either text may be empty.
DiffResult compute_diff(std::string_view old_text, std::string_view new_text);

}  // namespace lirn_gui_lib::diff

// The rows of a comparison too large to send whole: every changed row, a few unchanged rows of
// context around each changed block, one skip row in place of each run of unchanged lines left
// out, a cap on how many rows (and how many bytes of line text) are carried at all, and a cap on
// the text any one row carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "diff/myers.hpp"

namespace lirn_gui_lib::diff {

// How much of a long changed line a row shows before the first byte at which it differs from its
// partner: enough to read where the change sits (twenty characters even of three bytes each).
inline constexpr std::size_t k_changed_part_context_bytes = 64;

struct RowLimits {
  std::size_t context_lines = 0;  // unchanged rows kept before and after each changed block
  std::size_t max_rows = 0;       // rows carried at most, skip rows included
  std::size_t max_row_bytes = 0;  // line text carried at most, summed over the rows
  // A longer line is carried as its first part only; the budget counts the carried bytes.
  std::size_t max_line_bytes = ~std::size_t{0};
  // A long line paired with the other side's line is carried from this many bytes before where
  // the two first differ.
  std::size_t changed_part_context = k_changed_part_context_bytes;
};

// Length of the part of `line` a row carries: all of it when it is at most `limit` bytes long,
// otherwise the longest prefix of at most `limit` bytes that ends on a UTF-8 character boundary
// and does not split a "\r\n" (at least the first character, so a row never carries nothing).
std::size_t carried_line_length(std::string_view line, std::size_t limit);

// The bytes of a line a row carries: `length` bytes from `offset`.
struct LinePart {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const LinePart&) const = default;
};

// The parts two paired lines (a deleted line and the inserted line that takes its place) carry
// when either is longer than `limit`: each from the same offset, `context` bytes before the first
// byte at which they differ (later when that lets the whole differing span, common suffix left
// out, fit within the limit), then as much as carried_line_length allows. Offsets fall on
// character boundaries of both lines and never between CR and LF: a start inside a character
// moves back to its first byte, forward only when that alone lets the whole span fit. When
// neither line is longer than the limit, both are carried whole. Only the two lines are read.
std::pair<LinePart, LinePart> paired_line_parts(std::string_view old_line, std::string_view new_line,
                                                std::size_t limit, std::size_t context);

// A row of the script, or (skipped > 0) a row standing for `skipped` unchanged lines left out:
// then `line` is an Equal row with the numbers of the first left-out line and an empty value.
// A row whose line was too long carries part of it in `line.value`, the whole line's length in
// bytes in `line_length` and, when the part does not start the line, where it starts in
// `line_offset`.
struct BoundedRow {
  DiffLine line;
  std::size_t skipped = 0;
  std::optional<std::size_t> line_length;
  std::size_t line_offset = 0;
  bool operator==(const BoundedRow&) const = default;
};

// 1-based numbers of the first and the last line of a run.
struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const LineRange&) const = default;
};

// `old_count` and `new_count` count every deleted and inserted line of the script, carried or
// not; `left_out` the changed rows not carried because a limit was reached, and
// `left_out_old`/`left_out_new` the deleted and inserted lines among them (absent when none).
struct BoundedDiff {
  std::vector<BoundedRow> rows;
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  std::size_t left_out = 0;
  std::optional<LineRange> left_out_old;
  std::optional<LineRange> left_out_new;
  bool operator==(const BoundedDiff&) const = default;
};

// Rows in script order until the next one would pass a limit; nothing follows that cut. A changed
// block the limits cut keeps its first deleted and its first inserted lines together, taken in
// turn (one of each while both last) so that old and new lines are both shown, listed deletions
// first. The k-th deleted and k-th inserted lines of a block are a pair: a long line of a pair is
// carried around where the pair differs (paired_line_parts), a long line without a partner as its
// first part. Only the carried rows' text is copied.
BoundedDiff bound_rows(const LineScript& script, const RowLimits& limits);

}  // namespace lirn_gui_lib::diff

// The rows of a comparison too large to send whole: every changed row, a few unchanged rows of
// context around each changed block, one skip row in place of each run of unchanged lines left
// out, a cap on how many rows (and how many bytes of line text) are carried at all, and a cap on
// the text any one row carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "diff/myers.hpp"

namespace lirn_gui_lib::diff {

struct RowLimits {
  std::size_t context_lines = 0;  // unchanged rows kept before and after each changed block
  std::size_t max_rows = 0;       // rows carried at most, skip rows included
  std::size_t max_row_bytes = 0;  // line text carried at most, summed over the rows
  // A longer line is carried as its first part only; the budget counts the carried bytes.
  std::size_t max_line_bytes = ~std::size_t{0};
};

// Length of the part of `line` a row carries: all of it when it is at most `limit` bytes long,
// otherwise the longest prefix of at most `limit` bytes that ends on a UTF-8 character boundary
// and does not split a "\r\n" (at least the first character, so a row never carries nothing).
std::size_t carried_line_length(std::string_view line, std::size_t limit);

// A row of the script, or (skipped > 0) a row standing for `skipped` unchanged lines left out:
// then `line` is an Equal row with the numbers of the first left-out line and an empty value.
// A row whose line was too long carries its first part in `line.value` and the whole line's
// length in bytes in `line_length`.
struct BoundedRow {
  DiffLine line;
  std::size_t skipped = 0;
  std::optional<std::size_t> line_length;
  bool operator==(const BoundedRow&) const = default;
};

// `old_count` and `new_count` count every deleted and inserted line of the script, carried or
// not; `left_out` the changed rows not carried because a limit was reached.
struct BoundedDiff {
  std::vector<BoundedRow> rows;
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  std::size_t left_out = 0;
  bool operator==(const BoundedDiff&) const = default;
};

// Rows in script order until the next one would pass a limit; nothing follows that cut. A changed
// block the limits cut keeps its first deleted and its first inserted lines together, taken in
// turn (one of each while both last) so that old and new lines are both shown, listed deletions
// first. Only the carried rows' text is copied.
BoundedDiff bound_rows(const LineScript& script, const RowLimits& limits);

}  // namespace lirn_gui_lib::diff

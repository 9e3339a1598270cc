// The two-way line diff the merge is made of, for callers that need one side's changes against
// the base on their own (a file changed on one line and deleted on the other has no merge).
#pragma once

#include <string_view>
#include <vector>

#include "src/error.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::threeway_merge {

// Lines `from.count` lines of the old text from `from.start` were replaced by `to.count` lines
// of the new text from `to.start`.
struct LineChange {
  LineRange from;
  LineRange to;
  bool operator==(const LineChange&) const = default;
};

// The changes turning `old_text` into `new_text`, in order, with lines split and compared as
// merge_strings does (a line ends after each '\n', its end included) and the given algorithm.
// Fails as merge_strings does for a text of 2^31 bytes or more ("old"/"new" named as the side),
// for the patience algorithm, and when memory runs out.
Result<std::vector<LineChange>, MergeError> diff_texts(std::string_view old_text, std::string_view new_text,
                                                       DiffAlgorithm algorithm = DiffAlgorithm::Histogram);

}  // namespace lirn_gui_lib::threeway_merge

// Three-way merge of one text: base (the common ancestor), ours (the first side, whose text the
// result follows outside changes) and theirs (the second side).
#pragma once

#include <string_view>

#include "src/error.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::threeway_merge {

// Each input must be shorter than 2^31 bytes. The texts are merged as bytes: lines end after
// each '\n', and a line's end (CRLF, LF or none at the end of a text) is part of the line.
// Fails with InvalidInput for a label holding a zero byte ("Invalid base label", ...), a marker
// size above 2^31 - 1, an input too large ("{side} is too large for xdiff input size ({len})"),
// or a combination of options this library does not offer (the patience algorithm, and the
// zealous levels outside the Diff3 style, which lowers them). Fails with OutOfMemory when
// memory runs out. Never throws.
Result<MergeResult, MergeError> merge_strings(std::string_view base, std::string_view ours,
                                              std::string_view theirs, const MergeOptions& options);

}  // namespace lirn_gui_lib::threeway_merge

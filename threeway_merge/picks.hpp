// Settling every conflict block of a merged text with one pick each, without merging again.
#pragma once

#include <string>
#include <vector>

#include "src/error.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::threeway_merge {

// The merged text with each conflict block replaced by its pick (see BlockPick), in block order;
// everything outside the blocks stays byte for byte. `merged` and `layouts` are a MergeResult's
// text and layouts. The text is rewritten in place (every pick is part of its own block, so the
// result is never longer), so a large file is never held twice. All Ours gives what the Ours
// favour writes, all Theirs the Theirs favour, all Both the Union favour.
// Fails with InvalidInput, before anything is changed, when the picks' count differs from the
// blocks' ("{m} picks for {n} conflict blocks"), when the layouts do not lie in order inside the
// text, or when Base is picked for a block written without its base section.
Result<std::string, MergeError> apply_picks(std::string merged, const std::vector<BlockLayout>& layouts,
                                            const std::vector<BlockPick>& picks);

}  // namespace lirn_gui_lib::threeway_merge

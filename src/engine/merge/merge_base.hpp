// The merge base of two versions: the common ancestor nearest to the source.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::engine::merge {

// Arguments in the order target, source (full commit ids). Every ancestor of the target is
// collected breadth-first, parents in stored order; then the source's ancestors are searched
// breadth-first and the first collected id met is the base: nearer to the source wins, and at
// equal distance the line through earlier parents. Equal ids are their own base without any
// read. A source that is an ancestor of the target is the base; so is a target that is an
// ancestor of the source. Fails with the store's error on any unreadable or unparsable commit
// met on the way, and with Other "no common ancestor found" when the histories do not meet.
Result<std::string> find_merge_base(const std::filesystem::path& root, std::string_view target_id,
                                    std::string_view source_id);

}  // namespace lirn_gui_lib::engine::merge

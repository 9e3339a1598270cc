// The merge base of two versions: a lowest common ancestor, the one nearest to the source when
// there are several.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace lirn_gui_lib::engine::merge {

// Arguments in the order target, source (full commit ids). Every lowest common ancestor of the
// two: a common ancestor that is not an ancestor of another common ancestor. They come in the
// order a breadth-first search from the source meets them, parents in stored order: nearer to
// the source first, and at equal distance the line through earlier parents. Equal ids give
// themselves without any read. A source that is an ancestor of the target is the only one; so
// is a target that is an ancestor of the source. Each commit is read at most once: all of the
// target's ancestors, and the source's ancestors that are not the target's. Fails with the
// store's error on any unreadable or unparsable commit met on the way, with Ancestry::read's
// "damaged history" text for a parent that is not a version, and with Other "no common ancestor
// found" when the histories do not meet.
Result<std::vector<std::string>> find_merge_bases(const std::filesystem::path& root, std::string_view target_id,
                                                  std::string_view source_id);

// The first of find_merge_bases: the base a merge reports and shows.
Result<std::string> find_merge_base(const std::filesystem::path& root, std::string_view target_id,
                                    std::string_view source_id);

}  // namespace lirn_gui_lib::engine::merge

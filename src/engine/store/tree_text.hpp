// A tree's entries read off its text one at a time, with no list of them made: for readers that
// keep a smaller form of each entry than its views (a walk of a hundred thousand files).
#pragma once

#include <functional>
#include <string_view>

#include "engine/store/object.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::object {

// Calls visit with each entry of the tree text `content`, in order, as parse_tree_views gives
// them; fails as it fails, and then only after visiting the entries before the failing line.
Status visit_tree_entries(std::string_view content, const std::function<void(const TreeEntryView&)>& visit);

}  // namespace lirn_gui_lib::engine::object

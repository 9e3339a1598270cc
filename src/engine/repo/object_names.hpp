// Which entries of `.lirn/objects` are objects: a folder named by 2 hex digits holding files
// named by 62. Anything else there (a leftover ".lirn-tmp-…" file, a stray note) is not one.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

bool is_object_shard_name(std::string_view name);
bool is_object_file_name(std::string_view name);

// True when `.lirn/objects` holds at least one object-named file (of any kind but a folder).
// A missing objects folder holds none; a folder that cannot be listed fails with Io, so a caller
// about to delete never takes "could not look" for "nothing there".
Result<bool> holds_any_object_file(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::engine::repo

// Creating an empty repository in a project folder.
#pragma once

#include <filesystem>

#include "engine/repo/records.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

// Creates `.lirn/objects` and `.lirn/config` ("[lirn]\n\tcreated = {local time}\n"). Nothing else.
// A `.lirn` holding both `config` and `objects`, any object file or a `CURRENT` is an existing
// repository: RepositoryExists, nothing changed (history is never deleted). A `.lirn` folder
// with none of these is a half-made repository and is removed first; a `.lirn` that is not a
// folder is never removed (Io). Returns "Initialized empty LIRN repository in {root as given}".
Result<InitResult> cmd_init(const std::filesystem::path& root);

// The text of `.lirn/config` for a repository created at the given local time text.
std::string config_text(std::string_view created_local_time);

}  // namespace lirn_gui_lib::engine::repo

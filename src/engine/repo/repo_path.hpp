// Repository paths that arrive from outside (a command argument) or from a stored tree, checked
// before they are joined to the project folder, so that no such text names anything outside it
// or inside `.lirn`.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

// The path with every '\' turned into '/', when it is a relative path inside the project folder:
// not empty, no leading '/', no drive prefix ("C:"), no empty, "." or ".." component, no zero byte,
// and not `.lirn` or below it. Otherwise Other "invalid file path: {path}: {reason}".
Result<std::string> parse_repo_path(std::string_view text);

// Whether a '/'-separated path of a version may be written below the project folder: every
// component is a plain name (see snapshot::is_plain_entry_name) and the first is not ".lirn".
bool is_restorable_path(std::string_view path);

}  // namespace lirn_gui_lib::engine::repo

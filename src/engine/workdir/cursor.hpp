// The current-version pointer `.lirn/CURRENT`: the id of the version the working folder was last
// saved as or restored to. Neither function validates the id.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::engine::cursor {

// The text of `.lirn/CURRENT` trimmed of white space at both ends. The empty text (no current
// version) when the file is missing, unreadable or not valid UTF-8. Never fails.
std::string read_current(const std::filesystem::path& root);

// Replaces `.lirn/CURRENT` atomically with id and one line feed.
Status write_current(const std::filesystem::path& root, std::string_view id);

}  // namespace lirn_gui_lib::engine::cursor

// The one normalisation every command applies to its `path` argument before anything else.
#pragma once

#include <filesystem>
#include <string_view>

namespace lirn_gui_lib::lib {

// Byte-wise on the text as received: every trailing '\\' and '/' is removed; then a final ".lirn"
// component (after '\\' or '/') is cut back to its project folder and trailing separators are
// removed again. Nothing else changes (no case folding, no "." or ".." resolution, no check that
// the folder exists). Never fails; the result may be empty (for "/" or "/.lirn"), and callers
// must treat an empty path as a folder that does not exist, never as the current folder.
std::filesystem::path normalize_repo_path(std::string_view text);

// The folder a symbolic link at `path` leads to (every link on the way resolved), when `path`
// itself is a link and what it leads to is a folder; otherwise `path` unchanged. The walks of the
// working folder never follow a link, so a project folder chosen as a link is worked on as the
// folder behind it, once, before any command looks at it.
std::filesystem::path resolve_folder_link(const std::filesystem::path& path);

}  // namespace lirn_gui_lib::lib

// The folder named on the command line (`nuvek FOLDER`, or "Open with" from a file manager): the
// page opens it at start as Open Folder would, or shows why it cannot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lirn_gui_lib::host {

struct StartFolder {
  std::string path;   // absolute, as the page will open it and list it among the recent folders
  std::string error;  // empty when `path` is a folder; else the text the start screen shows
};

// Reads the first argument after the program that is not an option ("-..."); an argument after
// "--" is taken as it is. Relative paths are taken from `working_folder`. Nothing is created.
std::optional<StartFolder> start_folder_from_arguments(const std::vector<std::string>& arguments,
                                                       const std::filesystem::path& working_folder);

// The start folder as a script statement that sets `window.__nuvekStartFolder` before the page
// runs; null when there is none.
std::string start_folder_script(const std::optional<StartFolder>& folder);

}  // namespace lirn_gui_lib::host

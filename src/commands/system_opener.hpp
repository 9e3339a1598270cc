// Hands a folder or file to the desktop's opener. The one place that knows which program that is.
#pragma once

#include <filesystem>
#include <string>

#include "error.hpp"

namespace lirn_gui_lib::commands {

// Starts the opener (xdg-open, found on PATH) with the absolute target as its only argument, so
// the text can never be read as an option, and without a shell. Not waited for: a background
// thread only reaps it. Its standard input and output are /dev/null, so it can never write into a
// reply stream. Returns the system's text when the program cannot be started.
Result<void, std::string> open_with_system(const std::filesystem::path& target);

}  // namespace lirn_gui_lib::commands

// Turning file-system paths into the '/'-separated text that reports and archives show.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lirn_gui_lib::commands {

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A relative path as text: lossy UTF-8, every '\' turned into '/'.
std::string relative_path_text(const std::filesystem::path& relative);

}  // namespace lirn_gui_lib::commands

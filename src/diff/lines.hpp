// Splitting a text into lines that keep their terminators.
#pragma once

#include <string_view>
#include <vector>

namespace lirn_gui_lib::diff {

// The lines of `text`, each a view into it with its terminator included. A line ends after
// "\n", after "\r\n" (kept together), or after a "\r" not followed by "\n". Text after the last
// terminator is a last line without one. An empty text has no lines. Joining the views gives
// `text` back byte for byte; they stay valid as long as `text` does.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace lirn_gui_lib::diff

// Small text helpers shared by the engine's file readers: UTF-8 checks and trimming.
#pragma once

#include <string>
#include <string_view>

namespace lirn_gui_lib::engine::text {

bool is_valid_utf8(std::string_view bytes);
// Replaces every ill-formed UTF-8 sequence by U+FFFD, one per maximal ill-formed subpart.
std::string to_utf8_lossy(std::string_view bytes);
// Removes Unicode white space at both ends (the ASCII blanks and line ends, NEL, NBSP and the
// other White_Space characters).
std::string_view trim(std::string_view text);

}  // namespace lirn_gui_lib::engine::text

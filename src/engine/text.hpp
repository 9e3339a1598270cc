// Text helpers for names and small files: lossy UTF-8 conversion and trimming. Validation is
// engine/utf8.hpp.
#pragma once

#include <string>
#include <string_view>

namespace lirn_gui_lib::engine::text {

// Replaces every ill-formed UTF-8 sequence by U+FFFD, one per maximal ill-formed subpart.
std::string to_utf8_lossy(std::string_view bytes);
// Removes Unicode white space at both ends (the ASCII blanks and line ends, NEL, NBSP and the
// other White_Space characters).
std::string_view trim(std::string_view text);

}  // namespace lirn_gui_lib::engine::text

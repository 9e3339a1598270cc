// Strict UTF-8 validation for texts that the command layer reads from files and the environment.
#pragma once

#include <string_view>

namespace lirn_gui_lib::lib {

// True when bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace lirn_gui_lib::lib

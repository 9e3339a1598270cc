// Strict UTF-8 validation: the repository formats are UTF-8 text and refuse anything else.
#pragma once

#include <string_view>

namespace lirn_gui_lib::engine {

// True when bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace lirn_gui_lib::engine

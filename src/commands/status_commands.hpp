// The reply of the working-folder poll, kept apart so its wire form can be tested on its own.
#pragma once

#include <cstdint>
#include <optional>

#include "lib/json_text.hpp"

namespace lirn_gui_lib::commands {

// [changed, "<fingerprint in decimal>"]: changed unless last is present and equal to current.
// The fingerprint travels as decimal text because the page's numbers cannot hold all 64 bits.
lib::Json workdir_changed_reply(std::optional<std::uint64_t> last, std::uint64_t current);

}  // namespace lirn_gui_lib::commands

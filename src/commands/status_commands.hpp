// The reply of the working-folder poll, kept apart so its wire form can be tested on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "lib/json_text.hpp"

namespace lirn_gui_lib::commands {

// [changed, "<fingerprint in decimal>"]: changed unless last is present and equal to current.
// The fingerprint travels as decimal text because the page's numbers cannot hold all 64 bits.
lib::Json workdir_changed_reply(std::optional<std::uint64_t> last, std::uint64_t current);

// The fingerprint of the project folder; the empty path, a folder that does not exist, gets
// the fingerprint of a folder without files. Never fails. A folder polled again is walked again
// only when something in it may have changed (see WatchedFingerprints).
std::uint64_t project_fingerprint(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::commands

// The check that commands needing a repository make first.
#pragma once

#include <filesystem>
#include <optional>

#include "lib/args.hpp"

namespace lirn_gui_lib::commands {

// "not a lirn repository (.lirn/ not found)" when root has no .lirn, and for the empty path,
// which is a folder that does not exist (joining onto it would name .lirn in the current folder).
std::optional<lib::Rejection> refuse_without_repository(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::commands

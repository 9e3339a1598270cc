// Arguments that name a place inside the project (`dir` of the folder listing, `filePath` of the
// file diffs). They are joined onto the project folder, so they are checked before that.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/args.hpp"

namespace lirn_gui_lib::commands {

// The argument with every backslash turned into '/'.
std::string slash_separated(std::string_view text);

// A refusal unless text (backslashes read as '/') is a relative path of plain components: not
// absolute, no root or drive prefix ("C:", "//server"), no empty, "." or ".." component, no NUL.
// Without this, "../x" or "/etc" would list or read outside the project folder.
// The empty text is accepted only as the project root of the folder listing.
enum class EmptyPath : bool { Refuse, MeansProjectRoot };
std::optional<lib::Rejection> refuse_outside_project(std::string_view text, EmptyPath empty);

// "invalid repository path: {text} ({reason})"
std::string invalid_repository_path_text(std::string_view text, std::string_view reason);

}  // namespace lirn_gui_lib::commands

// The practice project for first-time users: rebuilt from nothing on every request in the
// per-user folder, with its own repository and four saved versions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::commands {

inline constexpr std::string_view k_example_folder_name = "NUVEK Example Project";

// The per-user folder joined with k_example_folder_name.
std::filesystem::path example_project_dir();

// Removes any earlier example folder (only when it is the expected path inside the per-user
// folder), then builds it: a repository, the ignore file, and four versions saved one on the
// other. Returns the folder. Not logged. A failure leaves the folder as far as it was built; the
// next call starts over. Failures: "refusing to recreate unexpected example path: {}", the
// system's text of a file failure, or the repository operation's text. Calls within one process
// run one at a time.
Result<std::filesystem::path, std::string> create_example_project_impl();

// Writes content to folder/rel ('/'-separated) in place, creating the folders above it.
// Returns the system's text on failure.
Result<void, std::string> write_example_file(const std::filesystem::path& folder, std::string_view rel,
                                             std::string_view content);

// Creates or truncates path and writes content to it, without a temporary file.
// Returns the system's text on failure.
Result<void, std::string> write_file_in_place(const std::filesystem::path& path, std::string_view content);

}  // namespace lirn_gui_lib::commands

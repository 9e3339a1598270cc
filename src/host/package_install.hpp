// The install step of a self-update when the program came from the system's package: the
// verified package is kept in the user's download folder and handed to the system's installer
// through the desktop's password prompt, which installs it whole or not at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lirn_gui_lib::host {

enum class InstallKind {
  ProgramFile,    // run from a build folder or copied by hand: the update replaces the file
  SystemPackage,  // installed by the package manager: the update goes through it
};

// The file the package installs beside the program's own folder (/usr/bin/nuvek gives
// /usr/share/nuvek/package), so a program knows it came from the package manager without
// reading the package manager's own records.
std::filesystem::path package_marker(const std::filesystem::path& program);

// SystemPackage when the package's marker lies beside `program` (followed through links);
// a program in a build folder, or copied anywhere by hand, has none.
InstallKind install_kind(const std::filesystem::path& program);

// The file name the downloaded package is kept under: nuvek_<version>_<arch>.deb, with any
// character outside a version's alphabet replaced, so a manifest cannot name another folder.
std::string package_file_name(std::string_view version, std::string_view arch);

struct ProcessCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// The prompt runs the installer as the administrator on the one verified file; the installer
// refuses to remove any other package to make room for it.
ProcessCommand installer_command(const std::string& prompt, const std::string& apt_get,
                                 const std::filesystem::path& package_file);

// The installer's answer in words. The desktop's prompt ends with 126 when the user dismissed
// it and 127 when the user may not install (or no one could be asked); anything else but 0 is
// the installer's failure. Both are told with the last line written.
std::string installer_failure_text(int exit_code, std::string_view output,
                                   const std::filesystem::path& package_file);

// What the user is told when there is no password prompt to ask: the package was handed to the
// software centre (`handed_over`), or is left for them to install.
std::string no_prompt_text(bool handed_over, const std::filesystem::path& package_file);

}  // namespace lirn_gui_lib::host

/*
 * Decides whether the program was installed by the package manager by looking for a marker file
 * derived from the program's real path. It also builds the pieces of a package install: a
 * sanitised package file name, the prompt-plus-installer command line, and the texts that tell the
 * user what happened. Every text ends by naming where the verified package lies.
 */
#include "package_install.hpp"

namespace lirn_gui_lib::host {
namespace {

constexpr int k_prompt_dismissed = 126;
constexpr int k_prompt_not_authorized = 127;

std::string lies_at(const std::filesystem::path& package_file) {
  return "the verified package lies at " + package_file.string();
}

// Trims trailing newlines, carriage returns and spaces, then returns what follows the last
// newline: "x\nAuthentication failed\n" gives "Authentication failed", and empty output gives an
// empty view.
std::string_view last_line(std::string_view output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == ' ')) {
    output.remove_suffix(1);
  }
  const auto at = output.find_last_of('\n');
  return at == std::string_view::npos ? output : output.substr(at + 1);
}

}  // namespace

std::filesystem::path package_marker(const std::filesystem::path& program) {
  std::error_code ec;
  // Follows links, so a link to the program finds the marker of the real install; on error the
  // path as given is used.
  auto real = std::filesystem::weakly_canonical(program, ec);
  if (ec) {
    real = program;
  }
  return real.parent_path().parent_path() / "share" / "nuvek" / "package";
}

InstallKind install_kind(const std::filesystem::path& program) {
  std::error_code ec;
  // Any error while checking the marker counts as no marker, so the program is treated as a plain
  // file.
  return std::filesystem::is_regular_file(package_marker(program), ec) ? InstallKind::SystemPackage
                                                                       : InstallKind::ProgramFile;
}

std::string package_file_name(std::string_view version, std::string_view arch) {
  std::string name = "nuvek_";
  // Example: version "1.2/x" with arch "amd64" gives "nuvek_1.2_x_amd64.deb".
  for (const char c : version) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         c == '.' || c == '+' || c == '-' || c == '~';
    name += allowed ? c : '_';
  }
  return name + "_" + std::string(arch) + ".deb";
}

ProcessCommand installer_command(const std::string& prompt, const std::string& apt_get,
                                 const std::filesystem::path& package_file) {
  return {prompt, {apt_get, "install", "-y", "--no-remove", package_file.string()}};
}

std::string installer_failure_text(int exit_code, std::string_view output,
                                   const std::filesystem::path& package_file) {
  // A dismissed prompt's output is not used, so this text carries no reason line.
  if (exit_code == k_prompt_dismissed) {
    return "the installation was cancelled at the password prompt; nothing was installed, and " +
           lies_at(package_file);
  }
  // The prompt's own reason (no authentication agent, a wrong password) is its last line.
  const auto line = last_line(output);
  const std::string because = line.empty() ? "" : ": " + std::string(line);
  if (exit_code == k_prompt_not_authorized) {
    return "the system did not allow this user to install the update" + because +
           "; nothing was installed, and " + lies_at(package_file);
  }
  return "the system's installer failed (exit code " + std::to_string(exit_code) + ")" + because +
         "; the installed version was kept, and " + lies_at(package_file);
}

std::string no_prompt_text(bool handed_over, const std::filesystem::path& package_file) {
  if (handed_over) {
    return "this desktop has no password prompt for installing, so the update was handed to the "
           "software centre: finish it there, then start NUVEK again; " + lies_at(package_file);
  }
  return "this desktop has no password prompt (pkexec) and no software centre to install the "
         "update; nothing was installed, and " + lies_at(package_file) +
         " for installing it by hand";
}

}  // namespace lirn_gui_lib::host

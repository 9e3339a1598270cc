/*
 * Cleans the text of a command's path argument and, separately, swaps a folder given as a symbolic
 * link for its target. The text is handled byte by byte, before any file-system access; the link
 * check touches the file system, but only once per path.
 */
#include "lib/normalize_path.hpp"

#include <string>

namespace lirn_gui_lib::lib {

namespace {

std::string_view trim_trailing_separators(std::string_view text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) {
    text.remove_suffix(1);
  }
  return text;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::filesystem::path normalize_repo_path(std::string_view text) {
  std::string_view kept = trim_trailing_separators(text);
  // A separator must come before ".lirn", so "proj.lirn" is kept as it is. For "C:\proj\.lirn\",
  // the first trim gives "C:\proj\.lirn" and the cut gives "C:\proj\". The second trim then gives
  // "C:\proj".
  if (ends_with(kept, "/.lirn") || ends_with(kept, "\\.lirn")) {
    kept.remove_suffix(std::string_view(".lirn").size());
    kept = trim_trailing_separators(kept);
  }
  return std::filesystem::path(std::string(kept));
}

std::filesystem::path resolve_folder_link(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overloads never throw. A path that is missing or cannot be examined fails the
  // link test and comes back unchanged.
  if (path.empty() || !std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) ||
      !std::filesystem::is_directory(std::filesystem::status(path, ec))) {
    return path;
  }
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  // When canonical fails, such as for a broken link, the path is left as given.
  return ec ? path : resolved;
}

}  // namespace lirn_gui_lib::lib

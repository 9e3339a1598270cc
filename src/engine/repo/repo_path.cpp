/*
 * Checks repository paths before they are joined to the project folder. parse_repo_path turns
 * backslashes into slashes, then refusal_reason walks the '/'-separated components and names the
 * first rule broken. is_restorable_path applies the plain-name test of stored trees instead. Both
 * refuse `.lirn` only as the first component.
 */
#include "engine/repo/repo_path.hpp"

#include "engine/snapshot/tree_walk.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

constexpr std::string_view k_repo_folder = ".lirn";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Why the path cannot name a file of the project folder, or empty when it can.
std::string_view refusal_reason(std::string_view path) {
  if (path.empty()) {
    return "empty path";
  }
  if (path.find('\0') != std::string_view::npos) {
    return "zero byte in path";
  }
  if (path.front() == '/') {
    return "absolute path";
  }
  // Any ASCII letter followed by ':' is refused, so "c:x" fails even though it could be a relative
  // name.
  if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) {
    return "drive prefix";
  }
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // substr with npos takes the rest of the text; "a//b" and "a/" both yield an empty part and
    // are refused.
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty()) {
      return "empty component";
    }
    if (part == "." || part == "..") {
      return "'.' or '..' component";
    }
    if (first && part == k_repo_folder) {
      return "inside the repository folder";
    }
    first = false;
    if (slash == std::string_view::npos) {
      return {};
    }
    start = slash + 1;
  }
}

}  // namespace

Result<std::string> parse_repo_path(std::string_view text) {
  std::string path(text);
  // Converted before the checks, so "..\x" is refused as a '..' component and "\x" as an absolute
  // path.
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  const std::string_view reason = refusal_reason(path);
  if (!reason.empty()) {
    return LirnError::other("invalid file path: " + path + ": " + std::string(reason));
  }
  return path;
}

bool is_restorable_path(std::string_view path) {
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!snapshot::is_plain_entry_name(part) || (first && part == k_repo_folder)) {
      return false;
    }
    first = false;
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

}  // namespace lirn_gui_lib::engine::repo

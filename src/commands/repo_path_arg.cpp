/*
 * Checks a path argument before it is joined onto the project folder. The text is first rewritten
 * with '/' separators, then split on '/' and each component checked in turn; the first problem
 * found becomes a lib::Rejection worded by invalid_repository_path_text.
 */
#include "commands/repo_path_arg.hpp"

#include <algorithm>

namespace lirn_gui_lib::commands {

namespace {

// A first component starting with a letter and ':' counts, as "C:" or "c:foo" do; a lone letter
// does not.
bool is_drive_prefix(std::string_view component) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return component.size() >= 2 && letter(component[0]) && component[1] == ':';
}

}  // namespace

std::string slash_separated(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') {
      c = '/';
    }
  }
  return out;
}

std::string invalid_repository_path_text(std::string_view text, std::string_view reason) {
  return "invalid repository path: " + std::string(text) + " (" + std::string(reason) + ")";
}

std::optional<lib::Rejection> refuse_outside_project(std::string_view text, EmptyPath empty) {
  const auto refuse = [&](std::string_view reason) {
    return lib::Rejection{invalid_repository_path_text(text, reason)};
  };
  if (text.empty()) {
    if (empty == EmptyPath::MeansProjectRoot) {
      return std::nullopt;
    }
    return refuse("empty");
  }
  if (text.find('\0') != std::string_view::npos) {
    return refuse("contains a NUL character");
  }
  const std::string path = slash_separated(text);
  // A leading '/' covers "/etc" and "//server", and "\\server" after the conversion.
  if (path.front() == '/') {
    return refuse("must be relative to the project folder");
  }
  std::size_t start = 0;
  bool first = true;
  // The <= also checks the part after a trailing '/': "a/" ends with an empty component and is
  // refused. Example: "a/b" checks "a", then "b", then start becomes 4 and the loop ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = std::string_view(path).substr(start, end - start);
    if (first && is_drive_prefix(component)) {
      return refuse("must be relative to the project folder");
    }
    if (component.empty()) {
      return refuse("empty component");
    }
    if (component == "." || component == "..") {
      return refuse("'.' and '..' are not allowed");
    }
    first = false;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace lirn_gui_lib::commands

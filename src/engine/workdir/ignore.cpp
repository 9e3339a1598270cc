/*
 * Finds the project folder's ignore file under one of four names, reads it as UTF-8 text, turns
 * its lines into patterns and tests repository paths against them. read_text refuses anything but
 * a regular file before opening it. IgnoreRules compiles the patterns once, so is_ignored only
 * decodes the path and runs each pattern over the whole path, its last component and each single
 * component.
 */
#include "engine/workdir/ignore.hpp"

#include <fstream>
#include <sstream>

#include "engine/store/store.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::ignore {

namespace {

std::optional<std::string> read_whole(const fs::path& path, std::error_code& ec) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is cleared by the caller first, so only a value the failed open set is reported; EIO
    // when it set none.
    ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    ec = std::error_code(EIO, std::generic_category());
    return std::nullopt;
  }
  return bytes.str();
}

// Reads the ignore file as text. A FIFO or device named like the ignore file is never opened:
// opening it could block the walk forever.
Result<std::string> read_text(const fs::path& path) {
  std::error_code ec;
  // fs::status follows links: a link to a regular file is read, and a dangling link fails here.
  const auto status = fs::status(path, ec);
  if (ec) {
    return LirnError::io(ec);
  }
  if (status.type() == fs::file_type::directory) {
    return LirnError::io(std::make_error_code(std::errc::is_a_directory));
  }
  if (status.type() != fs::file_type::regular) {
    return LirnError::io_text("not a regular file: " + path.string());
  }
  // Clears any errno left from earlier calls, for read_whole's error text.
  errno = 0;
  auto bytes = read_whole(path, ec);
  if (!bytes) {
    return LirnError::io(ec);
  }
  if (!engine::is_valid_utf8(*bytes)) {
    return LirnError::io_text("stream did not contain valid UTF-8");
  }
  return std::move(*bytes);
}

}  // namespace

bool is_ignore_file_name(std::string_view repo_path) {
  for (const auto name : k_ignore_file_names) {
    if (repo_path == name) {
      return true;
    }
  }
  return false;
}

std::optional<fs::path> existing_ignore_file(const fs::path& root) {
  for (const auto name : k_ignore_file_names) {
    fs::path candidate = root / std::string(name);
    std::error_code ec;
    // symlink_status counts a dangling link or any other kind of entry, and the search stops
    // there: a folder named ".lirnignore" is chosen, fails in read_text, and load_ignore_patterns
    // then gives no patterns.
    if (fs::exists(fs::symlink_status(candidate, ec))) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::vector<std::string> parse_ignore_patterns(std::string_view content) {
  std::vector<std::string> patterns;
  if (!engine::is_valid_utf8(content)) {
    return patterns;
  }
  std::string_view rest = content;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // A last line without a line feed is still taken; a final line feed adds no empty line,
    // because the loop ends when rest is empty.
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    line = text::trim(line);
    // The "#" test follows the trim, so an indented comment is still a comment.
    if (line.empty() || line.front() == '#') {
      continue;
    }
    patterns.emplace_back(line);
  }
  return patterns;
}

std::vector<std::string> load_ignore_patterns(const fs::path& root) {
  const auto file = existing_ignore_file(root);
  if (!file) {
    return {};
  }
  auto content = read_text(*file);
  if (!content) {
    return {};
  }
  return parse_ignore_patterns(*content);
}

Result<std::string> read_ignore_file(const fs::path& root) {
  const auto file = existing_ignore_file(root);
  if (!file) {
    return std::string();
  }
  return read_text(*file);
}

Status write_ignore_file(const fs::path& root, std::string_view text) {
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    normalised += text[i];
  }
  // Always the first name, even when the file read came from another of the four.
  return store::write_file_atomic(root / std::string(k_ignore_file_names[0]), normalised);
}

IgnoreRules::IgnoreRules(const std::vector<std::string>& patterns) {
  m_patterns.reserve(patterns.size());
  for (const auto& pattern : patterns) {
    std::string_view p = pattern;
    // "build/" becomes "build", which then matches that component; a pattern of only slashes
    // becomes empty and matches only an empty text.
    while (!p.empty() && p.back() == '/') {
      p.remove_suffix(1);
    }
    // A pattern that fails to compile is kept as absent, and is_ignored passes over it.
    m_patterns.push_back(glob::Pattern::compile(p));
  }
}

bool IgnoreRules::is_ignored(std::string_view repo_path) const {
  if (is_ignore_file_name(repo_path)) {
    return true;
  }
  // ".lirnx" is not caught; substr on a shorter path simply returns the whole path.
  if (repo_path == ".lirn" || repo_path.substr(0, 6) == ".lirn/") {
    return true;
  }
  if (m_patterns.empty()) {
    return false;
  }
  const std::u32string path = glob::decode_utf8(repo_path);
  const std::u32string_view whole = path;
  const auto last_slash = whole.rfind(U'/');
  const std::u32string_view base = last_slash == std::u32string_view::npos ? whole : whole.substr(last_slash + 1);
  for (const auto& pattern : m_patterns) {
    if (!pattern) {
      continue;
    }
    if (pattern->matches(whole) || pattern->matches(base)) {
      return true;
    }
    // "a/b/c" against "b": the whole path and "c" fail, then the components "a" and "b" are tried
    // and "b" matches. The last turn tests the final component again.
    std::u32string_view rest = whole;
    for (;;) {
      const auto slash = rest.find(U'/');
      if (pattern->matches(rest.substr(0, slash))) {
        return true;
      }
      if (slash == std::u32string_view::npos) {
        break;
      }
      rest = rest.substr(slash + 1);
    }
  }
  return false;
}

bool is_ignored(std::string_view repo_path, bool /*is_folder*/, const std::vector<std::string>& patterns) {
  // Compiles every pattern again on each call; IgnoreRules keeps them compiled for repeated tests.
  return IgnoreRules(patterns).is_ignored(repo_path);
}

}  // namespace lirn_gui_lib::engine::ignore

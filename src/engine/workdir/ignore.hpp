// The ignore file of the project folder: which file is read, how its lines become patterns, and
// how a repository path is tested against them.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/workdir/glob.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::ignore {

namespace fs = std::filesystem;

// The names the ignore file is looked for under, in this order. Writing uses the first.
inline constexpr std::array<std::string_view, 4> k_ignore_file_names = {
    ".lirnignore", ".LIRNINORE", ".LIRNIGNORE", ".lirninore"};

bool is_ignore_file_name(std::string_view repo_path);

// The first of the four names that exists in root as any kind of entry, or absent.
std::optional<fs::path> existing_ignore_file(const fs::path& root);

// The trimmed, non-empty lines of the ignore file that do not start with "#", in file order.
// Empty when there is no ignore file or it cannot be read as UTF-8 text.
std::vector<std::string> load_ignore_patterns(const fs::path& root);

// The same lines taken from the ignore file's text; empty when the text is not UTF-8.
std::vector<std::string> parse_ignore_patterns(std::string_view content);

// The whole text of the ignore file, unchanged; "" when there is none; Io when it exists but
// cannot be read (or is not UTF-8).
Result<std::string> read_ignore_file(const fs::path& root);

// Writes text (CRLF pairs turned into LF) to `.lirnignore` atomically.
Status write_ignore_file(const fs::path& root, std::string_view text);

// The pattern list compiled once for one operation. A pattern that does not compile stays in the
// list as one that never matches.
class IgnoreRules {
 public:
  IgnoreRules() = default;
  explicit IgnoreRules(const std::vector<std::string>& patterns);
  static IgnoreRules load(const fs::path& root) { return IgnoreRules(load_ignore_patterns(root)); }

  // True when the repository path is ignored: the ignore file in the project folder, ".lirn" and
  // everything below it, and every path a pattern matches whole, by its last component or by any
  // single component. Folders and files are tested alike.
  bool is_ignored(std::string_view repo_path) const;

 private:
  std::vector<std::optional<glob::Pattern>> m_patterns;
};

// The same test with patterns given as text; the is-folder flag has no effect.
bool is_ignored(std::string_view repo_path, bool is_folder, const std::vector<std::string>& patterns);

}  // namespace lirn_gui_lib::engine::ignore

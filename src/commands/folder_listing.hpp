// The two listings of the project folder for the page's file views: one folder level at a time
// (lirn_list_dir) and the whole project up to a limit (lirn_list_files). They only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/args.hpp"
#include "lib/json_text.hpp"

namespace lirn_gui_lib::commands {

struct DirectoryEntry {
  std::string name;  // as listed, lossy UTF-8
  std::string path;  // dir + "/" + name, or name alone at the project root
  bool is_dir = false;  // a real folder; a link to one is not
  bool is_ignored = false;
  bool is_hidden_display = false;  // name begins with "."
  bool has_children = false;       // a folder whose first read yields something
  bool operator==(const DirectoryEntry&) const = default;
};

struct DirectoryListResult {
  std::string dir;  // the argument with backslashes as '/'
  std::vector<DirectoryEntry> entries;  // folders first, then by name (bytes)
};

struct FileListEntry {
  std::string path;
  bool is_dir = false;
  bool is_ignored = false;
  bool operator==(const FileListEntry&) const = default;
};

struct FileListResult {
  std::vector<FileListEntry> files;  // sorted by path (bytes)
  bool truncated = false;            // the walk stopped at the limit
  std::uint64_t limit = 0;           // the limit in force
};

inline constexpr std::uint64_t k_default_list_limit = 5000;

// One level of the folder `dir` (a repository path, "" for the project root) of the project.
// `.lirn` is never listed; without show_all, hidden and ignored entries are left out. A `dir` that
// is not a folder (missing, a file, or reached through a symbolic link) gives no entries.
// Failures: "not a lirn repository (.lirn/ not found)"; a `dir` that leaves the project
// ("invalid file path: ..."); the system's text when the folder or an entry cannot be read.
Result<DirectoryListResult, lib::Rejection> list_dir_impl(const std::filesystem::path& root,
                                                          std::string_view dir, bool show_all);

enum class IncludeIgnored : bool { No, Yes };

// Every folder and file of the project, depth first in listing order, never entering `.lirn`,
// links or ignored folders, and leaving out the ignore file at the top. Stops once `limit`
// (absent: 5000; 0 counts as 1) entries are collected. Any folder that cannot be read fails the
// whole listing with "walk error: ..."; no partial list is returned.
Result<FileListResult, lib::Rejection> list_files_impl(const std::filesystem::path& root,
                                                       IncludeIgnored include_ignored,
                                                       std::optional<std::uint64_t> limit);

lib::Json to_json(const DirectoryListResult& listing);
lib::Json to_json(const FileListResult& listing);

}  // namespace lirn_gui_lib::commands

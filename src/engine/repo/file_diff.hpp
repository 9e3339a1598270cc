// Which files differ between two versions, or between a version and the working folder, with
// both contents of each changed file ready for the page (text, or base64 when not shown as text).
// Nothing here takes the lock or writes anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// How one file changed: only on the new side, on both, only on the old side. Not ChangeKind.
enum class ChangeType : std::uint8_t { New, Modified, Deleted };

// "New", "Modified", "Deleted".
std::string_view change_type_name(ChangeType type);

// One changed file. A side that exists has exactly one of its two contents set (the empty text
// or the empty base64 for an empty file); a side that does not exist has neither.
struct FileDiff {
  std::string path;
  ChangeType change_type = ChangeType::Modified;
  std::optional<std::string> old_content;
  std::optional<std::string> new_content;
  std::optional<std::string> old_content_base64;
  std::optional<std::string> new_content_base64;
  bool operator==(const FileDiff&) const = default;
};

// Every file whose blob id differs between version A (old) and version B (new), sorted by path
// bytes. A and B are id prefixes whose objects are read as commits (type not tested). An empty A
// stands for no files; an empty B for the working folder as scanned (non-ignored regular files,
// links read through). Failures: NotARepository; the lookup's and the store's.
Result<std::vector<FileDiff>> cmd_diff(const fs::path& root, std::string_view hash_a, std::string_view hash_b);

// One file of the working folder (new side) against the current version (old side). The path is
// a repository path ('\' accepted as '/'; see parse_repo_path for what is refused); the file is
// read whether or not the ignore rules match it, but never through a link to a folder on the way.
// An unchanged file gives Modified with equal sides. Failures: NotARepository; the path's
// refusal; the store's; Io when the file exists but cannot be read; Other "file has no changes:
// {path}" when neither side has the file.
Result<FileDiff> cmd_working_file_diff(const fs::path& root, std::string_view file_path);

// One file of a version (new side) against the version's first parent (old side; none for a
// first version). The spec is a version spec (resolve_target). Failures: NotARepository; the
// lookup's; the path's refusal; the store's; Other "file did not change in commit: {path}" when
// neither side has the file.
Result<FileDiff> cmd_commit_file_diff(const fs::path& root, std::string_view spec, std::string_view file_path);

// The paths a version changed against its first parent, sorted by path (every file Added for a
// first version). The prefix must name an object readable as a commit; the repository is not
// tested first, so without one the lookup's own failure is reported.
Result<std::vector<TreeDiffEntry>> cmd_commit_changes(const fs::path& root, std::string_view prefix);

}  // namespace lirn_gui_lib::engine::repo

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

#include "engine/content_text.hpp"
#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// How one file changed: only on the new side, on both, only on the old side. Not ChangeKind.
enum class ChangeType : std::uint8_t { New, Modified, Deleted };

// "New", "Modified", "Deleted".
std::string_view change_type_name(ChangeType type);

// What stands for a file that counts as binary and is too large to travel whole (see
// summarised_when_binary): each side's bytes around where the sides first differ and its size,
// and how many positions differ over the whole content. A side that does not exist has neither
// head nor size.
struct BinarySummary {
  // The side's bytes from head_offset on, up to BinaryLimits::head_bytes of them (fewer at its
  // end; empty when it ends before head_offset).
  std::optional<Bytes> old_head;
  std::optional<Bytes> new_head;
  std::optional<std::uint64_t> old_size;
  std::optional<std::uint64_t> new_size;
  // Positions, up to the longer side's end, at which the sides do not hold the same byte (a
  // position on one side only counts): for a file on one side only, that side's size.
  std::uint64_t differing_bytes = 0;
  // The first such position (for a file on one side only, 0); absent when the sides are equal.
  std::optional<std::uint64_t> first_difference;
  // Where both heads begin: binary_head_offset of first_difference, 0 when there is none.
  std::uint64_t head_offset = 0;
  bool operator==(const BinarySummary&) const = default;
};

// One changed file. A loaded file's side that exists has exactly one of its two contents set
// (the empty text or the empty base64 for an empty file); a side that does not exist has neither.
// A file left out of a comparison larger than its budget is not loaded: no contents at all.
// A summarised binary file has no contents either, only its summary.
struct FileDiff {
  std::string path;
  ChangeType change_type = ChangeType::Modified;
  std::optional<std::string> old_content;
  std::optional<std::string> new_content;
  std::optional<std::string> old_content_base64;
  std::optional<std::string> new_content_base64;
  bool loaded = true;
  std::optional<BinarySummary> summary = std::nullopt;
  bool operator==(const FileDiff&) const = default;
};

// How much of a comparison is loaded with contents. Both sides of a loaded file are read whole
// and line-diffed on the thread the window waits for (a small file then travels whole), so a comparison of thousands of
// changed files is listed in full but loaded only in part; the page asks for the rest by path.
// A loaded text crosses about twice (its contents and its line-diff rows) and the window's channel
// decodes the reply twice, so 4 MiB keeps the page's longest task well short of 200 ms.
inline constexpr std::uint64_t k_diff_budget_bytes = 4ull * 1024 * 1024;  // both sides' bytes summed
inline constexpr std::size_t k_diff_budget_files = 500;

struct DiffBudget {
  std::uint64_t content_bytes = k_diff_budget_bytes;
  std::size_t files = k_diff_budget_files;
  // A file whose sides together pass this is never loaded (a caller that would list it unloaded
  // anyway spares its reading and its share of the budget).
  std::uint64_t file_bytes = ~std::uint64_t{0};
};

struct DiffOptions {
  DiffBudget budget;
  // Only these paths (sorted, repeats collapsed), each loaded whole; no budget applies.
  std::optional<std::vector<std::string>> paths;
  BinaryLimits binary = {};
};

// Every file whose blob id differs between version A (old) and version B (new), sorted by path
// bytes. A and B are id prefixes whose objects are read as commits (type not tested). An empty A
// stands for no files; an empty B for the working folder as scanned (non-ignored regular files,
// links read through; a file that cannot be read counts as missing). Failures: NotARepository;
// the lookup's and the store's.
//
// Without paths, files are loaded in path order, each one whose sides still fit the budget's
// summed sizes (and its per-file size) while the count of loaded files stays within it; sizes are
// learnt before anything is read (a stored file's from its object's first bytes, a working file's
// from its metadata). A file that does not fit is not read and costs nothing, so a big file does
// not keep the small ones after it from loading; the files left out are listed with loaded false. A working folder is hashed file by file, and
// only the loaded files are read again for their contents.
//
// With paths, only those files, loaded whole, looked up on the trees' paths towards them and, for
// the working folder, in the folder itself (no scan): a path that does not differ between the
// sides, or is on neither, fails with Other "file has no changes: {path}". On the working-folder
// side a path the scan would not list (ignored, not a regular file or a link to one, unreadable,
// below a link) counts as missing. A side too large to compare is refused as the single-file
// diffs refuse it.
//
// A file that counts as binary (a binary extension, either side not UTF-8 or with a control
// character near its start) and is summarised by its sizes (summarised_when_binary) gets a
// summary instead of contents. When its first pieces already show it binary, its sides are
// compared piece by piece and never held whole (nor refused for their size); a file found binary
// only once read whole is summarised from the bytes read. The same holds for the single-file
// diffs below.
Result<std::vector<FileDiff>> cmd_diff(const fs::path& root, std::string_view hash_a, std::string_view hash_b,
                                       const DiffOptions& options = {});

// One file of the working folder (new side) against the current version (old side). The path is
// a repository path ('\' accepted as '/'; see parse_repo_path for what is refused); the file is
// read whether or not the ignore rules match it, but never through a link to a folder on the way.
// An unchanged file gives Modified with equal sides. Failures: NotARepository; the path's
// refusal; the store's; Io when the file exists but cannot be read; Other "file has no changes:
// {path}" when neither side has the file.
Result<FileDiff> cmd_working_file_diff(const fs::path& root, std::string_view file_path,
                                       const BinaryLimits& binary = {});

// One file of a version (new side) against the version's first parent (old side; none for a
// first version). The spec is a version spec (resolve_target). Failures: NotARepository; the
// lookup's; the path's refusal; the store's; Other "file did not change in commit: {path}" when
// neither side has the file.
Result<FileDiff> cmd_commit_file_diff(const fs::path& root, std::string_view spec, std::string_view file_path,
                                      const BinaryLimits& binary = {});

// The paths a version changed against its first parent, sorted by path (every file Added for a
// first version). The prefix must name an object readable as a commit; the repository is not
// tested first, so without one the lookup's own failure is reported.
Result<std::vector<TreeDiffEntry>> cmd_commit_changes(const fs::path& root, std::string_view prefix);

}  // namespace lirn_gui_lib::engine::repo

// Writing a version's files into the working folder, shared by the backtrack and the merge.
//
// What a restore may touch, decided here once:
//  - every path is checked first (is_restorable_path): a version whose paths would reach outside
//    the project folder or into `.lirn` fails with InvalidObject before anything is written;
//  - a path that the ignore rules in force before the restore match is never overwritten or
//    deleted: it is written only when nothing exists there, and nothing is written below an
//    ignored entry that is not a real folder;
//  - a symbolic link, or a file, standing where a folder is needed is removed and replaced by a
//    real folder; a link or special file standing where a file is to be written is removed and
//    replaced by the file; nothing is ever written through a link;
//  - a real folder standing where a file is to be written is removed with everything in it, but
//    only when nothing inside is ignored by the rules before or after the restore (the restore
//    would delete all of it anyway); otherwise the restore fails before anything is written;
//  - files are written in place (an existing file is truncated, keeping its permissions);
//  - a file is deleted only when the rules before and after the restore both leave it alone, and
//    an ignored folder is never removed, even when empty.
// Nothing here takes the lock or touches `.lirn`; callers hold the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/workdir/ignore.hpp"
#include "engine/repo/overwrite_check.hpp"
#include "engine/snapshot/scan.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// The files of a version, path -> blob id, with every entry name checked (tree entry names that
// are empty, ".", "..", or hold '/', '\' or a zero byte fail with InvalidObject), and refused
// when a path enters `.lirn` or names both a file and a folder. The commit's type is not tested.
Result<snapshot::FlatTree> restorable_commit_files(const fs::path& root, std::string_view commit_id);

// InvalidObject unless every path may be written below the project folder (is_restorable_path)
// and no path is also a folder of another ("a" and "a/b").
Status check_restorable_paths(const std::vector<std::string>& paths);

// The complete bytes of every blob of `files` (deltas rebuilt), read on all cores. The list is in
// no particular order. The first failing read found ends it with that read's error.
Result<std::vector<WorkdirEntry>> read_target_file_contents(const fs::path& root, const snapshot::FlatTree& files);

// Writes every entry into the working folder (see the rules above), on all cores. `ignored_before`
// are the rules as they stood before anything was written. Paths are checked first
// (check_restorable_paths), then every folder standing where a file goes (folders_to_replace):
// one holding an ignored path fails with Io naming both, before anything is written. The first
// folder or file that cannot be created or written ends it with Io; files written by then keep
// their new bytes, and only folders found in the way of a file have been removed.
Status write_workdir_files(const fs::path& root, const std::vector<WorkdirEntry>& files,
                           const ignore::IgnoreRules& ignored_before);

// write_workdir_files for `contents` (bytes already in memory) together with the blobs of `blobs`
// (path -> blob id). Every blob is read through before the first write, so a missing or damaged
// object changes nothing; a large blob is then streamed from the store into its file, never held
// whole. Memory running out fails with Other "not enough memory to read {path}".
Status write_workdir_contents(const fs::path& root, std::vector<WorkdirEntry> contents, const snapshot::FlatTree& blobs,
                              const ignore::IgnoreRules& ignored_before);

// Deletes the file at each path unless the rules before or the rules now in force ignore it, or
// it is not a file (a folder stays; a link is removed itself, never its target). Failures are
// passed over. Paths that is_restorable_path refuses are passed over.
void remove_workdir_files(const fs::path& root, const std::vector<std::string>& paths,
                          const ignore::IgnoreRules& ignored_before);

// Deletes every file of the working folder that the scan would list (a non-ignored regular file,
// or a link to one, outside `.lirn`) and that `keep` lacks, unless `ignored_before` ignores it.
// Only paths are looked at, never contents. Failures are passed over.
void remove_untracked_files(const fs::path& root, const snapshot::FlatTree& keep,
                            const ignore::IgnoreRules& ignored_before);

// Removes every empty folder of the project folder, deepest first, links never followed, `.lirn`
// never entered. A folder that the ignore rules now in force (or `ignored_before`) match stays,
// with everything in it, even when empty. If any folder cannot be listed, nothing is removed.
// Never fails.
void cleanup_empty_dirs(const fs::path& root, const ignore::IgnoreRules& ignored_before);
void cleanup_empty_dirs(const fs::path& root);


// Makes the working folder hold exactly `files` (path -> blob id) apart from ignored paths. A
// file already holding its blob (see files_not_in_place) is left untouched. Every other blob is
// read first (so a read error changes nothing), then written; contents beyond a fixed memory
// budget, and every large one, are not held but read again as their files are written, a large
// one streamed piece by piece, so memory stays bounded whatever the files' sizes. Then untracked files are
// deleted and empty folders removed, and the snapshot index is rewritten: untouched files keep
// their entries, written files get entries with their new size and time (a failure to write it
// is passed over). Does not move CURRENT.
// When `written_index` is given, it receives the index written (also when writing it failed).
Status restore_files_to_workdir(const fs::path& root, const snapshot::FlatTree& files,
                                snapshot::SnapshotIndex* written_index = nullptr);
// The same with the contents held between check and write limited to `memory_budget` bytes.
Status restore_files_to_workdir(const fs::path& root, const snapshot::FlatTree& files,
                                std::uint64_t memory_budget, snapshot::SnapshotIndex* written_index = nullptr);

// How a restore tells that a file already holds its blob. Look: by the file's size and time
// against its index entry (files_not_in_place). IndexEntry: by the index entry alone, without
// looking at the file; only for a caller that reads every file right afterwards and restores
// again with Look when one is not what the version holds. Either way, when the folder is then
// not found to hold every file of the version as a regular file, the restore is done again with
// Look before it returns.
enum class InPlaceProof : std::uint8_t { Look, IndexEntry };

// The entries of `files` (path -> blob id) whose file is not proven to hold its blob already. A
// file is proven by its snapshot index entry: with Look, a regular file reached through real
// folders, whose size and time match the entry and whose entry names the same blob, an entry
// stamped at or after the index's own time proven only by hashing the file (piece by piece);
// with IndexEntry, the entry naming the same blob and stamped before the index's time, the file
// not looked at (see InPlaceProof).
snapshot::FlatTree files_not_in_place(const fs::path& root, const snapshot::FlatTree& files,
                                      InPlaceProof proof = InPlaceProof::Look);

// restore_files_to_workdir with the files of a version given by its full id. `ignored_before`:
// the rules as they stood before an earlier restore that this one repeats (that one may have
// brought an ignore file); absent, the rules in force now. With `check`, the files the restore
// would write over, and the tracked files the version lacks (which it would delete), are first
// compared with the check's version: when one differs, the restore stops before anything is
// written (stop_before_unsaved_changes).
Status restore_commit_to_workdir(const fs::path& root, std::string_view commit_id,
                                 snapshot::SnapshotIndex* written_index = nullptr,
                                 InPlaceProof proof = InPlaceProof::Look,
                                 const ignore::IgnoreRules* ignored_before = nullptr,
                                 const OverwriteCheck* check = nullptr);

namespace test_hooks {
// Files of a version whose place in the working folder a restore has looked at or taken from
// its index entry one by one, since the process started.
std::uint64_t restore_files_considered();
}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::repo

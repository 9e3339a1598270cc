// Carrying out a merge of a source version ("theirs") into a target version ("ours") with the
// user's choice for every conflicting file, under the repository lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/repo/overwrite_check.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/repo/merge_records.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// Failures before the lock, nothing changed: NotARepository; the lookup errors (source first);
// Other "cannot merge a version with itself"; Other "cannot merge disabled versions". Then the
// lock's failure. Under the lock the merge is planned afresh (the preview's errors), and:
//  - target an ancestor of the source: the folder is restored to the source, which becomes
//    current ("fast-forward merge"); resolutions and message are not used;
//  - source an ancestor of the target: the same with the target ("already merged");
//  - otherwise every "Conflict" file needs a resolution (the last one per path counts; paths
//    are compared exactly; resolutions of other files are ignored): Other "missing resolution
//    for conflict: {path}", "refusing to write empty merged content for binary file: {path}"
//    (empty `content` while no side of the file is text), "invalid merged content base64:
//    {reason}" or "no common base for conflict: {path}" (choice base, or a block's pick base, on
//    a file without a base), "no conflict blocks to choose from in {path}" (choice blocks for a
//    conflict that no text merge made) or "conflict choices for {path} do not match its
//    conflicts ({given} given, {blocks} expected)", "cannot merge: keeping {path} as a file
//    clashes with the folder {path}/ of {short id}" (the choices keep a file where a version
//    made a folder of its name), all before anything is written. Choices
//    ours, theirs and base write that side's stored bytes exactly, however large; blocks writes
//    the planned merge with each conflict block replaced by its pick, every clean change of both
//    sides kept. Then the result files are written into the
//    folder, files of the three versions that the result drops are removed, empty folders go,
//    and a version with the parents [target, source] is stored and made current. When the target
//    is the current version, a folder that both lines hold alike is neither read file by file nor
//    written: the new version names its tree, and the status after the merge reads it.
// The working folder is changed as a restore changes it: a path the ignore rules match is
// neither overwritten nor removed when something exists there, a tree entry name that could
// reach outside the folder (empty, ".", "..", holding '/', '\\' or a zero byte) fails with
// InvalidObject before anything is written, and a symbolic link standing where a file or folder
// is written is replaced, never written through.
// Once CURRENT has moved the merge has happened: a strict status that fails then gives way to
// the normal-mode status, and only when that fails too is its error returned.
// With `guard`, every tracked file the merge would write over or remove is first compared with
// the current version: when one differs, nothing is written, the guard names the changed files
// and the merge fails with unsaved_changes_error() (overwrite_check.hpp).
Result<MergeResult> cmd_merge(const fs::path& root, std::string_view source_spec, std::string_view target_spec,
                              const std::vector<MergeResolution>& resolutions, std::string_view message,
                              const lock::LockTiming& timing = {}, UnsavedGuard* guard = nullptr);

// The message of a merge version: the user's text trimmed of white space at both ends, or, when
// nothing remains, "Merge {source short id} into {target short id}". Line breaks are not
// touched here; they become blanks when the message is written into the commit.
std::string merge_commit_message(std::string_view source_id, std::string_view target_id, std::string_view message);

}  // namespace lirn_gui_lib::engine::repo

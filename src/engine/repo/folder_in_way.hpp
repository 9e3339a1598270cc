// Real folders standing where a restore writes a file (going back from a version with "a/b" to
// one with a file "a"). Such a folder gives way only when the restore would delete everything in
// it anyway: nothing inside is matched by the ignore rules in force before the writes or by those
// in force after them, and nothing inside is a repository folder `.lirn` of its own. Otherwise the
// restore stops before writing anything.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/workdir/ignore.hpp"
#include "engine/snapshot/scan.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// The rules the restore leaves in force once `files` are written: an ignore file already in the
// folder is never overwritten, so the first accepted name that exists now or that `files` bring
// decides them.
ignore::IgnoreRules ignore_rules_after_writes(const fs::path& root, const std::vector<WorkdirEntry>& files,
                                              const ignore::IgnoreRules& ignored_before);

// The paths of `files` (already checked as restorable) where a real folder stands, reached
// through real folders only and not ignored before the writes, each holding nothing that
// `ignored_before` or `ignored_after` match, and no real folder named `.lirn`. Io naming the folder
// and the ignored path (or the `.lirn` folder) when one holds such a path; walk error when one
// cannot be listed.
Result<std::unordered_set<std::string>> folders_to_replace(const fs::path& root,
                                                           const std::vector<WorkdirEntry>& files,
                                                           const ignore::IgnoreRules& ignored_before,
                                                           const ignore::IgnoreRules& ignored_after);

// Removes the folder at `full` with everything in it. No link is followed: a link inside is
// removed itself; when `full` is no longer a folder it is left alone. Io on the first failure.
Status remove_folder_tree(const std::string& full);

}  // namespace lirn_gui_lib::engine::repo

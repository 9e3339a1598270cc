// The last step of a restore in one pass over the working folder: the untracked files go, then
// the folders left empty. Both used to walk the whole folder on their own, and on a large folder
// each walk cost as much as all the writes of an everyday restore.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/snapshot/tree_walk.hpp"
#include "engine/workdir/ignore.hpp"

namespace lirn_gui_lib::engine::repo {

// remove_untracked_files(root, keep, ignored_before) followed by
// cleanup_empty_dirs(root, ignored_before), with one listing of each folder: the same files are
// deleted and the same folders removed as by the two calls one after the other (restore.hpp
// states their rules). The rules now in force are read once, before anything is deleted (the
// ignore file in the project folder is never deleted, since it is always ignored). Never fails.
// Returns how many paths of `keep` it found as regular files in real folders (each once).
std::size_t sweep_untracked_and_empty(const std::filesystem::path& root, const snapshot::FlatTree& keep,
                               const ignore::IgnoreRules& ignored_before);

// Whether a repository path is a file of the version being restored.
using KeptPath = std::function<bool(const std::string& path)>;

// The same with the version's files told by `keep`; returns how many paths it kept were found as
// regular files in real folders (each once).
std::size_t sweep_untracked_and_empty(const std::filesystem::path& root, const KeptPath& keep,
                                      const ignore::IgnoreRules& ignored_before);

// cleanup_empty_dirs(root, ignored_before) alone (restore.hpp states its rules), each folder
// listed once on all cores with the types the listing gives: a look at every entry's metadata
// cost a merge in a large folder more than everything it wrote. Never fails.
void remove_empty_folders(const std::filesystem::path& root, const ignore::IgnoreRules& ignored_before);

}  // namespace lirn_gui_lib::engine::repo

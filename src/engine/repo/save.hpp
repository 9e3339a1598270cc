// Saving the working folder as a new version on top of the current one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/workdir/lock.hpp"
#include "engine/repo/records.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

inline constexpr std::string_view k_default_save_message = "lirn save";

// Under the repository lock: snapshots the folder (rewriting index.json), refuses with Other
// "nothing to save, working directory unchanged" when the tree equals the current version's,
// stores a commit (parent: CURRENT when not empty, even if unreadable), moves CURRENT to it and
// reports the strict status. The message is used untrimmed ("lirn save" when empty), with line
// breaks turned into blanks (commit_message_line); the result reports it as stored.
// The strict status it reports is the one its own read of every file gives (an unreadable file
// fails the snapshot before anything moves): clean, naming the new version.
// Failures: NotARepository; the lock's; the snapshot's; the store's; writing CURRENT.
Result<SaveResult> cmd_save(const std::filesystem::path& root, std::string_view message,
                            const lock::LockTiming& timing = {});

// The same with the lock already held by the caller (a safety save inside a longer operation).
Result<SaveResult> save_locked(const std::filesystem::path& root, std::string_view message);

// cmd_save for a caller to whom an unchanged folder is no failure: no version (and no error)
// when the tree equals the current version's. Whether anything is left to save is decided under
// the lock, so a save or merge that finished while this one waited for the lock is taken into
// account. index.json is refreshed either way.
Result<std::optional<SaveResult>> cmd_save_changes(const std::filesystem::path& root, std::string_view message,
                                                   const lock::LockTiming& timing = {});
Result<std::optional<SaveResult>> save_changes_locked(const std::filesystem::path& root,
                                                      std::string_view message);

}  // namespace lirn_gui_lib::engine::repo

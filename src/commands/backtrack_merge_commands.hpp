// The bodies of lirn_backtrack, lirn_merge_preview and lirn_merge, apart from argument reading,
// so the rule that protects unsaved changes can be driven on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/merge_args.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/merge_records.hpp"
#include "error.hpp"

namespace lirn_gui_lib::commands {

// The operations that rewrite the working folder from the history.
enum class GuardedOperation : std::uint8_t { Backtrack, Merge };

// Whether the user confirmed that unsaved changes may be stored as a safety version first.
enum class AllowDirty : std::uint8_t { No, Yes };

// Runs before a backtrack or merge, without the repository lock. A folder without a repository
// (or the empty path) passes untouched: the operation reports that itself. Otherwise the
// normal-mode status decides:
//  - it cannot be computed: its error, logged under the operation's action (never taken as clean);
//  - clean: passes, nothing logged;
//  - changed and not confirmed: Other "unsaved changes require explicit confirmation", logged as
//    ("backtrack"/"merge", "blocked: unsaved changes require explicit confirmation", false);
//  - changed and confirmed: a save "Safety before backtrack"/"Safety before merge" under the lock,
//    logged as ("safety_save", "{short id} before backtrack"/"... before merge", true) and passes,
//    or its failure, logged as ("safety_save", error text, false) and returned. When the save
//    finds, under the lock, nothing left to save (another save or merge stored the changes while
//    it waited), it passes without a safety version and without a log entry.
Status guard_unsaved_changes(const std::filesystem::path& root, GuardedOperation operation, AllowDirty allow_dirty);

// The guard, then cmd_backtrack (the target resolved only after a safety save, so "HEAD" counts
// from the safety version), then one "backtrack" log entry: "CURRENT -> {short id} {message}" or
// the error text. cmd_backtrack compares the tracked files it would write over or delete with
// the current version first; files found changed there (the status took them as unchanged by
// their size and time) are handled as the guard handles the status's changes, refused or saved
// as a safety version, and then the backtrack runs once more.
Result<engine::repo::BacktrackResult> backtrack_impl(const std::filesystem::path& root, std::string_view target,
                                                     AllowDirty allow_dirty);

// The guard, then cmd_merge, then one "merge" log entry: "merge completed" for every kind of
// success, or the error text. Files the merge finds changed are handled as by backtrack_impl.
Result<engine::repo::MergeResult> merge_impl(const std::filesystem::path& root, std::string_view source,
                                             std::string_view target, std::vector<MergeResolutionArg> resolutions,
                                             std::string_view message, AllowDirty allow_dirty);

// cmd_merge_preview within the page's budget; unchanged files are not listed. Reads only; logs nothing.
Result<engine::repo::MergePreview> merge_preview_impl(const std::filesystem::path& root, std::string_view source,
                                                      std::string_view target);

// The page's resolutions in the engine's form, order kept (the later one per path wins there).
std::vector<engine::repo::MergeResolution> to_engine_resolutions(std::vector<MergeResolutionArg> resolutions);

}  // namespace lirn_gui_lib::commands

// The handlers of the page's commands, one family per source file. Each reads its arguments
// through the ArgReader first and touches nothing before they have all been read.
#pragma once

#include "engine/repo/file_diff.hpp"
#include "lib/command_table.hpp"

namespace lirn_gui_lib::commands {

struct RecordLimits;  // commands/diff_result.hpp

using lib::ArgReader;
using lib::CommandResult;

// Init and save (save_commands.cpp).
CommandResult handle_lirn_init(ArgReader& args);
CommandResult handle_lirn_save(ArgReader& args);

// Status and working-folder fingerprint (status_commands.cpp).
CommandResult handle_lirn_status(ArgReader& args);
CommandResult handle_lirn_workdir_changed(ArgReader& args);

// Backtrack, merge preview, one file, some blocks of it or one text conflict whole, and merge
// (backtrack_merge_commands.cpp).
CommandResult handle_lirn_backtrack(ArgReader& args);
CommandResult handle_lirn_merge_preview(ArgReader& args);
CommandResult handle_lirn_merge(ArgReader& args);
CommandResult handle_lirn_merge_file(ArgReader& args);
CommandResult handle_lirn_merge_blocks(ArgReader& args);
CommandResult handle_lirn_merge_texts(ArgReader& args);

// Version graph and annotations (history_commands.cpp).
CommandResult handle_lirn_tree(ArgReader& args);
CommandResult handle_lirn_set_commit_disabled(ArgReader& args);
CommandResult handle_lirn_update_commit_message(ArgReader& args);

// Version contents and diffs (content_commands.cpp).
CommandResult handle_lirn_diff(ArgReader& args);
// lirn_diff loading the comparison within the given budget instead of the usual one, and with
// records bounded by the given limits.
CommandResult answer_lirn_diff(ArgReader& args, const engine::repo::DiffBudget& budget);
CommandResult answer_lirn_diff(ArgReader& args, const engine::repo::DiffBudget& budget, const RecordLimits& limits);
CommandResult handle_lirn_working_file_diff(ArgReader& args);
CommandResult handle_lirn_commit_file_diff(ArgReader& args);
CommandResult handle_lirn_read_file(ArgReader& args);
CommandResult handle_lirn_commit_changes(ArgReader& args);
CommandResult handle_lirn_export_version(ArgReader& args);

// Folder listings, the ignore file and the file manager (folder_commands.cpp).
CommandResult handle_lirn_list_files(ArgReader& args);
CommandResult handle_lirn_list_dir(ArgReader& args);
CommandResult handle_lirn_get_ignore(ArgReader& args);
CommandResult handle_lirn_set_ignore(ArgReader& args);
CommandResult handle_lirn_open_folder(ArgReader& args);

// Health check, repair, statistics, clean-up and backup (maintenance_commands.cpp).
CommandResult handle_lirn_fsck(ArgReader& args);
CommandResult handle_lirn_repair_current(ArgReader& args);
CommandResult handle_lirn_repo_maintenance(ArgReader& args);
CommandResult handle_lirn_gc_unreachable(ArgReader& args);
CommandResult handle_lirn_backup_repo(ArgReader& args);

// Example project and tutorial (example_commands.cpp).
CommandResult handle_lirn_create_example_project(ArgReader& args);
CommandResult handle_lirn_open_tutorial(ArgReader& args);

// Operation log (oplog.cpp).
CommandResult handle_lirn_operation_log(ArgReader& args);

// Settings (settings_commands.cpp).
CommandResult handle_get_settings(ArgReader& args);
CommandResult handle_set_settings(ArgReader& args);

}  // namespace lirn_gui_lib::commands

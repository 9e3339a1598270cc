/*
 * Holds the fixed table of the page's commands, each pairing a name with where it runs and its
 * handler from commands/handlers.hpp, and offers name lookup plus two helpers that build
 * rejections. The table is a constexpr array of string_view names and function pointers, so it
 * exists before any code runs. command_table hands out a span over it, and the dispatcher resolves
 * names with find_command, then runs the handler on the thread its Runs value picks.
 */
#include "lib/command_table.hpp"

#include <array>

#include "commands/handlers.hpp"

namespace lirn_gui_lib::lib {

namespace {

using namespace lirn_gui_lib::commands;

// Names must be unique, because find_command returns the first match and a later duplicate would
// never be reached. A command's Runs value decides whether it runs on the caller, in arrival order
// on the serial thread, or side by side on the pool.
constexpr std::array<CommandEntry, 34> k_commands{{
    {"lirn_init", Runs::Serial, handle_lirn_init},
    {"lirn_create_example_project", Runs::Async, handle_lirn_create_example_project},
    {"lirn_save", Runs::Async, handle_lirn_save},
    {"lirn_backtrack", Runs::Async, handle_lirn_backtrack},
    {"lirn_merge_preview", Runs::Async, handle_lirn_merge_preview},
    {"lirn_merge", Runs::Async, handle_lirn_merge},
    {"lirn_status", Runs::Async, handle_lirn_status},
    {"lirn_fsck", Runs::Async, handle_lirn_fsck},
    {"lirn_repair_current", Runs::Async, handle_lirn_repair_current},
    {"lirn_repo_maintenance", Runs::Async, handle_lirn_repo_maintenance},
    {"lirn_gc_unreachable", Runs::Async, handle_lirn_gc_unreachable},
    {"lirn_operation_log", Runs::Async, handle_lirn_operation_log},
    {"lirn_tree", Runs::Async, handle_lirn_tree},
    {"lirn_diff", Runs::Serial, handle_lirn_diff},
    {"lirn_working_file_diff", Runs::Serial, handle_lirn_working_file_diff},
    {"lirn_commit_file_diff", Runs::Serial, handle_lirn_commit_file_diff},
    {"lirn_read_file", Runs::Serial, handle_lirn_read_file},
    {"lirn_open_folder", Runs::Serial, handle_lirn_open_folder},
    {"lirn_open_tutorial", Runs::Serial, handle_lirn_open_tutorial},
    {"lirn_workdir_changed", Runs::Async, handle_lirn_workdir_changed},
    {"lirn_commit_changes", Runs::Serial, handle_lirn_commit_changes},
    {"lirn_get_ignore", Runs::Serial, handle_lirn_get_ignore},
    {"lirn_set_ignore", Runs::Serial, handle_lirn_set_ignore},
    {"lirn_export_version", Runs::Serial, handle_lirn_export_version},
    {"lirn_backup_repo", Runs::Serial, handle_lirn_backup_repo},
    {"lirn_set_commit_disabled", Runs::Serial, handle_lirn_set_commit_disabled},
    {"lirn_update_commit_message", Runs::Serial, handle_lirn_update_commit_message},
    {"lirn_list_files", Runs::Async, handle_lirn_list_files},
    {"lirn_list_dir", Runs::Async, handle_lirn_list_dir},
    {"get_settings", Runs::Caller, handle_get_settings},
    {"set_settings", Runs::Caller, handle_set_settings},
    {"lirn_merge_file", Runs::Async, handle_lirn_merge_file},
    {"lirn_merge_blocks", Runs::Async, handle_lirn_merge_blocks},
    {"lirn_merge_texts", Runs::Async, handle_lirn_merge_texts},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole program.
std::span<const CommandEntry> command_table() { return k_commands; }

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  // A linear scan with exact, case-sensitive string_view comparison; nullptr makes
  // Dispatcher::handle return false and leave the reply untouched.
  for (const CommandEntry& entry : table) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

// Of the LirnError, the page receives only its display message.
Rejection rejection_of(const LirnError& error) { return Rejection{error.message()}; }

// For example, not_available("lirn_fsck") gives "not available in this build: lirn_fsck".
Rejection not_available(std::string_view command) {
  return Rejection{"not available in this build: " + std::string(command)};
}

}  // namespace lirn_gui_lib::lib

// Repository care: health check, repair of the current pointer, statistics, removal of
// unreachable objects and backup.
#include "commands/handlers.hpp"

namespace lirn_gui_lib::commands {

namespace {

CommandResult path_only(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace

CommandResult handle_lirn_fsck(ArgReader& args) { return path_only(args); }
CommandResult handle_lirn_repair_current(ArgReader& args) { return path_only(args); }
CommandResult handle_lirn_repo_maintenance(ArgReader& args) { return path_only(args); }
CommandResult handle_lirn_gc_unreachable(ArgReader& args) { return path_only(args); }

CommandResult handle_lirn_backup_repo(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto dest_zip = args.text("destZip");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace lirn_gui_lib::commands

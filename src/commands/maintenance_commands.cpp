// Repository care: health check, repair of the current pointer, statistics, removal of
// unreachable objects and backup.
#include "commands/backup.hpp"
#include "commands/fsck.hpp"
#include "commands/handlers.hpp"
#include "commands/maintenance.hpp"

namespace lirn_gui_lib::commands {

namespace {

// Reads `path`, runs body on it and turns its record into the reply.
template <typename Body>
CommandResult on_path(ArgReader& args, Body body) {
  const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  auto outcome = body(root);
  if (!outcome) {
    return lib::rejection_of(outcome.error());
  }
  return lib::Json(to_json(*outcome));
}

}  // namespace

CommandResult handle_lirn_fsck(ArgReader& args) {
  return on_path(args, [](const auto& root) { return fsck_impl(root); });
}
CommandResult handle_lirn_repair_current(ArgReader& args) {
  return on_path(args, [](const auto& root) { return repair_current_impl(root); });
}
CommandResult handle_lirn_repo_maintenance(ArgReader& args) {
  return on_path(args, [](const auto& root) { return repo_maintenance_impl(root); });
}
CommandResult handle_lirn_gc_unreachable(ArgReader& args) {
  return on_path(args, [](const auto& root) { return gc_unreachable_impl(root); });
}

CommandResult handle_lirn_backup_repo(ArgReader& args) {
  const auto root = args.path();
  const auto dest_zip = args.text("destZip");
  if (!args.ok()) {
    return args.rejection();
  }
  auto summary = backup_repo_impl(root, dest_zip);
  if (!summary) {
    return lib::rejection_of(summary.error());
  }
  return lib::Json(*summary);
}

}  // namespace lirn_gui_lib::commands

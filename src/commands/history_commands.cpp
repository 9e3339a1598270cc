// Moving through the history: backtrack, merge preview and merge, the version graph, and the
// annotations of a version (disabled flag, description).
#include <functional>

#include "commands/handlers.hpp"
#include "commands/merge_args.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_tree(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_set_commit_disabled(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto hash = args.text("hash");
  [[maybe_unused]] const bool disabled = args.flag("disabled");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_update_commit_message(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto hash = args.text("hash");
  [[maybe_unused]] const auto message = args.text("message");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace lirn_gui_lib::commands

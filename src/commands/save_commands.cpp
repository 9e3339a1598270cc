// lirn_init and lirn_save.
#include "commands/handlers.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_init(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_save(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto message = args.text("message");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace lirn_gui_lib::commands

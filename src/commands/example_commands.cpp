// The example project and the tutorial page.
#include "commands/handlers.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_create_example_project(ArgReader& args) {
  return lib::not_available(args.command());
}

CommandResult handle_lirn_open_tutorial(ArgReader& args) {
  [[maybe_unused]] const auto html = args.text("html");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace lirn_gui_lib::commands

// lirn_status and lirn_workdir_changed: what the page polls while a repository is open.
#include "commands/status_commands.hpp"

#include <string>

#include "commands/handlers.hpp"
#include "commands/repository_check.hpp"

namespace lirn_gui_lib::commands {

lib::Json workdir_changed_reply(std::optional<std::uint64_t> last, std::uint64_t current) {
  const bool changed = !last || *last != current;
  return lib::Json::array({changed, std::to_string(current)});
}

CommandResult handle_lirn_status(ArgReader& args) {
  const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_workdir_changed(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto last = args.optional_fingerprint("lastFingerprint");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace lirn_gui_lib::commands

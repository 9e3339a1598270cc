// lirn_init and lirn_save.
#include <string>

#include "commands/handlers.hpp"
#include "commands/oplog.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/records_json.hpp"
#include "engine/repo/save.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_init(ArgReader& args) {
  const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  // The empty path is a folder that does not exist; handing it on would create `.lirn` in
  // whatever folder the program happens to run in.
  if (root.empty()) {
    return lib::rejection_of(LirnError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  auto init = engine::repo::cmd_init(root);
  if (!init) {
    return lib::rejection_of(init.error());
  }
  return engine::repo::to_json(*init);
}

CommandResult handle_lirn_save(ArgReader& args) {
  const auto root = args.path();
  const auto message = args.text("message");
  if (!args.ok()) {
    return args.rejection();
  }
  auto saved = root.empty() ? Result<engine::repo::SaveResult>(LirnError::not_a_repository())
                            : engine::repo::cmd_save(root, message);
  // Logged after the save has returned, so its lock is already released.
  if (!saved) {
    append_operation_log(root, "save", saved.error().message(), false);
    return lib::rejection_of(saved.error());
  }
  append_operation_log(root, "save", engine::store::short_hash(saved->hash) + " " + saved->message, true);
  return engine::repo::to_json(*saved);
}

}  // namespace lirn_gui_lib::commands

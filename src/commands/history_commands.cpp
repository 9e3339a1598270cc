// Moving through the history: backtrack, merge preview and merge, the version graph, and the
// annotations of a version (disabled flag, description).
#include <functional>

#include "commands/handlers.hpp"
#include "commands/merge_args.hpp"
#include "commands/oplog.hpp"
#include "commands/repository_check.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/records_json.hpp"
#include "tree/graph.hpp"
#include "tree/graph_json.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_tree(ArgReader& args) {
  const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  // The empty path is a folder that does not exist: the graph must not read the current folder.
  auto text = root.empty() ? Result<std::string>(LirnError::io(std::make_error_code(std::errc::no_such_file_or_directory)))
                           : tree::graph::build_commit_graph_text(root);
  if (!text) {
    return lib::rejection_of(text.error());
  }
  return lib::verbatim(std::move(*text));
}

CommandResult handle_lirn_set_commit_disabled(ArgReader& args) {
  const auto root = args.path();
  const auto hash = args.text("hash");
  const bool disabled = args.flag("disabled");
  if (!args.ok()) {
    return args.rejection();
  }
  const auto state = disabled ? engine::repo::DisabledState::Disabled : engine::repo::DisabledState::Enabled;
  // The empty path is a folder that does not exist, never the folder the program runs in.
  const Status changed = root.empty() ? Status(LirnError::not_a_repository())
                                      : engine::repo::cmd_set_commit_disabled(root, hash, state);
  // The page's own text as detail: a prefix stays a prefix.
  append_operation_log(root, disabled ? "disable_commit" : "enable_commit", hash, changed.ok());
  if (!changed) {
    return lib::rejection_of(changed.error());
  }
  return lib::Json(nullptr);
}

CommandResult handle_lirn_update_commit_message(ArgReader& args) {
  const auto root = args.path();
  const auto hash = args.text("hash");
  const auto message = args.text("message");
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  auto edited = engine::repo::cmd_update_commit_message(root, hash, message);
  if (!edited) {
    return lib::rejection_of(edited.error());
  }
  return engine::repo::to_json(*edited);
}

}  // namespace lirn_gui_lib::commands

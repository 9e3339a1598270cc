// lirn_status and lirn_workdir_changed: what the page polls while a repository is open.
#include "commands/status_commands.hpp"

#include <string>

#include "commands/handlers.hpp"
#include "commands/repository_check.hpp"
#include "engine/repo/records_json.hpp"
#include "engine/repo/status.hpp"
#include "engine/snapshot/fingerprint.hpp"
#include "engine/snapshot/watched_fingerprint.hpp"

namespace lirn_gui_lib::commands {

lib::Json workdir_changed_reply(std::optional<std::uint64_t> last, std::uint64_t current) {
  const bool changed = !last || *last != current;
  return lib::Json::array({changed, std::to_string(current)});
}

std::uint64_t project_fingerprint(const std::filesystem::path& root) {
  if (root.empty()) {
    // A folder that does not exist holds no files. Walking "" would read the ignore file of
    // whatever folder the program runs in.
    engine::snapshot::SipHasher13 hasher;
    hasher.write_u64_le(0);
    return hasher.finish();
  }
  // One for the whole program, never destroyed: a worker may still be polling while it ends.
  static auto* const watched = new engine::snapshot::WatchedFingerprints();
  return watched->fingerprint(root);
}

CommandResult handle_lirn_status(ArgReader& args) {
  const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  auto status = engine::repo::build_status(root, engine::repo::StatusMode::Normal);
  if (!status) {
    return lib::rejection_of(status.error());
  }
  return engine::repo::to_json(*status);
}

CommandResult handle_lirn_workdir_changed(ArgReader& args) {
  const auto root = args.path();
  const auto last = args.optional_fingerprint("lastFingerprint");
  if (!args.ok()) {
    return args.rejection();
  }
  return workdir_changed_reply(last, project_fingerprint(root));
}

}  // namespace lirn_gui_lib::commands

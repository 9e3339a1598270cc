// lirn_backtrack, lirn_merge_preview (with lirn_merge_file and lirn_merge_blocks, which fetch one
// file of it or some of its blocks, and lirn_merge_texts, one text conflict whole) and lirn_merge: the commands that rewrite the working folder
// from the history, with the protection of unsaved changes that comes before them.
#include "commands/backtrack_merge_commands.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "commands/handlers.hpp"
#include "commands/merge_args.hpp"
#include "commands/oplog.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/merge.hpp"
#include "engine/repo/merge_file.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/merge_records_json.hpp"
#include "engine/repo/merge_texts.hpp"
#include "engine/repo/save.hpp"
#include "engine/repo/status.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
namespace repo = engine::repo;

namespace {

constexpr std::string_view k_blocked_detail = "blocked: unsaved changes require explicit confirmation";

// The words one guarded operation writes: its log action and the safety version's message and
// log detail suffix.
struct GuardWords {
  std::string_view action;
  std::string_view safety_message;
  std::string_view safety_detail_suffix;
};

GuardWords words_of(GuardedOperation operation) {
  if (operation == GuardedOperation::Backtrack) {
    return {"backtrack", "Safety before backtrack", " before backtrack"};
  }
  return {"merge", "Safety before merge", " before merge"};
}

repo::ResolutionChoice engine_choice(ResolutionChoiceArg choice) {
  switch (choice) {
    case ResolutionChoiceArg::Ours:
      return repo::ResolutionChoice::Ours;
    case ResolutionChoiceArg::Theirs:
      return repo::ResolutionChoice::Theirs;
    case ResolutionChoiceArg::Merged:
      return repo::ResolutionChoice::Merged;
    case ResolutionChoiceArg::Base:
      return repo::ResolutionChoice::Base;
    case ResolutionChoiceArg::Blocks:
      return repo::ResolutionChoice::Blocks;
  }
  return repo::ResolutionChoice::Ours;
}

// The folder is known to hold unsaved changes: refused, or stored first as a safety version.
Status protect_changes(const fs::path& root, const GuardWords& words, AllowDirty allow_dirty) {
  if (allow_dirty != AllowDirty::Yes) {
    append_operation_log(root, words.action, k_blocked_detail, false);
    return repo::unsaved_changes_error();
  }
  // The changes were found before this save holds the lock: a save or merge that held it
  // meanwhile may have stored them already. Nothing left to save is then no reason to stop.
  auto saved = repo::cmd_save_changes(root, words.safety_message);
  if (!saved) {
    append_operation_log(root, "safety_save", saved.error().message(), false);
    return std::move(saved).error();
  }
  if (!*saved) {
    return {};
  }
  append_operation_log(root, "safety_save", (*saved)->short_hash + std::string(words.safety_detail_suffix), true);
  return {};
}

// Runs the operation with the guard that compares the files it replaces or deletes. When it
// stops for files the status took as unchanged (their size and time matched), they are handled
// as the status's changes are, and the operation runs once more: after a safety save, "HEAD"
// and the step-back forms count from the safety version, as when the status saw the changes.
// `stopped` is set when the protection refused or its safety save failed: that is logged already.
template <typename Run>
auto run_guarded(const fs::path& root, GuardedOperation operation, AllowDirty allow_dirty, bool& stopped, Run run)
    -> decltype(run(std::declval<repo::UnsavedGuard*>())) {
  repo::UnsavedGuard guard;
  auto outcome = run(&guard);
  if (outcome || guard.changed.empty()) {
    return outcome;
  }
  if (auto protected_ = protect_changes(root, words_of(operation), allow_dirty); !protected_) {
    stopped = true;
    return std::move(protected_).error();
  }
  guard.changed.clear();
  return run(&guard);
}

}  // namespace

Status guard_unsaved_changes(const fs::path& root, GuardedOperation operation, AllowDirty allow_dirty) {
  // The empty path is a folder that does not exist: joining onto it would test the folder the
  // program runs in. The operation itself then fails with "not a repository".
  if (root.empty() || !engine::store::repo_exists(root)) {
    return {};
  }
  const GuardWords words = words_of(operation);
  auto status = repo::build_status(root, repo::StatusMode::Normal);
  if (!status) {
    // Without a status nobody knows whether unsaved work would be overwritten, so the operation
    // is refused instead of treating the folder as clean.
    append_operation_log(root, words.action, status.error().message(), false);
    return std::move(status).error();
  }
  if (status->is_clean) {
    return {};
  }
  return protect_changes(root, words, allow_dirty);
}

std::vector<repo::MergeResolution> to_engine_resolutions(std::vector<MergeResolutionArg> resolutions) {
  std::vector<repo::MergeResolution> out;
  out.reserve(resolutions.size());
  for (MergeResolutionArg& one : resolutions) {
    out.push_back(repo::MergeResolution{std::move(one.path), engine_choice(one.choice), std::move(one.content),
                                        std::move(one.content_base64), std::move(one.picks)});
  }
  return out;
}

Result<repo::BacktrackResult> backtrack_impl(const fs::path& root, std::string_view target, AllowDirty allow_dirty) {
  const GuardWords words = words_of(GuardedOperation::Backtrack);
  // The target is resolved only now, after a safety save may have moved CURRENT, so "HEAD" and
  // the step-back forms count from the safety version.
  if (auto guarded = guard_unsaved_changes(root, GuardedOperation::Backtrack, allow_dirty); !guarded) {
    return std::move(guarded).error();
  }
  bool stopped = false;
  auto restored = root.empty() ? Result<repo::BacktrackResult>(LirnError::not_a_repository())
                               : run_guarded(root, GuardedOperation::Backtrack, allow_dirty, stopped,
                                             [&](repo::UnsavedGuard* guard) {
                                               // The status above found the folder as the index
                                               // records it, or a safety save recorded it anew.
                                               return repo::cmd_backtrack(root, target, {}, guard,
                                                                          repo::InPlaceProof::IndexEntry);
                                             });
  if (stopped) {
    return restored;
  }
  append_operation_log(root, words.action,
                       restored ? "CURRENT -> " + restored->short_hash + " " + restored->message
                                : restored.error().message(),
                       restored.ok());
  return restored;
}

Result<repo::MergeResult> merge_impl(const fs::path& root, std::string_view source, std::string_view target,
                                     std::vector<MergeResolutionArg> resolutions, std::string_view message,
                                     AllowDirty allow_dirty) {
  const GuardWords words = words_of(GuardedOperation::Merge);
  if (auto guarded = guard_unsaved_changes(root, GuardedOperation::Merge, allow_dirty); !guarded) {
    return std::move(guarded).error();
  }
  const std::vector<repo::MergeResolution> decided = to_engine_resolutions(std::move(resolutions));
  bool stopped = false;
  auto merged = root.empty() ? Result<repo::MergeResult>(LirnError::not_a_repository())
                             : run_guarded(root, GuardedOperation::Merge, allow_dirty, stopped,
                                           [&](repo::UnsavedGuard* guard) {
                                             return repo::cmd_merge(root, source, target, decided, message, {}, guard);
                                           });
  if (stopped) {
    return merged;
  }
  append_operation_log(root, words.action, merged ? std::string("merge completed") : merged.error().message(),
                       merged.ok());
  if (merged) {
    // The dialog that fetched blocks is done with them.
    repo::forget_kept_merge();
  }
  return merged;
}

Result<repo::MergePreview> merge_preview_impl(const fs::path& root, std::string_view source,
                                              std::string_view target) {
  if (root.empty()) {
    return LirnError::not_a_repository();
  }
  return repo::cmd_merge_preview(root, source, target);
}

namespace {

AllowDirty allow_dirty_of(const std::optional<bool>& flag) {
  // Only an explicit true lets the command go on over unsaved changes.
  return flag.value_or(false) ? AllowDirty::Yes : AllowDirty::No;
}

template <typename T>
CommandResult reply_of(const Result<T>& outcome) {
  if (!outcome) {
    return lib::rejection_of(outcome.error());
  }
  return lib::Json(repo::to_json(*outcome));
}

// One file's record, whole or with every side's text: the same arguments and refusals.
template <typename Command>
CommandResult one_file_reply(ArgReader& args, Command command) {
  const auto root = args.path();
  const auto source = args.text("source");
  const auto target = args.text("target");
  const auto file = args.text("file");
  if (!args.ok()) {
    return args.rejection();
  }
  if (root.empty()) {
    return lib::rejection_of(LirnError::not_a_repository());
  }
  return reply_of(command(root, source, target, file));
}

}  // namespace

CommandResult handle_lirn_backtrack(ArgReader& args) {
  const auto root = args.path();
  const auto target = args.text("target");
  const auto allow_dirty = allow_dirty_of(args.optional_flag("allowDirty"));
  if (!args.ok()) {
    return args.rejection();
  }
  return reply_of(backtrack_impl(root, target, allow_dirty));
}

CommandResult handle_lirn_merge_preview(ArgReader& args) {
  const auto root = args.path();
  const auto source = args.text("source");
  const auto target = args.text("target");
  if (!args.ok()) {
    return args.rejection();
  }
  auto preview = merge_preview_impl(root, source, target);
  if (!preview) {
    return lib::rejection_of(preview.error());
  }
  return lib::verbatim(repo::to_json_text(std::move(preview).value()));
}

CommandResult handle_lirn_merge_file(ArgReader& args) {
  return one_file_reply(args, [](const auto& root, const auto& source, const auto& target, const auto& file) {
    return repo::cmd_merge_file(root, source, target, file);
  });
}

CommandResult handle_lirn_merge_texts(ArgReader& args) {
  return one_file_reply(args, [](const auto& root, const auto& source, const auto& target, const auto& file) {
    return repo::cmd_merge_texts(root, source, target, file);
  });
}

CommandResult handle_lirn_merge_blocks(ArgReader& args) {
  const auto root = args.path();
  const auto source = args.text("source");
  const auto target = args.text("target");
  const auto file = args.text("file");
  const auto first = args.unsigned_integer("first");
  const auto count = args.unsigned_integer("count");
  if (!args.ok()) {
    return args.rejection();
  }
  if (root.empty()) {
    return lib::rejection_of(LirnError::not_a_repository());
  }
  return reply_of(repo::cmd_merge_blocks(root, source, target, file, first, count));
}

CommandResult handle_lirn_merge(ArgReader& args) {
  const auto root = args.path();
  const auto source = args.text("source");
  const auto target = args.text("target");
  auto resolutions = args.record<std::vector<MergeResolutionArg>>(
      "resolutions",
      std::function<Result<std::vector<MergeResolutionArg>, std::string>(const lib::RecordInput&)>(
          read_merge_resolutions));
  const auto message = args.text("message");
  const auto allow_dirty = allow_dirty_of(args.optional_flag("allowDirty"));
  if (!args.ok()) {
    return args.rejection();
  }
  return reply_of(merge_impl(root, source, target, std::move(resolutions).value(), message, allow_dirty));
}

}  // namespace lirn_gui_lib::commands

// Version contents and diffs: lirn_diff, the two single-file diffs, lirn_read_file,
// lirn_commit_changes and lirn_export_version.
#include "commands/handlers.hpp"
#include "engine/content_text.hpp"
#include "engine/repo/lookup.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_diff(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto hash_a = args.text("hashA");
  [[maybe_unused]] const auto hash_b = args.text("hashB");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_working_file_diff(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto file_path = args.text("filePath");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_commit_file_diff(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto hash = args.text("hash");
  [[maybe_unused]] const auto file_path = args.text("filePath");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_read_file(ArgReader& args) {
  const auto root = args.path();
  const auto hash = args.text("hash");
  if (!args.ok()) {
    return args.rejection();
  }
  // The empty path is a folder that does not exist; looking objects up below it would read the
  // store of whatever folder the program runs in.
  if (root.empty()) {
    return lib::rejection_of(LirnError::not_a_repository());
  }
  auto content = engine::repo::cmd_read_file(root, hash);
  if (!content) {
    return lib::rejection_of(content.error());
  }
  if (auto bad = engine::find_utf8_error(*content)) {
    return lib::Rejection{engine::describe_utf8_error(*bad)};
  }
  return lib::Json(std::move(content).value());
}

CommandResult handle_lirn_commit_changes(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto hash = args.text("hash");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_export_version(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto hash = args.text("hash");
  [[maybe_unused]] const auto dest_dir = args.text("destDir");
  [[maybe_unused]] const auto label = args.text("label");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace lirn_gui_lib::commands

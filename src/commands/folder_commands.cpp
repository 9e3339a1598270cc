// Folder listings, the ignore file and showing a folder in the file manager.
#include <algorithm>
#include <cstdint>

#include "commands/handlers.hpp"

namespace lirn_gui_lib::commands {

namespace {

constexpr std::uint64_t k_default_list_limit = 5000;

}  // namespace

CommandResult handle_lirn_list_files(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const bool include_ignored = args.flag("includeIgnored");
  const auto limit_arg = args.optional_unsigned("limit");
  if (!args.ok()) {
    return args.rejection();
  }
  // A limit of 0 still lists one entry.
  [[maybe_unused]] const std::uint64_t limit =
      limit_arg ? std::max<std::uint64_t>(*limit_arg, 1) : k_default_list_limit;
  return lib::not_available(args.command());
}

CommandResult handle_lirn_list_dir(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto dir = args.text("dir");
  [[maybe_unused]] const bool show_all = args.flag("showAllFiles");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_get_ignore(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_set_ignore(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  [[maybe_unused]] const auto content = args.text("content");
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

CommandResult handle_lirn_open_folder(ArgReader& args) {
  [[maybe_unused]] const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  return lib::not_available(args.command());
}

}  // namespace lirn_gui_lib::commands

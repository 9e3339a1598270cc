// Folder listings, the ignore file and showing a folder in the file manager.
#include <algorithm>
#include <cstdint>

#include <filesystem>
#include <system_error>

#include "commands/handlers.hpp"
#include "commands/system_opener.hpp"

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
  const std::filesystem::path path = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // An empty path is a folder that does not exist, never the current folder.
  if (path.empty() || ec || !std::filesystem::exists(status)) {
    return lib::Rejection{"Path does not exist: " + path.string()};
  }
  // The opener gets only folders: for a file, the folder that holds it, so no file is ever
  // run or opened in a program by this command.
  std::filesystem::path folder = path;
  if (!std::filesystem::is_directory(status)) {
    folder = std::filesystem::absolute(path, ec).parent_path();
    if (ec) {
      return lib::Rejection{os_error_text(ec)};
    }
  }
  if (auto started = open_with_system(folder); !started) {
    return lib::Rejection{started.error()};
  }
  return lib::Json(nullptr);
}

}  // namespace lirn_gui_lib::commands

// Folder listings, the ignore file and showing a folder in the file manager.
#include <filesystem>
#include <system_error>

#include "commands/folder_listing.hpp"
#include "commands/handlers.hpp"
#include "commands/oplog.hpp"
#include "commands/repository_check.hpp"
#include "commands/system_opener.hpp"
#include "engine/workdir/ignore.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_list_files(ArgReader& args) {
  const auto root = args.path();
  const bool include_ignored = args.flag("includeIgnored");
  const auto limit = args.optional_unsigned("limit");
  if (!args.ok()) {
    return args.rejection();
  }
  auto listing = list_files_impl(root, include_ignored ? IncludeIgnored::Yes : IncludeIgnored::No, limit);
  if (!listing) {
    return listing.error();
  }
  return to_json(*listing);
}

CommandResult handle_lirn_list_dir(ArgReader& args) {
  const auto root = args.path();
  const auto dir = args.text("dir");
  const bool show_all = args.flag("showAllFiles");
  if (!args.ok()) {
    return args.rejection();
  }
  auto listing = list_dir_impl(root, dir, show_all);
  if (!listing) {
    return listing.error();
  }
  return to_json(*listing);
}

CommandResult handle_lirn_get_ignore(ArgReader& args) {
  const auto root = args.path();
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  auto text = engine::ignore::read_ignore_file(root);
  if (!text) {
    return lib::rejection_of(text.error());
  }
  return lib::Json(*text);
}

CommandResult handle_lirn_set_ignore(ArgReader& args) {
  const auto root = args.path();
  const auto content = args.text("content");
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  const Status written = engine::ignore::write_ignore_file(root, content);
  append_operation_log(root, "set_ignore", "updated .lirnignore", written.ok());
  if (!written) {
    return lib::rejection_of(written.error());
  }
  return lib::Json(nullptr);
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

#include "start_folder.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

namespace lirn_gui_lib::host {

std::optional<StartFolder> start_folder_from_arguments(const std::vector<std::string>& arguments,
                                                       const std::filesystem::path& working_folder) {
  std::optional<std::string> named;
  bool options_end = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // The web engine takes its own switches from the same command line.
    if (!options_end && !a.empty() && a[0] == '-') {
      continue;
    }
    named = a;
    break;
  }
  if (!named || named->empty()) {
    return std::nullopt;
  }
  std::filesystem::path path(*named);
  if (path.is_relative()) {
    path = working_folder / path;
  }
  path = path.lexically_normal();
  // "/x/y/" and "/x/y" are one folder in the recent list.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  StartFolder folder{text, {}};
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    folder.error = "Path does not exist: " + text;
  } else if (!std::filesystem::is_directory(status)) {
    folder.error = "Not a folder: " + text;
  }
  return folder;
}

std::string start_folder_script(const std::optional<StartFolder>& folder) {
  nlohmann::json value = nullptr;
  if (folder) {
    value = {{"path", folder->path},
             {"error", folder->error.empty() ? nlohmann::json(nullptr) : nlohmann::json(folder->error)}};
  }
  // Escaped to ASCII, JSON is a script expression in every engine (no raw line separators).
  std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.__nuvekStartFolder = " + text + ";";
}

}  // namespace lirn_gui_lib::host

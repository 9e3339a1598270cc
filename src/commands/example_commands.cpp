// The example project and the tutorial page.
#include <string_view>
#include <system_error>

#include "commands/example_project.hpp"
#include "commands/handlers.hpp"
#include "commands/path_text.hpp"
#include "commands/system_opener.hpp"
#include "settings.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;

namespace {

// Written when the page sends no page of its own.
constexpr std::string_view k_builtin_tutorial =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1.0\"><title>NUVEK Tutorial</title></head><body>"
    "</body></html>";

// An empty or whitespace-only page falls back to the built-in one.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace

// Replies with {path} for the rebuilt example folder, or rejects with the builder's error text.
CommandResult handle_lirn_create_example_project(ArgReader&) {
  auto folder = create_example_project_impl();
  if (!folder) {
    return lib::Rejection{folder.error()};
  }
  lib::Json out = lib::Json::object();
  out["path"] = lossy_utf8(folder->string());
  return out;
}

CommandResult handle_lirn_open_tutorial(ArgReader& args) {
  const std::string html = args.text("html");
  // A failed argument read rejects before any folder or file is touched.
  if (!args.ok()) {
    return args.rejection();
  }
  const fs::path folder = settings::settings_dir();
  std::error_code ec;
  // An already existing folder is not an error here.
  fs::create_directories(folder, ec);
  if (ec) {
    return lib::Rejection{os_error_text(ec)};
  }
  const fs::path file = folder / "tutorial.html";
  const std::string_view content = is_blank(html) ? k_builtin_tutorial : std::string_view(html);
  // Writes over any earlier tutorial.html, then opens it. Either failure rejects with its text,
  // and success replies null.
  if (auto written = write_file_in_place(file, content); !written) {
    return lib::Rejection{written.error()};
  }
  if (auto started = open_with_system(file); !started) {
    return lib::Rejection{started.error()};
  }
  return lib::Json(nullptr);
}

}  // namespace lirn_gui_lib::commands

// get_settings and set_settings: the page's preferences in settings.json.
#include <functional>

#include "commands/handlers.hpp"
#include "settings.hpp"

namespace lirn_gui_lib::commands {

using settings::AppSettings;

CommandResult handle_get_settings(ArgReader& /*args*/) {
  return settings::settings_to_json(settings::load_settings());
}

CommandResult handle_set_settings(ArgReader& args) {
  std::optional<AppSettings> given = args.record<AppSettings>(
      "settings", std::function<Result<AppSettings, std::string>(const lib::RecordInput&)>(
                      settings::read_settings_record));
  if (!args.ok() || !given) {
    return args.rejection();
  }
  // The page never sends the window geometry; what the window recorded at its last close stays.
  const AppSettings stored = settings::load_settings();
  AppSettings merged = *given;
  if (!merged.window_width) {
    merged.window_width = stored.window_width;
  }
  if (!merged.window_height) {
    merged.window_height = stored.window_height;
  }
  if (!merged.window_x) {
    merged.window_x = stored.window_x;
  }
  if (!merged.window_y) {
    merged.window_y = stored.window_y;
  }
  if (auto saved = settings::save_settings(merged); !saved) {
    return lib::Rejection{saved.error()};
  }
  return lib::Json(nullptr);
}

}  // namespace lirn_gui_lib::commands

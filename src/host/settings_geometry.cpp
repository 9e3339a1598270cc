#include "settings_geometry.hpp"

#include "settings.hpp"

namespace lirn_gui_lib::host {

SavedGeometry SettingsGeometryStore::load() {
  const auto s = settings::load_settings();
  return SavedGeometry{s.window_width, s.window_height, s.window_x, s.window_y};
}

void SettingsGeometryStore::write_back(const RecordedGeometry& recorded) {
  // Read again just before writing, so a language or theme changed during the run survives.
  auto s = settings::load_settings();
  const SavedGeometry merged =
      merge_recorded(SavedGeometry{s.window_width, s.window_height, s.window_x, s.window_y}, recorded);
  s.window_width = merged.width;
  s.window_height = merged.height;
  s.window_x = merged.x;
  s.window_y = merged.y;
  // A failed write must not hold the window open; the next close tries again.
  (void)settings::save_settings(s);
}

}  // namespace lirn_gui_lib::host

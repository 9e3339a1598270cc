// The window geometry kept in settings.json, through the settings module's own read and write.
#pragma once

#include "main_window.hpp"

namespace lirn_gui_lib::host {

class SettingsGeometryStore final : public GeometryStore {
 public:
  SavedGeometry load() override;
  void write_back(const RecordedGeometry& recorded) override;
};

}  // namespace lirn_gui_lib::host

// Everything start-up hands to the window: the compiled-in configuration, the index of the
// embedded page files and the default window icon. Built once, read-only afterwards.
#pragma once

#include <QImage>

#include <functional>

#include "app_config.hpp"
#include "embedded_assets.hpp"

namespace lirn_gui_lib::host {

struct AppContext {
  const AppConfig* config = nullptr;
  AssetTable assets;
  QImage window_icon;  // 16x16 RGBA
};

// Builds the context from data compiled into the program. Needs no QApplication.
AppContext build_app_context();

// Builds the context on a thread with an 8 MiB stack and waits for it. If the thread cannot be
// started, prints "unable to create thread with 8MiB stack" and exits; if building fails
// unrecoverably, prints one line and exits with code 101.
AppContext build_app_context_on_large_stack();

}  // namespace lirn_gui_lib::host

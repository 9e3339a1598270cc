// The one frameless window: the web view, its minimum and remembered size and position, the
// window operations the page's own title bar asks for, and resizing by its edges and corners.
#pragma once

#include <QWebEngineView>

#include <functional>

#include "app_config.hpp"
#include "window_geometry.hpp"

namespace lirn_gui_lib::host {

// Where the window's last normal geometry is kept between runs.
class GeometryStore {
 public:
  virtual ~GeometryStore() = default;
  // Never fails: an unreadable store gives an empty geometry.
  virtual SavedGeometry load() = 0;
  // Reads the store again and replaces only the recorded fields; a failure is ignored by design
  // (the window closes all the same).
  virtual void write_back(const RecordedGeometry& recorded) = 0;
};

class MainWindow final : public QWebEngineView {
 public:
  MainWindow(const WindowConfig& config, GeometryStore& store);

  // Start-up: applies the minimum size, then the saved size and (only with it) a saved position
  // that lies on a screen; from here on, resizes and moves are recorded.
  void restore_geometry();

  // Window operations of the page. start_dragging hands the move to the window manager, so it
  // only has an effect while a mouse button is held; it returns false when the system refused.
  bool start_dragging();
  void minimise();
  void toggle_maximise();

  // While a guard is set, a close of the window (the window manager's, or the page's own
  // request) is refused and the guard is called instead: the page holds work that closing
  // would lose, and asks the user. An empty function lets the window close again.
  void set_close_guard(std::function<void()> guard);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Watches the native window's pointer events before the page gets them: near an edge they
  // show a resize cursor, and a press there hands the resize to the window manager.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show_resize_cursor(unsigned edges);

  GeometryStore& m_store;
  bool m_recording = false;
  bool m_watching_edges = false;
  unsigned m_cursor_edges = 0;  // the edges whose cursor is shown; 0: the page's own cursor
  std::function<void()> m_close_guard;
  // Only touched on the GUI thread, which owns the window and runs every handler.
  RecordedGeometry m_recorded;
};

}  // namespace lirn_gui_lib::host

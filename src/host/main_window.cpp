#include "main_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <vector>

namespace lirn_gui_lib::host {
namespace {

std::vector<ScreenRect> screen_rects() {
  // Qt reports screens in device-independent pixels, the unit the saved position is in, so the
  // two compare directly even on scaled monitors.
  std::vector<ScreenRect> rects;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    rects.push_back(ScreenRect{double(g.x()), double(g.y()), double(g.width()), double(g.height())});
  }
  return rects;
}

int to_pixels(double logical) { return static_cast<int>(logical + 0.5); }

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, GeometryStore& store) : m_store(store) {
  setWindowTitle(QString::fromUtf8(config.title.data(), qsizetype(config.title.size())));
  if (!config.decorations) {
    setWindowFlag(Qt::FramelessWindowHint, true);
  }
  setMinimumSize(to_pixels(config.min_width), to_pixels(config.min_height));
  resize(to_pixels(config.width), to_pixels(config.height));
}

void MainWindow::restore_geometry() {
  setMinimumSize(to_pixels(k_min_width), to_pixels(k_min_height));
  const auto screens = screen_rects();
  const RestorePlan plan = plan_restore(m_store.load(), screens);
  resize(to_pixels(plan.size.width), to_pixels(plan.size.height));
  if (plan.position) {
    move(to_pixels(plan.position->x), to_pixels(plan.position->y));
  }
  m_recording = true;
}

bool MainWindow::start_dragging() {
  QWindow* handle = windowHandle();
  return handle != nullptr && handle->startSystemMove();
}

void MainWindow::minimise() { showMinimized(); }

void MainWindow::toggle_maximise() {
  if (isMaximized()) {
    showNormal();
  } else {
    showMaximized();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWebEngineView::resizeEvent(event);
  // A minimised window keeps its last size in Qt; nothing about it is a new normal size.
  if (!m_recording || isMinimized()) {
    return;
  }
  const ResizeOutcome outcome = on_resize(isMaximized(), Size{double(width()), double(height())});
  if (outcome.request_size) {
    resize(to_pixels(outcome.request_size->width), to_pixels(outcome.request_size->height));
  }
  if (outcome.record) {
    m_recorded.size = outcome.record;
  }
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWebEngineView::moveEvent(event);
  if (!m_recording || isMinimized()) {
    return;
  }
  const QPoint outer = frameGeometry().topLeft();
  if (const auto p = on_move(isMaximized(), Point{double(outer.x()), double(outer.y())})) {
    m_recorded.position = p;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!m_recorded.empty()) {
    m_store.write_back(m_recorded);
  }
  event->accept();
}

}  // namespace lirn_gui_lib::host

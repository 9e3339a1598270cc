#include "main_window.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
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

Qt::Edges qt_edges(unsigned edges) {
  Qt::Edges out;
  out.setFlag(Qt::LeftEdge, (edges & EdgeLeft) != 0);
  out.setFlag(Qt::TopEdge, (edges & EdgeTop) != 0);
  out.setFlag(Qt::RightEdge, (edges & EdgeRight) != 0);
  out.setFlag(Qt::BottomEdge, (edges & EdgeBottom) != 0);
  return out;
}

Qt::CursorShape cursor_for(unsigned edges) {
  const bool left = (edges & EdgeLeft) != 0;
  const bool right = (edges & EdgeRight) != 0;
  const bool top = (edges & EdgeTop) != 0;
  const bool bottom = (edges & EdgeBottom) != 0;
  if ((left && top) || (right && bottom)) {
    return Qt::SizeFDiagCursor;
  }
  if ((right && top) || (left && bottom)) {
    return Qt::SizeBDiagCursor;
  }
  return left || right ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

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

void MainWindow::showEvent(QShowEvent* event) {
  QWebEngineView::showEvent(event);
  // The frameless window has no frame for the window manager to offer a resize on, so the edges
  // are watched here. The native window exists from the first show on.
  if (!m_watching_edges && windowHandle() != nullptr) {
    windowHandle()->installEventFilter(this);
    m_watching_edges = true;
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != windowHandle()) {
    return QWebEngineView::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A drag that started in the page (a selection, a scroll bar) keeps its own cursor.
      if (mouse->buttons() == Qt::NoButton) {
        const QPointF p = mouse->position();
        show_resize_cursor(resize_edges_at(isMaximized() || isFullScreen(),
                                           Size{double(width()), double(height())},
                                           Point{p.x(), p.y()}));
      }
      return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const QPointF p = mouse->position();
      const unsigned edges = resize_edges_at(isMaximized() || isFullScreen(),
                                             Size{double(width()), double(height())}, Point{p.x(), p.y()});
      if (edges == EdgeNone || mouse->button() != Qt::LeftButton) {
        return false;
      }
      // The press belongs to the resize, not to the page under the edge; the window manager
      // keeps the minimum size the window announces. Without a window manager that can resize,
      // the page gets the press after all.
      return windowHandle()->startSystemResize(qt_edges(edges));
    }
    case QEvent::Leave:
      show_resize_cursor(EdgeNone);
      return false;
    default:
      return false;
  }
}

void MainWindow::show_resize_cursor(unsigned edges) {
  if (edges == m_cursor_edges) {
    return;
  }
  // An override, because the page sets its own cursor on the view as the pointer moves.
  if (edges == EdgeNone) {
    QGuiApplication::restoreOverrideCursor();
  } else if (m_cursor_edges == EdgeNone) {
    QGuiApplication::setOverrideCursor(QCursor(cursor_for(edges)));
  } else {
    QGuiApplication::changeOverrideCursor(QCursor(cursor_for(edges)));
  }
  m_cursor_edges = edges;
}

void MainWindow::set_close_guard(std::function<void()> guard) { m_close_guard = std::move(guard); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_close_guard) {
    event->ignore();
    m_close_guard();
    return;
  }
  if (!m_recorded.empty()) {
    m_store.write_back(m_recorded);
  }
  event->accept();
}

}  // namespace lirn_gui_lib::host

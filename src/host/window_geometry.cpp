/*
 * Holds the window-geometry rules as plain functions of their inputs, with no window calls.
 * plan_restore turns saved geometry into a start size and an optional position. on_resize and
 * on_move decide what is recorded, merge_recorded folds the recorded values into the stored ones
 * for saving, and resize_edges_at hit-tests the borders.
 */
#include "window_geometry.hpp"

#include <algorithm>

namespace lirn_gui_lib::host {

// The rectangle is half-open, so the pixel at left + width is already off the screen.
bool point_on_screen(Point p, const ScreenRect& screen) {
  return p.x >= screen.left && p.y >= screen.top && p.x < screen.left + screen.width &&
         p.y < screen.top + screen.height;
}

// Without both a width and a height, the window starts at the minimum size with no position. A
// saved size below the minimums is raised to them.
RestorePlan plan_restore(const SavedGeometry& saved, std::span<const ScreenRect> screens) {
  RestorePlan plan{Size{k_min_width, k_min_height}, std::nullopt};
  if (!saved.width || !saved.height) {
    return plan;
  }
  plan.size = Size{std::max(*saved.width, k_min_width), std::max(*saved.height, k_min_height)};
  if (!saved.x || !saved.y) {
    return plan;
  }
  const Point p{*saved.x, *saved.y};
  // The saved top-left corner is restored only if it lies on one of the screens. With no screens,
  // or a corner off all of them, the position stays empty.
  const bool on_any = std::any_of(screens.begin(), screens.end(),
                                  [&](const ScreenRect& s) { return point_on_screen(p, s); });
  if (on_any) {
    plan.position = p;
  }
  return plan;
}

// A maximised window records nothing. A size below the minimums records nothing and returns the
// size raised to the minimums.
ResizeOutcome on_resize(bool maximised, Size inner) {
  if (maximised) {
    return {};
  }
  if (inner.width < k_min_width || inner.height < k_min_height) {
    return {std::nullopt,
            Size{std::max(inner.width, k_min_width), std::max(inner.height, k_min_height)}};
  }
  return {inner, std::nullopt};
}

std::optional<Point> on_move(bool maximised, Point outer) {
  if (maximised) {
    return std::nullopt;
  }
  return outer;
}

// Only the parts that were recorded replace the stored ones. An empty recording returns `stored`
// unchanged.
SavedGeometry merge_recorded(const SavedGeometry& stored, const RecordedGeometry& recorded) {
  SavedGeometry out = stored;
  if (recorded.size) {
    out.width = recorded.size->width;
    out.height = recorded.size->height;
  }
  if (recorded.position) {
    out.x = recorded.position->x;
    out.y = recorded.position->y;
  }
  return out;
}

// Inside the k_resize_band strip along an edge, the point resizes that edge. Along the top or
// bottom edge, the first k_resize_corner pixels from either side add that side, so a point there
// counts as a corner. Left wins over right, and top over bottom, when a small window puts the
// point in both.
unsigned resize_edges_at(bool maximised, Size window, Point p) {
  const bool inside = p.x >= 0 && p.y >= 0 && p.x < window.width && p.y < window.height;
  if (maximised || !inside) {
    return EdgeNone;
  }
  const bool left = p.x < k_resize_band;
  const bool right = p.x >= window.width - k_resize_band;
  const bool top = p.y < k_resize_band;
  const bool bottom = p.y >= window.height - k_resize_band;
  const bool near_left = p.x < k_resize_corner;
  const bool near_right = p.x >= window.width - k_resize_corner;
  const bool near_top = p.y < k_resize_corner;
  const bool near_bottom = p.y >= window.height - k_resize_corner;
  const bool vertical = left || right;    // on a side edge
  const bool horizontal = top || bottom;  // on the top or bottom edge
  unsigned edges = EdgeNone;
  if (left || (horizontal && near_left)) {
    edges |= EdgeLeft;
  } else if (right || (horizontal && near_right)) {
    edges |= EdgeRight;
  }
  if (top || (vertical && near_top)) {
    edges |= EdgeTop;
  } else if (bottom || (vertical && near_bottom)) {
    edges |= EdgeBottom;
  }
  return edges;
}

}  // namespace lirn_gui_lib::host

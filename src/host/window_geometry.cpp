#include "window_geometry.hpp"

#include <algorithm>

namespace lirn_gui_lib::host {

bool point_on_screen(Point p, const ScreenRect& screen) {
  return p.x >= screen.left && p.y >= screen.top && p.x < screen.left + screen.width &&
         p.y < screen.top + screen.height;
}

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
  const bool on_any = std::any_of(screens.begin(), screens.end(),
                                  [&](const ScreenRect& s) { return point_on_screen(p, s); });
  if (on_any) {
    plan.position = p;
  }
  return plan;
}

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

}  // namespace lirn_gui_lib::host

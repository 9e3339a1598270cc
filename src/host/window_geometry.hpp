// The main window's size and position rules, as plain arithmetic so they can be tested without a
// display. All values are logical pixels (Qt's device-independent unit).
#pragma once

#include <optional>
#include <span>

namespace lirn_gui_lib::host {

inline constexpr double k_min_width = 960.0;
inline constexpr double k_min_height = 540.0;

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// One screen's rectangle, in the same logical unit as the saved position.
struct ScreenRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// What settings.json remembers; each field may be absent.
struct SavedGeometry {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
};

// What start-up does to the window: always a size, a position only when the saved one is usable.
struct RestorePlan {
  Size size;
  std::optional<Point> position;
};

// A saved size is used only when both width and height are present, and never below the minimum;
// a saved position only together with a restored size, and only when it lies on a screen.
// `screens` empty (the list could not be had) leaves the position alone.
RestorePlan plan_restore(const SavedGeometry& saved, std::span<const ScreenRect> screens);

// Half-open containment: x == left + width lies outside the screen.
bool point_on_screen(Point p, const ScreenRect& screen);

// The outcome of one resize seen by the window.
struct ResizeOutcome {
  std::optional<Size> record;         // the new last-normal size, when it is one
  std::optional<Size> request_size;   // a size to ask for, when the window fell below the minimum
};

// Sizes seen while maximised are not normal sizes and are ignored; a size below the minimum is
// pushed back up to it and not recorded.
ResizeOutcome on_resize(bool maximised, Size inner);

// Positions seen while maximised are ignored; any other position is the new last-normal one.
std::optional<Point> on_move(bool maximised, Point outer);

// The last normal geometry seen while the program ran; written back when the window closes.
struct RecordedGeometry {
  std::optional<Size> size;
  std::optional<Point> position;
  bool empty() const { return !size && !position; }
};

// Merges what was recorded into what the file holds now; fields not recorded keep their values.
SavedGeometry merge_recorded(const SavedGeometry& stored, const RecordedGeometry& recorded);

// The edges of the frameless window that a press grabs for a resize, as bit flags.
enum ResizeEdge : unsigned { EdgeNone = 0, EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8 };

// How far in from the window's border a press resizes rather than reaching the page, and how far
// along an edge from a corner it grabs the corner, so the diagonal is easy to hit.
inline constexpr double k_resize_band = 5.0;
inline constexpr double k_resize_corner = 16.0;

// The edges grabbed by a press at `p` (window coordinates) in a window of size `window`: none
// inside the page, one along an edge, two near a corner. A maximised window has no edges to grab.
unsigned resize_edges_at(bool maximised, Size window, Point p);

}  // namespace lirn_gui_lib::host

/*
 * Table-driven tests for the window geometry helpers. plan_restore turns a saved width, height, x
 * and y into a size of at least 960x540, plus a position only when that point lies on a known
 * screen. on_resize and on_move decide what to record while the window is maximised or too small.
 * merge_recorded lays recorded values over stored ones, and resize_edges_at maps a pointer point
 * to the edges it grabs. Each table row is traced by name or by its point, so a failing row
 * identifies itself.
 */
#include "window_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lirn_gui_lib::host {
namespace {

const std::vector<ScreenRect> k_one_screen = {{0, 0, 1920, 1080}};
// The second screen starts at x 1920 and is raised to y -200, so (2000, -100) lies on it while
// (-10, 10) lies on neither screen.
const std::vector<ScreenRect> k_two_screens = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};

TEST(PlanRestore, SizeAndPositionFromSavedGeometry) {
  // An empty optional stands for a field that was never saved; the initialisers fill SavedGeometry
  // in the order width, height, x, y.
  const std::optional<double> none;
  const struct {
    const char* name;
    SavedGeometry saved;
    // A pointer, so a null entry can mean no screens at all; the loop turns null into an empty
    // list.
    const std::vector<ScreenRect>* screens;
    Size size;
    // The rows show that each axis is raised on its own: 800x600 becomes 960x600. A missing height
    // discards the position too, and a screen covers x from 0 up to but not including 1920, so x =
    // 1920 is off it.
    std::optional<Point> position;
  } cases[] = {
      {"nothing saved", {}, &k_one_screen, {960, 540}, std::nullopt},
      {"small size raised", {800, 600, none, none}, &k_one_screen, {960, 600}, std::nullopt},
      {"large size kept", {1200, 800, none, none}, &k_one_screen, {1200, 800}, std::nullopt},
      {"height missing ignores all", {1200, none, 10, 10}, &k_one_screen, {960, 540}, std::nullopt},
      {"position on screen", {1200, 800, 100, 50}, &k_one_screen, {1200, 800}, Point{100, 50}},
      {"position off every screen", {1200, 800, 5000, 50}, &k_one_screen, {1200, 800}, std::nullopt},
      {"x at right edge is outside", {1200, 800, 1920, 50}, &k_one_screen, {1200, 800}, std::nullopt},
      {"y at bottom edge is outside", {1200, 800, 10, 1080}, &k_one_screen, {1200, 800}, std::nullopt},
      {"top-left corner is inside", {1200, 800, 0, 0}, &k_one_screen, {1200, 800}, Point{0, 0}},
      {"second screen", {1000, 700, 2000, -100}, &k_two_screens, {1000, 700}, Point{2000, -100}},
      {"negative off screen", {1000, 700, -10, 10}, &k_two_screens, {1000, 700}, std::nullopt},
      {"no screens known", {1000, 700, 10, 10}, nullptr, {1000, 700}, std::nullopt},
      {"only x saved", {1000, 700, 10, none}, &k_one_screen, {1000, 700}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScreenRect> empty;
    const RestorePlan plan = plan_restore(c.saved, c.screens ? *c.screens : empty);
    EXPECT_EQ(plan.size, c.size);
    EXPECT_EQ(plan.position, c.position);
  }
}

// A maximised window records nothing and asks for nothing. A normal window below the minimum on
// either axis is not recorded; it asks for its size with only the short axis raised, e.g. 800x700
// asks for 960x700 and 0x0 asks for 960x540.
TEST(OnResize, RecordsOnlyNormalSizesAtOrAboveTheMinimum) {
  const struct {
    const char* name;
    bool maximised;
    Size inner;
    std::optional<Size> record;
    std::optional<Size> request;
  } cases[] = {
      {"normal", false, {1000, 600}, Size{1000, 600}, std::nullopt},
      {"exactly minimum", false, {960, 540}, Size{960, 540}, std::nullopt},
      {"maximised", true, {1920, 1080}, std::nullopt, std::nullopt},
      {"too narrow", false, {800, 700}, std::nullopt, Size{960, 700}},
      {"too low", false, {1000, 300}, std::nullopt, Size{1000, 540}},
      {"zero size", false, {0, 0}, std::nullopt, Size{960, 540}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResizeOutcome out = on_resize(c.maximised, c.inner);
    EXPECT_EQ(out.record, c.record);
    EXPECT_EQ(out.request_size, c.request);
  }
}

TEST(OnMove, IgnoresMovesWhileMaximised) {
  // The Point is wrapped in parentheses because the comma inside its braces would otherwise split
  // the macro arguments.
  EXPECT_EQ(on_move(false, Point{-5, 7}), (Point{-5, 7}));
  EXPECT_EQ(on_move(true, Point{0, 0}), std::nullopt);
}

TEST(MergeRecorded, ReplacesOnlyWhatWasRecorded) {
  const SavedGeometry stored{1100, 700, 30, 40};
  // RecordedGeometry holds a size and then a position; only a position was recorded here, so the
  // width and height stay as stored.
  const SavedGeometry moved = merge_recorded(stored, RecordedGeometry{std::nullopt, Point{5, 6}});
  EXPECT_EQ(moved.width, 1100);
  EXPECT_EQ(moved.height, 700);
  EXPECT_EQ(moved.x, 5);
  EXPECT_EQ(moved.y, 6);

  // Only a size was recorded onto an empty store, so x stays unset rather than becoming zero.
  const SavedGeometry resized = merge_recorded(SavedGeometry{}, RecordedGeometry{Size{1300, 900}, {}});
  EXPECT_EQ(resized.width, 1300);
  EXPECT_EQ(resized.height, 900);
  EXPECT_EQ(resized.x, std::nullopt);
  EXPECT_TRUE(RecordedGeometry{}.empty());
}

// On this 1000x600 window an edge band covers the outer five pixels: x below 5 is left and x from
// 995 is right. Near a corner the band grabs both edges over the first or last sixteen pixels
// along the edge: (2,15) is left and top, but (2,16) is left only. Likewise x 984 at the bottom
// gives right and bottom, but x 983 gives bottom only.
TEST(ResizeEdgesAt, BandsAlongEachEdgeAndWiderCorners) {
  const Size w{1000, 600};
  // Short aliases keep the combined masks readable in the table.
  const unsigned L = EdgeLeft, T = EdgeTop, R = EdgeRight, B = EdgeBottom;
  const struct {
    Point p;
    bool maximised;
    unsigned edges;
  } cases[] = {
      {{500, 300}, false, EdgeNone},  // the page
      {{5, 300}, false, EdgeNone},    // just inside the left band
      {{4.9, 300}, false, L},
      {{0, 300}, false, L},
      {{995, 300}, false, R},
      {{994.9, 300}, false, EdgeNone},
      {{500, 0}, false, T},
      {{500, 4}, false, T},
      {{500, 595}, false, B},
      {{500, 599}, false, B},
      {{0, 0}, false, L | T},
      {{999, 599}, false, R | B},
      {{999, 0}, false, R | T},
      {{0, 599}, false, L | B},
      // Near a corner, the edge grabs the corner too.
      {{2, 15}, false, L | T},
      {{2, 16}, false, L},
      {{15, 2}, false, L | T},
      {{984, 598}, false, R | B},
      {{983, 598}, false, B},
      {{998, 584}, false, R | B},
      {{998, 583}, false, R},
      // Outside the window, or maximised: nothing to grab.
      {{-1, 300}, false, EdgeNone},
      {{1000, 300}, false, EdgeNone},
      {{500, 600}, false, EdgeNone},
      {{0, 0}, true, EdgeNone},
      {{0, 300}, true, EdgeNone},
  };
  for (const auto& c : cases) {
    // The rows carry no names, so the trace prints the point and the maximised flag.
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << (c.maximised ? " maximised" : ""));
    EXPECT_EQ(resize_edges_at(c.maximised, w, c.p), c.edges);
  }
}

}  // namespace
}  // namespace lirn_gui_lib::host

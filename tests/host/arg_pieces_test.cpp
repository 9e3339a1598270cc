/*
 * Tests ArgPieces, which holds text pieces keyed by a call id and a piece index and joins them
 * when take(id, count) is called. The joined text comes back only if pieces 0 through count-1
 * arrived in that order. Either way, take drops every piece held for that call.
 */
#include "arg_pieces.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lirn_gui_lib::host {
namespace {

TEST(ArgPieces, JoinsThePiecesOfACallInOrder) {
  ArgPieces<std::string> held;
  held.add(1, 0, "{\"content\":\"ab");
  held.add(2, 0, "{\"x\":");
  held.add(1, 1, "cd");
  held.add(1, 2, "\"}");
  // The three pieces of call 1 join as "{\"content\":\"ab" + "cd" + "\"}". The piece of call 2
  // added between them is not part of the result.
  EXPECT_EQ(held.take(1, 3), std::optional<std::string>("{\"content\":\"abcd\"}"));
  // Another call's pieces stay until their own call.
  EXPECT_EQ(held.held(), 1u);
  held.add(2, 1, "1}");
  EXPECT_EQ(held.take(2, 2), std::optional<std::string>("{\"x\":1}"));
  EXPECT_EQ(held.held(), 0u);
}

// Each case adds the listed indexes, skipping -1, and then asks for count pieces. For example, {0,
// 2, 1} with count 3 holds all three pieces but still fails, because they came out of index order.
TEST(ArgPieces, RefusesACallWhosePiecesDidNotAllArriveInOrder) {
  const struct {
    const char* name;
    int indexes[3];
    int count;
  } cases[] = {
      {"one missing", {0, 1, -1}, 3},
      {"more than named", {0, 1, 2}, 2},
      {"out of order", {0, 2, 1}, 3},
      {"no first piece", {1, 2, -1}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArgPieces<std::string> held;
    for (int index : c.indexes) {
      if (index >= 0) {
        held.add(7, index, "p");
      }
    }
    EXPECT_EQ(held.take(7, c.count), std::nullopt);
    EXPECT_EQ(held.held(), 0u);
  }
}

TEST(ArgPieces, AFirstPieceStartsTheCallAgain) {
  // A page loaded again numbers its calls from 1 again: what the old page left is dropped.
  ArgPieces<std::string> held;
  held.add(1, 0, "old ");
  held.add(1, 1, "half");
  // This second piece 0 for call 1 throws away "old half". So take(1, 1) gives "{}", and the next
  // take finds nothing.
  held.add(1, 0, "{}");
  EXPECT_EQ(held.take(1, 1), std::optional<std::string>("{}"));
  EXPECT_EQ(held.take(1, 1), std::nullopt);
}

}  // namespace
}  // namespace lirn_gui_lib::host

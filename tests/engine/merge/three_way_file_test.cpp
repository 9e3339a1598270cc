/*
 * Checks the whole-file three-way merge against tables. Each row gives base, ours and theirs texts
 * and expects the merged bytes and the number of conflict blocks. A second table gives one side
 * that is not valid UTF-8 and expects ours back unchanged, with one conflict counted.
 */
#include "engine/merge/three_way_file.hpp"

#include <gtest/gtest.h>

namespace {

using lirn_gui_lib::engine::merge::three_way_merge_file;

// The rows cover edits to different lines, which merge cleanly, and the same edit made on both
// sides, which is taken once. A line changed differently on each side gives a diff3 block with
// bare seven-character markers and the base text between the bar and equals markers. Inputs
// without a final newline still get one on every line inside the block, and CRLF input puts CRLF
// on the markers too.
TEST(ThreeWayMergeFile, MergesTextWithUnlabelledDiff3Blocks) {
  const struct {
    const char* name;
    std::string base, ours, theirs, merged;
    std::uint64_t conflicts;
  } rows[] = {
      {"separate changes", "1\n2\n3\n", "x\n2\n3\n", "1\n2\ny\n", "x\n2\ny\n", 0},
      {"same change on both sides", "1\n", "x\n", "x\n", "x\n", 0},
      {"one line changed twice", "1\n", "o\n", "t\n", "<<<<<<<\no\n|||||||\n1\n=======\nt\n>>>>>>>\n", 1},
      {"line ends added inside the block", "1", "o", "t", "<<<<<<<\no\n|||||||\n1\n=======\nt\n>>>>>>>\n", 1},
      {"carriage returns kept on markers", "1\r\n", "o\r\n", "t\r\n",
       "<<<<<<<\r\no\r\n|||||||\r\n1\r\n=======\r\nt\r\n>>>>>>>\r\n", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = three_way_merge_file(row.base, row.ours, row.theirs);
    EXPECT_EQ(result.bytes, row.merged);
    EXPECT_EQ(result.conflicts, row.conflicts);
  }
}

TEST(ThreeWayMergeFile, KeepsOursWithOneConflictWhenAnySideIsNotUtf8) {
  // The length is passed explicitly, and the first byte is one that can never start a UTF-8
  // sequence.
  const std::string bad("\xff\n", 2);
  const struct {
    const char* name;
    std::string base, ours, theirs;
  } rows[] = {
      {"base", bad, "o\n", "t\n"},
      {"ours", "b\n", bad, "t\n"},
      {"theirs, even with ours equal to base", "b\n", "b\n", bad},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = three_way_merge_file(row.base, row.ours, row.theirs);
    // Even when ours equals base, which a text merge would resolve to theirs, the result is ours.
    EXPECT_EQ(result.bytes, row.ours);
    EXPECT_EQ(result.conflicts, 1U);
  }
}

}  // namespace

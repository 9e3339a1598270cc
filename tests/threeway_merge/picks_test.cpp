// A merge written with one pick per conflict block, the counts of clean changes, and the two-way
// line diff the merge is made of. Expected texts were checked with `git merge-file -p --diff3`
// and its --ours, --theirs and --union forms on the same three files.
#include "threeway_merge/picks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "threeway_merge/line_changes.hpp"
#include "threeway_merge/merge.hpp"
#include "tests/threeway_merge/repository_options.hpp"

namespace lirn_gui_lib::threeway_merge {
namespace {

using enum BlockPick;

// Merges the three texts and writes the result with one pick per conflict block; a failed merge is
// both a test failure and the returned error, so callers only check the result.
Result<std::string, MergeError> merge_with_picks(const std::string& base, const std::string& ours,
                                                 const std::string& theirs, const std::vector<BlockPick>& picks,
                                                 const MergeOptions& options = repository_options()) {
  auto merged = merge_strings(base, ours, theirs, options);
  // EXPECT, not ASSERT: gtest's fatal assertions can only be used in functions that return void.
  EXPECT_TRUE(merged.ok()) << merged.error().message();
  if (!merged.ok()) {
    return merged.error();
  }
  // apply_picks locates each block through its layout, so there must be exactly one layout per
  // conflict block.
  EXPECT_EQ(merged->layouts.size(), merged->blocks.size());
  // The merged text is moved because nothing reads it after this call.
  return apply_picks(std::move(merged->text), merged->layouts, picks);
}

TEST(ApplyPicks, ReplacesEachBlockByItsPickAndKeepsEveryCleanChange) {
  // Blocks at the first and the last line, a clean change of theirs between them.
  const std::string base = "a\nb\nc\nd\ne\n";
  // Both sides change the first and last lines differently, which gives two blocks; only theirs
  // changes c to C, a clean change kept under every pick. For example, {Base, Base} gives a, b, C,
  // d, e.
  const std::string ours = "A\nb\nc\nd\nE1\n";
  const std::string theirs = "X\nb\nC\nd\nE2\n";
  const struct {
    const char* name;
    std::string base, ours, theirs;
    std::vector<BlockPick> picks;
    std::string expected;
  } rows[] = {
      // At the file's start and end.
      {"all ours", base, ours, theirs, {Ours, Ours}, "A\nb\nC\nd\nE1\n"},
      {"all theirs", base, ours, theirs, {Theirs, Theirs}, "X\nb\nC\nd\nE2\n"},
      {"all both", base, ours, theirs, {Both, Both}, "A\nX\nb\nC\nd\nE1\nE2\n"},
      {"all base", base, ours, theirs, {Base, Base}, "a\nb\nC\nd\ne\n"},
      {"a mix", base, ours, theirs, {Theirs, Both}, "X\nb\nC\nd\nE1\nE2\n"},
      // A side with no lines in the block.
      {"ours deleted the block's line: ours", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", {Ours}, "a\nc\n"},
      {"ours deleted the block's line: both", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", {Both}, "a\nB\nc\n"},
      {"both inserted at one place: base", "a\nb\n", "a\nX\nb\n", "a\nY\nb\n", {Base}, "a\nb\n"},
      {"both inserted at one place: both", "a\nb\n", "a\nX\nb\n", "a\nY\nb\n", {Both}, "a\nX\nY\nb\n"},
      {"empty base", "", "a\n", "b\n", {Base}, ""},
      // CR LF lines: the line end Both adds is CR LF too.
      {"CR LF both", "a\r\nb\r\nc\r\n", "a\r\nX\r\nc\r\n", "a\r\nY\r\nc\r\n", {Both}, "a\r\nX\r\nY\r\nc\r\n"},
      // A last line without a line end: no pick adds one at the end of the file.
      {"no last line end: ours", "a\nb", "a\nX", "a\nY", {Ours}, "a\nX"},
      {"no last line end: theirs", "a\nb", "a\nX", "a\nY", {Theirs}, "a\nY"},
      {"no last line end: base", "a\nb", "a\nX", "a\nY", {Base}, "a\nb"},
      {"no last line end: both", "a\nb", "a\nX", "a\nY", {Both}, "a\nX\nY"},
      {"no last line end, CR LF: both", "a\r\nb", "a\r\nX", "a\r\nY", {Both}, "a\r\nX\r\nY"},
  };
  // Each row is merged separately, and SCOPED_TRACE puts the row's name on any failure inside it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto written = merge_with_picks(row.base, row.ours, row.theirs, row.picks);
    ASSERT_TRUE(written.ok()) << written.error().message();
    EXPECT_EQ(*written, row.expected);
  }
}

TEST(ApplyPicks, RefusesPicksThatDoNotFitTheBlocks) {
  // The Merge style writes blocks without a base section, so a Base pick has nothing to copy for
  // such a block.
  MergeOptions without_base = repository_options();
  without_base.style = ConflictStyle::Merge;
  without_base.level = MergeLevel::Eager;
  const struct {
    const char* name;
    std::vector<BlockPick> picks;
    MergeOptions options;
    // Expected messages number blocks from 1, so block 2 is the second pick.
    std::string error;
  } rows[] = {
      {"too few", {Ours}, repository_options(), "Invalid input: 1 picks for 2 conflict blocks"},
      {"too many", {Ours, Ours, Ours}, repository_options(), "Invalid input: 3 picks for 2 conflict blocks"},
      {"base of a block written without it", {Ours, Base}, without_base,
       "Invalid input: conflict block 2 was written without its base section"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto written = merge_with_picks("a\nb\nc\n", "A\nb\nC\n", "X\nb\nY\n", row.picks, row.options);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), row.error);
  }
  // Layouts that do not belong to the text are refused rather than followed out of it.
  auto merged = merge_strings("a\nb\nc\n", "A\nb\nC\n", "X\nb\nY\n", repository_options());
  ASSERT_TRUE(merged.ok());
  // Cutting the last five bytes cuts into the second block, so its layout points past the end of
  // the text.
  auto shortened = apply_picks(merged->text.substr(0, merged->text.size() - 5), merged->layouts, {Ours, Ours});
  ASSERT_FALSE(shortened.ok());
  EXPECT_EQ(shortened.error().message(), "Invalid input: conflict block layouts do not match the merged text");
}

// Counts only changes made by one side that merged without conflict.
TEST(MergeStrings, CountsTheChangesEachSideMadeAloneThatMergedCleanly) {
  const struct {
    const char* name;
    std::string base, ours, theirs;
    std::uint32_t from_ours, from_theirs;
  } rows[] = {
      {"a clean merge", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", 1, 1},
      {"a conflict and one clean change of theirs", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\nE1\n", "X\nb\nC\nd\nE2\n", 0,
       1},
      {"a change both made identically counts for neither", "a\nb\nc\nd\n", "a\nX\nc\nd\n", "a\nX\nc\nD\n", 0, 1},
      {"changes that touch a conflict join it", "a\nb\nc\nd\n", "A\nB\nc\nd\n", "X\nb\nc\nD\n", 0, 1},
      {"separate changes count one by one", "a\nb\nc\nd\ne\nf\ng\n", "A\nb\nC\nd\ne\nf\ng\n",
       "a\nb\nc\nd\nE\nf\nG\n", 2, 2},
      {"one side taken whole", "a\nb\n", "a\nb\n", "A\nB\n", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto merged = merge_strings(row.base, row.ours, row.theirs, repository_options());
    ASSERT_TRUE(merged.ok());
    EXPECT_EQ(merged->clean_from_ours, row.from_ours);
    EXPECT_EQ(merged->clean_from_theirs, row.from_theirs);
  }
}

TEST(DiffTexts, ReportsEachChangeInBothTexts) {
  const struct {
    const char* name;
    std::string old_text, new_text;
    std::vector<LineChange> changes;
  } rows[] = {
      {"equal", "a\nb\n", "a\nb\n", {}},
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n", {{{1, 1}, {1, 1}}}},
      {"an insertion and a deletion", "a\nb\nc\nd\n", "a\nX\nb\nc\n", {{{1, 0}, {1, 1}}, {{3, 1}, {4, 0}}}},
      {"from nothing", "", "a\nb\n", {{{0, 0}, {0, 2}}}},
      {"a last line losing its end", "a\nb\n", "a\nb", {{{1, 1}, {1, 1}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto changes = diff_texts(row.old_text, row.new_text);
    ASSERT_TRUE(changes.ok()) << changes.error().message();
    // A line that loses its line end counts as changed, as the last row expects.
    EXPECT_EQ(*changes, row.changes);
  }
  // Asking for the patience algorithm returns an error instead of a diff.
  auto patience = diff_texts("a\n", "b\n", DiffAlgorithm::Patience);
  ASSERT_FALSE(patience.ok());
  EXPECT_EQ(patience.error().message(), "Invalid input: the patience diff algorithm is not supported");
}

}  // namespace
}  // namespace lirn_gui_lib::threeway_merge

// Known answers for the three-way merge. Every expected text was checked against git's own merge
// with the same settings (merge-tree, diff3 style, histogram diff), labels removed.
#include "threeway_merge/merge.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tests/threeway_merge/repository_options.hpp"

namespace lirn_gui_lib::threeway_merge {
namespace {

// One known answer: the three inputs, the exact merged text and the number of conflict blocks
// expected.
struct Case {
  const char* name;
  std::string base;
  std::string ours;
  std::string theirs;
  std::string merged;
  std::uint32_t conflicts;
};

void expect_merges(const std::vector<Case>& cases, const MergeOptions& options) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = merge_strings(c.base, c.ours, c.theirs, options);
    // An ASSERT returns from expect_merges, so a merge error stops the remaining cases after
    // printing the error's message.
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->text, c.merged);
    EXPECT_EQ(result->conflicts, c.conflicts);
  }
}

TEST(MergeStrings, MergesAsGitDoes) {
  // The cases show how the merge behaves. Two changes with no unchanged base line between them
  // become one conflict. Marker lines end in CRLF only when the sides' line ends call for it: a
  // base whose first line ends in a bare LF forces LF, an empty side does not decide, and a base
  // without any line end gives LF. A missing end on a conflicting last line is added.
  expect_merges(
      {
          {"ours and theirs equal", "a\n", "b\n", "b\n", "b\n", 0},
          {"base equal to ours takes theirs", "a\nb\n", "a\nb\n", "a\nc\n", "a\nc\n", 0},
          {"base equal to theirs takes ours", "a\nb\n", "x\nb\n", "a\nb\n", "x\nb\n", 0},
          {"first and last line changed apart", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", "A\nb\nC\n",
           0},
          {"first and second line changed: the changes touch", "a\nb\nc\n", "A\nb\nc\n",
           "a\nB\nc\n", "<<<<<<<\nA\nb\n|||||||\na\nb\n=======\na\nB\n>>>>>>>\nc\n", 1},
          {"same line changed differently", "a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n",
           "a\n<<<<<<<\nX\n|||||||\nb\n=======\nY\n>>>>>>>\nc\n", 1},
          {"same change on both sides", "a\nb\nc\nd\n", "a\nX\nc\nd\n", "a\nX\nc\nD\n",
           "a\nX\nc\nD\n", 0},
          {"two separate conflicts", "a\nb\nc\nd\ne\n", "A1\nb\nc\nd\nE1\n", "A2\nb\nc\nd\nE2\n",
           "<<<<<<<\nA1\n|||||||\na\n=======\nA2\n>>>>>>>\nb\nc\nd\n"
           "<<<<<<<\nE1\n|||||||\ne\n=======\nE2\n>>>>>>>\n",
           2},
          {"lines ending in CRLF get CRLF markers", "a\r\nb\r\nc\r\n", "a\r\nX\r\nc\r\n",
           "a\r\nY\r\nc\r\n",
           "a\r\n<<<<<<<\r\nX\r\n|||||||\r\nb\r\n=======\r\nY\r\n>>>>>>>\r\nc\r\n", 1},
          {"conflict on a last line without line end", "a\nb", "a\nX", "a\nY",
           "a\n<<<<<<<\nX\n|||||||\nb\n=======\nY\n>>>>>>>\n", 1},
          {"added line ends follow CRLF", "a\r\nb", "a\r\nX", "a\r\nY",
           "a\r\n<<<<<<<\r\nX\r\n|||||||\r\nb\r\n=======\r\nY\r\n>>>>>>>\r\n", 1},
          {"a base starting with a bare LF line vetoes CR", "a\nb\r\n", "a\r\nX\r\n", "a\r\nY\r\n",
           "<<<<<<<\na\r\nX\r\n|||||||\na\nb\r\n=======\na\r\nY\r\n>>>>>>>\n", 1},
          {"an undecidable side does not veto CR", "a\r\nb\r\n", "", "a\r\nY\r\n",
           "<<<<<<<\r\n|||||||\r\na\r\nb\r\n=======\r\na\r\nY\r\n>>>>>>>\r\n", 1},
          {"an undecidable base gives LF", "b", "X\r\n", "Y\r\n",
           "<<<<<<<\nX\r\n|||||||\nb\n=======\nY\r\n>>>>>>>\n", 1},
          {"both insert different lines at one place: empty base section", "a\nb\n", "a\nX\nb\n",
           "a\nY\nb\n", "a\n<<<<<<<\nX\n|||||||\n=======\nY\n>>>>>>>\nb\n", 1},
          {"one side deletes what the other changes", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n",
           "a\n<<<<<<<\n|||||||\nb\n=======\nB\n>>>>>>>\nc\n", 1},
          {"deletions on both sides apart", "a\nb\nc\nd\ne\n", "b\nc\nd\ne\n", "a\nb\nc\nd\n",
           "b\nc\nd\n", 0},
          {"a change only theirs made is taken", "a\nb\nc\nd\n", "a\nb\nc\nd\nE\n", "A\nb\nc\nd\n",
           "A\nb\nc\nd\nE\n", 0},
          {"empty base, both add", "", "a\n", "b\n", "<<<<<<<\na\n|||||||\n=======\nb\n>>>>>>>\n",
           1},
      },
      repository_options());
}

// Each piece keeps its '\n' (and a '\r' before it), a final piece without one is still kept, and
// empty text gives no lines; for example, "a\nb" gives "a\n" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// The range is 0-based and clipped to the lines present; for example, "a\nX\nY\nb\n" with {1, 2}
// gives "X\nY\n", and a count of 0 gives "".
std::string lines_in(std::string_view text, LineRange range) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::string out;
  for (std::uint32_t i = range.start; i < range.start + range.count && i < lines.size(); ++i) {
    out.append(lines[i]);
  }
  return out;
}

// The sections of each block of a merged text (diff3 style, unlabelled 7-character markers), as
// ours, base, theirs.
std::vector<std::array<std::string, 3>> written_blocks(std::string_view merged) {
  // section is -1 outside a block and 0, 1 or 2 inside it, for ours, base and theirs. Text outside
  // blocks is dropped.
  std::vector<std::array<std::string, 3>> blocks;
  int section = -1;
  for (std::string_view line : split_lines(merged)) {
    const std::string_view marker = line.substr(0, 7);
    // min keeps substr from throwing on lines shorter than seven characters; for such a line,
    // marker is shorter than seven, which the size check below rejects.
    const std::string_view end = line.substr(std::min<std::size_t>(7, line.size()));
    // A marker is exactly seven copies of one character followed only by a line end, so a labelled
    // marker or an eight-character run counts as content.
    const bool is_marker = marker.size() == 7 &&
                           marker.find_first_not_of(marker[0]) == std::string_view::npos &&
                           (end == "\n" || end == "\r\n");
    if (is_marker && marker[0] == '<') {
      blocks.emplace_back();
      section = 0;
    } else if (is_marker && marker[0] == '|' && section == 0) {
      section = 1;
    } else if (is_marker && marker[0] == '=' && section == 1) {
      section = 2;
    } else if (is_marker && marker[0] == '>' && section == 2) {
      section = -1;
    } else if (section >= 0) {
      // blocks.back() exists here, because section only becomes non-negative after a '<' marker
      // has added a block.
      blocks.back()[static_cast<std::size_t>(section)].append(line);
    }
  }
  return blocks;
}

// A block's section is its side's lines, with a line end added to a last line without one.
void expect_section(const std::string& section, const std::string& lines) {
  // The merge gives a last line without an end either LF or CRLF, so either is accepted; for
  // example, "a\nb" with range {1, 1} yields "b", and the section may be "b\n".
  if (!lines.empty() && lines.back() != '\n') {
    EXPECT_TRUE(section == lines + "\n" || section == lines + "\r\n") << section;
  } else {
    EXPECT_EQ(section, lines);
  }
}

TEST(MergeStrings, ReportsWhereEachConflictBlockLiesInEverySide) {
  using Block = ConflictBlock;
  const struct {
    const char* name;
    std::string base, ours, theirs;
    // Each block lists its base, ours and theirs ranges as {0-based start, count}; for example,
    // two lines that ours inserted after "a" give ours {1, 2}, and the empty base range {1, 0}
    // marks where they go.
    std::vector<Block> blocks;
  } rows[] = {
      {"no conflict", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", {}},
      {"one line changed differently", "a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n",
       {{{1, 1}, {1, 1}, {1, 1}}}},
      {"two blocks, lines added between them on one side", "a\nb\nc\nd\ne\n",
       "A1\nb\nn1\nn2\nc\nd\nE1\n", "A2\nb\nc\nd\nE2\n",
       {{{0, 1}, {0, 1}, {0, 1}}, {{4, 1}, {6, 1}, {4, 1}}}},
      {"an insertion against nothing", "a\nb\n", "a\nX\nY\nb\n", "a\nZ\nb\n",
       {{{1, 0}, {1, 2}, {1, 1}}}},
      {"a deletion against a change", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n",
       {{{1, 1}, {1, 0}, {1, 1}}}},
      {"empty base", "", "a\n", "b\n", {{{0, 0}, {0, 1}, {0, 1}}}},
      {"CR LF lines", "a\r\nb\r\nc\r\n", "a\r\nX\r\nc\r\n", "a\r\nY\r\nc\r\n",
       {{{1, 1}, {1, 1}, {1, 1}}}},
      {"a last line without an end", "a\nb", "a\nX", "a\nY", {{{1, 1}, {1, 1}, {1, 1}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = merge_strings(row.base, row.ours, row.theirs, repository_options());
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->blocks, row.blocks);
    // One reported block per conflict, in the order they appear in the text.
    EXPECT_EQ(result->blocks.size(), result->conflicts);
    // The text written between the markers must agree with the reported ranges read back from each
    // input.
    const auto written = written_blocks(result->text);
    ASSERT_EQ(written.size(), result->blocks.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      expect_section(written[i][0], lines_in(row.ours, result->blocks[i].ours));
      expect_section(written[i][1], lines_in(row.base, result->blocks[i].base));
      expect_section(written[i][2], lines_in(row.theirs, result->blocks[i].theirs));
    }
  }
}

// A long log changed on both sides at many places, some of them the same change: every reported
// block holds exactly the lines its block in the merged text holds.
TEST(MergeStrings, ReportedBlocksMatchTheMergedTextOfALongLog) {
  std::string base, ours, theirs;
  // 41 lines change (i = 997k for k from 0 to 40). Because 997 leaves 1 mod 3, the 14 with k a
  // multiple of 3 get the same change on both sides and merge cleanly, which leaves up to 27
  // conflicts.
  for (int i = 0; i < 40000; ++i) {
    const std::string line = "2026-12-05 12:00 INFO request " + std::to_string(i) + "\n";
    base += line;
    const bool changed = i % 997 == 0;
    ours += changed ? "ours " + std::to_string(i) + "\n" : line;
    // A third of the changed lines get the very same change on both sides.
    if (changed) {
      theirs += (i % 3 != 0 ? "theirs " : "ours ") + std::to_string(i) + "\n";
    } else {
      theirs += line;
    }
    // Ours also inserts a line after every 1500th line (at 7, 1507, ...), which shifts its later
    // ranges away from base's and theirs'.
    if (i % 1500 == 7) {
      ours += "added by ours\n";
    }
  }
  auto result = merge_strings(base, ours, theirs, repository_options());
  ASSERT_TRUE(result.ok()) << result.error().message();
  ASSERT_GT(result->conflicts, 20U);
  ASSERT_EQ(result->blocks.size(), result->conflicts);
  const auto written = written_blocks(result->text);
  ASSERT_EQ(written.size(), result->blocks.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    // Every line here ends in "\n", so the sections are compared exactly instead of through
    // expect_section.
    EXPECT_EQ(written[i][0], lines_in(ours, result->blocks[i].ours));
    EXPECT_EQ(written[i][1], lines_in(base, result->blocks[i].base));
    EXPECT_EQ(written[i][2], lines_in(theirs, result->blocks[i].theirs));
  }
}

TEST(MergeStrings, WritesLabelsAndHonoursStyleFavourAndLevel) {
  const std::string base = "a\nb\nc\n";
  const std::string ours = "a\nX\nc\n";
  const std::string theirs = "a\nY\nc\n";
  struct Row {
    const char* name;
    MergeOptions options;
    std::string merged;
    std::uint32_t conflicts;
  };
  std::vector<Row> rows;
  MergeOptions labelled = repository_options();
  // Labels follow the marker after one space, and the separator line takes none.
  labelled.ours_label = "mine";
  labelled.base_label = "orig";
  labelled.theirs_label = "yours";
  rows.push_back({"labels", labelled,
                  "a\n<<<<<<< mine\nX\n||||||| orig\nb\n=======\nY\n>>>>>>> yours\nc\n", 1});
  MergeOptions plain = repository_options();
  // The Merge style omits the base section and its '|' marker.
  plain.style = ConflictStyle::Merge;
  plain.level = MergeLevel::Eager;
  rows.push_back({"no base section", plain, "a\n<<<<<<<\nX\n=======\nY\n>>>>>>>\nc\n", 1});
  MergeOptions wide = repository_options();
  wide.marker_size = 3;
  rows.push_back({"marker size", wide, "a\n<<<\nX\n|||\nb\n===\nY\n>>>\nc\n", 1});
  MergeOptions zero = repository_options();
  // A marker size of 0 falls back to seven characters.
  zero.marker_size = 0;
  rows.push_back(
      {"marker size 0 means 7", zero, "a\n<<<<<<<\nX\n|||||||\nb\n=======\nY\n>>>>>>>\nc\n", 1});
  // A favoured side resolves the conflict without markers; Union writes ours' lines, then theirs',
  // and counts no conflict.
  for (auto [favour, text] :
       {std::pair{Favour::Ours, "a\nX\nc\n"}, std::pair{Favour::Theirs, "a\nY\nc\n"},
        std::pair{Favour::Union, "a\nX\nY\nc\n"}}) {
    MergeOptions favoured = repository_options();
    favoured.favour = favour;
    rows.push_back({"favour", favoured, text, 0});
  }
  MergeOptions myers = repository_options();
  myers.diff_algorithm = DiffAlgorithm::Myers;
  // On this input, the Myers diff produces the same conflict as the histogram diff.
  rows.push_back({"myers", myers, "a\n<<<<<<<\nX\n|||||||\nb\n=======\nY\n>>>>>>>\nc\n", 1});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = merge_strings(base, ours, theirs, row.options);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->text, row.merged);
    EXPECT_EQ(result->conflicts, row.conflicts);
    // A side favoured leaves no block to report.
    EXPECT_EQ(result->blocks.size(), row.conflicts);
  }
}

// The same identical change on line two merges cleanly under the repository options (see "same
// change on both sides"), but at the Minimal level it stays a conflict, while theirs' lone change
// to d is still taken.
TEST(MergeStrings, MinimalLevelKeepsIdenticalChangesAsConflicts) {
  MergeOptions options = repository_options();
  options.style = ConflictStyle::Merge;
  options.level = MergeLevel::Minimal;
  auto result = merge_strings("a\nb\nc\nd\n", "a\nX\nc\nd\n", "a\nX\nc\nD\n", options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->text, "a\n<<<<<<<\nX\n=======\nX\n>>>>>>>\nc\nD\n");
  EXPECT_EQ(result->conflicts, 1U);
}

TEST(MergeStrings, UnionAddsALineEndBetweenTheSides) {
  MergeOptions options = repository_options();
  options.favour = Favour::Union;
  // Union puts a line end after ours' unterminated "X" so that "Y" starts a new line; the end is
  // CRLF, like the other lines, and the last line stays without one.
  auto result = merge_strings("a\r\nb", "a\r\nX", "a\r\nY", options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->text, "a\r\nX\r\nY");
}

TEST(MergeStrings, RefusesBadOptions) {
  struct Row {
    const char* name;
    MergeOptions options;
    std::string text;
  };
  std::vector<Row> rows;
  MergeOptions base_label = repository_options();
  base_label.base_label = std::string("a\0b", 3);
  base_label.ours_label = std::string("c\0d", 3);
  // Both the base and ours labels contain a NUL byte, and only the base one is reported, so labels
  // are checked base first, then ours, then theirs.
  rows.push_back({"base label first", base_label, "Invalid input: Invalid base label"});
  MergeOptions ours_label = repository_options();
  ours_label.ours_label = std::string("c\0d", 3);
  ours_label.theirs_label = std::string("c\0d", 3);
  rows.push_back({"ours label", ours_label, "Invalid input: Invalid ours label"});
  MergeOptions theirs_label = repository_options();
  theirs_label.theirs_label = std::string("\0", 1);
  rows.push_back({"theirs label", theirs_label, "Invalid input: Invalid theirs label"});
  MergeOptions marker = repository_options();
  // 2^31 is refused; the end of this test shows that 2^31 - 1 is accepted.
  marker.marker_size = 2147483648ULL;
  rows.push_back(
      {"marker size", marker, "Invalid input: marker_size (2147483648) exceeds supported range"});
  MergeOptions patience = repository_options();
  patience.diff_algorithm = DiffAlgorithm::Patience;
  rows.push_back(
      {"patience", patience, "Invalid input: the patience diff algorithm is not supported"});
  MergeOptions zealous = repository_options();
  zealous.style = ConflictStyle::Merge;
  zealous.level = MergeLevel::Zealous;
  rows.push_back({"zealous without diff3", zealous,
                  "Invalid input: zealous merge levels are supported only with the diff3 "
                  "conflict style"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Ours and theirs are equal here, yet every row must still fail, so the options are checked
    // before any merge is attempted.
    auto result = merge_strings("a\n", "b\n", "b\n", row.options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), MergeError::Kind::InvalidInput);
    EXPECT_EQ(result.error().message(), row.text);
  }
  // The largest marker size is accepted.
  MergeOptions largest = repository_options();
  largest.marker_size = 2147483647ULL;
  EXPECT_TRUE(merge_strings("a\n", "b\n", "b\n", largest).ok());
}

// Each input in turn is exactly 2^31 bytes, while the other two differ, so no shortcut such as
// equal sides can skip the size check.
TEST(MergeStrings, RefusesInputsOf2GiBWhenNoShortcutApplies) {
  // Untouched anonymous pages cost no memory: only the sizes are looked at.
  const std::size_t size = 2147483648ULL;
  // PROT_READ with MAP_NORESERVE maps the pages without reserving memory, and they are never read.
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::string_view huge(static_cast<const char*>(pages), size);
  const struct {
    std::string_view base, ours, theirs;
    const char* text;
  } rows[] = {
      {huge, "a\n", "b\n", "Invalid input: base is too large for xdiff input size (2147483648)"},
      {"a\n", huge, "b\n", "Invalid input: ours is too large for xdiff input size (2147483648)"},
      {"a\n", "b\n", huge, "Invalid input: theirs is too large for xdiff input size (2147483648)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto result = merge_strings(row.base, row.ours, row.theirs, repository_options());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), row.text);
  }
  munmap(pages, size);
}

TEST(MergeError, DisplayTexts) {
  // Each kind of error has its own prefix in front of the given text, and out_of_memory takes no
  // text.
  EXPECT_EQ(MergeError::internal("boom").message(), "Internal merge error: boom");
  EXPECT_EQ(MergeError::internal("boom").kind(), MergeError::Kind::Internal);
  EXPECT_EQ(MergeError::invalid_input("x").message(), "Invalid input: x");
  EXPECT_EQ(MergeError::out_of_memory().message(), "Memory allocation failed");
  EXPECT_EQ(MergeError::out_of_memory().kind(), MergeError::Kind::OutOfMemory);
}

}  // namespace
}  // namespace lirn_gui_lib::threeway_merge

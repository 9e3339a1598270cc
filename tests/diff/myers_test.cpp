#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "diff/edit_script.hpp"
#include "diff/lines.hpp"
#include "diff/myers.hpp"

namespace lirn_gui_lib::diff {
namespace {

constexpr DiffTag E = DiffTag::Equal;
constexpr DiffTag D = DiffTag::Delete;
constexpr DiffTag I = DiffTag::Insert;

struct Row {
  DiffTag tag;
  std::optional<std::size_t> old_lineno;
  std::optional<std::size_t> new_lineno;
  std::string value;
};

std::vector<std::string> texts_of(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// Length of a longest common subsequence: the textbook table, the oracle for "shortest".
std::size_t lcs_length(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = 0;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The invariants every result must keep: both texts rebuilt byte for byte, line numbers
// running 1, 2, 3 ..., counts equal to the changed rows, deletes first in every changed block.
void expect_consistent(const std::string& old_text, const std::string& new_text, const DiffResult& result) {
  std::string rebuilt_old;
  std::string rebuilt_new;
  std::size_t next_old = 1;
  std::size_t next_new = 1;
  std::size_t deletes = 0;
  std::size_t inserts = 0;
  bool insert_seen_in_block = false;
  for (const DiffLine& line : result.lines) {
    switch (line.tag) {
      case DiffTag::Equal:
        ASSERT_EQ(line.old_lineno, next_old++);
        ASSERT_EQ(line.new_lineno, next_new++);
        rebuilt_old += line.value;
        rebuilt_new += line.value;
        insert_seen_in_block = false;
        break;
      case DiffTag::Delete:
        ASSERT_EQ(line.old_lineno, next_old++);
        ASSERT_EQ(line.new_lineno, std::nullopt);
        ASSERT_FALSE(insert_seen_in_block) << "a delete row follows an insert row in one block";
        rebuilt_old += line.value;
        ++deletes;
        break;
      case DiffTag::Insert:
        ASSERT_EQ(line.old_lineno, std::nullopt);
        ASSERT_EQ(line.new_lineno, next_new++);
        rebuilt_new += line.value;
        insert_seen_in_block = true;
        ++inserts;
        break;
    }
  }
  EXPECT_EQ(rebuilt_old, old_text);
  EXPECT_EQ(rebuilt_new, new_text);
  EXPECT_EQ(result.old_count, deletes);
  EXPECT_EQ(result.new_count, inserts);
}

// Compaction, seen from one side: no run of changed lines of that side can slide over
// identical unchanged neighbours until it touches another run of the same side.
void expect_runs_cannot_join(const std::vector<std::string>& lines, const std::vector<bool>& changed) {
  const std::size_t n = lines.size();
  std::size_t s = 0;
  while (s < n) {
    if (!changed[s]) {
      ++s;
      continue;
    }
    std::size_t e = s;
    while (e < n && changed[e]) {
      ++e;
    }
    std::size_t i = s;
    std::size_t j = e;
    while (i > 0 && !changed[i - 1] && lines[i - 1] == lines[j - 1]) {
      --i;
      --j;
    }
    EXPECT_FALSE(i > 0 && changed[i - 1]) << "run [" << s << ", " << e << ") could slide up to join another";
    i = s;
    j = e;
    while (j < n && !changed[j] && lines[i] == lines[j]) {
      ++i;
      ++j;
    }
    EXPECT_FALSE(j < n && changed[j]) << "run [" << s << ", " << e << ") could slide down to join another";
    s = e;
  }
}

// Compaction across the sides: a block of only deleted (or only inserted) rows cannot slide
// over identical equal rows until it meets another changed block.
void expect_pure_blocks_cannot_meet(const DiffResult& result) {
  const auto& rows = result.lines;
  std::size_t r0 = 0;
  while (r0 < rows.size()) {
    if (rows[r0].tag == DiffTag::Equal) {
      ++r0;
      continue;
    }
    std::size_t r1 = r0;
    while (r1 < rows.size() && rows[r1].tag != DiffTag::Equal) {
      ++r1;
    }
    const bool pure = std::all_of(rows.begin() + static_cast<std::ptrdiff_t>(r0),
                                  rows.begin() + static_cast<std::ptrdiff_t>(r1),
                                  [&](const DiffLine& l) { return l.tag == rows[r0].tag; });
    if (pure) {
      std::vector<std::string> block;
      for (std::size_t r = r0; r < r1; ++r) {
        block.push_back(rows[r].value);
      }
      auto up = block;
      std::size_t p = r0;
      while (p > 0 && rows[p - 1].tag == DiffTag::Equal && rows[p - 1].value == up.back()) {
        up.pop_back();
        up.insert(up.begin(), rows[p - 1].value);
        --p;
      }
      EXPECT_FALSE(p > 0 && rows[p - 1].tag != DiffTag::Equal) << "block at row " << r0 << " could slide up";
      auto down = block;
      std::size_t q = r1;
      while (q < rows.size() && rows[q].tag == DiffTag::Equal && rows[q].value == down.front()) {
        down.erase(down.begin());
        down.push_back(rows[q].value);
        ++q;
      }
      EXPECT_FALSE(q < rows.size() && rows[q].tag != DiffTag::Equal) << "block at row " << r0 << " could slide down";
    }
    r0 = r1;
  }
}

// Compaction seen from both sides and across them.
void expect_compact(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines,
                    const DiffResult& result) {
  std::vector<bool> old_changed(old_lines.size(), false);
  std::vector<bool> new_changed(new_lines.size(), false);
  for (const DiffLine& line : result.lines) {
    if (line.tag == DiffTag::Delete) {
      old_changed[*line.old_lineno - 1] = true;
    } else if (line.tag == DiffTag::Insert) {
      new_changed[*line.new_lineno - 1] = true;
    }
  }
  expect_runs_cannot_join(old_lines, old_changed);
  expect_runs_cannot_join(new_lines, new_changed);
  expect_pure_blocks_cannot_meet(result);
}

// Everything a result must satisfy, checked against the lines of both texts.
void expect_shortest_and_compact(const std::string& old_text, const std::string& new_text) {
  const DiffResult result = compute_diff(old_text, new_text);
  expect_consistent(old_text, new_text, result);
  const auto old_lines = texts_of(split_lines(old_text));
  const auto new_lines = texts_of(split_lines(new_text));
  const std::size_t shortest = old_lines.size() + new_lines.size() - 2 * lcs_length(old_lines, new_lines);
  EXPECT_EQ(result.old_count + result.new_count, shortest);
  expect_compact(old_lines, new_lines, result);
}

TEST(SplitLines, KeepsEveryTerminatorWithItsLine) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {"\n"}},
      {"a", {"a"}},
      {"a\nb", {"a\n", "b"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\rb", {"a\r", "b"}},
      {"a\r\nb", {"a\r\n", "b"}},
      {"\r\r\n\n\r", {"\r", "\r\n", "\n", "\r"}},
      {"a\n\nb", {"a\n", "\n", "b"}},
      {"x\r", {"x\r"}},
      {"\r\n", {"\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(texts_of(split_lines(c.text)), c.lines);
  }
}

TEST(SplitLines, StaysLinearOnManyLoneCarriageReturns) {
  const std::string text = std::string(200000, '\r') + "\n";
  const auto lines = split_lines(text);
  ASSERT_EQ(lines.size(), 200000U);
  EXPECT_EQ(lines.back(), "\r\n");
}

TEST(ComputeDiff, GivesTheDocumentedRows) {
  const struct {
    const char* name;
    std::string old_text;
    std::string new_text;
    std::vector<Row> rows;
    std::size_t old_count;
    std::size_t new_count;
  } cases[] = {
      {"two empty texts", "", "", {}, 0, 0},
      {"identical texts",
       "a\nb\nc",
       "a\nb\nc",
       {{E, 1, 1, "a\n"}, {E, 2, 2, "b\n"}, {E, 3, 3, "c"}},
       0,
       0},
      {"empty old text",
       "",
       "one\ntwo",
       {{I, std::nullopt, 1, "one\n"}, {I, std::nullopt, 2, "two"}},
       0,
       2},
      {"empty new text", "one\n", "", {{D, 1, std::nullopt, "one\n"}}, 1, 0},
      {"only a line feed added at the end",
       "line",
       "line\n",
       {{D, 1, std::nullopt, "line"}, {I, std::nullopt, 1, "line\n"}},
       1,
       1},
      {"carriage return and line feed against line feed",
       "line\r\n",
       "line\n",
       {{D, 1, std::nullopt, "line\r\n"}, {I, std::nullopt, 1, "line\n"}},
       1,
       1},
      {"lone carriage return ends a line",
       "a\rb",
       "a\r\nb",
       {{D, 1, std::nullopt, "a\r"}, {I, std::nullopt, 1, "a\r\n"}, {E, 2, 2, "b"}},
       1,
       1},
      {"middle line changed",
       "a\nb\nc\n",
       "a\nX\nc\n",
       {{E, 1, 1, "a\n"}, {D, 2, std::nullopt, "b\n"}, {I, std::nullopt, 2, "X\n"}, {E, 3, 3, "c\n"}},
       1,
       1},
      {"three lines replaced by two",
       "a\nb\nc\nd\ne\n",
       "a\nX\nY\ne\n",
       {{E, 1, 1, "a\n"},
        {D, 2, std::nullopt, "b\n"},
        {D, 3, std::nullopt, "c\n"},
        {D, 4, std::nullopt, "d\n"},
        {I, std::nullopt, 2, "X\n"},
        {I, std::nullopt, 3, "Y\n"},
        {E, 5, 4, "e\n"}},
       3,
       2},
      {"whitespace and case are significant",
       "a \nB\n",
       "a\nb\n",
       {{D, 1, std::nullopt, "a \n"},
        {D, 2, std::nullopt, "B\n"},
        {I, std::nullopt, 1, "a\n"},
        {I, std::nullopt, 2, "b\n"}},
       2,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiffResult result = compute_diff(c.old_text, c.new_text);
    ASSERT_EQ(result.lines.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(result.lines[i].tag, c.rows[i].tag);
      EXPECT_EQ(result.lines[i].old_lineno, c.rows[i].old_lineno);
      EXPECT_EQ(result.lines[i].new_lineno, c.rows[i].new_lineno);
      EXPECT_EQ(result.lines[i].value, c.rows[i].value);
    }
    EXPECT_EQ(result.old_count, c.old_count);
    EXPECT_EQ(result.new_count, c.new_count);
  }
}

TEST(ComputeDiff, TagNamesAreTheThreeWords) {
  EXPECT_EQ(diff_tag_name(DiffTag::Equal), "equal");
  EXPECT_EQ(diff_tag_name(DiffTag::Delete), "delete");
  EXPECT_EQ(diff_tag_name(DiffTag::Insert), "insert");
}

// Slides that the compaction must make, in cases where more than one shortest script exists.
TEST(ComputeDiff, JoinsRunsThatCanSlideTogether) {
  const struct {
    const char* name;
    std::string old_text;
    std::string new_text;
    std::vector<DiffTag> tags;
  } cases[] = {
      // Deleting one of two identical blocks: one run, never two half-runs around a kept line.
      {"duplicated block removed", "a\nb\na\nb\nc\n", "a\nb\nc\n", {E, E, D, D, E}},
      // The inserted line and the changed line meet in one block.
      {"insertion next to a change", "x\na\ny\n", "x\na\na\nz\n", {E, E, D, I, I}},
      {"repeated lines inserted", "a\na\n", "a\na\na\na\n", {E, E, I, I}},
      {"block of blank lines removed", "a\n\n\n\nb\n", "a\n\nb\n", {E, E, D, D, E}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiffResult result = compute_diff(c.old_text, c.new_text);
    std::vector<DiffTag> tags;
    for (const auto& line : result.lines) {
      tags.push_back(line.tag);
    }
    EXPECT_EQ(tags, c.tags);
    expect_shortest_and_compact(c.old_text, c.new_text);
  }
}

// Every pair of texts of up to five lines over two line values: each result is shortest,
// rebuilds both texts and is compact.
TEST(ComputeDiff, IsShortestForEveryPairOfSmallTexts) {
  std::vector<std::string> texts;
  for (int length = 0; length <= 5; ++length) {
    for (int bits = 0; bits < (1 << length); ++bits) {
      std::string text;
      for (int i = 0; i < length; ++i) {
        text += ((bits >> i) & 1) != 0 ? "b\n" : "a\n";
      }
      texts.push_back(text);
    }
  }
  for (const auto& old_text : texts) {
    for (const auto& new_text : texts) {
      SCOPED_TRACE(testing::PrintToString(old_text) + " -> " + testing::PrintToString(new_text));
      expect_shortest_and_compact(old_text, new_text);
      if (HasFailure()) {
        return;
      }
    }
  }
}

// Random texts with few distinct lines (so many alignments tie) against the table oracle.
TEST(ComputeDiff, IsShortestOnRandomTexts) {
  std::mt19937 rng(20240605);
  const char* const pool[] = {"a\n", "b\n", "c\n", "a", "a\r\n", "\n", "d\r"};
  const struct {
    int rounds;
    int max_lines;
    int values;
  } shapes[] = {{4000, 12, 3}, {2000, 30, 4}, {300, 120, 3}, {100, 400, 7}};
  for (const auto& shape : shapes) {
    std::uniform_int_distribution<int> length(0, shape.max_lines);
    std::uniform_int_distribution<int> pick(0, shape.values - 1);
    for (int round = 0; round < shape.rounds; ++round) {
      std::string old_text;
      std::string new_text;
      for (int i = length(rng); i > 0; --i) {
        old_text += pool[pick(rng)];
      }
      // Half the rounds edit the old text a little, as real changes do.
      if (round % 2 == 0) {
        for (int i = length(rng); i > 0; --i) {
          new_text += pool[pick(rng)];
        }
      } else {
        const auto lines = texts_of(split_lines(old_text));
        for (const auto& line : lines) {
          const int roll = static_cast<int>(rng() % 10);
          if (roll == 0) {
            continue;
          }
          if (roll == 1) {
            new_text += pool[pick(rng)];
          }
          new_text += line;
        }
      }
      SCOPED_TRACE(testing::PrintToString(old_text) + " -> " + testing::PrintToString(new_text));
      expect_shortest_and_compact(old_text, new_text);
      if (HasFailure()) {
        return;
      }
    }
  }
}

TEST(ComputeDiff, HandlesLargeTextsWithScatteredChanges) {
  std::string old_text;
  std::string new_text;
  std::size_t expected_changes = 0;
  for (int i = 0; i < 50000; ++i) {
    const std::string line = "line " + std::to_string(i % 977) + "\n";  // many repeats
    old_text += line;
    if (i % 251 == 0) {
      new_text += "changed " + std::to_string(i) + "\n";
      expected_changes += 2;
    } else if (i % 397 == 0) {
      expected_changes += 1;  // deleted
    } else {
      new_text += line;
    }
  }
  const DiffResult result = compute_diff(old_text, new_text);
  expect_consistent(old_text, new_text, result);
  EXPECT_LE(result.old_count + result.new_count, expected_changes);
}

TEST(ComputeDiff, HandlesOneLineRepeatedManyTimes) {
  std::string old_text;
  for (int i = 0; i < 5000; ++i) {
    old_text += "same\n";
  }
  const std::string new_text = old_text.substr(0, 4000 * 5) + "tail";
  const DiffResult result = compute_diff(old_text, new_text);
  expect_consistent(old_text, new_text, result);
  EXPECT_EQ(result.old_count, 1000U);
  EXPECT_EQ(result.new_count, 1U);
  // One changed block at the end, not a thousand scattered deletions.
  EXPECT_EQ(result.lines[3999].tag, DiffTag::Equal);
  EXPECT_EQ(result.lines[4000].tag, DiffTag::Delete);
}

// Two texts with nothing in common: the whole old text, then the whole new one.
TEST(ComputeDiff, ReplacesTextsWithNothingInCommon) {
  std::string old_text;
  std::string new_text;
  for (int i = 0; i < 3000; ++i) {
    old_text += "old " + std::to_string(i) + "\n";
    new_text += "new " + std::to_string(i) + "\n";
  }
  const DiffResult result = compute_diff(old_text, new_text);
  expect_consistent(old_text, new_text, result);
  EXPECT_EQ(result.old_count, 3000U);
  EXPECT_EQ(result.new_count, 3000U);
}


using detail::CostLimit;
using detail::LineId;

enum class Edit { Insert, Delete, Replace, MoveBlock, RepeatLine, Mixed };

// `count` random edits of one kind. Lines brought in take values from the same pool as the
// text, so they mostly occur on the other side too and go through the search.
std::vector<LineId> edit_ids(std::vector<LineId> ids, Edit kind, int count, LineId values, std::mt19937& rng) {
  const auto value = [&] { return static_cast<LineId>(rng() % values); };
  const auto place = [&](std::size_t size) { return static_cast<std::ptrdiff_t>(rng() % (size + 1)); };
  for (int i = 0; i < count; ++i) {
    Edit edit = kind;
    if (edit == Edit::Mixed) {
      edit = static_cast<Edit>(rng() % 5);
    }
    if (ids.empty()) {
      edit = Edit::Insert;
    }
    const std::ptrdiff_t at = place(ids.size() - 1);
    switch (edit) {
      case Edit::Insert:
        ids.insert(ids.begin() + place(ids.size()), value());
        break;
      case Edit::Delete:
        ids.erase(ids.begin() + at);
        break;
      case Edit::Replace:
        ids[static_cast<std::size_t>(at)] = value();
        break;
      case Edit::MoveBlock: {
        const auto length = std::min<std::ptrdiff_t>(1 + static_cast<std::ptrdiff_t>(rng() % 20),
                                                     static_cast<std::ptrdiff_t>(ids.size()) - at);
        const std::vector<LineId> block(ids.begin() + at, ids.begin() + at + length);
        ids.erase(ids.begin() + at, ids.begin() + at + length);
        ids.insert(ids.begin() + place(ids.size()), block.begin(), block.end());
        break;
      }
      case Edit::RepeatLine:
        ids.insert(ids.begin() + at, 1 + rng() % 5, ids[static_cast<std::size_t>(at)]);
        break;
      case Edit::Mixed:
        break;
    }
  }
  return ids;
}

std::size_t changed_count(const detail::ChangeMarks& marks) {
  return static_cast<std::size_t>(std::count(marks.old_changed.begin(), marks.old_changed.end(), 1) +
                                  std::count(marks.new_changed.begin(), marks.new_changed.end(), 1));
}

// Ordinary edits end every search within the bound, so the bounded search must give exactly
// the script of the unbounded one, line for line, not merely one as short.
TEST(BoundedSearch, KeepsTheExactScriptOfOrdinaryEdits) {
  const struct {
    const char* name;
    int lines;
    LineId values;  // distinct lines in the text
    Edit kind;
    int edits;
  } cases[] = {
      {"insertions", 3000, 40, Edit::Insert, 60},
      {"deletions", 3000, 40, Edit::Delete, 60},
      {"replacements", 3000, 40, Edit::Replace, 60},
      {"moved blocks", 3000, 1000, Edit::MoveBlock, 8},
      {"repeated lines", 3000, 40, Edit::RepeatLine, 30},
      {"a few of each in a text of few distinct lines", 2000, 4, Edit::Mixed, 40},
      {"many of each in a text of mostly distinct lines", 20000, 15000, Edit::Mixed, 60},
      {"replacements close to the bound", 4000, 30, Edit::Replace, 250},
  };
  std::mt19937 rng(20261214);
  std::size_t most_changes = 0;
  for (const auto& c : cases) {
    for (int seed = 0; seed < 5; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(seed));
      std::vector<LineId> old_ids(static_cast<std::size_t>(c.lines));
      for (LineId& id : old_ids) {
        id = static_cast<LineId>(rng() % c.values);
      }
      const std::vector<LineId> new_ids = edit_ids(old_ids, c.kind, c.edits, c.values, rng);
      const detail::ChangeMarks bounded = detail::mark_shortest_script(old_ids, new_ids, CostLimit::Bounded);
      const detail::ChangeMarks exact = detail::mark_shortest_script(old_ids, new_ids, CostLimit::None);
      ASSERT_EQ(bounded.old_changed, exact.old_changed);
      ASSERT_EQ(bounded.new_changed, exact.new_changed);
      most_changes = std::max(most_changes, changed_count(exact));
    }
  }
  // The table reaches scripts whose searches need most of the bound's rounds.
  EXPECT_GT(most_changes, 400U);
}

std::string line_text(LineId id) {
  return "line " + std::to_string(id) + "\n";
}

// Pairs of texts on which the search gives up: the script may be longer than the shortest, but
// it must still turn one text into the other, number every line and be compact.
TEST(BoundedSearch, GivesACorrectScriptPastTheBound) {
  std::mt19937 rng(7031);
  const auto draw = [&](int lines, LineId values) {
    std::vector<LineId> ids(static_cast<std::size_t>(lines));
    for (LineId& id : ids) {
      id = static_cast<LineId>(rng() % values);
    }
    return ids;
  };
  struct Case {
    std::string name;
    std::vector<LineId> old_ids;
    std::vector<LineId> new_ids;
  };
  std::vector<Case> cases;
  cases.push_back({"two draws from 3 lines", draw(4000, 3), draw(4000, 3)});
  cases.push_back({"two draws from 50 lines", draw(5000, 50), draw(4500, 50)});
  {
    // Every line replaced by the next of four values: nothing stays in place.
    std::vector<LineId> old_ids = draw(5000, 4);
    std::vector<LineId> new_ids = old_ids;
    for (LineId& id : new_ids) {
      id = (id + 1) % 4;
    }
    cases.push_back({"every line changed", old_ids, new_ids});
  }
  {
    // One line repeated, with two other lines scattered independently over each side.
    std::vector<LineId> old_ids(20000, 0);
    std::vector<LineId> new_ids(19000, 0);
    for (int i = 0; i < 1000; ++i) {
      old_ids[rng() % old_ids.size()] = 1 + rng() % 2;
      new_ids[rng() % new_ids.size()] = 1 + rng() % 2;
    }
    cases.push_back({"one line repeated with scattered edits", old_ids, new_ids});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string old_text;
    std::string new_text;
    for (const LineId id : c.old_ids) {
      old_text += line_text(id);
    }
    for (const LineId id : c.new_ids) {
      new_text += line_text(id);
    }
    const DiffResult result = compute_diff(old_text, new_text);
    expect_consistent(old_text, new_text, result);
    expect_compact(texts_of(split_lines(old_text)), texts_of(split_lines(new_text)), result);
    const std::size_t changes = result.old_count + result.new_count;
    const std::size_t shortest = changed_count(detail::mark_shortest_script(c.old_ids, c.new_ids, CostLimit::None));
    // Past the bound, yet close to the shortest: giving up splits where much was already
    // matched, not anywhere.
    EXPECT_GT(changes, shortest);
    EXPECT_LT(changes, shortest + shortest / 4);
  }
}

// Two draws of 150,000 lines from the same 50: the unbounded search needs minutes here, the
// bounded one a fraction of a second. Checked for what it returns, not for how fast.
TEST(BoundedSearch, ComparesLongDrawsFromFewLines) {
  std::mt19937 rng(150000);
  std::string old_text;
  std::string new_text;
  for (int i = 0; i < 150000; ++i) {
    old_text += line_text(static_cast<LineId>(rng() % 50));
    new_text += line_text(static_cast<LineId>(rng() % 50));
  }
  const DiffResult result = compute_diff(old_text, new_text);
  expect_consistent(old_text, new_text, result);
  EXPECT_LT(result.old_count, 150000U);
}

}  // namespace
}  // namespace lirn_gui_lib::diff

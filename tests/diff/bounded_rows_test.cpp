#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diff/bounded_rows.hpp"
#include "diff/lines.hpp"
#include "diff/myers.hpp"

namespace lirn_gui_lib::diff {
namespace {

// "=o,n" equal, "-o" delete, "+n" insert, "~o,nxc" a skip of c lines, separated by spaces.
std::string shape_of(const BoundedDiff& result) {
  std::string out;
  for (const BoundedRow& row : result.rows) {
    if (!out.empty()) {
      out += ' ';
    }
    const DiffLine& line = row.line;
    if (row.skipped > 0) {
      out += "~" + std::to_string(*line.old_lineno) + "," + std::to_string(*line.new_lineno) + "x" +
             std::to_string(row.skipped);
    } else if (line.tag == DiffTag::Equal) {
      out += "=" + std::to_string(*line.old_lineno) + "," + std::to_string(*line.new_lineno);
    } else if (line.tag == DiffTag::Delete) {
      out += "-" + std::to_string(*line.old_lineno);
    } else {
      out += "+" + std::to_string(*line.new_lineno);
    }
  }
  return out;
}

// A line per character, each ending in "\n".
std::string lines_of(std::string_view letters) {
  std::string out;
  for (const char c : letters) {
    out += c;
    out += '\n';
  }
  return out;
}

// Expanding every skip row into the old text's lines it stands for gives back both texts; the
// rows carry the numbers and texts of the lines they show.
void expect_expands_to_both_texts(const std::string& old_text, const std::string& new_text, const BoundedDiff& result) {
  ASSERT_EQ(result.left_out, 0u);
  const std::vector<std::string_view> old_lines = split_lines(old_text);
  const std::vector<std::string_view> new_lines = split_lines(new_text);
  std::string rebuilt_old;
  std::string rebuilt_new;
  std::size_t next_old = 1;
  std::size_t next_new = 1;
  for (const BoundedRow& row : result.rows) {
    const DiffLine& line = row.line;
    if (row.skipped > 0) {
      ASSERT_EQ(line.old_lineno, next_old);
      ASSERT_EQ(line.new_lineno, next_new);
      ASSERT_EQ(line.value, "");
      for (std::size_t i = 0; i < row.skipped; ++i) {
        rebuilt_old += old_lines.at(next_old - 1 + i);
        rebuilt_new += old_lines.at(next_old - 1 + i);
      }
      next_old += row.skipped;
      next_new += row.skipped;
      continue;
    }
    if (line.tag != DiffTag::Insert) {
      ASSERT_EQ(line.old_lineno, next_old++);
      ASSERT_EQ(line.value, old_lines.at(*line.old_lineno - 1));
      rebuilt_old += line.value;
    }
    if (line.tag != DiffTag::Delete) {
      ASSERT_EQ(line.new_lineno, next_new++);
      ASSERT_EQ(line.value, new_lines.at(*line.new_lineno - 1));
      rebuilt_new += line.value;
    }
  }
  EXPECT_EQ(rebuilt_old, old_text);
  EXPECT_EQ(rebuilt_new, new_text);
}

constexpr std::size_t k_no_limit = ~std::size_t{0};

TEST(BoundRows, KeepsChangedRowsWithContextAndSkipsTheRest) {
  const struct {
    const char* what;
    std::string old_text;
    std::string new_text;
    const char* shape;
    std::size_t old_count;
    std::size_t new_count;
  } rows[] = {
      {"both empty", "", "", "", 0, 0},
      {"identical texts: one skip row", lines_of("abcd"), lines_of("abcd"), "~1,1x4", 0, 0},
      {"block at the start", lines_of("abcdefgh"), lines_of("Xbcdefgh"), "-1 +1 =2,2 =3,3 =4,4 ~5,5x4", 1, 1},
      {"block at the end", lines_of("abcdefgh"), lines_of("abcdefgX"), "~1,1x4 =5,5 =6,6 =7,7 -8 +8", 1, 1},
      {"gap of six unchanged lines: all shown", lines_of("a123456b"), lines_of("A123456B"),
       "-1 +1 =2,2 =3,3 =4,4 =5,5 =6,6 =7,7 -8 +8", 2, 2},
      {"gap of seven: one line skipped", lines_of("a1234567b"), lines_of("A1234567B"),
       "-1 +1 =2,2 =3,3 =4,4 ~5,5x1 =6,6 =7,7 =8,8 -9 +9", 2, 2},
      {"adjacent blocks", lines_of("abc"), lines_of("AbC"), "-1 +1 =2,2 -3 +3", 2, 2},
      {"blocks touching", lines_of("abcd"), lines_of("aXYd"), "=1,1 -2 -3 +2 +3 =4,4", 2, 2},
      {"an inserted line shifts the new numbers", lines_of("abcdefghijklm"), lines_of("abXcdefghijkLm"),
       "=1,1 =2,2 +3 =3,4 =4,5 =5,6 ~6,7x3 =9,10 =10,11 =11,12 -12 +13 =13,14", 1, 2},
      {"new file, last line without terminator", "", "a\nb", "+1 +2", 0, 2},
      {"deleted file", "a\nb\n", "", "-1 -2", 2, 0},
      {"last line gains its terminator", "a\nb\nc\nd\ne\nf", "a\nb\nc\nd\ne\nf\n", "~1,1x2 =3,3 =4,4 =5,5 -6 +6",
       1, 1},
      {"CRLF against LF", "a\r\nb\r\nc\r\n", "a\r\nb\nc\r\n", "=1,1 -2 +2 =3,3", 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const BoundedDiff result = bound_rows(compute_line_script(row.old_text, row.new_text), {3, k_no_limit, k_no_limit});
    EXPECT_EQ(shape_of(result), row.shape);
    EXPECT_EQ(result.old_count, row.old_count);
    EXPECT_EQ(result.new_count, row.new_count);
    expect_expands_to_both_texts(row.old_text, row.new_text, result);
  }
}

TEST(BoundRows, StopsAtTheFirstRowOverEitherLimit) {
  const struct {
    const char* what;
    std::string old_text;
    std::string new_text;
    RowLimits limits;
    const char* shape;
    std::size_t left_out;
  } rows[] = {
      {"exactly the rows there are", lines_of("abcd"), lines_of("ABCD"), {3, 8, k_no_limit},
       "-1 -2 -3 -4 +1 +2 +3 +4", 0},
      {"rows", lines_of("abcd"), lines_of("ABCD"), {3, 5, k_no_limit}, "-1 -2 -3 -4 +1", 3},
      {"bytes, cut inside a row", lines_of("abcd"), lines_of("ABCD"), {3, k_no_limit, 7}, "-1 -2 -3", 5},
      {"bytes, exactly at the limit", lines_of("abcd"), lines_of("ABCD"), {3, k_no_limit, 8}, "-1 -2 -3 -4", 4},
      {"a skip row counts as a row; nothing follows the cut", lines_of("123456789x"), lines_of("123456789y"),
       {3, 1, k_no_limit}, "~1,1x6", 2},
      {"cut among the context rows", lines_of("123456789x"), lines_of("123456789y"), {3, 3, k_no_limit},
       "~1,1x6 =7,7 =8,8", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const BoundedDiff result = bound_rows(compute_line_script(row.old_text, row.new_text), row.limits);
    EXPECT_EQ(shape_of(result), row.shape);
    EXPECT_EQ(result.left_out, row.left_out);
    // The counts always cover the whole script.
    const DiffResult whole = compute_diff(row.old_text, row.new_text);
    EXPECT_EQ(result.old_count, whole.old_count);
    EXPECT_EQ(result.new_count, whole.new_count);
  }
}

// On random texts, the carried rows are exactly the full comparison's rows with the unchanged
// lines away from any change left out, and the skip rows expand back to both texts.
TEST(BoundRows, ShowsTheFullRowsNearEveryChange) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string old_text;
    std::string new_text;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      const char line = static_cast<char>('a' + rng() % 6);
      const unsigned edit = rng() % 10;
      if (edit != 0) {
        old_text += std::string(1, line) + "\n";
      }
      if (edit != 1) {
        new_text += std::string(1, edit == 2 ? 'z' : line) + "\n";
      }
    }
    SCOPED_TRACE(old_text + "|" + new_text);
    const std::size_t context = rng() % 4;
    const BoundedDiff bounded = bound_rows(compute_line_script(old_text, new_text), {context, k_no_limit, k_no_limit});
    expect_expands_to_both_texts(old_text, new_text, bounded);
    const DiffResult whole = compute_diff(old_text, new_text);
    std::vector<DiffLine> carried;
    for (const BoundedRow& row : bounded.rows) {
      if (row.skipped == 0) {
        carried.push_back(row.line);
      }
    }
    std::vector<DiffLine> near_change;
    for (std::size_t i = 0; i < whole.lines.size(); ++i) {
      bool near = false;
      for (std::size_t j = i >= context ? i - context : 0; j <= i + context && j < whole.lines.size(); ++j) {
        near = near || whole.lines[j].tag != DiffTag::Equal;
      }
      if (near) {
        near_change.push_back(whole.lines[i]);
      }
    }
    EXPECT_EQ(carried, near_change);
  }
}

}  // namespace
}  // namespace lirn_gui_lib::diff

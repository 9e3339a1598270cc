#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// Texts compared under limits, with the rows and the number of changed rows left out expected.
struct LimitedCase {
  const char* what;
  std::string old_text;
  std::string new_text;
  RowLimits limits;
  const char* shape;
  std::size_t left_out;
};

void expect_limited_rows(const std::vector<LimitedCase>& cases) {
  for (const LimitedCase& row : cases) {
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

TEST(BoundRows, StopsAtTheFirstRowOverEitherLimit) {
  expect_limited_rows({
      {"exactly the rows there are", lines_of("abcd"), lines_of("ABCD"), {3, 8, k_no_limit},
       "-1 -2 -3 -4 +1 +2 +3 +4", 0},
      {"rows", lines_of("abcd"), lines_of("ABCD"), {3, 5, k_no_limit}, "-1 -2 -3 +1 +2", 3},
      {"bytes, cut inside a row", lines_of("abcd"), lines_of("ABCD"), {3, k_no_limit, 7}, "-1 -2 +1", 5},
      {"bytes, exactly at the limit", lines_of("abcd"), lines_of("ABCD"), {3, k_no_limit, 8}, "-1 -2 +1 +2", 4},
      {"a skip row counts as a row; nothing follows the cut", lines_of("123456789x"), lines_of("123456789y"),
       {3, 1, k_no_limit}, "~1,1x6", 2},
      {"cut among the context rows", lines_of("123456789x"), lines_of("123456789y"), {3, 3, k_no_limit},
       "~1,1x6 =7,7 =8,8", 2},
  });
}

// A cut changed block keeps its first deleted and first inserted lines together, in turn while
// both last, so that the rows show old and new lines side by side; the line numbers of every
// carried row stay those of the whole script.
TEST(BoundRows, ACutBlockKeepsBothSides) {
  expect_limited_rows({
      {"all changed, even budget: half and half", lines_of("abcdefgh"), lines_of("ABCDEFGH"), {3, 6, k_no_limit},
       "-1 -2 -3 +1 +2 +3", 10},
      {"all changed, odd budget: the extra row is a deletion", lines_of("abcdefgh"), lines_of("ABCDEFGH"),
       {3, 5, k_no_limit}, "-1 -2 -3 +1 +2", 11},
      {"fewer deletions than half: all of them, insertions fill the rest", lines_of("ab"), lines_of("ABCDEFG"),
       {3, 6, k_no_limit}, "-1 -2 +1 +2 +3 +4", 3},
      {"fewer insertions than half: all of them, deletions fill the rest", lines_of("abcdefg"), lines_of("A"),
       {3, 5, k_no_limit}, "-1 -2 -3 -4 +1", 3},
      {"a budget of one row", lines_of("abcd"), lines_of("ABCD"), {3, 1, k_no_limit}, "-1", 7},
      {"bytes: the longer side stops first, the other goes on", "aaaaaaaaa\nbbbbbbbbb\nc\n", lines_of("ABCD"),
       {3, k_no_limit, 16}, "-1 +1 +2 +3", 3},
      {"a later block after context and a skip row", lines_of("a12345678bc"), lines_of("A12345678BCD"),
       {3, 11, k_no_limit}, "-1 +1 =2,2 =3,3 =4,4 ~5,5x2 =7,7 =8,8 =9,9 -10 +10", 3},
      {"a block with room for all of it is not cut", lines_of("a1234567bc"), lines_of("A1234567BC"),
       {3, 13, k_no_limit}, "-1 +1 =2,2 =3,3 =4,4 ~5,5x1 =6,6 =7,7 =8,8 -9 -10 +9 +10", 0},
  });
}

TEST(CarriedLineLength, CutsALongLineOnACharacterBoundaryOutsideItsLineEnd) {
  const std::string han = "\xe4\xb8\xad";  // one character of three bytes
  const struct {
    const char* what;
    std::string line;
    std::size_t limit;
    std::size_t length;
  } rows[] = {
      {"short enough", "abc\n", 4, 4},
      {"ASCII", "abcdef\n", 4, 4},
      {"cut inside a character: before it", "ab" + han + "cd\n", 4, 2},
      {"cut right after a character", "ab" + han + "cd\n", 5, 5},
      {"cut between CR and LF: before the CR", "abcd\r\n", 5, 4},
      {"a character just before the CR LF", "ab" + han + "\r\n", 6, 5},
      {"a last line without terminator", "abcdef", 3, 3},
      {"a first character longer than the limit still gives it", han + "a\n", 2, 3},
      {"a line that is only CR LF, limit 1", "\r\n", 1, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(carried_line_length(row.line, row.limit), row.length);
  }
}

// A long line without a partner carries its first part and the whole line's length; the row
// budget counts only the carried bytes.
TEST(BoundRows, ALongLineWithoutAPartnerIsCarriedAsItsFirstPart) {
  const std::string han = "\xe4\xb8\xad";
  const std::string long_old = std::string(3, 'x') + han + std::string(100, 'x') + "\r\n";
  const BoundedDiff result = bound_rows(compute_line_script("a\n" + long_old + "b\n", "a\nb\n"), {1, k_no_limit, 20, 5});
  EXPECT_EQ(shape_of(result), "=1,1 -2 =3,2");
  EXPECT_EQ(result.left_out, 0u);
  ASSERT_EQ(result.rows.size(), 3u);
  EXPECT_EQ(result.rows[0].line.value, "a\n");
  EXPECT_EQ(result.rows[0].line_length, std::nullopt);
  EXPECT_EQ(result.rows[1].line.value, "xxx");
  EXPECT_EQ(result.rows[1].line_length, long_old.size());
  EXPECT_EQ(result.rows[1].line_offset, 0u);
  EXPECT_EQ(result.rows[2].line_length, std::nullopt);
}

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += piece;
  }
  return out;
}

// `text` with `at`.. replaced by `with`.
std::string replaced(std::string text, std::size_t at, std::string_view with) {
  return text.replace(at, with.size(), with);
}

// The rows of a changed block whose lines pass the row limit: the k-th deleted and the k-th
// inserted lines are a pair, and each carries the part of its own line from a little before the
// first byte at which the pair differs; a line without a partner carries its first part.
TEST(BoundRows, APairedLongLineIsCarriedAroundWhereThePairDiffers) {
  const std::string x3000 = std::string(3000, 'x');
  const std::string x5000 = std::string(5000, 'x') + "\n";
  const std::string x10000 = std::string(10000, 'x') + "\n";
  const std::string minified = times("function f(a){return a+1};", 2000).substr(0, 50'000) + "\n";
  const std::string han = "\xe4\xb8\xad";                // 3 bytes
  const std::string other_han = "\xe6\x96\x87";          // differs from it in its first byte
  const std::string last_byte_han = "\xe4\xb8\xae";      // differs from it in its last byte
  const std::string hans = times(han, 2000) + "\n";
  const RowLimits limits{0, k_no_limit, k_no_limit, 2000, 64};
  const struct {
    const char* what;
    std::string old_text;
    std::string new_text;
    std::vector<LinePart> parts;  // of the rows, in order (the texts hold only changed lines)
    RowLimits limits;
  } rows[] = {
      {"change at the start: the first part", replaced(x5000, 0, "A"), replaced(x5000, 0, "B"),
       {{0, 2000}, {0, 2000}}, limits},
      {"change in the middle", replaced(x5000, 2500, "A"), replaced(x5000, 2500, "B"),
       {{2436, 2000}, {2436, 2000}}, limits},
      {"ten characters at 60 % of a 50 KB line", minified, replaced(minified, 30'000, "0123456789"),
       {{29'936, 2000}, {29'936, 2000}}, limits},
      {"change at the end: to the line's end", x3000 + "A\n", x3000 + "B\n", {{2936, 66}, {2936, 66}}, limits},
      {"a span wider than the limit: from the context before it", x10000,
       replaced(x10000, 1000, std::string(3000, 'y')), {{936, 2000}, {936, 2000}}, limits},
      {"a span that fits with less context before it: all of it", x10000,
       replaced(x10000, 1000, std::string(1980, 'y')), {{980, 2000}, {980, 2000}}, limits},
      {"a character cut by the context: the part starts before it", hans, replaced(hans, 3000, other_han),
       {{2934, 1998}, {2934, 1998}}, limits},
      {"a character that differs in its last byte", hans, replaced(hans, 3000, last_byte_han),
       {{2937, 1998}, {2937, 1998}}, limits},
      {"a part never ends between CR and LF", x3000 + "\r\n", replaced(x3000, 1065, "y") + "\r\n",
       {{1001, 1999}, {1001, 1999}}, limits},
      {"a part never starts between CR and LF", x3000 + "\r\n", x3000 + "\r",
       {{3000, 2}, {3000, 1}}, RowLimits{0, k_no_limit, k_no_limit, 2000, 0}},
      {"one side short, the other long", std::string(100, 'x') + "\n", std::string(100, 'x') + x5000,
       {{36, 65}, {36, 2000}}, limits},
      {"an inserted line without a partner: its first part", replaced(x5000, 2500, "A"),
       replaced(x5000, 2500, "B") + std::string(3000, 'z') + "\n", {{2436, 2000}, {2436, 2000}, {0, 2000}}, limits},
      {"a deleted line without a partner: its first part", replaced(x5000, 2500, "A") + std::string(3000, 'z') + "\n",
       replaced(x5000, 2500, "B"), {{2436, 2000}, {0, 2000}, {2436, 2000}}, limits},
      {"a pair of short lines: whole", "abc\n", "abd\n", {{0, 4}, {0, 4}}, limits},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const LineScript script = compute_line_script(row.old_text, row.new_text);
    const BoundedDiff result = bound_rows(script, row.limits);
    ASSERT_EQ(result.rows.size(), row.parts.size());
    for (std::size_t i = 0; i < row.parts.size(); ++i) {
      SCOPED_TRACE(i);
      const BoundedRow& carried = result.rows[i];
      const std::string_view line = carried.line.tag == DiffTag::Delete ? script.old_lines[*carried.line.old_lineno - 1]
                                                                         : script.new_lines[*carried.line.new_lineno - 1];
      const LinePart& part = row.parts[i];
      EXPECT_EQ(carried.line_offset, part.offset);
      EXPECT_EQ(carried.line.value, line.substr(part.offset, part.length));
      const bool whole = part.offset == 0 && part.length == line.size();
      EXPECT_EQ(carried.line_length, whole ? std::nullopt : std::optional<std::size_t>(line.size()));
    }
    EXPECT_EQ(result.left_out, 0u);
  }
}

// When the differing span is wider than the limit, no later start could carry all of it, so the
// context before the change is what a part can keep: a character the context point falls inside
// is carried whole, its first byte starting the part, not skipped.
TEST(PairedLineParts, AStartInsideACharacterMovesBackWhenTheSpanCannotFit) {
  const std::size_t change = 3000;
  const std::size_t context = 64;
  const std::string characters[] = {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"};  // 2, 3 and 4 bytes
  for (const std::string& character : characters) {
    for (std::size_t inside = 1; inside < character.size(); ++inside) {
      SCOPED_TRACE(std::to_string(character.size()) + " bytes, context point at byte " + std::to_string(inside));
      const std::size_t first_byte = change - context - inside;
      std::string old_line = std::string(6000, 'x') + "\n";
      old_line.replace(first_byte, character.size(), character);
      const std::string new_line = replaced(old_line, change, std::string(3000, 'y'));
      const auto [old_part, new_part] = paired_line_parts(old_line, new_line, 2000, context);
      EXPECT_EQ(old_part.offset, first_byte);
      EXPECT_EQ(new_part.offset, first_byte);
      EXPECT_EQ(old_line.compare(old_part.offset, character.size(), character), 0) << "a character's first byte";
      EXPECT_EQ(new_line.compare(new_part.offset, character.size(), character), 0);
      EXPECT_EQ(old_part.length, 2000u);
      EXPECT_EQ(new_part.length, 2000u);
    }
  }
}

// The changed lines left out once a limit is reached, per side, as the first and the last of them.
TEST(BoundRows, NamesTheChangedLinesLeftOut) {
  const struct {
    const char* what;
    std::string old_text;
    std::string new_text;
    RowLimits limits;
    const char* shape;
    std::optional<LineRange> old_range;
    std::optional<LineRange> new_range;
  } rows[] = {
      {"nothing left out", lines_of("abcd"), lines_of("ABCD"), {3, 8, k_no_limit}, "-1 -2 -3 -4 +1 +2 +3 +4",
       std::nullopt, std::nullopt},
      {"a cut block", lines_of("abcd"), lines_of("ABCD"), {3, 5, k_no_limit}, "-1 -2 -3 +1 +2", LineRange{4, 4},
       LineRange{3, 4}},
      {"every deletion carried, insertions left out", lines_of("ab"), lines_of("ABCDEFG"), {3, 6, k_no_limit},
       "-1 -2 +1 +2 +3 +4", std::nullopt, LineRange{5, 7}},
      {"cut before a block", lines_of("123456789x"), lines_of("123456789y"), {3, 1, k_no_limit}, "~1,1x6",
       LineRange{10, 10}, LineRange{10, 10}},
      {"a later block left out whole", lines_of("a12345678bc"), lines_of("A12345678BCD"), {3, 11, k_no_limit},
       "-1 +1 =2,2 =3,3 =4,4 ~5,5x2 =7,7 =8,8 =9,9 -10 +10", LineRange{11, 11}, LineRange{11, 12}},
      {"blocks apart: from the first left out to the last", lines_of("a123b4567c"), lines_of("A123B4567C"),
       {0, 3, k_no_limit}, "-1 +1 ~2,2x3", LineRange{5, 10}, LineRange{5, 10}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const BoundedDiff result = bound_rows(compute_line_script(row.old_text, row.new_text), row.limits);
    EXPECT_EQ(shape_of(result), row.shape);
    EXPECT_EQ(result.left_out_old, row.old_range);
    EXPECT_EQ(result.left_out_new, row.new_range);
  }
}

// Every carried row is a row of the whole comparison with the same tag and numbers, carrying its
// line or (with line_length) a first part of it cut between characters, in script order; skip
// rows stand for unchanged rows; everything before the first row left out is carried, and after
// it only rows of the same changed block; left_out counts the changed rows not carried.
void expect_rows_of_the_whole_script(const DiffResult& whole, const BoundedDiff& bounded, const RowLimits& limits) {
  std::vector<std::size_t> at_old(whole.lines.size() + 1);
  std::vector<std::size_t> at_new(whole.lines.size() + 1);
  for (std::size_t i = 0; i < whole.lines.size(); ++i) {
    const DiffLine& line = whole.lines[i];
    if (line.old_lineno) {
      at_old[*line.old_lineno] = i;
    } else {
      at_new[*line.new_lineno] = i;
    }
  }
  std::vector<bool> carried(whole.lines.size());
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (const BoundedRow& row : bounded.rows) {
    const DiffLine& line = row.line;
    const std::size_t i = line.old_lineno ? at_old.at(*line.old_lineno) : at_new.at(*line.new_lineno);
    ASSERT_GE(i, next);
    const DiffLine& full = whole.lines[i];
    EXPECT_EQ(line.tag, full.tag);
    EXPECT_EQ(line.old_lineno, full.old_lineno);
    EXPECT_EQ(line.new_lineno, full.new_lineno);
    if (row.skipped > 0) {
      EXPECT_EQ(line.value, "");
      EXPECT_EQ(row.line_length, std::nullopt);
      for (std::size_t k = i; k < i + row.skipped; ++k) {
        ASSERT_LT(k, whole.lines.size());
        EXPECT_EQ(whole.lines[k].tag, DiffTag::Equal);
        carried[k] = true;
      }
      next = i + row.skipped;
      continue;
    }
    if (row.line_length) {
      const std::size_t from = row.line_offset;
      const std::size_t cut = from + line.value.size();
      EXPECT_EQ(*row.line_length, full.value.size());
      EXPECT_LE(line.value.size(), limits.max_line_bytes);
      ASSERT_LE(cut, full.value.size());
      EXPECT_TRUE(from > 0 || cut < full.value.size());
      EXPECT_EQ(line.value, full.value.substr(from, cut - from));
      for (const std::size_t at : {from, cut}) {
        if (at > 0 && at < full.value.size()) {
          EXPECT_NE(static_cast<unsigned char>(full.value[at]) & 0xC0, 0x80) << "cut inside a character at " << at;
          EXPECT_FALSE(full.value[at - 1] == '\r' && full.value[at] == '\n') << "cut inside a CR LF at " << at;
        }
      }
    } else {
      EXPECT_EQ(row.line_offset, 0u);
      EXPECT_EQ(line.value, full.value);
    }
    bytes += line.value.size();
    carried[i] = true;
    next = i + 1;
  }
  EXPECT_LE(bounded.rows.size(), limits.max_rows);
  EXPECT_LE(bytes, limits.max_row_bytes);
  EXPECT_EQ(bounded.old_count, whole.old_count);
  EXPECT_EQ(bounded.new_count, whole.new_count);
  std::size_t missing = 0;
  std::size_t gap = whole.lines.size();
  for (std::size_t k = 0; k < whole.lines.size(); ++k) {
    if (!carried[k]) {
      missing += whole.lines[k].tag != DiffTag::Equal ? 1 : 0;
      gap = std::min(gap, k);
    } else if (gap < k) {
      for (std::size_t j = gap; j <= k; ++j) {
        ASSERT_NE(whole.lines[j].tag, DiffTag::Equal) << "row " << k << " carried after the cut at " << gap;
      }
    }
  }
  EXPECT_EQ(bounded.left_out, missing);
  // The changed lines of each side not carried, by their numbers.
  std::optional<LineRange> left_out[2];
  for (std::size_t k = 0; k < whole.lines.size(); ++k) {
    const DiffLine& line = whole.lines[k];
    if (!carried[k] && line.tag != DiffTag::Equal) {
      const int side = line.tag == DiffTag::Delete ? 0 : 1;
      const std::size_t number = side == 0 ? *line.old_lineno : *line.new_lineno;
      left_out[side] = LineRange{left_out[side] ? left_out[side]->first : number, number};
    }
  }
  EXPECT_EQ(bounded.left_out_old, left_out[0]);
  EXPECT_EQ(bounded.left_out_new, left_out[1]);
  if (gap == whole.lines.size() || whole.lines[gap].tag == DiffTag::Equal || limits.max_row_bytes != k_no_limit) {
    return;
  }
  // Under the row budget alone the cut block takes deleted and inserted lines in turn.
  std::size_t block = gap;
  while (block > 0 && whole.lines[block - 1].tag != DiffTag::Equal) {
    --block;
  }
  std::size_t kept[2] = {0, 0};
  bool cut[2] = {false, false};
  for (std::size_t k = block; k < whole.lines.size() && whole.lines[k].tag != DiffTag::Equal; ++k) {
    const int side = whole.lines[k].tag == DiffTag::Delete ? 0 : 1;
    kept[side] += carried[k] ? 1 : 0;
    cut[side] = cut[side] || !carried[k];
  }
  if (cut[0] && cut[1]) {
    EXPECT_TRUE(kept[0] == kept[1] || kept[0] == kept[1] + 1) << kept[0] << " deleted, " << kept[1] << " inserted";
  } else if (cut[0]) {
    EXPECT_GE(kept[0], kept[1]);
  } else {
    EXPECT_GE(kept[1] + 1, kept[0]);
  }
}

// Lines of a few shapes for random texts: short and long, LF and CR LF, characters of one to
// three bytes; the last stands in for a changed line.
const char* const k_random_lines[] = {"a\n", "bb\r\n", "cccccc\n", "d\xc3\xa9\xe4\xb8\xad\n", "ee\xe4\xb8\xad\r\n", "f\n",
                                      "zz\xe4\xb8\xadz\r\n"};

// On random texts, the carried rows are exactly the full comparison's rows with the unchanged
// lines away from any change left out, and the skip rows expand back to both texts. Under random
// limits the rows stay rows of the full comparison, cut as the limits say.
TEST(BoundRows, ShowsTheFullRowsNearEveryChange) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string old_text;
    std::string new_text;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      const char* line = k_random_lines[rng() % 6];
      const unsigned edit = rng() % 10;
      if (edit != 0) {
        old_text += line;
      }
      if (edit != 1) {
        new_text += edit == 2 ? k_random_lines[6] : line;
      }
    }
    SCOPED_TRACE(old_text + "|" + new_text);
    const std::size_t context = rng() % 4;
    const RowLimits unlimited{context, k_no_limit, k_no_limit};
    const BoundedDiff bounded = bound_rows(compute_line_script(old_text, new_text), unlimited);
    expect_expands_to_both_texts(old_text, new_text, bounded);
    const DiffResult whole = compute_diff(old_text, new_text);
    expect_rows_of_the_whole_script(whole, bounded, unlimited);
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

    const RowLimits limits{context, 1 + rng() % 30, rng() % 2 == 0 ? k_no_limit : 1 + rng() % 100,
                           rng() % 2 == 0 ? k_no_limit : 3 + rng() % 6, rng() % 4};
    SCOPED_TRACE("limits " + std::to_string(limits.max_rows) + " rows, " + std::to_string(limits.max_row_bytes) +
                 " bytes, " + std::to_string(limits.max_line_bytes) + " bytes a line");
    const BoundedDiff limited = bound_rows(compute_line_script(old_text, new_text), limits);
    expect_rows_of_the_whole_script(whole, limited, limits);
  }
}

}  // namespace
}  // namespace lirn_gui_lib::diff

// The record of one changed file: when it takes the bounded form, and the first part of a text.
#include <gtest/gtest.h>

#include <string>

#include "commands/diff_result.hpp"
#include "lib/json_text.hpp"

namespace {

using lirn_gui_lib::commands::first_part_length;
using lirn_gui_lib::commands::k_full_record_max_bytes;
using lirn_gui_lib::commands::k_record_max_line_bytes;
using lirn_gui_lib::commands::k_record_preview_bytes;
using lirn_gui_lib::commands::RecordLimits;
using lirn_gui_lib::commands::to_diff_file_result;
using lirn_gui_lib::commands::to_json;
using lirn_gui_lib::engine::repo::ChangeType;
using lirn_gui_lib::engine::repo::FileDiff;

TEST(FirstPart, EndsAtALineEndOrElseOnACharacterBoundary) {
  const std::string han = "\xe4\xb8\xad";  // one character of three bytes
  const struct {
    const char* what;
    std::string text;
    std::size_t limit;
    std::size_t length;
  } rows[] = {
      {"shorter than the limit", "ab\ncd", 10, 5},
      {"empty", "", 10, 0},
      {"exactly the limit", "ab\ncd\n", 6, 6},
      {"last line end within the limit", "ab\ncd\nef\n", 7, 6},
      {"a lone CR ends a line", "ab\rcd\n", 4, 3},
      {"a CR before LF does not", "a\nb\r\ncd", 4, 2},
      {"first line longer, ASCII", "abcdef\n", 4, 4},
      {"first line longer, cut before a character", "ab" + han + "cd\n", 4, 2},
      {"first line longer, character just fits", "ab" + han + "cd\n", 5, 5},
      {"a first character longer than the limit still gives it", han + "a\n", 2, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(first_part_length(row.text, row.limit), row.length);
  }
}

// Numbered lines, `bytes` long in all.
std::string numbered(std::size_t bytes, char mark) {
  std::string out;
  for (std::size_t i = 0; out.size() + 16 <= bytes; ++i) {
    std::string line = std::to_string(i);
    line = std::string(14 - line.size(), '0') + line + "\n";
    out += line;
  }
  out.insert(out.size(), bytes - out.size(), mark);
  return out;
}

// The bounded form starts where the two sides together pass 1 MiB; a binary file travels whole
// however large; no text side is too large to line-diff within the comparison limit.
TEST(DiffFileResult, TextsOverOneMebibyteTogetherTakeTheBoundedForm) {
  const std::size_t half = k_full_record_max_bytes / 2;
  const struct {
    const char* what;
    FileDiff file;
    bool full;
    bool bounded;
  } rows[] = {
      {"small sides", {"a.txt", ChangeType::Modified, "x\n", "y\n", {}, {}}, true, false},
      {"exactly 1 MiB together", {"a.txt", ChangeType::Modified, numbered(half, 'a'), numbered(half, 'b'), {}, {}},
       true, false},
      {"one byte more", {"a.txt", ChangeType::Modified, numbered(half, 'a'), numbered(half + 1, 'b'), {}, {}}, false,
       true},
      {"new file of 1 MiB", {"a.txt", ChangeType::New, {}, numbered(2 * half, 'a'), {}, {}}, true, false},
      {"new file one byte over", {"a.txt", ChangeType::New, {}, numbered(2 * half + 1, 'a'), {}, {}}, false, true},
      {"large side over 8 MiB", {"a.txt", ChangeType::Deleted, numbered((8u << 20) + 1, 'a'), {}, {}, {}}, false,
       true},
      {"large binary", {"a.bin", ChangeType::Modified, numbered(2 * half, 'a'), numbered(2 * half, 'b'), {}, {}},
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto result = to_diff_file_result(row.file);
    EXPECT_EQ(result.diff.has_value(), row.full);
    EXPECT_EQ(result.bounded.has_value(), row.bounded);
    if (!row.bounded) {
      EXPECT_EQ(result.file, row.file);
      continue;
    }
    const auto cut = [](const std::optional<std::string>& text) {
      return text ? std::optional<std::string>(text->substr(0, first_part_length(*text, k_record_preview_bytes)))
                  : std::nullopt;
    };
    const auto size = [](const std::optional<std::string>& text) {
      return text ? std::optional<std::uint64_t>(text->size()) : std::nullopt;
    };
    EXPECT_EQ(result.file.old_content, cut(row.file.old_content));
    EXPECT_EQ(result.file.new_content, cut(row.file.new_content));
    EXPECT_EQ(result.bounded->old_size, size(row.file.old_content));
    EXPECT_EQ(result.bounded->new_size, size(row.file.new_content));
  }
}

// In a bounded record a row whose line is too long carries its first part, and line_length after
// value gives the whole line's length; only such rows have the key. Both forms of a long changed
// line are rows.
TEST(DiffFileResult, ALongLineRowCarriesItsFirstPartAndLength) {
  const std::string long_old = std::string(3 * k_record_max_line_bytes, 'x') + "\n";
  std::string long_new = long_old;
  long_new[k_record_max_line_bytes + 7] = 'y';
  RecordLimits limits;
  limits.full_record_max_bytes = 0;  // the bounded form whatever the size
  const auto result = to_diff_file_result({"a.txt", ChangeType::Modified, "a\n" + long_old, "a\n" + long_new, {}, {}},
                                          limits);
  ASSERT_TRUE(result.bounded.has_value());
  const std::string first_part(k_record_max_line_bytes, 'x');
  const std::string length = std::to_string(long_old.size());
  EXPECT_EQ(lirn_gui_lib::lib::to_compact(to_json(result)["diff"]["lines"]),
            R"([{"tag":"equal","old_lineno":1,"new_lineno":1,"value":"a\n"},)"
            R"({"tag":"delete","old_lineno":2,"new_lineno":null,"value":")" +
                first_part + R"(","line_length":)" + length + "}," +
                R"({"tag":"insert","old_lineno":null,"new_lineno":2,"value":")" + first_part +
                R"(","line_length":)" + length + "}]");
}

// A one-line text of 5 MB with ten characters changed: both forms of the line fit the record.
TEST(DiffFileResult, AVeryLongChangedLineShowsBothForms) {
  const std::string old_text(5'000'000, 'x');
  std::string new_text = old_text;
  new_text.replace(2'500'000, 10, "0123456789");
  const auto result = to_diff_file_result({"a.txt", ChangeType::Modified, old_text, new_text, {}, {}});
  ASSERT_TRUE(result.bounded.has_value());
  const auto& rows = result.bounded->diff.rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].line.tag, lirn_gui_lib::diff::DiffTag::Delete);
  EXPECT_EQ(rows[1].line.tag, lirn_gui_lib::diff::DiffTag::Insert);
  for (const auto& row : rows) {
    EXPECT_EQ(row.line.value, old_text.substr(0, k_record_max_line_bytes));
    EXPECT_EQ(row.line_length, old_text.size());
  }
  EXPECT_EQ(result.bounded->diff.left_out, 0u);
}

}  // namespace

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
using lirn_gui_lib::engine::repo::BinarySummary;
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
      {"first line longer, never cut inside its CR LF", "abc\r\nd", 4, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(first_part_length(row.text, row.limit), row.length);
  }
}

// Numbered lines of 64 bytes (few enough for the lines rule), `bytes` long in all.
std::string numbered(std::size_t bytes, char mark) {
  std::string out;
  for (std::size_t i = 0; out.size() + 64 <= bytes; ++i) {
    std::string line = std::to_string(i);
    line = std::string(63 - line.size(), '0') + line + "\n";
    out += line;
  }
  out.insert(out.size(), bytes - out.size(), mark);
  return out;
}

// The bounded form starts where the two sides together pass 1 MiB; a binary file keeps the contents
// the engine gave it however large; no text side is too large to line-diff within the comparison
// limit.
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
TEST(DiffFileResult, ALongChangedLineRowCarriesThePartAroundTheChange) {
  const std::string long_old = std::string(3 * k_record_max_line_bytes, 'x') + "\n";
  std::string long_new = long_old;
  long_new[k_record_max_line_bytes + 7] = 'y';
  const std::string unpaired = std::string(3 * k_record_max_line_bytes, 'z') + "\n";
  RecordLimits limits;
  limits.full_record_max_bytes = 0;  // the bounded form whatever the size
  const auto result = to_diff_file_result(
      {"a.txt", ChangeType::Modified, "a\n" + long_old, "a\n" + long_new + unpaired, {}, {}}, limits);
  ASSERT_TRUE(result.bounded.has_value());
  // Both parts of the pair start the same way before the difference; the line without a partner
  // keeps its first part.
  const std::size_t offset = k_record_max_line_bytes + 7 - lirn_gui_lib::diff::k_changed_part_context_bytes;
  const std::string old_part(k_record_max_line_bytes, 'x');
  std::string new_part = old_part;
  new_part[k_record_max_line_bytes + 7 - offset] = 'y';
  const std::string length = std::to_string(long_old.size());
  EXPECT_EQ(lirn_gui_lib::lib::to_compact(to_json(result)["diff"]["lines"]),
            R"([{"tag":"equal","old_lineno":1,"new_lineno":1,"value":"a\n"},)"
            R"({"tag":"delete","old_lineno":2,"new_lineno":null,"value":")" +
                old_part + R"(","line_length":)" + length + R"(,"line_offset":)" + std::to_string(offset) + "}," +
                R"({"tag":"insert","old_lineno":null,"new_lineno":2,"value":")" + new_part +
                R"(","line_length":)" + length + R"(,"line_offset":)" + std::to_string(offset) + "}," +
                R"({"tag":"insert","old_lineno":null,"new_lineno":3,"value":")" +
                std::string(k_record_max_line_bytes, 'z') + R"(","line_length":)" + length + "}]");
}

// A one-line text of 5 MB with ten characters changed: both forms of the line fit the record,
// each showing the change with the line around it.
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
  const std::size_t offset = 2'500'000 - lirn_gui_lib::diff::k_changed_part_context_bytes;
  EXPECT_EQ(rows[0].line.value, old_text.substr(offset, k_record_max_line_bytes));
  EXPECT_EQ(rows[1].line.value, new_text.substr(offset, k_record_max_line_bytes));
  for (const auto& row : rows) {
    EXPECT_EQ(row.line_length, old_text.size());
    EXPECT_EQ(row.line_offset, offset);
  }
  EXPECT_EQ(result.bounded->diff.left_out, 0u);
}

}  // namespace

namespace {

using lirn_gui_lib::commands::RecordForm;
using lirn_gui_lib::commands::RecordLimits;
using lirn_gui_lib::commands::TextShape;
using lirn_gui_lib::commands::text_shape;
using lirn_gui_lib::commands::to_json;

std::string repeated(const std::string& line, std::size_t times) {
  std::string out;
  out.reserve(line.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += line;
  }
  return out;
}

TEST(TextShape, CountsLinesAsTheLineDiffSplitsThem) {
  const struct {
    const char* what;
    std::string text;
    TextShape shape;
  } rows[] = {
      {"empty", "", {0, 0}},
      {"one line without an end", "abc", {1, 3}},
      {"LF ends", "a\nbcd\n", {2, 4}},
      {"CRLF is one line end", "ab\r\nc\r\n", {2, 4}},
      {"lone CR ends a line", "ab\rcdef", {2, 4}},
      {"CR at the very end", "abc\r", {1, 4}},
      {"mixed, longest in the middle", "a\nbbbbbb\r\nc\rd", {4, 8}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(text_shape(row.text), row.shape);
  }
}

// Whole records carry a row per line: many short lines, or one very long line, take the bounded
// form even well under the byte limit.
TEST(DiffFileResult, ManyLinesOrALongLineTakeTheBoundedForm) {
  const std::string line_1999 = std::string(1998, 'x') + "\n";
  const struct {
    const char* what;
    FileDiff file;
    RecordForm form;
  } rows[] = {
      {"50,000 lines together", {"a.txt", ChangeType::Modified, repeated("a\n", 25'000), repeated("b\n", 25'000), {}, {}},
       RecordForm::Whole},
      {"50,001 lines together",
       {"a.txt", ChangeType::Modified, repeated("a\n", 25'000), repeated("b\n", 25'001), {}, {}},
       RecordForm::Bounded},
      {"a new file of 50,001 lines", {"a.txt", ChangeType::New, {}, repeated("b\n", 50'001), {}, {}},
       RecordForm::Bounded},
      {"a line of 2,000 bytes with its end", {"a.txt", ChangeType::Modified, "a\n", "y" + line_1999, {}, {}},
       RecordForm::Whole},
      {"a line of 2,001 bytes with its end", {"a.txt", ChangeType::Modified, "yy" + line_1999, "a\n", {}, {}},
       RecordForm::Bounded},
      {"a last line of 2,001 bytes without an end", {"a.txt", ChangeType::Modified, "a\n", std::string(2001, 'z'), {}, {}},
       RecordForm::Bounded},
      {"a CRLF line of 2,001 bytes", {"a.txt", ChangeType::Modified, "a\n", std::string(1999, 'z') + "\r\n", {}, {}},
       RecordForm::Bounded},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto result = to_diff_file_result(row.file);
    EXPECT_EQ(result.bounded.has_value(), row.form == RecordForm::Bounded);
    EXPECT_EQ(result.diff.has_value(), row.form == RecordForm::Whole);
  }
}

FileDiff summarised(std::string path, ChangeType type, BinarySummary summary) {
  FileDiff file{std::move(path), type, {}, {}, {}, {}};
  file.summary = std::move(summary);
  return file;
}

// The summary record's keys and values, in order, for each kind of change: where the sides first
// differ and where the heads begin come last.
TEST(DiffFileResult, ASummarisedBinaryFileCarriesItsHeadsSizesAndCount) {
  const struct {
    const char* what;
    FileDiff file;
    std::string json;
  } rows[] = {
      {"modified far in", summarised("m.bin", ChangeType::Modified,
                                     {std::string("\x00\xff", 2), "ab", 5'000'000, 4'000'000, 1'000'123, 20'971'530, 20'971'456}),
       R"({"path":"m.bin","change_type":"Modified","old_content":null,"new_content":null,)"
       R"("old_content_base64":"AP8=","new_content_base64":"YWI=","diff":null,)"
       R"("old_size":5000000,"new_size":4000000,"differing_bytes":1000123,)"
       R"("first_difference":20971530,"head_offset":20971456})"},
      {"equal", summarised("e.bin", ChangeType::Modified, {"ab", "ab", 2'000'000, 2'000'000, 0, std::nullopt, 0}),
       R"({"path":"e.bin","change_type":"Modified","old_content":null,"new_content":null,)"
       R"("old_content_base64":"YWI=","new_content_base64":"YWI=","diff":null,)"
       R"("old_size":2000000,"new_size":2000000,"differing_bytes":0,"first_difference":null,"head_offset":0})"},
      {"new", summarised("n.mp4", ChangeType::New, {std::nullopt, "abc", std::nullopt, 3'000'000, 3'000'000, 0, 0}),
       R"({"path":"n.mp4","change_type":"New","old_content":null,"new_content":null,)"
       R"("old_content_base64":null,"new_content_base64":"YWJj","diff":null,)"
       R"("old_size":null,"new_size":3000000,"differing_bytes":3000000,"first_difference":0,"head_offset":0})"},
      {"deleted", summarised("d.log", ChangeType::Deleted, {"", std::nullopt, 0, std::nullopt, 0, 0, 0}),
       R"({"path":"d.log","change_type":"Deleted","old_content":null,"new_content":null,)"
       R"("old_content_base64":"","new_content_base64":null,"diff":null,)"
       R"("old_size":0,"new_size":null,"differing_bytes":0,"first_difference":0,"head_offset":0})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto result = to_diff_file_result(row.file);
    EXPECT_FALSE(result.diff || result.bounded);
    EXPECT_EQ(lirn_gui_lib::lib::to_compact(to_json(result)), row.json);
  }
}

// The listing carries whole records only: a file whose record takes the bounded form is listed
// unloaded, and so is one whose rows would take the rows carried before it past the listing's
// rows; the rows of records not carried do not count, so a smaller file after it is still carried
// (a record without rows costs nothing).
TEST(ListingRecords, BoundedFilesAndFilesPastTheRowsAreListedUnloaded) {
  using lirn_gui_lib::commands::cap_listing_rows;
  using lirn_gui_lib::commands::DiffFileResult;
  using lirn_gui_lib::commands::listing_record;
  RecordLimits limits;
  limits.full_record_max_lines = 4;
  limits.listing_max_rows = 6;
  FileDiff not_loaded{"e.txt", ChangeType::New, {}, {}, {}, {}};
  not_loaded.loaded = false;
  const FileDiff files[] = {
      {"a.txt", ChangeType::Modified, "1\n2\n", "1\n3\n", {}, {}},        // 3 rows
      {"b.txt", ChangeType::Modified, "1\n2\n3\n", "4\n5\n", {}, {}},     // 5 lines: bounded
      {"c.bin", ChangeType::Modified, {}, {}, "AAAA", "AAAB"},              // no rows
      {"d.txt", ChangeType::New, {}, "1\n2\n3\n4\n", {}, {}},             // 4 rows: past the 6
      not_loaded,
      {"f.txt", ChangeType::New, {}, "1\n2\n3\n", {}, {}},                 // 3 rows: just fits
      {"g.txt", ChangeType::New, {}, "1\n", {}, {}},                        // 1 row: the 6 are full
  };
  std::vector<DiffFileResult> records;
  for (const FileDiff& file : files) {
    records.push_back(listing_record(file, limits));
  }
  cap_listing_rows(records, limits);
  const bool loaded[] = {true, false, true, false, false, true, false};
  ASSERT_EQ(records.size(), std::size(loaded));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(files[i].path);
    EXPECT_EQ(records[i].file.loaded, loaded[i]);
    EXPECT_EQ(records[i].file.path, files[i].path);
    EXPECT_EQ(records[i].file.change_type, files[i].change_type);
    if (!loaded[i]) {
      EXPECT_EQ(lirn_gui_lib::lib::to_compact(to_json(records[i])),
                R"({"path":")" + files[i].path + R"(","change_type":")" +
                    std::string(lirn_gui_lib::engine::repo::change_type_name(files[i].change_type)) +
                    R"(","old_content":null,"new_content":null,"old_content_base64":null,)"
                    R"("new_content_base64":null,"diff":null,"loaded":false})");
    }
  }
}

}  // namespace

namespace {

// The record's text is written row by row, yet reads exactly as its JSON value does, whatever
// the contents hold (here the very text the rows are written after).
TEST(DiffFileResult, TextIsTheRecordsJson) {
  using lirn_gui_lib::commands::append_json_text;
  using lirn_gui_lib::commands::to_json_text;
  const std::string tricky = "\"diff\":{\"lines\":[\n\xe4\xb8\xad \\ \"\n";
  lirn_gui_lib::commands::RecordLimits small;
  small.full_record_max_bytes = 40;
  FileDiff not_loaded{"u.txt", ChangeType::New, {}, {}, {}, {}};
  not_loaded.loaded = false;
  const struct {
    const char* what;
    FileDiff file;
  } rows[] = {
      {"whole", {"a\"diff\":{\"lines\":[.txt", ChangeType::Modified, tricky + "x\n", tricky + "y\n", {}, {}}},
      {"bounded", {"b.txt", ChangeType::Modified, tricky + repeated("x\n", 30), tricky + repeated("y\n", 30), {}, {}}},
      {"long line", {"l.txt", ChangeType::Modified, repeated("x", 5000) + "\n", repeated("y", 5000) + "\n", {}, {}}},
      {"long line changed in its middle",
       {"m.txt", ChangeType::Modified, repeated("x", 5000) + "\n", repeated("x", 2500) + repeated("y", 2500) + "\n", {}, {}}},
      {"no rows", {"c.txt", ChangeType::Modified, "", "", {}, {}}},
      {"binary", {"d.bin", ChangeType::Modified, {}, {}, "AAAA", "AAAB"}},
      {"summary", summarised("e.bin", ChangeType::New, {std::nullopt, "ab", std::nullopt, 2, 2, 0, 0})},
      {"unloaded", not_loaded},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto result = to_diff_file_result(row.file, small);
    EXPECT_EQ(to_json_text(result), lirn_gui_lib::lib::to_compact(to_json(result)));
    // The rows of a part away from the start of its line say where it starts.
    EXPECT_EQ(to_json_text(result).find(R"(,"line_offset":2436})") != std::string::npos,
              row.file.path == "m.txt");
    std::string appended = "[";
    append_json_text(appended, result);
    EXPECT_EQ(appended, "[" + lirn_gui_lib::lib::to_compact(to_json(result)));
  }
}

}  // namespace

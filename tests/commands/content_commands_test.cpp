// Version contents and diffs through the real dispatcher, and the binary test of a file diff.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/diff_result.hpp"
#include "commands/handlers.hpp"
#include "engine/content_text.hpp"
#include "lib/args.hpp"
#include "engine/store/object.hpp"
#include "support/command_harness.hpp"
#include "support/temp_project.hpp"

namespace {

using lirn_gui_lib::engine::ObjectType;
using lirn_gui_lib::engine::object::hash_object;
using lirn_test::Answer;
using lirn_test::rejected;
using lirn_test::resolved;

// lirn_read_file replies with a blob's bytes as a JSON string. It accepts a hash prefix of at
// least four characters and refuses bytes that are not valid UTF-8, naming where the bad sequence
// starts.
TEST(ReadFileCommand, RepliesWithTextOrSaysWhereItIsNotUtf8) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  const std::string root = project.root().string();
  ASSERT_TRUE(harness.call("lirn_init", {{"path", root}}).ok);
  // One file is valid multibyte UTF-8, one starts with a byte that can never begin a sequence, and
  // one ends partway through a multibyte sequence.
  project.write("text.txt", "line one\n\xe4\xb8\xad\n");
  project.write("ff.bin", "\xff" "abc");
  project.write("cut.txt", "a\xe4\xb8");
  const std::string commit = harness.call_json("lirn_save", {{"path", root}, {"message", "m"}}).value("hash", "");
  // The id is computed with the store's own hashing, so the test needs no call to find it.
  const std::string text_id = hash_object(ObjectType::Blob, "line one\n\xe4\xb8\xad\n");

  const struct {
    const char* what;
    std::string hash;
    Answer answer;
  } rows[] = {
      {"text blob by prefix", text_id.substr(0, 6), resolved("\"line one\\n\xe4\xb8\xad\\n\"")},
      {"bad first byte", hash_object(ObjectType::Blob, "\xff" "abc"),
       rejected("invalid utf-8 sequence of 1 bytes from index 0")},
      {"cut sequence", hash_object(ObjectType::Blob, "a\xe4\xb8"),
       rejected("incomplete utf-8 byte sequence from index 1")},
      {"too short", "abc", rejected("hash prefix too short (need >= 4 chars): abc")},
      {"unknown", std::string(64, 'e'), rejected("object not found: " + std::string(64, 'e'))},
  };
  // Each row checks one hash against the exact reply or refusal text.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(harness.call("lirn_read_file", {{"path", root}, {"hash", row.hash}}), row.answer);
  }
  // A version's commit object also comes back as text, and that text begins with "tree ".
  const auto commit_text = harness.call_json("lirn_read_file", {{"path", root}, {"hash", commit}});
  // rfind with start 0 only matches at the front, so a result of 0 means "starts with".
  EXPECT_EQ(commit_text.get<std::string>().rfind("tree ", 0), 0u);
  EXPECT_EQ(harness.call("lirn_read_file", {{"path", root}}),
            rejected(lirn_test::missing_key_text("lirn_read_file", "hash")));
  // "/" holds no repository, so the refusal comes before any hash is looked up.
  EXPECT_EQ(harness.call("lirn_read_file", {{"path", "/"}, {"hash", text_id}}),
            rejected(lirn_test::k_not_a_repository));
}

using lirn_gui_lib::engine::repo::ChangeType;
using lirn_gui_lib::engine::repo::FileDiff;

TEST(BinaryFileDiff, DependsOnBase64ExtensionAndControlCharacters) {
  // long_text puts the form feed at character 4,097 and just_inside puts it at character 4,096, so
  // only the first 4,096 characters are scanned for control characters.
  const std::string long_text = std::string(4096, 'a') + "\f";
  const std::string just_inside = std::string(4095, 'a') + "\f";
  // FileDiff fields in order: path, change type, old and new text, old and new base64. A row is
  // binary if either side is base64, if its extension is listed as binary (matched here as "DAT"),
  // or if it holds a control character other than tab, CR and LF.
  const struct {
    const char* what;
    FileDiff file;
    bool binary;
  } rows[] = {
      {"plain text", {"a.txt", ChangeType::Modified, "x\ty\r\n", "z\n", {}, {}}, false},
      {"base64 side", {"a.txt", ChangeType::Modified, "x", {}, {}, "AA=="}, true},
      {"binary extension", {"notes.DAT", ChangeType::New, {}, "text", {}, {}}, true},
      {"dot file has no extension", {"dir/.zip", ChangeType::New, {}, "text", {}, {}}, false},
      {"form feed", {"a.txt", ChangeType::Modified, "x\fy", "x", {}, {}}, true},
      {"NUL", {"a.txt", ChangeType::Deleted, std::string("x\0", 2), {}, {}, {}}, true},
      {"C1 control", {"a.txt", ChangeType::New, {}, "x\xc2\x85", {}, {}}, true},
      {"DEL", {"a.txt", ChangeType::New, {}, "x\x7f", {}, {}}, true},
      {"control at character 4096", {"a.txt", ChangeType::New, {}, just_inside, {}, {}}, true},
      {"control after character 4096", {"a.txt", ChangeType::New, {}, long_text, {}, {}}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(lirn_gui_lib::commands::is_binary_file_diff(row.file), row.binary);
  }
}

// Set-up saves two versions. The second modifies a.txt as text, notes.dat under a binary extension
// and ctl.txt with a form feed, adds new.txt and deletes old.txt. gtest's fatal assertions cannot
// be used in a constructor, so init is checked with EXPECT.
class DiffCommands : public ::testing::Test {
 protected:
  DiffCommands() {
    EXPECT_TRUE(m_harness.call("lirn_init", {{"path", root()}}).ok);
    m_project.write("a.txt", "one\ntwo\n");
    m_project.write("notes.dat", "plain");
    m_project.write("ctl.txt", "x\fy\n");
    m_project.write("old.txt", "gone\n");
    // value("hash", "") yields an empty id if the save reply has no hash, and the later checks
    // then fail.
    m_first = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "first"}}).value("hash", "");
    m_project.write("a.txt", "one\nthree\n");
    m_project.write("notes.dat", "plain2");
    m_project.write("ctl.txt", "x\fz\n");
    m_project.write("new.txt", "n\n");
    m_project.remove("old.txt");
    m_second = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "second"}}).value("hash", "");
  }
  std::string root() const { return m_project.root().string(); }
  // Saves the folder as it is; the new version's id.
  std::string save(const char* message) {
    return m_harness.call_json("lirn_save", {{"path", root()}, {"message", message}}).value("hash", "");
  }

  lirn_test::CommandHarness m_harness;
  lirn_test::TempProject m_project;
  std::string m_first;
  std::string m_second;
};

// Expected record for a.txt: one equal row, then a delete and an insert, with 1-based line numbers
// on the side each row belongs to. old_count and new_count count the deleted and inserted rows.
const std::string k_a_modified =
    R"({"path":"a.txt","change_type":"Modified","old_content":"one\ntwo\n","new_content":"one\nthree\n",)"
    R"("old_content_base64":null,"new_content_base64":null,"diff":{"lines":[)"
    R"({"tag":"equal","old_lineno":1,"new_lineno":1,"value":"one\n"},)"
    R"({"tag":"delete","old_lineno":2,"new_lineno":null,"value":"two\n"},)"
    R"({"tag":"insert","old_lineno":null,"new_lineno":2,"value":"three\n"}],"old_count":1,"new_count":1}})";
// The form feed makes ctl.txt binary, so it gets no line diff, yet both sides still travel as text
// and not as base64.
const std::string k_ctl_modified =
    R"({"path":"ctl.txt","change_type":"Modified","old_content":"x\fy\n","new_content":"x\fz\n",)"
    R"("old_content_base64":null,"new_content_base64":null,"diff":null})";
const std::string k_new_added =
    R"({"path":"new.txt","change_type":"New","old_content":null,"new_content":"n\n",)"
    R"("old_content_base64":null,"new_content_base64":null,"diff":{"lines":[)"
    R"({"tag":"insert","old_lineno":null,"new_lineno":1,"value":"n\n"}],"old_count":0,"new_count":1}})";
// notes.dat is binary by its extension, so both sides travel only as base64 and the text fields
// are null.
const std::string k_notes_modified =
    R"({"path":"notes.dat","change_type":"Modified","old_content":null,"new_content":null,)"
    R"("old_content_base64":"cGxhaW4=","new_content_base64":"cGxhaW4y","diff":null})";
// A deleted file has only an old side; every line is a delete row.
const std::string k_old_deleted =
    R"({"path":"old.txt","change_type":"Deleted","old_content":"gone\n","new_content":null,)"
    R"("old_content_base64":null,"new_content_base64":null,"diff":{"lines":[)"
    R"({"tag":"delete","old_lineno":1,"new_lineno":null,"value":"gone\n"}],"old_count":1,"new_count":0}})";

// Records are listed in path order. The second id is cut to 10 characters to show prefixes work,
// and "abcd" is the shortest prefix allowed, so it fails only as unknown.
TEST_F(DiffCommands, DiffOfTwoVersionsListsEveryChangedFile) {
  const struct {
    const char* what;
    std::string a;
    std::string b;
    Answer answer;
  } rows[] = {
      {"two versions",
       m_first,
       m_second.substr(0, 10),
       resolved("[" + k_a_modified + "," + k_ctl_modified + "," + k_new_added + "," + k_notes_modified + "," +
                k_old_deleted + "]")},
      {"same version twice", m_second, m_second, resolved("[]")},
      {"unknown version", "abcd", m_second, rejected("object not found: abcd")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(m_harness.call("lirn_diff", {{"path", root()}, {"hashA", row.a}, {"hashB", row.b}}), row.answer);
  }
  // An empty hashB is the working folder.
  m_project.write("new.txt", "n\nm\n");
  const auto against_folder = m_harness.call_json("lirn_diff", {{"path", root()}, {"hashA", m_second}, {"hashB", ""}});
  ASSERT_EQ(against_folder.size(), 1u);
  EXPECT_EQ(against_folder[0]["path"], "new.txt");
  EXPECT_EQ(against_folder[0]["diff"]["new_count"], 1);
}

// Shape of a record listed but not loaded: every content field and the diff are null, and "loaded"
// is false.
std::string unloaded(const std::string& path, const std::string& change_type) {
  return R"({"path":")" + path + R"(","change_type":")" + change_type +
         R"(","old_content":null,"new_content":null,"old_content_base64":null,"new_content_base64":null,)"
         R"("diff":null,"loaded":false})";
}

// lirn_diff as the dispatcher runs it, with a budget of the test's choosing.
Answer diff_within(const nlohmann::ordered_json& args, lirn_gui_lib::engine::repo::DiffBudget budget) {
  lirn_gui_lib::lib::ArgReader reader("lirn_diff", lirn_gui_lib::lib::to_compact(args));
  auto reply = lirn_gui_lib::commands::answer_lirn_diff(reader, budget);
  return reply ? resolved(lirn_gui_lib::lib::to_compact(*reply)) : rejected(reply.error().text);
}

// Sizes of the fixture's changes, both sides summed, in path order: a.txt 18, ctl.txt 8,
// new.txt 2, notes.dat 11, old.txt 5.
TEST_F(DiffCommands, LargeComparisonsAreListedWholeAndLoadedWithinTheBudget) {
  using lirn_gui_lib::engine::repo::DiffBudget;
  // DiffBudget is {bytes, files}; the sizes above sum to 44 over 5 files, so {44, 5} is exactly at
  // both limits.
  const std::string all =
      "[" + k_a_modified + "," + k_ctl_modified + "," + k_new_added + "," + k_notes_modified + "," + k_old_deleted + "]";
  const std::string rest_unloaded =
      unloaded("new.txt", "New") + "," + unloaded("notes.dat", "Modified") + "," + unloaded("old.txt", "Deleted");
  const std::string first_two = "[" + k_a_modified + "," + k_ctl_modified + "," + rest_unloaded + "]";
  // An absent paths key and an explicit null both mean "list everything".
  const std::optional<nlohmann::ordered_json> no_paths;
  // Builds a JSON array of the given items, wrapped in an optional, for the rows that send paths.
  const auto list = [](std::initializer_list<nlohmann::ordered_json> items) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : items) {
      out.push_back(item);
    }
    return std::optional<nlohmann::ordered_json>(std::move(out));
  };
  // Over by bytes with {25, 500}: a.txt takes 18, ctl.txt would reach 26 and is left out, new.txt
  // reaches 20, notes.dat would reach 31, and old.txt reaches exactly 25. With 17, a.txt is left
  // out and the rest add up to 15. Files named in paths load even with a budget of {1, 1}; paths
  // are sorted with repeats dropped; an empty list gives an empty reply; and one unchanged or
  // unknown path refuses the whole call.
  const struct {
    const char* what;
    std::string a;
    std::string b;
    std::optional<nlohmann::ordered_json> paths;  // absent: no `paths` key
    DiffBudget budget;
    Answer answer;
  } rows[] = {
      {"the usual budget", m_first, m_second, no_paths, DiffBudget{}, resolved(all)},
      {"exactly at both limits", m_first, m_second, no_paths, DiffBudget{44, 5}, resolved(all)},
      {"paths null", m_first, m_second, nlohmann::ordered_json(nullptr), DiffBudget{44, 5}, resolved(all)},
      {"over by count", m_first, m_second, no_paths, DiffBudget{1 << 20, 2}, resolved(first_two)},
      {"over by bytes: a file that does not fit is left out, smaller ones after it still load", m_first, m_second,
       no_paths, DiffBudget{25, 500},
       resolved("[" + k_a_modified + "," + unloaded("ctl.txt", "Modified") + "," + k_new_added + "," +
                unloaded("notes.dat", "Modified") + "," + k_old_deleted + "]")},
      {"the first file does not fit", m_first, m_second, no_paths, DiffBudget{17, 500},
       resolved("[" + unloaded("a.txt", "Modified") + "," + k_ctl_modified + "," + k_new_added + "," +
                unloaded("notes.dat", "Modified") + "," + k_old_deleted + "]")},
      {"nothing fits", m_first, m_second, no_paths, DiffBudget{1, 500},
       resolved("[" + unloaded("a.txt", "Modified") + "," + unloaded("ctl.txt", "Modified") + "," + rest_unloaded + "]")},
      {"one file left out, asked for by path", m_first, m_second, list({"notes.dat"}), DiffBudget{1, 1},
       resolved("[" + k_notes_modified + "]")},
      {"paths sorted, repeats collapsed", m_first, m_second, list({"old.txt", "a.txt", "old.txt"}), DiffBudget{1, 1},
       resolved("[" + k_a_modified + "," + k_old_deleted + "]")},
      {"no paths at all", m_first, m_second, list({}), DiffBudget{}, resolved("[]")},
      {"a path that did not change", m_second, m_second, list({"a.txt"}), DiffBudget{},
       rejected("file has no changes: a.txt")},
      {"a path on neither side", m_first, m_second, list({"a.txt", "none.txt"}), DiffBudget{},
       rejected("file has no changes: none.txt")},
      {"paths not a list", m_first, m_second, nlohmann::ordered_json("a.txt"), DiffBudget{},
       rejected("invalid args `paths` for command `lirn_diff`: invalid type: string \"a.txt\", expected a sequence")},
      {"paths holding a number", m_first, m_second, list({"a.txt", 1}), DiffBudget{},
       rejected("invalid args `paths` for command `lirn_diff`: invalid type: integer `1`, expected a string")},
      // The working folder holds the second version's files.
      {"working folder over by count", m_first, "", no_paths, DiffBudget{1 << 20, 2}, resolved(first_two)},
      {"working folder file asked for by path", m_first, "", list({"old.txt", "notes.dat"}), DiffBudget{1, 1},
       resolved("[" + k_notes_modified + "," + k_old_deleted + "]")},
      {"working folder file that did not change", m_second, "", list({"a.txt"}), DiffBudget{},
       rejected("file has no changes: a.txt")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    nlohmann::ordered_json args = {{"path", root()}, {"hashA", row.a}, {"hashB", row.b}};
    // The paths key is added only when the row has one, so "absent" and "null" stay distinct.
    if (row.paths) {
      args["paths"] = *row.paths;
    }
    EXPECT_EQ(diff_within(args, row.budget), row.answer);
  }
  // The page's calls reach the same reply through the dispatcher.
  const nlohmann::ordered_json one_path = {
      {"path", root()}, {"hashA", m_first}, {"hashB", m_second}, {"paths", nlohmann::ordered_json::array({"ctl.txt"})}};
  // The dispatcher's default budget loads the single requested file, giving the same record as the
  // direct call.
  EXPECT_EQ(m_harness.call("lirn_diff", one_path),
            resolved("[" + k_ctl_modified + "]"));
}

// One file of lirn_diff asked for by path, parsed.
nlohmann::ordered_json diff_one_path(lirn_test::CommandHarness& harness, const std::string& root, const std::string& a,
                             const std::string& b, const std::string& path, std::size_t* reply_size) {
  // Sends one path, requires exactly one record and reports the reply's byte size so tests can
  // bound it; on failure it shows only the first 200 bytes of the reply.
  const Answer answer = harness.call(
      "lirn_diff", {{"path", root}, {"hashA", a}, {"hashB", b}, {"paths", nlohmann::ordered_json::array({path})}});
  EXPECT_TRUE(answer.ok) << answer.payload.substr(0, 200);
  *reply_size = answer.payload.size();
  const auto reply = nlohmann::ordered_json::parse(answer.payload);
  EXPECT_EQ(reply.size(), 1u);
  return reply.at(0);
}

// Splits after each newline and keeps it; a last line without one is kept as it is, and empty text
// gives no lines. For example, "a\nb" gives "a\n" and "b".
std::vector<std::string> split_text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// A large record's rows with every skip row expanded from the old text give back both texts, and
// its first parts are the texts' beginnings cut at a line end.
void expect_bounded_record_of(const nlohmann::ordered_json& record, const std::string& old_text, const std::string& new_text) {
  // A bounded record has a fixed key order with old_size and new_size added, and a diff with
  // left_out counts. Each head is a prefix of its text ending at a newline, within 200 bytes short
  // of 64 KiB.
  ASSERT_TRUE(record.at("diff").is_object());
  const auto keys = [](const nlohmann::ordered_json& object) {
    std::string out;
    for (const auto& item : object.items()) {
      out += item.key() + " ";
    }
    return out;
  };
  EXPECT_EQ(keys(record),
            "path change_type old_content new_content old_content_base64 new_content_base64 diff old_size new_size ");
  EXPECT_EQ(keys(record.at("diff")), "lines old_count new_count left_out left_out_old left_out_new ");
  EXPECT_EQ(record.at("old_content_base64"), nullptr);
  EXPECT_EQ(record.at("new_content_base64"), nullptr);
  EXPECT_EQ(record.at("old_size"), old_text.size());
  EXPECT_EQ(record.at("new_size"), new_text.size());
  for (const auto& [key, text] : {std::pair{"old_content", &old_text}, std::pair{"new_content", &new_text}}) {
    const std::string part = record.at(key).get<std::string>();
    EXPECT_GT(part.size(), 64u * 1024 - 200) << key;
    EXPECT_LE(part.size(), 64u * 1024) << key;
    EXPECT_EQ(part, text->substr(0, part.size())) << key;
    EXPECT_EQ(part.back(), '\n') << key;
  }
  EXPECT_EQ(record.at("diff").at("left_out"), 0);
  const std::vector<std::string> old_lines = split_text_lines(old_text);
  std::string rebuilt_old;
  std::string rebuilt_new;
  // A skip row stands for count unchanged lines starting at its 1-based old_lineno, copied into
  // both rebuilt texts. Equal rows go to both texts, delete rows only to the old one, and insert
  // rows only to the new one.
  for (const auto& row : record.at("diff").at("lines")) {
    const std::string tag = row.at("tag").get<std::string>();
    if (tag == "skip") {
      EXPECT_EQ(keys(row), "tag old_lineno new_lineno value count ");
      EXPECT_EQ(row.at("value"), "");
      const std::size_t from = row.at("old_lineno").get<std::size_t>() - 1;
      for (std::size_t i = 0; i < row.at("count").get<std::size_t>(); ++i) {
        rebuilt_old += old_lines.at(from + i);
        rebuilt_new += old_lines.at(from + i);
      }
      continue;
    }
    EXPECT_EQ(row.size(), 4u);
    if (tag != "insert") {
      rebuilt_old += row.at("value").get<std::string>();
    }
    if (tag != "delete") {
      rebuilt_new += row.at("value").get<std::string>();
    }
  }
  // A failing EXPECT_TRUE prints only the expression, not megabytes of both texts.
  EXPECT_TRUE(rebuilt_old == old_text);
  EXPECT_TRUE(rebuilt_new == new_text);
}

// A text just over 8 MiB with a few changed lines is line-diffed like any other text; its record
// carries the changes and a little context, not both whole texts.
TEST_F(DiffCommands, ALargeTextGetsALineDiffOfItsChangedLines) {
  std::string old_text;
  // Each line is an eight-digit zero-padded number plus 24 bytes, so 32 bytes; for example i = 7
  // gives "00000007". The loop runs while the size is at most 8 MiB, giving 262,145 lines, so
  // index 200,000 exists.
  for (int i = 0; old_text.size() <= (8u << 20); ++i) {
    old_text += std::to_string(100000000 + i).substr(1) + " alpha tau mu pi rho xi\n";
  }
  std::vector<std::string> lines = split_text_lines(old_text);
  lines[100000] = "changed far down\n";
  lines[200000] = "changed further down\n";
  lines.insert(lines.begin() + 2, "inserted near the top\n");
  std::string new_text;
  for (const std::string& line : lines) {
    new_text += line;
  }
  m_project.write("big.log", old_text);
  const std::string before = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "big"}}).value("hash", "");
  m_project.write("big.log", new_text);
  const std::string after = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "big2"}}).value("hash", "");

  std::size_t reply_size = 0;
  const nlohmann::ordered_json record = diff_one_path(m_harness, root(), before, after, "big.log", &reply_size);
  expect_bounded_record_of(record, old_text, new_text);
  EXPECT_EQ(record.at("diff").at("old_count"), 2);
  EXPECT_EQ(record.at("diff").at("new_count"), 3);
  // Three changed blocks, each with up to three rows of context on either side, and skip rows.
  EXPECT_EQ(record.at("diff").at("lines").size(), 2 + 1 + 3 + 1 + 3 + 2 + 3 + 1 + 3 + 2 + 3 + 1);
  // Both sides are over 8 MiB, yet the whole reply stays under 200 KiB.
  EXPECT_LT(reply_size, 200u * 1024);
  // The single-file diff of a version makes the same record.
  const auto version_diff =
      m_harness.call_json("lirn_commit_file_diff", {{"path", root()}, {"hash", after}, {"filePath", "big.log"}});
  EXPECT_TRUE(version_diff == record);
}

// A changed file too big for a whole record comes first in the listing: it is listed unloaded
// without taking the budget, so a changed 20,000-line file and a changed 2-line file after it
// still come whole.
TEST_F(DiffCommands, SmallFilesAfterABigOneAreListedWhole) {
  // Each line is padded with dots to width - 1 bytes plus its newline, so a file is lines × width
  // bytes. Only the line at index changed says "changed".
  const auto numbered = [](std::size_t lines, std::size_t width, std::size_t changed) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      std::string line = (i == changed ? "changed " : "line ") + std::to_string(i);
      out += line + std::string(width - 1 - line.size(), '.') + "\n";
    }
    return out;
  };
  m_project.write("a-big.txt", numbered(30'000, 25, 1));
  m_project.write("b-mid.txt", numbered(20'000, 20, 1));
  m_project.write("c-small.txt", "one\ntwo\n");
  const std::string before = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "one"}}).value("hash", "");
  m_project.write("a-big.txt", numbered(30'000, 25, 2));
  m_project.write("b-mid.txt", numbered(20'000, 20, 2));
  m_project.write("c-small.txt", "one\nthree\n");
  const std::string after = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "two"}}).value("hash", "");
  // The big file's sides (1.5 MB) and the 20,000-line file's (0.8 MB) do not fit 2 MiB together.
  const Answer answer = diff_within({{"path", root()}, {"hashA", before}, {"hashB", after}},
                                    lirn_gui_lib::engine::repo::DiffBudget{2u << 20, 500});
  ASSERT_TRUE(answer.ok) << answer.payload;
  const auto records = nlohmann::json::parse(answer.payload);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].at("path"), "a-big.txt");
  // A missing "loaded" key reads as true, so only an explicit false passes.
  EXPECT_EQ(records[0].value("loaded", true), false);
  for (const std::size_t i : {1u, 2u}) {
    const std::string path = records[i].at("path");
    SCOPED_TRACE(path);
    // Loaded records carry no "loaded" key at all.
    EXPECT_FALSE(records[i].contains("loaded"));
    EXPECT_EQ(records[i].at("diff").at("old_count"), i == 1 ? 2 : 1);
  }
  EXPECT_EQ(records[1].at("diff").at("lines").size(), 20'002u);
}

// Every line of a file changed, more changed rows than a record carries: its first deleted and
// first inserted rows half and half, with the number left out and the exact counts.
TEST_F(DiffCommands, AnAllChangedFileCarriesItsFirstRowsAndCountsTheRest) {
  // Both files have 60,000 lines of 17 bytes each, and no line is shared.
  std::string old_text;
  std::string new_text;
  for (int i = 0; i < 60000; ++i) {
    const std::string n = std::to_string(1000000 + i);
    old_text += "old line " + n + "\n";
    new_text += "new line " + n + "\n";
  }
  m_project.write("all.txt", old_text);
  const std::string before = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "all"}}).value("hash", "");
  m_project.write("all.txt", new_text);
  const std::string after = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "all2"}}).value("hash", "");

  std::size_t reply_size = 0;
  const nlohmann::ordered_json record = diff_one_path(m_harness, root(), before, after, "all.txt", &reply_size);
  ASSERT_TRUE(record.at("diff").is_object());
  const auto& rows = record.at("diff").at("lines");
  // The record is capped at 100,000 rows. It carries the first 50,000 deletes and then the first
  // 50,000 inserts, leaving out 120,000 - 100,000 = 20,000 rows. The left_out ranges are 1-based
  // and inclusive.
  ASSERT_EQ(rows.size(), 100000u);
  EXPECT_EQ(rows.at(0).dump(), R"({"tag":"delete","old_lineno":1,"new_lineno":null,"value":"old line 1000000\n"})");
  EXPECT_EQ(rows.at(49999).at("old_lineno"), 50000);
  EXPECT_EQ(rows.at(50000).dump(), R"({"tag":"insert","old_lineno":null,"new_lineno":1,"value":"new line 1000000\n"})");
  EXPECT_EQ(rows.at(99999).at("new_lineno"), 50000);
  EXPECT_EQ(record.at("diff").at("old_count"), 60000);
  EXPECT_EQ(record.at("diff").at("new_count"), 60000);
  EXPECT_EQ(record.at("diff").at("left_out"), 20000);
  EXPECT_EQ(record.at("diff").at("left_out_old").dump(), "[50001,60000]");
  EXPECT_EQ(record.at("diff").at("left_out_new").dump(), "[50001,60000]");
  EXPECT_EQ(record.at("old_size"), old_text.size());
  // 65,536 % 17 is 1, so the head holds 3,855 whole lines, which is 65,535 bytes.
  EXPECT_EQ(record.at("new_content"), new_text.substr(0, 64u * 1024 - 64u * 1024 % 17));
  // 100,000 rows of about 85 bytes and the two first parts; the whole form would be 11 MB.
  EXPECT_LT(reply_size, 9u << 20);
}

// Files of many short lines take the bounded form: the listing carries them unloaded, so that
// its reply stays small, and each asked for by path comes back bounded.
TEST_F(DiffCommands, TheListingCarriesFilesOfBoundedRecordsUnloaded) {
  // Four files of 40,000 two-byte lines, 80,000 bytes each, all changed. That is 80,000 rows,
  // under the row cap, yet these files still take the bounded form.
  std::string a_lines;
  std::string b_lines;
  for (int i = 0; i < 40'000; ++i) {
    a_lines += "a\n";
    b_lines += "b\n";
  }
  const char* const names[] = {"l1.txt", "l2.txt", "l3.txt", "l4.txt"};
  for (const char* name : names) {
    m_project.write(name, a_lines);
  }
  m_project.write("small.txt", "one\n");
  const std::string before = save("a");
  for (const char* name : names) {
    m_project.write(name, b_lines);
  }
  m_project.write("small.txt", "two\n");
  const std::string after = save("b");

  // The harness uses the dispatcher's own budget. The four long files come back unloaded while
  // small.txt comes whole.
  const Answer listing = m_harness.call("lirn_diff", {{"path", root()}, {"hashA", before}, {"hashB", after}});
  std::string expected = "[";
  for (const char* name : names) {
    expected += unloaded(name, "Modified") + ",";
  }
  expected +=
      R"({"path":"small.txt","change_type":"Modified","old_content":"one\n","new_content":"two\n",)"
      R"("old_content_base64":null,"new_content_base64":null,"diff":{"lines":[)"
      R"({"tag":"delete","old_lineno":1,"new_lineno":null,"value":"one\n"},)"
      R"({"tag":"insert","old_lineno":null,"new_lineno":1,"value":"two\n"}],"old_count":1,"new_count":1}}])";
  EXPECT_EQ(listing, resolved(expected));

  std::size_t reply_size = 0;
  const nlohmann::ordered_json record = diff_one_path(m_harness, root(), before, after, "l2.txt", &reply_size);
  // A file asked for by path comes back bounded, with nothing left out, and its rows rebuild both
  // texts.
  expect_bounded_record_of(record, a_lines, b_lines);
  EXPECT_EQ(record.at("diff").at("old_count"), 40'000);
  EXPECT_EQ(record.at("diff").at("new_count"), 40'000);
}

// A large binary file's record carries its first bytes, its sizes and the exact count of
// differing bytes, whichever command asks; a small one still travels whole.
TEST_F(DiffCommands, ALargeBinaryFileIsSummarised) {
  // 3 MiB of patterned bytes. The new side drops the last 1,000 bytes and inverts three bytes, so
  // 1,003 bytes differ, and the first difference at byte 1 keeps the heads at offset 0.
  std::string old_bytes(3u << 20, '\0');
  for (std::size_t i = 0; i < old_bytes.size(); ++i) {
    old_bytes[i] = static_cast<char>((i * 131) >> 3);
  }
  std::string new_bytes = old_bytes.substr(0, old_bytes.size() - 1000);
  for (const std::size_t at : {std::size_t{1}, std::size_t{70'000}, std::size_t{2'000'000}}) {
    new_bytes[at] = static_cast<char>(~new_bytes[at]);
  }
  m_project.write("movie.mp4", old_bytes);
  const std::string before = save("a");
  m_project.write("movie.mp4", new_bytes);
  const std::string after = save("b");

  const std::string summary =
      R"({"path":"movie.mp4","change_type":"Modified","old_content":null,"new_content":null,)"
      R"("old_content_base64":")" + lirn_gui_lib::engine::encode_base64(old_bytes.substr(0, 4096)) +
      R"(","new_content_base64":")" + lirn_gui_lib::engine::encode_base64(new_bytes.substr(0, 4096)) +
      R"(","diff":null,"old_size":3145728,"new_size":3144728,"differing_bytes":1003,)"
      R"("first_difference":1,"head_offset":0})";
  EXPECT_EQ(m_harness.call("lirn_diff", {{"path", root()},
                                         {"hashA", before},
                                         {"hashB", after},
                                         {"paths", nlohmann::ordered_json::array({"movie.mp4"})}}),
            resolved("[" + summary + "]"));
  EXPECT_EQ(m_harness.call("lirn_commit_file_diff", {{"path", root()}, {"hash", after}, {"filePath", "movie.mp4"}}),
            resolved(summary));
  // The folder gets the old bytes back, so the working-file diff compares the stored new version
  // with the folder. Every size and head in the record swaps sides.
  m_project.write("movie.mp4", old_bytes);
  const std::string back =
      R"({"path":"movie.mp4","change_type":"Modified","old_content":null,"new_content":null,)"
      R"("old_content_base64":")" + lirn_gui_lib::engine::encode_base64(new_bytes.substr(0, 4096)) +
      R"(","new_content_base64":")" + lirn_gui_lib::engine::encode_base64(old_bytes.substr(0, 4096)) +
      R"(","diff":null,"old_size":3144728,"new_size":3145728,"differing_bytes":1003,)"
      R"("first_difference":1,"head_offset":0})";
  EXPECT_EQ(m_harness.call("lirn_working_file_diff", {{"path", root()}, {"filePath", "movie.mp4"}}), resolved(back));
}

// A large binary file's record carries each side's 4,096 bytes from a few rows before where the
// sides first differ, says where that is, and leaves a file changed near its start as it was.
// The sizes are the real ones: heads of 4,096 bytes read in pieces of 64 KiB.
TEST_F(DiffCommands, ALargeBinaryFileCarriesTheBytesWhereItChanged) {
  std::string base(3u << 20, '\0');  // the last piece a partial one
  for (std::size_t i = 0; i < base.size(); i += 64) {
    // Only every 64th byte is set; the rest stay zero.
    base[i] = static_cast<char>(0x80 | (i >> 6));  // not UTF-8; compresses well, unlike random bytes
  }
  base.resize(base.size() - 1000);
  // 21 MiB with one byte every 4,096. Its new side changes the byte at 20 MiB and gains 5,000 more
  // bytes.
  std::string far(21u << 20, '\0');
  for (std::size_t i = 0; i < far.size(); i += 4096) {
    far[i] = '\xff';
  }
  const auto changed = [](std::string bytes, std::initializer_list<std::size_t> places) {
    for (const std::size_t at : places) {
      bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    }
    return bytes;
  };
  // base is 3,144,728 bytes, so the last 64 KiB piece starts at 47 × 65,536 = 3,080,192, and
  // last_piece is 3,080,212.
  const std::size_t last_piece = (base.size() / 65536) * 65536 + 20;
  const struct {
    const char* path;
    std::optional<std::string> old_side;
    std::optional<std::string> new_side;
    nlohmann::ordered_json first_difference;
    std::uint64_t head_offset;
  } rows[] = {
      {"at-0.bin", base, changed(base, {0, 2'000'000}), 0, 0},
      {"within.bin", base, changed(base, {4095}), 4095, 0},
      {"at-4096.bin", base, changed(base, {4096, 4100}), 4096, 4032},
      {"piece-start.bin", base, changed(base, {65536 + 3}), 65536 + 3, 65536 - 64},
      {"last-piece.bin", base, changed(base, {last_piece}), last_piece, last_piece - 20 - 64 + 16},
      {"far.mp4", far, changed(far, {20u << 20}) + std::string(5000, 'g'), 20u << 20, (20u << 20) - 64},
      {"grown.bin", base, base + "tail", base.size(), (base.size() / 16 - 4) * 16},
      {"shrunk.bin", base, base.substr(0, 100'003), 100'003, 100'000 - 64},
      {"new.bin", std::nullopt, base, 0, 0},
      {"gone.bin", base, std::nullopt, 0, 0},
  };
  for (const auto& row : rows) {
    if (row.old_side) {
      m_project.write(row.path, *row.old_side);
    }
  }
  const std::string before = save("a");
  for (const auto& row : rows) {
    if (row.new_side) {
      m_project.write(row.path, *row.new_side);
    } else {
      m_project.remove(row.path);
    }
  }
  // The expected head is up to 4,096 bytes from the offset, cut short at the end of the side; a
  // missing side is null.
  const auto head = [](const std::optional<std::string>& side, std::uint64_t offset) {
    return side ? nlohmann::ordered_json(lirn_gui_lib::engine::encode_base64(side->substr(offset, 4096)))
                : nlohmann::ordered_json(nullptr);
  };
  const auto check = [&](const nlohmann::ordered_json& record, const auto& row) {
    EXPECT_EQ(record.at("old_content_base64"), head(row.old_side, row.head_offset));
    EXPECT_EQ(record.at("new_content_base64"), head(row.new_side, row.head_offset));
    EXPECT_EQ(record.at("first_difference"), row.first_difference);
    EXPECT_EQ(record.at("head_offset"), row.head_offset);
    // The summary's keys must come in this exact order.
    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
      keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "change_type", "old_content", "new_content", "old_content_base64",
                                              "new_content_base64", "diff", "old_size", "new_size", "differing_bytes",
                                              "first_difference", "head_offset"}));
  };
  // The new sides exist only on disk here, so hashB "" compares the first save with the folder;
  // each reply stays under 16 KiB.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    std::size_t reply_size = 0;
    check(diff_one_path(m_harness, root(), before, "", row.path, &reply_size), row);
    EXPECT_LT(reply_size, 16u * 1024);
  }
  // After saving, the same records must come from both sides as stored versions.
  const std::string after = save("b");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("both sides stored: ") + row.path);
    const Answer answer =
        m_harness.call("lirn_commit_file_diff", {{"path", root()}, {"hash", after}, {"filePath", row.path}});
    ASSERT_TRUE(answer.ok) << answer.payload.substr(0, 200);
    check(nlohmann::ordered_json::parse(answer.payload), row);
  }
}

// A big log with one byte that is not UTF-8 far down counts as binary only once read whole: its
// record is the same summary, never its sides whole.
TEST_F(DiffCommands, ABigTextWithOneBadByteIsSummarised) {
  std::string old_text;
  // Lines are added until the text reaches 2 MiB, and one byte three quarters of the way in
  // becomes 0xff.
  for (int i = 0; old_text.size() < (2u << 20); ++i) {
    old_text += "2026-12-05 12:42 INFO worker-3 handled request " + std::to_string(i) + " in 77 ms\n";
  }
  std::string new_text = old_text;
  new_text[new_text.size() * 3 / 4] = '\xff';
  m_project.write("app.log", old_text);
  const std::string before = save("a");
  m_project.write("app.log", new_text);
  const std::string after = save("b");
  std::size_t reply_size = 0;
  const nlohmann::ordered_json record = diff_one_path(m_harness, root(), before, after, "app.log", &reply_size);
  EXPECT_EQ(record.at("old_content"), nullptr);
  EXPECT_EQ(record.at("new_content"), nullptr);
  // The heads show the bad byte: they begin four 16-byte rows before the row that holds it.
  const std::size_t bad = new_text.size() * 3 / 4;
  // The bad byte lies far past 4,096, so the head starts four 16-byte rows before the row that
  // holds it.
  const std::size_t head_offset = (bad / 16 - 4) * 16;
  EXPECT_EQ(record.at("old_content_base64"), lirn_gui_lib::engine::encode_base64(old_text.substr(head_offset, 4096)));
  EXPECT_EQ(record.at("new_content_base64"), lirn_gui_lib::engine::encode_base64(new_text.substr(head_offset, 4096)));
  EXPECT_EQ(record.at("diff"), nullptr);
  EXPECT_EQ(record.at("old_size"), old_text.size());
  EXPECT_EQ(record.at("new_size"), new_text.size());
  EXPECT_EQ(record.at("differing_bytes"), 1);
  EXPECT_EQ(record.at("first_difference"), bad);
  EXPECT_EQ(record.at("head_offset"), head_offset);
  EXPECT_LT(reply_size, 16u * 1024);
}

// Over the budget, a file's size comes from its object's first bytes: a large file whose object
// is damaged past them is listed without being read, and only asking for it meets the damage.
TEST_F(DiffCommands, FilesLeftOutAreNotRead) {
  std::string big;
  std::uint32_t state = 1;
  // A fixed pseudo-random run of lowercase letters makes 64 KiB, so the stored object stays over
  // 4,096 bytes, as asserted below.
  while (big.size() < 64 * 1024) {
    state = state * 1103515245u + 12345u;
    big += static_cast<char>('a' + (state >> 16) % 26);
  }
  m_project.write("big.txt", big);
  const std::string third = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "third"}}).value("hash", "");
  const std::string big_id = hash_object(ObjectType::Blob, big);
  // Objects are stored under a folder named by the first two hex characters of the id, in a file
  // named by the rest.
  const auto object_file = m_project.root() / ".lirn" / "objects" / big_id.substr(0, 2) / big_id.substr(2);
  const std::string whole = lirn_test::read_file(object_file);
  ASSERT_GT(whole.size(), 4096u);
  std::filesystem::remove(object_file);
  // Only the first 2,048 bytes are kept, so reading the whole blob fails. That failure's text is
  // the damage the later calls must report.
  lirn_test::write_file(object_file, whole.substr(0, 2048));
  const Answer damage = m_harness.call("lirn_read_file", {{"path", root()}, {"hash", big_id}});
  ASSERT_FALSE(damage.ok);

  const nlohmann::ordered_json args = {{"path", root()}, {"hashA", m_second}, {"hashB", third}};
  // With a 1,024-byte budget the file is listed unloaded, its size taken from the object's first
  // bytes. Naming it in paths, or a budget large enough to load it, reads it and fails with the
  // same text.
  EXPECT_EQ(diff_within(args, {1024, 500}), resolved("[" + unloaded("big.txt", "New") + "]"));
  nlohmann::ordered_json asked = args;
  asked["paths"] = nlohmann::ordered_json::array({"big.txt"});
  EXPECT_EQ(diff_within(asked, {1024, 500}), rejected(damage.payload));
  EXPECT_EQ(diff_within(args, {1 << 20, 500}), rejected(damage.payload));
}

TEST_F(DiffCommands, SingleFileDiffsAndChanges) {
  // a.txt goes back to its first content, so the folder's diff against the second version reverses
  // that change.
  m_project.write("a.txt", "one\ntwo\n");
  const std::string a_back =
      R"({"path":"a.txt","change_type":"Modified","old_content":"one\nthree\n","new_content":"one\ntwo\n",)"
      R"("old_content_base64":null,"new_content_base64":null,"diff":{"lines":[)"
      R"({"tag":"equal","old_lineno":1,"new_lineno":1,"value":"one\n"},)"
      R"({"tag":"delete","old_lineno":2,"new_lineno":null,"value":"three\n"},)"
      R"({"tag":"insert","old_lineno":null,"new_lineno":2,"value":"two\n"}],"old_count":1,"new_count":1}})";
  const std::string first_a =
      R"({"path":"a.txt","change_type":"New","old_content":null,"new_content":"one\ntwo\n",)"
      R"("old_content_base64":null,"new_content_base64":null,"diff":{"lines":[)"
      R"({"tag":"insert","old_lineno":null,"new_lineno":1,"value":"one\n"},)"
      R"({"tag":"insert","old_lineno":null,"new_lineno":2,"value":"two\n"}],"old_count":0,"new_count":2}})";
  const struct {
    const char* what;
    const char* name;
    nlohmann::ordered_json args;
    Answer answer;
  } rows[] = {
      {"working file", "lirn_working_file_diff", {{"filePath", "a.txt"}}, resolved(a_back)},
      {"working file absent on both sides", "lirn_working_file_diff", {{"filePath", "none.txt"}},
       rejected("file has no changes: none.txt")},
      {"working file outside", "lirn_working_file_diff", {{"filePath", "../a.txt"}},
       rejected("invalid file path: ../a.txt: '.' or '..' component")},
      {"working file absolute", "lirn_working_file_diff", {{"filePath", "/etc/passwd"}},
       rejected("invalid file path: /etc/passwd: absolute path")},
      {"version file", "lirn_commit_file_diff", {{"hash", m_second}, {"filePath", "new.txt"}}, resolved(k_new_added)},
      {"version named HEAD", "lirn_commit_file_diff", {{"hash", "HEAD"}, {"filePath", "notes.dat"}},
       resolved(k_notes_modified)},
      {"first version", "lirn_commit_file_diff", {{"hash", m_first}, {"filePath", "a.txt"}}, resolved(first_a)},
      {"file the version did not change", "lirn_commit_file_diff", {{"hash", m_second}, {"filePath", "zzz"}},
       rejected("file did not change in commit: zzz")},
      {"no filePath", "lirn_commit_file_diff", {{"hash", m_second}},
       rejected(lirn_test::missing_key_text("lirn_commit_file_diff", "filePath"))},
      {"changes of the first version", "lirn_commit_changes", {{"hash", m_first}},
       resolved(R"([{"path":"a.txt","kind":"Added"},{"path":"ctl.txt","kind":"Added"},)"
                R"({"path":"notes.dat","kind":"Added"},{"path":"old.txt","kind":"Added"}])")},
      {"changes of the second version", "lirn_commit_changes", {{"hash", m_second}},
       resolved(R"([{"path":"a.txt","kind":"Modified"},{"path":"ctl.txt","kind":"Modified"},)"
                R"({"path":"new.txt","kind":"Added"},{"path":"notes.dat","kind":"Modified"},)"
                R"({"path":"old.txt","kind":"Deleted"}])")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row gets the project path, and the row's own keys are added after it.
    nlohmann::ordered_json args = {{"path", root()}};
    for (const auto& [key, value] : row.args.items()) {
      args[key] = value;
    }
    EXPECT_EQ(m_harness.call(row.name, args), row.answer);
  }
}

TEST_F(DiffCommands, ExportWritesANewArchiveEachTimeAndIsNotLogged) {
  lirn_test::TempProject dest;
  const std::string folder = dest.root().string() + "/out";
  const struct {
    const char* what;
    nlohmann::ordered_json args;
    Answer answer;
  } rows[] = {
      {"first export", {{"hash", "HEAD"}, {"destDir", folder}, {"label", " v2: final? "}},
       resolved("\"" + folder + "/NUVEK-v2- final-.zip\"")},
      {"same name again", {{"hash", m_second}, {"destDir", folder}, {"label", "v2: final?"}},
       resolved("\"" + folder + "/NUVEK-v2- final--1.zip\"")},
      {"relative folder", {{"hash", "HEAD"}, {"destDir", "out"}, {"label", "x"}},
       rejected("export folder must be an absolute path: out")},
      {"empty folder", {{"hash", "HEAD"}, {"destDir", ""}, {"label", "x"}},
       rejected("export folder must be an absolute path: ")},
      {"unknown version", {{"hash", "abcd"}, {"destDir", folder}, {"label", "x"}}, rejected("object not found: abcd")},
      {"no label", {{"hash", "HEAD"}, {"destDir", folder}},
       rejected(lirn_test::missing_key_text("lirn_export_version", "label"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    nlohmann::ordered_json args = {{"path", root()}};
    for (const auto& [key, value] : row.args.items()) {
      args[key] = value;
    }
    EXPECT_EQ(m_harness.call("lirn_export_version", args), row.answer);
  }
  // Exports add nothing to the operations log, which still holds only the fixture's two saves.
  EXPECT_EQ(lirn_test::operation_log_lines(m_project.root()).size(), 2u);  // the two saves only
  EXPECT_EQ(m_harness.call("lirn_export_version",
                           {{"path", "/"}, {"hash", "HEAD"}, {"destDir", folder}, {"label", "x"}}),
            rejected(lirn_test::k_not_a_repository));
}

TEST(DiffCommandsWithoutRepository, AreRefused) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject plain;
  // An empty folder and "/" are both refused as not a repository by each diff command.
  for (const std::string& path : {plain.root().string(), std::string("/")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(harness.call("lirn_diff", {{"path", path}, {"hashA", "abcd"}, {"hashB", ""}}),
              rejected(lirn_test::k_not_a_repository));
    EXPECT_EQ(harness.call("lirn_working_file_diff", {{"path", path}, {"filePath", "a"}}),
              rejected(lirn_test::k_not_a_repository));
    EXPECT_EQ(harness.call("lirn_commit_file_diff", {{"path", path}, {"hash", "abcd"}, {"filePath", "a"}}),
              rejected(lirn_test::k_not_a_repository));
  }
  EXPECT_EQ(harness.call("lirn_commit_changes", {{"path", "/"}, {"hash", "abcd"}}),
            rejected(lirn_test::k_not_a_repository));
}

}  // namespace

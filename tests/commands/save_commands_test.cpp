// lirn_init and lirn_save through the real dispatcher: replies, failure texts and log entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/command_harness.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_test::Answer;
using lirn_test::LogLine;
using lirn_test::rejected;
using lirn_test::resolved;

// The status a clean folder reports right after a save: the full id, its first seven characters,
// and three empty lists.
std::string status_json(const std::string& id) {
  return R"({"current_hash":")" + id + R"(","short_current":")" + id.substr(0, 7) +
         R"(","new_files":[],"modified_files":[],"deleted_files":[],"is_clean":true})";
}

// The rows run in order on one project. The first creates the repository, and its message shows
// the path without the trailing "//". The second names the same repository through .lirn and is
// refused. The last two fail while the arguments are read.
TEST(InitCommand, CreatesARepositoryAndRefusesASecondOne) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  const std::string root = project.root().string();
  const struct {
    const char* what;
    nlohmann::ordered_json args;
    Answer answer;
  } rows[] = {
      {"fresh folder, trailing separators", {{"path", root + "//"}},
       resolved(R"({"message":"Initialized empty LIRN repository in )" + root + R"("})")},
      {"complete repository", {{"path", root + "/.lirn"}}, rejected("repository already exists (.lirn/ found)")},
      {"no path", nlohmann::ordered_json::object(), rejected(lirn_test::missing_key_text("lirn_init", "path"))},
      {"path not text", {{"path", 5}},
       rejected("invalid args `path` for command `lirn_init`: invalid type: integer `5`, expected a string")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(harness.call("lirn_init", row.args), row.answer);
  }
  // The first row left an objects folder and a config file, and no row added a log entry.
  EXPECT_TRUE(fs::is_directory(project.root() / ".lirn" / "objects"));
  EXPECT_TRUE(fs::is_regular_file(project.root() / ".lirn" / "config"));
  EXPECT_TRUE(lirn_test::operation_log_lines(project.root()).empty());  // init is never logged
}

TEST(InitCommand, TreatsTheEmptyPathAsAFolderThatDoesNotExist) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.root());
  // All four paths end up as the same missing empty path, never the current folder. The current
  // folder is moved to a temporary one to prove nothing is created there, then restored before the
  // check.
  for (const char* path : {"/", "/.lirn", "\\", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(harness.call("lirn_init", {{"path", path}}),
              rejected("IO error: No such file or directory (os error 2)"));
  }
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(cwd.root() / ".lirn"));
}

TEST(SaveCommand, SavesAndLogsEveryOutcome) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  const std::string root = project.root().string();
  ASSERT_TRUE(harness.call("lirn_init", {{"path", root}}).ok);

  project.write("a.txt", "one\n");
  // An empty message is stored and logged as "lirn save", and the id is 64 characters long.
  const Answer first = harness.call("lirn_save", {{"path", root}, {"message", ""}});
  ASSERT_TRUE(first.ok) << first.payload;
  const std::string first_id = nlohmann::json::parse(first.payload).value("hash", "");
  ASSERT_EQ(first_id.size(), 64u);
  EXPECT_EQ(first.payload, R"({"hash":")" + first_id + R"(","short_hash":")" + first_id.substr(0, 7) +
                               R"(","message":"lirn save","status":)" + status_json(first_id) + "}");

  // Blanks are a message of their own: stored and logged untouched.
  project.write("a.txt", "two\n");
  // A path ending in /.lirn/ names the same repository, and the two-blank message comes back
  // unchanged.
  const auto second = harness.call_json("lirn_save", {{"path", root + "/.lirn/"}, {"message", "  "}});
  const std::string second_id = second.value("hash", "");
  EXPECT_EQ(second.value("message", ""), "  ");

  // An unchanged folder is refused, and the refusal is still logged as a failed save.
  EXPECT_EQ(harness.call("lirn_save", {{"path", root}, {"message", "again"}}),
            rejected("nothing to save, working directory unchanged"));

  // Argument failures stop before anything runs or is logged.
  project.write("a.txt", "three\n");
  // a.txt has changed, yet neither argument failure adds a log line: the log below holds only
  // three entries.
  EXPECT_EQ(harness.call("lirn_save", {{"path", root}}),
            rejected(lirn_test::missing_key_text("lirn_save", "message")));
  EXPECT_EQ(harness.call("lirn_save", {{"path", root}, {"message", nullptr}}),
            rejected("invalid args `message` for command `lirn_save`: invalid type: null, expected a string"));

  // A save's detail is the short id, a space, then the message, so the blank message gives seven
  // characters followed by three spaces.
  EXPECT_EQ(lirn_test::operation_log_lines(project.root()),
            (std::vector<LogLine>{
                {"save", first_id.substr(0, 7) + " lirn save", true},
                {"save", second_id.substr(0, 7) + "   ", true},
                {"save", "nothing to save, working directory unchanged", false},
            }));
}

TEST(SaveCommand, LeavesAFolderWithoutRepositoryAsItIs) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject project;
  project.write("a.txt", "x");
  // The project folder, "/" and "/.lirn" are all refused as not a repository, and no .lirn folder
  // is created in the project.
  for (const std::string& path : {project.root().string(), std::string("/"), std::string("/.lirn")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(harness.call("lirn_save", {{"path", path}, {"message", "m"}}),
              rejected(lirn_test::k_not_a_repository));
  }
  EXPECT_FALSE(fs::exists(project.root() / ".lirn"));
}

}  // namespace

// Disabling versions and editing their descriptions through the real dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command_harness.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_test::Answer;
using lirn_test::LogLine;
using lirn_test::rejected;
using lirn_test::resolved;

// Fixture that initialises a repository in a fresh temporary project and saves a.txt twice with
// different contents, so each test starts with two versions: m_first, and m_second, which is the
// newer one and the current version.
class AnnotationCommands : public ::testing::Test {
 protected:
  AnnotationCommands() {
    EXPECT_TRUE(m_harness.call("lirn_init", {{"path", root()}}).ok);
    m_project.write("a.txt", "1");
    // The save's JSON reply carries the new version's full id under "hash"; if the key is missing
    // the id is an empty string, and later comparisons fail instead of throwing.
    m_first = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "first"}}).value("hash", "");
    // The content changes between the saves, so the second save has a different file to record.
    m_project.write("a.txt", "2");
    m_second = m_harness.call_json("lirn_save", {{"path", root()}, {"message", "second"}}).value("hash", "");
  }
  std::string root() const { return m_project.root().string(); }
  // The log without the two saves of the set-up.
  std::vector<LogLine> annotation_log() const {
    // operation_log_lines returns every log entry in order, and the first two are the
    // constructor's saves; at least two entries must exist, or begin() + 2 runs past the end.
    auto lines = lirn_test::operation_log_lines(m_project.root());
    return std::vector<LogLine>(lines.begin() + 2, lines.end());
  }

  lirn_test::CommandHarness m_harness;
  lirn_test::TempProject m_project;
  std::string m_first;
  std::string m_second;
};

// Each row is one lirn_set_commit_disabled call. The final log shows that every call the command
// itself judged leaves an entry, accepted or refused, while the two rows refused during argument
// parsing ("no flag" and "flag as text") leave none.
TEST_F(AnnotationCommands, SetCommitDisabledLogsEveryAttempt) {
  // An 8-character prefix is long enough to resolve, while the "prefix too short" row shows that 2
  // characters are refused with the 4-character minimum.
  const std::string prefix = m_first.substr(0, 8);
  const struct {
    const char* what;
    nlohmann::ordered_json args;
    Answer answer;
  } rows[] = {
      {"disable by prefix", {{"hash", prefix}, {"disabled", true}}, resolved("null")},
      {"disable the current version", {{"hash", m_second}, {"disabled", true}},
       rejected("cannot disable the current version")},
      {"enable", {{"hash", prefix}, {"disabled", false}}, resolved("null")},
      {"unknown version", {{"hash", "abcd"}, {"disabled", true}}, rejected("object not found: abcd")},
      {"prefix too short", {{"hash", "ab"}, {"disabled", false}},
       rejected("hash prefix too short (need >= 4 chars): ab")},
      {"no flag", {{"hash", prefix}}, rejected(lirn_test::missing_key_text("lirn_set_commit_disabled", "disabled"))},
      {"flag as text", {{"hash", prefix}, {"disabled", "true"}},
       rejected("invalid args `disabled` for command `lirn_set_commit_disabled`: invalid type: string \"true\", "
                "expected a boolean")},
  };
  // Each row's arguments are laid over a base object that holds only path, so a row lists just
  // what it varies; ordered_json keeps path first.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    nlohmann::ordered_json args = {{"path", root()}};
    for (const auto& [key, value] : row.args.items()) {
      args[key] = value;
    }
    EXPECT_EQ(m_harness.call("lirn_set_commit_disabled", args), row.answer);
  }
  // An entry holds the operation name, the hash exactly as it was passed (the prefix, not the full
  // id) and the outcome. The name follows the requested flag even when the call fails: "ab" with
  // disabled false is logged as enable_commit.
  EXPECT_EQ(annotation_log(), (std::vector<LogLine>{{"disable_commit", prefix, true},
                                                    {"disable_commit", m_second, false},
                                                    {"enable_commit", prefix, true},
                                                    {"disable_commit", "abcd", false},
                                                    {"enable_commit", "ab", false}}));
}

// The first version is disabled up front so the "disabled version" row can check that its
// description cannot be edited. The final log holds only that disable, so message edits write
// nothing to the log, whether they succeed or fail.
TEST_F(AnnotationCommands, UpdateCommitMessageIsNotLogged) {
  ASSERT_EQ(m_harness.call("lirn_set_commit_disabled", {{"path", root()}, {"hash", m_first}, {"disabled", true}}),
            resolved("null"));
  const struct {
    const char* what;
    nlohmann::ordered_json args;
    Answer answer;
  } rows[] = {
      {"trimmed description", {{"hash", m_second.substr(0, 5)}, {"message", "  better words \n"}},
       resolved(R"({"hash":")" + m_second + R"(","message":"better words"})")},
      {"HEAD", {{"hash", "HEAD"}, {"message", "again"}}, resolved(R"({"hash":")" + m_second + R"(","message":"again"})")},
      {"blank", {{"hash", m_second}, {"message", " \t "}}, rejected("version description cannot be empty")},
      {"disabled version", {{"hash", m_first}, {"message", "x"}}, rejected("cannot edit a disabled version")},
      {"no message", {{"hash", m_second}}, rejected(lirn_test::missing_key_text("lirn_update_commit_message", "message"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    nlohmann::ordered_json args = {{"path", root()}};
    for (const auto& [key, value] : row.args.items()) {
      args[key] = value;
    }
    EXPECT_EQ(m_harness.call("lirn_update_commit_message", args), row.answer);
  }
  EXPECT_EQ(annotation_log(), (std::vector<LogLine>{{"disable_commit", m_first, true}}));
}

// Three paths without a repository: a fresh folder, the filesystem root and a .lirn path under the
// root. Both commands must refuse each one with the same text, and nothing may be created in the
// plain folder.
TEST(AnnotationCommandsWithoutRepository, RefuseAndWriteNothing) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject plain;
  for (const std::string& path : {plain.root().string(), std::string("/"), std::string("/.lirn")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(harness.call("lirn_set_commit_disabled", {{"path", path}, {"hash", "abcd"}, {"disabled", true}}),
              rejected(lirn_test::k_not_a_repository));
    EXPECT_EQ(harness.call("lirn_update_commit_message", {{"path", path}, {"hash", "abcd"}, {"message", "m"}}),
              rejected(lirn_test::k_not_a_repository));
  }
  EXPECT_FALSE(plain.exists(".lirn"));
}

}  // namespace

namespace {

// After the first version is renamed, lirn_tree must report the newer version as current and show
// the new description on the first version's node.
TEST_F(AnnotationCommands, TreeShowsVersionsWithTheirAnnotations) {
  ASSERT_TRUE(m_harness.call("lirn_update_commit_message", {{"path", root()}, {"hash", m_first}, {"message", "renamed"}}).ok);
  const auto graph = m_harness.call_json("lirn_tree", {{"path", root()}});
  ASSERT_TRUE(graph.is_object()) << graph;
  EXPECT_EQ(graph.value("current_hash", ""), m_second);
  ASSERT_EQ(graph.at("nodes").size(), 2u);
  // Both versions may share one second, so find the first one by its id.
  const auto& nodes = graph.at("nodes");
  const auto first = std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.value("hash", "") == m_first; });
  ASSERT_NE(first, nodes.end());
  EXPECT_EQ(first->value("message", ""), "renamed");
}

// Asking for the tree of the filesystem root must give the operating system's missing-file error
// as the rejection text, not a graph.
TEST(TreeCommand, EmptyPathNeverReadsTheCurrentFolder) {
  lirn_test::CommandHarness harness;
  const auto answer = harness.call("lirn_tree", {{"path", "/"}});
  EXPECT_EQ(answer, rejected("IO error: No such file or directory (os error 2)"));
}

}  // namespace

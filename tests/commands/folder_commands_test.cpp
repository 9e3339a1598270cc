// The folder listings and the ignore-file commands through the real dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/folder_listing.hpp"
#include "support/command_harness.hpp"
#include "support/temp_project.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_test::Answer;
using lirn_test::LogLine;
using lirn_test::rejected;
using lirn_test::resolved;

// A project that shows every kind of entry the listings tell apart.
class FolderCommands : public ::testing::Test {
 protected:
  FolderCommands() {
    fs::create_directories(m_project.root() / ".lirn" / "objects");
    m_project.write(".lirnignore", "node_modules\n*.log\n");
    m_project.write(".hidden", "h");
    m_project.write("node_modules/x.js", "x");
    m_project.write("only_logs/debug.log", "ignored");
    m_project.write("src/deep/c.txt", "c");
    m_project.write("src/.lirnignore", "a plain file below the top");
    m_project.write("z/z/inner.txt", "i");
    m_project.write("b", "b");
    m_project.write("A", "A");
    m_project.write("a.txt", "a");
    fs::create_directories(m_project.root() / "empty");
  }

  std::string root() const { return m_project.root().string(); }
  Answer list_dir(const std::string& dir, bool show_all) {
    return m_harness.call("lirn_list_dir", {{"path", root()}, {"dir", dir}, {"showAllFiles", show_all}});
  }

  lirn_test::CommandHarness m_harness;
  lirn_test::TempProject m_project;
};

std::string entry(const std::string& name, const std::string& path, bool is_dir, bool ignored, bool children) {
  const auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return R"({"name":")" + name + R"(","path":")" + path + R"(","is_dir":)" + flag(is_dir) +
         R"(,"is_ignored":)" + flag(ignored) + R"(,"is_hidden_display":)" + flag(!name.empty() && name[0] == '.') +
         R"(,"has_children":)" + flag(children) + "}";
}

std::string listing(const std::string& dir, const std::vector<std::string>& entries) {
  std::string out = R"({"dir":")" + dir + R"(","entries":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += (i ? "," : "") + entries[i];
  }
  return out + "]}";
}

TEST_F(FolderCommands, ListDirShowsOneLevelFoldersFirst) {
  const struct {
    const char* dir;
    bool show_all;
    Answer answer;
  } rows[] = {
      {"", false,
       resolved(listing("", {entry("empty", "empty", true, false, false),
                             entry("only_logs", "only_logs", true, false, true),
                             entry("src", "src", true, false, true), entry("z", "z", true, false, true),
                             entry("A", "A", false, false, false), entry("a.txt", "a.txt", false, false, false),
                             entry("b", "b", false, false, false)}))},
      {"", true,
       resolved(listing("", {entry("empty", "empty", true, false, false),
                             entry("node_modules", "node_modules", true, true, true),
                             entry("only_logs", "only_logs", true, false, true),
                             entry("src", "src", true, false, true), entry("z", "z", true, false, true),
                             entry(".hidden", ".hidden", false, false, false),
                             entry(".lirnignore", ".lirnignore", false, true, false),
                             entry("A", "A", false, false, false), entry("a.txt", "a.txt", false, false, false),
                             entry("b", "b", false, false, false)}))},
      {"only_logs", false, resolved(listing("only_logs", {}))},
      {"only_logs", true, resolved(listing("only_logs", {entry("debug.log", "only_logs/debug.log", false, true, false)}))},
      {"z", false, resolved(listing("z", {entry("z", "z/z", true, false, true)}))},
      {"src\\deep", false, resolved(listing("src/deep", {entry("c.txt", "src/deep/c.txt", false, false, false)}))},
      {"a.txt", true, resolved(listing("a.txt", {}))},
      {"missing", true, resolved(listing("missing", {}))},
      {".lirn", true, resolved(listing(".lirn", {}))},
      {"../x", true, rejected("invalid file path: ../x: '.' or '..' component")},
      {"src/./deep", true, rejected("invalid file path: src/./deep: '.' or '..' component")},
      {"/etc", true, rejected("invalid file path: /etc: absolute path")},
      {"\\\\server\\share", true, rejected("invalid file path: //server/share: absolute path")},
      {"C:\\Windows", true, rejected("invalid file path: C:/Windows: drive prefix")},
      {"src//deep", true, rejected("invalid file path: src//deep: empty component")},
      {"src/", true, rejected("invalid file path: src/: empty component")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.dir) + (row.show_all ? " all" : ""));
    EXPECT_EQ(list_dir(row.dir, row.show_all), row.answer);
  }
}

TEST_F(FolderCommands, ListDirNeverFollowsALinkOutOfTheProject) {
  lirn_test::TempProject outside;
  outside.write("secret.txt", "s");
  fs::create_directory_symlink(outside.root(), m_project.root() / "out");
  EXPECT_EQ(list_dir("out", true), resolved(listing("out", {})));
  const auto all = list_dir("", true);
  EXPECT_NE(all.payload.find(entry("out", "out", false, false, false)), std::string::npos) << all.payload;
}

TEST_F(FolderCommands, ListDirRefusesBadCalls) {
  lirn_test::TempProject plain;
  EXPECT_EQ(m_harness.call("lirn_list_dir", {{"path", plain.root().string()}, {"dir", ""}, {"showAllFiles", true}}),
            rejected(lirn_test::k_not_a_repository));
  EXPECT_EQ(m_harness.call("lirn_list_dir", {{"path", "/"}, {"dir", ""}, {"showAllFiles", true}}),
            rejected(lirn_test::k_not_a_repository));
  EXPECT_EQ(m_harness.call("lirn_list_dir", {{"path", root()}, {"dir", ""}}),
            rejected(lirn_test::missing_key_text("lirn_list_dir", "showAllFiles")));
}

std::string files(const std::vector<std::string>& entries, bool truncated, int limit) {
  std::string out = R"({"files":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += (i ? "," : "") + entries[i];
  }
  return out + R"(],"truncated":)" + (truncated ? "true" : "false") + R"(,"limit":)" + std::to_string(limit) + "}";
}

std::string file(const std::string& path, bool is_dir, bool ignored = false) {
  return R"({"path":")" + path + R"(","is_dir":)" + (is_dir ? "true" : "false") + R"(,"is_ignored":)" +
         (ignored ? "true" : "false") + "}";
}

TEST_F(FolderCommands, ListFilesWalksTheProjectUpToTheLimit) {
  const std::vector<std::string> plain = {
      file(".hidden", false), file("A", false),         file("a.txt", false),
      file("b", false),       file("empty", true),      file("only_logs", true),
      file("src", true),      file("src/.lirnignore", false), file("src/deep", true),
      file("src/deep/c.txt", false), file("z", true),   file("z/z", true),
      file("z/z/inner.txt", false)};
  const std::vector<std::string> with_ignored = {
      file(".hidden", false), file("A", false),         file("a.txt", false),
      file("b", false),       file("empty", true),      file("node_modules", true, true),
      file("only_logs", true), file("only_logs/debug.log", false, true),
      file("src", true),      file("src/.lirnignore", false), file("src/deep", true),
      file("src/deep/c.txt", false), file("z", true),   file("z/z", true),
      file("z/z/inner.txt", false)};
  const int count = static_cast<int>(plain.size());
  const struct {
    const char* what;
    nlohmann::ordered_json args;
    Answer answer;
  } rows[] = {
      {"plain", {{"includeIgnored", false}}, resolved(files(plain, false, 5000))},
      {"limit null", {{"includeIgnored", false}, {"limit", nullptr}}, resolved(files(plain, false, 5000))},
      {"with ignored", {{"includeIgnored", true}}, resolved(files(with_ignored, false, 5000))},
      {"limit one above", {{"includeIgnored", false}, {"limit", count + 1}}, resolved(files(plain, false, count + 1))},
      {"limit reached by the last entry", {{"includeIgnored", false}, {"limit", count}},
       resolved(files(plain, true, count))},
      {"no includeIgnored", nlohmann::ordered_json::object(),
       rejected(lirn_test::missing_key_text("lirn_list_files", "includeIgnored"))},
      {"negative limit", {{"includeIgnored", false}, {"limit", -1}},
       rejected("invalid args `limit` for command `lirn_list_files`: invalid value: integer `-1`, expected a "
                "non-negative integer")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    nlohmann::ordered_json args = {{"path", root()}};
    for (const auto& [key, value] : row.args.items()) {
      args[key] = value;
    }
    EXPECT_EQ(m_harness.call("lirn_list_files", args), row.answer);
  }
  // Limit 0 counts as 1: which entry survives follows the walk, so only the shape is fixed.
  const auto one = m_harness.call_json("lirn_list_files", {{"path", root()}, {"includeIgnored", false}, {"limit", 0}});
  EXPECT_EQ(one["files"].size(), 1u);
  EXPECT_EQ(one["truncated"], true);
  EXPECT_EQ(one["limit"], 1);
  EXPECT_EQ(m_harness.call("lirn_list_files", {{"path", "/.lirn"}, {"includeIgnored", true}}),
            rejected(lirn_test::k_not_a_repository));
}

TEST_F(FolderCommands, ListFilesFailsWholeOnAFolderItCannotRead) {
  m_project.write("locked/inside.txt", "x");
  ASSERT_EQ(::chmod((m_project.root() / "locked").c_str(), 0), 0);
  ::chmod(m_project.root().c_str(), 0755);
  auto seen = lirn_test::run_unprivileged([&]() -> std::string {
    auto listing = lirn_gui_lib::commands::list_files_impl(m_project.root(),
                                                           lirn_gui_lib::commands::IncludeIgnored::No, std::nullopt);
    return listing ? std::string("listed") : listing.error().text;
  });
  ::chmod((m_project.root() / "locked").c_str(), 0755);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "walk error: IO error for operation on " + root() + "/locked: Permission denied (os error 13)");
}

TEST_F(FolderCommands, IgnoreFileIsReadWrittenAndLogged) {
  m_project.remove(".lirnignore");
  const struct {
    const char* what;
    const char* name;
    nlohmann::ordered_json args;
    Answer answer;
  } rows[] = {
      {"no ignore file", "lirn_get_ignore", {{"path", root()}}, resolved(R"("")")},
      {"write with CRLF", "lirn_set_ignore", {{"path", root() + "/.lirn/"}, {"content", "a\r\nb\r\n"}},
       resolved("null")},
      {"read back", "lirn_get_ignore", {{"path", root()}}, resolved(R"("a\nb\n")")},
      {"no content", "lirn_set_ignore", {{"path", root()}},
       rejected(lirn_test::missing_key_text("lirn_set_ignore", "content"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(m_harness.call(row.name, row.args), row.answer);
  }
  EXPECT_EQ(m_project.read(".lirnignore"), "a\nb\n");

  // A folder in the file's place makes the write fail: logged as a failure, old state kept.
  m_project.remove(".lirnignore");
  fs::create_directories(m_project.root() / ".lirnignore" / "keep");
  const Answer failed = m_harness.call("lirn_set_ignore", {{"path", root()}, {"content", "x"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(fs::is_directory(m_project.root() / ".lirnignore" / "keep"));
  EXPECT_EQ(lirn_test::operation_log_lines(m_project.root()),
            (std::vector<LogLine>{{"set_ignore", "updated .lirnignore", true},
                                  {"set_ignore", "updated .lirnignore", false}}));
}

TEST_F(FolderCommands, IgnoreFileCommandsNeedARepository) {
  lirn_test::TempProject plain;
  for (const std::string& path : {plain.root().string(), std::string("/")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(m_harness.call("lirn_get_ignore", {{"path", path}}), rejected(lirn_test::k_not_a_repository));
    EXPECT_EQ(m_harness.call("lirn_set_ignore", {{"path", path}, {"content", "x"}}),
              rejected(lirn_test::k_not_a_repository));
  }
  EXPECT_FALSE(plain.exists(".lirnignore"));
  EXPECT_FALSE(plain.exists(".lirn"));
}

TEST_F(FolderCommands, GetIgnoreReadsTheOtherNamesAndRefusesBadText) {
  m_project.remove(".lirnignore");
  m_project.write(".LIRNIGNORE", "upper\n");
  EXPECT_EQ(m_harness.call("lirn_get_ignore", {{"path", root()}}), resolved(R"("upper\n")"));
  m_project.write(".lirnignore", "\xff\n");
  const Answer bad = m_harness.call("lirn_get_ignore", {{"path", root()}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.payload.rfind("IO error: ", 0), 0u) << bad.payload;
}

}  // namespace

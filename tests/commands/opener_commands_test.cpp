// lirn_open_folder and lirn_open_tutorial, with a stand-in opener that records what it was given.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"
#include "support/fake_opener.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lirn_gui_lib;

// The reply callback overwrites `answer`, so "unsettled" is returned only if the handler never
// replied. That check works because `handle` replies before it returns for these two commands.
std::pair<bool, std::string> call(std::string_view name, const lib::Json& args) {
  lib::Dispatcher dispatcher(1);
  std::pair<bool, std::string> answer{false, "unsettled"};
  lib::Reply reply([&answer](bool ok, std::string payload) { answer = {ok, std::move(payload)}; });
  EXPECT_TRUE(dispatcher.handle(name, lib::to_compact(args), reply));  // both are synchronous
  return answer;
}

// A trailing separator is dropped, a path ending in /.lirn opens the project root, and a file
// opens its parent folder. Each case expects one line naming the folder, and the command replies
// "null".
TEST(OpenFolder, HandsTheOpenerOnlyFolders) {
  lirn_test::TempProject project;
  project.write("notes/a.txt", "x");
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {project.root().string() + "/notes/", project.root().string() + "/notes\n"},
      {project.root().string() + "/.lirn", project.root().string() + "\n"},
      {project.root().string() + "/notes/a.txt", project.root().string() + "/notes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new opener for each case, so `wait_for_arguments` sees only the arguments of that case's
    // call.
    lirn_test::FakeOpener opener;
    EXPECT_EQ(call("lirn_open_folder", {{"path", c.path}}), std::make_pair(true, std::string("null")));
    EXPECT_EQ(opener.wait_for_arguments(), c.expected);
  }
}

// The refusal names the missing path with its trailing separators removed. "/" and "/.lirn" reduce
// to an empty path, so their text ends right after the colon.
TEST(OpenFolder, RefusesWhatDoesNotExist) {
  lirn_test::TempProject project;
  lirn_test::FakeOpener opener;
  const std::string missing = project.root().string() + "/gone";
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {missing + "//", "Path does not exist: " + missing},
      {"/", "Path does not exist: "},
      {"/.lirn", "Path does not exist: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call("lirn_open_folder", {{"path", c.path}}), std::make_pair(false, c.text));
  }
  // No record file exists afterwards, which shows the opener was never started for any refused
  // path.
  EXPECT_FALSE(fs::exists(opener.record_path()));
}

TEST(OpenFolder, ReportsAnOpenerThatCannotStart) {
  lirn_test::TempProject project;
  lirn_test::ScopedEnv env;
  // With PATH pointing at a folder that does not exist, the opener program cannot be found. The
  // failure comes back as the operating system's text and error number.
  env.set("PATH", (project.root() / "empty").string());
  EXPECT_EQ(call("lirn_open_folder", {{"path", project.root().string()}}),
            std::make_pair(false, std::string("No such file or directory (os error 2)")));
}

// An empty or blank-only `html` writes the built-in page, and any other text is written exactly as
// given, surrounding blanks included. USERPROFILE points at a temporary home, so the page lands in
// its .lirn-gui folder and the opener gets that file's path.
TEST(OpenTutorial, WritesThePageAndOpensIt) {
  const std::string builtin =
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1.0\"><title>NUVEK Tutorial</title></head><body>"
      "</body></html>";
  const struct {
    const char* html;
    std::string written;
  } cases[] = {
      {"", builtin},
      {" \n\t ", builtin},
      {"  <p>mine</p>\n", "  <p>mine</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    lirn_test::TempProject home;
    lirn_test::ScopedEnv env;
    env.set("USERPROFILE", home.root().string());
    lirn_test::FakeOpener opener;
    EXPECT_EQ(call("lirn_open_tutorial", {{"html", c.html}}), std::make_pair(true, std::string("null")));
    EXPECT_EQ(home.read(".lirn-gui/tutorial.html"), c.written);
    EXPECT_EQ(opener.wait_for_arguments(), (home.root() / ".lirn-gui" / "tutorial.html").string() + "\n");
  }
  // Pins the built-in page at 188 bytes, so any edit to the expected text above shows up here.
  EXPECT_EQ(builtin.size(), 188u);
}

TEST(OpenTutorial, ReportsAFolderThatCannotBeMade) {
  lirn_test::TempProject home;
  // A plain file named .lirn-gui keeps the folder from being made. Only the "(os error " part is
  // checked, since the number and wording come from the system.
  home.write(".lirn-gui", "a plain file");
  lirn_test::ScopedEnv env;
  env.set("USERPROFILE", home.root().string());
  auto [ok, text] = call("lirn_open_tutorial", {{"html", ""}});
  EXPECT_FALSE(ok);
  EXPECT_NE(text.find("(os error "), std::string::npos) << text;
}

}  // namespace

/*
 * Tests start_folder_from_arguments, which picks the folder to open from the command-line
 * arguments, resolved against a given base folder. It also tests start_folder_script, which hands
 * that choice to the page as a JavaScript assignment of JSON.
 */
#include "start_folder.hpp"

#include <gtest/gtest.h>

#include "support/temp_project.hpp"

namespace lirn_gui_lib::host {
namespace {

namespace fs = std::filesystem;

TEST(StartFolder, TakesTheFirstPathAfterTheOptions) {
  lirn_test::TempProject temp;
  temp.write("proj/a.txt", "a");
  const std::string root = temp.root().string();
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> path;
    std::string error;
  } cases[] = {
      {{"nuvek"}, std::nullopt, ""},
      {{"nuvek", ""}, std::nullopt, ""},
      {{"nuvek", "--remote-debugging-port=9222"}, std::nullopt, ""},
      {{"nuvek", root + "/proj"}, root + "/proj", ""},
      {{"nuvek", root + "/proj/"}, root + "/proj", ""},
      {{"nuvek", "--x", "proj", "other"}, root + "/proj", ""},
      {{"nuvek", "./proj/../proj"}, root + "/proj", ""},
      {{"nuvek", "--", "-named"}, root + "/-named", "Path does not exist: " + root + "/-named"},
      {{"nuvek", "missing"}, root + "/missing", "Path does not exist: " + root + "/missing"},
      {{"nuvek", "proj/a.txt"}, root + "/proj/a.txt", "Not a folder: " + root + "/proj/a.txt"},
  };
  // The first argument is skipped. Arguments starting with "-" are skipped too, and "--" lets the
  // next argument start with "-". An empty argument counts as none. A relative path is made
  // absolute and normal against the base, so "./proj/../proj", "proj" and a trailing slash all
  // give root/proj. A path that is missing or not a folder still comes back, carrying an error
  // text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments.back() : "no argument");
    const auto got = start_folder_from_arguments(c.arguments, temp.root());
    ASSERT_EQ(got.has_value(), c.path.has_value());
    if (got) {
      EXPECT_EQ(got->path, *c.path);
      EXPECT_EQ(got->error, c.error);
    }
  }
  // Looking never makes anything.
  EXPECT_FALSE(fs::exists(temp.root() / "missing"));
  EXPECT_FALSE(fs::exists(temp.root() / "-named"));
}

TEST(StartFolder, ScriptCarriesThePathAsAsciiJson) {
  EXPECT_EQ(start_folder_script(std::nullopt), "window.__nuvekStartFolder = null;");
  EXPECT_EQ(start_folder_script(StartFolder{"/p/\"q\"\xe2\x80\xa8", ""}),
            "window.__nuvekStartFolder = {\"error\":null,\"path\":\"/p/\\\"q\\\"\\u2028\"};");
  EXPECT_EQ(start_folder_script(StartFolder{"/f", "Not a folder: /f"}),
            "window.__nuvekStartFolder = {\"error\":\"Not a folder: /f\",\"path\":\"/f\"};");
}

}  // namespace
}  // namespace lirn_gui_lib::host

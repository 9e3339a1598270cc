/*
 * Tests a temporary file made in the same folder as its target. create_beside gives an object
 * whose path sits next to the target, write_all fills it, and commit_as moves it onto the target.
 * The tests check the generated name and that the folder ends up holding only the target, whether
 * or not a commit happens.
 */
#include "engine/store/temp_file.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/temp_project.hpp"

namespace lirn_gui_lib::engine {
namespace {

namespace fs = std::filesystem;
using lirn_test::TempProject;

// Lists the bare names directly inside a folder, without recursion. The order comes from the
// directory iterator, so callers compare only one-element lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

TEST(TempFile, IsNamedBesideItsTarget) {
  TempProject p;
  auto tmp = TempFile::create_beside(p.root() / "target");
  ASSERT_TRUE(tmp);
  const std::string name = tmp->path().filename().string();
  EXPECT_EQ(tmp->path().parent_path(), p.root());
  // 16 characters is the 10-character ".lirn-tmp-" prefix plus 6 characters that must each be
  // alphanumeric.
  ASSERT_EQ(name.size(), 16u);
  EXPECT_EQ(name.substr(0, 10), ".lirn-tmp-");
  for (char c : name.substr(10)) {
    // The cast to unsigned char matters because isalnum on a negative char value is undefined.
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  }
}

TEST(TempFile, LeavesTargetUntouchedWhenNotCommitted) {
  TempProject p;
  p.write("target", "old");
  {
    auto tmp = TempFile::create_beside(p.root() / "target");
    ASSERT_TRUE(tmp);
    ASSERT_TRUE(tmp->write_all("new"));
  }
  // The scope closed without commit_as, so destroying tmp must delete its file and leave "old" in
  // the target.
  EXPECT_EQ(p.read("target"), "old");
  EXPECT_EQ(names_in(p.root()), std::vector<std::string>{"target"});
}

TEST(TempFile, CommitReplacesTheTarget) {
  TempProject p;
  p.write("target", "old");
  auto tmp = TempFile::create_beside(p.root() / "target");
  ASSERT_TRUE(tmp);
  ASSERT_TRUE(tmp->write_all("new"));
  ASSERT_TRUE(tmp->commit_as(p.root() / "target"));
  EXPECT_EQ(p.read("target"), "new");
  // Only "target" remaining shows the temporary file was moved onto it, not left beside it.
  EXPECT_EQ(names_in(p.root()), std::vector<std::string>{"target"});
}

}  // namespace
}  // namespace lirn_gui_lib::engine

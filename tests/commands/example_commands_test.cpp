// The example project through the real dispatcher, in a private per-user folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/store/store.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
using lirn_test::rejected;
using lirn_test::resolved;

struct Version {
  std::string message;
  std::vector<std::string> parents;
  std::vector<std::string> files;  // repository paths, sorted
};

// The versions from the current one back along first parents, oldest first.
std::vector<Version> history(const fs::path& root) {
  std::vector<Version> out;
  std::string id = engine::cursor::read_current(root);
  while (!id.empty()) {
    auto raw = engine::store::read_object(root, id);
    EXPECT_TRUE(raw.ok());
    if (!raw.ok()) {
      break;
    }
    auto commit = engine::object::parse_commit(raw->second);
    EXPECT_TRUE(commit.ok());
    if (!commit.ok()) {
      break;
    }
    auto files = engine::repo::commit_files(root, id);
    EXPECT_TRUE(files.ok());
    Version version{commit->message, commit->parents, {}};
    if (files.ok()) {
      for (const auto& [path, blob] : *files) {
        version.files.push_back(path);
      }
    }
    std::sort(version.files.begin(), version.files.end());
    out.insert(out.begin(), version);
    id = commit->parents.empty() ? std::string() : commit->parents.front();
  }
  return out;
}

TEST(ExampleProject, RebuildsFourVersionsFromNothing) {
  lirn_test::CommandHarness harness;
  const fs::path folder = harness.home() / ".lirn-gui" / "NUVEK Example Project";
  const std::string reply = R"({"path":")" + folder.string() + R"("})";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(harness.call("lirn_create_example_project", {}), resolved(reply));
    EXPECT_FALSE(fs::exists(folder / "mine.txt"));
    const auto versions = history(folder);
    ASSERT_EQ(versions.size(), 4u);
    EXPECT_EQ(versions[0].message, "初始化例程项目");
    EXPECT_EQ(versions[1].message, "加入欢迎文案");
    EXPECT_EQ(versions[2].message, "加入主题配置");
    EXPECT_EQ(versions[3].message, "完善例程说明");
    EXPECT_TRUE(versions[0].parents.empty());
    for (std::size_t i = 1; i < versions.size(); ++i) {
      EXPECT_EQ(versions[i].parents.size(), 1u);
    }
    EXPECT_EQ(versions[0].files, (std::vector<std::string>{"README.md", "src/app.txt"}));
    EXPECT_EQ(versions[3].files, (std::vector<std::string>{"README.md", "config/theme.txt", "docs/notes.md",
                                                          "docs/release.md", "src/app.txt"}));
    const auto status = harness.call_json("lirn_status", {{"path", folder.string()}});
    EXPECT_EQ(status["is_clean"], true);

    // Sizes of the written files, and the text every line of src/app.txt ends with.
    const struct {
      const char* path;
      std::uintmax_t size;
    } sizes[] = {{".lirnignore", 75},     {"README.md", 223},       {"src/app.txt", 120},
                 {"docs/notes.md", 235},  {"config/theme.txt", 23}, {"docs/release.md", 143}};
    for (const auto& s : sizes) {
      SCOPED_TRACE(s.path);
      EXPECT_EQ(fs::file_size(folder / s.path), s.size);
    }
    EXPECT_EQ(lirn_test::read_file(folder / "src/app.txt"),
              "NUVEK Example\n\n状态：完整例程\n功能：打开项目 / 保存快照 / 差异对比 / 回溯版本\n主题：绿色\n");
    EXPECT_FALSE(fs::exists(folder / ".lirn" / "operations.log"));  // the example project is not logged

    // What the user adds is gone after the next rebuild.
    lirn_test::write_file(folder / "mine.txt", "user file");
    ASSERT_TRUE(harness.call("lirn_save", {{"path", folder.string()}, {"message", "user"}}).ok);
  }
}

TEST(ExampleProject, TwoRebuildsAtOnceBothSucceed) {
  lirn_test::CommandHarness harness;
  const fs::path folder = harness.home() / ".lirn-gui" / "NUVEK Example Project";
  std::promise<lirn_test::Answer> first;
  std::promise<lirn_test::Answer> second;
  lirn_gui_lib::lib::Reply first_reply([&first](bool ok, std::string p) { first.set_value({ok, std::move(p)}); });
  lirn_gui_lib::lib::Reply second_reply([&second](bool ok, std::string p) { second.set_value({ok, std::move(p)}); });
  ASSERT_TRUE(harness.dispatcher().handle("lirn_create_example_project", "{}", first_reply));
  ASSERT_TRUE(harness.dispatcher().handle("lirn_create_example_project", "{}", second_reply));
  EXPECT_TRUE(first.get_future().get().ok);
  EXPECT_TRUE(second.get_future().get().ok);
  EXPECT_EQ(history(folder).size(), 4u);
}

TEST(ExampleProject, FirstVersionHoldsTheFirstText) {
  lirn_test::CommandHarness harness;
  const fs::path folder = harness.home() / ".lirn-gui" / "NUVEK Example Project";
  ASSERT_TRUE(harness.call("lirn_create_example_project", {}).ok);
  const std::string first = engine::cursor::read_current(folder);
  auto back = engine::repo::resolve_target(folder, "HEAD~3");
  ASSERT_TRUE(back.ok());
  auto files = engine::repo::commit_files(folder, *back);
  ASSERT_TRUE(files.ok());
  auto app = engine::store::read_object(folder, files->at("src/app.txt"));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app->second, "NUVEK Example\n\n状态：初始草稿\n功能：打开项目\n主题：默认\n");
  EXPECT_FALSE(first.empty());
}

TEST(ExampleProject, UsesHomeWhenTheProfileVariableIsUnsetAndProfileWhenSet) {
  lirn_test::CommandHarness harness;  // HOME set, USERPROFILE unset
  lirn_test::TempProject profile;
  ASSERT_TRUE(harness.call("lirn_create_example_project", {}).ok);
  EXPECT_TRUE(fs::is_directory(harness.home() / ".lirn-gui" / "NUVEK Example Project" / ".lirn"));
  lirn_test::ScopedEnv env;
  env.set("USERPROFILE", profile.root().string());
  const fs::path folder = profile.root() / ".lirn-gui" / "NUVEK Example Project";
  EXPECT_EQ(harness.call("lirn_create_example_project", {}), resolved(R"({"path":")" + folder.string() + R"("})"));
}

TEST(ExampleProject, ReplacesALinkWithoutTouchingWhatItPointsTo) {
  lirn_test::CommandHarness harness;
  lirn_test::TempProject elsewhere;
  elsewhere.write("precious.txt", "keep");
  fs::create_directories(harness.home() / ".lirn-gui");
  fs::create_directory_symlink(elsewhere.root(), harness.home() / ".lirn-gui" / "NUVEK Example Project");
  ASSERT_TRUE(harness.call("lirn_create_example_project", {}).ok);
  EXPECT_EQ(elsewhere.read("precious.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(harness.home() / ".lirn-gui" / "NUVEK Example Project"));
}

TEST(ExampleProject, ReportsAFolderThatCannotBeCreated) {
  lirn_test::CommandHarness harness;
  lirn_test::write_file(harness.home() / ".lirn-gui", "a file where the folder belongs");
  EXPECT_EQ(harness.call("lirn_create_example_project", {}), rejected("Not a directory (os error 20)"));
}

}  // namespace

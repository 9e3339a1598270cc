/*
 * Tests for restoring a stored version into the working folder. A commit's files can be written
 * without taking the lock or moving CURRENT, and every blob a target needs can be read. Unsafe or
 * clashing paths are refused before anything is written, and removal spares ignored files, folders
 * and whatever lies behind links. Empty folders are pruned only when every folder can be listed.
 * Each test runs in its own temporary project, made a repository by the fixture before the body
 * runs.
 */
#include "engine/repo/restore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/workdir/cursor.hpp"
#include "engine/workdir/lock.hpp"
#include "repo_test_util.hpp"
#include "support/temp_project.hpp"
#include "support/unprivileged.hpp"
#include "version_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;

class Restore : public ::testing::Test {
 protected:
  TempProject project;
  const fs::path& root() const { return project.root(); }
  // init_repo asserts, so a failed init is a fatal failure in SetUp and gtest then skips the test
  // body.
  void SetUp() override { repo_test::init_repo(root()); }
};

TEST_F(Restore, CommitToWorkdirTakesNoLockAndLeavesCurrentAlone) {
  const std::string id = repo_test::store_version(root(), {{"a.txt", "a"}, {"d/b.txt", "b"}});
  project.write("old.txt", "untracked");
  auto held = engine::lock::acquire_lock(root());  // the caller's lock, as in a merge
  ASSERT_TRUE(held.ok());
  // Succeeding while the caller holds the lock shows the restore does not take the lock itself.
  ASSERT_TRUE(repo::restore_commit_to_workdir(root(), id).ok());
  EXPECT_EQ(project.read("a.txt"), "a");
  EXPECT_EQ(project.read("d/b.txt"), "b");
  // The untracked file is removed: the folder is made to match the version, not merged with it.
  EXPECT_FALSE(project.exists("old.txt"));
  // CURRENT stays empty, as init left it; moving it is left to the caller.
  EXPECT_EQ(engine::cursor::read_current(root()), "");
  EXPECT_TRUE(engine::lock::release_lock(root(), std::move(*held)).ok());
}

TEST_F(Restore, ReadTargetFileContentsReadsEveryBlobOrFails) {
  const std::string a = repo_test::put_object(root(), engine::ObjectType::Blob, "A");
  const std::string b = repo_test::put_object(root(), engine::ObjectType::Blob, "B");
  auto read = repo::read_target_file_contents(root(), {{"x/a", a}, {"b", b}});
  ASSERT_TRUE(read.ok());
  // The entries go into a map so the check does not depend on the order the read returns them in.
  std::map<std::string, std::string> got;
  for (const auto& entry : *read) {
    got[entry.path] = entry.content;
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"x/a", "A"}, {"b", "B"}}));
  // The id of 64 'e' characters was never stored; one missing blob fails the whole read, and the
  // error names that id.
  auto missing = repo::read_target_file_contents(root(), {{"a", a}, {"gone", std::string(64, 'e')}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "object not found: " + std::string(64, 'e'));
}

TEST_F(Restore, WrittenPathsAreCheckedFirst) {
  const auto ignore_none = engine::ignore::IgnoreRules();
  const struct {
    std::vector<engine::WorkdirEntry> files;
    std::string message;
  } cases[] = {
      {{{"ok.txt", "x"}, {"../out.txt", "x"}}, "invalid object format: unsafe path in version: ../out.txt"},
      {{{"ok.txt", "x"}, {".lirn/CURRENT", "x"}}, "invalid object format: unsafe path in version: .lirn/CURRENT"},
      {{{"a", "x"}, {"a/b", "x"}}, "invalid object format: path is both a file and a folder in version: a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto written = repo::write_workdir_files(root(), c.files, ignore_none);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), c.message);
    // Each case pairs a valid file with a bad one, so the absence of ok.txt shows every path is
    // checked before any file is written.
    EXPECT_FALSE(project.exists("ok.txt"));
  }
}

TEST_F(Restore, RemovingFilesSparesIgnoredOnesFoldersAndWhatLiesBehindLinks) {
  TempProject outside;
  outside.write("f.txt", "outside");
  project.write(".lirnignore", "*.log\n");
  project.write("a.txt", "a");
  project.write("b.log", "b");
  project.write("d/c.txt", "c");
  fs::create_symlink(outside.root(), root() / "lnk");
  // The list mixes a tracked file, an ignored one, a folder, a path through a link to another
  // project, a path leaving the root and a missing name; no result is checked, so only what is
  // left on disk shows the effect.
  repo::remove_workdir_files(root(), {"a.txt", "b.log", "d", "lnk/f.txt", "../x", "missing"},
                             engine::ignore::IgnoreRules::load(root()));
  EXPECT_FALSE(project.exists("a.txt"));
  EXPECT_TRUE(project.exists("b.log"));
  EXPECT_TRUE(project.exists("d/c.txt"));
  EXPECT_EQ(outside.read("f.txt"), "outside");
}

TEST_F(Restore, FolderCleanupRemovesNothingWhenAFolderCannotBeListed) {
  // The root is opened to everyone because the cleanup runs in a child process with fewer rights.
  ASSERT_EQ(::chmod(root().c_str(), 0777), 0);
  const struct {
    const char* label;
    bool locked_folder;
    bool empty_remains;
  } cases[] = {{"all listable", false, false}, {"one unreadable", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Created again in each round, since the first round removes it.
    fs::create_directories(root() / "e");
    ASSERT_EQ(::chmod((root() / "e").c_str(), 0777), 0);
    if (c.locked_folder) {
      fs::create_directories(root() / "locked" / "inner");
      // Mode 0 makes locked unlistable to the unprivileged child, and inner keeps it from being
      // empty.
      ASSERT_EQ(::chmod((root() / "locked").c_str(), 0), 0);
    }
    const auto outcome = lirn_test::run_unprivileged([&]() -> std::string {
      repo::cleanup_empty_dirs(root());
      return "done";
    });
    // The child returns "done" only if the cleanup came back normally.
    ASSERT_EQ(outcome, std::optional<std::string>("done"));
    EXPECT_EQ(fs::exists(root() / "e"), c.empty_remains);
  }
}

}  // namespace

/*
 * Tests backtrack, which makes the working folder hold a chosen version and moves the cursor to
 * it. FolderState captures every path outside .lirn, so a test can compare the folder before and
 * after with one equality. The fixture sets up a repository next to a separate folder that links
 * point into, and that folder must never change. The tests cover restoring files and deleting
 * untracked ones, ignore rules from both the current folder and the target version, links replaced
 * rather than written through, and files and folders trading places. They also cover refusals and
 * failures that leave everything unchanged, waiting on a held lock, and files already in place
 * kept as they are while the snapshot index is refreshed. Further tests check contents over the
 * memory budget, and that a backtrack after a clean status only does work where the two versions
 * differ.
 */
#include "engine/repo/backtrack.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <iterator>
#include <map>
#include <set>

#include "engine/workdir/cursor.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/restore.hpp"
#include "engine/repo/save.hpp"
#include "engine/repo/status.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/snapshot/walk.hpp"
#include "repo_test_util.hpp"
#include "support/repo_fixture.hpp"
#include "support/temp_project.hpp"
#include "support/unprivileged.hpp"
#include "version_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;

// Every file of the folder outside .lirn (links as "-> target"), and every folder, by path.
struct FolderState {
  // Keyed by path relative to the root. The value is the file's bytes, or "-> " and the target for
  // a link.
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  // The defaulted comparison is what the EXPECT_EQ checks on whole folder states rely on.
  bool operator==(const FolderState&) const = default;
};

// Googletest calls PrintTo to show a FolderState in a failure message, one line per file and per
// folder.
void PrintTo(const FolderState& state, std::ostream* os) {
  for (const auto& [path, content] : state.files) {
    *os << "\n  file " << path << " = " << content;
  }
  for (const auto& folder : state.folders) {
    *os << "\n  folder " << folder;
  }
}

FolderState folder_state(const fs::path& root) {
  FolderState state;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // The repository's own folder is left out of the state, and its contents are not walked
    // either.
    if (rel == ".lirn") {
      it.disable_recursion_pending();
      continue;
    }
    // This check comes first because is_directory follows links. A link to a folder is therefore
    // recorded as a link entry, and the iterator does not follow it by default, so nothing behind
    // it enters the state.
    if (it->is_symlink()) {
      state.files[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      state.folders.insert(rel);
    } else {
      state.files[rel] = lirn_test::read_file(it->path());
    }
  }
  return state;
}

class Backtrack : public ::testing::Test {
 protected:
  TempProject project;
  TempProject outside;  // a folder that links point to; nothing may ever change in it
  const fs::path& root() const { return project.root(); }
  void SetUp() override {
    repo_test::init_repo(root());
    outside.write("secret.txt", "outside");
  }
  // After recording the failure this returns an empty id, so a test keeps running and fails on its
  // later checks.
  std::string save(const std::string& message) {
    auto saved = repo::cmd_save(root(), message);
    EXPECT_TRUE(saved.ok()) << saved.error().message();
    return saved.ok() ? saved->hash : std::string();
  }
  // Returns the id of a stored version holding exactly these paths and contents, for a test to
  // backtrack to.
  std::string version(const std::map<std::string, std::string>& files) {
    return repo_test::store_version(root(), files);
  }
  void expect_outside_untouched() {
    // The outside folder must still hold only secret.txt with its first content, and no folders.
    EXPECT_EQ(folder_state(outside.root()), (FolderState{{{"secret.txt", "outside"}}, {}}));
  }
};

TEST_F(Backtrack, ToTheCurrentVersionKeepsEverythingAndReportsTheStoredMessage) {
  project.write("a.txt", "a");
  project.write("d/b.txt", "b");
  // The stored message has a newline, which the result below reports as a space.
  const std::string id = save("first\nline");
  const FolderState before = folder_state(root());
  auto result = repo::cmd_backtrack(root(), "HEAD");
  ASSERT_TRUE(result.ok()) << result.error().message();
  // The short hash is the first seven characters of the id.
  EXPECT_EQ(*result, (repo::BacktrackResult{id, id.substr(0, 7), "first line"}));
  EXPECT_EQ(repo::to_json(*result).dump(),
            "{\"hash\":\"" + id + "\",\"short_hash\":\"" + id.substr(0, 7) + "\",\"message\":\"first line\"}");
  // Backtracking to the current version changes no file, keeps the cursor and releases the lock.
  EXPECT_EQ(folder_state(root()), before);
  EXPECT_EQ(engine::cursor::read_current(root()), id);
  EXPECT_FALSE(project.exists(".lirn/lock"));
}

TEST_F(Backtrack, RestoresAnOlderVersionDeletesUntrackedFilesAndEmptiedFolders) {
  project.write("a.txt", "1");
  project.write("d/e/b.txt", "b");
  const std::string first = save("first");
  project.write("a.txt", "2");
  project.remove("d");
  project.write("c.txt", "c");
  const std::string second = save("second");
  project.write("untracked/deep/u.txt", "u");
  fs::create_directories(root() / "empty" / "inner");

  // An eight-character prefix is enough to resolve the first version. The untracked files go, and
  // so do the folders left empty, including folders that were empty before.
  ASSERT_TRUE(repo::cmd_backtrack(root(), first.substr(0, 8)).ok());
  EXPECT_EQ(folder_state(root()), (FolderState{{{"a.txt", "1"}, {"d/e/b.txt", "b"}}, {"d", "d/e"}}));
  EXPECT_EQ(engine::cursor::read_current(root()), first);

  ASSERT_TRUE(repo::cmd_backtrack(root(), second).ok());
  // Returning to the second version removes d and d/e again, since neither holds a file of that
  // version.
  EXPECT_EQ(folder_state(root()), (FolderState{{{"a.txt", "2"}, {"c.txt", "c"}}, {}}));
  // "~1" is counted from the current version, which is now the second, so it names the first.
  ASSERT_TRUE(repo::cmd_backtrack(root(), "~1").ok());
  EXPECT_EQ(engine::cursor::read_current(root()), first);
}

TEST_F(Backtrack, AVersionWithoutFilesDeletesEveryFileThatIsNotIgnored) {
  project.write(".lirnignore", "*.log\n");
  project.write("a/b/c.txt", "c");
  project.write("a/keep.log", "log");
  const std::string empty = version({});
  // a/b/c.txt is deleted along with a/b. The ignored a/keep.log stays, and keeps its folder a.
  ASSERT_TRUE(repo::cmd_backtrack(root(), empty).ok());
  EXPECT_EQ(folder_state(root()), (FolderState{{{".lirnignore", "*.log\n"}, {"a/keep.log", "log"}}, {"a"}}));
}

TEST_F(Backtrack, IgnoredPathsStayAsTheyAreAndAreWrittenOnlyWhereNothingIs) {
  project.write(".lirnignore", "*.log\nbuild\n");
  project.write("there.log", "working copy");
  project.write("build/out.bin", "built");
  project.write("loose.txt", "untracked");
  const std::string target = version({{"there.log", "from version"},
                                      {"absent.log", "from version"},
                                      {"build/out.bin", "from version"},
                                      {"build/new.bin", "from version"},
                                      {"src/a.txt", "a"}});
  ASSERT_TRUE(repo::cmd_backtrack(root(), target).ok());
  // Ignored paths that already exist keep their working copy, ignored paths that are absent are
  // written from the version, and loose.txt, neither tracked nor ignored, is deleted.
  EXPECT_EQ(folder_state(root()), (FolderState{{{".lirnignore", "*.log\nbuild\n"},
                                               {"there.log", "working copy"},
                                               {"absent.log", "from version"},
                                               {"build/out.bin", "built"},
                                               {"build/new.bin", "from version"},
                                               {"src/a.txt", "a"}},
                                              {"build", "src"}}));
}

TEST_F(Backtrack, AFileIsDeletedOnlyWhenIgnoredNeitherBeforeNorAfter) {
  // The rules before come from the second accepted name; the version brings the first, which
  // takes precedence afterwards.
  project.write(".LIRNINORE", "*.bak\n");
  project.write("a.bak", "ignored before");
  project.write("a.tmp", "ignored after");
  project.write("a.txt", "never ignored");
  const std::string target = version({{".lirnignore", "*.tmp\n"}});
  ASSERT_TRUE(repo::cmd_backtrack(root(), target).ok());
  // a.bak stays because the old rules ignore it and a.tmp because the new rules do, while a.txt,
  // ignored by neither, is deleted.
  EXPECT_EQ(folder_state(root()),
            (FolderState{{{".LIRNINORE", "*.bak\n"}, {".lirnignore", "*.tmp\n"}, {"a.bak", "ignored before"},
                          {"a.tmp", "ignored after"}},
                         {}}));
}

TEST_F(Backtrack, LinksInTheWayAreReplacedNeverWrittenThrough) {
  // A link to a folder at the top level, a link to a file, and a link to a folder one level down.
  // The version needs a real folder or file at each of these places.
  fs::create_symlink(outside.root(), root() / "d");
  fs::create_symlink(outside.root() / "secret.txt", root() / "f.txt");
  fs::create_directory(root() / "g");
  fs::create_symlink(outside.root(), root() / "g" / "h");
  const std::string target = version({{"d/secret.txt", "mine"}, {"f.txt", "mine too"}, {"g/h/x.txt", "x"}});
  ASSERT_TRUE(repo::cmd_backtrack(root(), target).ok());
  // Each link is replaced by a real folder or file, so every write lands inside the project.
  EXPECT_EQ(folder_state(root()),
            (FolderState{{{"d/secret.txt", "mine"}, {"f.txt", "mine too"}, {"g/h/x.txt", "x"}}, {"d", "g", "g/h"}}));
  expect_outside_untouched();
}

TEST_F(Backtrack, LinksThatAreNotInTheVersionAreHandledLikeTheScanSeesThem) {
  // A link to a folder, a link to a file, a dangling link and an empty folder, backtracked to a
  // version with no files.
  fs::create_symlink(outside.root(), root() / "to_folder");
  fs::create_symlink(outside.root() / "secret.txt", root() / "to_file");
  fs::create_symlink(root() / "missing", root() / "dangling");
  fs::create_directory(root() / "empty");
  ASSERT_TRUE(repo::cmd_backtrack(root(), version({})).ok());
  // A link to a file is removed itself; links the scan cannot read stay, and nothing behind any
  // link is touched.
  EXPECT_EQ(folder_state(root()),
            (FolderState{{{"to_folder", "-> " + outside.root().string()}, {"dangling", "-> " + (root() / "missing").string()}},
                         {}}));
  expect_outside_untouched();
}

TEST_F(Backtrack, AnIgnoredLinkWhereAFolderIsNeededStaysAndNothingGoesBelowIt) {
  project.write(".lirnignore", "vendor\n");
  fs::create_symlink(outside.root(), root() / "vendor");
  const std::string target = version({{"vendor/secret.txt", "mine"}, {"a.txt", "a"}});
  ASSERT_TRUE(repo::cmd_backtrack(root(), target).ok());
  // The ignored link is kept as it is, so vendor/secret.txt is not written at all rather than
  // written through it, while a.txt is restored as usual.
  EXPECT_EQ(folder_state(root()), (FolderState{{{".lirnignore", "vendor\n"},
                                               {"vendor", "-> " + outside.root().string()},
                                               {"a.txt", "a"}},
                                              {}}));
  expect_outside_untouched();
}

TEST_F(Backtrack, AFileWhereTheVersionHasAFolderMakesRoom) {
  project.write("a", "was a file");
  ASSERT_TRUE(repo::cmd_backtrack(root(), version({{"a/b.txt", "b"}})).ok());
  // The file a is removed to make room for the folder holding b.txt.
  EXPECT_EQ(folder_state(root()), (FolderState{{{"a/b.txt", "b"}}, {"a"}}));
}

TEST_F(Backtrack, AFolderWhereTheVersionHasAFileGivesWayUnlessItHoldsIgnoredPaths) {
  const struct {
    const char* label;
    std::map<std::string, std::string> saved;      // the version the folder starts from
    std::map<std::string, std::string> untracked;  // written after the save
    bool link_inside;                              // x/lnk -> the outside folder
    std::map<std::string, std::string> target;
    std::string message;  // "" when the backtrack succeeds
    FolderState after;    // on failure: the folder as it was
  } cases[] = {
      {"tracked contents", {{"x/a.txt", "a"}, {"x/d/b.txt", "b"}}, {}, false, {{"x", "file"}, {"y.txt", "y"}}, "",
       {{{"x", "file"}, {"y.txt", "y"}}, {}}},
      {"untracked contents and a link", {{"x/a.txt", "a"}}, {{"x/u/loose.txt", "u"}}, true, {{"x", "file"}}, "",
       {{{"x", "file"}}, {}}},
      {"ignored before", {{".lirnignore", "*.log\n"}, {"x/a.txt", "a"}}, {{"x/d/keep.log", "k"}}, false,
       {{".lirnignore", "*.log\n"}, {"x", "file"}, {"y.txt", "y"}},
       "IO error: folder x stands where the version has a file and holds the ignored path x/d/keep.log",
       {{{".lirnignore", "*.log\n"}, {"x/a.txt", "a"}, {"x/d/keep.log", "k"}}, {"x", "x/d"}}},
      {"ignored after", {{"x/a.tmp", "t"}}, {}, false, {{".lirnignore", "*.tmp\n"}, {"x", "file"}},
       "IO error: folder x stands where the version has a file and holds the ignored path x/a.tmp",
       {{{"x/a.tmp", "t"}}, {"x"}}},
      {"folder ignored itself stays", {{".lirnignore", "x\n"}, {"y.txt", "y"}}, {{"x/a.txt", "a"}}, false,
       {{".lirnignore", "x\n"}, {"x", "file"}}, "", {{{".lirnignore", "x\n"}, {"x/a.txt", "a"}}, {"x"}}},
      {"a repository of its own inside", {{"x/a.txt", "a"}}, {{"x/sub/.lirn/CURRENT", "c"}}, false, {{"x", "file"}},
       "IO error: folder x stands where the version has a file and holds the ignored path x/sub/.lirn",
       {{{"x/a.txt", "a"}, {"x/sub/.lirn/CURRENT", "c"}}, {"x", "x/sub", "x/sub/.lirn"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a repository of its own, so no case sees another's files or versions.
    TempProject fresh;
    repo_test::init_repo(fresh.root());
    for (const auto& [path, content] : c.saved) {
      fresh.write(path, content);
    }
    auto saved = repo::cmd_save(fresh.root(), "saved");
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    for (const auto& [path, content] : c.untracked) {
      fresh.write(path, content);
    }
    if (c.link_inside) {
      // The link inside x goes with the folder in that case, and the outside folder is checked
      // after the loop.
      fs::create_symlink(outside.root(), fresh.root() / "x" / "lnk");
    }
    const FolderState before = folder_state(fresh.root());
    // The target is stored after the untracked files were written, so it cannot depend on them.
    auto result = repo::cmd_backtrack(fresh.root(), repo_test::store_version(fresh.root(), c.target));
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(folder_state(fresh.root()), c.after);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), lirn_gui_lib::LirnError::Kind::Io);
      EXPECT_EQ(result.error().message(), c.message);
      // A failed case must leave the folder both exactly as before and as the table expects, and
      // the cursor on the saved version.
      EXPECT_EQ(folder_state(fresh.root()), before);
      EXPECT_EQ(folder_state(fresh.root()), c.after);
      EXPECT_EQ(engine::cursor::read_current(fresh.root()), saved->hash);
    }
    EXPECT_FALSE(fresh.exists(".lirn/lock"));
  }
  expect_outside_untouched();
}

TEST_F(Backtrack, AReadOnlyFileStopsTheRestoreWithIoBeforeAnythingIsDeleted) {
  project.write("ro.txt", "same");
  project.write("loose.txt", "untracked");
  const std::string target = version({{"ro.txt", "same"}});
  // The cursor is set to a version holding an extra file, so the backtrack has work to do beyond
  // ro.txt.
  const std::string before = version({{"ro.txt", "same"}, {"other.txt", "o"}});
  ASSERT_TRUE(engine::cursor::write_current(root(), before).ok());
  // Permissions only bind a process that is not root.
  for (const fs::path& folder : {root(), root() / ".lirn"}) {
    // The folders are opened to every user so the unprivileged run can create and remove entries.
    // Only ro.txt is read-only.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  }
  ASSERT_EQ(::chmod((root() / "ro.txt").c_str(), 0444), 0);
  const auto outcome = lirn_test::run_unprivileged([&]() -> std::string {
    auto result = repo::cmd_backtrack(root(), target);
    return result.ok() ? "ok" : result.error().message();
  });
  // The write to ro.txt fails with EACCES. The untracked loose.txt is not yet deleted and the
  // cursor stays put, which shows the failure came before any deletion.
  EXPECT_EQ(outcome, std::optional<std::string>("IO error: Permission denied (os error 13)"));
  EXPECT_EQ(project.read("loose.txt"), "untracked");
  EXPECT_EQ(engine::cursor::read_current(root()), before);
  EXPECT_FALSE(project.exists(".lirn/lock"));
}

TEST_F(Backtrack, UnsafeTreesFailBeforeAnythingIsWritten) {
  // Trees are written by hand as text, one "type id name" entry per line, so names a normal save
  // would never produce can be stored.
  const std::string blob = repo_test::put_object(root(), engine::ObjectType::Blob, "evil");
  const auto tree_text = [&](const std::string& name) { return "blob " + blob + " " + name + "\n"; };
  // A .lirn entry holding this tree would put a file at .lirn/CURRENT.
  const std::string lirn_tree = repo_test::put_object(
      root(), engine::ObjectType::Tree, "blob " + blob + " CURRENT\n");
  const std::string sub_tree = repo_test::put_object(root(), engine::ObjectType::Tree, tree_text("b"));
  const struct {
    const char* label;
    std::string tree_content;
    std::string message;  // with {tree} standing for the id of the tree holding the name
  } cases[] = {
      {"empty", tree_text(""), "invalid object format: unsafe entry name \"\" in tree {tree}"},
      {"dot", tree_text("."), "invalid object format: unsafe entry name \".\" in tree {tree}"},
      {"dotdot", tree_text(".."), "invalid object format: unsafe entry name \"..\" in tree {tree}"},
      {"slash", tree_text("../../escape.txt"), "invalid object format: unsafe entry name \"../../escape.txt\" in tree {tree}"},
      {"absolute", tree_text("/tmp/x"), "invalid object format: unsafe entry name \"/tmp/x\" in tree {tree}"},
      {"backslash", tree_text("a\\b"), "invalid object format: unsafe entry name \"a\\x5cb\" in tree {tree}"},
      {"zero", tree_text(std::string("a\0b", 3)), "invalid object format: unsafe entry name \"a\\x00b\" in tree {tree}"},
      {"lirn", "tree " + lirn_tree + " .lirn\n", "invalid object format: unsafe path in version: .lirn/CURRENT"},
      {"both", "blob " + blob + " a\ntree " + sub_tree + " a\n",
       "invalid object format: path is both a file and a folder in version: a"},
  };
  project.write("keep.txt", "keep");
  const std::string before = save("before");
  const FolderState state = folder_state(root());
  const std::string current_text = project.read(".lirn/CURRENT");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string tree = repo_test::put_object(root(), engine::ObjectType::Tree, c.tree_content);
    const std::string target = repo_test::store_version_of_tree(root(), tree);
    auto result = repo::cmd_backtrack(root(), target);
    ASSERT_FALSE(result.ok());
    std::string expected = c.message;
    // The error names the tree holding the bad entry, and that tree's id is known only once it is
    // stored.
    if (const auto at = expected.find("{tree}"); at != std::string::npos) {
      expected.replace(at, 6, tree);
    }
    // Every case fails as an invalid object, with the folder and the CURRENT file unchanged, so
    // the tree is checked before any write.
    EXPECT_EQ(result.error().kind(), lirn_gui_lib::LirnError::Kind::InvalidObject);
    EXPECT_EQ(result.error().message(), expected);
    EXPECT_EQ(folder_state(root()), state);
    EXPECT_EQ(project.read(".lirn/CURRENT"), current_text);
  }
  // The relative name pointing two levels up must not have created anything outside the project.
  EXPECT_FALSE(fs::exists(root().parent_path() / "escape.txt"));
}

TEST_F(Backtrack, RefusalsChangeNothing) {
  project.write("a.txt", "a");
  const std::string saved = save("saved");
  // This version's tree names a blob that was never stored, and the backtrack must notice that
  // before it writes.
  const std::string missing_blob = repo_test::store_version_of_tree(
      root(), repo_test::put_object(root(), engine::ObjectType::Tree, "blob " + lirn_test::absent_id() + " b.txt\n"));
  const std::string disabled = version({{"z.txt", "z"}});
  // Disabling the version makes the backtrack to it a refusal.
  ASSERT_TRUE(repo::cmd_set_commit_disabled(root(), disabled, repo::DisabledState::Disabled).ok());
  const struct {
    std::string spec;
    std::string message;
  } cases[] = {
      {disabled, "this version is disabled"},
      {missing_blob, "object not found: " + lirn_test::absent_id()},
      {"~5", "no ancestor 5 (reached root)"},
      {"HEAD~x", "invalid ancestor spec: HEAD~x"},
      {"ab", "hash prefix too short (need >= 4 chars): ab"},
      {lirn_test::absent_id().substr(0, 10), "object not found: " + lirn_test::absent_id().substr(0, 10)},
  };
  const FolderState state = folder_state(root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    auto result = repo::cmd_backtrack(root(), c.spec);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(folder_state(root()), state);
    // Each refusal, from a disabled target to an unresolved short prefix, leaves the files and the
    // cursor as they were.
    EXPECT_EQ(engine::cursor::read_current(root()), saved);
  }
}

TEST_F(Backtrack, NeedsARepositoryAndAVersion) {
  TempProject bare;
  auto no_repo = repo::cmd_backtrack(bare.root(), "HEAD");
  ASSERT_FALSE(no_repo.ok());
  // A folder with no .lirn is refused.
  EXPECT_EQ(no_repo.error().message(), "not a lirn repository (.lirn/ not found)");
  auto no_versions = repo::cmd_backtrack(root(), "HEAD");
  ASSERT_FALSE(no_versions.ok());
  // A repository with no saved version has nothing for HEAD to name.
  EXPECT_EQ(no_versions.error().message(), "no commits yet");
}

TEST_F(Backtrack, WaitsForAFreshLockAndThenFailsChangingNothing) {
  project.write("a.txt", "a");
  const std::string saved = save("saved");
  project.write("a.txt", "changed");
  auto held = engine::lock::acquire_lock(root());
  ASSERT_TRUE(held.ok());
  // A short wait limit and retry pause make the held lock end the call quickly with a Locked
  // error.
  const engine::lock::LockTiming quick{std::chrono::milliseconds(300), std::chrono::milliseconds(50)};
  auto result = repo::cmd_backtrack(root(), saved, quick);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), lirn_gui_lib::LirnError::Kind::Locked);
  // The unsaved change is still in place, so nothing was restored while the lock was held.
  EXPECT_EQ(project.read("a.txt"), "changed");
  // The lock is released explicitly so the folder is left unlocked.
  EXPECT_TRUE(engine::lock::release_lock(root(), std::move(*held)).ok());
}

TEST_F(Backtrack, EmptyFoldersGoButIgnoredOnesLinksToFoldersAndTheRepositoryStay) {
  project.write("a.txt", "a");
  const std::string saved = save("saved");
  fs::create_directories(root() / "e1" / "e2");
  project.write(".lirnignore", "ignored_empty\n");
  fs::create_directories(root() / "ignored_empty");
  fs::create_symlink(outside.root(), root() / "link_to_folder");
  ASSERT_TRUE(repo::cmd_backtrack(root(), saved).ok());
  // e1 and e2 are empty and neither tracked nor ignored, so both go. The empty folder named in the
  // ignore file is the only folder left.
  EXPECT_EQ(folder_state(root()).folders, std::set<std::string>{"ignored_empty"});
  EXPECT_TRUE(fs::is_symlink(root() / "link_to_folder"));
  // The link to a folder stays as a link, and the repository's own folders stay in place.
  EXPECT_TRUE(fs::is_directory(root() / ".lirn" / "objects"));
  expect_outside_untouched();
}

// A file proven to hold its blob already keeps its bytes and its time; any doubt means a write.
// Afterwards the index holds an entry matching every file of the version, so the next status
// reads nothing that was not written.
TEST_F(Backtrack, FilesAlreadyInPlaceAreLeftAloneAndTheIndexMatchesEveryFile) {
  const std::int64_t future = std::time(nullptr) + 3600;  // never older than any index written now
  const struct {
    const char* path;
    std::string saved;        // content in the saved version, restored by the backtrack
    std::int64_t saved_time;  // the file's time when saved
    std::string before;       // content right before the backtrack, with its time kept
    bool written;
  } files[] = {
      {"same.txt", "same", repo_test::k_past, "same", false},
      {"d/same.txt", "deeper", repo_test::k_past, "deeper", false},
      {"other size.txt", "saved", repo_test::k_past, "longer now", true},
      // Not older than the index: only the content proves it.
      {"racy same.txt", "racy", future, "racy", false},
      {"racy changed.txt", "racy", future, "RACY", true},
      {"link/x.txt", "x", repo_test::k_past, "x", true},  // its folder becomes a link below
  };
  for (const auto& f : files) {
    project.write(f.path, f.saved);
    repo_test::set_mtime(root() / f.path, f.saved_time);
  }
  const std::string saved_id = save("saved");
  // The time is set back to the saved one, so only the size or the bytes can show a change.
  for (const auto& f : files) {
    project.write(f.path, f.before);
    repo_test::set_mtime(root() / f.path, f.saved_time);
  }
  // The folder link moves into the outside folder and a link takes its place, so link/x.txt is
  // reached only through a link.
  fs::rename(root() / "link", outside.root() / "link");
  fs::create_symlink(outside.root() / "link", root() / "link");

  ASSERT_TRUE(repo::cmd_backtrack(root(), saved_id).ok());
  const auto index = engine::snapshot::load_snapshot_index(root());
  // The version's flattened tree gives the blob id each index entry must carry.
  const auto version_files = engine::snapshot::flatten_tree(
      root(), engine::object::parse_commit(engine::store::read_object(root(), saved_id)->second)->tree,
      engine::snapshot::EntryNames::Checked);
  ASSERT_TRUE(version_files.ok());
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    EXPECT_EQ(project.read(f.path), f.saved);
    struct stat st {};
    ASSERT_EQ(::lstat((root() / f.path).c_str(), &st), 0);
    // The modification time moved exactly for the files the table marks as written.
    EXPECT_EQ(st.st_mtim.tv_sec != f.saved_time, f.written);
    const auto entry = index.files.find(f.path);
    ASSERT_NE(entry, index.files.end());
    // Each entry holds the size and modification time read by lstat after the backtrack, and the
    // blob id from the version, so a later status can trust it without reading the file.
    EXPECT_EQ(entry->second, (engine::snapshot::SnapshotIndexEntry{
                                 static_cast<std::uint64_t>(st.st_size),
                                 engine::snapshot::modified_nanos(engine::snapshot::FileMeta{
                                     0, st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}),
                                 version_files->at(f.path)}));
  }
  // The index has an entry for every file of the version and no others.
  EXPECT_EQ(index.files.size(), std::size(files));
  // The link was replaced by a real folder, and the file behind the old link still has its old
  // content.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root() / "link")));
  EXPECT_EQ(lirn_test::read_file(outside.root() / "link" / "x.txt"), "x");
  auto status = repo::cmd_status(root());
  ASSERT_TRUE(status.ok());
  // The status afterwards is clean, because every file matches its index entry.
  EXPECT_TRUE(status->is_clean);
}

// Contents beyond the memory budget are read twice: once to check them all before anything is
// written, again when their file is written. Either way the folder ends up holding the version,
// and a blob that cannot be read leaves it as it was.
TEST_F(Backtrack, ContentsBeyondTheMemoryBudgetAreCheckedFirstAndWrittenAsRead) {
  const std::map<std::string, std::string> contents = {{"a.txt", "aaaa"}, {"d/b.txt", "bbbb"}, {"d/e/c.txt", "cc"}};
  const std::string target = version(contents);
  engine::snapshot::FlatTree files;
  // walk_tree gives the path-to-blob map that restore_files_to_workdir takes, bypassing the
  // command.
  ASSERT_TRUE(engine::snapshot::walk_tree(
                  root(), engine::object::parse_commit(engine::store::read_object(root(), target)->second)->tree, "", files)
                  .ok());
  // Budgets of zero, five bytes and 1 MiB. The first holds no content, the second less than the
  // contents together (4+4+2 = 10 bytes), the last all of them.
  for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{1} << 20}) {
    SCOPED_TRACE(budget);
    fs::remove_all(root() / "d");
    project.write("a.txt", "old");
    project.write("loose.txt", "untracked");
    auto broken = files;
    // The id names no stored blob, so the restore can only fail once it tries to read this file's
    // contents.
    broken["z.txt"] = std::string(64, 'e');  // read last: beyond any budget that holds the rest
    const auto failed = repo::restore_files_to_workdir(root(), broken, budget);
    ASSERT_FALSE(failed.ok());
    // The failed restore wrote nothing and deleted nothing: a.txt keeps its old bytes and
    // loose.txt is still there.
    EXPECT_EQ(folder_state(root()), (FolderState{{{"a.txt", "old"}, {"loose.txt", "untracked"}}, {}}));
    ASSERT_TRUE(repo::restore_files_to_workdir(root(), files, budget).ok());
    // The successful restore writes all three files, creates d and d/e, and deletes the untracked
    // loose.txt.
    EXPECT_EQ(folder_state(root()), (FolderState{contents, {"d", "d/e"}}));
  }
}

}  // namespace

// The backtrack as the command runs it, right after its status found the folder clean: it costs
// what the two versions differ by. 30 folders of 10 files; the versions differ in one file of
// each of four folders (changed, changed, deleted, added).
class BacktrackAfterCleanStatus : public Backtrack {
 protected:
  // Ids of the two saved versions: first holds the 300 original files, second holds the four
  // changes.
  std::string first;
  std::string second;
  void SetUp() override {
    Backtrack::SetUp();
    for (int f = 0; f < 30; ++f) {
      for (int i = 0; i < 10; ++i) {
        const std::string name = "d" + std::to_string(f) + "/f" + std::to_string(i) + ".txt";
        // The content is "file " followed by f*10+i, so d3/f1.txt holds "file 31" and d17/f4.txt
        // holds "file 174".
        project.write(name, "file " + std::to_string(f * 10 + i));
      }
    }
    first = save("first");
    project.write("d3/f1.txt", "changed");
    project.write("d17/f4.txt", "changed too");
    project.remove("d25/f9.txt");
    project.write("d29/new.txt", "new");
    second = save("second");
  }
  void status_is_clean() {
    // A normal status on a clean folder, run just before the backtrack as the command itself does.
    auto status = repo::build_status(root(), repo::StatusMode::Normal);
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_TRUE(status->is_clean);
  }
  lirn_gui_lib::Result<repo::BacktrackResult> backtrack_to(const std::string& target) {
    // The guard collects tracked paths whose bytes differ from their version. The IndexEntry proof
    // lets the backtrack take a matching index entry as proof that a file is in place.
    repo::UnsavedGuard guard;
    return repo::cmd_backtrack(root(), target, {}, &guard, repo::InPlaceProof::IndexEntry);
  }
};

TEST_F(BacktrackAfterCleanStatus, ReadsTreesAndLooksAtFilesOnlyWhereTheVersionsDiffer) {
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "back to the second version" : "to the first version");
    status_is_clean();
    // The hooks are counters that only grow, so each test reads them before the backtrack and
    // compares the differences after.
    const std::uint64_t trees = engine::snapshot::test_hooks::trees_read();
    const std::uint64_t considered = repo::test_hooks::restore_files_considered();
    const std::uint64_t compared = repo::test_hooks::tracked_files_compared();
    auto result = backtrack_to(back ? second : first);
    ASSERT_TRUE(result.ok()) << result.error().message();
    // Both root trees and both sides of the four folders: never the 26 folders alike.
    EXPECT_LE(engine::snapshot::test_hooks::trees_read() - trees, 10u);
    // The three files of each side that differ; never the 300 alike.
    EXPECT_LE(repo::test_hooks::restore_files_considered() - considered, 6u);
    // Only the files written over or deleted are read for unsaved changes.
    EXPECT_EQ(repo::test_hooks::tracked_files_compared() - compared, 3u);
    // Going to the first version restores the original contents, and returning to the second
    // brings the changes back.
    EXPECT_EQ(project.read("d3/f1.txt"), back ? "changed" : "file 31");
    EXPECT_EQ(project.read("d17/f4.txt"), back ? "changed too" : "file 174");
    EXPECT_EQ(project.exists("d25/f9.txt"), !back);
    EXPECT_EQ(project.exists("d29/new.txt"), back);
    // A file alike in both versions keeps its content whichever way the backtrack goes.
    EXPECT_EQ(project.read("d12/f5.txt"), "file 125");
    EXPECT_EQ(engine::cursor::read_current(root()), back ? second : first);
    // After each backtrack the index again matches every file, so a new status is clean.
    status_is_clean();
  }
}

TEST_F(BacktrackAfterCleanStatus, AFileOfTheVersionRemovedSinceTheStatusIsWrittenBack) {
  status_is_clean();
  // Even a file outside what differs must be noticed as missing and written back.
  project.remove("d12/f5.txt");  // the same in both versions: outside what differs
  auto result = backtrack_to(first);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(project.read("d12/f5.txt"), "file 125");
  EXPECT_EQ(project.read("d3/f1.txt"), "file 31");
  EXPECT_FALSE(project.exists("d29/new.txt"));
  // The rewritten file is entered in the index, so the status stays clean.
  status_is_clean();
}

TEST_F(BacktrackAfterCleanStatus, AChangedFileAboutToBeReplacedStopsItBeforeAnythingIsWritten) {
  status_is_clean();
  // Same size and time as saved: the index cannot tell, only the bytes do.
  struct stat before {};
  ASSERT_EQ(::stat((root() / "d3/f1.txt").c_str(), &before), 0);
  // "CHANGED" has the same length as "changed", and resetting both times below leaves size and
  // time as the index recorded them.
  project.write("d3/f1.txt", "CHANGED");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root() / "d3/f1.txt").c_str(), times, 0), 0);
  repo::UnsavedGuard guard;
  auto result = repo::cmd_backtrack(root(), first, {}, &guard, repo::InPlaceProof::IndexEntry);
  ASSERT_FALSE(result.ok());
  // The bytes differ from the version, so the backtrack refuses with the unsaved-changes error
  // instead of writing over them.
  EXPECT_EQ(result.error().message(), repo::unsaved_changes_error().message());
  // The guard names only the changed file, the one the backtrack would replace.
  EXPECT_EQ(guard.changed, std::vector<std::string>{"d3/f1.txt"});
  EXPECT_EQ(project.read("d3/f1.txt"), "CHANGED");
  EXPECT_EQ(project.read("d17/f4.txt"), "changed too");
  // Nothing was written: both changed files keep their bytes and the cursor stays on the second
  // version.
  EXPECT_EQ(engine::cursor::read_current(root()), second);
}

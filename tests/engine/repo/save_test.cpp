/*
 * Tests for the save command, which stores a commit of the folder's snapshot, moves CURRENT to it
 * and returns the new id, its seven-character short form, the stored message and a status taken
 * after the save. The fixture makes a repository in a fresh temporary project and reads commits
 * back from the store to check their parents, messages and times. Further tests cover the refusal
 * of an unchanged folder, line breaks and invalid UTF-8 in messages, links, a held lock, the
 * status fallback after a save, and files vanishing between the listing and the reads, driven by a
 * snapshot hook.
 */
#include "engine/repo/save.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/repo/commit_message.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/status.hpp"
#include "engine/snapshot/snapshot.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "repo_test_util.hpp"
#include "support/temp_project.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;

class Save : public ::testing::Test {
 protected:
  TempProject project;
  const fs::path& root() const { return project.root(); }
  void SetUp() override { repo_test::init_repo(root()); }

  // Reads an object back by id and parses it as a commit, recording a failure if it is missing or
  // of another type.
  engine::CommitData read_commit(const std::string& id) {
    auto object = engine::store::read_object(root(), id);
    EXPECT_TRUE(object.ok());
    EXPECT_EQ(object->first, engine::ObjectType::Commit);
    return *engine::object::parse_commit(object->second);
  }
};

TEST_F(Save, StoresAVersionMovesCurrentAndReportsACleanStatus) {
  project.write("a.txt", "a");
  project.write("d/b.txt", "b");
  auto first = repo::cmd_save(root(), "first");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->short_hash, first->hash.substr(0, 7));
  EXPECT_EQ(first->message, "first");
  // Right after a save, the status names the new version and has empty new, modified and deleted
  // lists.
  EXPECT_EQ(first->status, (repo::StatusResult{first->hash, first->short_hash, {}, {}, {}, true}));
  EXPECT_EQ(engine::cursor::read_current(root()), first->hash);
  const engine::CommitData commit = read_commit(first->hash);
  EXPECT_TRUE(commit.parents.empty());
  EXPECT_EQ(commit.message, "first");
  // The commit time comes from the clock at the save, allowed to be up to a minute away from now.
  EXPECT_NEAR(static_cast<double>(commit.timestamp), static_cast<double>(std::time(nullptr)), 60.0);
  // The lock is gone by the time cmd_save returns.
  EXPECT_FALSE(project.exists(".lirn/lock"));

  project.write("a.txt", "changed");
  auto second = repo::cmd_save(root(), "second");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(read_commit(second->hash).parents, std::vector<std::string>{first->hash});
}

TEST_F(Save, UnchangedFolderIsRefusedAfterRefreshingTheIndex) {
  project.write("a.txt", "a");
  ASSERT_TRUE(repo::cmd_save(root(), "m").ok());
  // Removing the index leaves the unchanged check nothing to rest on; the save must compare
  // contents, and it writes a fresh index even though it refuses.
  project.remove(".lirn/index.json");
  auto again = repo::cmd_save(root(), "m");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "nothing to save, working directory unchanged");
  EXPECT_TRUE(project.exists(".lirn/index.json"));
  EXPECT_FALSE(project.exists(".lirn/lock"));
}

TEST_F(Save, EmptyFolderStoresTheEmptyTreeOnce) {
  auto first = repo::cmd_save(root(), "");
  ASSERT_TRUE(first.ok());
  // With no files the tree is the empty tree, whose id is the hash of an empty tree object; a
  // second save finds the same tree and is refused.
  EXPECT_EQ(read_commit(first->hash).tree, engine::object::hash_object(engine::ObjectType::Tree, ""));
  EXPECT_FALSE(repo::cmd_save(root(), "").ok());
}

TEST_F(Save, MessagesAreStoredAsOneLine) {
  const struct {
    const char* name;
    std::string given;
    std::string stored;
  } cases[] = {
      {"empty", "", "lirn save"},
      {"blanks", "   ", "   "},
      {"untrimmed", " x ", " x "},
      {"line breaks", "fix\nparent " + std::string(64, 'a') + "\r\ntimestamp 5\rtree x",
       "fix parent " + std::string(64, 'a') + "  timestamp 5 tree x"},
      {"not UTF-8", "caf\xe9", "caf\xef\xbf\xbd"},
  };
  // n counts the rounds; writing it into f.txt makes each save differ from the one before, so none
  // is refused as unchanged.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project.write("f.txt", std::to_string(++n));
    auto saved = repo::cmd_save(root(), c.given);
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    // "" becomes "lirn save", blanks are kept as given, each line break character becomes one
    // blank (so "\r\n" gives two), and the byte 0xE9, invalid on its own, becomes the UTF-8
    // replacement character.
    EXPECT_EQ(saved->message, c.stored);
    const engine::CommitData commit = read_commit(saved->hash);
    EXPECT_EQ(commit.message, c.stored);
    // Only the first round has no parent: "parent ..." after a line break stays inside the one
    // message line rather than becoming a header.
    EXPECT_EQ(commit.parents.size(), n == 1 ? 0u : 1u) << "the message cannot add parents";
    // Likewise "timestamp 5" inside the message does not set the commit time.
    EXPECT_NE(commit.timestamp, 5);
  }
}

TEST(CommitMessage, ReplacesEveryLineBreakByABlank) {
  EXPECT_EQ(repo::commit_message_line("a\r\nb\nc\rd"), "a  b c d");
  EXPECT_EQ(repo::commit_message_line("plain"), "plain");
}

TEST_F(Save, WithoutCurrentTheVersionHasNoParentEvenWhenUnchanged) {
  project.write("a.txt", "a");
  ASSERT_TRUE(repo::cmd_save(root(), "m").ok());
  // Without CURRENT there is no version to compare against, so the same content is saved again as
  // a version with no parent.
  project.remove(".lirn/CURRENT");
  auto again = repo::cmd_save(root(), "m");
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_TRUE(read_commit(again->hash).parents.empty());
}

TEST_F(Save, CurrentNamingNoCommitIsStillTheParent) {
  const std::string missing(64, 'c');
  // CURRENT names an id of 64 'c' characters that was never stored; the save still records it as
  // the parent.
  ASSERT_TRUE(engine::cursor::write_current(root(), missing).ok());
  auto saved = repo::cmd_save(root(), "m");  // an empty folder: no unchanged test applies
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(read_commit(saved->hash).parents, std::vector<std::string>{missing});
}

TEST_F(Save, LinkToAFolderFailsTheSave) {
  fs::create_directories(root() / "real");
  fs::create_directory_symlink("real", root() / "link");
  auto saved = repo::cmd_save(root(), "m");
  ASSERT_FALSE(saved.ok());
  // The link to a folder is read as a file, so the save fails with the system's "Is a directory"
  // error.
  EXPECT_EQ(saved.error().message(), "cannot read link while saving snapshot: Is a directory (os error 21)");
  // The failed save leaves CURRENT unmoved and the lock released.
  EXPECT_EQ(engine::cursor::read_current(root()), "");
  EXPECT_FALSE(project.exists(".lirn/lock"));
}

TEST_F(Save, LinkToAFileIsStoredAndTheFolderIsCleanAfterwards) {
  project.write("t.txt", "t");
  fs::create_symlink("t.txt", root() / "l.txt");
  auto saved = repo::cmd_save(root(), "m");
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_TRUE(saved->status.is_clean);
  // Refusing the second save shows that the status and the unchanged test treat the link the same
  // way as the save stored it.
  auto again = repo::cmd_save(root(), "m");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "nothing to save, working directory unchanged");
}

TEST(SaveCommand, RefusesAFolderWithoutRepository) {
  TempProject project;
  auto saved = repo::cmd_save(project.root(), "m");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "not a lirn repository (.lirn/ not found)");
  // The refusal creates no .lirn folder.
  EXPECT_FALSE(project.exists(".lirn"));
}

TEST_F(Save, HeldLockFailsAfterTheWaitAndChangesNothing) {
  project.write("a.txt", "a");
  auto held = engine::lock::RepoLock::acquire(root());
  ASSERT_TRUE(held.ok());
  // The wait is cut to 50 ms with a retry every 10 ms, so the failure comes after about 50 ms.
  engine::lock::LockTiming quick;
  quick.wait_limit = std::chrono::milliseconds(50);
  quick.retry_pause = std::chrono::milliseconds(10);
  auto saved = repo::cmd_save(root(), "m", quick);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(),
            "repository is locked: repository is locked by another lirn process. Delete .lirn/lock manually if sure.");
  EXPECT_EQ(engine::cursor::read_current(root()), "");
  // No index is written: the save stops before taking a snapshot.
  EXPECT_FALSE(project.exists(".lirn/index.json"));
}

// After the pointer moved, the save has happened: a strict status that fails is replaced by the
// normal one instead of reporting the save as failed.
TEST_F(Save, StatusAfterAChangeFallsBackToTheNormalMode) {
  project.write("a.txt", "a");
  // Stamped in the past so the index written by the save is newer than the file and vouches for
  // it.
  repo_test::set_mtime(root() / "a.txt", repo_test::k_past);
  auto saved = repo::cmd_save(root(), "m");
  ASSERT_TRUE(saved.ok());
  // Mode 0 makes a.txt unreadable to the unprivileged child.
  ASSERT_EQ(::chmod((root() / "a.txt").c_str(), 0), 0);
  auto seen = lirn_test::run_unprivileged([&]() -> std::string {
    auto strict = repo::build_status(root(), repo::StatusMode::Strict);
    auto after = repo::build_status_after_change(root());
    return (strict.ok() ? std::string("strict ok") : strict.error().message()) + "|" +
           (after.ok() ? (after->is_clean ? "clean" : "dirty") : after.error().message());
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen,
            "cannot read a.txt while checking status: Permission denied (os error 13)|clean");
}

}  // namespace

namespace {

// A file that changed after a snapshot read it shows in the strict status, however the change
// was made: the strict status reads every file and vouches for none by its size and time.
TEST_F(Save, StrictStatusListsEveryFileChangedSinceTheSnapshotReadIt) {
  // now stands for a file time equal to the moment of the snapshot, where size and time alone
  // cannot show a change.
  const std::int64_t now = std::time(nullptr);
  const struct {
    const char* name;
    std::int64_t saved_time;  // the file's time when the snapshot reads it
    std::string after;        // what the file holds by the time the status looks
    std::int64_t after_time;
  } cases[] = {
      {"grown", repo_test::k_past, "changed!", repo_test::k_past},
      {"same size, time moved", repo_test::k_past, "changed", repo_test::k_past + 1},
      {"same size and time, changed just now", now, "changed", now},
      {"same size and time, settled long ago", repo_test::k_past, "changed", repo_test::k_past},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from "initial", 7 bytes; "changed!" is 8 bytes, while "changed" is 7, so
    // in three cases the size stays the same.
    project.write("a.txt", "initial");
    repo_test::set_mtime(root() / "a.txt", c.saved_time);
    auto tree = engine::snapshot::build_snapshot(root());
    ASSERT_TRUE(tree.ok());
    const std::string tree_id = *tree;
    ASSERT_TRUE(engine::cursor::write_current(root(), repo_test::store_commit(root(), tree_id, {}, "m", 1)).ok());
    project.write("a.txt", c.after);
    repo_test::set_mtime(root() / "a.txt", c.after_time);
    // a.txt is expected in every case, including the two where both size and time match what the
    // snapshot saw.
    auto strict = repo::build_status_after_change(root());
    ASSERT_TRUE(strict.ok());
    EXPECT_EQ(strict->modified_files, std::vector<std::string>{"a.txt"});
  }
}

// Files removed between the save's listing of the folder and its reads (a tool replacing a file
// through a temporary one): the save succeeds without them, and what it reports agrees with
// what it stored.
void remove_tracked_and_new(const fs::path& root) {
  fs::remove(root / "tracked.txt");
  fs::remove(root / "new.tmp");
}

TEST_F(Save, FilesRemovedWhileSavingAreLeftOutAndTheStatusAgrees) {
  project.write("a.txt", "a");
  project.write("tracked.txt", "t");
  ASSERT_TRUE(repo::cmd_save(root(), "first").ok());
  project.write("a.txt", "changed");
  project.write("new.tmp", "half written");
  // The hook runs after the snapshot lists the folder and before it reads the files; it is cleared
  // right after so no later save runs it.
  engine::snapshot::test_hooks::set_after_listing_hook(remove_tracked_and_new);
  auto saved = repo::cmd_save(root(), "second");
  engine::snapshot::test_hooks::set_after_listing_hook(nullptr);
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(saved->status, (repo::StatusResult{saved->hash, saved->short_hash, {}, {}, {}, true}));
  auto files = repo::commit_files(root(), saved->hash);
  ASSERT_TRUE(files.ok());
  // Only a.txt is stored: tracked.txt, saved before, is left out along with new.tmp.
  EXPECT_EQ(files->size(), 1u);
  EXPECT_TRUE(files->count("a.txt"));
  const auto index = engine::snapshot::load_snapshot_index(root());
  // The index matches the stored tree, holding a.txt alone.
  EXPECT_EQ(index.files.size(), 1u);
  EXPECT_TRUE(index.files.count("a.txt"));
}

}  // namespace

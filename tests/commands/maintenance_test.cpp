/*
 * Tests the repository statistics report and the removal of unreachable objects by calling both
 * functions directly on a repository built by RepoFixture, without the dispatcher. The fixture
 * writes blobs, trees, deltas and commits into the store, sets the current version and damages or
 * deletes object files, so each test builds exactly the store it needs. The statistics tests check
 * counts, sizes, the two largest-file lists and the JSON field order. The removal tests check what
 * is deleted and what is kept, the single log entry each run writes, and that the lock file is
 * gone afterwards. Every refusal must leave the store as it was.
 */
#include "commands/maintenance.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/reachability.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/store/store.hpp"
#include "support/repo_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_gui_lib::commands::gc_unreachable_impl;
using lirn_gui_lib::commands::GcResult;
using lirn_gui_lib::commands::RepoLargeFile;
using lirn_gui_lib::commands::repo_maintenance_impl;
using lirn_gui_lib::commands::RepoMaintenance;
using lirn_gui_lib::engine::ObjectType;
using lirn_gui_lib::engine::store::format_size;
using lirn_test::absent_id;
using lirn_test::RepoFixture;
using Line = RepoFixture::LogLine;

// Returns the report. On failure it records the error text and returns an empty report, so the
// caller's checks still run and fail against zeros.
RepoMaintenance stats(const RepoFixture& repo) {
  auto report = repo_maintenance_impl(repo.root());
  EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.error().message());
  return report.ok() ? *report : RepoMaintenance{};
}

// fs::file_size throws on a missing file, so it is only called on files that exist.
std::uint64_t size_of(const fs::path& path) { return fs::file_size(path); }

std::vector<std::string> paths(const std::vector<RepoLargeFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) {
    out.push_back(file.path);
  }
  return out;
}

// One version is stored as three objects, all reached from the current version. Nothing is
// unreachable, the largest list holds all three because eight is the cap, and the removal run
// still writes its log entry and releases the lock.
TEST(RepoMaintenance, OneVersionHasNothingUnreachable) {
  RepoFixture repo;
  const std::string id = repo.version("content", {}, 1);
  repo.set_current(id);
  const RepoMaintenance report = stats(repo);
  EXPECT_EQ(report.object_count, 3u);
  EXPECT_EQ(report.reachable_object_count, 3u);
  EXPECT_EQ(report.unreachable_object_count, 0u);
  EXPECT_EQ(report.unreachable_size, 0u);
  EXPECT_EQ(report.unreachable_size_display, "0 B");
  EXPECT_EQ(report.largest_objects.size(), 3u);

  auto removed = gc_unreachable_impl(repo.root());
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(to_json(*removed).dump(), R"({"removed_count":0,"removed_size":0,"removed_size_display":"0 B"})");
  EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"gc_unreachable", "removed 0 unreachable objects (0 B)", true}}));
  EXPECT_FALSE(repo.project().exists(".lirn/lock"));
}

// A single orphan blob and no version: total_size and unreachable_size are the same number, and
// the object path is .lirn/objects/, the id's first two characters, "/" and the rest of the id. A
// 2048-byte working file is shown as "2.0 KiB".
TEST(RepoMaintenance, SerialisesEveryFieldInOrder) {
  RepoFixture repo;
  const std::string id = repo.blob("orphan");
  repo.project().write("big.bin", std::string(2048, 'z'));
  const std::uint64_t size = size_of(repo.object_file(id));
  const std::string object_path = ".lirn/objects/" + id.substr(0, 2) + "/" + id.substr(2);
  // The size followed by the opening of the next key, reused at both places where the two sizes
  // appear.
  const std::string sized = std::to_string(size) + ",\"" ;
  EXPECT_EQ(to_json(stats(repo)).dump(),
            "{\"object_count\":1,\"total_size\":" + sized + "total_size_display\":\"" + format_size(size) +
                "\",\"reachable_object_count\":0,\"unreachable_object_count\":1,\"unreachable_size\":" + sized +
                "unreachable_size_display\":\"" + format_size(size) + "\",\"largest_objects\":[{\"path\":\"" +
                object_path + "\",\"size\":" + std::to_string(size) + ",\"size_display\":\"" + format_size(size) +
                "\"}],\"large_workdir_files\":[{\"path\":\"big.bin\",\"size\":2048,\"size_display\":\"2.0 KiB\"}]}");
}

TEST(RepoMaintenance, OrphanedObjectsAreCountedAndRemoved) {
  RepoFixture repo;
  // A save that failed after storing its files leaves their blobs and tree behind.
  const std::string current = repo.version("kept", {}, 1);
  repo.set_current(current);
  const std::string orphan_blob = repo.blob(std::string(3000, 'q'));
  const std::string orphan_tree = repo.tree({{"blob", orphan_blob, "q.txt"}});
  const std::uint64_t orphan_size = size_of(repo.object_file(orphan_blob)) + size_of(repo.object_file(orphan_tree));
  // A leftover temporary file of an interrupted write is no object, but it is a file the store
  // holds: counted with the files, never as reachable or unreachable.
  const fs::path leftover = repo.object_file(orphan_blob).parent_path() / ".lirn-tmp-Xy12Ab";
  lirn_test::write_file(leftover, "partial");

  const RepoMaintenance report = stats(repo);
  // 6 = the version's 3 objects + the orphan blob + the orphan tree + the leftover file; reachable
  // 3 + unreachable 2 = 5, so the leftover is counted only among the files.
  EXPECT_EQ(report.object_count, 6u);
  EXPECT_EQ(report.reachable_object_count, 3u);
  EXPECT_EQ(report.unreachable_object_count, 2u);
  EXPECT_EQ(report.unreachable_size, orphan_size);
  EXPECT_EQ(report.unreachable_size_display, format_size(orphan_size));

  auto removed = gc_unreachable_impl(repo.root());
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->removed_count, 2u);
  EXPECT_EQ(removed->removed_size, orphan_size);
  EXPECT_FALSE(repo.has_object(orphan_blob));
  EXPECT_FALSE(repo.has_object(orphan_tree));
  EXPECT_TRUE(repo.has_object(current));
  EXPECT_TRUE(fs::exists(repo.object_file(orphan_blob).parent_path()));  // shard folders stay
  EXPECT_FALSE(fs::exists(leftover));  // no writer can own it while the lock is held
  EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"gc_unreachable",
                                                  "removed 2 unreachable objects (" + format_size(orphan_size) + ")",
                                                  true}}));
  // A second statistics run after removal finds nothing unreachable.
  EXPECT_EQ(stats(repo).unreachable_object_count, 0u);
}

// Fifty deltas, each based on the previous link. The version reaches only the newest one, so every
// base must be kept. The current version's parent is an id with no object, and old_version is
// referenced by no other version, yet both are kept.
TEST(RepoMaintenance, KeepsWholeDeltaChainsAndEveryVersionWhateverItsParents) {
  RepoFixture repo;
  std::string content(500, 'a');
  std::vector<std::string> chain{repo.blob(content)};
  // Each step appends one letter, cycling a to z by i % 26, and stores the new content as a delta
  // over the previous link.
  for (int i = 0; i < 50; ++i) {
    std::string next = content + char('a' + i % 26);
    chain.push_back(repo.delta(next, chain.back(), content));
    content = std::move(next);
  }
  // The version holding the newest link is unreferenced by any other; every version is a root.
  const std::string old_version = repo.version("old", {}, 1);
  repo.set_current(repo.commit(repo.tree({{"blob", chain.back(), "f"}}), {absent_id()}, 2));

  EXPECT_EQ(stats(repo).unreachable_object_count, 0u);
  auto removed = gc_unreachable_impl(repo.root());
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->removed_count, 0u);
  for (const auto& id : chain) {
    EXPECT_TRUE(repo.has_object(id));
  }
  EXPECT_TRUE(repo.has_object(old_version));
}

// With the tree's file deleted, two files remain: the blob and the commit. The commit and the
// missing tree it names count as reachable (2). The blob, now reached by nothing, counts as
// unreachable (1). So reachable plus unreachable can exceed the file count.
TEST(RepoMaintenance, MissingTreeCountsAsReachable) {
  RepoFixture repo;
  const std::string tree = repo.tree({{"blob", repo.blob("x"), "x"}});
  repo.set_current(repo.commit(tree, {}, 1));
  repo.remove_object(tree);
  const RepoMaintenance report = stats(repo);
  EXPECT_EQ(report.object_count, 2u);
  EXPECT_EQ(report.reachable_object_count, 2u);
  EXPECT_EQ(report.unreachable_object_count, 1u);
}

// Ten files of 100 bytes are written from f9 down to f0, so the write order differs from the path
// order. Equal sizes sort by path, so f0 to f6 follow huge.txt and the list stops at eight; f7 to
// f9 and the 1-byte small.txt fall off. Twelve blobs of i * 40 bytes give more than eight objects.
TEST(RepoMaintenance, LargestListsAreSortedBySizeThenPathAndCutToEight) {
  RepoFixture repo;
  for (int i = 9; i >= 0; --i) {
    repo.project().write("same/f" + std::to_string(i) + ".txt", std::string(100, 'x'));
  }
  repo.project().write("small.txt", "s");
  repo.project().write("huge.txt", std::string(5000, 'h'));
  std::vector<std::string> blobs;
  for (int i = 0; i < 12; ++i) {
    blobs.push_back(repo.blob(std::string(static_cast<std::size_t>(i) * 40, char('a' + i))));
  }
  const RepoMaintenance report = stats(repo);
  EXPECT_EQ(paths(report.large_workdir_files),
            (std::vector<std::string>{"huge.txt", "same/f0.txt", "same/f1.txt", "same/f2.txt", "same/f3.txt",
                                      "same/f4.txt", "same/f5.txt", "same/f6.txt"}));
  ASSERT_EQ(report.largest_objects.size(), 8u);
  for (std::size_t i = 1; i < report.largest_objects.size(); ++i) {
    const auto& a = report.largest_objects[i - 1];
    const auto& b = report.largest_objects[i];
    // Each neighbour pair must be strictly larger first, or equal in size with the smaller path
    // first.
    EXPECT_TRUE(a.size > b.size || (a.size == b.size && a.path < b.path)) << a.path << " " << b.path;
  }
  for (const auto& object : report.largest_objects) {
    // An object's path is relative to the project root, and its size matches the file on disk.
    EXPECT_EQ(object.size, size_of(repo.root() / object.path)) << object.path;
    EXPECT_EQ(object.size_display, format_size(object.size));
  }
}

// "build/" hides build/out.bin, while the "a/b" line leaves a/b/listed.bin listed. The top-level
// .lirn is skipped but a nested sub/.lirn is not, and neither the symlink nor .lirnignore appears.
// The list runs by size: 8000, 50, 10.
TEST(RepoMaintenance, WorkingFolderFilesFollowTheIgnoreRulesPathByPath) {
  RepoFixture repo;
  repo.project().write(".lirnignore", "build/\na/b\n");
  repo.project().write("build/out.bin", std::string(9000, 'b'));
  repo.project().write("a/b/listed.bin", std::string(8000, 'c'));
  repo.project().write("plain.txt", std::string(10, 'p'));
  repo.project().write(".lirn/big-inside-repo", std::string(20000, 'r'));
  repo.project().write("sub/.lirn/nested.bin", std::string(50, 'n'));
  fs::create_symlink(repo.root() / "a/b/listed.bin", repo.root() / "link.bin");
  EXPECT_EQ(paths(stats(repo).large_workdir_files),
            (std::vector<std::string>{"a/b/listed.bin", "sub/.lirn/nested.bin", "plain.txt"}));
}

// Both functions refuse with the same text and create no .lirn folder.
TEST(RepoMaintenance, BothCommandsRefuseAFolderWithoutRepository) {
  lirn_test::TempProject plain;
  auto report = repo_maintenance_impl(plain.root());
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message(), "not a lirn repository (.lirn/ not found)");
  auto removed = gc_unreachable_impl(plain.root());
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().message(), "not a lirn repository (.lirn/ not found)");
  EXPECT_FALSE(plain.exists(".lirn"));
}

// Each row damages the store in one way. Removal must then refuse with "cannot remove unreachable
// objects: <subject> <id><reason>; nothing was removed", keep the orphan blob, log that same text
// as a failure and release the lock.
TEST(GcUnreachable, DeletesNothingWhenTheStoreCannotBeFullyJudged) {
  struct Row {
    const char* name;
    // Damages the repository; returns the id named in the refusal.
    std::function<std::string(RepoFixture&)> damage;
    std::string reason;  // the text between the id and "; nothing was removed"
    const char* subject;  // "object" or "version"
  };
  const std::vector<Row> rows = {
      {"object file that does not decompress",
       [](RepoFixture& repo) {
         // Bytes that do not decompress, written at the file path of an id that has no object.
         const std::string id = absent_id('c');
         lirn_test::write_file(repo.object_file(id), "garbage");
         return id;
       },
       " cannot be classified (unknown or damaged header)", "object"},
      {"version that does not parse",
       [](RepoFixture& repo) { return repo.put(ObjectType::Commit, "tree \xff\n"); },
       " cannot be read (invalid object format: invalid UTF-8 in commit)", "version"},
      {"delta reached from a version without its base id",
       [](RepoFixture& repo) {
         // A delta whose body has no separator, so its base id cannot be read, reached through a
         // version's tree.
         const std::string id = repo.raw(absent_id('d'), ObjectType::Delta, "no separator");
         repo.commit(repo.tree({{"blob", id, "d"}}), {}, 5);
         return id;
       },
       ", needed by a version, is damaged", "object"},
      {"tree of a version that names a version",
       [](RepoFixture& repo) {
         // A tree entry of type tree that points at a commit; the refusal names that commit as an
         // object.
         const std::string other = repo.version("other", {}, 3);
         repo.commit(repo.tree({{"tree", other, "sub"}}), {}, 4);
         return other;
       },
       ", needed by a version, is damaged", "object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RepoFixture repo;
    repo.set_current(repo.version("kept", {}, 1));
    const std::string orphan = repo.blob("orphan");
    const std::string id = row.damage(repo);
    auto removed = gc_unreachable_impl(repo.root());
    ASSERT_FALSE(removed.ok());
    const std::string text = "cannot remove unreachable objects: " + std::string(row.subject) + " " + id + row.reason +
                             "; nothing was removed";
    EXPECT_EQ(removed.error().message(), text);
    EXPECT_TRUE(repo.has_object(orphan));
    EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"gc_unreachable", text, false}}));
    EXPECT_FALSE(repo.project().exists(".lirn/lock"));
  }
}

// The current version reaches a blob whose file is gone. The run still finishes and removes only
// the orphan, so the count is 1.
TEST(GcUnreachable, ReachedObjectWithoutFileDoesNotStopTheRun) {
  RepoFixture repo;
  const std::string blob = repo.blob("gone");
  repo.set_current(repo.commit(repo.tree({{"blob", blob, "g"}}), {}, 1));
  repo.remove_object(blob);
  const std::string orphan = repo.blob("orphan");
  auto removed = gc_unreachable_impl(repo.root());
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->removed_count, 1u);
  EXPECT_FALSE(repo.has_object(orphan));
}

// The test holds the lock itself. With a 300 ms wait limit and 50 ms between retries, removal
// gives up, logs the locked text as a failure, keeps the orphan and leaves the holder's lock file
// in place.
TEST(GcUnreachable, WaitsForTheRepositoryLockAndGivesUpWithTheLockedText) {
  RepoFixture repo;
  repo.set_current(repo.version("kept", {}, 1));
  const std::string orphan = repo.blob("orphan");
  // A fresh lock of another holder: the run must not start while a save may be storing objects.
  lirn_gui_lib::engine::lock::LockTiming quick;
  quick.wait_limit = std::chrono::milliseconds(300);
  quick.retry_pause = std::chrono::milliseconds(50);
  auto held = lirn_gui_lib::engine::lock::RepoLock::acquire(repo.root(), quick);
  ASSERT_TRUE(held.ok());
  auto removed = gc_unreachable_impl(repo.root(), quick);
  ASSERT_FALSE(removed.ok());
  const std::string text =
      "repository is locked: repository is locked by another lirn process. Delete .lirn/lock manually if sure.";
  EXPECT_EQ(removed.error().message(), text);
  EXPECT_TRUE(repo.has_object(orphan));
  EXPECT_TRUE(repo.project().exists(".lirn/lock"));
  EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"gc_unreachable", text, false}}));
}

TEST(GcUnreachable, RemovesTemporaryFilesThatKilledWritersLeftInTheRepository) {
  RepoFixture repo;
  const std::string current = repo.version("kept", {}, 1);
  repo.set_current(current);
  lirn_test::TempProject outside;
  outside.write("target", "outside");
  const fs::path lirn = repo.root() / ".lirn";
  const fs::path shard = repo.object_file(current).parent_path();
  // Anything written before this time counts as old for the folder directly in .lirn.
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Row {
    fs::path path;
    bool old;        // last written an hour ago
    bool removed;
  };
  // Expected results: shard and objects-folder temporary files go regardless of age, in .lirn
  // itself only old ones go, and names without the leading dot or of other files stay.
  const Row rows[] = {
      // Every writer below .lirn holds the lock, so whatever it left is a leftover.
      {shard / ".lirn-tmp-Aa11Bb", false, true},
      {lirn / "objects" / ".lirn-tmp-Cc22Dd", false, true},
      // Directly in .lirn a lock-free writer (the disabled list) may be at work: only old ones go.
      {lirn / ".lirn-tmp-Ee33Ff", true, true},
      {lirn / ".lirn-tmp-Gg44Hh", false, false},
      // Not temporary files.
      {shard / "lirn-tmp-Ii55Jj", true, false},
      {lirn / "config", true, false},
  };
  // Every row's file is written first, then the "old" ones are backdated by an hour.
  for (const Row& row : rows) {
    lirn_test::write_file(row.path, "partial");
    if (row.old) {
      fs::last_write_time(row.path, an_hour_ago);
    }
  }
  // A symlink with a temporary-file name pointing outside the repository: it must stay, and its
  // target must stay unchanged.
  fs::create_symlink(outside.root() / "target", shard / ".lirn-tmp-Kk66Ll");

  auto removed = gc_unreachable_impl(repo.root());
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_EQ(removed->removed_count, 0u);  // the reply counts object files only
  for (const Row& row : rows) {
    EXPECT_EQ(fs::exists(row.path), !row.removed) << row.path;
  }
  EXPECT_TRUE(fs::is_symlink(shard / ".lirn-tmp-Kk66Ll"));
  EXPECT_EQ(outside.read("target"), "outside");
  EXPECT_TRUE(repo.has_object(current));
}

}  // namespace

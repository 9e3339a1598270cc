#include "commands/fsck.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/workdir/lock.hpp"
#include "engine/store/store.hpp"
#include "support/repo_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_gui_lib::commands::compute_reachable_objects;
using lirn_gui_lib::commands::fsck_impl;
using lirn_gui_lib::commands::FsckIssue;
using lirn_gui_lib::commands::FsckResult;
using lirn_gui_lib::commands::list_object_hashes;
using lirn_gui_lib::commands::repair_current_impl;
using lirn_gui_lib::commands::Severity;
using lirn_gui_lib::engine::ObjectType;
using lirn_gui_lib::engine::store::short_hash;
using lirn_test::absent_id;
using lirn_test::RepoFixture;

const char* const k_empty_warning = "CURRENT is empty; status will treat the repository as having no head";

FsckIssue error(std::string message, std::string object) { return {Severity::Error, std::move(message), object}; }

FsckResult check(const RepoFixture& repo) {
  auto result = fsck_impl(repo.root());
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
  return result.ok() ? *result : FsckResult{};
}

TEST(Fsck, FreshRepositoryWarnsAboutTheEmptyPointerAndSerialisesEveryField) {
  RepoFixture repo;
  const FsckResult result = check(repo);
  EXPECT_EQ(to_json(result).dump(),
            R"({"ok":false,"current_hash":"","current_valid":false,"commit_count":0,"object_count":0,)"
            R"("reachable_object_count":0,"missing_objects":[],"broken_objects":[],"suggested_current":null,)"
            R"("issues":[{"severity":"warning","message":")" + std::string(k_empty_warning) + R"(","object":null}]})");
}

TEST(Fsck, SoundRepositoryHasNoFindings) {
  RepoFixture repo;
  const std::string first = repo.version("one", {}, 100);
  const std::string second = repo.version("two", {first}, 200);
  repo.set_current(second);
  const FsckResult result = check(repo);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.current_valid);
  EXPECT_EQ(result.current_hash, second);
  EXPECT_EQ(result.commit_count, 2u);
  EXPECT_EQ(result.object_count, 6u);
  EXPECT_EQ(result.reachable_object_count, result.object_count);
  EXPECT_TRUE(result.issues.empty());
  EXPECT_EQ(result.suggested_current, std::nullopt);
}

TEST(Fsck, RefusesAFolderWithoutRepository) {
  lirn_test::TempProject plain;
  auto result = fsck_impl(plain.root());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "not a lirn repository (.lirn/ not found)");
  EXPECT_TRUE(compute_reachable_objects(plain.root()).empty());
}

TEST(Fsck, JudgesTheCurrentPointerAndSuggestsTheNewestValidVersion) {
  struct Row {
    const char* name;
    bool pointer_to_garbage;  // else: the pointer's text as given
    std::string pointer;
  };
  const std::vector<Row> rows = {
      {"names no object", false, absent_id()},
      {"empty", false, ""},
      {"blank", false, "  \r\n"},
      {"names an object that does not decompress", true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RepoFixture repo;
    const std::string older = repo.version("a", {}, 50);
    // Two versions share the newest timestamp: the greater id wins.
    const std::string tied_a = repo.version("b", {older}, 90);
    const std::string tied_b = repo.version("c", {older}, 90);
    const std::string newest = std::max(tied_a, tied_b);
    std::string pointer = row.pointer;
    if (row.pointer_to_garbage) {
      pointer = repo.blob("soon garbage");
      repo.overwrite_object(pointer, "not zlib at all");
    }
    repo.project().write(".lirn/CURRENT", pointer);
    const FsckResult result = check(repo);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.current_valid);
    EXPECT_EQ(result.commit_count, 3u);
    EXPECT_EQ(result.suggested_current, newest);
    ASSERT_EQ(result.issues.size(), 1u);
    const std::string trimmed = lirn_gui_lib::engine::store::is_hex_id_text(pointer) ? pointer : "";
    if (trimmed.empty()) {
      EXPECT_EQ(result.issues.back(), (FsckIssue{Severity::Warning, k_empty_warning, std::nullopt}));
    } else {
      EXPECT_EQ(result.issues.back(), error("CURRENT points to an invalid commit: " + pointer, pointer));
    }
    EXPECT_TRUE(result.missing_objects.empty());
    EXPECT_TRUE(result.broken_objects.empty());
  }
}

TEST(Fsck, ReportsEachKindOfDamageAsAFinding) {
  struct Damage {
    const char* name;
    // Builds the damage into a repository whose current version is sound and returns the
    // expected findings, missing and broken ids.
    std::function<void(RepoFixture&, std::vector<FsckIssue>&, std::vector<std::string>&,
                       std::vector<std::string>&)>
        make;
    bool current_stays_valid;
  };
  const std::vector<Damage> rows = {
      {"blob deleted",
       [](RepoFixture& repo, auto& issues, auto& missing, auto&) {
         const std::string blob = repo.blob("gone");
         repo.set_current(repo.commit(repo.tree({{"blob", blob, "g.txt"}}), {}, 1));
         repo.remove_object(blob);
         issues.push_back(error("missing or unreadable object " + blob + ": object not found: " + blob, blob));
         missing.push_back(blob);
       },
       true},
      {"parent deleted, shared by two versions",
       [](RepoFixture& repo, auto& issues, auto& missing, auto&) {
         const std::string parent = repo.version("p", {}, 1);
         const std::string a = repo.version("a", {parent}, 2);
         const std::string b = repo.version("b", {parent}, 3);
         repo.remove_object(parent);
         repo.set_current(b);
         for (const auto& child : std::set<std::string>{a, b}) {
           issues.push_back(error("commit " + short_hash(child) + " references missing parent " + parent, parent));
         }
         missing.push_back(parent);
       },
       true},
      {"tree shared by two versions cannot be read",
       [](RepoFixture& repo, auto& issues, auto& missing, auto&) {
         const std::string tree = repo.tree({{"blob", repo.blob("x"), "x"}});
         const std::string a = repo.commit(tree, {}, 1);
         repo.commit(tree, {a}, 2);
         repo.remove_object(tree);
         repo.set_current(a);
         issues.push_back(error("missing or unreadable tree " + tree, tree));
         missing.push_back(tree);
       },
       true},
      {"tree entry names a version",
       [](RepoFixture& repo, auto& issues, auto&, auto& broken) {
         const std::string other = repo.version("other", {}, 1);
         const std::string tree = repo.tree({{"tree", other, "sub"}});
         repo.set_current(repo.commit(tree, {}, 2));
         issues.push_back(error("expected tree object but got Commit", other));
         broken.push_back(other);
       },
       true},
      {"tree entry names a blob",
       [](RepoFixture& repo, auto& issues, auto&, auto& broken) {
         const std::string blob = repo.blob("text");
         repo.set_current(repo.commit(repo.tree({{"tree", blob, "sub"}}), {}, 2));
         issues.push_back(error("expected tree object but got Blob", blob));
         broken.push_back(blob);
       },
       true},
      {"delta without zero byte",
       [](RepoFixture& repo, auto&, auto&, auto& broken) {
         const std::string id = repo.raw(absent_id('d'), ObjectType::Delta, "no separator here");
         repo.set_current(repo.commit(repo.tree({{"blob", id, "d"}}), {}, 1));
         broken.push_back(id);
       },
       true},
      {"delta base deleted",
       [](RepoFixture& repo, auto& issues, auto& missing, auto&) {
         const std::string base_text(400, 'b');
         const std::string base = repo.blob(base_text);
         const std::string id = repo.delta(base_text + "!", base, base_text);
         repo.set_current(repo.commit(repo.tree({{"blob", id, "d"}}), {}, 1));
         repo.remove_object(base);
         issues.push_back(error("missing or unreadable object " + base + ": object not found: " + base, base));
         missing.push_back(base);
       },
       true},
      {"version that does not parse",
       [](RepoFixture& repo, auto& issues, auto&, auto& broken) {
         repo.set_current(repo.version("ok", {}, 1));
         const std::string bad = repo.put(ObjectType::Commit, "tree \xff\n");
         issues.push_back(error("invalid commit " + short_hash(bad) + ": invalid object format: invalid UTF-8 in commit", bad));
         broken.push_back(bad);
       },
       true},
      {"current version that cannot be read",
       [](RepoFixture& repo, auto& issues, auto&, auto& broken) {
         // Incompressible text, so the file's first bytes inflate but the file as a whole does not.
         std::mt19937 random(7);
         std::string noise;
         for (int i = 0; i < 6000; ++i) {
           noise.push_back(static_cast<char>('a' + random() % 26));
         }
         const std::string id = repo.commit(repo.tree({}), {}, 1, noise);
         const std::string bytes = lirn_test::read_file(repo.object_file(id));
         repo.overwrite_object(id, bytes.substr(0, 1500));
         repo.set_current(id);
         auto failure = lirn_gui_lib::engine::store::read_object(repo.root(), id);
         ASSERT_FALSE(failure.ok());
         issues.push_back(error("cannot read commit " + short_hash(id) + ": " + failure.error().message(), id));
         issues.push_back(error("CURRENT points to an invalid commit: " + id, id));
         broken.push_back(id);
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RepoFixture repo;
    std::vector<FsckIssue> issues;
    std::vector<std::string> missing;
    std::vector<std::string> broken;
    row.make(repo, issues, missing, broken);
    const FsckResult result = check(repo);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.current_valid, row.current_stays_valid);
    EXPECT_EQ(result.issues, issues);
    EXPECT_EQ(result.missing_objects, missing);
    EXPECT_EQ(result.broken_objects, broken);
  }
}

TEST(Fsck, MissingTreeStillCountsAsReachable) {
  RepoFixture repo;
  const std::string tree = repo.tree({{"blob", repo.blob("x"), "x"}});
  repo.set_current(repo.commit(tree, {}, 1));
  repo.remove_object(tree);
  const FsckResult result = check(repo);
  EXPECT_EQ(result.object_count, 2u);              // the version and the now unreachable blob
  EXPECT_EQ(result.reachable_object_count, 2u);    // the version and the missing tree
  EXPECT_EQ(compute_reachable_objects(repo.root()).count(tree), 1u);
}

TEST(Fsck, WalksLongDeltaChainsAndNestedTreesToTheirEnd) {
  RepoFixture repo;
  std::string content(200, 'x');
  std::string id = repo.blob(content);
  const std::string first = id;
  for (int i = 0; i < 10000; ++i) {
    std::string next = content.substr(0, 200) + std::to_string(i);
    id = repo.delta_unsynced(next, id, content);
    content = std::move(next);
  }
  std::string tree = repo.put_unsynced(ObjectType::Tree, "blob " + id + " f\n");
  for (int depth = 0; depth < 10000; ++depth) {
    tree = repo.put_unsynced(ObjectType::Tree, "tree " + tree + " d\n");
  }
  repo.set_current(repo.commit(tree, {}, 1));
  const FsckResult result = check(repo);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.object_count, 20003u);
  EXPECT_EQ(result.reachable_object_count, result.object_count);
  EXPECT_EQ(compute_reachable_objects(repo.root()).count(first), 1u);
}

TEST(Fsck, ListsOnlyFilesNamedLikeObjects) {
  RepoFixture repo;
  const std::string id = repo.blob("real");
  const fs::path objects = repo.root() / ".lirn" / "objects";
  const std::string shard = id.substr(0, 2);
  lirn_test::write_file(objects / shard / ".lirn-tmp-Ab3xYz", "leftover");
  lirn_test::write_file(objects / shard / std::string(61, 'a'), "short name");
  lirn_test::write_file(objects / shard / std::string(62, 'A'), "upper case");
  lirn_test::write_file(objects / shard / (std::string(61, 'a') + "g"), "not hex");
  lirn_test::write_file(objects / "ZZ" / std::string(62, 'a'), "shard not hex");
  lirn_test::write_file(objects / "abc" / std::string(62, 'a'), "shard too long");
  lirn_test::write_file(objects / (std::string(64, 'f')), "outside any shard");
  fs::create_directories(objects / shard / std::string(62, 'b'));
  fs::create_symlink(repo.object_file(id), objects / shard / std::string(62, 'c'));
  EXPECT_EQ(list_object_hashes(repo.root()), std::set<std::string>{id});
}

TEST(RepairCurrent, OutcomesAndTheirLogEntries) {
  using Line = RepoFixture::LogLine;
  {
    SCOPED_TRACE("fresh repository");
    RepoFixture repo;
    auto result = repair_current_impl(repo.root());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "no valid commit found to repair CURRENT");
    EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"repair_current", "no valid commit found", false}}));
    EXPECT_FALSE(repo.project().exists(".lirn/CURRENT"));
  }
  {
    SCOPED_TRACE("sound repository");
    RepoFixture repo;
    repo.set_current(repo.version("a", {}, 1));
    const std::string before = repo.project().read(".lirn/CURRENT");
    auto result = repair_current_impl(repo.root());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(to_json(*result), to_json(check(repo)));
    EXPECT_EQ(repo.project().read(".lirn/CURRENT"), before);
    EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"repair_current", "CURRENT already valid", true}}));
  }
  for (const std::string& pointer : {absent_id(), std::string()}) {
    SCOPED_TRACE("pointer '" + pointer + "'");
    RepoFixture repo;
    const std::string first = repo.version("a", {}, 1);
    const std::string second = repo.version("b", {first}, 2);
    repo.set_current(pointer);
    auto result = repair_current_impl(repo.root());
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->current_valid);
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->current_hash, second);
    EXPECT_EQ(repo.project().read(".lirn/CURRENT"), second + "\n");
    EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"repair_current", "CURRENT -> " + second, true}}));
    EXPECT_FALSE(repo.project().exists(".lirn/lock"));
  }
}

TEST(RepairCurrent, NeverOverwritesAPointerThatMovedWhileItWaitedForTheLock) {
  RepoFixture repo;
  const std::string older = repo.version("a", {}, 1);
  const std::string newest = repo.version("b", {older}, 2);
  repo.set_current(absent_id());
  lirn_gui_lib::engine::lock::LockTiming quick;
  quick.retry_pause = std::chrono::milliseconds(10);
  auto held = lirn_gui_lib::engine::lock::RepoLock::acquire(repo.root(), quick);
  ASSERT_TRUE(held.ok());
  auto repair = std::async(std::launch::async, [&] { return repair_current_impl(repo.root(), quick); });
  // While the repair waits for the lock, another operation points CURRENT at a sound version
  // that is not the newest; the repair must leave it so.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  repo.set_current(older);
  ASSERT_TRUE(held->release().ok());
  auto result = repair.get();
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->current_hash, older);
  EXPECT_EQ(repo.project().read(".lirn/CURRENT"), older + "\n");
  EXPECT_EQ(repo.log_lines().back(), (RepoFixture::LogLine{"repair_current", "CURRENT already valid", true}));
  EXPECT_NE(older, newest);
}

// A save that completes between the lock-free check and the locked write: its version was not
// in the check's listing, so the check judged the pointer naming it broken. Judged again under
// the lock, the pointer is sound and stays.
TEST(RepairCurrent, NeverMovesThePointerBackOverASaveThatCompletedDuringTheCheck) {
  RepoFixture repo;
  const std::string older = repo.version("a", {}, 1);
  const std::string saved = repo.version("b", {older}, 2);
  const fs::path saved_file = repo.object_file(saved);
  const fs::path aside = repo.root() / "aside";
  fs::rename(saved_file, aside);  // not stored yet when the check lists the store
  repo.set_current(saved);
  // The empty braces keep the default lock timing, and the third argument restores the object
  // file, which returns the version to the store before the locked write.
  auto result = repair_current_impl(repo.root(), {}, [&] { fs::rename(aside, saved_file); });
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(result->current_valid);
  EXPECT_EQ(repo.project().read(".lirn/CURRENT"), saved + "\n");
  EXPECT_EQ(repo.log_lines(), (std::vector<RepoFixture::LogLine>{{"repair_current", "CURRENT already valid", true}}));
}

TEST(RepairCurrent, FailsWithoutRepositoryAndLogsNothing) {
  lirn_test::TempProject plain;
  auto result = repair_current_impl(plain.root());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "not a lirn repository (.lirn/ not found)");
  EXPECT_FALSE(plain.exists(".lirn"));
}

}  // namespace

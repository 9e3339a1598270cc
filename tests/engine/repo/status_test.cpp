#include "engine/repo/status.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "engine/repo/backtrack.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/repo/merge.hpp"
#include "engine/repo/save.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "repo_test_util.hpp"
#include "support/temp_project.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;
using repo::StatusMode;
using repo::StatusResult;
using Paths = std::vector<std::string>;

class Status : public ::testing::Test {
 protected:
  TempProject project;
  const fs::path& root() const { return project.root(); }
  void SetUp() override { repo_test::init_repo(root()); }

  // Writes files stamped in the past, so the index a save writes is newer than all of them.
  void write_old(const std::string& rel, const std::string& content) {
    project.write(rel, content);
    repo_test::set_mtime(root() / rel, repo_test::k_past);
  }
  std::string save() {
    auto saved = repo::cmd_save(root(), "m");
    EXPECT_TRUE(saved.ok()) << saved.error().message();
    return saved.ok() ? saved->hash : std::string();
  }
  StatusResult status(StatusMode mode = StatusMode::Normal) {
    auto result = repo::build_status(root(), mode);
    EXPECT_TRUE(result.ok()) << result.error().message();
    return result.ok() ? *result : StatusResult{};
  }
};

TEST_F(Status, WithoutCurrentVersionEveryFileIsNew) {
  EXPECT_EQ(status(), (StatusResult{"", "", {}, {}, {}, true}));
  project.write(".lirnignore", "build\n");
  project.write("build/out.o", "x");
  EXPECT_TRUE(status().is_clean) << "a fully ignored folder is clean";
  project.write("b/c.txt", "c");
  project.write("a.txt", "a");
  EXPECT_EQ(status(), (StatusResult{"", "", {"a.txt", "b/c.txt"}, {}, {}, false}));
}

TEST_F(Status, ListsNewModifiedAndDeletedSortedByBytes) {
  write_old("keep.txt", "same");
  write_old("a.txt", "old a");
  write_old("B.txt", "old B");
  write_old("gone.txt", "gone");
  write_old("dir/Z.txt", "gone too");
  const std::string head = save();
  project.write("a.txt", "new a!");
  project.write("B.txt", "new B!");
  project.remove("gone.txt");
  project.remove("dir");
  project.write("new/x.txt", "x");
  project.write("C.txt", "c");
  for (const StatusMode mode : {StatusMode::Normal, StatusMode::Strict}) {
    SCOPED_TRACE(mode == StatusMode::Normal ? "normal" : "strict");
    EXPECT_EQ(status(mode), (StatusResult{head, head.substr(0, 7), {"C.txt", "new/x.txt"}, {"B.txt", "a.txt"},
                                          {"dir/Z.txt", "gone.txt"}, false}));
  }
}

TEST_F(Status, CurrentNamingAMissingObjectMakesEveryFileNew) {
  project.write("a.txt", "a");
  const std::string missing(64, 'e');
  ASSERT_TRUE(engine::cursor::write_current(root(), missing).ok());
  EXPECT_EQ(status(), (StatusResult{missing, "eeeeeee", {"a.txt"}, {}, {}, false}));
  // An object that is there but is no commit reads the same way.
  const std::string blob = *engine::store::write_object(root(), engine::ObjectType::Blob, "not a commit \xff");
  ASSERT_TRUE(engine::cursor::write_current(root(), blob).ok());
  EXPECT_EQ(status().new_files, Paths{"a.txt"});
}

TEST_F(Status, CurrentVersionWithMissingTreeFails) {
  const std::string tree(64, 'a');
  const std::string id = repo_test::store_commit(root(), tree, {}, "m", 1);
  ASSERT_TRUE(engine::cursor::write_current(root(), id).ok());
  for (const StatusMode mode : {StatusMode::Normal, StatusMode::Strict}) {
    auto result = repo::build_status(root(), mode);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "object not found: " + tree);
  }
}

TEST_F(Status, FirstUnreadableTreeInWalkOrderIsReported) {
  const auto tree_of = [&](const std::vector<engine::TreeEntry>& entries) {
    return *engine::store::write_object(root(), engine::ObjectType::Tree, engine::object::build_tree_content(entries));
  };
  const std::string deep_missing(64, '1');
  const std::string later_missing(64, '2');
  const std::string blob = *engine::store::write_object(root(), engine::ObjectType::Blob, "x");
  const std::string a = tree_of({{"blob", blob, "f"}, {"tree", deep_missing, "deep"}});
  const std::string top = tree_of({{"tree", a, "a"}, {"tree", later_missing, "b"}, {"blob", blob, "c"}});
  ASSERT_TRUE(engine::cursor::write_current(root(), repo_test::store_commit(root(), top, {}, "m", 1)).ok());
  auto result = repo::build_status(root(), StatusMode::Normal);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "object not found: " + deep_missing);
}

TEST_F(Status, ManyFoldersAreComparedWhole) {
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 3; ++j) {
      write_old("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f.txt", std::to_string(i * 10 + j));
    }
  }
  write_old("top.txt", "t");
  save();
  EXPECT_TRUE(status().is_clean);
  project.remove("d7/e1");
  project.write("d39/e2/f.txt", "changed");
  project.write("d0/new.txt", "n");
  const StatusResult after = status();
  EXPECT_EQ(after.new_files, Paths{"d0/new.txt"});
  EXPECT_EQ(after.modified_files, Paths{"d39/e2/f.txt"});
  EXPECT_EQ(after.deleted_files, Paths{"d7/e1/f.txt"});
}

TEST_F(Status, ChangedTimeWithSameContentIsNotListed) {
  write_old("a.txt", "a");
  save();
  repo_test::set_mtime(root() / "a.txt", repo_test::k_past + 5);
  EXPECT_TRUE(status().is_clean);
}

// A change that keeps size and time is invisible to the fast path only while the index entry is
// older than the index itself; an entry stamped at or after the index's own write is checked by
// content, since a change within the clock's granularity would otherwise be missed.
TEST_F(Status, SameSizeAndTimeChangeIsCheckedByContentWhenRacilyClean) {
  const struct {
    const char* name;
    std::int64_t index_time;
    StatusMode mode;
    bool listed;
  } cases[] = {
      {"index newer, normal", repo_test::k_past + 10, StatusMode::Normal, false},
      {"index newer, strict", repo_test::k_past + 10, StatusMode::Strict, true},
      {"index same second", repo_test::k_past, StatusMode::Normal, true},
      {"index older", repo_test::k_past - 10, StatusMode::Normal, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject other;
    repo_test::init_repo(other.root());
    other.write("a.txt", "one");
    repo_test::set_mtime(other.root() / "a.txt", repo_test::k_past);
    ASSERT_TRUE(repo::cmd_save(other.root(), "m").ok());
    other.write("a.txt", "two");
    repo_test::set_mtime(other.root() / "a.txt", repo_test::k_past);
    repo_test::set_mtime(engine::snapshot::snapshot_index_path(other.root()), c.index_time);
    auto result = repo::build_status(other.root(), c.mode);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->modified_files, c.listed ? Paths{"a.txt"} : Paths{});
  }
}

TEST_F(Status, IndexEntryForAnotherVersionIsNotTrusted) {
  write_old("a.txt", "1");
  const std::string first = save();
  write_old("a.txt", "22");
  save();
  // Back at the first version without a save: the index still describes the second.
  ASSERT_TRUE(engine::cursor::write_current(root(), first).ok());
  EXPECT_EQ(status().modified_files, Paths{"a.txt"});
}

TEST_F(Status, MalformedIndexOnlyDisablesTheFastPath) {
  write_old("a.txt", "a");
  save();
  project.write(".lirn/index.json", "{not json");
  EXPECT_TRUE(status().is_clean);
}

// A link to a file counts as that file, as the save stores it, and is read every time: its own
// size and time, which the index records, stay the same when the file it leads to changes.
// Links the save cannot read stay out of every list.
TEST_F(Status, LinksCountAsTheFilesTheyLeadTo) {
  TempProject outside;
  outside.write("target.txt", "t");
  repo_test::set_mtime(outside.root() / "target.txt", repo_test::k_past);
  write_old("a.txt", "a");
  fs::create_symlink(outside.root() / "target.txt", root() / "link.txt");
  const std::string saved = save();
  const auto both_modes = [&](const StatusResult& expected) {
    for (const StatusMode mode : {StatusMode::Normal, StatusMode::Strict}) {
      SCOPED_TRACE(mode == StatusMode::Normal ? "normal" : "strict");
      EXPECT_EQ(status(mode), expected);
    }
  };
  both_modes(StatusResult{saved, saved.substr(0, 7), {}, {}, {}, true});

  outside.write("target.txt", "T");  // same size, same time, the link untouched
  repo_test::set_mtime(outside.root() / "target.txt", repo_test::k_past);
  fs::create_symlink("a.txt", root() / "new-link.txt");
  fs::create_directory_symlink(outside.root(), root() / "to-folder");
  fs::create_symlink("nowhere", root() / "dangling");
  both_modes(StatusResult{saved, saved.substr(0, 7), {"new-link.txt"}, {"link.txt"}, {}, false});

  fs::remove(outside.root() / "target.txt");  // now dangling: out of the folder as the save sees it
  both_modes(StatusResult{saved, saved.substr(0, 7), {"new-link.txt"}, {}, {"link.txt"}, false});
}

TEST_F(Status, IgnoreFileAndRepositoryNeverAppear) {
  write_old("a.txt", "a");
  write_old("later.log", "l");
  save();
  project.write(".lirnignore", "*.log\n");
  project.write(".lirn/stray.txt", "x");
  EXPECT_EQ(status(), (StatusResult{status().current_hash, status().short_current, {}, {}, {"later.log"}, false}));
}

TEST_F(Status, FifosAreTreatedAsAbsent) {
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0644), 0);
  EXPECT_TRUE(status().is_clean);
  EXPECT_TRUE(status(StatusMode::Strict).is_clean);
}

// The strict status that ends a merge reads every file: one changed in place with its size and
// time kept, which the restore leaves alone because the snapshot index vouches for it, is listed.
TEST_F(Status, StrictStatusAfterAMergeListsAFileChangedInPlaceWithSizeAndTimeKept) {
  struct Case {
    const char* name;
    bool fast_forward;  // onto a newer version, or a version already merged
  };
  for (const Case& c : {Case{"fast-forward", true}, Case{"already merged", false}}) {
    SCOPED_TRACE(c.name);
    TempProject fresh;
    repo_test::init_repo(fresh.root());
    const auto write_old_in = [&](const std::string& rel, const std::string& content) {
      fresh.write(rel, content);
      repo_test::set_mtime(fresh.root() / rel, repo_test::k_past);
    };
    write_old_in("kept.txt", "same bytes");
    write_old_in("other.txt", "one");
    auto first = repo::cmd_save(fresh.root(), "first");
    ASSERT_TRUE(first.ok());
    write_old_in("other.txt", "two");
    auto second = repo::cmd_save(fresh.root(), "second");
    ASSERT_TRUE(second.ok());
    if (c.fast_forward) {
      ASSERT_TRUE(repo::cmd_backtrack(fresh.root(), first->hash).ok());
    }
    // Saved with the index vouching for it, then changed in place: same size, same time.
    write_old_in("kept.txt", "SAME BYTES");
    auto merged = c.fast_forward ? repo::cmd_merge(fresh.root(), second->hash, first->hash, {}, "")
                                 : repo::cmd_merge(fresh.root(), first->hash, second->hash, {}, "");
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_EQ(merged->fast_forward, c.fast_forward);
    EXPECT_EQ(merged->status.modified_files, Paths{"kept.txt"});
    EXPECT_FALSE(merged->status.is_clean);
  }
}

// Files the last save recorded as large are read first by the strict status, ahead of the walk
// that reports them: what it finds must still be what the walk sees at that path now.
TEST_F(Status, StrictStatusReadsLargeFilesAsTheyAreNow) {
  const std::string large(3u << 20, 'x');
  const std::string other(3u << 20, 'y');
  TempProject outside;
  outside.write("target.bin", large);
  for (const char* name : {"same.bin", "in-place.bin", "to-link.bin", "sub/under-link.bin", "ignored.bin",
                           "grown.bin", "gone.bin"}) {
    write_old(name, large);
  }
  write_old("small.txt", "s");
  const std::string saved = save();
  write_old("in-place.bin", other);  // same size, same time
  fs::remove(root() / "to-link.bin");
  fs::create_symlink(outside.root() / "target.bin", root() / "to-link.bin");  // the same bytes
  fs::rename(root() / "sub", root() / "real-sub");
  fs::create_directory_symlink(root() / "real-sub", root() / "sub");
  project.write(".lirnignore", "ignored.bin\n");
  project.write("grown.bin", large + "!");
  project.remove("gone.bin");
  const StatusResult strict = status(StatusMode::Strict);
  EXPECT_EQ(strict, (StatusResult{saved, saved.substr(0, 7), {"real-sub/under-link.bin"}, {"grown.bin", "in-place.bin"},
                                  {"gone.bin", "ignored.bin", "sub/under-link.bin"}, false}));
  fs::remove(root() / "sub");
  fs::rename(root() / "real-sub", root() / "sub");
  project.remove(".lirnignore");
  write_old("in-place.bin", large);
  project.write("grown.bin", large);
  write_old("gone.bin", large);
  EXPECT_TRUE(status(StatusMode::Strict).is_clean);
}

// A process that never read the version's trees (here: a copy of the project, which no status of
// this process has seen) finds the same as one that did, whatever changed, and still fails on a
// tree missing from the store.
TEST_F(Status, AFreshLookAtTheProjectAgreesWithTheVersion) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string seen;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, "[][][]"},
      {"changed, added and removed",
       [](const fs::path& r) {
         lirn_test::write_file(r / "d" / "e" / "f.txt", "changed");
         lirn_test::write_file(r / "d" / "new.txt", "n");
         fs::remove(r / "top.txt");
       },
       "[d/new.txt;][d/e/f.txt;][top.txt;]"},
      {"a tree gone from the store",
       [](const fs::path& r) {
         const auto object = engine::store::read_object(r, engine::cursor::read_current(r));
         ASSERT_TRUE(object.ok());
         const auto commit = engine::object::parse_commit(object->second);
         ASSERT_TRUE(commit.ok());
         const auto top = engine::object::parse_tree(engine::store::read_object(r, commit->tree)->second);
         ASSERT_TRUE(top.ok());
         for (const auto& entry : *top) {
           if (entry.name == "d") {
             fs::remove(engine::store::object_path(r, entry.hash));
           }
         }
       },
       "error"},
  };
  write_old("d/e/f.txt", "f");
  write_old("d/g.txt", "g");
  write_old("top.txt", "t");
  save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject copy;
    fs::remove_all(copy.root());
    fs::copy(root(), copy.root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    c.change(copy.root());
    auto result = repo::build_status(copy.root(), StatusMode::Normal);
    std::string seen = "error";
    if (result.ok()) {
      seen.clear();
      for (const auto* list : {&result->new_files, &result->modified_files, &result->deleted_files}) {
        seen += "[";
        for (const auto& p : *list) {
          seen += p + ";";
        }
        seen += "]";
      }
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(StatusCommand, RefusesAFolderWithoutRepository) {
  TempProject project;
  auto result = repo::cmd_status(project.root());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "not a lirn repository (.lirn/ not found)");
}

// Unreadable files can only be made for a process that is refused; root reads anything.
class StatusUnreadable : public Status {
 protected:
  // The status of the project as a refused user sees it: the error text, or the three lists.
  std::string seen(StatusMode mode) {
    auto text = lirn_test::run_unprivileged([&]() -> std::string {
      auto result = repo::build_status(root(), mode);
      if (!result.ok()) {
        return "error: " + result.error().message();
      }
      std::string out;
      for (const auto* list : {&result->new_files, &result->modified_files, &result->deleted_files}) {
        out += "[";
        for (const auto& p : *list) {
          out += p + ";";
        }
        out += "]";
      }
      return out;
    });
    EXPECT_TRUE(text.has_value());
    return text.value_or("child failed");
  }
};

TEST_F(StatusUnreadable, UnchangedTrackedFileIsNotReadByTheFastPath) {
  write_old("locked.txt", "secret");
  save();
  ASSERT_EQ(::chmod((root() / "locked.txt").c_str(), 0), 0);
  EXPECT_EQ(seen(StatusMode::Normal), "[][][]");
  EXPECT_EQ(seen(StatusMode::Strict),
            "error: cannot read locked.txt while checking status: Permission denied (os error 13)");
}

TEST_F(StatusUnreadable, ChangedTrackedFileCountsAsDeletedAndUntrackedIsLeftOut) {
  write_old("locked.txt", "secret");
  save();
  project.write("locked.txt", "changed");
  project.write("fresh.txt", "new");
  ASSERT_EQ(::chmod((root() / "locked.txt").c_str(), 0), 0);
  ASSERT_EQ(::chmod((root() / "fresh.txt").c_str(), 0), 0);
  EXPECT_EQ(seen(StatusMode::Normal), "[][][locked.txt;]");
}

TEST_F(StatusUnreadable, MetadataThatCannotBeReadFailsOnlyTheStrictMode) {
  write_old("d/f.txt", "f");
  save();
  // A folder that can be listed but not entered: its entries' metadata cannot be read.
  ASSERT_EQ(::chmod((root() / "d").c_str(), 0444), 0);
  EXPECT_EQ(seen(StatusMode::Strict), "error: cannot read metadata for d/f.txt while checking status");
  EXPECT_EQ(seen(StatusMode::Normal), "[][][d/f.txt;]");
}

TEST_F(StatusUnreadable, FolderThatCannotBeListedLeavesItsFilesOut) {
  write_old("d/f.txt", "f");
  save();
  ASSERT_EQ(::chmod((root() / "d").c_str(), 0), 0);
  EXPECT_EQ(seen(StatusMode::Normal), "[][][d/f.txt;]");
  EXPECT_EQ(seen(StatusMode::Strict), "[][][d/f.txt;]");
}

// One status hands the parsed index and the flattened tree to the next; neither may hide what a
// fresh read would show.
TEST_F(Status, ReusedIndexAndTreeNeverHideAChange) {
  write_old("a.txt", "one");
  const std::string head = save();
  EXPECT_TRUE(status().is_clean);
  project.write("a.txt", "two");
  repo_test::set_mtime(root() / "a.txt", repo_test::k_past);
  EXPECT_TRUE(status().is_clean) << "same size and time: the fast path trusts the index";

  // An index that no longer vouches for the saved blob: the file is read again.
  const std::string text = project.read(".lirn/index.json");
  const std::string saved_blob = engine::object::hash_object(engine::ObjectType::Blob, "one");
  std::string edited = text;
  edited.replace(edited.find(saved_blob), saved_blob.size(), std::string(64, '0'));
  project.write(".lirn/index.json", edited);
  EXPECT_EQ(status().modified_files, Paths{"a.txt"});

  // The current tree's object removed: the status fails as a fresh read would.
  const auto commit = engine::object::parse_commit(engine::store::read_object(root(), head)->second);
  fs::remove(engine::store::object_path(root(), commit->tree));
  auto result = repo::build_status(root(), StatusMode::Normal);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "object not found: " + commit->tree);
}

}  // namespace

namespace {

// A name with a backslash stands for the same path as a file in a folder ("a\b.txt" and "a/b.txt"):
// the one listed first counts, whatever the mode. Several such pairs make it likely that in some
// of them the saved, unchanged file is listed first and in others the stand-in.
TEST_F(Status, TwoNamesForOnePathCountAsTheFirstListedInEveryMode) {
  const Paths folders = {"a", "b", "c", "d", "e", "f"};
  write_old("top.txt", "t");
  for (const std::string& f : folders) {
    write_old(f + "/x.txt", "saved");
  }
  save();
  for (const std::string& f : folders) {
    write_old(f + "\\x.txt", "stand-in " + f);
  }
  // Written again after their stand-ins, so a file system listing the newest first lists them first.
  for (const std::string& f : folders) {
    fs::remove(root() / f / "x.txt");
    write_old(f + "/x.txt", "saved");
  }
  const StatusResult strict = status(StatusMode::Strict);
  const StatusResult normal = status(StatusMode::Normal);
  EXPECT_EQ(normal.modified_files, strict.modified_files);
  EXPECT_EQ(normal.new_files, strict.new_files);
  EXPECT_EQ(normal.deleted_files, strict.deleted_files);
  EXPECT_TRUE(normal.new_files.empty());
  EXPECT_TRUE(normal.deleted_files.empty());
}

}  // namespace

namespace {

// A file changed in place keeping its size and time is trusted unchanged only while the index
// entry for its path vouches for it; the index text is read as the general reader reads it,
// whatever its form: blanks between values, and a path written twice (the last entry counts).
TEST_F(Status, IndexTextIsReadAsTheGeneralReaderReadsIt) {
  write_old("a.txt", "one");
  write_old("b.txt", "bee");
  save();
  project.write("a.txt", "two");
  repo_test::set_mtime(root() / "a.txt", repo_test::k_past);
  const std::string text = project.read(".lirn/index.json");
  const std::string::size_type at = text.find("\"a.txt\":");
  ASSERT_NE(at, std::string::npos);
  const std::string a_entry = text.substr(at, text.find('}', at) + 1 - at);
  std::string stale = a_entry;
  stale.replace(stale.find("\"len\":3"), 7, "\"len\":4");
  const std::string body = text.substr(0, text.size() - 2);  // without the closing "}}"
  const struct {
    const char* name;
    std::string index;
    Paths modified;
  } cases[] = {
      {"as written", text, {}},
      {"with blanks", "{ " + text.substr(1), {}},
      {"repeated, the last vouching", body + "," + stale + "," + a_entry + "}}", {}},
      {"repeated, the last stale", body + "," + a_entry + "," + stale + "}}", {"a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project.write(".lirn/index.json", c.index);
    EXPECT_EQ(status().modified_files, c.modified);
  }
}

}  // namespace

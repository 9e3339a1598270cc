/*
 * Tests build_snapshot, which walks the working folder and stores each kept file as a blob. When
 * the current version holds an earlier blob at the same path and the file is up to 2 MiB, the file
 * is stored as a delta against that blob instead. The snapshot then builds the trees and rewrites
 * .lirn/index.json. Results are checked against trees built from content ids alone, against
 * flatten_tree and against the stored objects. Other tests pin the error messages, which failure
 * is reported first, the memory each file costs at the peak, and what happens when files vanish
 * mid-save, using hooks run in an unprivileged child.
 */
#include "engine/snapshot/snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/snapshot/walk.hpp"
#include "support/deep_folder.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_project.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;
namespace snapshot = lirn_gui_lib::engine::snapshot;
namespace fs = std::filesystem;
using engine::ObjectType;
using lirn_test::TempProject;

class Snapshot : public ::testing::Test {
 protected:
  // Each fixture test gets its own temporary project.
  TempProject project;
  const fs::path& root() const { return project.root(); }
  // Creates the object folder the store writes into, before each test.
  void SetUp() override { fs::create_directories(root() / ".lirn" / "objects"); }

  // The root tree id a snapshot of these files must give, built from content ids alone.
  std::string expected_tree(const std::map<std::string, std::string>& files) {
    // Paths are split on '/' into nested folder nodes, and each leaf holds the blob id of its
    // content. For example "a/b/c" puts the id under files["c"] of folders["a"].folders["b"].
    snapshot::TNode node;
    for (const auto& [path, content] : files) {
      snapshot::TNode* at = &node;
      std::string_view rest = path;
      for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        at = &at->folders[std::string(rest.substr(0, slash))];
        rest.remove_prefix(slash + 1);
      }
      at->files[std::string(rest)] = engine::object::hash_object(ObjectType::Blob, content);
    }
    return *snapshot::build_tree(root(), node);
  }

  std::size_t object_count() {
    std::size_t n = 0;
    // Counts stored objects as regular files anywhere under the object folder, whatever its
    // subfolder layout.
    for (const auto& e : fs::recursive_directory_iterator(root() / ".lirn" / "objects")) {
      n += e.is_regular_file() ? 1 : 0;
    }
    return n;
  }

  void commit_as_current(const std::string& tree) {
    // The commit has no parents, message "m" and timestamp 1; only its tree matters to the
    // snapshots that follow, which find their delta bases through the current version.
    engine::CommitData commit{tree, {}, "m", 1};
    const auto id = engine::store::write_object(root(), ObjectType::Commit, engine::object::build_commit_content(commit));
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(engine::cursor::write_current(root(), *id).ok());
  }
};

TEST_F(Snapshot, EmptyFolderGivesTheEmptyTreeAndAnEmptyIndex) {
  const auto tree = snapshot::build_snapshot(root());
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  // The empty tree's id is the hash of an empty tree object.
  EXPECT_EQ(*tree, engine::object::hash_object(ObjectType::Tree, ""));
  // With no files at all the save still writes an index, holding no entries.
  EXPECT_EQ(project.read(".lirn/index.json"), "{\"files\":{}}");
}

TEST_F(Snapshot, FoldersWithoutStoredFilesAreAbsent) {
  project.write("a.txt", "a");
  project.write("logs/x.log", "l");
  project.write(".lirnignore", "*.log\n");
  fs::create_directories(root() / "empty" / "deeper");
  ASSERT_EQ(mkfifo((root() / "pipe").c_str(), 0644), 0);
  const auto tree = snapshot::build_snapshot(root());
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  // The ignore file is not in the tree; logs holds only an ignored file, and the empty folders and
  // the pipe add nothing.
  EXPECT_EQ(*tree, expected_tree({{"a.txt", "a"}}));
}

TEST_F(Snapshot, ManyFilesGiveTheSameTreeAsOneByOne) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 300; ++i) {
    // i % 7 and i % 3 spread the 300 files over 7 folders with 3 subfolders each; for example i =
    // 10 gives d3/s1/f10.
    const std::string path = "d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i);
    // Each content differs in text and in length (i bytes of 'x'), so no two files share a blob.
    files[path] = "content " + std::to_string(i * 7919) + std::string(static_cast<std::size_t>(i), 'x');
    project.write(path, files[path]);
  }
  // An empty file at the top level covers the zero-length blob beside the folders.
  files["top"] = "";
  project.write("top", "");
  const auto tree = snapshot::build_snapshot(root());
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  EXPECT_EQ(*tree, expected_tree(files));
  // flatten_tree maps every file path of a tree to its blob id; the sizes must match, so no file
  // is lost or added.
  const auto flat = snapshot::flatten_tree(root(), *tree);
  ASSERT_TRUE(flat.ok());
  ASSERT_EQ(flat->size(), files.size());
  for (const auto& [path, content] : files) {
    // Every flattened path reads back to the content written, so the tree and the blobs agree.
    EXPECT_EQ(engine::store::read_object(root(), flat->at(path))->second, content) << path;
  }
  EXPECT_EQ(snapshot::load_snapshot_index(root()).files.size(), files.size());
}

TEST_F(Snapshot, IndexRecordsEachFilesMetadataAndBlob) {
  project.write("a.txt", "hello");
  project.write("old.txt", "old");
  timespec a_time[2] = {{1'700'000'000, 5}, {1'700'000'000, 5}};
  timespec old_time[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root() / "a.txt").c_str(), a_time, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (root() / "old.txt").c_str(), old_time, 0), 0);
  fs::create_symlink("a.txt", root() / "link");
  ASSERT_TRUE(snapshot::build_snapshot(root()).ok());
  const auto index = snapshot::load_snapshot_index(root());
  ASSERT_EQ(index.files.size(), 3u);
  const auto hello = engine::object::hash_object(ObjectType::Blob, "hello");
  // 1,700,000,000 s and 5 ns give 1,700,000,000,000,000,005 ns.
  EXPECT_EQ(index.files.at("a.txt"), (snapshot::SnapshotIndexEntry{5, 1'700'000'000'000'000'005ULL, hello}));
  // A time before 1970 is indexed as 0.
  EXPECT_EQ(index.files.at("old.txt").modified_nanos, 0u);
  // A link is stored with its target's content and indexed with its own size.
  EXPECT_EQ(index.files.at("link").blob_hash, hello);
  EXPECT_EQ(index.files.at("link").len, std::string("a.txt").size());
}

TEST_F(Snapshot, UnreadableEntriesFailWithTheirPath) {
  const struct {
    const char* what;
    // make adds the one bad entry to a fresh project that otherwise holds only sub/ok.txt.
    std::function<void(const fs::path&)> make;
    std::string error;
  } cases[] = {
      {"link to a folder", [](const fs::path& r) { fs::create_directory_symlink(r / "sub", r / "bad"); },
       "cannot read bad while saving snapshot: Is a directory (os error 21)"},
      {"dangling link", [](const fs::path& r) { fs::create_symlink("nowhere", r / "bad"); },
       "cannot read bad while saving snapshot: No such file or directory (os error 2)"},
      {"backslash in a name", [](const fs::path& r) { lirn_test::write_file(r / "sub" / "a\\b", "x"); },
       "cannot save sub/a\\b: its name holds a line break, a backslash or bytes that are not UTF-8, which a "
       "saved version cannot keep; add it to the ignore file"},
      {"line feed in a folder name", [](const fs::path& r) { lirn_test::write_file(r / "two\nlines" / "f", "x"); },
       "cannot save two\\nlines/f: its name holds a line break, a backslash or bytes that are not UTF-8, "
       "which a saved version cannot keep; add it to the ignore file"},
      {"bytes that are not UTF-8", [](const fs::path& r) { lirn_test::write_file(r / "caf\xE9", "x"); },
       "cannot save caf\xEF\xBF\xBD: its name holds a line break, a backslash or bytes that are not UTF-8, "
       "which a saved version cannot keep; add it to the ignore file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempProject p;
    fs::create_directories(p.root() / ".lirn" / "objects");
    p.write("sub/ok.txt", "ok");
    c.make(p.root());
    const auto tree = snapshot::build_snapshot(p.root());
    ASSERT_FALSE(tree.ok());
    // The message names the failing path, followed by the errno text for read failures. For names
    // that cannot be stored, a line feed shows as \n and a non-UTF-8 byte as U+FFFD.
    EXPECT_EQ(tree.error().message(), c.error);
    // A failed save leaves no index behind.
    EXPECT_FALSE(p.exists(".lirn/index.json"));
  }
}

TEST_F(Snapshot, IgnoringAnUnstorableNameLetsTheSaveGoOn) {
  project.write("fine", "f");
  lirn_test::write_file(root() / "a\\b", "x");
  // The pattern a?b matches the backslash as one character, so the unstorable name is ignored and
  // no longer fails the save.
  project.write(".lirnignore", "a?b\n");
  const auto tree = snapshot::build_snapshot(root());
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  EXPECT_EQ(*tree, expected_tree({{"fine", "f"}}));
}

TEST_F(Snapshot, FirstFailureInWalkOrderIsReported) {
  for (int i = 0; i < 40; ++i) {
    // 40 files of 0 to 39,000 bytes sit beside the two dangling links, so the reads differ in
    // cost.
    project.write("f" + std::to_string(i), std::string(static_cast<std::size_t>(i) * 1000, 'q'));
  }
  fs::create_symlink("nowhere", root() / "bad1");
  fs::create_symlink("nowhere", root() / "bad2");
  std::string first_bad;
  (void)snapshot::walk_workdir(root(), {}, snapshot::k_snapshot_walk, [&](snapshot::WorkdirFile& f) -> lirn_gui_lib::Status {
    if (first_bad.empty() && f.path.rfind("bad", 0) == 0) {
      first_bad = f.path;
    }
    return {};
  });
  // All five runs must report that same path, so the chosen failure does not vary from run to run.
  for (int run = 0; run < 5; ++run) {
    const auto tree = snapshot::build_snapshot(root());
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message(),
              "cannot read " + first_bad + " while saving snapshot: No such file or directory (os error 2)");
  }
}

TEST_F(Snapshot, UnlistableFolderFailsWithAWalkError) {
  project.write("a.txt", "a");
  lirn_test::DeepFolder deep(root(), "deep", 24);
  deep.add_file("f");
  const auto tree = snapshot::build_snapshot(root());
  ASSERT_FALSE(tree.ok());
  // Only the start of the message is fixed.
  EXPECT_EQ(tree.error().message().rfind("walk error: IO error for operation on ", 0), 0u) << tree.error().message();
}

TEST_F(Snapshot, CurrentNamingAMissingObjectStillSaves) {
  project.write("a.txt", std::string(500, 'a'));
  // 64 'f' characters name no stored object, so there is no version to take bases from, and the
  // save must go on without one.
  ASSERT_TRUE(engine::cursor::write_current(root(), std::string(64, 'f')).ok());
  const auto tree = snapshot::build_snapshot(root());
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  EXPECT_EQ(*tree, expected_tree({{"a.txt", std::string(500, 'a')}}));
}

TEST_F(Snapshot, UnchangedFolderWritesNoNewObjectsButRewritesTheIndex) {
  project.write("a.txt", "a");
  project.write("sub/b.txt", "b");
  const auto first = snapshot::build_snapshot(root());
  ASSERT_TRUE(first.ok());
  const auto objects = object_count();
  // The index is removed first; the save must write it anew while finding every object already
  // stored.
  fs::remove(root() / ".lirn" / "index.json");
  const auto second = snapshot::build_snapshot(root());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(object_count(), objects);
  EXPECT_TRUE(project.exists(".lirn/index.json"));
}

// A save holds a row for every file of the folder at once, so what one row costs sets its peak
// on a large folder. Taken from two folders of different sizes, the part of the peak that every
// save has whatever its size (buffers, threads) cancels out.
TEST(SnapshotMemory, EachFileOfTheFolderCostsAFewHundredBytesAtThePeak) {
  if (lirn_test::built_with_address_sanitizer()) {
    GTEST_SKIP() << "the sanitizer's allocator pads every allocation";
  }
  const auto peak_kib = [](std::size_t files) {
    TempProject p;
    fs::create_directories(p.root() / ".lirn" / "objects");
    for (std::size_t i = 0; i < files; ++i) {
      // i / 100 puts 100 files in each folder: 10 folders at 1,000 files and 110 at 11,000.
      p.write("folder_" + std::to_string(i / 100) + "/a_file_name_of_a_usual_length_" + std::to_string(i) + ".txt",
              "the same small content");
    }
    // The first save in a child of its own too: memory this process took and freed would be
    // there already for the measured one.
    EXPECT_GT(lirn_test::peak_memory_growth_kib([&] { return snapshot::build_snapshot(p.root()).ok(); }), 0);
    // One file changes, and the measured save runs with the index the first save left.
    p.write("folder_0/a_file_name_of_a_usual_length_0.txt", "changed");
    return lirn_test::peak_memory_growth_kib([&] { return snapshot::build_snapshot(p.root()).ok(); });
  };
  const long small = peak_kib(1'000);
  const long large = peak_kib(11'000);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  // About 330 bytes a file; a row that kept the path on disk and was copied into a second list
  // for the index took twice that.
  const long per_file = (large - small) * 1024 / 10'000;
  EXPECT_LE(per_file, 500) << small << " KiB at 1,000 files, " << large << " KiB at 11,000";
}

TEST_F(Snapshot, DeltasOnlyUpToTwoMebibytes) {
  // 2 MiB is 2,097,152 bytes; at_limit keeps that size in both saves and over_limit keeps one byte
  // more.
  const std::size_t limit = 2 * 1024 * 1024;
  project.write("at_limit", std::string(limit, 'a'));
  project.write("over_limit", std::string(limit + 1, 'a'));
  const auto first = snapshot::build_snapshot(root());
  ASSERT_TRUE(first.ok());
  // Making the first tree current gives the second save its bases.
  commit_as_current(*first);
  project.write("at_limit", std::string(limit - 1, 'a') + "b");
  project.write("over_limit", std::string(limit, 'a') + "b");
  const auto second = snapshot::build_snapshot(root());
  ASSERT_TRUE(second.ok()) << second.error().message();
  const auto flat = *snapshot::flatten_tree(root(), *second);
  // read_raw_object returns the stored form, which is a delta only for the file at the limit;
  // read_object resolves it to the full content.
  EXPECT_EQ(engine::store::read_raw_object(root(), flat.at("at_limit"))->first, ObjectType::Delta);
  EXPECT_EQ(engine::store::read_raw_object(root(), flat.at("over_limit"))->first, ObjectType::Blob);
  EXPECT_EQ(engine::store::read_object(root(), flat.at("at_limit"))->second, std::string(limit - 1, 'a') + "b");
}

// A changed file is stored as a delta of the blob the current version holds at the same path,
// found by reading only the trees on that path; any other path has no base.
TEST_F(Snapshot, ChangedFilesAreDeltasOfTheSamePathsPreviousBlob) {
  const std::string body(4000, 'x');
  // Each content is 4,000 'x' followed by its own path, so the changed files share most bytes with
  // their earlier selves while none is identical to another.
  const char* paths[] = {"top.txt", "a/b/c/deep.txt", "a/b/other.txt", "a/same-name", "gone/file"};
  for (const char* path : paths) {
    project.write(path, body + path);
  }
  const auto first = snapshot::build_snapshot(root());
  ASSERT_TRUE(first.ok());
  commit_as_current(*first);
  // These are the blob ids per path in the first version, the expected delta bases.
  const auto before = *snapshot::flatten_tree(root(), *first);
  for (const char* path : {"top.txt", "a/b/c/deep.txt", "a/b/other.txt"}) {
    project.write(path, body + path + "!");
  }
  // A folder where a file was, a file where a folder was, and a new file: no base for them.
  fs::remove(root() / "a" / "same-name");
  project.write("a/same-name/inner", body + "inner");
  fs::remove_all(root() / "gone");
  project.write("gone", body + "gone");
  project.write("a/b/new.txt", body + "new");
  const auto second = snapshot::build_snapshot(root());
  ASSERT_TRUE(second.ok()) << second.error().message();
  const auto after = *snapshot::flatten_tree(root(), *second);
  const struct {
    std::string path;
    std::string base;  // empty: stored whole
  } expected[] = {{"top.txt", before.at("top.txt")},
                  {"a/b/c/deep.txt", before.at("a/b/c/deep.txt")},
                  {"a/b/other.txt", before.at("a/b/other.txt")},
                  {"a/same-name/inner", ""},
                  {"gone", ""},
                  {"a/b/new.txt", ""}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    const auto raw = engine::store::read_raw_object(root(), after.at(e.path));
    ASSERT_TRUE(raw.ok());
    if (e.base.empty()) {
      EXPECT_EQ(raw->first, ObjectType::Blob);
    } else {
      ASSERT_EQ(raw->first, ObjectType::Delta);
      // A delta's stored form begins with its base id, followed by a NUL.
      EXPECT_EQ(raw->second.substr(0, raw->second.find('\0')), e.base);
    }
    // Whatever the stored form, reading it back gives the file's current content.
    EXPECT_EQ(engine::store::read_object(root(), after.at(e.path))->second,
              lirn_test::read_file(root() / e.path));
  }
}

// Files come and go while a folder is saved: editors and build tools write a temporary file and
// rename it. What was removed by the time the snapshot looks at it is left out, as if the walk
// had come after the removal; anything else that cannot be read still fails the save.
std::function<void(const fs::path&)> g_after_listing;
// Forwards to whatever g_after_listing holds when called, so the same function stays registered
// while each case supplies its own action.
void after_listing(const fs::path& root) { g_after_listing(root); }
std::function<void(snapshot::test_hooks::WalkStep, const std::string&)> g_before_step;
// Does the same forwarding for the walk-step hook.
void before_step(snapshot::test_hooks::WalkStep step, const std::string& path) { g_before_step(step, path); }

bool ends_with(const std::string& text, std::string_view tail) {
  // Returns true when text ends with tail; used to spot a folder's path by its last part.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Vanishing {
  const char* what;
  std::function<void(const fs::path&)> make;
  std::string error;  // empty: the snapshot stores the two files every case starts with
};

class SnapshotWhileFilesVanish : public Snapshot {
 protected:
  // Runs the snapshot of a fresh project holding keep.txt, sub/ok.txt and what `make` adds, in a
  // process that file modes apply to and whose hooks `hook` sets; checks the outcome.
  void check(const Vanishing& c, const std::function<void()>& hook) {
    SCOPED_TRACE(c.what);
    TempProject p;
    fs::create_directories(p.root() / ".lirn" / "objects");
    p.write("keep.txt", "k");
    p.write("sub/ok.txt", "ok");
    c.make(p.root());
    lirn_test::give_to_unprivileged(p.root());
    const auto outcome = lirn_test::run_unprivileged([&]() -> std::string {
      // The hook is installed inside the child, so it acts only on the save run there.
      hook();
      const auto tree = snapshot::build_snapshot(p.root());
      return tree.ok() ? *tree : "error: " + tree.error().message();
    });
    // An empty outcome fails the case before anything is compared.
    ASSERT_TRUE(outcome.has_value());
    if (!c.error.empty()) {
      EXPECT_EQ(*outcome, "error: " + c.error);
      return;
    }
    const std::map<std::string, std::string> kept{{"keep.txt", "k"}, {"sub/ok.txt", "ok"}};
    // Whatever vanished, the tree holds just the two starting files.
    EXPECT_EQ(*outcome, expected_tree(kept));
    std::map<std::string, std::string> indexed;
    for (const auto& [path, entry] : snapshot::load_snapshot_index(p.root()).files) {
      indexed[path] = entry.blob_hash;
    }
    // The index, too, holds just those two paths, with their blob ids.
    EXPECT_EQ(indexed, (std::map<std::string, std::string>{
                           {"keep.txt", engine::object::hash_object(ObjectType::Blob, "k")},
                           {"sub/ok.txt", engine::object::hash_object(ObjectType::Blob, "ok")}}));
  }
};

// Between the listing of every file and their reads.
TEST_F(SnapshotWhileFilesVanish, FilesRemovedBeforeTheirReadAreLeftOut) {
  const struct {
    Vanishing c;
    std::function<void(const fs::path&)> meanwhile;
  } cases[] = {
      {{"a file", [](const fs::path& r) { lirn_test::write_file(r / "gone.txt", "g"); }, ""},
       [](const fs::path& r) { fs::remove(r / "gone.txt"); }},
      {{"the only file of a folder: no tree for the folder",
        [](const fs::path& r) { lirn_test::write_file(r / "only" / "gone.txt", "g"); }, ""},
       [](const fs::path& r) { fs::remove(r / "only" / "gone.txt"); }},
      {{"a folder with its files",
        [](const fs::path& r) {
          lirn_test::write_file(r / "dir" / "a", "a");
          lirn_test::write_file(r / "dir" / "deeper" / "b", "b");
        },
        ""},
       [](const fs::path& r) { fs::remove_all(r / "dir"); }},
      {{"a folder replaced by a file", [](const fs::path& r) { lirn_test::write_file(r / "dir" / "a", "a"); }, ""},
       [](const fs::path& r) {
         fs::remove_all(r / "dir");
         // The file put at dir appears after the listing, so it is not stored.
         lirn_test::write_file(r / "dir", "listed too late");
       }},
      {{"a link", [](const fs::path& r) { fs::create_symlink("keep.txt", r / "link"); }, ""},
       [](const fs::path& r) { fs::remove(r / "link"); }},
      {{"a file read piece by piece",
        [](const fs::path& r) { lirn_test::write_file(r / "big", std::string((16u << 20) + 1, 'b')); }, ""},
       [](const fs::path& r) { fs::remove(r / "big"); }},
      {{"the target of a link: the link is still there, dangling",
        [](const fs::path& r) {
          lirn_test::write_file(r / "target.txt", "t");
          // The link survives the removal of target.txt, so its read fails instead of being left
          // out.
          fs::create_symlink("target.txt", r / "link");
        },
        "cannot read link while saving snapshot: No such file or directory (os error 2)"},
       [](const fs::path& r) { fs::remove(r / "target.txt"); }},
      {{"no file, but one made unreadable", [](const fs::path& r) { lirn_test::write_file(r / "secret.txt", "s"); },
        "cannot read secret.txt while saving snapshot: Permission denied (os error 13)"},
       [](const fs::path& r) { fs::permissions(r / "secret.txt", fs::perms::none); }},
      {{"no file, but a folder that can still be listed made impossible to enter",
        [](const fs::path& r) { lirn_test::write_file(r / "d" / "f.txt", "f"); },
        "cannot read metadata for d/f.txt while saving snapshot"},
       [](const fs::path& r) { ASSERT_EQ(::chmod((r / "d").c_str(), 0444), 0); }},
  };
  // The cases run one after another, each in its own project and child.
  for (const auto& c : cases) {
    check(c.c, [&] {
      // c.meanwhile is copied into the global, which the registered after_listing calls.
      g_after_listing = c.meanwhile;
      snapshot::test_hooks::set_after_listing_hook(after_listing);
    });
  }
}

// While the folders are being listed: after a folder was seen in its parent, before it is opened
// to be listed. (The snapshot's walk reads no entry's metadata: each file's comes from its open.)
TEST_F(SnapshotWhileFilesVanish, EntriesRemovedWhileTheirFolderIsListedAreLeftOut) {
  using snapshot::test_hooks::WalkStep;
  const struct {
    Vanishing c;
    WalkStep step;
    const char* name;
    std::function<void(const fs::path&)> meanwhile;
  } cases[] = {
      {{"a folder before its listing", [](const fs::path& r) { lirn_test::write_file(r / "dir" / "a", "a"); }, ""},
       WalkStep::OpenFolder, "/dir", [](const fs::path& r) { fs::remove_all(r / "dir"); }},
      {{"a folder replaced by a file before its listing",
        [](const fs::path& r) { lirn_test::write_file(r / "dir" / "a", "a"); }, ""},
       WalkStep::OpenFolder, "/dir",
       [](const fs::path& r) {
         fs::remove_all(r / "dir");
         // The file put where the folder was is not stored either; the expected tree holds just
         // the two starting files.
         lirn_test::write_file(r / "dir", "listed too late");
       }},
  };
  for (const auto& c : cases) {
    check(c.c, [&] {
      // c is captured by reference; it outlives the hook because check runs the save before the
      // loop moves on.
      g_before_step = [&c](WalkStep step, const std::string& path) {
        if (step == c.step && ends_with(path, c.name)) {
          // For a step at "<root>/dir", stripping the 4 characters of "/dir" leaves "<root>",
          // which the action is given.
          c.meanwhile(fs::path(path.substr(0, path.size() - std::string_view(c.name).size())));
        }
      };
      snapshot::test_hooks::set_walk_step_hook(before_step);
    });
  }
}

}  // namespace


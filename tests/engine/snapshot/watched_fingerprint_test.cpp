// The polled fingerprint: an unchanged folder is not walked again, yet every change is reported
// at the next poll with the value a fresh walk gives.
#include "engine/snapshot/watched_fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "engine/fd.hpp"
#include "engine/folder_watch.hpp"
#include "engine/snapshot/fingerprint.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace snapshot = lirn_gui_lib::engine::snapshot;
using lirn_gui_lib::engine::FolderWatch;
using lirn_test::TempProject;
using Clock = snapshot::WatchedFingerprints::Clock;

// Sets both the access and modification times to whole second sec with zero nanoseconds.
// AT_SYMLINK_NOFOLLOW makes a link get its own times, not its target's. The ASSERT ends only this
// helper on failure, not the calling test.
void set_mtime(const fs::path& path, std::int64_t sec) {
  timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Whether folders here can be watched at all; where they cannot, every poll walks.
bool watchable(const fs::path& folder) {
  const lirn_gui_lib::engine::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && FolderWatch::covers(fd.get()) && FolderWatch().usable();
}

// Polls with a clock of the test's own.
struct Poller {
  // Starts at the clock's epoch and moves only when a test adds to it, so time-based walks happen
  // only where a test asks for them.
  Clock::time_point now{};
  // The 30-second figure is the bound that WalksAgainAfterTheBoundWhateverTheWatchesSay reaches
  // with 29 + 1 seconds.
  snapshot::WatchedFingerprints fingerprints{snapshot::WatchedFingerprints::Timing{
      std::chrono::seconds(30), std::chrono::seconds(60), [this] { return now; }}};

  std::uint64_t poll(const fs::path& root) { return fingerprints.fingerprint(root); }
};

TEST(WatchedFingerprint, AnUnchangedFolderIsWalkedOnce) {
  TempProject p;
  if (!watchable(p.root())) {
    GTEST_SKIP() << "no change notification for " << p.root();
  }
  p.write("a.txt", "a");
  p.write("sub/deeper/b.txt", "b");
  Poller poller;
  // The first poll has no watches yet, so it must walk. It must also agree with a fresh walk.
  const std::uint64_t first = poller.poll(p.root());
  EXPECT_EQ(first, snapshot::workdir_fingerprint(p.root()));
  // Three polls 2 seconds apart reach 6 seconds, well under the 30-second bound. Any walk here
  // could only come from a reported change.
  for (int i = 0; i < 3; ++i) {
    poller.now += std::chrono::seconds(2);
    EXPECT_EQ(poller.poll(p.root()), first);
  }
  EXPECT_EQ(poller.fingerprints.walks(), 1u);
  // Reading files (as a save does) changes nothing.
  EXPECT_EQ(p.read("sub/deeper/b.txt"), "b");
  EXPECT_EQ(poller.poll(p.root()), first);
  EXPECT_EQ(poller.fingerprints.walks(), 1u);
}

// What the fingerprint never looks at: the repository folder, where the program itself writes,
// ignored files and what lies in ignored folders.
TEST(WatchedFingerprint, WritesTheFingerprintCannotSeeCauseNoWalk) {
  TempProject p;
  if (!watchable(p.root())) {
    GTEST_SKIP() << "no change notification for " << p.root();
  }
  // The ignore rules cover *.log files and the build folder, so run.log and build/more/out2.o
  // below are written where the fingerprint does not read.
  p.write(".lirnignore", "*.log\nbuild/\n");
  p.write("a.txt", "a");
  p.write("build/out.o", "o");
  p.write(".lirn/index.json", "{}");
  p.write(".lirn/objects/ab/cd", "x");
  Poller poller;
  const std::uint64_t first = poller.poll(p.root());
  p.write(".lirn/index.json", "{\"entries\":[]}");
  p.write(".lirn/objects/ef/01", "y");
  p.write(".lirn/operations.log", "{}\n");
  fs::rename(p.root() / ".lirn/index.json", p.root() / ".lirn/index.old");
  p.write("run.log", "ignored");
  p.write("build/more/out2.o", "ignored");
  // Even a permission change on the repository folder must not count as a change.
  fs::permissions(p.root() / ".lirn", fs::perms::others_read, fs::perm_options::remove);
  EXPECT_EQ(poller.poll(p.root()), first);
  EXPECT_EQ(poller.fingerprints.walks(), 1u);
  // Checks that the writes above really leave the value unchanged, and not only that no walk ran.
  EXPECT_EQ(first, snapshot::workdir_fingerprint(p.root()));
}

// A folder moved out of the project, or ignored since, is no longer read: what happens in it
// later is no reason to walk.
TEST(WatchedFingerprint, FoldersNoLongerReadAreWatchedNoMore) {
  TempProject p;
  TempProject outside;
  if (!watchable(p.root())) {
    GTEST_SKIP() << "no change notification for " << p.root();
  }
  p.write("a.txt", "a");
  p.write("moved/b.txt", "b");
  p.write("ignored/c.txt", "c");
  Poller poller;
  // Places the watches, including those on moved/ and ignored/, before they leave what the
  // fingerprint reads.
  static_cast<void>(poller.poll(p.root()));
  fs::rename(p.root() / "moved", outside.root() / "moved");
  p.write(".lirnignore", "ignored/\n");
  const std::uint64_t before = poller.poll(p.root());
  // The rename and the ignore-file edit are both real changes, so exactly one more walk must run.
  ASSERT_EQ(poller.fingerprints.walks(), 2u);
  outside.write("moved/b.txt", "written outside");
  p.write("ignored/c.txt", "written while ignored");
  // moved/ is now under the other project and ignored/ is excluded, so writes in either must not
  // bring about a third walk.
  EXPECT_EQ(poller.poll(p.root()), before);
  EXPECT_EQ(poller.fingerprints.walks(), 2u);
  EXPECT_EQ(before, snapshot::workdir_fingerprint(p.root()));
}

TEST(WatchedFingerprint, ReportsEachChangeAtTheNextPoll) {
  // Each row gets a fresh project. before runs between the first and second poll, so its effect is
  // already seen when change runs.
  const struct {
    const char* what;
    std::function<void(const TempProject&)> before;  // then a poll, which places the watches
    std::function<void(const TempProject&)> change;
  } rows[] = {
      {"a file written", [](const TempProject&) {}, [](const TempProject& p) { p.write("sub/b.txt", "bb"); }},
      {"a file touched", [](const TempProject&) {},
       [](const TempProject& p) { set_mtime(p.root() / "sub/b.txt", 1'700'000'000); }},
      {"a file made in a new folder after the folder appeared",
       [](const TempProject& p) { fs::create_directories(p.root() / "new/inner"); },
       [](const TempProject& p) { p.write("new/inner/c.txt", "c"); }},
      {"a file removed", [](const TempProject&) {}, [](const TempProject& p) { p.remove("sub/b.txt"); }},
      {"a folder removed", [](const TempProject&) {}, [](const TempProject& p) { p.remove("sub"); }},
      {"a folder renamed", [](const TempProject&) {},
       [](const TempProject& p) { fs::rename(p.root() / "sub", p.root() / "sub2"); }},
      {"a file in a renamed folder written",
       [](const TempProject& p) { fs::rename(p.root() / "sub", p.root() / "sub2"); },
       [](const TempProject& p) { p.write("sub2/b.txt", "written later"); }},
      {"the ignore file edited", [](const TempProject&) {},
       [](const TempProject& p) { p.write(".lirnignore", "*.log\nsub/\n"); }},
      {"a file in a folder no longer ignored", [](const TempProject& p) { p.write(".lirnignore", "*.log\n"); },
       [](const TempProject& p) { p.write("build/out.o", "rebuilt"); }},
      {"an ignored file no longer ignored, edited", [](const TempProject& p) { p.write(".lirnignore", "build/\n"); },
       [](const TempProject& p) { p.write("run.log", "more"); }},
      {"a link made", [](const TempProject&) {},
       [](const TempProject& p) { fs::create_symlink("a.txt", p.root() / "link.txt"); }},
  };
  // Rows do not skip on unwatchable folders. Without watches every poll walks, so the expected
  // values must hold either way.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempProject p;
    p.write(".lirnignore", "*.log\nbuild/\n");
    p.write("a.txt", "a");
    p.write("sub/b.txt", "b");
    // A fixed earlier time ensures the touched row's new time, 1'700'000'000, differs from the one
    // already hashed.
    set_mtime(p.root() / "sub/b.txt", 1'600'000'000);
    p.write("run.log", "l");
    p.write("build/out.o", "o");
    Poller poller;
    static_cast<void>(poller.poll(p.root()));
    row.before(p);
    const std::uint64_t before = poller.poll(p.root());
    // The poll after before must already match a fresh walk. Otherwise a later mismatch could come
    // from the setup rather than the change.
    ASSERT_EQ(before, snapshot::workdir_fingerprint(p.root()));
    row.change(p);
    const std::uint64_t after = poller.poll(p.root());
    EXPECT_NE(after, before);
    EXPECT_EQ(after, snapshot::workdir_fingerprint(p.root()));
    // A further poll with nothing changed must keep the new value.
    EXPECT_EQ(poller.poll(p.root()), after);
  }
}

TEST(WatchedFingerprint, ReportsAChangeBehindALinkAtTheNextPoll) {
  TempProject p;
  TempProject outside;
  outside.write("target.txt", "one");
  p.write("a.txt", "a");
  // The link's target lies outside every watched folder. The test expects a write to the target to
  // change the value all the same.
  fs::create_symlink(outside.root() / "target.txt", p.root() / "link.txt");
  Poller poller;
  const std::uint64_t before = poller.poll(p.root());
  outside.write("target.txt", "two, longer");
  const std::uint64_t after = poller.poll(p.root());
  EXPECT_NE(after, before);
  EXPECT_EQ(after, snapshot::workdir_fingerprint(p.root()));
}

// A write through a second hard link outside the folder reaches no watch of the folder, yet
// changes the size and time the fingerprint hashes: the walk every so often catches it.
TEST(WatchedFingerprint, WalksAgainAfterTheBoundWhateverTheWatchesSay) {
  TempProject p;
  TempProject outside;
  p.write("a.txt", "a");
  p.write("sub/shared.txt", "one");
  // A second hard link outside the project shares the file's data, so appending through it changes
  // the size the fingerprint hashes.
  ASSERT_EQ(::link((p.root() / "sub/shared.txt").c_str(), (outside.root() / "shared.txt").c_str()), 0);
  Poller poller;
  const std::uint64_t before = poller.poll(p.root());
  {
    std::ofstream out(outside.root() / "shared.txt", std::ios::app);
    out << " and more";
  }
  // At 29 seconds the bound is not yet reached, so whether this poll sees the append is left open.
  poller.now += std::chrono::seconds(29);
  static_cast<void>(poller.poll(p.root()));  // may or may not see it yet
  // The total is now 30 seconds, the bound, so this poll must walk and see the append.
  poller.now += std::chrono::seconds(1);
  const std::uint64_t after = poller.poll(p.root());
  EXPECT_NE(after, before);
  EXPECT_EQ(after, snapshot::workdir_fingerprint(p.root()));
}

TEST(WatchedFingerprint, AProjectFolderPutInPlaceOfAnotherIsWalked) {
  TempProject parent;
  const fs::path root = parent.root() / "project";
  parent.write("project/a.txt", "a");
  Poller poller;
  const std::uint64_t before = poller.poll(root);
  // The old folder moves away, with any watches on it, and a new folder takes its path. The next
  // poll must read the new folder, not follow the old one.
  fs::rename(root, parent.root() / "old");
  parent.write("project/b.txt", "bb");
  const std::uint64_t after = poller.poll(root);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, snapshot::workdir_fingerprint(root));
}

// The system drops reports once its queue is full. Here the queue is filled with reports the
// fingerprint has no use for, so the one change that matters is among those dropped.
TEST(WatchedFingerprint, LostReportsLeadToAWalk) {
  TempProject p;
  if (!watchable(p.root())) {
    GTEST_SKIP() << "no change notification for " << p.root();
  }
  long queue = 0;
  {
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    in >> queue;
  }
  // A value of 0 means the file could not be read. A value above a million would make the write
  // loop too slow.
  if (queue <= 0 || queue > 1'000'000) {
    GTEST_SKIP() << "the report queue holds " << queue << " reports";
  }
  // Writes to the ignored .tmp files still raise reports, filling the queue without changing the
  // fingerprint.
  p.write(".lirnignore", "*.tmp\n");
  p.write("keep.txt", "k");
  p.write("a.tmp", "");
  p.write("b.tmp", "");
  Poller poller;
  const std::uint64_t before = poller.poll(p.root());
  {
    const lirn_gui_lib::engine::Fd a(::open((p.root() / "a.tmp").c_str(), O_WRONLY | O_CLOEXEC));
    const lirn_gui_lib::engine::Fd b(::open((p.root() / "b.tmp").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(a.valid() && b.valid());
    // Alternating, so that the system cannot fold repeated reports into one.
    for (long i = 0; i <= queue; ++i) {
      ASSERT_EQ(::write((i % 2 == 0 ? a : b).get(), "x", 1), 1);
    }
  }
  // This is the one change that matters. It is findable only if the overflow itself leads to a
  // walk.
  p.write("keep.txt", "kept, longer");
  const std::uint64_t after = poller.poll(p.root());
  EXPECT_NE(after, before);
  EXPECT_EQ(after, snapshot::workdir_fingerprint(p.root()));
}

TEST(WatchedFingerprint, PollsOfOneFolderFromSeveralThreadsAgree) {
  TempProject p;
  p.write("a.txt", "a");
  // Default timing, so this uses the real clock rather than a Poller's.
  snapshot::WatchedFingerprints fingerprints;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // 200 files spread over 7 folders with sizes 0 to 12 bytes, so new folders and new files race
    // the polls.
    for (int i = 0; i < 200; ++i) {
      p.write("dir" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", std::string(i % 13, 'x'));
    }
    writing = false;
  });
  std::vector<std::thread> pollers;
  for (int t = 0; t < 4; ++t) {
    pollers.emplace_back([&] {
      while (writing) {
        // Results are discarded while writing goes on. Only the value after all writers stop is
        // checked.
        static_cast<void>(fingerprints.fingerprint(p.root()));
      }
    });
  }
  writer.join();
  for (auto& poller : pollers) {
    poller.join();
  }
  // After every thread has joined, one more poll must match a fresh walk, so no change can be lost
  // to a race among the pollers.
  EXPECT_EQ(fingerprints.fingerprint(p.root()), snapshot::workdir_fingerprint(p.root()));
}

}  // namespace

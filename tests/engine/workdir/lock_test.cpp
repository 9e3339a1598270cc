/*
 * Tests the repository lock under .lirn. acquire_lock writes a lock file holding the holder's pid
 * and time in milliseconds, plus host, boot id and process start, which parse_holder reads back.
 * release_lock removes the file only when its text matches the ownership it is given, and
 * refresh_lock and RepoLock keep the file's modification time fresh. A lock is broken at once when
 * it is aged past the stale age, dated in the future, a link, or left by a holder this machine can
 * show is gone. Otherwise the caller waits and, at the wait limit, gets the locked error. Repo
 * fakes foreign locks by writing text and setting file times, while fork, pipes and threads stand
 * in for real rival holders.
 */
#include "engine/workdir/lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/workdir/lock_holder.hpp"
#include "support/temp_project.hpp"

namespace {

namespace lock = lirn_gui_lib::engine::lock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lirn_test::TempProject;

// The whole message that acquire_lock and RepoLock::acquire return when the lock is still held at
// the wait limit; the tests compare it exactly.
constexpr const char* k_locked_text =
    "repository is locked: repository is locked by another lirn process. Delete .lirn/lock manually if sure.";

// Short waits so that the few tests that must wait stay quick.
const lock::LockTiming k_short{300ms, 20ms, 60'000ms, 15'000ms};

// A temporary project with its .lirn folder already made, so acquire_lock has somewhere to create
// the lock file; without that folder, creation fails, as MissingRepositoryFolderCannotCreateLock
// shows.
struct Repo {
  TempProject project;
  Repo() { fs::create_directory(project.root() / ".lirn"); }
  fs::path lock_file() const { return lock::lock_path(project.root()); }
  // Sets the lock file's modification time to now + offset.
  void age_lock(std::chrono::milliseconds offset) const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Works in whole nanoseconds since the epoch. For example, an offset of -61'000ms takes
    // 61'000'000'000 ns off now, and the sum is then split back into seconds and nanoseconds for
    // both the access and modification times.
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec +
                         static_cast<long long>(offset.count()) * 1'000'000;
    timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    // AT_SYMLINK_NOFOLLOW sets the times on the entry itself, so this also ages a directory or a
    // link placed where the lock goes. A failing ASSERT here ends only this helper, not the
    // calling test.
    ASSERT_EQ(utimensat(AT_FDCWD, lock_file().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Writes a two-line lock with only a pid and a time, carrying no host, boot or start facts, so
  // nothing but its file age can make it stale.
  void foreign_lock(std::chrono::milliseconds offset) const {
    lirn_test::write_file(lock_file(), "99999\n1");
    age_lock(offset);
  }
};

TEST(Lock, FreeLockIsTakenAtOnceWithPidAndTime) {
  Repo repo;
  // Read before acquiring, so the time the lock records must fall between this value and five
  // seconds later.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  auto held = lock::acquire_lock(repo.project.root());
  ASSERT_TRUE(held.ok()) << held.error().message();
  const std::string content = lirn_test::read_file(repo.lock_file());
  // The first line is the pid; stoll reads the time from the second line and stops at the next
  // newline, so the holder lines after it do not disturb the parse.
  const auto lf = content.find('\n');
  ASSERT_NE(lf, std::string::npos);
  EXPECT_EQ(content.substr(0, lf), std::to_string(getpid()));
  const long long ms = std::stoll(content.substr(lf + 1));
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, before + 5000);
  // The written text does not end with a newline.
  EXPECT_EQ(content.back() != '\n', true);
  // The ownership keeps the exact text it wrote, and release_lock compares against that text
  // before removing anything.
  EXPECT_EQ(held->content(), content);
  ASSERT_TRUE(lock::release_lock(repo.project.root(), std::move(*held)).ok());
  EXPECT_FALSE(fs::exists(repo.lock_file()));
}

TEST(Lock, StaleLocksAreBrokenWithoutWaiting) {
  const struct {
    const char* what;
    std::chrono::milliseconds age;
  } cases[] = {{"modified 61 s ago", -61'000ms}, {"dated in the future", 3'600'000ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Repo repo;
    repo.foreign_lock(c.age);
    // A wait limit of zero: only a lock taken without any pause succeeds.
    auto held = lock::acquire_lock(repo.project.root(), {0ms, 5'000ms, 60'000ms, 15'000ms});
    ASSERT_TRUE(held.ok()) << held.error().message();
    EXPECT_EQ(lirn_test::read_file(repo.lock_file()), held->content());
  }
}

// A holder only ever creates a regular file. A link at the lock's place holds no lock: it is
// removed (the link itself, never what it leads to) and the lock is taken at once.
TEST(Lock, ALinkAtTheLocksPlaceIsNoLock) {
  Repo repo;
  TempProject outside;
  outside.write("target", "outside");
  // One link leads to a real file and the other to nothing. Both must be replaced by a real lock,
  // and afterwards the target must still hold its text and the missing path must still not exist.
  for (const fs::path& to : {outside.root() / "target", outside.root() / "missing"}) {
    SCOPED_TRACE(to.string());
    fs::create_symlink(to, repo.lock_file());
    auto held = lock::acquire_lock(repo.project.root(), k_short);
    ASSERT_TRUE(held.ok()) << held.error().message();
    EXPECT_FALSE(fs::is_symlink(repo.lock_file()));
    EXPECT_TRUE(lock::release_lock(repo.project.root(), std::move(*held)).ok());
    EXPECT_EQ(outside.read("target"), "outside");
    EXPECT_FALSE(fs::exists(outside.root() / "missing"));
  }
}

// A process of this machine that has ended (collected by its parent, so its id is free).
pid_t ended_process() {
  // The child exits at once, and waitpid reaps it so that its pid is free, which the lock checks
  // must read as a holder that has ended.
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// Builds the five-line lock text in order: pid, milliseconds, host, boot id and process start,
// with no newline at the end.
std::string lock_text(pid_t pid, long long ms, const std::string& host, const std::string& boot,
                      const std::string& start) {
  return std::to_string(pid) + "\n" + std::to_string(ms) + "\n" + host + "\n" + boot + "\n" + start;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(Lock, TheLockNamesItsHoldersMachineBootAndStart) {
  Repo repo;
  auto held = lock::acquire_lock(repo.project.root());
  ASSERT_TRUE(held.ok());
  const auto holder = lock::parse_holder(lirn_test::read_file(repo.lock_file()));
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, getpid());
  const lock::HolderFacts here = lock::this_process_facts();
  EXPECT_FALSE(here.host.empty());
  // 36 characters is the length of a UUID written in hyphenated text form.
  EXPECT_EQ(here.boot_id.size(), 36u);
  EXPECT_EQ(holder->facts.host, here.host);
  EXPECT_EQ(holder->facts.boot_id, here.boot_id);
  // The recorded start must equal what process_start reports for this pid, which is what lets a
  // reused pid with a different start be told apart.
  EXPECT_EQ(holder->facts.start, lock::test_hooks::process_start(getpid()));
  ASSERT_TRUE(lock::release_lock(repo.project.root(), std::move(*held)).ok());
}

// The holder died without releasing: on this machine that is known at once, and nobody is left to
// release the lock, so waiting for it to age would only keep the user out for a minute.
TEST(Lock, ALockWhoseHolderIsGoneIsTakenAtOnce) {
  const lock::HolderFacts here = lock::this_process_facts();
  const std::string our_start = *lock::test_hooks::process_start(getpid());
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"its process ended", lock_text(ended_process(), now_ms(), here.host, here.boot_id, "12345")},
      {"its process id now belongs to a process started later",
       lock_text(getpid(), now_ms(), here.host, here.boot_id, our_start + "0")},
      {"written before this machine's last boot",
       lock_text(getpid(), 1000, here.host, "00000000-0000-0000-0000-000000000000", our_start)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Repo repo;
    lirn_test::write_file(repo.lock_file(), c.text);
    // With a wait limit of zero, the call succeeds only if the lock is broken on the very first
    // try, without waiting for it to age.
    auto held = lock::acquire_lock(repo.project.root(), {0ms, 5'000ms, 60'000ms, 15'000ms});
    ASSERT_TRUE(held.ok()) << held.error().message();
    EXPECT_EQ(lirn_test::read_file(repo.lock_file()), held->content());
  }
}

// The real thing: a holder killed while it holds the lock, whether or not its parent has collected
// it yet.
TEST(Lock, ALockLeftByAKilledProcessIsTakenAtOnce) {
  // Both cases are needed because a killed child that has not been reaped is still a zombie
  // holding its pid, and the check must still find it dead.
  for (const bool collected : {true, false}) {
    SCOPED_TRACE(collected ? "collected" : "not yet collected");
    Repo repo;
    int ready[2];
    // The child writes '1' or '0' over this pipe to say whether it took the lock, so the parent
    // kills it only while it holds the lock.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      const bool ok = lock::acquire_lock(repo.project.root(), {0ms, 5'000ms, 60'000ms, 15'000ms}).ok();
      const char byte = ok ? '1' : '0';
      (void)!write(ready[1], &byte, 1);
      // The child holds the lock until it is killed, and SIGKILL means its release never runs.
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, '1');
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    siginfo_t info{};
    if (collected) {
      waitpid(child, &status, 0);
    } else {
      // WNOWAIT waits for the death but leaves the child unreaped, so the lock is judged against a
      // zombie; the child is reaped only after the check.
      waitid(P_PID, child, &info, WEXITED | WNOWAIT);  // dead, left unreaped
    }
    auto held = lock::acquire_lock(repo.project.root(), {0ms, 5'000ms, 60'000ms, 15'000ms});
    EXPECT_TRUE(held.ok()) << held.error().message();
    if (!collected) {
      waitpid(child, &status, 0);
    }
  }
}

// What this machine cannot judge keeps the rule of age: another machine's holder may be at work on
// a shared folder, and an older program's lock names no more than a process id.
TEST(Lock, ALockThatCannotBeJudgedWaitsUntilItAges) {
  const lock::HolderFacts here = lock::this_process_facts();
  const std::string our_start = *lock::test_hooks::process_start(getpid());
  const pid_t ended = ended_process();
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"another machine's", lock_text(ended, now_ms(), "elsewhere", "11111111-1111-1111-1111-111111111111", "5")},
      {"another boot, written since this one began",
       lock_text(ended, now_ms(), here.host, "11111111-1111-1111-1111-111111111111", "5")},
      {"an older program's", std::to_string(ended) + "\n" + std::to_string(now_ms())},
      {"not a lock's text", "x\ny\nz\nw\nv"},
      {"a holder of this process, still running", lock_text(getpid(), now_ms(), here.host, here.boot_id, our_start)},
  };
  // For each text the first attempt must fail with the locked message and leave the file exactly
  // as it was. Once the file is aged 61 s back, a zero-wait attempt must succeed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Repo repo;
    lirn_test::write_file(repo.lock_file(), c.text);
    auto held = lock::acquire_lock(repo.project.root(), k_short);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().message(), k_locked_text);
    EXPECT_EQ(lirn_test::read_file(repo.lock_file()), c.text);
    repo.age_lock(-61'000ms);
    held = lock::acquire_lock(repo.project.root(), {0ms, 5'000ms, 60'000ms, 15'000ms});
    EXPECT_TRUE(held.ok());
  }
}

TEST(Lock, FreshLockHeldByAnotherFailsWithLockedAfterTheDeadline) {
  Repo repo;
  // Five seconds old is far below the 60 s stale age, so the call can only end by reaching its
  // deadline.
  repo.foreign_lock(-5'000ms);
  const auto start = std::chrono::steady_clock::now();
  auto held = lock::acquire_lock(repo.project.root(), k_short);
  ASSERT_FALSE(held.ok());
  // The failure must come no sooner than k_short's 300 ms wait limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(held.error().message(), k_locked_text);
  // A failed wait leaves the other holder's file untouched.
  EXPECT_EQ(lirn_test::read_file(repo.lock_file()), "99999\n1");
}

TEST(Lock, WaitsUntilALockTurnsStale) {
  Repo repo;
  repo.foreign_lock(-59'900ms);  // turns stale 100 ms from now
  // The 2 s wait limit easily covers the 100 ms until the lock turns stale.
  auto held = lock::acquire_lock(repo.project.root(), {2'000ms, 20ms, 60'000ms, 15'000ms});
  ASSERT_TRUE(held.ok()) << held.error().message();
}

TEST(Lock, StaleEntryThatCannotBeRemovedStillEndsAtTheDeadline) {
  Repo repo;
  // A directory stands where the lock goes and is aged two minutes; even though it is past the
  // stale age, the attempt must still stop at the deadline with the locked message.
  fs::create_directory(repo.lock_file());
  repo.age_lock(-120'000ms);
  auto held = lock::acquire_lock(repo.project.root(), k_short);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().message(), k_locked_text);
}

TEST(Lock, WaiterTakesALockReleasedByItsHolder) {
  Repo repo;
  auto first = lock::acquire_lock(repo.project.root());
  ASSERT_TRUE(first.ok());
  // Releases from another thread after 50 ms, while the second acquire is still waiting within its
  // 2 s limit.
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    (void)lock::release_lock(repo.project.root(), std::move(*first));
  });
  auto second = lock::acquire_lock(repo.project.root(), {2'000ms, 20ms, 60'000ms, 15'000ms});
  releaser.join();
  ASSERT_TRUE(second.ok()) << second.error().message();
}

TEST(Lock, TwoWaitersNeverBothBreakTheSameStaleLock) {
  Repo repo;
  // Eight rounds, each with a two-minute-old lock and six threads started together. Exactly one
  // thread may win; the rest must time out after their 60 ms limit against the winner's fresh
  // lock.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    repo.foreign_lock(-120'000ms);
    std::atomic<int> winners{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> waiters;
    std::vector<std::optional<lock::LockOwnership>> held(6);
    for (std::size_t i = 0; i < held.size(); ++i) {
      waiters.emplace_back([&, i] {
        // Spins until go is set, so all six attempts begin as close together as possible.
        while (!go) {
        }
        auto r = lock::acquire_lock(repo.project.root(), {60ms, 10ms, 60'000ms, 15'000ms});
        if (r.ok()) {
          ++winners;
          held[i].emplace(std::move(*r));
        }
      });
    }
    go = true;
    for (auto& t : waiters) {
      t.join();
    }
    EXPECT_EQ(winners.load(), 1);
    for (auto& h : held) {
      if (h) {
        ASSERT_TRUE(lock::release_lock(repo.project.root(), std::move(*h)).ok());
      }
    }
    // The winner's release must have removed its own file before the next round writes a fresh
    // stale lock.
    EXPECT_FALSE(fs::exists(repo.lock_file()));
  }
}

TEST(Lock, ReleaseRemovesOnlyTheHoldersOwnLock) {
  Repo repo;
  auto held = lock::acquire_lock(repo.project.root());
  ASSERT_TRUE(held.ok());
  // Someone judged it stale, broke it and took the lock themselves.
  fs::remove(repo.lock_file());
  lirn_test::write_file(repo.lock_file(), "4242\n17");
  // The release reports success but leaves the new holder's file in place, because that text
  // differs from the one this ownership wrote.
  ASSERT_TRUE(lock::release_lock(repo.project.root(), std::move(*held)).ok());
  EXPECT_EQ(lirn_test::read_file(repo.lock_file()), "4242\n17");
}

TEST(Lock, ReleaseWithoutLockFileSucceeds) {
  Repo repo;
  auto held = lock::acquire_lock(repo.project.root());
  ASSERT_TRUE(held.ok());
  fs::remove(repo.lock_file());
  // A lock file that is already gone counts as released.
  EXPECT_TRUE(lock::release_lock(repo.project.root(), std::move(*held)).ok());
}

TEST(Lock, MissingRepositoryFolderCannotCreateLock) {
  TempProject p;
  auto held = lock::acquire_lock(p.root(), k_short);
  ASSERT_FALSE(held.ok());
  // Without the .lirn folder the file cannot be created, and the error message carries the
  // operating system's error text.
  EXPECT_EQ(held.error().message(), "cannot create lock: IO error: No such file or directory (os error 2)");
}

TEST(Lock, RefreshMakesAnAgedLockFreshAgain) {
  Repo repo;
  auto held = lock::acquire_lock(repo.project.root());
  ASSERT_TRUE(held.ok());
  // Aged to 59.8 s, which is 200 ms short of the stale age.
  repo.age_lock(-59'800ms);
  ASSERT_TRUE(lock::refresh_lock(*held).ok());
  // Were it not refreshed, it would turn stale within the wait and be broken.
  auto other = lock::acquire_lock(repo.project.root(), {400ms, 50ms, 60'000ms, 15'000ms});
  EXPECT_FALSE(other.ok());
}

TEST(RepoLock, ReleasesOnDestruction) {
  Repo repo;
  {
    auto guard = lock::RepoLock::acquire(repo.project.root());
    ASSERT_TRUE(guard.ok());
    EXPECT_TRUE(fs::exists(repo.lock_file()));
    // A second acquire fails even from the same process, because only the file decides who holds
    // the lock.
    auto second = lock::RepoLock::acquire(repo.project.root(), k_short);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), k_locked_text);
  }
  // Leaving the scope destroys the guard, and the lock file is gone afterwards.
  EXPECT_FALSE(fs::exists(repo.lock_file()));
}

TEST(RepoLock, KeepsItsFileFreshWhileHeld) {
  Repo repo;
  // The fourth timing field, 20 ms, sets how often the refresher ticks.
  auto guard = lock::RepoLock::acquire(repo.project.root(), {300ms, 20ms, 60'000ms, 20ms});
  ASSERT_TRUE(guard.ok());
  // Ages the file 50 s back while the guard still holds it.
  repo.age_lock(-50'000ms);
  // The refresher touches the file within a few of its 20 ms ticks.
  bool refreshed = false;
  for (int i = 0; i < 200 && !refreshed; ++i) {
    std::this_thread::sleep_for(10ms);
    struct stat st {};
    ASSERT_EQ(stat(repo.lock_file().c_str(), &st), 0);
    // Counts as refreshed once the modification time is under 10 s old, which only a refresh after
    // the aging can bring about; the loop gives up after about 2 s.
    refreshed = time(nullptr) - st.st_mtim.tv_sec < 10;
  }
  EXPECT_TRUE(refreshed);
}

}  // namespace

// Saves, backtracks and merges killed with SIGKILL at random instants: whatever instant the process dies at, every
// version saved before it survives byte for byte, the store stays sound, and the next operation
// goes ahead once the dead holder's lock is stale.
//
// NUVEK_CRASH_RUNS sets the number of killed runs (default below); NUVEK_CRASH_SEED the seed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "commands/maintenance.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/workdir/lock_holder.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/merge.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "engine/store/store.hpp"
#include "reliability/history_model.hpp"
#include "support/temp_project.hpp"

namespace {

using namespace reliability;
using lirn_gui_lib::engine::repo::cmd_save;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t k_default_runs = 200;
constexpr std::uint64_t k_default_seed = 20240611;
constexpr std::uint64_t k_runs_per_repository = 40;
constexpr const char* k_locked_text =
    "repository is locked: repository is locked by another lirn process. Delete .lirn/lock manually if sure.";

std::string random_text(std::mt19937_64& rng, std::size_t size) {
  static constexpr char k_words[][8] = {"alpha ", "beta ", "gamma\n", "delta ", "omega\n", "pi ", "rho\n"};
  std::string text;
  text.reserve(size + 8);
  while (text.size() < size) {
    text += k_words[rng() % 7];
  }
  return text;
}

// Changes the working folder the way a user between two saves might: edits, a grown or rewritten
// large file (stored as a delta or whole), new folders, deletions. The counter file always
// changes, so the folder never equals the version before.
void mutate_folder(const lirn_test::TempProject& project, std::mt19937_64& rng, std::uint64_t run) {
  project.write("counter.txt", "run " + std::to_string(run) + "\n");
  switch (rng() % 6) {
    case 0: {
      std::string big = project.exists("big.txt") ? project.read("big.txt") : random_text(rng, 120'000);
      big.replace(rng() % big.size(), 5, "EDIT!");
      project.write("big.txt", big);
      break;
    }
    case 1:
      project.write("big.txt", random_text(rng, 60'000 + rng() % 120'000));
      break;
    case 2:
      project.write("src/f" + std::to_string(rng() % 40) + ".txt", random_text(rng, 10 + rng() % 3000));
      break;
    case 3:
      project.write("deep/" + std::to_string(rng() % 5) + "/" + std::to_string(rng() % 5) + "/x.bin",
                    random_text(rng, rng() % 8'000));
      break;
    case 4: {
      const FileSet files = read_folder(project.root());
      auto it = files.begin();
      std::advance(it, static_cast<long>(rng() % files.size()));
      if (it->first != "counter.txt") {
        project.remove(it->first);
      }
      break;
    }
    default:
      for (int i = 0; i < 10; ++i) {
        project.write("many/m" + std::to_string(rng() % 60) + ".txt", random_text(rng, 1 + rng() % 300));
      }
      break;
  }
}

// Saves in the parent and records the version; the save must succeed.
void save_and_record(const fs::path& root, HistoryModel& model, const std::string& message) {
  const FileSet expected = read_folder(root);
  auto saved = cmd_save(root, message);
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  model.add(saved->hash, expected);
}

// The outcome of an operation in a child: success, or its failure text on stderr.
template <typename R>
bool report(const R& outcome) {
  if (!outcome.ok()) {
    std::fprintf(stderr, "operation failed: %s\n", outcome.error().message().c_str());
  }
  return outcome.ok();
}

// "ours" for every path any version holds, so no merge lacks a resolution for a conflict.
std::vector<lirn_gui_lib::engine::repo::MergeResolution> ours_everywhere(const HistoryModel& model) {
  std::set<std::string> paths;
  for (const auto& [id, files] : model.versions()) {
    for (const auto& [path, content] : files) {
      paths.insert(path);
    }
  }
  std::vector<lirn_gui_lib::engine::repo::MergeResolution> resolutions;
  for (const std::string& path : paths) {
    resolutions.push_back({path, lirn_gui_lib::engine::repo::ResolutionChoice::Ours, std::nullopt, std::nullopt});
  }
  return resolutions;
}

struct KillFigures {
  std::uint64_t runs = 0;
  std::uint64_t backtracks = 0;  // runs that went back to an earlier version instead of saving
  std::uint64_t merges = 0;      // runs that merged an earlier version into the current one
  std::uint64_t merge_versions = 0;  // merges that stored a version with two parents
  std::uint64_t killed = 0;      // the process died by the signal
  std::uint64_t completed = 0;   // it had finished before the signal
  std::uint64_t moved = 0;       // CURRENT moved to the new version
  std::uint64_t locks_left = 0;  // a lock file outlived its holder
};

// Runs op in a child, waits until it starts, lets it work for delay, then kills it.
// Returns the wait status.
template <typename Op>
int run_and_kill(Op op, std::chrono::microseconds delay) {
  int ready[2];
  if (::pipe(ready) != 0) {
    ADD_FAILURE() << "pipe";
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    const char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    ::close(ready[1]);
    ::_exit(op() ? 0 : 1);
  }
  ::close(ready[1]);
  char byte = 0;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  return wait_child(pid);
}

// How long one save of the test's folder takes here, so the kills spread over the whole save.
// The middle of three: on a busy machine one save can stall long enough that kills timed by
// it would mostly land after the save had ended.
std::chrono::microseconds measure_save(const lirn_test::TempProject& project, HistoryModel& model,
                                       std::mt19937_64& rng) {
  std::array<std::chrono::microseconds, 3> times{};
  for (std::size_t i = 0; i < times.size(); ++i) {
    mutate_folder(project, rng, 1'000'000 + i);
    const auto start = Clock::now();
    save_and_record(project.root(), model, "timing " + std::to_string(i));
    times[i] = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

// One repository's history: a first version, a few timed saves, then runs killed at random.
struct Epoch {
  lirn_test::TempProject project;
  HistoryModel model;
  std::chrono::microseconds save_time{0};

  explicit Epoch(std::mt19937_64& rng) {
    EXPECT_TRUE(lirn_gui_lib::engine::repo::cmd_init(project.root()).ok());
    project.write("big.txt", random_text(rng, 120'000));
    save_and_record(project.root(), model, "first");
    save_time = measure_save(project, model, rng);
  }
};

TEST(CrashConsistency, SaveBacktrackOrMergeKilledAtAnyInstantLosesNoVersion) {
  MemoryTempFolder in_memory;
  std::mt19937_64 rng(env_count("NUVEK_CRASH_SEED", k_default_seed));
  std::unique_ptr<Epoch> epoch;

  KillFigures figures;
  std::uint64_t versions_checked = 0;
  const std::uint64_t runs = env_count("NUVEK_CRASH_RUNS", k_default_runs);
  for (std::uint64_t run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Each run checks the whole history, so a fresh repository now and then keeps the cost of a
    // run from growing with the number of runs.
    if (run % k_runs_per_repository == 0) {
      if (epoch) {
        versions_checked += epoch->model.size();
      }
      epoch = std::make_unique<Epoch>(rng);
    }
    const lirn_test::TempProject& project = epoch->project;
    const fs::path& root = project.root();
    HistoryModel& model = epoch->model;
    // Kills spread from the first instant to a little past a typical save's end.
    std::uniform_int_distribution<std::int64_t> delay_us(0, epoch->save_time.count() * 5 / 4 + 50);
    const std::string before = lirn_gui_lib::engine::cursor::read_current(root);
    // Some runs go back to an earlier version or merge one into the current version instead of
    // saving; the saves after the backtracks make the branches the merges join.
    const unsigned pick_op = static_cast<unsigned>(rng() % 5);
    const bool backtrack = pick_op == 0;
    const bool merge = pick_op == 1 && model.size() > 1;
    std::string target;
    FileSet expected;
    if (backtrack || merge) {
      auto pick = model.versions().begin();
      std::advance(pick, static_cast<long>(rng() % model.size()));
      target = pick->first == before ? std::prev(model.versions().end())->first : pick->first;
      if (target == before) {
        target = model.versions().begin()->first;
      }
      expected = model.versions().at(target);
    } else {
      mutate_folder(project, rng, run);
      expected = read_folder(root);
    }
    // A merge plans, writes and stores more than a save, so its kills spread over a longer time.
    const auto delay = std::chrono::microseconds(delay_us(rng) * (merge ? 3 : 1));
    const auto run_op = [&] {
      if (backtrack) {
        return report(lirn_gui_lib::engine::repo::cmd_backtrack(root, target));
      }
      if (merge) {
        return report(lirn_gui_lib::engine::repo::cmd_merge(root, target, before, ours_everywhere(model), ""));
      }
      return report(cmd_save(root, "killed save"));
    };
    const int status = run_and_kill(run_op, delay);
    ++figures.runs;
    figures.backtracks += backtrack ? 1 : 0;
    figures.merges += merge ? 1 : 0;
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    figures.killed += killed ? 1 : 0;
    figures.completed += killed ? 0 : 1;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "failed unkilled";

    const std::string after = lirn_gui_lib::engine::cursor::read_current(root);
    if (after != before && (backtrack || (merge && after == target))) {
      // The pointer moves last: the folder holds exactly the version gone back or forward to.
      ASSERT_EQ(after, target);
      EXPECT_TRUE(read_folder(root) == expected) << "the folder is not the restored version";
      ++figures.moved;
    } else if (after != before && merge) {
      // A merge version on the two it joins, holding what was written into the folder.
      auto commit = lirn_gui_lib::engine::store::read_object(root, after);
      ASSERT_TRUE(commit.ok()) << commit.error().message();
      auto data = lirn_gui_lib::engine::object::parse_commit(commit->second);
      ASSERT_TRUE(data.ok());
      ASSERT_EQ(data->parents, (std::vector<std::string>{before, target}));
      model.add(after, read_folder(root));
      ++figures.moved;
      ++figures.merge_versions;
    } else if (after != before) {
      // The save got as far as moving the pointer: the version is whole and on top of the last.
      auto commit = lirn_gui_lib::engine::store::read_object(root, after);
      ASSERT_TRUE(commit.ok()) << commit.error().message();
      auto data = lirn_gui_lib::engine::object::parse_commit(commit->second);
      ASSERT_TRUE(data.ok());
      ASSERT_EQ(data->parents, std::vector<std::string>{before});
      model.add(after, expected);
      ++figures.moved;
    } else if (merge && !killed) {
      // Merging a version the current one already holds: nothing moves, the folder stays whole.
      EXPECT_TRUE(read_folder(root) == model.versions().at(before)) << "an already merged version changed the folder";
    } else {
      ASSERT_TRUE(killed) << "a finished operation left CURRENT where it was";
    }
    model.expect_intact(root);
    if (HasFatalFailure()) {
      return;
    }

    // A lock the killed process left is taken over by the next save at once: nobody ages it.
    figures.locks_left += fs::exists(lirn_gui_lib::engine::lock::lock_path(root)) ? 1 : 0;
    mutate_folder(project, rng, run + 500'000);
    save_and_record(root, model, "after kill");
    if (HasFatalFailure()) {
      return;
    }
  }
  versions_checked += epoch ? epoch->model.size() : 0;
  std::printf("crash runs: %llu (backtracks: %llu, merges: %llu, two-parent versions: %llu), killed mid-way: %llu, finished before the kill: %llu, "
              "pointer moved: %llu, locks left behind: %llu, versions checked: %llu\n",
              static_cast<unsigned long long>(figures.runs), static_cast<unsigned long long>(figures.backtracks),
              static_cast<unsigned long long>(figures.merges), static_cast<unsigned long long>(figures.merge_versions),
              static_cast<unsigned long long>(figures.killed),
              static_cast<unsigned long long>(figures.completed), static_cast<unsigned long long>(figures.moved),
              static_cast<unsigned long long>(figures.locks_left),
              static_cast<unsigned long long>(versions_checked));
  // With the kills spread over the save, most runs die mid-way; a few that land late finish.
  EXPECT_GT(figures.killed, figures.runs / 2);
}

// A holder killed while it keeps the lock: on this machine the next operation sees at once that
// nobody holds it and goes ahead. A lock this machine cannot judge (another machine's, on a shared
// folder) blocks others until it is stale, then gives way. Nobody deletes anything by hand.
TEST(CrashConsistency, LockOfAKilledHolderGivesWayAtOnceAndAnotherMachinesWhenStale) {
  MemoryTempFolder in_memory;
  lirn_test::TempProject project;
  const fs::path& root = project.root();
  ASSERT_TRUE(lirn_gui_lib::engine::repo::cmd_init(root).ok());
  HistoryModel model;
  project.write("a.txt", "one\n");
  save_and_record(root, model, "first");

  const lirn_gui_lib::engine::lock::LockTiming short_wait{std::chrono::milliseconds(300),
                                                           std::chrono::milliseconds(20),
                                                           std::chrono::milliseconds(60'000),
                                                           std::chrono::milliseconds(15'000)};
  const lirn_gui_lib::engine::lock::LockTiming short_stale{std::chrono::milliseconds(5'000),
                                                            std::chrono::milliseconds(20),
                                                            std::chrono::milliseconds(300),
                                                            std::chrono::milliseconds(100)};
  const struct {
    const char* name;
    std::function<bool(const lirn_gui_lib::engine::lock::LockTiming&)> op;
  } operations[] = {
      {"save", [&](const auto& timing) {
         project.write("a.txt", "changed " + std::to_string(model.size()) + "\n");
         const FileSet expected = read_folder(root);
         auto saved = cmd_save(root, "after a dead holder", timing);
         if (!saved.ok()) {
           EXPECT_EQ(saved.error().message(), k_locked_text);
           return false;
         }
         model.add(saved->hash, expected);
         return true;
       }},
      {"description", [&](const auto& timing) {
         auto edited = lirn_gui_lib::engine::repo::cmd_update_commit_message(root, "HEAD", "edited", timing);
         if (!edited.ok()) {
           EXPECT_EQ(edited.error().message(), k_locked_text);
         }
         return edited.ok();
       }},
      {"backtrack", [&](const auto& timing) {
         auto back = lirn_gui_lib::engine::repo::cmd_backtrack(root, model.versions().begin()->first, timing);
         if (!back.ok()) {
           EXPECT_EQ(back.error().message(), k_locked_text);
         }
         return back.ok();
       }},
      {"gc", [&](const auto& timing) {
         auto removed = lirn_gui_lib::commands::gc_unreachable_impl(root, timing);
         if (!removed.ok()) {
           EXPECT_EQ(removed.error().message(), k_locked_text);
         }
         return removed.ok();
       }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    for (const bool elsewhere : {false, true}) {
      SCOPED_TRACE(elsewhere ? "lock from another machine" : "lock of this machine");
      const int status = run_and_kill(
          [&] {
            auto held = lirn_gui_lib::engine::lock::RepoLock::acquire(root);
            if (held.ok()) {
              ::pause();
            }
            return false;
          },
          std::chrono::milliseconds(50));
      ASSERT_TRUE(WIFSIGNALED(status));
      const fs::path lock_file = lirn_gui_lib::engine::lock::lock_path(root);
      ASSERT_TRUE(fs::exists(lock_file));
      if (!elsewhere) {
        EXPECT_TRUE(operation.op(short_wait));
      } else {
        // The same holder as seen from a machine that shares the folder under another name.
        auto holder = lirn_gui_lib::engine::lock::parse_holder(lirn_test::read_file(lock_file));
        ASSERT_TRUE(holder.has_value());
        lirn_test::write_file(lock_file, std::to_string(holder->pid) + "\n" +
                                             std::to_string(holder->written_ms) + "\nanother-machine\n" +
                                             holder->facts.boot_id + "\n" + holder->facts.start);
        const std::string before = lirn_gui_lib::engine::cursor::read_current(root);
        EXPECT_FALSE(operation.op(short_wait));
        EXPECT_EQ(lirn_gui_lib::engine::cursor::read_current(root), before);
        // Left alone: it turns stale while the next caller waits.
        EXPECT_TRUE(operation.op(short_stale));
      }
      EXPECT_FALSE(fs::exists(lock_file));
      model.expect_intact(root);
    }
  }
}

}  // namespace

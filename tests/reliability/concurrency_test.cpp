// Several processes working on one repository at once: saves, backtracks, description edits and
// the removal of unreachable objects. Each operation either completes or fails with the lock's text, no
// completed save is lost from the history, and nothing a version needs is ever deleted.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/fsck.hpp"
#include "commands/maintenance.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/workdir/lock.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "engine/store/store.hpp"
#include "reliability/history_model.hpp"
#include "support/temp_project.hpp"

namespace {

using namespace reliability;
namespace repo = lirn_gui_lib::engine::repo;

constexpr int k_rounds = 30;
constexpr int k_gc_runs = 15;
constexpr const char* k_locked_text =
    "repository is locked: repository is locked by another lirn process. Delete .lirn/lock manually if sure.";
constexpr const char* k_nothing_text = "nothing to save, working directory unchanged";

// Waits of the lock kept short so the rounds are quick; the deadline stays long enough that a
// failure is a real conflict, not impatience.
const lirn_gui_lib::engine::lock::LockTiming k_timing{std::chrono::milliseconds(10'000),
                                                       std::chrono::milliseconds(5),
                                                       std::chrono::milliseconds(60'000),
                                                       std::chrono::milliseconds(15'000)};

// A file replaced in one step, so the other process's snapshot reads it whole or not at all.
void replace_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  const fs::path tmp = path.string() + ".tmp";
  lirn_test::write_file(tmp, content);
  fs::rename(tmp, path);
}

std::string worker_content(int worker, int round) {
  return "worker " + std::to_string(worker) + " round " + std::to_string(round) + "\n" +
         std::string(static_cast<std::size_t>(round) * 97, static_cast<char>('a' + worker));
}

// One line per outcome: "save <id> <round>", "desc <id> <text>", "gc <removed>", or
// "unexpected <text>" for anything that is neither success nor the lock's refusal.
enum class Backtracks { No, Yes };

void worker(const fs::path& root, const fs::path& report, int number, Backtracks backtracks) {
  std::ofstream out(report);
  std::string last_saved;
  std::vector<std::string> saved_ids;
  for (int round = 0; round < k_rounds; ++round) {
    if (backtracks == Backtracks::Yes && round % 3 == 2 && !saved_ids.empty()) {
      auto back = repo::cmd_backtrack(root, saved_ids[static_cast<std::size_t>(round) % saved_ids.size()], k_timing);
      if (back.ok()) {
        out << "back " << back->hash << '\n';
      } else if (back.error().message() != k_locked_text) {
        out << "unexpected " << back.error().message() << '\n';
      }
    }
    replace_file(root / ("w" + std::to_string(number)) / "file.txt", worker_content(number, round));
    auto saved = repo::cmd_save(root, "worker " + std::to_string(number), k_timing);
    if (saved.ok()) {
      last_saved = saved->hash;
      saved_ids.push_back(saved->hash);
      out << "save " << saved->hash << ' ' << round << '\n';
    } else if (saved.error().message() != k_locked_text && saved.error().message() != k_nothing_text) {
      out << "unexpected " << saved.error().message() << '\n';
    }
    if (!last_saved.empty() && round % 2 == 1) {
      const std::string text = "w" + std::to_string(number) + " description " + std::to_string(round);
      auto edited = repo::cmd_update_commit_message(root, last_saved, text, k_timing);
      if (edited.ok()) {
        out << "desc " << last_saved << ' ' << text << '\n';
      } else if (edited.error().message() != k_locked_text) {
        out << "unexpected " << edited.error().message() << '\n';
      }
    }
    out.flush();
  }
}

void collector(const fs::path& root, const fs::path& report) {
  std::ofstream out(report);
  for (int run = 0; run < k_gc_runs; ++run) {
    auto removed = lirn_gui_lib::commands::gc_unreachable_impl(root, k_timing);
    if (removed.ok()) {
      out << "gc " << removed->removed_count << '\n';
    } else if (removed.error().message() != k_locked_text) {
      out << "unexpected " << removed.error().message() << '\n';
    }
    out.flush();
    ::usleep(3'000);
  }
}

template <typename Body>
pid_t spawn(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

std::vector<std::string> first_parent_line(const fs::path& root) {
  std::vector<std::string> line;
  std::set<std::string> seen;
  std::string id = lirn_gui_lib::engine::cursor::read_current(root);
  while (!id.empty() && seen.insert(id).second) {
    line.push_back(id);
    auto raw = lirn_gui_lib::engine::store::read_object(root, id);
    if (!raw.ok()) {
      ADD_FAILURE() << id << ": " << raw.error().message();
      break;
    }
    auto commit = lirn_gui_lib::engine::object::parse_commit(raw->second);
    if (!commit.ok() || commit->parents.empty()) {
      break;
    }
    id = commit->parents.front();
  }
  return line;
}

// What the processes reported, read back from their report files.
struct Reports {
  std::map<std::string, std::pair<int, int>> saves;  // id -> (worker, round)
  std::map<std::string, std::string> descriptions;   // id -> the last text set for it
  std::uint64_t backtracks = 0;
  std::uint64_t gc_runs = 0;
};

// Starts two workers and the clean-up on a repository with one version and waits for them.
Reports run_workers(const lirn_test::TempProject& project, Backtracks backtracks) {
  lirn_test::TempProject reports;  // outside the project, so no save picks the reports up
  const fs::path& root = project.root();
  EXPECT_TRUE(repo::cmd_init(root).ok());
  project.write("base.txt", "base\n");
  EXPECT_TRUE(repo::cmd_save(root, "base").ok());
  // An unreachable object: the clean-up has something to remove.
  EXPECT_TRUE(lirn_gui_lib::engine::store::write_object(root, lirn_gui_lib::engine::ObjectType::Blob,
                                                        "nobody needs this").ok());
  std::vector<pid_t> children;
  for (int number = 0; number < 2; ++number) {
    children.push_back(spawn([&, number] {
      worker(root, reports.root() / ("worker" + std::to_string(number)), number, backtracks);
    }));
  }
  children.push_back(spawn([&] { collector(root, reports.root() / "gc"); }));
  for (const pid_t pid : children) {
    const int status = wait_child(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Reports seen;
  for (const std::string& name : std::vector<std::string>{"worker0", "worker1", "gc"}) {
    std::istringstream lines(reports.read(name));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "save") {
        std::string id;
        int round = 0;
        words >> id >> round;
        seen.saves[id] = {name == "worker0" ? 0 : 1, round};
      } else if (kind == "desc") {
        std::string id;
        words >> id;
        std::string text;
        std::getline(words, text);
        seen.descriptions[id] = text.substr(1);
      } else if (kind == "back") {
        ++seen.backtracks;
      } else if (kind == "gc") {
        ++seen.gc_runs;
      } else {
        ADD_FAILURE() << name << ": " << line;
      }
    }
  }
  EXPECT_GE(seen.saves.size(), static_cast<std::size_t>(k_rounds));
  EXPECT_GT(seen.gc_runs, 0u);
  return seen;
}

// Checks shared by both runs: the store is sound, nothing a version needs was removed, every
// description edit survived the other writers, and the lock is gone.
void expect_sound_store(const fs::path& root, const Reports& seen, std::uint64_t versions) {
  auto check = lirn_gui_lib::commands::fsck_impl(root);
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check->ok);
  EXPECT_TRUE(check->missing_objects.empty());
  EXPECT_TRUE(check->broken_objects.empty());
  EXPECT_EQ(check->commit_count, versions);
  const auto stored = repo::read_commit_message_overrides(root);
  for (const auto& [id, text] : seen.descriptions) {
    ASSERT_TRUE(stored.count(id)) << id;
    EXPECT_EQ(stored.at(id), text);
  }
  EXPECT_FALSE(fs::exists(lirn_gui_lib::engine::lock::lock_path(root)));
}

TEST(Concurrency, SavesEditsAndCleanUpInParallelKeepTheHistoryWhole) {
  MemoryTempFolder in_memory;
  lirn_test::TempProject project;
  const fs::path& root = project.root();
  const Reports seen = run_workers(project, Backtracks::No);

  // Every completed save is on the line from CURRENT back to the first version, which holds
  // nothing else: each save stood on the one before it.
  const std::vector<std::string> line = first_parent_line(root);
  EXPECT_EQ(line.size(), seen.saves.size() + 1);
  const std::set<std::string> on_line(line.begin(), line.end());
  for (const auto& [id, who] : seen.saves) {
    EXPECT_TRUE(on_line.count(id)) << "save " << id << " of worker " << who.first << " is lost";
    // The saving worker had written its file just before, and only it writes that file.
    auto files = repo::commit_files(root, id);
    ASSERT_TRUE(files.ok()) << files.error().message();
    const std::string path = "w" + std::to_string(who.first) + "/file.txt";
    ASSERT_TRUE(files->count(path)) << id;
    auto blob = lirn_gui_lib::engine::store::read_object(root, files->at(path));
    ASSERT_TRUE(blob.ok()) << blob.error().message();
    EXPECT_EQ(blob->second, worker_content(who.first, who.second));
  }
  expect_sound_store(root, seen, line.size());
  std::printf("concurrent saves: %zu, description edits: %zu, clean-ups: %llu\n", seen.saves.size(),
              seen.descriptions.size(), static_cast<unsigned long long>(seen.gc_runs));
}

// With backtracks among the saves the history branches: every save still stands on a version
// that existed, and the current version is one of them.
TEST(Concurrency, BacktracksAmongSavesKeepEveryVersion) {
  MemoryTempFolder in_memory;
  lirn_test::TempProject project;
  const fs::path& root = project.root();
  const Reports seen = run_workers(project, Backtracks::Yes);
  EXPECT_GT(seen.backtracks, 0u);

  std::set<std::string> known;
  for (const auto& [id, who] : seen.saves) {
    known.insert(id);
  }
  const std::vector<std::string> base_line = first_parent_line(root);
  for (const auto& [id, who] : seen.saves) {
    auto raw = lirn_gui_lib::engine::store::read_object(root, id);
    ASSERT_TRUE(raw.ok()) << "save " << id << " is lost";
    auto commit = lirn_gui_lib::engine::object::parse_commit(raw->second);
    ASSERT_TRUE(commit.ok());
    ASSERT_EQ(commit->parents.size(), 1u);
    EXPECT_TRUE(known.count(commit->parents.front()) || commit->parents.front() == base_line.back())
        << "save " << id << " stands on a version nobody saved";
  }
  EXPECT_TRUE(known.count(lirn_gui_lib::engine::cursor::read_current(root)) ||
              lirn_gui_lib::engine::cursor::read_current(root) == base_line.back());
  expect_sound_store(root, seen, seen.saves.size() + 1);
  std::printf("concurrent saves: %zu, backtracks: %llu, description edits: %zu, clean-ups: %llu\n",
              seen.saves.size(), static_cast<unsigned long long>(seen.backtracks), seen.descriptions.size(),
              static_cast<unsigned long long>(seen.gc_runs));
}

// The health check and the repair run without waiting for saves. A check beside a save must
// never judge the pointer the save just moved as broken, and a repair must never move the
// pointer back to an older version.
TEST(Concurrency, HealthChecksAndRepairsBesideSavesLeaveThePointerAlone) {
  lirn_test::TempProject project;
  const fs::path& root = project.root();
  ASSERT_TRUE(repo::cmd_init(root).ok());
  project.write("f.txt", "0");
  ASSERT_TRUE(repo::cmd_save(root, "first", k_timing).ok());

  constexpr int k_saves = 60;
  std::atomic<bool> saving{true};
  std::vector<std::string> saved;
  std::thread saver([&] {
    for (int i = 1; i <= k_saves; ++i) {
      replace_file(root / "f.txt", std::to_string(i));
      auto done = repo::cmd_save(root, "save " + std::to_string(i), k_timing);
      if (done.ok()) {
        saved.push_back(done->hash);
      }
    }
    saving = false;
  });
  int checks = 0;
  std::vector<std::string> complaints;
  while (saving) {
    auto check = lirn_gui_lib::commands::fsck_impl(root);
    if (!check.ok() || !check->current_valid) {
      complaints.push_back(check.ok() ? check->issues.back().message : check.error().message());
    }
    auto repaired = lirn_gui_lib::commands::repair_current_impl(root, k_timing);
    if (!repaired.ok()) {
      complaints.push_back("repair: " + repaired.error().message());
    }
    ++checks;
  }
  saver.join();
  EXPECT_TRUE(complaints.empty()) << complaints.size() << " of " << checks << ", first: " << complaints.front();
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(k_saves));
  EXPECT_EQ(lirn_gui_lib::engine::cursor::read_current(root), saved.back());
  const std::string log = lirn_test::read_file(root / ".lirn" / "operations.log");
  EXPECT_EQ(log.find("CURRENT -> "), std::string::npos) << "a repair rewrote the pointer beside the saves";
  std::printf("health checks and repairs beside saves: %d\n", checks);
}

}  // namespace

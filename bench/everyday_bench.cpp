// The everyday actions on a large folder, whole process against whole process: the headless
// driver (one command per process, as the window's first call would run it) against git on a
// second copy of the same tree. Each round runs every action on both sides, one after the other,
// and the medians of the rounds are compared.
//
//   build/bench/everyday_bench TREE SCRATCH [ROUNDS]
//
// TREE is copied twice into SCRATCH (links dropped); SCRATCH is removed at the end. Both sides
// run with the same allocator settings: the driver sets them itself at start-up, git gets the
// same values through GLIBC_TUNABLES.
//   backtrack      to the first version and back, about 100 files differing (also peak memory)
//   status         right after a backtrack, and clean right after a save (git status --porcelain)
//   save           after changing one file (git: add -A and commit)
//   merge          a fast-forward merge onto a version 100 files behind (git merge --ff-only)
// Every figure is a first call in a fresh process: nothing is kept from an earlier one.
//
//   build/bench/everyday_bench --status TREE SCRATCH [ROUNDS]
//
// Only the two status figures (the backtracks and saves around them still run, untimed).
//
//   build/bench/everyday_bench --read-limit TREE SCRATCH [ROUNDS]
//
// The strict status against what this machine can do at best: a plain parallel read and SHA-256
// (with the blob framing) of the same files, each opened by its whole path on every core. Both
// run in a fresh process per round, interleaved, on a warm page cache; the ratio is the figure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.hpp"
#include "engine/repo/status.hpp"
#include "engine/sha256.hpp"
#include "engine/workdir/cursor.hpp"

using namespace bench;
namespace engine = lirn_gui_lib::engine;

namespace {

constexpr const char* k_tunables =
    "GLIBC_TUNABLES=glibc.malloc.trim_threshold=536870912:glibc.malloc.top_pad=67108864:"
    "glibc.malloc.mmap_threshold=33554432";

struct Timing {
  double seconds = 0;
  long peak_kib = 0;
};

fs::path g_home;

// Runs argv in `dir` and waits; the peak memory is the process's own (no shell in between).
Timing run_process(const fs::path& dir, const std::vector<std::string>& args, bool tunables) {
  std::fflush(stdout);  // the child's stdout is redirected, which would write out a copy of the buffer
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const std::string home = "HOME=" + g_home.string();
    std::vector<char*> envp = {const_cast<char*>(home.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                               const_cast<char*>("GIT_CONFIG_NOSYSTEM=1")};
    if (tunables) {
      envp.push_back(const_cast<char*>(k_tunables));
    }
    envp.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
      ::_exit(126);
    }
    ::execve(args[0].c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Timing out{seconds_since(start), usage.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& a : args) {
      line += a + " ";
    }
    std::fprintf(stderr, "failed (%d): %s\n", status, line.c_str());
    std::exit(1);
  }
  return out;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> git(const fs::path& repo, std::vector<std::string> args) {
  std::vector<std::string> out = {"/usr/bin/git", "-C", repo.string(), "-c", "user.name=bench",
                                  "-c", "user.email=bench@example.invalid", "-c", "gc.auto=0"};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::vector<std::string> regular_files(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".lirn") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink()) {
      out.push_back(it->path().string());
    }
  }
  return out;
}

// Reads and hashes every file on every core; returns how many could not be read.
int read_and_hash(const std::vector<std::string>& files) {
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  auto work = [&] {
    constexpr std::size_t k_buffer = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[k_buffer]);
    engine::Sha256 sha;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++failed;
        continue;
      }
      const off_t size = ::lseek(fd, 0, SEEK_END);
      ::lseek(fd, 0, SEEK_SET);
      const std::string header = "blob " + std::to_string(size);
      sha.update(std::string_view(header.c_str(), header.size() + 1));
      for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), k_buffer);
        if (n <= 0) {
          break;
        }
        sha.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
      }
      (void)sha.finish_and_reset();
      ::close(fd);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
    threads.emplace_back(work);
  }
  work();
  for (auto& t : threads) {
    t.join();
  }
  return failed.load();
}

// Runs body in a child process and returns the child's wall time.
template <typename Body>
double in_child(Body body) {
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The strict status against a plain parallel read and SHA-256 of the same files.
int read_limit_main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: everyday_bench --read-limit TREE SCRATCH [ROUNDS]\n");
    return 2;
  }
  const fs::path scratch = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  const fs::path root = scratch / "tree";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch);
  make_tree(argv[1], root);
  must_init(root);
  must_save(root, "all");
  const std::vector<std::string> files = regular_files(root);

  std::vector<double> strict;
  std::vector<double> limit;
  for (int r = 0; r < rounds; ++r) {
    strict.push_back(in_child([&] {
      auto status = engine::repo::build_status(root, engine::repo::StatusMode::Strict);
      return status.ok() && status->is_clean;
    }));
    limit.push_back(in_child([&] { return read_and_hash(files) == 0; }));
  }
  std::printf("%zu files, %d rounds, medians, each run a fresh process\n", files.size(), rounds);
  std::printf("%-30s ours %8.3f s   read+SHA-256 %8.3f s   ratio %5.2f\n", "strict status", median(strict),
              median(limit), median(strict) / median(limit));
  fs::remove_all(scratch, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--read-limit") {
    return read_limit_main(argc - 1, argv + 1);
  }
  const bool statuses_only = argc > 1 && std::string(argv[1]) == "--status";
  if (statuses_only) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: everyday_bench TREE SCRATCH [ROUNDS]\n");
    return 2;
  }
  const fs::path scratch = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const fs::path driver = fs::canonical("/proc/self/exe").parent_path().parent_path() / "nuvek-invoke";
  const fs::path ours = scratch / "ours";
  const fs::path theirs = scratch / "git";
  g_home = scratch / "home";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(g_home);
  std::printf("preparing two copies of %s ...\n", argv[1]);
  make_tree(argv[1], ours);
  run("cp -a " + quoted(ours) + " " + quoted(theirs));
  const std::vector<std::string> changed = spread_paths(ours, 100);

  auto invoke = [&](const std::string& name, const std::string& args) {
    return run_process(ours, {driver.string(), name, "{\"path\":" + json_text(ours.string()) + args + "}"}, false);
  };
  invoke("lirn_init", "");
  invoke("lirn_save", ",\"message\":\"first\"");
  const std::string first = lirn_gui_lib::engine::cursor::read_current(ours);
  append_to(ours, changed, "changed");
  invoke("lirn_save", ",\"message\":\"second\"");
  const std::string second = lirn_gui_lib::engine::cursor::read_current(ours);

  run_process(theirs, git(theirs, {"init", "-q", "-b", "main", "."}), true);
  run_process(theirs, git(theirs, {"add", "-A"}), true);
  run_process(theirs, git(theirs, {"commit", "-q", "-m", "first"}), true);
  run_process(theirs, git(theirs, {"tag", "first"}), true);
  append_to(theirs, changed, "changed");
  run_process(theirs, git(theirs, {"add", "-A"}), true);
  run_process(theirs, git(theirs, {"commit", "-q", "-m", "second"}), true);
  run_process(theirs, git(theirs, {"tag", "second"}), true);
  run("sync");

  std::map<std::string, std::vector<double>> times_ours;
  std::map<std::string, std::vector<double>> times_git;
  long peak_ours = 0;
  long peak_git = 0;
  const std::string to_first = ",\"target\":\"" + first + "\"";
  const std::string to_second = ",\"target\":\"" + second + "\"";
  for (int r = 0; r < rounds; ++r) {
    // Backtrack to the first version and back; the status right after the first backtrack.
    Timing a = invoke("lirn_backtrack", to_first);
    Timing b = run_process(theirs, git(theirs, {"checkout", "-q", "first"}), true);
    // Both statuses run after both backtracks, while the system still writes out what they
    // wrote: the one run first pays for it, so the sides take turns at going first.
    Timing s_ours;
    Timing s_git;
    if (r % 2 == 0) {
      s_ours = invoke("lirn_status", "");
      s_git = run_process(theirs, git(theirs, {"status", "--porcelain"}), true);
    } else {
      s_git = run_process(theirs, git(theirs, {"status", "--porcelain"}), true);
      s_ours = invoke("lirn_status", "");
    }
    Timing c = invoke("lirn_backtrack", to_second);
    Timing d = run_process(theirs, git(theirs, {"checkout", "-q", "main"}), true);
    times_ours["backtrack there and back"].push_back(a.seconds + c.seconds);
    times_git["backtrack there and back"].push_back(b.seconds + d.seconds);
    times_ours["status after backtrack"].push_back(s_ours.seconds);
    times_git["status after backtrack"].push_back(s_git.seconds);
    peak_ours = std::max({peak_ours, a.peak_kib, c.peak_kib});
    peak_git = std::max({peak_git, b.peak_kib, d.peak_kib});

    // One changed file, saved.
    const std::string line = "round " + std::to_string(r);
    append_to(ours, {changed.front()}, line);
    append_to(theirs, {changed.front()}, line);
    times_ours["save one changed file"].push_back(invoke("lirn_save", ",\"message\":\"one\"").seconds);
    const Timing add = run_process(theirs, git(theirs, {"add", "-A"}), true);
    const Timing commit = run_process(theirs, git(theirs, {"commit", "-q", "-m", "one"}), true);
    times_git["save one changed file"].push_back(add.seconds + commit.seconds);

    // The status of the clean folder the save left.
    if (r % 2 == 0) {
      times_ours["status, clean"].push_back(invoke("lirn_status", "").seconds);
      times_git["status, clean"].push_back(run_process(theirs, git(theirs, {"status", "--porcelain"}), true).seconds);
    } else {
      times_git["status, clean"].push_back(run_process(theirs, git(theirs, {"status", "--porcelain"}), true).seconds);
      times_ours["status, clean"].push_back(invoke("lirn_status", "").seconds);
    }

    if (statuses_only) {
      continue;
    }
    // A fast-forward merge: from a version 100 files behind onto the newest one.
    const std::string newest = lirn_gui_lib::engine::cursor::read_current(ours);
    invoke("lirn_backtrack", to_second);
    run_process(theirs, git(theirs, {"checkout", "-q", "-B", "behind", "second"}), true);
    times_ours["fast-forward merge"].push_back(
        invoke("lirn_merge", ",\"source\":\"" + newest + "\",\"target\":\"" + second +
                                 "\",\"resolutions\":[],\"message\":\"\"")
            .seconds);
    times_git["fast-forward merge"].push_back(
        run_process(theirs, git(theirs, {"merge", "-q", "--ff-only", "main"}), true).seconds);
    run_process(theirs, git(theirs, {"checkout", "-q", "main"}), true);
  }

  std::printf("%d rounds, medians, whole processes; allocator: trim_threshold 512 MiB, top_pad 64 MiB, "
              "mmap_threshold 32 MiB on both sides\n",
              rounds);
  // A merge ends by reading every file of the folder (its strict status), which git does not:
  // that read is what the wider targets allow for.
  const std::map<std::string, double> targets = {{"backtrack there and back", 2.0},
                                                 {"status after backtrack", 1.0},
                                                 {"status, clean", 1.0},
                                                 {"save one changed file", 1.5},
                                                 {"fast-forward merge", 2.0}};
  for (const auto& [what, target] : targets) {
    if (!statuses_only || what.rfind("status", 0) == 0) {
      report(what.c_str(), median(times_ours[what]), median(times_git[what]), target);
    }
  }
  if (statuses_only) {
    fs::remove_all(scratch, ec);
    return 0;
  }
  std::printf("peak memory of a backtrack: ours %.0f MiB, git %.0f MiB (target <= 200 MiB)\n", peak_ours / 1024.0,
              peak_git / 1024.0);
  fs::remove_all(scratch, ec);
  return 0;
}

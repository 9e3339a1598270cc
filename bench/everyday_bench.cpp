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
//   merge          a fast-forward merge onto a version 100 files behind (git merge --ff-only),
//                  against git's fast-forward plus a plain parallel read and SHA-256 of every
//                  file (read_and_hash, in a fresh process), both timed in the same round: a
//                  merge ends by reading every file, which git does not
// Every figure is a first call in a fresh process: nothing is kept from an earlier one. The peak
// memory of a save is given beside git's (the larger of add's and commit's).
//
//   build/bench/everyday_bench --read-limit TREE SCRATCH [ROUNDS]
//
// The strict status against what this machine can do at best: a plain parallel read and SHA-256
// (with the blob framing) of the same files on every core, in the cheapest way known (see
// read_and_hash). Both run in a fresh process per round, interleaved, on a warm page cache; the
// ratios of wall and processor time are the figures.
//
//   build/bench/everyday_bench --strict-once REPO        (one strict status, for a profiler)
//
// EVERYDAY_KEEP=1 keeps SCRATCH's copies and reuses them in a later run; EVERYDAY_ONLY lists the
// actions to run (backtrack, save, merge).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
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

// The regular files below root, folder by folder: each folder's name and its files' names.
struct FolderFiles {
  std::string folder;
  std::vector<std::string> names;
};

std::vector<FolderFiles> regular_files(const fs::path& root) {
  std::vector<FolderFiles> out;
  std::map<std::string, std::size_t> at;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".lirn") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink()) {
      const std::string folder = it->path().parent_path().string();
      auto found = at.find(folder);
      if (found == at.end()) {
        found = at.emplace(folder, out.size()).first;
        out.push_back(FolderFiles{folder, {}});
      }
      out[found->second].names.push_back(it->path().filename().string());
    }
  }
  return out;
}

std::size_t file_count(const std::vector<FolderFiles>& folders) {
  std::size_t n = 0;
  for (const auto& f : folders) {
    n += f.names.size();
  }
  return n;
}

// Reads and hashes every file on every core, as cheaply as this machine allows: a whole folder
// per claim, each file opened by its name relative to the open folder, one fstat, and reads of
// one byte more than is left into one kept buffer (a short read ends the file).
// Returns how many could not be read.
int read_and_hash(const std::vector<FolderFiles>& folders) {
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  auto work = [&] {
    // One buffer kept for every file: a fresh one per file would fault its pages in each time.
    constexpr std::size_t k_piece = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[k_piece]);
    engine::Sha256 sha;
    for (std::size_t i = next++; i < folders.size(); i = next++) {
      const int dir = ::open(folders[i].folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) {
        failed += static_cast<int>(folders[i].names.size());
        continue;
      }
      for (const std::string& name : folders[i].names) {
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
          ++failed;
          if (fd >= 0) {
            ::close(fd);
          }
          continue;
        }
        // The framing needs the size first; a read of one byte more than is left ends the file
        // at once when it gives less (most files take a single read).
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        const std::string header = "blob " + std::to_string(size);
        sha.update(std::string_view(header.c_str(), header.size() + 1));
        std::size_t left = size;
        for (;;) {
          const std::size_t asked = std::min(left + 1, k_piece);
          const ssize_t n = ::read(fd, buffer.get(), asked);
          if (n <= 0) {
            break;
          }
          sha.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
          left -= std::min(left, static_cast<std::size_t>(n));
          if (static_cast<std::size_t>(n) < asked) {
            break;
          }
        }
        (void)sha.finish_and_reset();
        ::close(fd);
      }
      ::close(dir);
    }
  };
  std::vector<std::thread> threads;
  // Every reading thread is a started one: the calling thread keeps the process's table.
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
    threads.emplace_back(work);
  }
  for (auto& t : threads) {
    t.join();
  }
  return failed.load();
}

struct ChildTime {
  double wall = 0;
  double cpu = 0;  // user + system
};

// Runs body in a child process and returns the child's wall and processor time.
template <typename Body>
ChildTime in_child(Body body) {
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return ChildTime{seconds, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

// Whether the scratch copies are kept (and reused when there) instead of made and removed.
bool keep_scratch() { return std::getenv("EVERYDAY_KEEP") != nullptr; }

// Whether the action `what` runs: all of them unless EVERYDAY_ONLY names some (a list of
// words: backtrack, save, merge).
bool wanted(const char* what) {
  const char* only = std::getenv("EVERYDAY_ONLY");
  return only == nullptr || std::string(only).find(what) != std::string::npos;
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
  if (!keep_scratch() || !fs::exists(root / ".lirn")) {
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    make_tree(argv[1], root);
    must_init(root);
    must_save(root, "all");
  }
  const std::vector<FolderFiles> files = regular_files(root);

  std::vector<double> strict;
  std::vector<double> limit;
  std::vector<double> strict_cpu;
  std::vector<double> limit_cpu;
  for (int r = 0; r < rounds; ++r) {
    const ChildTime ours = in_child([&] {
      auto status = engine::repo::build_status(root, engine::repo::StatusMode::Strict);
      return status.ok() && status->is_clean;
    });
    const ChildTime plain = in_child([&] { return read_and_hash(files) == 0; });
    strict.push_back(ours.wall);
    strict_cpu.push_back(ours.cpu);
    limit.push_back(plain.wall);
    limit_cpu.push_back(plain.cpu);
  }
  std::printf("%zu files, %d rounds, medians, each run a fresh process\n", file_count(files), rounds);
  std::printf("%-30s ours %8.3f s   read+SHA-256 %8.3f s   ratio %5.2f\n", "strict status", median(strict),
              median(limit), median(strict) / median(limit));
  std::printf("%-30s ours %8.3f s   read+SHA-256 %8.3f s   ratio %5.2f\n", "  processor time", median(strict_cpu),
              median(limit_cpu), median(strict_cpu) / median(limit_cpu));
  if (!keep_scratch()) {
    fs::remove_all(scratch, ec);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--read-limit") {
    return read_limit_main(argc - 1, argv + 1);
  }
  if (argc > 2 && std::string(argv[1]) == "--strict-once") {
    // One strict status of an existing repository in this process, for a profiler to look at.
    const auto start = Clock::now();
    auto status = engine::repo::build_status(argv[2], engine::repo::StatusMode::Strict);
    std::printf("strict status: %.3f s, %s\n", seconds_since(start),
                !status ? status.error().message().c_str() : status->is_clean ? "clean" : "changed");
    return status ? 0 : 1;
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
  auto invoke = [&](const std::string& name, const std::string& args) {
    return run_process(ours, {driver.string(), name, "{\"path\":" + json_text(ours.string()) + args + "}"}, false);
  };
  // What the set-up made that the rounds need, kept beside the copies for a later run.
  const fs::path prepared = scratch / "prepared.txt";
  std::string first;
  std::string second;
  std::vector<std::string> changed;
  if (keep_scratch() && fs::exists(prepared)) {
    std::ifstream in(prepared);
    std::getline(in, first);
    std::getline(in, second);
    for (std::string line; std::getline(in, line);) {
      changed.push_back(line);
    }
  } else {
    fs::remove_all(scratch, ec);
    fs::create_directories(g_home);
    std::printf("preparing two copies of %s ...\n", argv[1]);
    make_tree(argv[1], ours);
    run("cp -a " + quoted(ours) + " " + quoted(theirs));
    changed = spread_paths(ours, 100);

    invoke("lirn_init", "");
    invoke("lirn_save", ",\"message\":\"first\"");
    first = lirn_gui_lib::engine::cursor::read_current(ours);
    append_to(ours, changed, "changed");
    invoke("lirn_save", ",\"message\":\"second\"");
    second = lirn_gui_lib::engine::cursor::read_current(ours);

    run_process(theirs, git(theirs, {"init", "-q", "-b", "main", "."}), true);
    run_process(theirs, git(theirs, {"add", "-A"}), true);
    run_process(theirs, git(theirs, {"commit", "-q", "-m", "first"}), true);
    run_process(theirs, git(theirs, {"tag", "first"}), true);
    append_to(theirs, changed, "changed");
    run_process(theirs, git(theirs, {"add", "-A"}), true);
    run_process(theirs, git(theirs, {"commit", "-q", "-m", "second"}), true);
    run_process(theirs, git(theirs, {"tag", "second"}), true);
    run("sync");
    std::ofstream out(prepared);
    out << first << "\n" << second << "\n";
    for (const std::string& path : changed) {
      out << path << "\n";
    }
  }

  std::map<std::string, std::vector<double>> times_ours;
  std::map<std::string, std::vector<double>> times_git;
  long peak_ours = 0;
  long peak_git = 0;
  long save_peak_ours = 0;
  long save_peak_git = 0;
  std::vector<FolderFiles> theirs_files;
  if (wanted("merge")) {
    theirs_files = regular_files(theirs);
  }
  const std::string to_first = ",\"target\":\"" + first + "\"";
  const std::string to_second = ",\"target\":\"" + second + "\"";
  for (int r = 0; r < rounds; ++r) {
    // Backtrack to the first version and back; the status right after the first backtrack.
    if (wanted("backtrack")) {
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
    }

    // One changed file, saved.
    if (wanted("save")) {
    const std::string line = "round " + std::to_string(r);
    append_to(ours, {changed.front()}, line);
    append_to(theirs, {changed.front()}, line);
    const Timing saved = invoke("lirn_save", ",\"message\":\"one\"");
    times_ours["save one changed file"].push_back(saved.seconds);
    const Timing add = run_process(theirs, git(theirs, {"add", "-A"}), true);
    const Timing commit = run_process(theirs, git(theirs, {"commit", "-q", "-m", "one"}), true);
    times_git["save one changed file"].push_back(add.seconds + commit.seconds);
    save_peak_ours = std::max(save_peak_ours, saved.peak_kib);
    save_peak_git = std::max({save_peak_git, add.peak_kib, commit.peak_kib});

    // The status of the clean folder the save left.
    if (r % 2 == 0) {
      times_ours["status, clean"].push_back(invoke("lirn_status", "").seconds);
      times_git["status, clean"].push_back(run_process(theirs, git(theirs, {"status", "--porcelain"}), true).seconds);
    } else {
      times_git["status, clean"].push_back(run_process(theirs, git(theirs, {"status", "--porcelain"}), true).seconds);
      times_ours["status, clean"].push_back(invoke("lirn_status", "").seconds);
    }
    }

    // A fast-forward merge: from a version 100 files behind onto the newest one.
    if (wanted("merge")) {
    const std::string newest = lirn_gui_lib::engine::cursor::read_current(ours);
    invoke("lirn_backtrack", to_second);
    run_process(theirs, git(theirs, {"checkout", "-q", "-B", "behind", "second"}), true);
    times_ours["fast-forward merge"].push_back(
        invoke("lirn_merge", ",\"source\":\"" + newest + "\",\"target\":\"" + second +
                                 "\",\"resolutions\":[],\"message\":\"\"")
            .seconds);
    const Timing git_merge = run_process(theirs, git(theirs, {"merge", "-q", "--ff-only", "main"}), true);
    const ChildTime read = in_child([&] { return read_and_hash(theirs_files) == 0; });
    times_git["fast-forward merge"].push_back(git_merge.seconds + read.wall);
    run_process(theirs, git(theirs, {"checkout", "-q", "main"}), true);
    }
  }

  std::printf("%d rounds, medians, whole processes; allocator: trim_threshold 512 MiB, top_pad 64 MiB, "
              "mmap_threshold 32 MiB on both sides\n",
              rounds);
  // The fast-forward's "git" figure already holds a plain read of every file (see above).
  const std::map<std::string, double> targets = {{"backtrack there and back", 2.0},
                                                 {"status after backtrack", 1.0},
                                                 {"status, clean", 1.0},
                                                 {"save one changed file", 1.5},
                                                 {"fast-forward merge", 1.25}};
  for (const auto& [what, target] : targets) {
    if (times_ours[what].empty()) {
      continue;
    }
    report(what.c_str(), median(times_ours[what]), median(times_git[what]), target);
  }
  if (!times_git["fast-forward merge"].empty()) {
    std::printf("  (fast-forward: git's figure is git merge --ff-only plus a parallel read and SHA-256 of every file)\n");
  }
  if (peak_ours > 0) {
    std::printf("peak memory of a backtrack: ours %.0f MiB, git %.0f MiB (target <= 200 MiB)\n", peak_ours / 1024.0,
                peak_git / 1024.0);
  }
  if (save_peak_ours > 0) {
    const double bound = std::max(2.0 * save_peak_git / 1024.0, 64.0);
    std::printf("peak memory of a save: ours %.1f MiB, git %.1f MiB (target <= %.1f MiB: twice git's, at least 64)\n",
                save_peak_ours / 1024.0, save_peak_git / 1024.0, bound);
  }
  if (!keep_scratch()) {
    fs::remove_all(scratch, ec);
  }
  return 0;
}

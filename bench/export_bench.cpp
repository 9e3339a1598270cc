// Export of a version as a ZIP archive against git archive --format=zip of the same tree.
// Run: build/bench/export_bench [tree to copy, e.g. /usr/share, or - for a generated one] [scratch folder]
//  or: build/bench/export_bench --medium [scratch folder] [--keep]   (the third case only; with
//      --keep its prepared copy stays and is used again by the next such run)
// Three cases: the tree (without one, a generated 10,000-file tree); six text files of 50 MB
// each (target: at most 0.3 of git's time, peak memory at most 300 MB); 64 text files just under
// the size that is deflated whole in memory (1 GB), exported with a thread per core and with 32
// threads forced (target: peak memory at most 300 MB in both, whatever the thread count). Prints
// the times, the ratios, the sizes, the export's peak memory and the machine's load.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench_tree.hpp"
#include "engine/repo/export.hpp"

using namespace bench;
namespace repo = lirn_gui_lib::engine::repo;

namespace {

constexpr int k_large_files = 6;
constexpr std::size_t k_large_file_bytes = 50'000'000;
constexpr int k_medium_files = 64;
constexpr std::size_t k_medium_file_bytes = 16'672'358;  // 15.9 MiB, under the 16 MiB whole-entry limit
constexpr unsigned k_forced_workers = 32;

// Source-like lines of words from a skewed vocabulary, with numbers and punctuation: compresses
// about as well as real text does, unlike one line repeated.
void write_text_file(const fs::path& path, std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 6000; ++i) {
    std::string word;
    const std::size_t length = 2 + rng() % 9;
    for (std::size_t k = 0; k < length; ++k) {
      word += static_cast<char>('a' + rng() % 26);
    }
    words.push_back(word);
  }
  static constexpr const char* k_punctuation[] = {" ", " ", " ", ", ", "(", ") ", " = ", "; ", ".", " + ", "_"};
  std::string text;
  text.reserve(bytes + 256);
  while (text.size() < bytes) {
    text.append(rng() % 5 * 2, ' ');
    const int tokens = 3 + static_cast<int>(rng() % 10);
    for (int t = 0; t < tokens; ++t) {
      // The square of a uniform pick favours the first words, as real vocabularies do.
      const std::uint64_t r = rng() % words.size();
      if (rng() % 9 == 0) {
        text += std::to_string(rng() % 100'000);
      } else {
        text += words[r * r / words.size()];
      }
      text += k_punctuation[rng() % std::size(k_punctuation)];
    }
    text += '\n';
  }
  text.resize(bytes);
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the export in a new process (this program started again with --export-child), which
// reports its peak resident memory; the time is the child's whole life, start included. A fresh
// program, not a fork: a forked child would count the pages it shares with this process.
struct Measured {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

Measured export_in_child(const fs::path& project, const std::string& id, const fs::path& out, unsigned workers) {
  const std::string report = (out / "peak.txt").string();
  const std::string workers_text = std::to_string(workers);
  const std::vector<std::string> args = {"export_bench", "--export-child", project.string(), id, out.string(),
                                         workers_text, report};
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = seconds_since(start);
  double peak_kb = 0;
  std::ifstream(report) >> peak_kb;
  fs::remove(report);
  return {seconds, peak_kb / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The child's side: exports, then writes its peak resident memory (VmHWM, in kB) to `report`.
// Run by hand with an eighth argument, it tries another budget of bytes in flight.
int export_child(int argc, char** argv) {
  repo::ExportLimits limits;
  limits.workers = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));
  if (argc > 7) {
    limits.bytes_in_flight = std::strtoull(argv[7], nullptr, 10);
  }
  auto written = repo::cmd_export_version(argv[2], argv[3], argv[4], "bench", limits);
  if (!written) {
    std::fprintf(stderr, "export failed: %s\n", written.error().message().c_str());
    return 1;
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::ofstream(argv[6]) << std::strtoul(line.c_str() + 6, nullptr, 10) << '\n';
    }
  }
  return 0;
}

double load_now() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Exports the version twice against git archive twice, reports the best of each, the sizes and
// whether unzip accepts ours. workers: the export's deflating threads, 0 for one per core.
// Returns false when an export failed.
bool compare(const char* what, const fs::path& ours, const std::string& id, const fs::path& theirs,
             const fs::path& out, double target, unsigned workers = 0) {
  const std::string git = git_in(theirs);
  double best_ours = 1e9;
  double best_git = 1e9;
  double peak_mb = 0;
  const double load_before = load_now();
  for (int round = 0; round < 2; ++round) {
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    const Measured m = export_in_child(ours, id, out, workers);
    if (!m.ok) {
      return false;
    }
    best_ours = std::min(best_ours, m.seconds);
    peak_mb = std::max(peak_mb, m.peak_mb);
    best_git = std::min(best_git, run_timed(git + "archive --format=zip -o " + quoted(out / "git.zip") + " HEAD"));
  }
  const fs::path archive = out / "NUVEK-bench.zip";
  report(what, best_ours, best_git, target);
  std::printf("  archive sizes: ours %ju bytes, git %ju bytes; export peak memory %.1f MB\n",
              static_cast<std::uintmax_t>(fs::file_size(archive)),
              static_cast<std::uintmax_t>(fs::file_size(out / "git.zip")), peak_mb);
  std::printf("  deflating threads: %s; load average (1 min) %.2f before, %.2f after, on %u cores\n",
              workers == 0 ? "one per core" : std::to_string(workers).c_str(), load_before, load_now(),
              std::thread::hardware_concurrency());
  run("unzip -tq " + quoted(archive) + " >/dev/null && echo '  unzip -t: ours is sound'");
  return true;
}

// Copies `tree` into scratch twice, saves one copy and commits the other with git.
std::string prepare(const fs::path& ours, const fs::path& theirs) {
  run("cp -a " + quoted(ours) + " " + quoted(theirs));
  must_init(ours);
  const std::string id = must_save(ours, "first");
  const std::string git = git_in(theirs);
  run(git + "init -q . && " + git + "add -A && " + git + "commit -q -m first");
  run("sync");
  return id;
}

// Files just under the size deflated whole in memory, deflated several at once.
// A copy prepared by an earlier run with --keep is used again (same files, same version).
bool medium_files(const fs::path& scratch) {
  const fs::path medium = scratch / "medium";
  const fs::path ready = medium / "prepared";
  std::string id = "HEAD";
  if (!fs::exists(ready)) {
    std::printf("preparing %d text files of %zu bytes ...\n", k_medium_files, k_medium_file_bytes);
    std::error_code ec;
    fs::remove_all(medium, ec);
    fs::create_directories(medium / "ours");
    for (int i = 0; i < k_medium_files; ++i) {
      write_text_file(medium / "ours" / ("text" + std::to_string(i) + ".txt"), k_medium_file_bytes,
                      static_cast<std::uint64_t>(i) + 100);
    }
    id = prepare(medium / "ours", medium / "git");
    std::ofstream(ready) << id << '\n';
  }
  return compare("export, 64 x 15.9 MiB text", medium / "ours", id, medium / "git", medium / "out", 1.0) &&
         compare("  the same, 32 threads", medium / "ours", id, medium / "git", medium / "out", 1.0,
                 k_forced_workers);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // in order with what the commands it runs print
  std::error_code ec;
  if (argc >= 7 && std::strcmp(argv[1], "--export-child") == 0) {
    return export_child(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "--medium") == 0) {
    // --medium [scratch] [--keep]: with --keep the prepared copy stays for the next run.
    const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-export-bench";
    const bool keep = argc > 3 && std::strcmp(argv[3], "--keep") == 0;
    const bool ok = medium_files(scratch);
    if (!keep) {
      fs::remove_all(scratch, ec);
    }
    return ok ? 0 : 1;
  }
  const bool given = argc > 1 && std::strcmp(argv[1], "-") != 0;
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-export-bench";
  fs::remove_all(scratch, ec);

  std::printf("preparing two copies of the tree ...\n");
  fs::create_directories(scratch / "tree");
  make_tree(given ? argv[1] : nullptr, scratch / "tree" / "ours");
  const std::string tree_id = prepare(scratch / "tree" / "ours", scratch / "tree" / "git");
  if (!compare("export (best of 2)", scratch / "tree" / "ours", tree_id, scratch / "tree" / "git",
               scratch / "tree" / "out", 1.0)) {
    return 1;
  }
  fs::remove_all(scratch / "tree", ec);

  std::printf("preparing %d text files of %zu bytes ...\n", k_large_files, k_large_file_bytes);
  const fs::path large = scratch / "large";
  fs::create_directories(large / "ours");
  for (int i = 0; i < k_large_files; ++i) {
    write_text_file(large / "ours" / ("text" + std::to_string(i) + ".txt"), k_large_file_bytes,
                    static_cast<std::uint64_t>(i) + 1);
  }
  const std::string large_id = prepare(large / "ours", large / "git");
  if (!compare("export, 6 x 50 MB text", large / "ours", large_id, large / "git", large / "out", 0.3)) {
    return 1;
  }
  fs::remove_all(large, ec);
  if (!medium_files(scratch)) {
    return 1;
  }
  fs::remove_all(scratch, ec);
  return 0;
}

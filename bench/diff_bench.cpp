// Line diff of two 100,000-line files with 1% of the lines changed, against
// `git diff --no-index --minimal` on the same files. Both run as child processes that read the
// files themselves, so wall time and peak memory are measured the same way for each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "diff/myers.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(fs::file_size(path), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

void write_whole(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Source-like lines: a third are common lines (braces, blank lines, returns) that repeat all
// over the file, the rest are nearly unique.
std::string make_line(std::mt19937& rng) {
  static const char* const common[] = {"", "}", "  }", "{", "    return 0;", "    break;", "  } else {",
                                       "#include <vector>", "    ++count;", "  return result;"};
  if (rng() % 3 == 0) {
    return std::string(common[rng() % std::size(common)]) + "\n";
  }
  return "  int value_" + std::to_string(rng() % 100000) + " = compute(" + std::to_string(rng() % 1000) + ", " +
         std::to_string(rng() % 1000) + ");\n";
}

struct Texts {
  std::string old_text;
  std::string new_text;
};

// 1% of the lines changed: 60% of the edits rewrite a line, 20% delete one, 20% insert one.
Texts make_texts(std::size_t lines, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Texts texts;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string line = make_line(rng);
    texts.old_text += line;
    const std::uint32_t roll = rng() % 1000;
    if (roll < 6) {
      texts.new_text += make_line(rng);
    } else if (roll < 8) {
      continue;
    } else if (roll < 10) {
      texts.new_text += line;
      texts.new_text += make_line(rng);
    } else {
      texts.new_text += line;
    }
  }
  return texts;
}

struct ChildRun {
  double seconds = 0;      // wall time
  double cpu_seconds = 0;  // user + system time, less disturbed by other work on the machine
  long peak_kib = 0;
};

// Runs argv with stdout to /dev/null and reports its wall time and peak resident memory. Called
// only from a freshly started measuring process: a child keeps its parent's peak memory across
// exec, so forking straight from this large benchmark process would report ours instead.
ChildRun measure(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  // git diff exits with 1 when the files differ.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return run;
}

ChildRun measure_in_fresh_process(const std::string& self, const std::vector<std::string>& argv) {
  std::string command = "'" + self + "' --measure";
  for (const auto& arg : argv) {
    command += " '" + arg + "'";
  }
  std::fflush(stdout);
  std::FILE* pipe = popen(command.c_str(), "r");
  ChildRun run;
  if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %ld", &run.seconds, &run.cpu_seconds, &run.peak_kib) != 3 ||
      pclose(pipe) != 0) {
    std::fprintf(stderr, "measuring %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return run;
}

void keep_best(ChildRun& best, const ChildRun& run) {
  best.seconds = std::min(best.seconds, run.seconds);
  best.cpu_seconds = std::min(best.cpu_seconds, run.cpu_seconds);
  best.peak_kib = std::max(best.peak_kib, run.peak_kib);
}

int diff_files(const char* old_path, const char* new_path) {
  const std::string old_text = read_whole(old_path);
  const std::string new_text = read_whole(new_path);
  const auto result = lirn_gui_lib::diff::compute_diff(old_text, new_text);
  std::printf("%zu %zu\n", result.old_count, result.new_count);
  return 0;
}

void compare(std::size_t lines, const fs::path& dir, const std::string& self) {
  const Texts texts = make_texts(lines, 42);
  const fs::path old_path = dir / ("old_" + std::to_string(lines) + ".txt");
  const fs::path new_path = dir / ("new_" + std::to_string(lines) + ".txt");
  write_whole(old_path, texts.old_text);
  write_whole(new_path, texts.new_text);

  double in_process = 1e9;
  lirn_gui_lib::diff::DiffResult result;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    result = lirn_gui_lib::diff::compute_diff(texts.old_text, texts.new_text);
    in_process = std::min(in_process, std::chrono::duration<double>(Clock::now() - start).count());
  }
  // Alternate the two so that a busy moment of the machine hits both alike; keep the best.
  const std::vector<std::string> ours_argv = {self, "--diff", old_path.string(), new_path.string()};
  const std::vector<std::string> git_argv = {"git", "diff", "--no-index", "--minimal", "--no-color", "--no-ext-diff",
                                             old_path.string(), new_path.string()};
  ChildRun ours{1e9, 1e9, 0};
  ChildRun git{1e9, 1e9, 0};
  for (int round = 0; round < 11; ++round) {
    keep_best(ours, measure_in_fresh_process(self, ours_argv));
    keep_best(git, measure_in_fresh_process(self, git_argv));
  }
  std::printf("%zu lines (%.1f MiB each), %zu deleted + %zu inserted rows\n", lines,
              static_cast<double>(texts.old_text.size()) / (1024.0 * 1024.0), result.old_count, result.new_count);
  std::printf("  compute_diff in process       %8.1f ms\n", in_process * 1e3);
  std::printf("  nuvek process (read + diff)   %8.1f ms wall %8.1f ms cpu   peak RSS %6.1f MiB\n",
              ours.seconds * 1e3, ours.cpu_seconds * 1e3, static_cast<double>(ours.peak_kib) / 1024.0);
  std::printf("  git diff --no-index --minimal %8.1f ms wall %8.1f ms cpu   peak RSS %6.1f MiB\n",
              git.seconds * 1e3, git.cpu_seconds * 1e3, static_cast<double>(git.peak_kib) / 1024.0);
  std::printf("  wall time ratio nuvek/git     %8.2f\n", ours.seconds / git.seconds);
  std::printf("  cpu time ratio nuvek/git      %8.2f\n", ours.cpu_seconds / git.cpu_seconds);
  std::printf("  memory ratio nuvek/git        %8.2f\n",
              static_cast<double>(ours.peak_kib) / static_cast<double>(git.peak_kib));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--diff") {
    return diff_files(argv[2], argv[3]);
  }
  if (argc > 2 && std::string(argv[1]) == "--measure") {
    const ChildRun run = measure(std::vector<std::string>(argv + 2, argv + argc));
    std::printf("%.6f %.6f %ld\n", run.seconds, run.cpu_seconds, run.peak_kib);
    return 0;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = fs::temp_directory_path() / ("nuvek-diff-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  compare(100000, dir, self.string());
  // Four times the lines should cost about four times the memory: the search is linear-space.
  compare(400000, dir, self.string());
  if (std::getenv("NUVEK_BENCH_KEEP") == nullptr) {
    fs::remove_all(dir, ec);
  }
  return 0;
}

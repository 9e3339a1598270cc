// Line diff against `git diff --no-index` on the same files. Ordinary edits: two 100,000-line
// files with 1% of the lines changed, against `--minimal` (ours is always shortest there). Hard
// inputs, against git's default: two long random draws from the same 50 lines, a file whose
// every line changed, and a long log with a handful of edits. Both run as child processes that
// read the files themselves, so wall time and peak memory are measured the same way for each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Two independent draws of `lines` lines from the same 50 short lines: almost every line
// differs, yet every line occurs on both sides, the hardest kind of input for the search.
Texts make_random_draws(std::size_t lines, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Texts texts;
  for (std::size_t i = 0; i < lines; ++i) {
    texts.old_text += "line " + std::to_string(10 + rng() % 50) + "\n";
    texts.new_text += "line " + std::to_string(10 + rng() % 50) + "\n";
  }
  return texts;
}

// Numbered lines of six words, and the same numbers with other words: every line changed.
Texts make_all_changed(std::size_t lines, std::uint32_t seed) {
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "tau", "mu", "pi", "rho", "xi", "nu"};
  std::mt19937 rng(seed);
  Texts texts;
  char number[16];
  for (std::size_t i = 0; i < lines; ++i) {
    std::snprintf(number, sizeof number, "%08zu", i);
    std::string old_line = number;
    std::string new_line = number;
    for (int w = 0; w < 6; ++w) {
      old_line += std::string(" ") + words[rng() % 5];
      new_line += std::string(" ") + words[5 + rng() % 5];
    }
    texts.old_text += old_line + "\n";
    texts.new_text += new_line + "\n";
  }
  return texts;
}

// A service log: one line inserted near the top, ten lines rewritten further down.
Texts make_log(std::size_t lines, std::uint32_t seed) {
  static const char* const levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN"};
  std::mt19937 rng(seed);
  Texts texts;
  char line[160];
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t ms = i * 37;
    std::snprintf(line, sizeof line, "2026-12-14 %02zu:%02zu:%02zu.%03zu %s worker-%lu request %lu done in %lu ms\n",
                  ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, levels[rng() % 5], static_cast<unsigned long>(rng() % 8),
                  static_cast<unsigned long>(rng() % 1000000), static_cast<unsigned long>(rng() % 500));
    texts.old_text += line;
    if (i == 20) {
      texts.new_text += "2026-12-14 00:00:00.740 WARN worker-0 configuration reloaded\n";
    }
    if (i > 1000 && i % (lines / 11) == 0) {
      texts.new_text += std::string(line, std::strlen(line) - 1) + " (retried)\n";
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

// git's own count of deleted and inserted lines, to set beside ours.
std::string git_counts(const std::vector<std::string>& options, const fs::path& old_path, const fs::path& new_path) {
  std::string command = "git diff --no-index --numstat";
  for (const auto& option : options) {
    command += " " + option;
  }
  command += " '" + old_path.string() + "' '" + new_path.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  unsigned long inserted = 0;
  unsigned long deleted = 0;
  const bool read = pipe != nullptr && std::fscanf(pipe, "%lu %lu", &inserted, &deleted) == 2;
  if (pipe != nullptr) {
    pclose(pipe);
  }
  return read ? std::to_string(deleted) + " deleted + " + std::to_string(inserted) + " inserted" : "?";
}

struct Case {
  std::string name;
  Texts texts;
  std::vector<std::string> git_options;  // besides --no-index, --no-color and --no-ext-diff
  int rounds;                            // whole-process runs of each program
};

void compare(const Case& c, const fs::path& dir, const std::string& self) {
  const fs::path old_path = dir / (c.name + "_old.txt");
  const fs::path new_path = dir / (c.name + "_new.txt");
  write_whole(old_path, c.texts.old_text);
  write_whole(new_path, c.texts.new_text);

  double in_process = 1e9;
  lirn_gui_lib::diff::DiffResult result;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    result = lirn_gui_lib::diff::compute_diff(c.texts.old_text, c.texts.new_text);
    in_process = std::min(in_process, std::chrono::duration<double>(Clock::now() - start).count());
  }
  // Alternate the two so that a busy moment of the machine hits both alike; keep the best.
  const std::vector<std::string> ours_argv = {self, "--diff", old_path.string(), new_path.string()};
  std::vector<std::string> git_argv = {"git", "diff", "--no-index", "--no-color", "--no-ext-diff"};
  git_argv.insert(git_argv.end(), c.git_options.begin(), c.git_options.end());
  git_argv.push_back(old_path.string());
  git_argv.push_back(new_path.string());
  std::string git_name = "git diff --no-index";
  for (const auto& option : c.git_options) {
    git_name += " " + option;
  }
  ChildRun ours{1e9, 1e9, 0};
  ChildRun git{1e9, 1e9, 0};
  for (int round = 0; round < c.rounds; ++round) {
    keep_best(ours, measure_in_fresh_process(self, ours_argv));
    keep_best(git, measure_in_fresh_process(self, git_argv));
  }
  const std::size_t lines = std::count(c.texts.old_text.begin(), c.texts.old_text.end(), '\n');
  std::printf("%s: %zu lines (%.2f MiB old)\n", c.name.c_str(), lines,
              static_cast<double>(c.texts.old_text.size()) / (1024.0 * 1024.0));
  std::printf("  nuvek rows: %zu deleted + %zu inserted; %s: %s\n", result.old_count, result.new_count,
              git_name.c_str(), git_counts(c.git_options, old_path, new_path).c_str());
  std::printf("  compute_diff in process       %8.1f ms\n", in_process * 1e3);
  std::printf("  nuvek process (read + diff)   %8.1f ms wall %8.1f ms cpu   peak RSS %6.1f MiB\n",
              ours.seconds * 1e3, ours.cpu_seconds * 1e3, static_cast<double>(ours.peak_kib) / 1024.0);
  std::printf("  %-29s %8.1f ms wall %8.1f ms cpu   peak RSS %6.1f MiB\n", git_name.c_str(), git.seconds * 1e3,
              git.cpu_seconds * 1e3, static_cast<double>(git.peak_kib) / 1024.0);
  std::printf("  wall time ratio nuvek/git     %8.2f\n", ours.seconds / git.seconds);
  std::printf("  cpu time ratio nuvek/git      %8.2f\n", ours.cpu_seconds / git.cpu_seconds);
  std::printf("  memory ratio nuvek/git        %8.2f\n",
              static_cast<double>(ours.peak_kib) / static_cast<double>(git.peak_kib));
  std::fflush(stdout);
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
  // `--only-hard` skips the ordinary edits.
  const bool hard_only = argc == 2 && std::string(argv[1]) == "--only-hard";
  if (!hard_only) {
    compare({"edits_100000", make_texts(100000, 42), {"--minimal"}, 11}, dir, self.string());
    // Four times the lines should cost about four times the memory: the search is linear-space.
    compare({"edits_400000", make_texts(400000, 42), {"--minimal"}, 11}, dir, self.string());
  }
  // The search gives up past its bound on the first; git takes under a second on it.
  compare({"random_draws", make_random_draws(150000, 7), {}, 5}, dir, self.string());
  compare({"every_line_changed", make_all_changed(380000, 8), {}, 5}, dir, self.string());
  compare({"log_few_edits", make_log(1100000, 9), {}, 5}, dir, self.string());
  if (std::getenv("NUVEK_BENCH_KEEP") == nullptr) {
    fs::remove_all(dir, ec);
  }
  return 0;
}

// Three-way merge of two 100k-line files, each side changing 1% of the lines, against
// `git merge-file` on the same three files. Run: build/bench/merge_bench [scratch folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "threeway_merge/merge.hpp"

namespace fs = std::filesystem;
using namespace lirn_gui_lib::threeway_merge;

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so the measured span is immune to wall-clock adjustments; the count is in seconds
// as a double.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Source-like text: mostly distinct lines, with the usual repeated ones in between.
std::vector<std::string> make_lines(std::size_t count, std::mt19937_64& rng) {
  // Six entries, matched by the rng() % 6 below.
  static const char* const k_common[] = {"}", "", "    return result;", "  }", "{", "    break;"};
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; i++) {
    // About 3 lines in 10 become one of the repeated common lines; the rest stay distinct, because
    // each embeds its own index i.
    if (rng() % 10 < 3) {
      lines.emplace_back(k_common[rng() % 6]);
    } else {
      lines.push_back("    value_" + std::to_string(i) + " = compute(" +
                      std::to_string(rng() % 1000) + ", index + " + std::to_string(rng() % 97) +
                      ");");
    }
  }
  return lines;
}

// Takes the lines by value and returns the altered copy. The number of changes is size times
// share, e.g. 100000 * 0.01 = 1000. Indices are drawn at random and may repeat, so fewer lines
// than that can end up changed.
std::vector<std::string> change_lines(std::vector<std::string> lines, double share,
                                      std::mt19937_64& rng, const char* tag) {
  const auto changes = static_cast<std::size_t>(static_cast<double>(lines.size()) * share);
  for (std::size_t k = 0; k < changes; k++) {
    // An empty vector gives zero changes, so the modulo by size is never reached.
    lines[rng() % lines.size()] =
        std::string("    changed_by_") + tag + "(" + std::to_string(k) + ");";
  }
  return lines;
}

// Every line gets a trailing '\n', the last one included.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

void write(const fs::path& path, const std::string& text) {
  // Binary mode writes the '\n' bytes as they are, with no newline translation.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "nuvek-merge-bench";
  fs::create_directories(scratch);
  // A fixed seed makes every run build the same three texts.
  std::mt19937_64 rng(42);
  const std::vector<std::string> base_lines = make_lines(100000, rng);
  const std::string base = join(base_lines);
  const std::string ours = join(change_lines(base_lines, 0.01, rng, "ours"));
  // Theirs draws from the same generator after ours, so the two sides pick different lines and
  // values.
  const std::string theirs = join(change_lines(base_lines, 0.01, rng, "theirs"));
  write(scratch / "base.txt", base);
  write(scratch / "ours.txt", ours);
  write(scratch / "theirs.txt", theirs);

  MergeOptions options;
  options.marker_size = 7;
  options.style = ConflictStyle::Diff3;
  options.diff_algorithm = DiffAlgorithm::Histogram;
  options.level = MergeLevel::ZealousAlnum;

  // The best of seven rounds is kept, so a single slow round from outside noise does not count.
  const int rounds = 7;
  double ours_best = 1e9;
  std::uint32_t conflicts = 0;
  for (int r = 0; r < rounds; r++) {
    const auto start = Clock::now();
    auto result = merge_strings(base, ours, theirs, options);
    ours_best = std::min(ours_best, seconds_since(start));
    if (!result) {
      std::fprintf(stderr, "merge failed: %s\n", result.error().message().c_str());
      return 1;
    }
    conflicts = result->conflicts;
  }
  std::printf("merge_strings, 100k lines, 1%% changed per side: %.2f ms (%u conflicts)\n",
              ours_best * 1e3, conflicts);

  if (std::system("git --version > /dev/null 2>&1") != 0) {
    std::printf("git not found: no ratio\n");
    return 0;
  }
  const std::string command = "cd '" + scratch.string() +
                              "' && git merge-file -p --diff3 ours.txt base.txt theirs.txt "
                              "> /dev/null";
  double git_best = 1e9;
  for (int r = 0; r < rounds; r++) {
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    git_best = std::min(git_best, seconds_since(start));
    // git merge-file exits with its conflict count, capped at 127, so a nonzero code is normal;
    // only codes above 127 are treated as failure.
    if (rc != 0 && WEXITSTATUS(rc) > 127) {
      std::fprintf(stderr, "git merge-file failed\n");
      return 1;
    }
  }
  std::printf("git merge-file (whole process): %.2f ms\n", git_best * 1e3);
  // A ratio below 1.0 means merge_strings beat the whole git process, shell start-up included.
  std::printf("ratio merge_strings / git merge-file: %.2f (target <= 1.0)\n", ours_best / git_best);
  return 0;
}

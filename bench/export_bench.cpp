// Export of a version as a ZIP archive against git archive --format=zip of the same tree.
// Run: build/bench/export_bench [tree to copy, e.g. /usr/share, or - for a generated one] [scratch folder]
// Two cases: the tree (without one, a generated 10,000-file tree), then six text files of 50 MB
// each (target: at most 0.3 of git's time, peak memory at most 300 MB). Prints the times, the
// ratios, the sizes and the export's peak memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench_tree.hpp"
#include "engine/repo/export.hpp"

using namespace bench;
namespace repo = lirn_gui_lib::engine::repo;

namespace {

constexpr int k_large_files = 6;
constexpr std::size_t k_large_file_bytes = 50'000'000;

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

// Runs the export in a child process, which reports its peak resident memory; the time is the
// child's whole life, fork included.
struct Measured {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

Measured export_in_child(const fs::path& project, const std::string& id, const fs::path& out) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto written = repo::cmd_export_version(project, id, out, "bench");
    if (!written) {
      std::fprintf(stderr, "export failed: %s\n", written.error().message().c_str());
    }
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {seconds_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Exports the version twice against git archive twice, reports the best of each, the sizes and
// whether unzip accepts ours. Returns false when an export failed.
bool compare(const char* what, const fs::path& ours, const std::string& id, const fs::path& theirs,
             const fs::path& out, double target) {
  const std::string git = git_in(theirs);
  double best_ours = 1e9;
  double best_git = 1e9;
  double peak_mb = 0;
  for (int round = 0; round < 2; ++round) {
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    const Measured m = export_in_child(ours, id, out);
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

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // in order with what the commands it runs print
  const bool given = argc > 1 && std::strcmp(argv[1], "-") != 0;
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-export-bench";
  std::error_code ec;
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
  fs::remove_all(scratch, ec);
  return 0;
}

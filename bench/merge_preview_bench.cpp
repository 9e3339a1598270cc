// Merge preview of two lines of versions of a 59,000-file tree that differ in 1% of the files,
// against `git merge-tree --write-tree` on the same history. Files the same on both sides must
// be recognised by id, never read or merged, so the preview costs about what reading the trees
// costs. Run: build/bench/merge_preview_bench [scratch folder]. With NUVEK_BENCH_KEEP set the
// scratch folder stays, and a later run on it skips building the history.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/workdir/cursor.hpp"
#include "engine/merge/merge_plan.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/save.hpp"

namespace fs = std::filesystem;
using namespace lirn_gui_lib;
using namespace lirn_gui_lib::engine;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_files = 59'000;
constexpr int k_lines = 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

double run_timed(const std::string& command) {
  const auto start = Clock::now();
  // merge-tree exits 1 when the merge has conflicts; only its time matters here.
  [[maybe_unused]] const int status = std::system(command.c_str());
  return seconds_since(start);
}

fs::path file_path(const fs::path& root, int i) {
  return root / ("dir" + std::to_string(i % 50)) / ("sub" + std::to_string(i % 23)) /
         ("f" + std::to_string(i) + ".txt");
}

std::vector<std::string> base_lines(int i) {
  std::vector<std::string> lines;
  for (int line = 0; line < k_lines; ++line) {
    lines.push_back("file " + std::to_string(i) + " line " + std::to_string(line) + " of generated text");
  }
  return lines;
}

void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& line : lines) {
    out << line << '\n';
  }
}

// Changes one line of every file the side touches: each side 1% of the files, a third of them
// shared with the other side (separate lines, so they merge cleanly).
void change_side(const fs::path& root, const std::vector<int>& files, int line, const char* tag) {
  for (const int i : files) {
    std::vector<std::string> lines = base_lines(i);
    lines[static_cast<std::size_t>(line)] = std::string("changed by ") + tag;
    write_lines(file_path(root, i), lines);
  }
}

void check(const Status& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().message().c_str());
    std::exit(1);
  }
}

std::string save(const fs::path& root, const char* message) {
  auto saved = repo::cmd_save(root, message);
  if (!saved) {
    std::fprintf(stderr, "save: %s\n", saved.error().message().c_str());
    std::exit(1);
  }
  return saved->hash;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "nuvek-merge-preview-bench";
  const fs::path tree = scratch / "tree";
  const fs::path ids_file = scratch / "ids";
  const bool keep = std::getenv("NUVEK_BENCH_KEEP") != nullptr;
  std::error_code ec;
  std::string ours;
  std::string theirs;
  const std::string git =
      "cd " + quoted(tree) + " && git -c user.name=bench -c user.email=bench@example.invalid -c gc.auto=0 ";
  if (keep && fs::exists(ids_file)) {
    std::ifstream(ids_file) >> ours >> theirs;
  } else {
    fs::remove_all(scratch, ec);
    fs::create_directories(tree);
    std::printf("generating a %d-file tree ...\n", k_files);
    for (int i = 0; i < k_files; ++i) {
      fs::create_directories(file_path(tree, i).parent_path());
      write_lines(file_path(tree, i), base_lines(i));
    }
    std::mt19937_64 rng(7);
    std::vector<int> ours_files;
    std::vector<int> theirs_files;
    for (int k = 0; k < k_files / 100; ++k) {
      ours_files.push_back(static_cast<int>(rng() % k_files));
      theirs_files.push_back(k % 3 == 0 ? ours_files.back() : static_cast<int>(rng() % k_files));
    }

    // One folder for both tools; each ignores the other's.
    run("cd " + quoted(tree) + " && git init -q . && echo .lirn >> .git/info/exclude");
    std::ofstream(tree / ".lirnignore") << ".git\n";
    if (auto init = repo::cmd_init(tree); !init) {
      std::fprintf(stderr, "init: %s\n", init.error().message().c_str());
      return 1;
    }
    std::printf("saving the history in both ...\n");
    const std::string base = save(tree, "base");
    run(git + "add -A && " + git + "commit -q -m base && " + git + "branch base-line");
    change_side(tree, ours_files, 2, "ours");
    ours = save(tree, "ours");
    run(git + "commit -q -am ours && " + git + "branch ours-line");
    run(git + "checkout -q base-line -b theirs-line");
    check(cursor::write_current(tree, base), "current");
    change_side(tree, theirs_files, 17, "theirs");
    theirs = save(tree, "theirs");
    run(git + "commit -q -am theirs");
    std::ofstream(ids_file) << ours << ' ' << theirs << '\n';
  }

  double ours_best = 1e9;
  std::size_t files = 0;
  std::uint64_t merged = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    auto preview = repo::build_merge_preview(tree, theirs, ours);
    ours_best = std::min(ours_best, seconds_since(start));
    if (!preview) {
      std::fprintf(stderr, "preview: %s\n", preview.error().message().c_str());
      return 1;
    }
    files = preview->files.size();
    merged = preview->auto_merged_count;
  }
  double plan_best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    auto plan = merge::plan_merge(tree, theirs, ours, snapshot::EntryNames::AsStored);
    plan_best = std::min(plan_best, seconds_since(start));
  }
  double git_best = 1e9;
  for (int round = 0; round < 3; ++round) {
    git_best = std::min(git_best, run_timed(git + "merge-tree --write-tree ours-line theirs-line >/dev/null"));
  }
  std::printf("preview: %zu files, %llu merged as text\n", files, static_cast<unsigned long long>(merged));
  std::printf("%-34s ours %8.3f s\n", "of which the plan (trees, text merges)", plan_best);
  std::printf("%-34s ours %8.3f s   git %8.3f s   ratio %5.2f\n", "merge preview vs git merge-tree", ours_best,
              git_best, ours_best / git_best);
  if (!keep) {
    fs::remove_all(scratch, ec);
  }
  return 0;
}

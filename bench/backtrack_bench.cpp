// Backtrack in process against git checkout of the same versions: the everyday case, where about
// 100 files differ, and the case where every file differs.
// Run: build/bench/backtrack_bench [tree to copy, e.g. /usr/share] [scratch folder]
// Without a tree it generates a 10,000-file tree. Prints each direction's times and ratio.
#include <cstdio>

#include "bench_tree.hpp"
#include "engine/repo/backtrack.hpp"

using namespace bench;
namespace repo = lirn_gui_lib::engine::repo;

int main(int argc, char** argv) {
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-backtrack-bench";
  const fs::path ours = scratch / "ours";
  const fs::path theirs = scratch / "git";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch);
  std::printf("preparing two copies ...\n");
  make_tree(argc > 1 ? argv[1] : nullptr, ours);
  run("cp -a " + quoted(ours) + " " + quoted(theirs));

  must_init(ours);
  const std::string first = must_save(ours, "first");
  change_some_files(ours, 100);
  const std::string second = must_save(ours, "second");
  change_every_file(ours);
  const std::string third = must_save(ours, "third");

  const std::string git = git_in(theirs);
  run(git + "init -q . && " + git + "add -A && " + git + "commit -q -m first && " + git + "tag first");
  change_some_files(theirs, 100);
  run(git + "add -A && " + git + "commit -q -m second && " + git + "tag second");
  change_every_file(theirs);
  run(git + "add -A && " + git + "commit -q -m third && " + git + "tag third");
  run("sync");

  double ours_total = 0;
  double git_total = 0;
  const struct {
    const char* label;
    const std::string& id;
    const char* tag;
  } steps[] = {{"all differ: to second", second, "second"},
               {"all differ: back to third", third, "third"},
               {"100 differ: to first", first, "first"},
               {"100 differ: back to second", second, "second"}};
  for (const auto& step : steps) {
    const auto start = Clock::now();
    auto result = repo::cmd_backtrack(ours, step.id);
    const double ours_time = seconds_since(start);
    if (!result) {
      std::fprintf(stderr, "backtrack failed: %s\n", result.error().message().c_str());
      return 1;
    }
    const double git_time = run_timed(git + "checkout -q " + step.tag);
    report(step.label, ours_time, git_time, 1.0);
    ours_total += ours_time;
    git_total += git_time;
  }
  report("all four", ours_total, git_total, 1.0);
  fs::remove_all(scratch, ec);
  return 0;
}

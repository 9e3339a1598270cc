// The health check of a repository holding one version of a large folder, against
// `git fsck --full` of a git repository holding the same tree as loose objects.
// Run: build/bench/health_check_bench [source folder] [scratch folder]
// The source (default: a generated tree) is copied twice into the scratch folder, which is
// removed at the end. Medians of interleaved runs; both sides run with the same allocator
// settings (whatever the environment gives both).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_tree.hpp"
#include "commands/fsck.hpp"

namespace {

constexpr int k_runs = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = argc > 1 ? argv[1] : nullptr;
  const bench::fs::path scratch = argc > 2 ? argv[2] : "/tmp/health_check_bench";
  bench::fs::remove_all(scratch);
  const bench::fs::path ours = scratch / "ours";
  const bench::fs::path theirs = scratch / "git";
  bench::fs::create_directories(scratch);
  bench::make_tree(source, ours);
  bench::make_tree(source, theirs);
  bench::must_init(ours);
  bench::must_save(ours, "first");
  bench::run(bench::git_in(theirs) + "init -q && " + bench::git_in(theirs) + "add -A && " + bench::git_in(theirs) +
             "commit -qm first");

  std::vector<double> ours_times;
  std::vector<double> git_times;
  for (int i = 0; i < k_runs; ++i) {
    const auto start = bench::Clock::now();
    auto check = lirn_gui_lib::commands::fsck_impl(ours);
    ours_times.push_back(bench::seconds_since(start));
    if (!check || !check->ok) {
      std::fprintf(stderr, "health check failed\n");
      return 1;
    }
    git_times.push_back(bench::run_timed(bench::git_in(theirs) + "fsck --full --no-progress >/dev/null 2>&1"));
  }
  bench::report("health check / git fsck --full", median(ours_times), median(git_times), 1.0);
  bench::fs::remove_all(scratch);
  return 0;
}

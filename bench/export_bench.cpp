// Export of a version as a ZIP archive against git archive --format=zip of the same tree.
// Run: build/bench/export_bench [tree to copy, e.g. /usr/share] [scratch folder]
// Without a tree it generates a 10,000-file tree. Prints the times, the ratio and the sizes.
#include <cstdio>

#include "bench_tree.hpp"
#include "engine/repo/export.hpp"

using namespace bench;
namespace repo = lirn_gui_lib::engine::repo;

int main(int argc, char** argv) {
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-export-bench";
  const fs::path ours = scratch / "ours";
  const fs::path theirs = scratch / "git";
  const fs::path out = scratch / "out";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(out);
  std::printf("preparing two copies ...\n");
  make_tree(argc > 1 ? argv[1] : nullptr, ours);
  run("cp -a " + quoted(ours) + " " + quoted(theirs));
  must_init(ours);
  const std::string id = must_save(ours, "first");
  const std::string git = git_in(theirs);
  run(git + "init -q . && " + git + "add -A && " + git + "commit -q -m first");
  run("sync");

  double best_ours = 1e9;
  double best_git = 1e9;
  std::string archive;
  for (int round = 0; round < 2; ++round) {
    const auto start = Clock::now();
    auto written = repo::cmd_export_version(ours, id, out, "bench");
    best_ours = std::min(best_ours, seconds_since(start));
    if (!written) {
      std::fprintf(stderr, "export failed: %s\n", written.error().message().c_str());
      return 1;
    }
    archive = *written;
    best_git = std::min(best_git, run_timed(git + "archive --format=zip -o " + quoted(out / "git.zip") + " HEAD"));
  }
  report("export (best of 2)", best_ours, best_git, 1.0);
  std::printf("archive sizes: ours %ju bytes, git %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(archive)),
              static_cast<std::uintmax_t>(fs::file_size(out / "git.zip")));
  run("unzip -tq " + bench::quoted(fs::path(archive)) + " >/dev/null && echo 'unzip -t: ours is sound'");
  fs::remove_all(scratch, ec);
  return 0;
}

// The working-folder snapshot and fingerprint against git on the same tree.
// Run: build/bench/snapshot_bench [tree to copy, e.g. /usr/share] [scratch folder]
// Without a tree it generates a 10,000-file source-like tree. The copy is kept in the scratch
// folder for reruns (each run starts without either repository). Each case prints our time,
// git's time and the ratio (ours / git's).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/save.hpp"
#include "engine/snapshot/fingerprint.hpp"
#include "engine/snapshot/snapshot.hpp"
#include "engine/store/store.hpp"

namespace fs = std::filesystem;
using namespace lirn_gui_lib::engine;
using lirn_gui_lib::Result;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

double run_timed(const std::string& command) {
  const auto start = Clock::now();
  run(command);
  return seconds_since(start);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string make_content(std::size_t size, std::mt19937_64& rng) {
  static const char* const k_words[] = {"int", "return", "value", "const", "std::string", "if", "for", "while",
                                        "index", "count", "result", "error", "path", "=", "{", "}", ";", "name"};
  std::string out;
  while (out.size() < size) {
    out += k_words[rng() % (sizeof k_words / sizeof k_words[0])];
    out += (rng() % 8 == 0) ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

void generate_tree(const fs::path& root) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 10'000; ++i) {
    const fs::path dir = root / ("mod" + std::to_string(i % 40)) / ("part" + std::to_string(i % 13));
    fs::create_directories(dir);
    std::ofstream(dir / ("file" + std::to_string(i) + ".cpp"), std::ios::binary)
        << make_content(1'000 + rng() % 20'000, rng);
  }
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void report(const char* what, double ours, double git, double target) {
  std::printf("%-34s ours %8.3f s   git %8.3f s   ratio %5.2f  (target <= %.2f)\n", what, ours, git, ours / git,
              target);
}

Result<std::string> save(const fs::path& root, const char* message) {
  LIRN_ASSIGN_OR_RETURN(std::string tree, snapshot::build_snapshot(root));
  CommitData commit{tree, {}, message, 0};
  const std::string parent = cursor::read_current(root);
  if (!parent.empty()) {
    commit.parents.push_back(parent);
  }
  LIRN_ASSIGN_OR_RETURN(std::string id, store::write_object(root, ObjectType::Commit, object::build_commit_content(commit)));
  LIRN_TRY(cursor::write_current(root, id));
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-snapshot-bench";
  const fs::path tree = scratch / "tree";
  std::error_code ec;
  const bool reuse = fs::exists(scratch / "ready");
  if (reuse) {
    std::printf("reusing %s\n", tree.c_str());
    fs::remove_all(tree / ".lirn", ec);
    fs::remove_all(tree / ".git", ec);
  } else {
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
  }
  if (!reuse && argc > 1) {
    std::printf("copying %s ...\n", argv[1]);
    run("cp -a " + quoted(argv[1]) + " " + quoted(tree));
    // A save fails on dangling links and links to folders (as it should); a copy of a system
    // folder has some, so they are left out of the benchmark tree.
    // Removing one link can leave another pointing at nothing, hence the repeat.
    for (int pass = 0; pass < 4; ++pass) {
      run("find " + quoted(tree) + " -type l ! -xtype f -delete");
    }
  } else if (!reuse) {
    std::printf("generating a 10,000-file tree ...\n");
    generate_tree(tree);
  }
  std::ofstream(scratch / "ready") << "1\n";
  // One tree for both: each tool ignores the other's folder.
  run("cd " + quoted(tree) + " && git init -q . && echo .lirn >> .git/info/exclude");
  std::ofstream(tree / ".lirnignore") << ".git\n";
  fs::create_directories(tree / ".lirn" / "objects");
  const std::string git = "cd " + quoted(tree) + " && git -c user.name=bench -c user.email=bench@example.invalid -c gc.auto=0 ";
  run(git + "status --porcelain >/dev/null");  // warm the page cache for both
  std::printf("tree: %s\n", tree.c_str());

  auto start = Clock::now();
  auto first = save(tree, "first");
  const double ours_first = seconds_since(start);
  if (!first) {
    std::fprintf(stderr, "snapshot failed: %s\n", first.error().message().c_str());
    return 1;
  }
  const long rss_after_first = peak_rss_mib();
  const double git_first = run_timed(git + "add -A && " + git + "commit -q -m first");
  report("first snapshot", ours_first, git_first, 0.25);

  // Change one file and save again.
  std::ofstream(tree / ".lirnignore", std::ios::app) << "# one change\n";
  std::string changed;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    if (e.is_regular_file() && e.path().string().find("/.git/") == std::string::npos &&
        e.path().string().find("/.lirn/") == std::string::npos && e.file_size() > 100) {
      changed = e.path().string();
      break;
    }
  }
  std::ofstream(changed, std::ios::app) << "one more line\n";
  start = Clock::now();
  auto second = save(tree, "second");
  const double ours_second = seconds_since(start);
  if (!second) {
    std::fprintf(stderr, "snapshot failed: %s\n", second.error().message().c_str());
    return 1;
  }
  const double git_second = run_timed(git + "add -A && " + git + "commit -q -m second");
  report("snapshot after one change", ours_second, git_second, 1.5);

  // The whole save as the user runs it: snapshot, version, and the strict status afterwards.
  std::ofstream(changed, std::ios::app) << "and another line\n";
  start = Clock::now();
  auto third = repo::save_locked(tree, "third");
  const double ours_third = seconds_since(start);
  if (!third) {
    std::fprintf(stderr, "save failed: %s\n", third.error().message().c_str());
    return 1;
  }
  const double git_third = run_timed(git + "add -A && " + git + "commit -q -m third");
  report("save with status after one change", ours_third, git_third, 1.5);

  // Fingerprint of the unchanged tree (best of three each).
  double ours_fp = 1e9;
  double git_status = 1e9;
  std::uint64_t fp = 0;
  for (int i = 0; i < 3; ++i) {
    start = Clock::now();
    fp = snapshot::workdir_fingerprint(tree);
    ours_fp = std::min(ours_fp, seconds_since(start));
    git_status = std::min(git_status, run_timed(git + "status --porcelain >/dev/null"));
  }
  report("fingerprint vs git status", ours_fp, git_status, 0.5);
  std::printf("fingerprint %llu\n", static_cast<unsigned long long>(fp));
  std::printf("peak memory after the first snapshot: %ld MiB (whole process)\n", rss_after_first);
  return 0;
}

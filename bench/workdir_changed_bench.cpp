// The working-folder poll (lirn_workdir_changed, through the real dispatcher) against
// `git status` on the same 59,000-file tree: a poll of the unchanged tree (answered from folder
// watches where the file system has them) and a poll just after a file changed (a whole walk).
// Run: build/bench/workdir_changed_bench [scratch folder]
// Prints the best of several runs of each and the ratio (ours / git's); the target is <= 0.5.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"

namespace fs = std::filesystem;
using namespace lirn_gui_lib;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_files = 59'000;
constexpr int k_runs = 7;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A source-like tree: 59,000 small files, about 100 per folder, three levels deep.
void generate_tree(const fs::path& root) {
  for (int i = 0; i < k_files; ++i) {
    const fs::path dir = root / ("pkg" + std::to_string(i % 20)) / ("mod" + std::to_string((i / 20) % 30)) /
                         ("part" + std::to_string(i % 7));
    if (i < 20 * 30 * 7) {
      fs::create_directories(dir);
    }
    std::ofstream(dir / ("file" + std::to_string(i) + ".txt"), std::ios::binary)
        << "file " << i << "\n" << std::string(100 + i % 400, 'x') << "\n";
  }
}

struct Reply {
  bool ok = false;
  std::string payload;
};

Reply poll(lib::Dispatcher& dispatcher, const fs::path& root, const std::string& last) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  lib::Reply reply([&promise](bool ok, std::string payload) { promise.set_value({ok, std::move(payload)}); });
  lib::Json args = {{"path", root.string()}};
  if (!last.empty()) {
    args["lastFingerprint"] = last;
  }
  dispatcher.handle("lirn_workdir_changed", lib::to_compact(args), reply);
  return future.get();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "nuvek-workdir-changed-bench";
  const fs::path tree = scratch / "tree";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(tree);
  std::printf("generating a %d-file tree in %s ...\n", k_files, tree.c_str());
  generate_tree(tree);
  // One tree for both tools; each ignores the other's folder. git gets a committed index, so its
  // status is the stat-only comparison it does on an unchanged checkout.
  run("cd " + quoted(tree) + " && git init -q . && echo .lirn >> .git/info/exclude");
  std::ofstream(tree / ".lirnignore") << ".git\n";
  fs::create_directories(tree / ".lirn" / "objects");
  const std::string git = "cd " + quoted(tree) + " && git -c gc.auto=0 -c core.untrackedCache=false ";
  run(git + "add -A && " + git + "-c user.name=bench -c user.email=bench@example.invalid commit -q -m base");
  run(git + "status --porcelain >/dev/null");  // warm the page cache and git's index stat data

  lib::Dispatcher dispatcher;
  const Reply first = poll(dispatcher, tree, "");
  if (!first.ok) {
    std::fprintf(stderr, "lirn_workdir_changed failed: %s\n", first.payload.c_str());
    return 1;
  }
  double ours = 1e9;
  double changed = 1e9;
  double theirs = 1e9;
  std::string last = lib::Json::parse(first.payload).at(1).get<std::string>();
  for (int i = 0; i < k_runs; ++i) {
    auto start = Clock::now();
    const Reply again = poll(dispatcher, tree, last);
    ours = std::min(ours, seconds_since(start));
    if (again.payload != "[false,\"" + last + "\"]") {
      std::fprintf(stderr, "unexpected reply for an unchanged tree: %s\n", again.payload.c_str());
      return 1;
    }
    // A poll after a change walks the whole tree again (and watches every folder it reads).
    const fs::path touched = tree / "pkg0" / "mod0" / "part0" / "file0.txt";
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(1));
    start = Clock::now();
    const Reply after = poll(dispatcher, tree, last);
    changed = std::min(changed, seconds_since(start));
    if (after.payload.rfind("[true,", 0) != 0) {
      std::fprintf(stderr, "a change went unreported: %s\n", after.payload.c_str());
      return 1;
    }
    last = lib::Json::parse(after.payload).at(1).get<std::string>();
    start = Clock::now();
    run(git + "status --porcelain >/dev/null");
    theirs = std::min(theirs, seconds_since(start));
  }
  std::printf("lirn_workdir_changed vs git status (%d files, best of %d)\n", k_files, k_runs);
  std::printf("  unchanged: ours %8.4f s   git %8.4f s   ratio %5.2f  (target <= 0.50)\n", ours, theirs,
              ours / theirs);
  std::printf("  changed:   ours %8.4f s   git %8.4f s   ratio %5.2f  (target <= 0.50)\n", changed, theirs,
              changed / theirs);
  fs::remove_all(scratch, ec);
  return 0;
}

// The normal-mode status on a large clean folder and after changing 100 files, against
// `git status` on the same tree. Run: build/bench/status_bench [source folder] [scratch folder]
// The source (default /usr/share) is copied once into the scratch folder and kept for reruns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "engine/repo/status.hpp"
#include "engine/store/store.hpp"

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_runs = 7;
constexpr std::size_t k_touched = 100;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double time_lirn_status(const fs::path& tree, const repo::StatusResult& expected_shape, std::size_t modified) {
  std::vector<double> times;
  for (int i = 0; i < k_runs; ++i) {
    const auto start = Clock::now();
    auto status = repo::cmd_status(tree);
    times.push_back(seconds_since(start));
    if (!status.ok() || status->modified_files.size() != modified || !status->new_files.empty() ||
        status->current_hash != expected_shape.current_hash) {
      std::fprintf(stderr, "unexpected status: %s\n", status.ok() ? "lists differ" : status.error().message().c_str());
      std::exit(1);
    }
  }
  return median(times);
}

double time_git_status(const fs::path& tree) {
  std::vector<double> times;
  for (int i = 0; i < k_runs; ++i) {
    const auto start = Clock::now();
    run("git -C " + quoted(tree) + " status --porcelain >/dev/null");
    times.push_back(seconds_since(start));
  }
  return median(times);
}

// Regular files of the tree outside both repositories, in a fixed order.
std::vector<fs::path> regular_files(const fs::path& tree) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == ".lirn" || name == ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink() && name != ".lirnignore") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share");
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-status-bench";
  const fs::path tree = scratch / "tree";
  if (!fs::exists(scratch / "ready")) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::printf("copying %s ...\n", source.c_str());
    run("cp -a " + quoted(source) + " " + quoted(tree));
    // A save reads links through and fails on dangling ones or links to folders: keep files only.
    run("find " + quoted(tree) + " -type l -delete");
    // Each tool leaves the other's repository alone.
    std::ofstream(tree / ".lirnignore") << ".git\n";
    run("git -C " + quoted(tree) + " init -q");
    std::ofstream(tree / ".git" / "info" / "exclude") << ".lirn/\n.lirnignore\n";
    std::printf("git add and commit ...\n");
    run("git -C " + quoted(tree) + " add -A && git -C " + quoted(tree) +
        " -c user.name=bench -c user.email=bench@localhost commit -qm base");
    std::printf("lirn init and save ...\n");
    if (!repo::cmd_init(tree).ok()) {
      std::fprintf(stderr, "init failed\n");
      return 1;
    }
    auto saved = repo::cmd_save(tree, "base");
    if (!saved.ok()) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().message().c_str());
      return 1;
    }
    std::ofstream(scratch / "ready") << "1\n";
  }
  const std::vector<fs::path> files = regular_files(tree);
  auto clean = repo::cmd_status(tree);
  if (!clean.ok() || !clean->modified_files.empty() || !clean->new_files.empty()) {
    std::fprintf(stderr, "the tree is not clean: %s\n", clean.ok() ? "lists not empty" : clean.error().message().c_str());
    return 1;
  }
  std::printf("tree: %s, %zu regular files, %zu tracked paths listed as deleted\n", tree.c_str(), files.size(),
              clean->deleted_files.size());

  // Warm both: the first run of each fills the caches (and lets git refresh its index).
  time_git_status(tree);
  const double lirn_clean = time_lirn_status(tree, *clean, 0);
  const double git_clean = time_git_status(tree);
  std::printf("clean:            lirn %8.1f ms   git %8.1f ms   ratio %.2f (target <= 1.0)\n", lirn_clean * 1e3,
              git_clean * 1e3, lirn_clean / git_clean);

  // Change 100 files spread over the tree, keeping their originals to put back afterwards.
  struct Original {
    fs::path path;
    std::string bytes;
    fs::file_time_type time;
  };
  std::vector<Original> originals;
  const std::size_t step = std::max<std::size_t>(1, files.size() / k_touched);
  for (std::size_t i = 0; i < files.size() && originals.size() < k_touched; i += step) {
    std::ifstream in(files[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    originals.push_back(Original{files[i], bytes, fs::last_write_time(files[i])});
    std::ofstream(files[i], std::ios::binary | std::ios::app) << "changed\n";
  }
  time_git_status(tree);
  const double lirn_touched = time_lirn_status(tree, *clean, originals.size());
  const double git_touched = time_git_status(tree);
  std::printf("%zu files changed: lirn %8.1f ms   git %8.1f ms   ratio %.2f (target <= 1.0)\n", originals.size(),
              lirn_touched * 1e3, git_touched * 1e3, lirn_touched / git_touched);

  // Back as they were, times included, so a rerun starts from a clean index.
  for (const Original& original : originals) {
    std::ofstream(original.path, std::ios::binary | std::ios::trunc) << original.bytes;
    fs::last_write_time(original.path, original.time);
  }
  return 0;
}

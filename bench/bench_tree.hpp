// Shared set-up of the benchmarks that compare a whole-tree operation with git: a copy of a large
// folder (or a generated one), saved as versions by us and committed by git in a second copy.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

inline double run_timed(const std::string& command) {
  const auto start = Clock::now();
  run(command);
  return seconds_since(start);
}

// What a shell command prints on its standard output (empty when it cannot be run).
inline std::string capture(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
  }
  pclose(pipe);
  return out;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

inline void report(const char* what, double ours, double git, double target) {
  std::printf("%-30s ours %8.3f s   git %8.3f s   ratio %5.2f  (target <= %.2f)\n", what, ours, git, ours / git,
              target);
}

// A source-like tree of 10,000 files when no folder is given.
inline void generate_tree(const fs::path& root) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 10'000; ++i) {
    const fs::path dir = root / ("mod" + std::to_string(i % 40)) / ("part" + std::to_string(i % 13));
    fs::create_directories(dir);
    std::string content;
    const std::size_t size = 1'000 + rng() % 20'000;
    while (content.size() < size) {
      content += std::to_string(rng() % 100'000);
      content += (rng() % 8 == 0) ? '\n' : ' ';
    }
    std::ofstream(dir / ("file" + std::to_string(i) + ".cpp"), std::ios::binary) << content;
  }
}

// Copies source (or generates a tree) to dest. Links are dropped: a save refuses links to
// folders and dangling links, and git would store the links themselves, not their targets.
inline void make_tree(const char* source, const fs::path& dest) {
  if (source != nullptr) {
    run("cp -a " + quoted(source) + " " + quoted(dest) + " && find " + quoted(dest) + " -type l -delete");
  } else {
    generate_tree(dest);
  }
}

// Appends a line to every regular file outside .lirn and .git, so every file differs.
inline void change_every_file(const fs::path& root) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename();
    if (it->is_directory() && (name == ".lirn" || name == ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && name != ".lirnignore") {
      std::ofstream(it->path(), std::ios::app | std::ios::binary) << "\nchanged\n";
    }
  }
}

// About `count` regular files spread evenly over the tree, by sorted path, so that two copies of
// one tree give the same files.
inline std::vector<std::string> spread_paths(const fs::path& root, std::size_t count) {
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename();
    if (it->is_directory() && (name == ".lirn" || name == ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink() && name != ".lirnignore") {
      paths.push_back(it->path().lexically_relative(root).string());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> picked;
  const std::size_t step = std::max<std::size_t>(1, paths.size() / std::max<std::size_t>(count, 1));
  for (std::size_t i = 0; i < paths.size() && picked.size() < count; i += step) {
    picked.push_back(paths[i]);
  }
  return picked;
}

inline void append_to(const fs::path& root, const std::vector<std::string>& paths, const std::string& line) {
  for (const std::string& path : paths) {
    std::ofstream(root / path, std::ios::app | std::ios::binary) << line << '\n';
  }
}

inline void change_some_files(const fs::path& root, std::size_t count) {
  append_to(root, spread_paths(root, count), "changed a little");
}

inline std::string must_save(const fs::path& root, const char* message) {
  auto saved = lirn_gui_lib::engine::repo::cmd_save(root, message);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().message().c_str());
    std::exit(1);
  }
  return saved->hash;
}

inline void must_init(const fs::path& root) {
  auto made = lirn_gui_lib::engine::repo::cmd_init(root);
  if (!made) {
    std::fprintf(stderr, "init failed: %s\n", made.error().message().c_str());
    std::exit(1);
  }
}

inline std::string git_in(const fs::path& tree) {
  return "cd " + quoted(tree) + " && git -c user.name=bench -c user.email=bench@example.invalid -c gc.auto=0 ";
}

}  // namespace bench

// The strict status against what this machine can do at best: a plain parallel read and SHA-256
// (with the blob framing) of the same files, each opened by its whole path on every core. Both
// run in a fresh process per round, interleaved, on a warm page cache; the ratio is the figure.
//
//   build/bench/read_limit_bench TREE SCRATCH [ROUNDS]
//
// TREE is copied into SCRATCH (links dropped) and saved once; SCRATCH is removed at the end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.hpp"
#include "engine/repo/status.hpp"
#include "engine/sha256.hpp"

using namespace bench;
namespace engine = lirn_gui_lib::engine;

namespace {

std::vector<std::string> regular_files(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".lirn") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink()) {
      out.push_back(it->path().string());
    }
  }
  return out;
}

// Reads and hashes every file on every core; returns how many could not be read.
int read_and_hash(const std::vector<std::string>& files) {
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  auto work = [&] {
    constexpr std::size_t k_buffer = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[k_buffer]);
    engine::Sha256 sha;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++failed;
        continue;
      }
      const off_t size = ::lseek(fd, 0, SEEK_END);
      ::lseek(fd, 0, SEEK_SET);
      const std::string header = "blob " + std::to_string(size);
      sha.update(std::string_view(header.c_str(), header.size() + 1));
      for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), k_buffer);
        if (n <= 0) {
          break;
        }
        sha.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
      }
      (void)sha.finish_and_reset();
      ::close(fd);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
    threads.emplace_back(work);
  }
  work();
  for (auto& t : threads) {
    t.join();
  }
  return failed.load();
}

// Runs body in a child process and returns the child's wall time.
template <typename Body>
double in_child(Body body) {
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: read_limit_bench TREE SCRATCH [ROUNDS]\n");
    return 2;
  }
  const fs::path scratch = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  const fs::path root = scratch / "tree";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch);
  make_tree(argv[1], root);
  must_init(root);
  must_save(root, "all");
  const std::vector<std::string> files = regular_files(root);

  std::vector<double> strict;
  std::vector<double> limit;
  for (int r = 0; r < rounds; ++r) {
    strict.push_back(in_child([&] {
      auto status = engine::repo::build_status(root, engine::repo::StatusMode::Strict);
      return status.ok() && status->is_clean;
    }));
    limit.push_back(in_child([&] { return read_and_hash(files) == 0; }));
  }
  std::printf("%zu files, %d rounds, medians, each run a fresh process\n", files.size(), rounds);
  std::printf("%-30s ours %8.3f s   read+SHA-256 %8.3f s   ratio %5.2f\n", "strict status", median(strict),
              median(limit), median(strict) / median(limit));
  fs::remove_all(scratch, ec);
  return 0;
}

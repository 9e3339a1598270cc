// Peak memory of save, strict status, health check and export of a folder holding one large file
// (target: at most 300 MB each, whatever the file's size). Each step runs in a child process,
// whose peak resident memory is reported. Run:
//   build/bench/large_file_bench SCRATCH_FOLDER SIZE_MIB [zeros|random]
// zeros makes a sparse file (nothing written); random writes SIZE_MIB of random bytes, which do
// not compress. The scratch folder is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_tree.hpp"
#include "commands/fsck.hpp"
#include "engine/repo/export.hpp"
#include "engine/repo/status.hpp"

namespace {

namespace repo = lirn_gui_lib::engine::repo;

// Runs body in a child; prints its time and its peak resident memory.
void measure(const char* step, const std::function<bool()>& body) {
  const auto start = bench::Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  std::printf("%-14s %8.2f s   peak %8.1f MB   %s\n", step, bench::seconds_since(start),
              static_cast<double>(usage.ru_maxrss) / 1024.0,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "FAILED");
}

void make_file(const bench::fs::path& path, std::uint64_t mib, bool random) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::exit(1);
  }
  if (!random) {
    if (::ftruncate(fd, static_cast<off_t>(mib << 20)) != 0) {
      std::exit(1);
    }
  } else {
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> piece((1u << 20) / sizeof(std::uint64_t));
    for (std::uint64_t i = 0; i < mib; ++i) {
      for (auto& word : piece) {
        word = rng();
      }
      if (::write(fd, piece.data(), 1u << 20) != (1 << 20)) {
        std::exit(1);
      }
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: large_file_bench SCRATCH_FOLDER SIZE_MIB [zeros|random]\n");
    return 2;
  }
  const bench::fs::path scratch = argv[1];
  const std::uint64_t mib = std::strtoull(argv[2], nullptr, 10);
  const bool random = argc > 3 && std::string(argv[3]) == "random";
  const bench::fs::path root = scratch / "project";
  const bench::fs::path out = scratch / "export";
  bench::fs::remove_all(scratch);
  bench::fs::create_directories(root);
  bench::fs::create_directories(out);
  make_file(root / "large.bin", mib, random);
  bench::must_init(root);
  std::printf("one %llu MiB file of %s\n", static_cast<unsigned long long>(mib), random ? "random bytes" : "zeros");
  measure("save", [&] { return repo::cmd_save(root, "large").ok(); });
  measure("strict status", [&] {
    auto status = repo::build_status(root, repo::StatusMode::Strict);
    return status && status->is_clean;
  });
  measure("health check", [&] {
    auto check = lirn_gui_lib::commands::fsck_impl(root);
    return check && check->ok;
  });
  measure("export", [&] { return repo::cmd_export_version(root, "HEAD", out, "large").ok(); });
  bench::fs::remove_all(scratch);
  return 0;
}

// Peak memory of save, strict status, health check and export of a folder holding one large file,
// then of backtracks, merge previews and merges that bring such a file into the folder (target:
// at most 300 MB each, whatever the file's size). Each step runs in a child process under an
// 8 GiB address-space limit, whose peak resident memory is reported. Run:
//   build/bench/large_file_bench SCRATCH_FOLDER SIZE_MIB [zeros|random] [ZEROS_MIB]
// zeros makes a sparse file (nothing written); random writes SIZE_MIB of random bytes, which do
// not compress. The backtracks and merges use sparse files: one of SIZE_MIB with a few marks,
// and one of ZEROS_MIB (2048 unless given) holding nothing but zeros. Each version of such a
// file costs a save that hashes it whole (about 7 s per GiB). The scratch folder is removed at
// the end.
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
#include "commands/backtrack_merge_commands.hpp"
#include "commands/fsck.hpp"
#include "engine/repo/export.hpp"
#include "engine/repo/merge_records_json.hpp"
#include "engine/repo/status.hpp"

namespace {

namespace repo = lirn_gui_lib::engine::repo;
namespace commands = lirn_gui_lib::commands;

// A step that held a large file whole several times over would take the machine down with it.
constexpr rlim_t k_address_space_limit = rlim_t{8} << 30;

// Runs body in a child; prints its time and its peak resident memory.
void measure(const char* step, const std::function<bool()>& body) {
  std::fflush(stdout);
  const auto start = bench::Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit{k_address_space_limit, k_address_space_limit};
    ::setrlimit(RLIMIT_AS, &limit);
    const bool ok = body();
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const char* outcome = WIFSIGNALED(status) ? "KILLED" : (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "FAILED");
  std::printf("%-30s %8.2f s   peak %8.1f MB   %s\n", step, bench::seconds_since(start),
              static_cast<double>(usage.ru_maxrss) / 1024.0, outcome);
}

// True on success; otherwise prints the failure's text.
template <typename T>
bool succeeded(const lirn_gui_lib::Result<T>& outcome) {
  if (!outcome) {
    std::printf("    %s\n", outcome.error().message().c_str());
  }
  return outcome.ok();
}

bool backtrack(const bench::fs::path& root, const std::string& id) {
  return succeeded(commands::backtrack_impl(root, id, commands::AllowDirty::No));
}

// The preview as the command replies with it: the record and its JSON text.
bool preview(const bench::fs::path& root, const std::string& source, const std::string& target) {
  auto previewed = commands::merge_preview_impl(root, source, target);
  if (!succeeded(previewed)) {
    return false;
  }
  const std::string reply = repo::to_json(*previewed).dump();
  std::printf("    reply of %zu bytes, %llu conflicts\n", reply.size(),
              static_cast<unsigned long long>(previewed->conflict_count));
  return true;
}

bool merge(const bench::fs::path& root, const std::string& source, const std::string& target) {
  return succeeded(commands::merge_impl(root, source, target, {}, "merged", commands::AllowDirty::No));
}

// Sets four bytes of an existing file, leaving its size.
void mark(const bench::fs::path& path, off_t at, const char* word) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0 || ::pwrite(fd, word, 4, at) != 4) {
    std::exit(1);
  }
  ::close(fd);
}

void write_text(const bench::fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::exit(1);
  }
  ::close(fd);
}

// Backtracks to a version holding a large file and away again, and merges in which one side
// brings a changed large file or a large file of zeros.
void restore_and_merge(const bench::fs::path& root, std::uint64_t mib, std::uint64_t zeros_mib) {
  const bench::fs::path large = root / "large.bin";
  const bench::fs::path zeros = root / "zeros.bin";
  const off_t size = static_cast<off_t>(mib << 20);
  bench::fs::create_directories(root);
  bench::must_init(root);
  write_text(root / "small.txt", "small\n");
  write_text(root / "other.txt", "one\n");
  const std::string a = bench::must_save(root, "A");
  write_text(large, "");
  if (::truncate(large.c_str(), size) != 0) {
    std::exit(1);
  }
  mark(large, 0, "mark");
  mark(large, size - 4, "mark");
  const std::string b = bench::must_save(root, "B: large file");
  std::printf("backtracks and merges, a %llu MiB file with marks and a %llu MiB file of zeros\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(zeros_mib));
  measure("backtrack away from large", [&] { return backtrack(root, a); });
  measure("backtrack to large", [&] { return backtrack(root, b); });

  // D changes a small file beside it; C, from the same version, changes the large file.
  write_text(root / "other.txt", "two\n");
  const std::string d = bench::must_save(root, "D: small change");
  if (!backtrack(root, b)) {
    std::exit(1);
  }
  mark(large, size / 2, "MARK");
  const std::string c = bench::must_save(root, "C: large changed");
  measure("backtrack, large changed", [&] { return backtrack(root, d); });
  measure("merge preview, large changed", [&] { return preview(root, c, d); });
  measure("merge, large changed", [&] { return merge(root, c, d); });

  // E adds a file of zeros only (valid text, as far as bytes go); F changes a small file.
  if (!backtrack(root, a)) {
    std::exit(1);
  }
  write_text(zeros, "");
  if (::truncate(zeros.c_str(), static_cast<off_t>(zeros_mib << 20)) != 0) {
    std::exit(1);
  }
  const std::string e = bench::must_save(root, "E: zeros");
  measure("backtrack away from zeros", [&] { return backtrack(root, a); });
  measure("backtrack to zeros", [&] { return backtrack(root, e); });
  if (!backtrack(root, a)) {
    std::exit(1);
  }
  write_text(root / "other.txt", "three\n");
  const std::string f = bench::must_save(root, "F: small change");
  measure("merge preview, zeros", [&] { return preview(root, e, f); });
  measure("merge, zeros", [&] { return merge(root, e, f); });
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
    std::fprintf(stderr, "usage: large_file_bench SCRATCH_FOLDER SIZE_MIB [zeros|random] [ZEROS_MIB]\n");
    return 2;
  }
  const bench::fs::path scratch = argv[1];
  const std::uint64_t mib = std::strtoull(argv[2], nullptr, 10);
  const bool random = argc > 3 && std::string(argv[3]) == "random";
  const std::uint64_t zeros_mib = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 2048;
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
  restore_and_merge(scratch / "history", mib, zeros_mib);
  bench::fs::remove_all(scratch);
  return 0;
}

// Throughput of the object store against the compressor alone, and against git's loose objects
// on the same data. Run: build/bench/store_bench [scratch folder]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/store/delta.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace fs = std::filesystem;
using namespace lirn_gui_lib::engine;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time on the monotonic clock, so a clock change during a run cannot skew a rate.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Text-like content that compresses about as well as source code (roughly 3:1).
std::string make_content(std::size_t size, std::uint64_t seed) {
  // The words are picked at random from this list, so the file compresses like repetitive source
  // text, not like random bytes.
  static const char* const k_words[] = {"int",    "return", "value", "const", "std::string", "if",
                                        "for",    "while",  "index", "count", "result",      "error",
                                        "object", "store",  "path",  "=",     "{",           "}",
                                        "(",      ")",      ";",     "0",     "1",           "name"};
  // A fixed seed gives the same content on every run, so figures stay comparable between reruns.
  std::mt19937_64 rng(seed);
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    out += k_words[rng() % (sizeof k_words / sizeof k_words[0])];
    out += (rng() % 8 == 0) ? '\n' : ' ';
    if (rng() % 16 == 0) {
      out += std::to_string(rng() % 100000);
    }
  }
  // The last word or number can overshoot the target, so the string is cut back to exactly size
  // bytes.
  out.resize(size);
  return out;
}

struct Rate {
  double per_second;
  double mb_per_second;
};

// Object rate and decimal megabytes per second. For example, 2000 objects of 1024 bytes in 0.5 s
// gives 4000 ids/s and 2048000 / 0.5 / 1e6 = 4.1 MB/s.
Rate rate(std::size_t count, std::size_t bytes_each, double secs) {
  return {static_cast<double>(count) / secs, static_cast<double>(count * bytes_each) / secs / 1e6};
}

// When git cannot be run, each size still reports our own figures and skips the git lines.
bool have_git() { return std::system("git --version >/dev/null 2>&1") == 0; }

// Any failing command ends the whole bench with exit code 1, so a partial git run never prints a
// rate.
double run_timed(const std::string& command) {
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double secs = seconds_since(start);
  if (rc != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return secs;
}

// Each size gets a fresh repository folder, so earlier objects never make a write find its object
// already present.
void bench_size(const fs::path& scratch, const char* label, std::size_t size, std::size_t count, bool git) {
  const fs::path root = scratch / ("repo-" + std::string(label));
  fs::remove_all(root);
  fs::create_directories(store::lirn_path(root) / "objects");
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < count; ++i) {
    // The seed depends on both index and size (i = 1 at 1024 bytes gives 8943), so every object in
    // a run has different content.
    contents.push_back(make_content(size, i * 7919 + size));
  }

  // The compressor alone, on the same framed bytes the store compresses.
  std::vector<std::string> packed;
  // The plain compress and decompress loops are the baseline. The printed "x" factors divide the
  // store's MB/s by these.
  auto start = Clock::now();
  for (const auto& c : contents) {
    packed.push_back(*store::zlib_compress(object::build_raw_bytes(ObjectType::Blob, c)));
  }
  // Throughput is counted on content bytes (size), not on the framed bytes that were compressed,
  // the same measure the store rates use.
  const Rate deflate = rate(count, size, seconds_since(start));
  start = Clock::now();
  for (const auto& p : packed) {
    if (!store::zlib_decompress(p)) {
      std::exit(1);
    }
  }
  const Rate inflate = rate(count, size, seconds_since(start));
  std::size_t packed_bytes = 0;
  for (const auto& p : packed) {
    packed_bytes += p.size();
  }

  std::vector<std::string> ids;
  start = Clock::now();
  for (const auto& c : contents) {
    // The write time covers everything write_object does per object, including the sync noted in
    // the opening message.
    auto id = store::write_object(root, ObjectType::Blob, c);
    if (!id) {
      std::fprintf(stderr, "%s\n", id.error().message().c_str());
      std::exit(1);
    }
    ids.push_back(*id);
  }
  const Rate write = rate(count, size, seconds_since(start));
  start = Clock::now();
  for (const auto& id : ids) {
    if (!store::read_object(root, id)) {
      std::exit(1);
    }
  }
  const Rate read = rate(count, size, seconds_since(start));

  // The printed ratio is compressed framed bytes over raw content bytes. A lower value means
  // better compression.
  std::printf("%-7s x%-5zu ratio %.2f | write %8.0f ids/s %7.1f MB/s (deflate %7.1f MB/s, %.2fx) | "
              "read %8.0f ids/s %7.1f MB/s (inflate %7.1f MB/s, %.2fx)\n",
              label, count, static_cast<double>(packed_bytes) / static_cast<double>(count * size),
              write.per_second, write.mb_per_second, deflate.mb_per_second,
              write.mb_per_second / deflate.mb_per_second, read.per_second, read.mb_per_second,
              inflate.mb_per_second, read.mb_per_second / inflate.mb_per_second);

  if (!git) {
    return;
  }
  // git on the same contents: loose objects, one process for all writes and one for all reads.
  const fs::path git_root = scratch / ("git-" + std::string(label));
  fs::remove_all(git_root);
  fs::create_directories(git_root / "files");
  // git reads this list of paths on stdin, so all writes run in one process rather than one
  // process per object.
  std::ofstream list(git_root / "list");
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path file = git_root / "files" / std::to_string(i);
    std::ofstream(file, std::ios::binary) << contents[i];
    list << file.string() << '\n';
  }
  list.close();
  const std::string in_repo = "cd '" + git_root.string() + "' && ";
  // Loose-object fsync makes git sync each object it writes, so both sides pay for syncing.
  run_timed(in_repo + "git init -q . && git config core.fsync loose-object");
  const double git_write =
      run_timed(in_repo + "git hash-object -w --stdin-paths < list > ids");
  // The ids written by hash-object feed cat-file, so the read covers exactly the objects just
  // written.
  const double git_read = run_timed(in_repo + "git cat-file --batch < ids > /dev/null");
  const Rate gw = rate(count, size, git_write);
  const Rate gr = rate(count, size, git_read);
  std::printf("%-7s git (loose objects, fsync on): write %8.0f ids/s %7.1f MB/s (ours %.2fx) | "
              "read %8.0f ids/s %7.1f MB/s (ours %.2fx)\n",
              label, gw.per_second, gw.mb_per_second, write.mb_per_second / gw.mb_per_second,
              gr.per_second, gr.mb_per_second, read.mb_per_second / gr.mb_per_second);
}

// A chain built link by link as a damaged or old store may hold it (saves stop at 50 links).
void bench_chain(const fs::path& scratch, std::size_t links, std::size_t size) {
  // The store is rebuilt on every call, so the chain holds exactly links deltas over one full
  // blob.
  const fs::path root = scratch / ("chain-" + std::to_string(links));
  fs::remove_all(root);
  fs::create_directories(store::lirn_path(root) / "objects");
  std::string content = make_content(size, 42);
  std::string id = *store::write_object(root, ObjectType::Blob, content);
  for (std::size_t k = 1; k <= links; ++k) {
    std::string next = content;
    std::string edit = "edit " + std::to_string(k);
    edit.resize(12, ' ');  // same length, so the file keeps its size
    // The offset stays below size - 16 and the edit is 12 bytes, so it always lands inside the
    // content. For k = 1 at 64 KiB the offset is 131.
    next.replace((k * 131) % (size - 16), edit.size(), edit);
    // The id is the full-content blob hash. The payload names the previous id, a zero byte, then
    // the delta from the previous content.
    const std::string next_id = object::hash_object(ObjectType::Blob, next);
    auto written = store::write_raw_object(root, ObjectType::Delta, next_id,
                                           id + '\0' + delta::encode_delta(content, next));
    if (!written) {
      std::exit(1);
    }
    content = std::move(next);
    id = next_id;
  }
  constexpr int k_reads = 5;
  const auto start = Clock::now();
  for (int i = 0; i < k_reads; ++i) {
    auto object = store::read_object(root, id);
    // Each read must return the final content byte for byte, or the timing is not reported.
    if (!object || object->second != content) {
      std::fprintf(stderr, "chain read failed\n");
      std::exit(1);
    }
  }
  const double per_read = seconds_since(start) / k_reads;
  std::printf("delta chain of %5zu links, %zu KiB file: %.2f ms per read (%.1f us per link)\n", links,
              size / 1024, per_read * 1e3, per_read * 1e6 / static_cast<double>(links));
}

}  // namespace

int main(int argc, char** argv) {
  // The default folder carries the process id, so parallel runs do not share a store. Only that
  // default is removed at the end.
  const fs::path scratch =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("nuvek-store-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  // Line buffering prints each result line as soon as it is ready, even when output goes to a
  // pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool git = have_git();
  std::printf("store bench in %s (every object write syncs the file and its folder)\n", scratch.c_str());
  bench_size(scratch, "1KiB", 1024, 2000, git);
  bench_size(scratch, "64KiB", 64 * 1024, 500, git);
  bench_size(scratch, "1MiB", 1024 * 1024, 40, git);
  // The first chain has the save limit's length. The second has 1000 links, longer than a save
  // would build.
  bench_chain(scratch, delta::k_max_delta_chain, 64 * 1024);
  bench_chain(scratch, 1000, 64 * 1024);
  std::error_code ec;
  if (argc <= 1) {
    fs::remove_all(scratch, ec);
  }
  return 0;
}

// lirn_diff through the real dispatcher (tools/nuvek-invoke) on two comparisons of thousands of
// files: a generated project of 4,000 text files of about 50 KB, every one of them changed
// between two versions, and a copy of a large folder with 5,000 files changed. For each, the
// comparison of the two versions and of the first version with the working folder:
//  - one `nuvek-invoke lirn_diff` run under /usr/bin/time -v: wall time, reply size, peak memory;
//  - in one long-running `nuvek-invoke --lines`: the reply time of the whole comparison, then of
//    fetching one file's full record with `paths` (a file late in path order).
//
// Run: build/bench/diff_command_bench [source folder] [scratch folder]   (NUVEK_INVOKE: which
// nuvek-invoke to drive, by default the one of the same build)
// The source (default /usr/share) is copied once into the scratch folder (default
// /tmp/nuvek-diff-command-bench) and the prepared repositories are kept for reruns.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_tree.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;

struct Prepared {
  fs::path root;
  std::string first;
  std::string second;
  std::string late_path;  // a changed file near the end of path order
};

// Source-like lines of about 60 bytes.
std::string make_line(std::mt19937_64& rng) {
  return "  int value_" + std::to_string(rng() % 100000) + " = compute(" + std::to_string(rng() % 1000) + ", " +
         std::to_string(rng() % 1000) + ", " + std::to_string(rng() % 1000) + ");\n";
}

// 4,000 files of about 50 KB in 40 folders; the second version rewrites about 1% of the lines
// of every file.
Prepared prepare_project(const fs::path& scratch) {
  Prepared out{scratch / "project", {}, {}, {}};
  const fs::path versions = scratch / "project.versions";
  std::vector<std::string> paths;
  for (int i = 0; i < 4'000; ++i) {
    paths.push_back("mod" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".cpp");
  }
  std::sort(paths.begin(), paths.end());
  out.late_path = paths[paths.size() - 2];
  if (std::ifstream in(versions); in >> out.first >> out.second) {
    return out;
  }
  fs::remove_all(out.root);
  std::mt19937_64 rng(7);
  std::vector<std::vector<std::string>> files(paths.size());
  for (std::size_t f = 0; f < paths.size(); ++f) {
    std::size_t bytes = 0;
    while (bytes < 50'000) {
      files[f].push_back(make_line(rng));
      bytes += files[f].back().size();
    }
  }
  const auto write_all = [&] {
    for (std::size_t f = 0; f < paths.size(); ++f) {
      fs::create_directories((out.root / paths[f]).parent_path());
      std::ofstream file(out.root / paths[f], std::ios::binary | std::ios::trunc);
      for (const std::string& line : files[f]) {
        file << line;
      }
    }
  };
  write_all();
  bench::must_init(out.root);
  out.first = bench::must_save(out.root, "first");
  for (auto& lines : files) {
    for (std::size_t l = 0; l < lines.size(); l += 1 + rng() % 200) {
      lines[l] = make_line(rng);
    }
  }
  write_all();
  out.second = bench::must_save(out.root, "second");
  std::ofstream(versions) << out.first << ' ' << out.second << '\n';
  return out;
}

Prepared prepare_copy(const char* source, const fs::path& scratch) {
  Prepared out{scratch / "share", {}, {}, {}};
  const fs::path versions = scratch / "share.versions";
  if (std::ifstream in(versions); in >> out.first >> out.second >> out.late_path) {
    return out;
  }
  fs::remove_all(out.root);
  bench::make_tree(source, out.root);
  bench::must_init(out.root);
  out.first = bench::must_save(out.root, "first");
  const std::vector<std::string> changed = bench::spread_paths(out.root, 5'000);
  bench::append_to(out.root, changed, "changed a little");
  out.second = bench::must_save(out.root, "second");
  out.late_path = changed[changed.size() - 2];
  std::ofstream(versions) << out.first << ' ' << out.second << ' ' << out.late_path << '\n';
  return out;
}

std::string diff_args(const Prepared& p, const std::string& hash_b, const std::string* path) {
  nlohmann::json args = {{"path", p.root.string()}, {"hashA", p.first}, {"hashB", hash_b}};
  if (path != nullptr) {
    args["paths"] = nlohmann::json::array({*path});
  }
  return args.dump();
}

// One nuvek-invoke run under /usr/bin/time -v; the reply is counted, not kept.
void one_shot(const fs::path& invoke, const fs::path& scratch, const std::string& args) {
  const fs::path reply = scratch / "reply.json";
  const fs::path timing = scratch / "time.txt";
  const std::string command = "/usr/bin/time -v " + bench::quoted(invoke) + " lirn_diff " + bench::quoted(args) +
                              " > " + bench::quoted(reply) + " 2> " + bench::quoted(timing);
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double wall = seconds_since(start);
  long peak_kib = 0;
  std::ifstream in(timing);
  for (std::string line; std::getline(in, line);) {
    if (const auto at = line.find("Maximum resident set size (kbytes): "); at != std::string::npos) {
      peak_kib = std::stol(line.substr(at + 36));
    }
  }
  std::error_code ec;
  const auto size = fs::file_size(reply, ec);
  std::printf("    one run:   %7.2f s   reply %8.1f MiB   peak RSS %7.1f MiB%s\n", wall,
              static_cast<double>(size) / (1024.0 * 1024.0), static_cast<double>(peak_kib) / 1024.0,
              status == 0 ? "" : "   (rejected)");
  fs::remove(reply, ec);
}

// A running `nuvek-invoke --lines`, asked one request at a time.
class LineSession {
 public:
  explicit LineSession(const fs::path& invoke) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
      std::exit(1);
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execl(invoke.c_str(), invoke.c_str(), "--lines", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    m_in = ::fdopen(to_child[1], "w");
    m_out = ::fdopen(from_child[0], "r");
  }
  ~LineSession() {
    std::fclose(m_in);
    std::fclose(m_out);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }

  // Seconds until the reply line is in, its size, and whether it was a success.
  struct Timed {
    double seconds = 0;
    std::size_t bytes = 0;
    bool ok = false;
  };
  Timed ask(const std::string& args) {
    const std::string line = R"({"id":1,"cmd":"lirn_diff","args":)" + args + "}\n";
    const auto start = Clock::now();
    std::fputs(line.c_str(), m_in);
    std::fflush(m_in);
    Timed out;
    std::string head;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, m_out) != nullptr) {
      const std::size_t n = std::strlen(buffer);
      if (head.size() < 32) {
        head.append(buffer, std::min<std::size_t>(n, 32));
      }
      out.bytes += n;
      if (n > 0 && buffer[n - 1] == '\n') {
        break;
      }
    }
    out.seconds = seconds_since(start);
    out.ok = head.find("\"ok\":true") != std::string::npos;
    return out;
  }

 private:
  pid_t m_pid = -1;
  std::FILE* m_in = nullptr;
  std::FILE* m_out = nullptr;
};

void measure(const char* what, const Prepared& p, const fs::path& invoke, const fs::path& scratch) {
  for (const bool against_folder : {false, true}) {
    const std::string hash_b = against_folder ? std::string() : p.second;
    std::printf("  %s, %s   [load%s]\n", what, against_folder ? "first version vs working folder" : "two versions",
                bench::capture("uptime | sed 's/.*load average//' | tr -d '\\n'").c_str());
    one_shot(invoke, scratch, diff_args(p, hash_b, nullptr));
    LineSession session(invoke);
    const auto whole = session.ask(diff_args(p, hash_b, nullptr));
    std::printf("    --lines:   whole comparison %7.0f ms (%.1f MiB)%s\n", whole.seconds * 1e3,
                static_cast<double>(whole.bytes) / (1024.0 * 1024.0), whole.ok ? "" : " REJECTED");
    double best = 1e9;
    std::size_t bytes = 0;
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
      const auto one = session.ask(diff_args(p, hash_b, &p.late_path));
      best = std::min(best, one.seconds);
      bytes = one.bytes;
      ok = ok && one.ok;
      if (one.seconds > 2) {
        break;  // a fetch this slow is the whole comparison again: once is enough
      }
    }
    std::printf("    --lines:   paths [%s] %7.1f ms (%.1f KiB)%s\n", p.late_path.c_str(), best * 1e3,
                static_cast<double>(bytes) / 1024.0, ok ? "" : " REJECTED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = argc > 1 ? argv[1] : "/usr/share";
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "nuvek-diff-command-bench";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const char* chosen = std::getenv("NUVEK_INVOKE");  // another build of it, to compare
  const fs::path invoke = chosen != nullptr ? fs::path(chosen) : self.parent_path().parent_path() / "nuvek-invoke";
  if (!fs::exists(invoke)) {
    std::fprintf(stderr, "build nuvek-invoke first (looked for %s)\n", invoke.c_str());
    return 1;
  }
  fs::create_directories(scratch);
  const auto start = Clock::now();
  const Prepared project = prepare_project(scratch);
  const Prepared copy = prepare_copy(source, scratch);
  std::printf("prepared in %.0f s\n", seconds_since(start));
  measure("4,000 files of 50 KB, all changed", project, invoke, scratch);
  measure("large folder, 5,000 files changed", copy, invoke, scratch);
  return 0;
}

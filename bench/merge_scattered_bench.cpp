// Merge previews of big texts changed all over on both lines, through the command driver
// (nuvek-invoke lirn_merge_preview, whole processes), against git's histogram merge
// (`git merge-tree --write-tree` with merge.conflictStyle=diff3) as the oracle. The line diff
// under the merge must cost about what each change takes, not the rest of the file per change.
// Cases (one file each, three versions: base, target, source):
//  - clean8: 200,000 distinct lines (4.2 MB); both lines change every 8th line, at different
//    places (25,000 changes a side, a clean merge);
//  - same64, same16, same8, same4: the same text; both lines change the same lines differently,
//    every 64th, 16th, 8th or 4th line (3,125 to 50,000 conflicts);
//  - log60: a 60 MB log with 3,000 conflicts and 3,000 clean changes on each line.
// Checks, per case: the preview's blocks are git's (their three sections line for line), and
// the merge carried out through the driver writes git's bytes: the clean text as it is, or the
// diff3 text with each conflict replaced by picks going round ours, theirs, both and base.
// Timed: the preview, RUNS times (5 by default), median with the 1-minute load at each run; git's
// merge-tree once, when its oracle is made (it is kept).
// A case name of merge_blocks_bench (log40, dpkg-log, ...) prepared by it in the same data folder
// is checked and timed the same way.
// Run: build/bench/merge_scattered_bench [data folder] [case ...]   (default folder
// /tmp/nuvek-merge-scattered, every case; NUVEK_INVOKE: which nuvek-invoke to drive, by default
// the one of the same build; BEFORE_INVOKE: an earlier build's, timed alternately with it;
// TIME_ONLY set: no checks; MYERS_ORACLE set: `git merge-file --diff3` as the oracle instead of
// merge-tree, for texts whose diffs are unique). Repositories are kept and reused.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench_tree.hpp"
#include "diff3_oracle.hpp"
#include "merge_pair.hpp"

namespace {

namespace fs = std::filesystem;
using bench::invoke_path;
using bench::k_malloc;
using bench::load;
using bench::quoted;
using bench::read_whole;
using bench::write_whole;

constexpr std::size_t k_marker_size = 41;

struct Versions {
  std::string file;
  std::string base;
  std::string ours;
  std::string theirs;
};

// Lines replaced by each side: line index -> its new text.
Versions apply(const char* file, const std::vector<std::string>& base, const std::map<std::size_t, std::string>& ours,
               const std::map<std::size_t, std::string>& theirs) {
  Versions v{file, "", "", ""};
  for (std::size_t i = 0; i < base.size(); ++i) {
    v.base += base[i];
    const auto o = ours.find(i);
    v.ours += o == ours.end() ? base[i] : o->second;
    const auto t = theirs.find(i);
    v.theirs += t == theirs.end() ? base[i] : t->second;
  }
  return v;
}

std::string numbered(const char* format, std::size_t i) {
  char line[96];
  std::snprintf(line, sizeof line, format, i);
  return line;
}

// 200,000 distinct lines; the target changes lines i with i % every == ours_at, the source those
// with i % every == theirs_at.
Versions make_unique_lines(std::size_t every, std::size_t ours_at, std::size_t theirs_at) {
  // A random word on each line: lines that differ in a few digits only fill some of git's hash
  // chains, which makes its merge many times slower than on real text.
  std::mt19937 rng(200);
  std::vector<std::string> base;
  for (std::size_t i = 0; i < 200'000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%06zu %08x text\n", i, static_cast<unsigned>(rng()));
    base.emplace_back(line);
  }
  std::map<std::size_t, std::string> ours;
  std::map<std::size_t, std::string> theirs;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (i % every == ours_at) {
      ours[i] = numbered("%06zu by the target\n", i);
    }
    if (i % every == theirs_at) {
      theirs[i] = numbered("%06zu by the source\n", i);
    }
  }
  return apply("text.txt", base, ours, theirs);
}

Versions make_log60() {
  std::mt19937 rng(60);
  std::vector<std::string> base;
  std::size_t size = 0;
  while (size < 60'000'000) {
    const std::size_t i = base.size();
    char line[128];
    std::snprintf(line, sizeof line, "2026-12-05 %02zu:%02zu:%02zu INFO worker-%u handled request %zu in %u ms\n",
                  (i / 3600) % 24, (i / 60) % 60, i % 60, static_cast<unsigned>(rng() % 8), 100000 + i,
                  static_cast<unsigned>(rng() % 500));
    base.emplace_back(line);
    size += base.back().size();
  }
  const std::size_t n = base.size();
  std::map<std::size_t, std::string> ours;
  std::map<std::size_t, std::string> theirs;
  for (std::size_t k = 0; k < 3000; ++k) {
    const std::size_t at = n * k / 3000 + 100;
    ours[at] = numbered("2026-12-05 WARN target rewrote line %zu\n", at + 1);
    theirs[at] = numbered("2026-12-05 WARN source rewrote line %zu\n", at + 1);
    ours[at + 40] = numbered("2026-12-05 WARN target changed line %zu\n", at + 41);
    theirs[at + 80] = numbered("2026-12-05 WARN source changed line %zu\n", at + 81);
  }
  return apply("server.log", base, ours, theirs);
}

const std::map<std::string, Versions (*)()> k_cases = {
    {"clean8", [] { return make_unique_lines(8, 3, 7); }},
    {"same64", [] { return make_unique_lines(64, 5, 5); }},
    {"same16", [] { return make_unique_lines(16, 5, 5); }},
    {"same8", [] { return make_unique_lines(8, 5, 5); }},
    {"same4", [] { return make_unique_lines(4, 1, 1); }},
    {"log60", make_log60}};
const char* const k_case_order[] = {"clean8", "same64", "same16", "same8", "same4", "log60"};

// Through the driver's line mode, from a file: a merge's picks are too long for one argument.
nlohmann::json invoke(const char* command, const nlohmann::json& args, bool* ok = nullptr) {
  const fs::path request = fs::temp_directory_path() / ("merge-scattered-request-" + std::to_string(getpid()));
  write_whole(request, nlohmann::json({{"id", 1}, {"cmd", command}, {"args", args}}).dump() + "\n");
  const std::string out = bench::capture(quoted(invoke_path()) + " --lines < " + quoted(request));
  fs::remove(request);
  const nlohmann::json reply = nlohmann::json::parse(out, nullptr, false);
  const bool fine = reply.is_object() && reply.value("ok", false);
  if (ok != nullptr) {
    *ok = fine;
  } else if (!fine) {
    std::fprintf(stderr, "%s failed: %s\n", command, out.substr(0, 300).c_str());
    std::exit(1);
  }
  return fine ? reply.at("value") : reply;
}

struct Prepared : bench::MergeCase {
  std::string file;
};

// The three versions beside a NUVEK repository (target current) and a git one (branches
// target-line and source-line); reuses what an earlier run left.
Prepared prepare(const fs::path& data, const std::string& name) {
  Prepared p{bench::merge_case(data, name), ""};
  const fs::path ids = p.dir / "ids.txt";
  if (std::ifstream in(ids); in >> p.file >> p.base >> p.target >> p.source) {
    return p;
  }
  std::printf("preparing %s ...\n", name.c_str());
  const Versions v = k_cases.at(name)();
  p.file = v.file;
  bench::fresh_folders(p);
  bench::write_sides(p, name, v.base, v.ours, v.theirs, k_marker_size);
  bench::save_versions(p, v.file, v.base, v.ours, v.theirs,
                       [](const char* command, const nlohmann::json& args) { return invoke(command, args); });
  std::ofstream(ids) << p.file << ' ' << p.base << ' ' << p.target << ' ' << p.source << '\n';
  return p;
}

// git's histogram merge of the file, made once and kept (it takes up to a minute on these
// texts); the markers lengthened only while it runs.
std::string merge_tree(const Prepared& p) {
  if (std::getenv("MYERS_ORACLE") != nullptr) {
    // Where both diffs are unique (distinct lines, each change in place), git's Myers merge gives
    // the histogram merge's text in a second instead of many minutes.
    return bench::capture("git merge-file -p --diff3 --marker-size " + std::to_string(k_marker_size) + " " +
                          quoted(p.dir / "ours") + " " + quoted(p.dir / "base") + " " + quoted(p.dir / "theirs"));
  }
  const fs::path kept = p.dir / "merge-tree.txt";
  if (fs::exists(kept)) {
    return read_whole(kept);
  }
  const double at_load = load();
  double seconds = 0;
  const std::string text =
      bench::merge_tree_diff3(p.git, p.file, k_marker_size, "env " + std::string(k_malloc) + " ", &seconds);
  std::printf("  git merge-tree   %7.2f s  [load %.2f]\n", seconds, at_load);
  std::ofstream(p.dir / "merge-tree-time.txt") << seconds << ' ' << at_load << '\n';
  write_whole(kept, text);
  return text;
}

struct Figures {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system: less at the mercy of the machine's load than the wall clock
  double peak_mib = 0;
  double load = 0;
};

// One whole process under /usr/bin/time with the program's own malloc settings; output discarded.
Figures measured(const std::string& command, const fs::path& scratch) {
  const fs::path timing = scratch / "time.txt";
  Figures f;
  f.load = load();
  const auto start = bench::Clock::now();
  [[maybe_unused]] const int code = std::system(
      ("/usr/bin/time -f '%M %U %S' -o " + quoted(timing) + " env " + k_malloc + " " + command + " > /dev/null 2>&1").c_str());
  f.seconds = bench::seconds_since(start);
  std::string last;
  std::ifstream in(timing);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      last = line;
    }
  }
  double peak_kib = 0;
  double user = 0;
  double system = 0;
  if (std::sscanf(last.c_str(), "%lf %lf %lf", &peak_kib, &user, &system) == 3) {
    f.peak_mib = peak_kib / 1024.0;
    f.cpu_seconds = user + system;
  }
  return f;
}

// The lines [line, line + count) of a text, 1-based.
std::string section(const std::vector<std::string_view>& lines, std::uint64_t line, std::uint64_t count) {
  std::string out;
  for (std::uint64_t k = 0; k < count && line - 1 + k < lines.size(); ++k) {
    out += lines[line - 1 + k];
  }
  return out;
}

std::vector<std::string_view> split(const std::string& text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.emplace_back(text.data() + start, end - start);
    start = end;
  }
  return out;
}

nlohmann::json merge_args(const Prepared& p, std::size_t blocks, std::size_t first) {
  nlohmann::json args = {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}, {"message", "bench"}};
  args["resolutions"] = nlohmann::json::array();
  if (blocks > 0) {
    args["resolutions"] = bench::blocks_resolution(p.file, bench::rotating_picks(blocks, first));
  }
  return args;
}

// Returns whether every check held.
bool check_case(const Prepared& p) {
  bool fine = true;
  const auto check = [&fine](bool held, const std::string& what) {
    std::printf("  %s: %s\n", what.c_str(), held ? "yes" : "NO");
    fine = fine && held;
  };
  const auto oracle = bench::parse_diff3(merge_tree(p), k_marker_size);
  if (!oracle) {
    std::printf("  merge-tree's markers do not read as diff3 blocks\n");
    return false;
  }
  const nlohmann::json preview =
      invoke("lirn_merge_preview", {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}});
  const nlohmann::json* record = bench::file_record(preview, p.file);
  if (record == nullptr) {
    std::printf("  the preview has no record of %s\n", p.file.c_str());
    return false;
  }
  const std::size_t blocks = oracle->blocks.size();
  const std::string status = record->at("status").get<std::string>();
  check(status == (blocks == 0 ? "AutoMerged" : "Conflict"),
        "the preview's status is " + status + ", git found " + std::to_string(blocks) + " conflict(s)");
  if (blocks > 0) {
    const nlohmann::json& found = record->at("blocks");
    bool same = found.is_array() && found.size() == blocks;
    if (same) {
      const std::string base = read_whole(p.dir / "base");
      const std::string ours = read_whole(p.dir / "ours");
      const std::string theirs = read_whole(p.dir / "theirs");
      const auto base_lines = split(base);
      const auto ours_lines = split(ours);
      const auto theirs_lines = split(theirs);
      for (std::size_t i = 0; same && i < blocks; ++i) {
        const auto text = [&](const std::vector<std::string_view>& lines, const char* side) {
          const nlohmann::json& s = found[i].at(side);
          return section(lines, s.at("line").get<std::uint64_t>(), s.at("count").get<std::uint64_t>());
        };
        const bench::Diff3Block& want = oracle->blocks[i];
        same = text(ours_lines, "ours") == want.ours && text(base_lines, "base") == want.base &&
               text(theirs_lines, "theirs") == want.theirs;
        if (!same) {
          std::printf("    block %zu differs\n", i);
        }
      }
    }
    check(same, "the preview's " + std::to_string(found.size()) + " blocks are git's, section for section");
  }
  // The merge written through the driver, against git's text.
  for (std::size_t first = 0; first < (blocks == 0 ? 1u : 2u); ++first) {
    const std::string expected =
        blocks == 0 ? oracle->clean.at(0) : bench::with_picks(*oracle, bench::rotating_picks(blocks, first));
    bool ok = false;
    const nlohmann::json reply = invoke("lirn_merge", merge_args(p, blocks, first), &ok);
    const std::string written = read_whole(p.nuvek / p.file);
    const bool same = ok && written == expected;
    check(same, blocks == 0 ? std::string("the merge writes git's clean bytes")
                            : "the merge with picks going round from " +
                                  std::string(bench::pick_word(bench::rotating_picks(1, first)[0])) +
                                  " writes git's text so picked");
    if (!ok) {
      std::printf("    the merge failed: %s\n", reply.dump().substr(0, 300).c_str());
    } else if (!same) {
      std::printf("    %s\n", bench::first_difference(written, expected).c_str());
    }
    invoke("lirn_backtrack", {{"path", p.nuvek.string()}, {"target", p.target}});
  }
  return fine;
}

std::string preview_command(const fs::path& driver, const Prepared& p) {
  return quoted(driver) + " lirn_merge_preview '" +
         nlohmann::json({{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}}).dump() + "'";
}

void print_median(const char* what, const std::vector<Figures>& all) {
  std::vector<Figures> sorted = all;
  std::sort(sorted.begin(), sorted.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  const Figures& m = sorted[sorted.size() / 2];
  std::vector<double> cpu;
  for (const Figures& f : all) {
    cpu.push_back(f.cpu_seconds);
  }
  std::sort(cpu.begin(), cpu.end());
  std::printf("  %-16s %7.2f s  cpu %6.2f s  peak %6.1f MiB  [load %.2f]  (medians of %zu; every run:", what, m.seconds,
              cpu[cpu.size() / 2], m.peak_mib, m.load, all.size());
  for (const Figures& f : all) {
    std::printf(" %.2f s at %.2f", f.seconds, f.load);
  }
  std::printf(")\n");
}

// The preview timed RUNS times; with BEFORE_INVOKE set, alternating with that driver (an earlier
// build), so both meet the same load.
void time_case(const Prepared& p, int runs) {
  const char* before = std::getenv("BEFORE_INVOKE");
  std::vector<Figures> now;
  std::vector<Figures> then;
  for (int i = 0; i < runs; ++i) {
    if (before != nullptr) {
      then.push_back(measured(preview_command(before, p), p.dir));
    }
    now.push_back(measured(preview_command(invoke_path(), p), p.dir));
  }
  print_median("preview", now);
  if (before != nullptr) {
    print_median("preview before", then);
  }
  if (std::ifstream in(p.dir / "merge-tree-time.txt"); in) {
    double seconds = 0;
    double at_load = 0;
    in >> seconds >> at_load;
    std::printf("  git merge-tree   %7.2f s  [load %.2f]  (once, when its text was made)\n", seconds, at_load);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/nuvek-merge-scattered");
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) {
    // A case another benchmark prepared in the same layout (merge_blocks_bench's) is timed too.
    if (k_cases.count(argv[i]) == 0 && !fs::exists(data / argv[i] / "ids.txt")) {
      std::fprintf(stderr, "unknown case %s\n", argv[i]);
      return 2;
    }
    names.push_back(argv[i]);
  }
  if (names.empty()) {
    names.assign(std::begin(k_case_order), std::end(k_case_order));
  }
  const int runs = std::getenv("RUNS") != nullptr ? std::atoi(std::getenv("RUNS")) : 5;
  const bool time_only = std::getenv("TIME_ONLY") != nullptr;
  fs::create_directories(data);
  bool fine = true;
  for (const std::string& name : names) {
    const Prepared p = prepare(data, name);
    std::printf("== %s: %s, %.1f MB, driver %s\n", name.c_str(), p.file.c_str(),
                static_cast<double>(fs::file_size(p.dir / "base")) / 1e6, invoke_path().c_str());
    if (!time_only) {
      fine = check_case(p) && fine;
    }
    time_case(p, runs);
  }
  std::printf("%s\n", time_only ? "timed only" : fine ? "all checks held" : "SOME CHECKS FAILED");
  return fine ? 0 : 1;
}

// The merge dialog's fetches through the command driver (nuvek-invoke), against git on the same
// versions. Cases:
//  - log3000: a 40 MB log with 3,000 conflicts (both lines change the same line, every ~190
//    lines) and clean changes on each line between them. The file's lirn_merge_preview, then
//    lirn_merge_blocks for blocks 2,500-2,519 in a fresh process (the first call, which merges
//    the file) and again in the same process (`--lines`, the kept merge); every reply's size;
//    and the blocks' lines against git's diff3 text of the same three texts (`git merge-tree`,
//    histogram, merge.conflictStyle=diff3).
//  - py20000: 20,000 small Python-like files, each changed on its first line on both lines and
//    apart on both lines (so 20,000 conflicted files). lirn_merge_preview's reply size and time
//    beside `git merge-tree --write-tree` (whole processes, alternating), and lirn_merge_file for
//    one small file, as a whole process and in a `--lines` process.
// Every time is a median of RUNS runs (5 by default) with the 1-minute load beside it.
//
// Run: bench/merge_fetch.sh, or build/bench/merge_fetch_bench [data folder] [case ...] (default
// folder /tmp/nuvek-merge-fetch; NUVEK_INVOKE: which nuvek-invoke to drive). Repositories are
// kept and reused.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_tree.hpp"
#include "diff3_oracle.hpp"
#include "merge_pair.hpp"

namespace {

namespace fs = std::filesystem;
using bench::changed_line;
using bench::check;
using bench::Files;
using bench::invoke_path;
using bench::load;
using bench::median;
using bench::python_file;
using bench::python_path;
using bench::quoted;
using bench::Timed;
using bench::timed;
using nlohmann::json;

// Builds each case's three texts and hands them to bench::prepared_case along with the invoke
// helper. It then times the driver's commands, either as whole processes through timed or over one
// long-lived `--lines` child (LinesDriver), and compares times and reply sizes against fixed
// limits and against git. For log3000 it also checks the reply's block lines against git's diff3
// text, parsed back into blocks. Each check is folded in as `check(...) && fine`, so every check
// still runs after one fails. main runs the named cases in the order given and exits 0 when all
// held, 1 otherwise, and 2 on an unknown case.
constexpr std::size_t k_marker_size = 40;

// Runs one whole driver process, with the command name and the args' JSON in single quotes as its
// arguments, and hands the captured output to bench::parsed_reply; prepared_case is given this as
// its way to call the driver.
json invoke(const char* command, const json& args) {
  return bench::parsed_reply(command, bench::capture(quoted(invoke_path()) + " " + command + " '" + args.dump() + "'"));
}

// A driver in `--lines` mode: one request line in, one reply line out, timed.
class LinesDriver {
 public:
  // The `in` pipe carries requests to the child's stdin and `out` carries its stdout back; a
  // failed pipe ends the whole bench with status 1.
  LinesDriver() {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      std::exit(1);
    }
    m_pid = fork();
    // Child side: the pipe ends are moved onto fds 0 and 1 before exec, so the driver reads
    // requests and writes replies on its standard streams.
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const std::string path = invoke_path().string();
      execl(path.c_str(), path.c_str(), "--lines", static_cast<char*>(nullptr));
      // Reached only if execl fails; the parent then sees that only as end of input on its first
      // read.
      _exit(127);
    }
    // The parent closes the child's ends so that end of input on m_from comes once the child
    // exits, and the child sees end of input once m_to is closed.
    close(in[0]);
    close(out[1]);
    m_to = fdopen(in[1], "w");
    m_from = fdopen(out[0], "r");
  }
  // m_to is closed first so the driver sees end of input; any output still pending is read and
  // dropped, so the child is not left blocked writing, and only then is it reaped. Draining before
  // closing m_to would wait forever.
  ~LinesDriver() {
    std::fclose(m_to);
    std::string rest;
    while (read_line(rest)) {
    }
    std::fclose(m_from);
    waitpid(m_pid, nullptr, 0);
  }

  // The reply's value (or error) and the seconds from the request to the reply.
  std::pair<json, double> ask(const char* command, const json& args, std::size_t* reply_bytes = nullptr) {
    // Ids count up from 1 per driver, but replies are matched to requests only by order; the
    // reply's id is not checked.
    const std::string line = json{{"id", ++m_id}, {"cmd", command}, {"args", args}}.dump() + "\n";
    // The time covers writing and flushing the request and reading the whole reply line.
    const auto start = bench::Clock::now();
    std::fputs(line.c_str(), m_to);
    std::fflush(m_to);
    std::string reply;
    read_line(reply);
    const double seconds = bench::seconds_since(start);
    // Parsing without exceptions: a line that is not JSON, or one whose "ok" is missing or false,
    // ends the whole bench with the reply's first 300 characters.
    json parsed = json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.value("ok", false)) {
      std::fprintf(stderr, "%s failed: %s\n", command, reply.substr(0, 300).c_str());
      std::exit(1);
    }
    if (reply_bytes != nullptr) {
      *reply_bytes = parsed.at("value").dump().size();
    }
    return {parsed.at("value"), seconds};
  }

 private:
  // Appends 64 KiB chunks from fgets until one ends in a newline, so replies longer than the
  // buffer arrive joined. Returns false only at end of input with nothing read; a last line
  // without a newline still returns true.
  bool read_line(std::string& line) {
    line.clear();
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, m_from) != nullptr) {
      line += buffer;
      if (!line.empty() && line.back() == '\n') {
        return true;
      }
    }
    return !line.empty();
  }

  // m_id holds the last request id sent; the pid stays -1 only if fork is never reached.
  pid_t m_pid = -1;
  std::FILE* m_to = nullptr;
  std::FILE* m_from = nullptr;
  int m_id = 0;
};

// The timestamp comes from the index: i = 3725 gives 01:02:05, wrapping every 86,400 lines, and
// the request number is 100000 + i. Worker and milliseconds come from two rng draws. The 128-byte
// buffer holds a whole line here, since snprintf would cut a longer one.
std::string log_line(std::size_t i, std::mt19937& rng) {
  char line[128];
  std::snprintf(line, sizeof line, "2026-12-05 %02zu:%02zu:%02zu INFO worker-%u handled request %zu in %u ms\n",
                (i / 3600) % 24, (i / 60) % 60, i % 60, static_cast<unsigned>(rng() % 8), 100000 + i,
                static_cast<unsigned>(rng() % 500));
  return line;
}

// Seed 3000 makes the texts the same on every run, so kept repositories match freshly built ones.
void make_log(Files& base, Files& ours, Files& theirs) {
  std::mt19937 rng(3000);
  std::vector<std::string> lines;
  std::size_t size = 0;
  // Lines are added until the total first reaches 40,000,000 bytes, so the text ends slightly over
  // that.
  while (size < 40'000'000) {
    lines.push_back(log_line(lines.size(), rng));
    size += lines.back().size();
  }
  std::vector<std::string> o = lines;
  std::vector<std::string> t = lines;
  // With step 190, conflict k sits at index k*190 + 95 on both sides; ours alone changes index +47
  // (190/4) and theirs alone +63 (190/3). The two clean edits never touch each other or a
  // conflict. The largest index, 2999*step + step/2 + step/3, stays below 3000*step, which is at
  // most lines.size().
  const std::size_t step = lines.size() / 3000;
  for (std::size_t k = 0; k < 3000; ++k) {
    const std::size_t at = k * step + step / 2;
    o[at] = "2026-12-05 WARN target rewrote line " + std::to_string(at + 1) + "\n";
    t[at] = "2026-12-05 WARN source rewrote line " + std::to_string(at + 1) + "\n";
    // Clean changes between the conflicts, on each line.
    o[at + step / 4] = "2026-12-05 NOTE target changed line " + std::to_string(at + step / 4 + 1) + "\n";
    t[at + step / 3] = "2026-12-05 NOTE source changed line " + std::to_string(at + step / 3 + 1) + "\n";
  }
  const auto joined = [](const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& line : v) {
      out += line;
    }
    return out;
  };
  base["server.log"] = joined(lines);
  ours["server.log"] = joined(o);
  theirs["server.log"] = joined(t);
}

void make_python(Files& base, Files& ours, Files& theirs) {
  for (std::size_t i = 0; i < 20'000; ++i) {
    const std::string text = python_file(i);
    base[python_path(i)] = text;
    ours[python_path(i)] = changed_line(changed_line(text, 1, "# Copyright the target's owners\n"), 12,
                                    "    value = request.get('value', 0)  # target\n");
    theirs[python_path(i)] = changed_line(changed_line(text, 1, "# SPDX-License-Identifier: MIT\n"), 30,
                                      "    return {'module': 0, 'value': value}  # source\n");
  }
}

// Counts newline characters, so a final line without '\n' is not counted.
std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each piece keeps its '\n'; "a\nb" gives {"a\n", "b"}, and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(at, stop - at));
    at = stop;
  }
  return out;
}

bool run_log(const fs::path& data, int runs) {
  const bench::MergeCase p = bench::prepared_case(data, "log3000", make_log, invoke);
  std::printf("== log3000: server.log, 40 MB, 3,000 conflicts (load %.2f)\n", load());
  bool fine = true;
  // git's diff3 text of the file, read back into blocks with each side's line numbers.
  const std::string diff3 = bench::merge_tree_diff3(p.git, "server.log", k_marker_size);
  // blocks and clean are read as parallel lists: clean[k] is the unchanged text just before block
  // k, the same on all three sides.
  const auto oracle = bench::parse_diff3(diff3, k_marker_size);
  if (!oracle) {
    std::printf("  git's text does not read as diff3 blocks\n");
    return false;
  }
  struct Lines {
    std::size_t base, ours, theirs;
  };
  std::vector<Lines> at;  // 1-based first line of each block in each side
  Lines next{1, 1, 1};
  for (std::size_t k = 0; k < oracle->blocks.size(); ++k) {
    const std::size_t clean = count_lines(oracle->clean[k]);
    next.base += clean;
    next.ours += clean;
    next.theirs += clean;
    at.push_back(next);
    next.base += count_lines(oracle->blocks[k].base);
    next.ours += count_lines(oracle->blocks[k].ours);
    next.theirs += count_lines(oracle->blocks[k].theirs);
  }
  // check goes first in each `&&` so it always runs and prints, whatever `fine` already holds.
  fine = check(oracle->blocks.size() == 3000, "git's blocks: " + std::to_string(oracle->blocks.size())) && fine;

  const json preview_args = {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}};
  json blocks_args = preview_args;
  blocks_args["file"] = "server.log";
  // first 2500 with count 20 asks for blocks 2500 to 2519, the range the line checks below expect.
  blocks_args["first"] = 2500;
  blocks_args["count"] = 20;
  const fs::path out = p.dir / "out.json";
  std::vector<Timed> previews;
  std::vector<Timed> firsts;
  std::vector<double> nexts;
  std::vector<double> next_loads;
  std::size_t largest_reply = 0;
  json reply;
  for (int i = 0; i < runs; ++i) {
    // Alternating which goes first, so that neither always meets a warmer cache.
    const auto preview_run = [&] {
      previews.push_back(timed(quoted(invoke_path()) + " lirn_merge_preview '" + preview_args.dump() + "'", out));
    };
    const auto first_run = [&] {
      firsts.push_back(timed(quoted(invoke_path()) + " lirn_merge_blocks '" + blocks_args.dump() + "'", out));
      largest_reply = std::max<std::size_t>(largest_reply, firsts.back().bytes);
    };
    if (i % 2 == 0) {
      preview_run();
      first_run();
    } else {
      first_run();
      preview_run();
    }
    // A new driver each run, so its first ask pays for merging the file in a fresh process. The
    // ask for 2520 is timed as the next call, served from the kept merge. The third ask repeats
    // 2500, and only the last run's reply is kept for the line checks.
    LinesDriver driver;
    std::size_t bytes = 0;
    driver.ask("lirn_merge_blocks", blocks_args, &bytes);
    largest_reply = std::max(largest_reply, bytes);
    json later = blocks_args;
    later["first"] = 2520;
    // Load is sampled just before the timed next call and reported beside its median.
    next_loads.push_back(load());
    auto [value, seconds] = driver.ask("lirn_merge_blocks", later, &bytes);
    largest_reply = std::max(largest_reply, bytes);
    nexts.push_back(seconds);
    auto again = driver.ask("lirn_merge_blocks", blocks_args, &bytes);
    reply = again.first;
  }
  // Differences are taken pair by pair within a run, so cache and load effects shared by the two
  // calls cancel out.
  std::vector<double> over;  // each run's first call less its preview
  for (std::size_t i = 0; i < previews.size(); ++i) {
    over.push_back(firsts[i].seconds - previews[i].seconds);
  }
  std::sort(over.begin(), over.end());
  // Index size/2 of the sorted values is the middle for odd counts and the upper of the two
  // middles for even counts.
  const double over_median = over[over.size() / 2];
  std::printf("  every run, preview/first call:");
  for (std::size_t i = 0; i < previews.size(); ++i) {
    std::printf(" %.2f/%.2f s", previews[i].seconds, firsts[i].seconds);
  }
  std::printf("\n");
  const Timed preview = median(previews);
  const Timed first = median(firsts);
  std::vector<double> sorted = nexts;
  std::sort(sorted.begin(), sorted.end());
  const double next_median = sorted[sorted.size() / 2];
  std::printf("  lirn_merge_preview (whole process)      %6.3f s  reply %zu bytes  [load %.2f]\n", preview.seconds,
              static_cast<std::size_t>(preview.bytes), preview.load);
  std::printf("  first lirn_merge_blocks 2500-2519        %6.3f s  [load %.2f]\n", first.seconds, first.load);
  std::printf("  next lirn_merge_blocks, same process     %6.3f s  [load %.2f]\n", next_median,
              next_loads[next_loads.size() / 2]);
  std::printf("  (medians of %d runs)\n", runs);
  std::printf("  first call less the preview, run by run: median %+.3f s\n", over_median);
  fine = check(over_median <= 0.5, "first call within the preview's time + 0.5 s (run by run)") && fine;
  fine = check(next_median <= 0.3, "next call within 300 ms") && fine;
  fine = check(reply.at("through") == 2520, "through = 2520") && fine;

  // Each block's lines in the reply, where git's text puts them.
  bool lines_match = reply.at("regions").size() == 20;
  // Gives a side's first line number in the region and that side's text split into lines.
  const auto region_sides = [](const json& region, const char* side) {
    return std::pair<std::size_t, std::vector<std::string>>(region.at(side).at("line").get<std::size_t>(),
                                                          split_lines(region.at(side).at("text").get<std::string>()));
  };
  for (std::size_t k = 0; k < 20 && lines_match; ++k) {
    const json& region = reply.at("regions").at(k);
    const bench::Diff3Block& block = oracle->blocks[2500 + k];
    const Lines& git_at = at[2500 + k];
    const std::tuple<const char*, std::size_t, const std::string*> sides[] = {
        {"base", git_at.base, &block.base}, {"ours", git_at.ours, &block.ours}, {"theirs", git_at.theirs, &block.theirs}};
    for (const auto& [side, line, text] : sides) {
      const auto [first_line, lines] = region_sides(region, side);
      const std::vector<std::string> wanted = split_lines(*text);
      // git's block must lie inside the region, starting line - first_line lines in. For example,
      // a region starting at 475000 with git's block at 475003 must have at least four lines, the
      // fourth equal to git's. The `line < first_line` test comes first so the unsigned
      // subtraction cannot wrap.
      if (line < first_line || line - first_line + wanted.size() > lines.size() ||
          !std::equal(wanted.begin(), wanted.end(), lines.begin() + static_cast<long>(line - first_line))) {
        std::printf("    block %zu, %s: git has line %zu, the reply's region starts at %zu\n", 2500 + k, side, line,
                    first_line);
        lines_match = false;
      }
    }
  }
  fine = check(lines_match, "every block's lines at git's line numbers, in all three sides") && fine;
  // 512u << 10 is 524,288 bytes, measured on the re-serialised values for the `--lines` asks.
  fine = check(largest_reply <= 512u << 10,
               "every blocks reply within 512 KiB (largest " + std::to_string(largest_reply) + " bytes)") &&
         fine;
  return fine;
}

bool run_python(const fs::path& data, int runs) {
  const bench::MergeCase p = bench::prepared_case(data, "py20000", make_python, invoke);
  std::printf("== py20000: 20,000 conflicted Python files (load %.2f)\n", load());
  bool fine = true;
  const json preview_args = {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}};
  const fs::path out = p.dir / "out.json";
  std::vector<Timed> ours;
  std::vector<Timed> git;
  // Merges the branches named target-line and source-line, writing a tree but touching no working
  // files.
  const std::string merge_tree = bench::git_at(p.git) + "merge-tree --write-tree target-line source-line";
  for (int i = 0; i < runs; ++i) {
    // git and the preview run back to back in each run, so both meet a similar load and cache.
    git.push_back(timed(merge_tree, p.dir / "git-out.txt"));
    ours.push_back(timed(quoted(invoke_path()) + " lirn_merge_preview '" + preview_args.dump() + "'", out));
  }
  const Timed o = median(ours);
  const Timed g = median(git);
  // Reads the last preview run's output; if it does not parse, both counts stay 0 and the
  // 20,000-conflict check fails.
  const json preview = json::parse(std::ifstream(out), nullptr, false);
  std::size_t loaded = 0;
  std::size_t conflicts = 0;
  if (!preview.is_discarded()) {
    for (const json& file : preview.at("files")) {
      loaded += file.at("loaded").get<bool>() ? 1 : 0;
      conflicts += file.at("status") == "Conflict" ? 1 : 0;
    }
  }
  std::printf("  lirn_merge_preview   %6.3f s  reply %.2f MiB (%zu conflicts, %zu records loaded)  [load %.2f]\n",
              o.seconds, static_cast<double>(o.bytes) / (1 << 20), conflicts, loaded, o.load);
  std::printf("  git merge-tree       %6.3f s  [load %.2f]   ratio %.2f\n", g.seconds, g.load, o.seconds / g.seconds);
  std::printf("  (medians of %d alternating runs, whole processes)\n", runs);
  fine = check(conflicts == 20'000, "20,000 conflicted files") && fine;
  // 8u << 20 is 8,388,608 bytes.
  fine = check(o.bytes <= 8u << 20, "the preview within 8 MiB") && fine;
  fine = check(o.seconds <= g.seconds, "the preview within git merge-tree's time") && fine;

  // One small file: the last of the paths, far from the loaded ones.
  json file_args = preview_args;
  // python_path(19'999) is the last file generated.
  file_args["file"] = python_path(19'999);
  std::vector<Timed> whole;
  for (int i = 0; i < runs; ++i) {
    whole.push_back(timed(quoted(invoke_path()) + " lirn_merge_file '" + file_args.dump() + "'", out));
  }
  const Timed w = median(whole);
  // What a whole process of the driver costs with a command that does nothing on disk.
  std::vector<Timed> floor;
  for (int i = 0; i < runs; ++i) {
    // Its median is printed as a floor, so the whole-process merge time can be read against bare
    // start-up cost.
    floor.push_back(timed(quoted(invoke_path()) + " get_settings", out));
  }
  const Timed f = median(floor);
  LinesDriver driver;
  std::vector<double> asked;
  const double asked_load = load();
  // At least five asks, even when RUNS is smaller. The paths step down by 997: 19999, 19002,
  // 18005, 17008 and 16011 for the first five. The first ask also carries whatever the fresh
  // process spends on its first request.
  for (int i = 0; i < std::max(runs, 5); ++i) {
    json args = preview_args;
    args["file"] = python_path(static_cast<std::size_t>(19'999 - 997 * i));
    asked.push_back(driver.ask("lirn_merge_file", args).second);
  }
  std::sort(asked.begin(), asked.end());
  const double in_lines = asked[asked.size() / 2];
  std::printf("  lirn_merge_file, whole process   %6.3f s  [load %.2f]  (get_settings, the process alone: %.3f s)\n",
              w.seconds, w.load, f.seconds);
  std::printf("  lirn_merge_file, --lines process %6.3f s  [load %.2f]\n", in_lines, asked_load);
  fine = check(w.seconds <= 0.05, "lirn_merge_file within 50 ms as a whole process") && fine;
  fine = check(in_lines <= 0.05, "lirn_merge_file within 50 ms in a --lines process") && fine;
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each result line appear as soon as it is printed, even when stdout is a
  // pipe, and keeps it in order with the children's output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/nuvek-merge-fetch");
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) {
    names.push_back(argv[i]);
  }
  if (names.empty()) {
    names = {"log3000", "py20000"};
  }
  // A RUNS that is not a number reads as 0 and is raised to 1.
  const int runs = std::getenv("RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
  fs::create_directories(data);
  bool fine = true;
  // Cases run in the order named, and a name repeated runs again.
  for (const std::string& name : names) {
    if (name == "log3000") {
      fine = run_log(data, runs) && fine;
    } else if (name == "py20000") {
      fine = run_python(data, runs) && fine;
    } else {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      // An unknown name returns at once, even after earlier cases have run, without the final
      // summary.
      return 2;
    }
  }
  std::printf("%s\n", fine ? "all checks held" : "SOME CHECKS FAILED");
  return fine ? 0 : 1;
}

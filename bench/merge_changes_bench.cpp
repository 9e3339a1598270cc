// A merge preview costs what the merge changes: whole processes of the command driver
// (nuvek-invoke lirn_merge_preview) against `git merge-tree --write-tree` on the same versions.
// Cases:
//  - one60k: 60,000 files in 120 folders; both lines change the same line of one file (one
//    conflicted file). Target: the preview within max(3 x git, 0.25 s), its reply within 64 KiB.
//  - all60k: the same project; the source changes every file, and both lines the same line of
//    one. Target: the preview within 1 s and within max(3 x git, 1 s), its reply within 8 MiB, and
//    lirn_merge (the target's side for the conflict) writes every file as git's merge does.
//  - conf20k: 20,000 small files, each changed on both lines on its first line (one conflict) and
//    apart elsewhere; three20k: the same files changed on both lines in three places apart (3
//    conflicts each). Target: the reply within 8 MiB, the preview within half of git's time and
//    within twice its processor time (user and system, every thread).
// Shapes of project, each against git merge-tree: the preview within git's time (floor 0.05 s), its
// peak memory within 1.5 x git's (floor 32 MiB), its reply within 8 MiB, and its records equal
// to git's merge status by status (conflicts from merge-tree, the rest from git's diffs):
//  - deep60k: 60,000 files in 8 levels of folders, 1,000 files changed on each line;
//  - wide60k: 60,000 files in 2,000 folders, 1,000 files changed on each line;
//  - flat100k: 100,000 files in one folder, one file changed on each line;
//  - flat20kall: 20,000 files in one folder, every file changed on both lines (every 100th on the
//    same line, a conflict);
//  - flat100kall: the same folder, every file changed on both lines (every 100th on the same
//    line, a conflict);
//  - wide60kall: 60,000 files in 2,000 folders, every file changed on both lines likewise.
//  - wide100kdecided: 100,000 files in 5,000 folders of 20; both lines change the same line of
//    the same 1,000 files, one in each of 1,000 folders (4,000 folders alike on both lines).
// The two "every file" cases also time lirn_merge ("ours" on every conflict) against `git merge`
// of the same versions, time and peak memory, and check that it writes every file as git's.
// wide100kdecided takes "theirs" on every conflict instead, against `git merge -s recursive
// -X theirs -X diff-algorithm=histogram -X no-renames`, which takes the source's side of every
// conflict as the choices do (each conflicted file differs from the base in that one line only),
// so both write the same 1,000 files and make a merge version. Target: lirn_merge within git
// merge's time. PREVIEW_ONLY leaves every lirn_merge timing out.
// Every time is a median of RUNS alternating runs (3 by default) with the 1-minute load beside it.
//
// Run: bench/merge_changes.sh, or build/bench/merge_changes_bench [data folder] [case ...]
// (default folder /tmp/nuvek-merge-changes; NUVEK_INVOKE: which nuvek-invoke to drive, so an
// older build can be timed on the same repositories). Repositories are kept and reused.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_tree.hpp"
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

json invoke(const char* command, const json& args) {
  const fs::path args_file = fs::temp_directory_path() / "nuvek-merge-changes-args.json";
  bench::write_whole(args_file, args.dump());
  const std::string out =
      bench::capture(quoted(invoke_path()) + " " + command + " \"$(cat " + quoted(args_file) + ")\"");
  return bench::parsed_reply(command, out);
}

std::string project_path(std::size_t i) {
  char path[64];
  std::snprintf(path, sizeof path, "src/d%03zu/f%03zu.txt", i / 500, i % 500);
  return path;
}

std::string project_file(std::size_t i) {
  return "file " + std::to_string(i) + "\nline two\nline three\nline four\nline five\nthe end of " +
         std::to_string(i) + "\n";
}

// The 60,000-file project with the same line of file 31,337 changed on both lines; the source
// also changes the last line of every file when `source_changes_all`.
void make_project(Files& base, Files& ours, Files& theirs, bool source_changes_all) {
  for (std::size_t i = 0; i < 60'000; ++i) {
    base[project_path(i)] = project_file(i);
  }
  const std::string conflicted = project_path(31'337);
  // Only what changes is written over the folder as the version before left it.
  ours[conflicted] = "file 31337\nline two changed by the target\nline three\nline four\nline five\nthe end of 31337\n";
  if (source_changes_all) {
    for (std::size_t i = 0; i < 60'000; ++i) {
      theirs[project_path(i)] = "file " + std::to_string(i) + "\nline two\nline three\nline four\nline five\nthe end, " +
                                "changed by the source, of " + std::to_string(i) + "\n";
    }
  }
  theirs[conflicted] =
      "file 31337\nline two changed by the source\nline three\nline four\nline five\nthe end, changed by the source, "
      "of 31337\n";
}

// 20,000 files, each changed on lines 1, 14 and 28 differently by the two lines.
void make_three_blocks(Files& base, Files& ours, Files& theirs) {
  for (std::size_t i = 0; i < 20'000; ++i) {
    const std::string text = python_file(i);
    base[python_path(i)] = text;
    std::string o = text;
    std::string t = text;
    for (const int line : {1, 14, 28}) {
      o = changed_line(o, line, "# the target's line " + std::to_string(line) + "\n");
      t = changed_line(t, line, "# the source's line " + std::to_string(line) + "\n");
    }
    ours[python_path(i)] = o;
    theirs[python_path(i)] = t;
  }
}

// 20,000 files, each changed on line 1 differently by the two lines, and apart (lines 12 and 30).
void make_one_block(Files& base, Files& ours, Files& theirs) {
  for (std::size_t i = 0; i < 20'000; ++i) {
    const std::string text = python_file(i);
    base[python_path(i)] = text;
    ours[python_path(i)] = changed_line(changed_line(text, 1, "# the target's first line\n"), 12,
                                        "    value = request.get('value', 0)  # target\n");
    theirs[python_path(i)] = changed_line(changed_line(text, 1, "# the source's first line\n"), 30,
                                          "    return {'module': 0, 'value': value}  # source\n");
  }
}

std::string mib(double value);

struct Figures {
  Timed ours;
  Timed git;
  json preview;
};

// Each side `runs` times, which goes first alternating from run to run.
template <class Ours, class Git>
void alternating(int runs, Ours ours, Git git) {
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      ours();
      git();
    } else {
      git();
      ours();
    }
  }
}

Figures measure(const bench::MergeCase& p, int runs) {
  const json args = {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}};
  const fs::path out = p.dir / "out.json";
  const std::string merge_tree = bench::git_at(p.git) + "merge-tree --write-tree target-line source-line";
  std::vector<Timed> ours;
  std::vector<Timed> git;
  alternating(
      runs, [&] { ours.push_back(timed(quoted(invoke_path()) + " lirn_merge_preview '" + args.dump() + "'", out)); },
      [&] { git.push_back(timed(merge_tree, p.dir / "git-out.txt")); });
  Figures f{median(ours), median(git), json::parse(std::ifstream(out), nullptr, false)};
  std::size_t records = 0;
  std::size_t loaded = 0;
  std::size_t conflicts = 0;
  if (!f.preview.is_discarded() && f.preview.is_object()) {
    for (const json& file : f.preview.at("files")) {
      ++records;
      loaded += file.at("loaded").get<bool>() ? 1 : 0;
      conflicts += file.at("status") == "Conflict" ? 1 : 0;
    }
  }
  std::printf("  lirn_merge_preview  %6.3f s  reply %zu bytes (%zu records, %zu conflicts, %zu loaded, %s left out)"
              "  [load %.2f]\n",
              f.ours.seconds, static_cast<std::size_t>(f.ours.bytes), records, conflicts, loaded,
              f.preview.is_object() ? f.preview.value("filesLeftOut", json(0)).dump().c_str() : "?", f.ours.load);
  std::printf("  git merge-tree      %6.3f s  [load %.2f]   ratio %.2f\n", f.git.seconds, f.git.load,
              f.ours.seconds / f.git.seconds);
  std::printf("  (medians of %d alternating runs, whole processes)\n", runs);
  return f;
}

bool run_one(const fs::path& data, int runs) {
  const bench::MergeCase p = bench::prepared_case(
      data, "one60k", [](Files& b, Files& o, Files& t) { make_project(b, o, t, false); }, invoke);
  std::printf("== one60k: 60,000 files in 120 folders, one conflicted file (load %.2f)\n", load());
  const Figures f = measure(p, runs);
  bool fine = check(f.preview.is_object() && f.preview.at("conflictCount") == 1, "one conflicted file");
  fine = check(f.ours.seconds <= std::max(3 * f.git.seconds, 0.25), "the preview within max(3 x git, 0.25 s)") && fine;
  fine = check(f.ours.bytes <= 64u << 10, "the reply within 64 KiB") && fine;
  return fine;
}

std::string mib(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", value);
  return text;
}

// The working folder after lirn_merge against git's merge tree: every file of git's tree with
// git's bytes (the conflicted files with the target's, as picked), and no other.
bool merge_writes_as_git(const bench::MergeCase& p, const std::vector<std::string>& conflicted,
                         const std::string& choice = "ours") {
  json resolutions = json::array();
  for (const std::string& path : conflicted) {
    resolutions.push_back({{"path", path}, {"choice", choice}});
  }
  invoke("lirn_merge", {{"path", p.nuvek.string()},
                        {"source", p.source},
                        {"target", p.target},
                        {"resolutions", resolutions},
                        {"message", ""},
                        {"allowDirty", true}});
  const std::string tree =
      bench::capture(bench::git_at(p.git) + "merge-tree --write-tree target-line source-line | head -1");
  const fs::path expected = p.dir / "git-merged";
  fs::remove_all(expected);
  fs::create_directories(expected);
  bench::run(bench::git_at(p.git) + "archive " + tree.substr(0, tree.find('\n')) + " | tar -x -C " + quoted(expected));
  for (const std::string& path : conflicted) {
    const std::string side = choice == "ours" ? "target-line:" : "source-line:";
    bench::write_whole(expected / path, bench::capture(bench::git_at(p.git) + "show " + bench::quoted(side + path)));
  }
  const std::string differ =
      bench::capture("diff -r -q --exclude=.lirn " + quoted(expected) + " " + quoted(p.nuvek) + " | head -5; true");
  if (!differ.empty()) {
    std::printf("%s", differ.c_str());
  }
  // Back to the target for the next run.
  invoke("lirn_backtrack", {{"path", p.nuvek.string()}, {"target", p.target}, {"allowDirty", true}});
  return differ.empty();
}

// lirn_merge with `choice` on every conflict against `git merge` of the same versions with
// `git_options` (plain, it stops at the conflicts), whole processes, alternating, each from a
// settled folder.
bool time_merge(const bench::MergeCase& p, const json& preview, int runs, const std::string& choice,
                const std::string& git_options) {
  std::vector<std::string> conflicted;
  for (const json& file : preview.at("files")) {
    if (file.at("status") == "Conflict") {
      conflicted.push_back(file.at("path").get<std::string>());
    }
  }
  bool fine = check(merge_writes_as_git(p, conflicted, choice), "lirn_merge writes every file as git's merge");
  json resolutions = json::array();
  for (const std::string& path : conflicted) {
    resolutions.push_back({{"path", path}, {"choice", choice}});
  }
  const fs::path args_file = p.dir / "merge-args.json";
  bench::write_whole(args_file, json({{"path", p.nuvek.string()},
                                      {"source", p.source},
                                      {"target", p.target},
                                      {"resolutions", resolutions},
                                      {"message", "bench"}})
                                    .dump());
  const std::string git = bench::git_at(p.git);
  std::vector<bench::Figures> ours;
  std::vector<bench::Figures> theirs;
  // On a detached HEAD: a merge that completes makes its version there, and target-line stays.
  bench::run(git + "checkout -q --detach target-line");
  for (int i = 0; i < runs; ++i) {
    bench::run(git + "reset -q --hard target-line && sleep 1.1 && " + git + "status -s > /dev/null");
    theirs.push_back(bench::measured(git + "merge -q --no-edit " + git_options + " source-line", p.dir));
    bench::run("sleep 1.1");
    invoke("lirn_status", {{"path", p.nuvek.string()}});
    ours.push_back(bench::measured(quoted(invoke_path()) + " lirn_merge \"$(cat " + quoted(args_file) + ")\"", p.dir));
    invoke("lirn_backtrack", {{"path", p.nuvek.string()}, {"target", p.target}, {"allowDirty", true}});
  }
  bench::run(git + "reset -q --hard target-line && " + git + "checkout -q target-line");
  const bench::Figures o = bench::median_of(ours);
  const bench::Figures g = bench::median_of(theirs);
  std::printf("  git merge %s\n", git_options.c_str());
  std::printf("  git merge           %6.3f s  peak %s  [load %.2f]%s\n", g.seconds, mib(g.peak_mib).c_str(), g.load,
              g.status == 0 ? "" : "  (stopped at conflicts)");
  std::printf("  lirn_merge          %6.3f s  peak %s  [load %.2f]  time %.2fx git, memory %.2fx git%s\n", o.seconds,
              mib(o.peak_mib).c_str(), o.load, o.seconds / g.seconds, o.peak_mib / g.peak_mib,
              o.status == 0 ? "" : "  (failed)");
  std::printf("  (medians of %d alternating runs; every run:", runs);
  for (int i = 0; i < runs; ++i) {
    std::printf(" %.2f/%.2f s", ours[static_cast<std::size_t>(i)].seconds, theirs[static_cast<std::size_t>(i)].seconds);
  }
  std::printf(" ours/git)\n");
  fine = check(o.status == 0 && o.seconds <= g.seconds, "lirn_merge within git merge's time") && fine;
  return fine;
}

bool run_all(const fs::path& data, int runs) {
  const bench::MergeCase p = bench::prepared_case(
      data, "all60k", [](Files& b, Files& o, Files& t) { make_project(b, o, t, true); }, invoke);
  std::printf("== all60k: 60,000 files in 120 folders, all changed by the source, one conflicted (load %.2f)\n",
              load());
  const Figures f = measure(p, runs);
  bool fine = check(f.preview.is_object() && f.preview.at("conflictCount") == 1, "one conflicted file");
  fine = check(f.ours.seconds <= 1.0, "the preview within 1 s") && fine;
  fine = check(f.ours.seconds <= std::max(3 * f.git.seconds, 1.0), "the preview within max(3 x git, 1 s)") && fine;
  fine = check(f.ours.bytes <= 8u << 20, "the reply within 8 MiB") && fine;
  fine = check(merge_writes_as_git(p, {project_path(31'337)}), "lirn_merge writes every file as git's merge") && fine;
  return fine;
}

// 20,000 conflicted files, `blocks` conflicts in each: wall and processor time against git
// merge-tree, whole processes alternating.
// The preview and git merge-tree of one prepared case, run by turns; the preview's reply is left in
// out.json beside the case.
void time_previews(const bench::MergeCase& p, int runs, std::vector<bench::Figures>& ours,
                   std::vector<bench::Figures>& git) {
  const json args = {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}};
  const fs::path out = p.dir / "out.json";
  const std::string merge_tree = bench::git_at(p.git) + "merge-tree --write-tree target-line source-line";
  alternating(
      runs,
      [&] {
        ours.push_back(
            bench::measured(quoted(invoke_path()) + " lirn_merge_preview '" + args.dump() + "'", p.dir, "", out));
      },
      [&] { git.push_back(bench::measured(merge_tree, p.dir)); });
}

bool run_conflicted(const fs::path& data, const char* name, std::size_t blocks, int runs) {
  const bench::MergeCase p =
      bench::prepared_case(data, name, blocks == 1 ? make_one_block : make_three_blocks, invoke);
  std::printf("== %s: 20,000 conflicted files, %zu conflict%s each (load %.2f)\n", name, blocks,
              blocks == 1 ? "" : "s", load());
  std::vector<bench::Figures> ours;
  std::vector<bench::Figures> git;
  time_previews(p, runs, ours, git);
  const fs::path out = p.dir / "out.json";
  const auto cpu_median = [](std::vector<bench::Figures> all) {
    std::sort(all.begin(), all.end(),
              [](const bench::Figures& a, const bench::Figures& b) { return a.cpu_seconds < b.cpu_seconds; });
    return all[all.size() / 2].cpu_seconds;
  };
  const bench::Figures o = bench::median_of(ours);
  const bench::Figures g = bench::median_of(git);
  const double o_cpu = cpu_median(ours);
  const double g_cpu = cpu_median(git);
  const json preview = json::parse(std::ifstream(out), nullptr, false);
  const std::uintmax_t reply = fs::file_size(out);
  std::size_t conflicted = 0;
  std::size_t with_blocks = 0;
  if (preview.is_object()) {
    for (const json& file : preview.at("files")) {
      conflicted += file.at("status") == "Conflict" ? 1 : 0;
      with_blocks += file.value("conflicts", json(0)) == blocks ? 1 : 0;
    }
  }
  std::printf("  lirn_merge_preview  %6.3f s  processor %6.2f s  peak %s  reply %ju bytes  [load %.2f]\n", o.seconds,
              o_cpu, mib(o.peak_mib).c_str(), reply, o.load);
  std::printf("  git merge-tree      %6.3f s  processor %6.2f s  peak %s  [load %.2f]   time %.2fx, processor %.2fx\n",
              g.seconds, g_cpu, mib(g.peak_mib).c_str(), g.load, o.seconds / g.seconds, o_cpu / g_cpu);
  std::printf("  (medians of %d alternating runs, whole processes; every run:", runs);
  for (int i = 0; i < runs; ++i) {
    std::printf(" %.3f/%.3f s", ours[static_cast<std::size_t>(i)].seconds, git[static_cast<std::size_t>(i)].seconds);
  }
  std::printf(" ours/git)\n");
  bool fine = check(preview.is_object() && preview.at("conflictCount") == 20'000 && conflicted == 20'000,
                    "20,000 conflicted files");
  fine = check(with_blocks == 20'000, std::to_string(blocks) + " conflict(s) in each") && fine;
  fine = check(reply <= 8u << 20, "the reply within 8 MiB") && fine;
  fine = check(o.seconds <= 0.5 * g.seconds, "the preview within half of git merge-tree's time") && fine;
  fine = check(o_cpu <= 2 * g_cpu, "the preview's processor time within twice git merge-tree's") && fine;
  return fine;
}

// A project of `count` files at `place(i)`; the target changes the files `ours_changes(i)` picks
// and the source those `theirs_changes(i)` picks (one line each, apart), and every file both
// pick with `same_line(i)` is changed on the same line by both: a conflict.
struct Shape {
  const char* name;
  const char* what;
  std::size_t count;
  std::string (*place)(std::size_t);
  bool (*ours_changes)(std::size_t);
  bool (*theirs_changes)(std::size_t);
  bool (*same_line)(std::size_t);
  bool merges;  // lirn_merge timed against git merge
  const char* choice = "ours";   // on every conflict
  const char* git_options = "";  // of that git merge
};

std::string small_file(std::size_t i) {
  return "file " + std::to_string(i) + "\nline two\nline three\nline four\nline five\nline six\nthe end of " +
         std::to_string(i) + "\n";
}

// Eight levels of three folders each (6,561 folders at the bottom).
std::string deep_place(std::size_t i) {
  std::string path;
  std::size_t rest = i;
  for (int level = 0; level < 8; ++level) {
    path += "l" + std::to_string(level) + "_" + std::to_string(rest % 3) + "/";
    rest /= 3;
  }
  return path + "f" + std::to_string(i) + ".txt";
}

std::string wide_place(std::size_t i) {
  char path[64];
  std::snprintf(path, sizeof path, "d%04zu/f%06zu.txt", i % 2000, i);
  return path;
}

std::string flat_place(std::size_t i) {
  char path[64];
  std::snprintf(path, sizeof path, "f%06zu.txt", i);
  return path;
}

bool every_60th(std::size_t i) { return i % 60 == 0; }
bool every_60th_apart(std::size_t i) { return i % 60 == 30; }
bool first_file(std::size_t i) { return i == 100; }
bool middle_file(std::size_t i) { return i == 50'000; }
bool every_file(std::size_t) { return true; }
bool none(std::size_t) { return false; }
bool every_100th(std::size_t i) { return i % 100 == 7; }
// One file in each of 1,000 of wide_100k_place's folders.
bool thousand_apart(std::size_t i) { return i / 5000 == 3 && i % 5 == 0; }

std::string wide_100k_place(std::size_t i) {
  char path[64];
  std::snprintf(path, sizeof path, "d%04zu/f%06zu.txt", i % 5000, i);
  return path;
}

const Shape k_shapes[] = {
    {"deep60k", "60,000 files, 8 levels of folders, 1,000 files a line", 60'000, deep_place, every_60th,
     every_60th_apart, none, false},
    {"wide60k", "60,000 files in 2,000 folders, 1,000 files a line", 60'000, wide_place, every_60th, every_60th_apart,
     none, false},
    {"flat100k", "100,000 files in one folder, 1 file a line", 100'000, flat_place, first_file, middle_file, none,
     false},
    {"flat20kall", "20,000 files in one folder, every file on both lines", 20'000, flat_place, every_file, every_file,
     every_100th, false},
    {"flat100kall", "100,000 files in one folder, every file on both lines", 100'000, flat_place, every_file,
     every_file, every_100th, true},
    {"wide60kall", "60,000 files in 2,000 folders, every file on both lines", 60'000, wide_place, every_file,
     every_file, every_100th, true},
    {"wide100kdecided", "100,000 files in 5,000 folders, the same 1,000 files conflicting on both lines", 100'000,
     wide_100k_place, thousand_apart, thousand_apart, thousand_apart, true, "theirs",
     "-s recursive -X theirs -X diff-algorithm=histogram -X no-renames"},
};

void make_shape(const Shape& shape, Files& base, Files& ours, Files& theirs) {
  for (std::size_t i = 0; i < shape.count; ++i) {
    const std::string path = shape.place(i);
    const std::string text = small_file(i);
    base[path] = text;
    const bool both_same_line = shape.same_line(i);
    if (shape.ours_changes(i)) {
      ours[path] = changed_line(text, both_same_line ? 3 : 1, "changed by the target\n");
    }
    if (shape.theirs_changes(i)) {
      theirs[path] = changed_line(text, both_same_line ? 3 : 7, "changed by the source\n");
    }
  }
}

std::set<std::string> git_lines(const std::string& command) {
  std::set<std::string> out;
  std::istringstream in(bench::capture(command));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      out.insert(line);
    }
  }
  return out;
}

// What git's merge makes of each path the two lines touch: "Conflict" where merge-tree leaves
// a conflict, else from git's diffs (no renames): absent where the target and the source agree,
// "AutoMerged" where both changed it, "OnlyInOurs" or "OnlyInTheirs" where one did.
std::map<std::string, std::string> git_statuses(const bench::MergeCase& p) {
  const std::string git = bench::git_at(p.git);
  std::set<std::string> conflicts;
  {
    std::istringstream in(bench::capture(git + "merge-tree --write-tree --name-only target-line source-line"));
    std::string line;
    std::getline(in, line);  // the tree
    while (std::getline(in, line) && !line.empty()) {
      conflicts.insert(line);
    }
  }
  const auto ours = git_lines(git + "diff --no-renames --name-only base-line target-line");
  const auto theirs = git_lines(git + "diff --no-renames --name-only base-line source-line");
  const auto apart = git_lines(git + "diff --no-renames --name-only target-line source-line");
  std::map<std::string, std::string> out;
  for (const auto* side : {&ours, &theirs}) {
    for (const std::string& path : *side) {
      const bool by_ours = ours.count(path) != 0;
      const bool by_theirs = theirs.count(path) != 0;
      if (conflicts.count(path) != 0) {
        out[path] = "Conflict";
      } else if (apart.count(path) != 0) {
        out[path] = by_ours && by_theirs ? "AutoMerged" : by_ours ? "OnlyInOurs" : "OnlyInTheirs";
      }
    }
  }
  return out;
}

// The preview's records against git's statuses: every record listed has git's status, and the
// records listed and left out together are git's.
bool records_as_git(const json& preview, const std::map<std::string, std::string>& git) {
  if (!preview.is_object()) {
    return false;
  }
  std::size_t listed = 0;
  std::size_t wrong = 0;
  for (const json& file : preview.at("files")) {
    ++listed;
    const auto found = git.find(file.at("path").get<std::string>());
    if (found == git.end() || found->second != file.at("status").get<std::string>()) {
      if (++wrong <= 3) {
        std::printf("    %s: ours %s, git %s\n", file.at("path").get<std::string>().c_str(),
                    file.at("status").get<std::string>().c_str(), found == git.end() ? "none" : found->second.c_str());
      }
    }
  }
  const std::size_t left_out = preview.value("filesLeftOut", 0U);
  std::printf("    %zu records listed, %zu left out, git %zu\n", listed, left_out, git.size());
  return wrong == 0 && listed + left_out == git.size();
}

bool run_shape(const fs::path& data, const Shape& shape, int runs) {
  const bench::MergeCase p = bench::prepared_case(
      data, shape.name, [&shape](Files& b, Files& o, Files& t) { make_shape(shape, b, o, t); }, invoke);
  std::printf("== %s: %s (load %.2f)\n", shape.name, shape.what, load());
  std::vector<bench::Figures> ours;
  std::vector<bench::Figures> git;
  time_previews(p, runs, ours, git);
  const fs::path out = p.dir / "out.json";
  const bench::Figures o = bench::median_of(ours);
  const bench::Figures g = bench::median_of(git);
  const json preview = json::parse(std::ifstream(out), nullptr, false);
  const std::uintmax_t reply = fs::file_size(out);
  std::printf("  lirn_merge_preview  %6.3f s  peak %s  reply %ju bytes  [load %.2f]\n", o.seconds,
              mib(o.peak_mib).c_str(), reply, o.load);
  std::printf("  git merge-tree      %6.3f s  peak %s  [load %.2f]   time %.2fx, memory %.2fx\n", g.seconds,
              mib(g.peak_mib).c_str(), g.load, o.seconds / g.seconds, o.peak_mib / g.peak_mib);
  std::printf("  (medians of %d alternating runs, whole processes; every run:", runs);
  for (int i = 0; i < runs; ++i) {
    std::printf(" %.3f/%.3f s", ours[static_cast<std::size_t>(i)].seconds, git[static_cast<std::size_t>(i)].seconds);
  }
  std::printf(" ours/git)\n");
  bool fine = check(o.seconds <= std::max(g.seconds, 0.05), "the preview within git's time (floor 0.05 s)");
  fine = check(o.peak_mib <= std::max(1.5 * g.peak_mib, 32.0), "peak memory within 1.5 x git's (floor 32 MiB)") && fine;
  fine = check(reply <= 8u << 20, "the reply within 8 MiB") && fine;
  fine = check(records_as_git(preview, git_statuses(p)), "records equal to git's merge, status by status") && fine;
  if (shape.merges && std::getenv("PREVIEW_ONLY") == nullptr) {
    fine = time_merge(p, preview, runs, shape.choice, shape.git_options) && fine;
  }
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/nuvek-merge-changes");
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) {
    names.push_back(argv[i]);
  }
  if (names.empty()) {
    names = {"one60k",   "all60k",   "conf20k",    "three20k",    "deep60k",    "wide60k",
             "flat100k", "flat20kall", "flat100kall", "wide60kall", "wide100kdecided"};
  }
  const int runs = std::getenv("RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("RUNS"))) : 3;
  fs::create_directories(data);
  std::printf("driver: %s\n", invoke_path().c_str());
  bool fine = true;
  for (const std::string& name : names) {
    if (name == "one60k") {
      fine = run_one(data, runs) && fine;
    } else if (name == "all60k") {
      fine = run_all(data, runs) && fine;
    } else if (name == "conf20k") {
      fine = run_conflicted(data, "conf20k", 1, runs) && fine;
    } else if (name == "three20k") {
      fine = run_conflicted(data, "three20k", 3, runs) && fine;
    } else if (const auto shape = std::find_if(std::begin(k_shapes), std::end(k_shapes),
                                               [&name](const Shape& s) { return name == s.name; });
               shape != std::end(k_shapes)) {
      fine = run_shape(data, *shape, runs) && fine;
    } else {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      return 2;
    }
  }
  std::printf("%s\n", fine ? "all checks held" : "SOME CHECKS FAILED");
  return fine ? 0 : 1;
}

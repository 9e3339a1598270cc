// A merge preview costs what the merge changes: whole processes of the command driver
// (nuvek-invoke lirn_merge_preview) against `git merge-tree --write-tree` on the same versions.
// Cases:
//  - one60k: 60,000 files in 120 folders; both lines change the same line of one file (one
//    conflicted file). Target: the preview within max(3 x git, 0.25 s), its reply within 64 KiB.
//  - all60k: the same project; the source changes every file, and both lines the same line of
//    one. Target: the preview within 1 s and within max(3 x git, 1 s), its reply within 8 MiB, and
//    lirn_merge (the target's side for the conflict) writes every file as git's merge does.
//  - three20k: 20,000 files, each changed on both lines in three places apart (20,000 conflicted
//    files, 3 blocks each). Target: the reply within 8 MiB, the preview within git's time.
// Every time is a median of RUNS alternating runs (5 by default) with the 1-minute load beside it.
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

struct Figures {
  Timed ours;
  Timed git;
  json preview;
};

Figures measure(const bench::MergeCase& p, int runs) {
  const json args = {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}};
  const fs::path out = p.dir / "out.json";
  const std::string merge_tree = bench::git_at(p.git) + "merge-tree --write-tree target-line source-line";
  std::vector<Timed> ours;
  std::vector<Timed> git;
  for (int i = 0; i < runs; ++i) {
    const auto ours_run = [&] {
      ours.push_back(timed(quoted(invoke_path()) + " lirn_merge_preview '" + args.dump() + "'", out));
    };
    const auto git_run = [&] { git.push_back(timed(merge_tree, p.dir / "git-out.txt")); };
    if (i % 2 == 0) {
      ours_run();
      git_run();
    } else {
      git_run();
      ours_run();
    }
  }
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

// The working folder after lirn_merge against git's merge tree: every file of git's tree with
// git's bytes (the conflicted file with the target's, as picked), and no other.
bool merge_writes_as_git(const bench::MergeCase& p, const std::string& conflicted) {
  const json resolutions = json::array({{{"path", conflicted}, {"choice", "ours"}}});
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
  bench::run("cp " + quoted(p.git / conflicted) + " " + quoted(expected / conflicted));  // the target's side
  const std::string differ =
      bench::capture("diff -r -q --exclude=.lirn " + quoted(expected) + " " + quoted(p.nuvek) + " | head -5; true");
  if (!differ.empty()) {
    std::printf("%s", differ.c_str());
  }
  // Back to the target for the next run.
  invoke("lirn_backtrack", {{"path", p.nuvek.string()}, {"target", p.target}, {"allowDirty", true}});
  return differ.empty();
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
  fine = check(merge_writes_as_git(p, project_path(31'337)), "lirn_merge writes every file as git's merge") && fine;
  return fine;
}

bool run_three(const fs::path& data, int runs) {
  const bench::MergeCase p = bench::prepared_case(data, "three20k", make_three_blocks, invoke);
  std::printf("== three20k: 20,000 conflicted files, 3 blocks each (load %.2f)\n", load());
  const Figures f = measure(p, runs);
  bool fine = check(f.preview.is_object() && f.preview.at("conflictCount") == 20'000, "20,000 conflicted files");
  std::size_t three = 0;
  if (f.preview.is_object()) {
    for (const json& file : f.preview.at("files")) {
      three += file.at("conflicts") == 3 ? 1 : 0;
    }
  }
  fine = check(three == 20'000, "3 blocks in each") && fine;
  fine = check(f.ours.bytes <= 8u << 20, "the reply within 8 MiB") && fine;
  fine = check(f.ours.seconds <= f.git.seconds, "the preview within git merge-tree's time") && fine;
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
    names = {"one60k", "all60k", "three20k"};
  }
  const int runs = std::getenv("RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
  fs::create_directories(data);
  std::printf("driver: %s\n", invoke_path().c_str());
  bool fine = true;
  for (const std::string& name : names) {
    if (name == "one60k") {
      fine = run_one(data, runs) && fine;
    } else if (name == "all60k") {
      fine = run_all(data, runs) && fine;
    } else if (name == "three20k") {
      fine = run_three(data, runs) && fine;
    } else {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      return 2;
    }
  }
  std::printf("%s\n", fine ? "all checks held" : "SOME CHECKS FAILED");
  return fine ? 0 : 1;
}

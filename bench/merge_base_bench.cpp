// Merge bases and merge previews against git as the oracle, on three kinds of history:
//   1. two small histories where the nearest common ancestor from the source is the wrong base
//      (a repeated merge whose result later deletes a file; a merge whose source meets an older
//      ancestor first), previewed through the command driver (nuvek-invoke);
//   2. a real history replayed commit by commit (its trees and parents) into a fresh repository:
//      for every merge commit, our merge bases against `git merge-base --all`, and every file's
//      clean/conflict against `git merge-tree --write-tree`, with the preview's mean time;
//   3. 10,000 versions in two lines that merge into each other every 50 versions: the preview
//      of the two heads, against `git merge-base --all` and `git merge-tree` on the same history;
//   4. crossed histories merged through a base made from several lowest common ancestors: a
//      criss-cross whose lines resolved one conflict differently, 20,000 versions in two lines
//      taking turns on two files, a crossed history over a 40 MB log beside the same merge with
//      one base, and random crossed histories, each against git.
// Run: build/bench/merge_base_bench [scratch folder] [git repository to replay, default the
// project's own]; build/bench/merge_base_bench --replay SCRATCH [REPOSITORY] for the replay alone;
// build/bench/merge_base_bench --crossed SCRATCH [criss-cross|two-lines|log|random ...] for the
// crossed histories alone; build/bench/merge_base_bench --driven SCRATCH [GRAPHS [SEED]] for
// random crossed histories made through the driver against git merge -s recursive
// (driven_graphs.hpp); build/bench/merge_base_bench --time ROOT SOURCE TARGET to time one
// preview.
// Each figure is printed with the machine's 1-minute load.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "engine/merge/merge_base.hpp"
#include "engine/merge/merge_plan.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/store/object.hpp"
#include "engine/store/object_batch.hpp"
#include "engine/store/store.hpp"
#include "driven_graphs.hpp"
#include "replay_blocks.hpp"

namespace fs = std::filesystem;
using namespace lirn_gui_lib;
using namespace lirn_gui_lib::engine;

namespace {

using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::string>;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double load() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// The replay's picks check runs git the same way; one quoting and one reading of a command's output.
using bench::replay_blocks_detail::shell_quoted;
std::string quoted(const std::string& text) { return shell_quoted(text); }
// Standard output of a shell command, bytes exactly; the exit status goes to *status.
std::string capture(const std::string& command, int* status = nullptr) {
  return bench::replay_blocks_detail::output_of(command, status);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

template <typename T>
T must(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().message().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

void init_repo(const fs::path& root) {
  if (!repo::cmd_init(root).ok()) {
    std::fprintf(stderr, "init failed in %s\n", root.c_str());
    std::exit(1);
  }
}

// One version of a made-up history: its files and its parents (indices of earlier versions).
struct Version {
  Files files;
  std::vector<int> parents;
};

// The same history in a repository of ours and in a git repository.
struct TwinRepos {
  fs::path root;
  fs::path git;
  std::vector<std::string> ids;      // ours, by version
  std::vector<std::string> git_ids;  // git's, by version
};

// Histories are written as a save writes its objects: one batch, made durable once at the end.
std::string put(store::ObjectBatch& batch, ObjectType type, std::string_view content) {
  return must(batch.write_object(type, content), "write object");
}

void finish(store::ObjectBatch& batch) {
  if (!batch.commit().ok()) {
    std::fprintf(stderr, "storing the history failed\n");
    std::exit(1);
  }
}

std::string put_tree(store::ObjectBatch& root, const Files& files, std::map<Files, std::string>& cache) {
  if (auto found = cache.find(files); found != cache.end()) {
    return found->second;
  }
  std::vector<TreeEntry> entries;
  std::map<std::string, Files> folders;
  for (const auto& [path, content] : files) {
    const auto slash = path.find('/');
    if (slash == std::string::npos) {
      entries.push_back({"blob", put(root, ObjectType::Blob, content), path});
    } else {
      folders[path.substr(0, slash)][path.substr(slash + 1)] = content;
    }
  }
  for (const auto& [name, inner] : folders) {
    entries.push_back({"tree", put_tree(root, inner, cache), name});
  }
  return cache[files] = put(root, ObjectType::Tree, object::build_tree_content(entries));
}

TwinRepos build_twins(const fs::path& folder, const std::vector<Version>& history) {
  TwinRepos twins{folder / "ours", folder / "git.git", {}, {}};
  fs::remove_all(folder);
  fs::create_directories(twins.root);
  init_repo(twins.root);
  std::map<Files, std::string> trees;
  store::ObjectBatch batch(twins.root);
  for (std::size_t i = 0; i < history.size(); ++i) {
    CommitData data;
    data.tree = put_tree(batch, history[i].files, trees);
    for (const int parent : history[i].parents) {
      data.parents.push_back(twins.ids[static_cast<std::size_t>(parent)]);
    }
    data.message = "v" + std::to_string(i);
    data.timestamp = 1'700'000'000 + static_cast<std::int64_t>(i);
    twins.ids.push_back(put(batch, ObjectType::Commit, object::build_commit_content(data)));
  }
  finish(batch);
  // git gets the same versions through fast-import, each one full (deleteall, then every file).
  capture("git init -q --bare " + quoted(twins.git.string()));
  const fs::path stream_path = folder / "history.fi";
  {
    std::ofstream stream(stream_path, std::ios::binary);
    for (std::size_t i = 0; i < history.size(); ++i) {
      const std::string message = "v" + std::to_string(i) + "\n";
      stream << "commit refs/heads/v" << i << "\nmark :" << i + 1 << "\ncommitter b <b@example.invalid> "
             << 1'700'000'000 + i << " +0000\ndata " << message.size() << "\n"
             << message;
      for (std::size_t p = 0; p < history[i].parents.size(); ++p) {
        stream << (p == 0 ? "from :" : "merge :") << history[i].parents[p] + 1 << "\n";
      }
      stream << "deleteall\n";
      for (const auto& [path, content] : history[i].files) {
        stream << "M 100644 inline " << path << "\ndata " << content.size() << "\n" << content << "\n";
      }
      stream << "\n";
    }
  }
  const fs::path marks = folder / "marks";
  capture("git -C " + quoted(twins.git.string()) + " fast-import --quiet --export-marks=" + quoted(marks.string()) +
          " < " + quoted(stream_path.string()));
  twins.git_ids.resize(history.size());
  std::ifstream in(marks);
  for (std::string mark, id; in >> mark >> id;) {
    twins.git_ids[std::stoul(mark.substr(1)) - 1] = id;
  }
  return twins;
}

fs::path driver_path() {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  return self.parent_path().parent_path() / "nuvek-invoke";
}

// The merge preview through the command driver, as the page asks for it; and the time the
// whole process took.
std::pair<nlohmann::json, double> driver_preview(const fs::path& root, const std::string& source,
                                                 const std::string& target) {
  const nlohmann::json args = {{"path", root.string()}, {"source", source}, {"target", target}};
  const auto start = Clock::now();
  int status = 0;
  const std::string out =
      capture(quoted(driver_path().string()) + " lirn_merge_preview " + quoted(args.dump()), &status);
  const double took = seconds_since(start);
  if (status != 0) {
    std::fprintf(stderr, "driver failed: %s\n", out.c_str());
    std::exit(1);
  }
  return {nlohmann::json::parse(out), took};
}

const nlohmann::json* preview_file(const nlohmann::json& preview, const std::string& path) {
  for (const auto& file : preview["files"]) {
    if (file["path"] == path) {
      return &file;
    }
  }
  return nullptr;
}

// git's merge of two versions: its tree, and the conflicted paths (exit status 1 when any).
struct GitMerge {
  std::string tree;
  std::set<std::string> conflicted;
  std::string messages;
};

// git in the conflict style of our own conflicts (the base shown): where a merge's lowest common
// ancestors conflict among themselves, the base git makes of them holds their conflict in that
// style, and the outer merge can depend on it.
GitMerge git_merge(const fs::path& git, const std::string& ours, const std::string& theirs,
                   const std::string& config = "") {
  const std::vector<std::string> lines =
      lines_of(capture("git -C " + quoted(git.string()) + " -c merge.conflictStyle=diff3 " + config +
                       " merge-tree --write-tree --name-only " + ours + " " + theirs + " 2>&1"));
  GitMerge merge;
  std::size_t i = 0;
  if (!lines.empty()) {
    merge.tree = lines[0];
    for (i = 1; i < lines.size() && !lines[i].empty(); ++i) {
      merge.conflicted.insert(lines[i]);
    }
  }
  for (; i < lines.size(); ++i) {
    merge.messages += lines[i] + "\n";
  }
  return merge;
}

std::vector<std::string> git_merge_bases(const fs::path& git, const std::string& a, const std::string& b) {
  return lines_of(capture("git -C " + quoted(git.string()) + " merge-base --all " + a + " " + b));
}

double min_engine_preview(const fs::path& root, const std::string& source, const std::string& target, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    must(repo::build_merge_preview(root, source, target), "preview");
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// ---- 1. the two small histories ----

void small_histories(const fs::path& scratch) {
  std::printf("== small histories, through the driver\n");
  {
    // v3; b1 and b2 on a branch, b2 adds branch.py; v7 on the main line; b2 merged into v7
    // twice (v10, v11); v12 deletes branch.py on v11; v10 merged into v12.
    std::vector<Version> h;
    h.push_back({{{"main.py", "1\n"}}, {}});                                            // 0 v3
    h.push_back({{{"main.py", "1\n"}, {"notes", "b\n"}}, {0}});                         // 1 b1
    h.push_back({{{"main.py", "1\n"}, {"notes", "b\n"}, {"branch.py", "x\n"}}, {1}});  // 2 b2
    h.push_back({{{"main.py", "7\n"}}, {0}});                                           // 3 v7
    const Files merged = {{"main.py", "7\n"}, {"notes", "b\n"}, {"branch.py", "x\n"}};
    h.push_back({merged, {3, 2}});                                      // 4 v10
    h.push_back({merged, {3, 2}});                                      // 5 v11
    h.push_back({{{"main.py", "7\n"}, {"notes", "b\n"}}, {5}});         // 6 v12
    const TwinRepos t = build_twins(scratch / "case1", h);
    const auto [preview, took] = driver_preview(t.root, t.ids[4], t.ids[6]);
    const nlohmann::json* file = preview_file(preview, "branch.py");
    const std::string status = file != nullptr ? (*file)["status"].get<std::string>() : "absent";
    const GitMerge git = git_merge(t.git, t.git_ids[6], t.git_ids[4]);
    const std::string git_has =
        capture("git -C " + quoted(t.git.string()) + " ls-tree --name-only " + git.tree + " branch.py");
    // Merged against the base made from v7 and b2, the file is one the target deleted and the
    // source left as it was: it stays deleted, in a clean merge, as in git's.
    const bool stays_deleted = file != nullptr && (*file)["mergedContent"].is_null() &&
                               (*file)["mergedContentBase64"].is_null() && preview["conflictCount"] == 0;
    std::printf("case 1: branch.py %s (conflicts %s); git's merge %s branch.py%s; %s; driver %.0f ms, load %.2f\n",
                status.c_str(), preview["conflictCount"].dump().c_str(), git_has.empty() ? "has no" : "keeps",
                git.conflicted.empty() ? ", clean" : ", with conflicts",
                stays_deleted && git_has.empty() && git.conflicted.empty() ? "PASS: stays deleted, as in git's merge"
                                                                           : "FAIL",
                took * 1000, load());
  }
  {
    // R; B child of R; A child of R, D of A, C of D; S merges B and C; T is a child of A.
    std::vector<Version> h;
    h.push_back({{{"f", "1\n2\n3\n"}}, {}});                                      // 0 R
    h.push_back({{{"f", "1\n2\n3\n"}, {"g", "b\n"}}, {0}});                       // 1 B
    h.push_back({{{"f", "a\n2\n3\n"}}, {0}});                                     // 2 A
    h.push_back({{{"f", "a\n2\n3\n"}, {"h", "d\n"}}, {2}});                       // 3 D
    h.push_back({{{"f", "a\n2\nc\n"}, {"h", "d\n"}}, {3}});                       // 4 C
    h.push_back({{{"f", "a\n2\nc\n"}, {"g", "b\n"}, {"h", "d\n"}}, {1, 4}});      // 5 S
    h.push_back({{{"f", "t\n2\n3\n"}}, {2}});                                     // 6 T
    const TwinRepos t = build_twins(scratch / "case2", h);
    const auto [preview, took] = driver_preview(t.root, t.ids[5], t.ids[6]);
    const nlohmann::json* file = preview_file(preview, "f");
    const GitMerge git = git_merge(t.git, t.git_ids[6], t.git_ids[5]);
    const std::string git_f = capture("git -C " + quoted(t.git.string()) + " cat-file blob " + git.tree + ":f");
    const bool base_is_a = preview["mergeBase"] == t.ids[2];
    const bool same_as_git = file != nullptr && (*file)["status"] == "AutoMerged" && git.conflicted.empty() &&
                             (*file)["mergedContent"] == git_f;
    std::printf("case 2: mergeBase %s; f %s; %s; driver %.0f ms, load %.2f\n", base_is_a ? "A" : "not A",
                file != nullptr ? (*file)["status"].get<std::string>().c_str() : "absent",
                base_is_a && same_as_git ? "PASS: git's result" : "FAIL", took * 1000, load());
  }
}

// ---- 2. a real history replayed ----

struct GitObject {
  std::string type;
  std::string content;
};

// Every object reachable from HEAD, read in one `git cat-file --batch`.
std::unordered_map<std::string, GitObject> read_git_objects(const fs::path& git) {
  const std::vector<std::string> listed =
      lines_of(capture("git -C " + quoted(git.string()) + " rev-list --objects HEAD | cut -d' ' -f1"));
  const std::string out = capture("git -C " + quoted(git.string()) +
                                  " rev-list --objects HEAD | cut -d' ' -f1 | git -C " + quoted(git.string()) +
                                  " cat-file --batch");
  std::unordered_map<std::string, GitObject> objects;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t eol = out.find('\n', at);
    std::istringstream header(out.substr(at, eol - at));
    std::string id, type;
    std::size_t size = 0;
    header >> id >> type >> size;
    objects[id] = {type, out.substr(eol + 1, size)};
    at = eol + 1 + size + 1;
  }
  (void)listed;
  return objects;
}

std::string hex_of(std::string_view raw) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct Replay {
  store::ObjectBatch& root;
  const std::unordered_map<std::string, GitObject>& objects;
  std::unordered_map<std::string, std::string> ours;  // git id -> our id

  std::string blob(const std::string& id) {
    if (auto found = ours.find(id); found != ours.end()) {
      return found->second;
    }
    return ours[id] = put(root, ObjectType::Blob, objects.at(id).content);
  }

  std::string tree(const std::string& id) {
    if (auto found = ours.find(id); found != ours.end()) {
      return found->second;
    }
    const std::string& raw = objects.at(id).content;
    std::vector<TreeEntry> entries;
    std::size_t at = 0;
    while (at < raw.size()) {
      const std::size_t blank = raw.find(' ', at);
      const std::size_t nul = raw.find('\0', blank);
      const std::string mode = raw.substr(at, blank - at);
      const std::string name = raw.substr(blank + 1, nul - blank - 1);
      const std::string child = hex_of(std::string_view(raw).substr(nul + 1, 20));
      at = nul + 21;
      if (mode == "40000") {
        entries.push_back({"tree", tree(child), name});
      } else if (mode != "160000") {  // a submodule is no file of this history
        entries.push_back({"blob", blob(child), name});
      }
    }
    return ours[id] = put(root, ObjectType::Tree, object::build_tree_content(entries));
  }

  std::string commit(const std::string& id) {
    if (auto found = ours.find(id); found != ours.end()) {
      return found->second;
    }
    const std::string& raw = objects.at(id).content;
    CommitData data;
    std::string subject;
    const std::vector<std::string> lines = lines_of(raw);
    std::size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      if (lines[i].rfind("tree ", 0) == 0) {
        data.tree = tree(lines[i].substr(5));
      } else if (lines[i].rfind("parent ", 0) == 0) {
        data.parents.push_back(commit(lines[i].substr(7)));
      } else if (lines[i].rfind("committer ", 0) == 0) {
        std::istringstream fields(lines[i].substr(lines[i].rfind('>') + 1));
        fields >> data.timestamp;
      }
    }
    data.message = i + 1 < lines.size() ? lines[i + 1] : "replayed";
    return ours[id] = put(root, ObjectType::Commit, object::build_commit_content(data));
  }
};

// How many files of a merge take their base side from a base made from several lowest common
// ancestors rather than from the first of them: the files that base decides.
int files_on_a_made_base(const fs::path& root, const std::string& source, const std::string& target) {
  const merge::MergePlan plan =
      must(merge::plan_merge(root, source, target, snapshot::EntryNames::AsStored), "plan");
  if (plan.merge_bases.size() < 2) {
    return 0;
  }
  const snapshot::FlatTree first = must(repo::commit_files(root, plan.merge_base), "files");
  int count = 0;
  for (const merge::PlannedFile& file : plan.files) {
    const auto found = first.find(file.path);
    const std::optional<std::string> first_id =
        found == first.end() ? std::nullopt : std::optional<std::string>(found->second);
    count += file.base_made || file.base_id != first_id ? 1 : 0;
  }
  return count;
}

void replay(const fs::path& scratch, const fs::path& source_repo) {
  std::printf("== replay of %s\n", source_repo.c_str());
  const fs::path git = scratch / "replay.git";
  const fs::path root = scratch / "replay";
  fs::remove_all(git);
  fs::remove_all(root);
  // A clone, so that the objects merge-tree writes never land in the replayed repository.
  capture("git clone -q --bare " + quoted(source_repo.string()) + " " + quoted(git.string()));
  fs::create_directories(root);
  init_repo(root);
  const auto objects = read_git_objects(git);
  bench::ReplayBlocks blocks(root, git);
  store::ObjectBatch batch(root);
  Replay replayed{batch, objects, {}};
  const auto start = Clock::now();
  std::vector<std::pair<std::string, std::vector<std::string>>> merges;  // merge commit, its parents
  for (const std::string& line : lines_of(capture("git -C " + quoted(git.string()) +
                                                  " rev-list --topo-order --reverse --parents HEAD"))) {
    std::istringstream fields(line);
    std::string id;
    std::vector<std::string> parents;
    fields >> id;
    for (std::string parent; fields >> parent;) {
      parents.push_back(parent);
    }
    replayed.commit(id);
    if (parents.size() >= 2) {
      merges.emplace_back(id, parents);
    }
  }
  finish(batch);
  std::printf("replayed %zu objects in %.1f s\n", replayed.ours.size(), seconds_since(start));

  int same_bases = 0, unique_git = 0, unique_git_same = 0, several = 0;
  int files_compared = 0, agree = 0, we_conflict_git_clean = 0, we_clean_git_conflict = 0;
  int we_conflict_git_clean_single_base = 0;
  int renames_explain = 0;
  int made_decides = 0;
  double total_preview = 0, single_preview = 0, several_preview = 0;
  for (const auto& [merge, parents] : merges) {
    const std::string& target_git = parents[0];
    const std::string& source_git = parents[1];
    const std::string target = replayed.ours.at(target_git);
    const std::string source = replayed.ours.at(source_git);
    std::set<std::string> git_bases;
    for (const std::string& base : git_merge_bases(git, target_git, source_git)) {
      git_bases.insert(replayed.ours.at(base));
    }
    const std::vector<std::string> bases = must(merge::find_merge_bases(root, target, source), "bases");
    const std::set<std::string> our_bases(bases.begin(), bases.end());
    same_bases += our_bases == git_bases ? 1 : 0;
    several += bases.size() > 1 ? 1 : 0;
    made_decides += bases.size() > 1 ? files_on_a_made_base(root, source, target) : 0;
    if (git_bases.size() == 1) {
      ++unique_git;
      unique_git_same += bases.size() == 1 && bases.front() == *git_bases.begin() ? 1 : 0;
    }
    const double took = min_engine_preview(root, source, target, 3);
    total_preview += took;
    (bases.size() > 1 || git_bases.size() > 1 ? several_preview : single_preview) += took;
    const repo::MergePreview preview = must(repo::build_merge_preview(root, source, target), "preview");
    const GitMerge git_result = git_merge(git, target_git, source_git);
    std::set<std::string> ours_conflicted;
    for (const auto& file : preview.files) {
      if (file.status == "Conflict") {
        ours_conflicted.insert(file.path);
      }
    }
    // git follows a file moved on one side into the other side's change of it; a merge of ours
    // sees the move as a deletion and an addition. Paths moved since git's base, either side:
    std::set<std::string> renamed;
    if (!git_bases.empty()) {
      const std::string base_git = lines_of(capture("git -C " + quoted(git.string()) + " merge-base " + target_git +
                                                    " " + source_git))[0];
      for (const std::string* side : {&target_git, &source_git}) {
        for (const std::string& line :
             lines_of(capture("git -C " + quoted(git.string()) + " diff --name-status -M --diff-filter=R " +
                              base_git + " " + *side))) {
          std::istringstream fields(line);
          std::string status, from, to;
          fields >> status >> from >> to;
          renamed.insert(from);
          renamed.insert(to);
        }
      }
    }
    std::set<std::string> paths = ours_conflicted;
    paths.insert(git_result.conflicted.begin(), git_result.conflicted.end());
    files_compared += static_cast<int>(preview.files.size());
    agree += static_cast<int>(preview.files.size());
    for (const std::string& path : paths) {
      const bool ours_c = ours_conflicted.count(path) != 0;
      const bool git_c = git_result.conflicted.count(path) != 0;
      if (ours_c == git_c) {
        continue;
      }
      --agree;
      const bool renames = renamed.count(path) != 0;
      renames_explain += renames ? 1 : 0;
      if (ours_c) {
        ++we_conflict_git_clean;
        we_conflict_git_clean_single_base += bases.size() == 1 ? 1 : 0;
      } else {
        ++we_clean_git_conflict;
      }
      std::printf("  differs: merge %.8s %s: ours %s, git %s; %zu base(s)%s\n", merge.c_str(), path.c_str(),
                  ours_c ? "conflict" : "clean", git_c ? "conflict" : "clean", bases.size(),
                  renames ? "; moved on one side (git follows it)" : "");
    }
    // Every conflict decided block by block, merged for real, against git's diff3 text. With
    // several lowest common ancestors the blocks are git's only where the plan made one base.
    blocks.check_merge(merge, target_git, source_git, target, source, preview, bases.size() > 1,
                       bench::plans_with_made_base(preview), renamed);
  }
  std::printf("merges %zu: same base set as git %d; git's base unique %d, ours that one %d; several LCAs %d\n",
              merges.size(), same_bases, unique_git, unique_git_same, several);
  std::printf("files %d: same clean/conflict as git %d; ours conflict where git clean %d (%d with a single base); "
              "ours clean where git conflict %d; of these differences %d are files moved on one side\n",
              files_compared, agree, we_conflict_git_clean, we_conflict_git_clean_single_base, we_clean_git_conflict,
              renames_explain);
  std::printf("merges with several lowest common ancestors %d; files whose base side the base made from them "
              "decides %d\n",
              several, made_decides);
  std::printf("preview mean %.2f ms over %zu merges (best of 3 each); total %.0f ms, of which %.0f ms in merges "
              "with several lowest common ancestors (git's or ours); load %.2f\n",
              merges.empty() ? 0.0 : total_preview * 1000 / static_cast<double>(merges.size()), merges.size(),
              total_preview * 1000, several_preview * 1000, load());
  blocks.print(stdout);
}

// ---- 3. 10,000 versions in two lines ----

void two_lines(const fs::path& scratch) {
  std::printf("== 10,000 versions in two lines merging into each other every 50\n");
  constexpr int k_versions = 10'000;
  constexpr int k_every = 50;
  constexpr int k_files = 40;
  std::vector<Version> h;
  Files left_files, right_files;
  for (int f = 0; f < k_files; ++f) {
    left_files["src/f" + std::to_string(f)] = "line\n";
  }
  right_files = left_files;
  h.push_back({left_files, {}});
  int left = 0, right = 0;
  for (int i = 1; static_cast<int>(h.size()) < k_versions; ++i) {
    // Each line edits its own files; every k_every steps each merges the other's head.
    left_files["src/f" + std::to_string((i * 2) % k_files)] = "left " + std::to_string(i) + "\n";
    right_files["src/f" + std::to_string((i * 2 + 1) % k_files)] = "right " + std::to_string(i) + "\n";
    if (i % k_every == 0) {
      Files merged_left = left_files, merged_right = right_files;
      for (int f = 0; f < k_files; ++f) {
        const std::string path = "src/f" + std::to_string(f);
        (f % 2 == 0 ? merged_right : merged_left)[path] = (f % 2 == 0 ? left_files : right_files)[path];
      }
      left_files = merged_left;
      right_files = merged_right;
      h.push_back({left_files, {left, right}});
      h.push_back({right_files, {right, left}});
      left = static_cast<int>(h.size()) - 2;
      right = static_cast<int>(h.size()) - 1;
    } else {
      h.push_back({left_files, {left}});
      left = static_cast<int>(h.size()) - 1;
      h.push_back({right_files, {right}});
      right = static_cast<int>(h.size()) - 1;
    }
  }
  const auto start = Clock::now();
  const TwinRepos t = build_twins(scratch / "two_lines", h);
  std::printf("built %zu versions in %.1f s\n", h.size(), seconds_since(start));
  const std::string source = t.ids[static_cast<std::size_t>(right)];
  const std::string target = t.ids[static_cast<std::size_t>(left)];
  const std::vector<std::string> bases = must(merge::find_merge_bases(t.root, target, source), "bases");
  std::set<std::string> git_bases;
  for (const std::string& base : git_merge_bases(t.git, t.git_ids[static_cast<std::size_t>(left)],
                                                 t.git_ids[static_cast<std::size_t>(right)])) {
    git_bases.insert(base);
  }
  std::set<std::string> ours_as_git;
  for (const std::string& base : bases) {
    const auto at = std::find(t.ids.begin(), t.ids.end(), base) - t.ids.begin();
    ours_as_git.insert(t.git_ids[static_cast<std::size_t>(at)]);
  }
  const double engine = min_engine_preview(t.root, source, target, 5);
  double driver = 1e9;
  for (int i = 0; i < 5; ++i) {
    driver = std::min(driver, driver_preview(t.root, source, target).second);
  }
  const auto git_start = Clock::now();
  for (int i = 0; i < 5; ++i) {
    git_merge(t.git, t.git_ids[static_cast<std::size_t>(left)], t.git_ids[static_cast<std::size_t>(right)]);
  }
  const double git = seconds_since(git_start) / 5;
  std::printf("bases %zu, %s git's\n", bases.size(), ours_as_git == git_bases ? "the same as" : "NOT the same as");
  std::printf("preview of the two heads: engine %.1f ms, driver %.1f ms (target 200 ms: %s); git merge-tree "
              "%.1f ms; driver/git %.2f; load %.2f\n",
              engine * 1000, driver * 1000, driver <= 0.2 ? "PASS" : "FAIL", git * 1000, driver / git, load());
}

// ---- 4. crossed histories merged through a made base ----

// Two lines that merge into each other every `every` steps (one version per line a step), over
// `versions` versions. a.txt and b.txt take turns: between two crossings one line rewrites a
// line of a.txt and the other a line of b.txt, and at the next crossing they swap. The two heads'
// lowest common ancestors then disagree on both files at every level, and only a base made from
// them (recursively, down to the first crossing) merges the two files cleanly, as git does.
struct CrossedLines {
  std::vector<Version> history;
  int left = 0;
  int right = 0;
};

CrossedLines crossed_lines(int versions, int every) {
  auto text = [](const std::string& tag, int line) {
    std::string out;
    for (int i = 0; i < 20; ++i) {
      out += i == line ? tag + "\n" : "line " + std::to_string(i) + "\n";
    }
    return out;
  };
  CrossedLines c;
  Files left = {{"a.txt", text("start", 5)}, {"b.txt", text("start", 12)}, {"notes/left", "0\n"},
                {"notes/right", "0\n"}};
  Files right = left;
  c.history.push_back({left, {}});
  int period = 0;
  for (int i = 1; static_cast<int>(c.history.size()) < versions; ++i) {
    // In even periods the left line owns a.txt and the right line b.txt; in odd ones the other way.
    const bool left_owns_a = period % 2 == 0;
    if (i % every == 0) {
      // A crossing changes nothing of its own: each side keeps what it owned this period and
      // takes the rest from the other, as a clean merge would.
      Files merged = left_owns_a ? left : right;
      merged["b.txt"] = (left_owns_a ? right : left)["b.txt"];
      merged["notes/left"] = left["notes/left"];
      merged["notes/right"] = right["notes/right"];
      left = right = merged;
      c.history.push_back({left, {c.left, c.right}});
      c.history.push_back({right, {c.right, c.left}});
      c.left = static_cast<int>(c.history.size()) - 2;
      c.right = static_cast<int>(c.history.size()) - 1;
      ++period;
    } else {
      (left_owns_a ? left : right)["a.txt"] = text((left_owns_a ? "left " : "right ") + std::to_string(i), 5);
      (left_owns_a ? right : left)["b.txt"] = text((left_owns_a ? "right " : "left ") + std::to_string(i), 12);
      left["notes/left"] = std::to_string(i) + "\n";
      right["notes/right"] = std::to_string(i) + "\n";
      c.history.push_back({left, {c.left}});
      c.left = static_cast<int>(c.history.size()) - 1;
      c.history.push_back({right, {c.right}});
      c.right = static_cast<int>(c.history.size()) - 1;
    }
  }
  return c;
}

void crossed_two_lines(const fs::path& scratch) {
  std::printf("== 20,000 versions in two lines merging into each other every 30, a.txt and b.txt taking turns\n");
  const CrossedLines c = crossed_lines(20'000, 30);
  const auto start = Clock::now();
  const TwinRepos t = build_twins(scratch / "crossed_lines", c.history);
  std::printf("built %zu versions in %.1f s\n", c.history.size(), seconds_since(start));
  const std::string source = t.ids[static_cast<std::size_t>(c.right)];
  const std::string target = t.ids[static_cast<std::size_t>(c.left)];
  const std::string git_target = t.git_ids[static_cast<std::size_t>(c.left)];
  const std::string git_source = t.git_ids[static_cast<std::size_t>(c.right)];
  std::printf("root %s source %s target %s\n", t.root.c_str(), source.c_str(), target.c_str());
  const auto [preview, first] = driver_preview(t.root, source, target);
  const GitMerge git = git_merge(t.git, git_target, git_source);
  bool same = git.conflicted.empty() && preview["conflictCount"] == 0;
  for (const char* path : {"a.txt", "b.txt"}) {
    const nlohmann::json* file = preview_file(preview, path);
    const std::string git_text =
        capture("git -C " + quoted(t.git.string()) + " cat-file blob " + git.tree + ":" + path);
    const std::string status = file != nullptr ? (*file)["status"].get<std::string>() : "absent";
    const bool text_same = file != nullptr && status != "Conflict" && (*file)["mergedContent"].is_string() &&
                           (*file)["mergedContent"].get<std::string>() == git_text;
    same = same && text_same;
    std::printf("  %s: %s, %s git's merge\n", path, status.c_str(), text_same ? "byte for byte" : "NOT");
  }
  std::printf("  mergeBases %zu\n", preview.contains("mergeBases") ? preview["mergeBases"].size() : 1);
  double driver = first;
  for (int i = 0; i < 4; ++i) {
    driver = std::min(driver, driver_preview(t.root, source, target).second);
  }
  double git_time = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto git_start = Clock::now();
    git_merge(t.git, git_target, git_source);
    git_time = std::min(git_time, seconds_since(git_start));
  }
  const double target_time = std::max(git_time, 0.3);
  std::printf("  %s; driver %.0f ms, git merge-tree %.0f ms (best of 5), target %.0f ms: %s; load %.2f\n",
              same ? "PASS: git's result" : "FAIL: not git's result", driver * 1000, git_time * 1000,
              target_time * 1000, driver <= target_time ? "PASS" : "FAIL", load());
}

// A criss-cross whose two lines resolved the same conflict differently: f is a conflict, and its
// base side is the base made from the two conflicting versions, holding their conflict (git's
// virtual base, with our short id where git names the ancestor by its own), so the dialog offers
// no base pick.
void criss_cross_conflict(const fs::path& scratch) {
  std::printf("== a criss-cross whose lines resolved one conflict differently, through the driver\n");
  std::vector<Version> h;
  h.push_back({{{"f", "1\n2\n3\n"}}, {}});              // 0 r
  h.push_back({{{"f", "1\na\n3\n"}}, {0}});             // 1 a
  h.push_back({{{"f", "1\nb\n3\n"}}, {0}});             // 2 b
  h.push_back({{{"f", "1\nk1\n3\n"}}, {1, 2}});         // 3 k1: a's line resolved one way
  h.push_back({{{"f", "1\nk2\n3\n"}}, {2, 1}});         // 4 k2: the other way
  h.push_back({{{"f", "1\nk1\n3\nsource\n"}}, {3}});    // 5 source
  h.push_back({{{"f", "1\nk2\n3\n"}}, {4}});            // 6 target
  const TwinRepos t = build_twins(scratch / "criss_cross", h);
  const auto [preview, took] = driver_preview(t.root, t.ids[5], t.ids[6]);
  const nlohmann::json* file = preview_file(preview, "f");
  const GitMerge git = git_merge(t.git, t.git_ids[6], t.git_ids[5]);
  // git's virtual base of f: stage 1 of its conflict.
  std::string git_base;
  for (const std::string& line : lines_of(capture("git -C " + quoted(t.git.string()) +
                                                  " -c merge.conflictStyle=diff3 merge-tree --write-tree " +
                                                  t.git_ids[6] + " " + t.git_ids[5]))) {
    std::istringstream fields(line);
    std::string mode, id, stage, path;
    if (fields >> mode >> id >> stage >> path && stage == "1" && path == "f") {
      git_base = capture("git -C " + quoted(t.git.string()) + " cat-file blob " + id);
    }
  }
  // The inner base's name: git's abbreviated id in git's, our short id in ours.
  auto base_label = [](const std::string& text) {
    const std::size_t at = text.find("||||||||| ");
    return at == std::string::npos ? std::string() : text.substr(at + 10, text.find('\n', at) - at - 10);
  };
  std::string ours_as_git = file != nullptr && (*file)["baseContent"].is_string()
                                ? (*file)["baseContent"].get<std::string>()
                                : std::string();
  const std::string our_label = base_label(ours_as_git);
  const bool our_label_is_ours = our_label == store::short_hash(t.ids[0]);
  if (!our_label.empty()) {
    ours_as_git.replace(ours_as_git.find(our_label), our_label.size(), base_label(git_base));
  }
  const bool conflict = file != nullptr && (*file)["status"] == "Conflict" && git.conflicted.count("f") != 0;
  const bool base_conflicted = file != nullptr && (*file)["baseConflicted"] == true;
  const bool same_base = !git_base.empty() && ours_as_git == git_base && our_label_is_ours;
  std::printf("f: %s, baseConflicted %s, base %s git's virtual base (the ancestor's id aside): %s; driver %.0f ms, "
              "load %.2f\n",
              file != nullptr ? (*file)["status"].get<std::string>().c_str() : "absent",
              base_conflicted ? "true" : "false", same_base ? "equal to" : "NOT equal to",
              file != nullptr ? (*file)["baseContent"].dump().c_str() : "", took * 1000, load());
  std::printf("  %s\n", conflict && base_conflicted && same_base ? "PASS: a conflict, no base pick, git's base"
                                                                 : "FAIL");
}

// A log of about `bytes` bytes in lines like a server's, from a fixed generator.
std::vector<std::string> log_lines(std::size_t bytes, std::uint32_t seed) {
  std::vector<std::string> lines;
  std::size_t size = 0;
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (std::size_t i = 0; size < bytes; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "2026-12-05 12:%02zu INFO worker-%u handled request %zu in %u ms\n", i % 60,
                  next() % 8, 1000 + i, next() % 500);
    lines.emplace_back(line);
    size += lines.back().size();
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
  }
  return out;
}

std::string with_lines_changed(std::vector<std::string> lines, std::initializer_list<double> where) {
  for (const double at : where) {
    const std::size_t i = static_cast<std::size_t>(at * static_cast<double>(lines.size()));
    lines[i] = "2026-12-05 13:00 WARN changed line " + std::to_string(i) + "\n";
  }
  return joined(lines);
}

struct TimedRun {
  double seconds = 1e9;
  long peak_kb = 0;
  nlohmann::json reply;
};

// The preview through the driver under /usr/bin/time: the best wall time of `runs`, and the
// largest peak memory seen.
TimedRun timed_driver(const fs::path& root, const std::string& source, const std::string& target,
                      const fs::path& scratch, int runs) {
  TimedRun best;
  const nlohmann::json args = {{"path", root.string()}, {"source", source}, {"target", target}};
  const fs::path measure = scratch / "time.out";
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    int status = 0;
    const std::string out = capture("/usr/bin/time -f %M -o " + quoted(measure.string()) + " " +
                                        quoted(driver_path().string()) + " lirn_merge_preview " + quoted(args.dump()),
                                    &status);
    const double took = seconds_since(start);
    if (status != 0) {
      std::fprintf(stderr, "driver failed: %s\n", out.c_str());
      std::exit(1);
    }
    std::ifstream in(measure);
    long kb = 0;
    in >> kb;
    best.seconds = std::min(best.seconds, took);
    best.peak_kb = std::max(best.peak_kb, kb);
    best.reply = nlohmann::json::parse(out);
  }
  return best;
}

TimedRun timed_git(const fs::path& git, const std::string& ours, const std::string& theirs, const fs::path& scratch,
                   int runs) {
  TimedRun best;
  const fs::path measure = scratch / "time.out";
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    capture("/usr/bin/time -f %M -o " + quoted(measure.string()) + " git -C " + quoted(git.string()) +
            " -c merge.conflictStyle=diff3 merge-tree --write-tree " + ours + " " + theirs + " > /dev/null");
    best.seconds = std::min(best.seconds, seconds_since(start));
    std::ifstream in(measure);
    long kb = 0;
    in >> kb;
    best.peak_kb = std::max(best.peak_kb, kb);
  }
  return best;
}

// A crossed history over a 40 MB log: its two lowest common ancestors changed the log apart (at
// 20 % and 40 %), the two heads change it again apart (60 % and 80 %). Beside it the same merge
// with one base that already holds both first changes: the made base costs one more text merge
// of the log, and the preview must stay within twice the single base's time and memory.
void crossed_big_log(const fs::path& scratch) {
  std::printf("== a crossed history over a 40 MB log, beside the same merge with one base (whole processes)\n");
  const std::vector<std::string> lines = log_lines(40'000'000, 6);
  std::vector<Version> h;
  h.push_back({{{"server.log", joined(lines)}}, {}});                                     // 0 r
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2})}}, {0}});                 // 1 a
  h.push_back({{{"server.log", with_lines_changed(lines, {0.4})}}, {0}});                 // 2 b
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2, 0.4})}}, {1, 2}});         // 3 k1
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2, 0.4})}}, {2, 1}});         // 4 k2
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2, 0.4, 0.6})}}, {3}});       // 5 target
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2, 0.4, 0.8})}}, {4}});       // 6 source
  // The single base: one version holding both first changes, and the same two heads' files.
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2, 0.4})}, {"one", "base\n"}}, {}});  // 7 m
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2, 0.4, 0.6})}, {"one", "base\n"}}, {7}});  // 8
  h.push_back({{{"server.log", with_lines_changed(lines, {0.2, 0.4, 0.8})}, {"one", "base\n"}}, {7}});  // 9
  const auto start = Clock::now();
  const TwinRepos t = build_twins(scratch / "crossed_log", h);
  std::printf("built in %.1f s: %s, source %s, target %s\n", seconds_since(start), t.root.c_str(), t.ids[6].c_str(),
              t.ids[5].c_str());
  // Taken in turns, so that a change of the machine's load falls on both alike.
  constexpr int k_runs = 5;
  TimedRun crossed, single;
  for (int i = 0; i < k_runs; ++i) {
    for (auto [run, source, target] : {std::tuple{&crossed, 6, 5}, std::tuple{&single, 9, 8}}) {
      const TimedRun once = timed_driver(t.root, t.ids[static_cast<std::size_t>(source)],
                                         t.ids[static_cast<std::size_t>(target)], scratch, 1);
      run->seconds = std::min(run->seconds, once.seconds);
      run->peak_kb = std::max(run->peak_kb, once.peak_kb);
      run->reply = once.reply;
    }
  }
  const TimedRun git_crossed = timed_git(t.git, t.git_ids[5], t.git_ids[6], scratch, k_runs);
  const TimedRun git_single = timed_git(t.git, t.git_ids[8], t.git_ids[9], scratch, k_runs);
  const GitMerge git = git_merge(t.git, t.git_ids[5], t.git_ids[6]);
  const nlohmann::json* file = preview_file(crossed.reply, "server.log");
  const bool clean = file != nullptr && (*file)["status"] == "AutoMerged" && git.conflicted.empty();
  // The cut record carries no merged text; the merge itself is compared through the engine.
  const merge::MergePlan plan = must(merge::plan_merge(t.root, t.ids[6], t.ids[5], snapshot::EntryNames::AsStored),
                                     "plan");
  const std::string git_bytes =
      capture("git -C " + quoted(t.git.string()) + " cat-file blob " + git.tree + ":server.log");
  bool same_bytes = false;
  for (const merge::PlannedFile& planned : plan.files) {
    if (planned.path == "server.log") {
      same_bytes = planned.merged_bytes == git_bytes;
    }
  }
  const double time_ratio = crossed.seconds / single.seconds;
  const double memory_ratio = static_cast<double>(crossed.peak_kb) / static_cast<double>(single.peak_kb);
  std::printf("crossed: server.log %s, %s git's merge byte for byte; mergeBases %zu\n",
              file != nullptr ? (*file)["status"].get<std::string>().c_str() : "absent",
              same_bytes ? "equal to" : "NOT equal to", crossed.reply["mergeBases"].size());
  std::printf("preview, crossed: %.2f s, %.0f MiB; one base: %.2f s, %.0f MiB; ratios %.2f time, %.2f memory "
              "(target at most 2): %s; load %.2f\n",
              crossed.seconds, static_cast<double>(crossed.peak_kb) / 1024, single.seconds,
              static_cast<double>(single.peak_kb) / 1024, time_ratio, memory_ratio,
              clean && same_bytes && time_ratio <= 2 && memory_ratio <= 2 ? "PASS" : "FAIL", load());
  std::printf("git merge-tree, crossed: %.2f s, %.0f MiB; one base: %.2f s, %.0f MiB; load %.2f\n",
              git_crossed.seconds, static_cast<double>(git_crossed.peak_kb) / 1024, git_single.seconds,
              static_cast<double>(git_single.peak_kb) / 1024, load());
}

// Random crossed histories against git: lines that branch and merge into each other at random,
// whose merges take either side's files or write new ones (as a hand-resolved merge does), over
// text files edited line by line, files deleted and added again, and a binary file. Every pair of
// versions whose lowest common ancestors are several is previewed through the engine and merged
// by git; each file must come out clean or in conflict alike, and a clean file with git's bytes.
void random_crossed(const fs::path& scratch, int histories) {
  std::printf("== random crossed histories against git\n");
  std::mt19937 random(37);
  int pairs = 0, several = 0, files = 0, differ = 0, clean_differ = 0, made = 0, made_conflicted = 0, conflicts = 0;
  for (int round = 0; round < histories; ++round) {
    constexpr int k_versions = 40;
    constexpr int k_lines = 3;
    const std::vector<std::string> pool = {"a", "b", "c", "d"};
    auto fresh = [](const std::string& path) {
      std::string text;
      for (int i = 1; i <= 8; ++i) {
        text += path + "." + std::to_string(i) + "\n";
      }
      return text;
    };
    auto edit = [&](Files files) {
      const int what = static_cast<int>(random() % 10);
      const std::string path = "f" + std::to_string(random() % 3);
      if (what == 0) {
        files.erase(path);
      } else if (what == 1) {
        files["bin"] = std::string("\0\xff", 2) + pool[random() % pool.size()];
      } else {
        std::vector<std::string> lines;
        std::istringstream in(files.count(path) != 0 ? files[path] : fresh(path));
        for (std::string line; std::getline(in, line);) {
          lines.push_back(line);
        }
        // Lines of each file its own, so that git never takes one file for another moved.
        lines[random() % lines.size()] = path + pool[random() % pool.size()] + std::to_string(random() % 3);
        std::string text;
        for (const std::string& line : lines) {
          text += line + "\n";
        }
        files[path] = text;
      }
      return files;
    };
    std::vector<Version> h;
    h.push_back({{{"f0", fresh("f0")}, {"f1", fresh("f1")}}, {}});
    std::vector<int> heads(k_lines, 0);
    while (static_cast<int>(h.size()) < k_versions) {
      const int line = static_cast<int>(random() % k_lines);
      const int head = heads[static_cast<std::size_t>(line)];
      if (random() % 3 == 0) {
        // Merge another line's head in: its files taken from either side, or from both by file,
        // and sometimes edited further.
        const int other = heads[random() % k_lines];
        if (other == head) {
          continue;
        }
        Files merged = h[static_cast<std::size_t>(head)].files;
        for (const auto& [path, content] : h[static_cast<std::size_t>(other)].files) {
          if (random() % 2 == 0) {
            merged[path] = content;
          }
        }
        if (random() % 2 == 0) {
          merged = edit(merged);
        }
        h.push_back({merged, {head, other}});
      } else {
        h.push_back({edit(h[static_cast<std::size_t>(head)].files), {head}});
      }
      heads[static_cast<std::size_t>(line)] = static_cast<int>(h.size()) - 1;
    }
    const TwinRepos t = build_twins(scratch / ("random" + std::to_string(round)), h);
    for (int target = 0; target < k_versions; target += 1) {
      for (int source = target + 1; source < k_versions; source += 1) {
        const auto bases = merge::find_merge_bases(t.root, t.ids[static_cast<std::size_t>(target)],
                                                   t.ids[static_cast<std::size_t>(source)]);
        if (!bases || bases->size() < 2) {
          continue;
        }
        ++several;
        const repo::MergePreview preview = must(
            repo::build_merge_preview(t.root, t.ids[static_cast<std::size_t>(source)],
                                      t.ids[static_cast<std::size_t>(target)]),
            "preview");
        // Files this alike are renames to git; ours knows none, and that is not what is compared.
        const GitMerge git = git_merge(t.git, t.git_ids[static_cast<std::size_t>(target)],
                                       t.git_ids[static_cast<std::size_t>(source)], "-c merge.renames=false");
        ++pairs;
        const merge::MergePlan plan =
            must(merge::plan_merge(t.root, t.ids[static_cast<std::size_t>(source)],
                                   t.ids[static_cast<std::size_t>(target)], snapshot::EntryNames::AsStored),
                 "plan");
        for (const merge::PlannedFile& file : plan.files) {
          made += file.base_made ? 1 : 0;
          made_conflicted += file.base_conflicted ? 1 : 0;
        }
        for (const repo::MergeFilePreview& file : preview.files) {
          conflicts += file.status == "Conflict" ? 1 : 0;
          ++files;
          const bool ours_conflict = file.status == "Conflict";
          const bool git_conflict = git.conflicted.count(file.path) != 0;
          std::string why;
          if (ours_conflict != git_conflict) {
            why = ours_conflict ? "ours a conflict, git's clean" : "ours clean, git's a conflict";
          } else if (!ours_conflict) {
            int status = 0;
            const std::string git_bytes = capture("git -C " + quoted(t.git.string()) + " cat-file blob " + git.tree +
                                                      ":" + file.path + " 2>/dev/null",
                                                  &status);
            const std::optional<std::string> ours =
                file.merged_content ? file.merged_content : file.merged_content_base64;
            const bool same = status == 0 ? file.merged_content == git_bytes ||
                                                (file.merged_content_base64 && !file.merged_content)
                                          : !ours;
            if (!same) {
              why = "clean on both, other bytes";
              ++clean_differ;
            }
          }
          if (!why.empty()) {
            ++differ;
            if (differ <= 10) {
              std::printf("  differs: history %d, v%d into v%d, %s: %s (%zu bases)\n", round, source, target,
                          file.path.c_str(), why.c_str(), bases->size());
            }
          }
        }
      }
    }
  }
  std::printf("%d histories: %d pairs with several lowest common ancestors, %d files (%d conflicts; %d on a base made "
              "by a text merge, %d of them holding the ancestors' conflict); %d differ from git (%d clean with other "
              "bytes); load %.2f\n",
              histories, several, files, conflicts, made, made_conflicted, differ, clean_differ, load());
}

}  // namespace

// Only the timing of one preview of an existing repository, for profiling the search.
int time_one(const fs::path& root, const std::string& source, const std::string& target) {
  double bases = 1e9;
  for (int i = 0; i < 10; ++i) {
    const auto start = Clock::now();
    must(merge::find_merge_bases(root, target, source), "bases");
    bases = std::min(bases, seconds_since(start));
  }
  const double preview = min_engine_preview(root, source, target, 10);
  std::printf("find_merge_bases %.1f ms, preview %.1f ms (best of 10), load %.2f\n", bases * 1000, preview * 1000,
              load());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--time") {
    return time_one(argv[2], argv[3], argv[4]);
  }
  if (argc >= 3 && std::string(argv[1]) == "--crossed") {
    // The crossed histories alone: each case whose name follows, or all of them.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path scratch = argv[2];
    fs::create_directories(scratch);
    std::set<std::string> only(argv + 3, argv + argc);
    auto wanted = [&only](const char* name) { return only.empty() || only.count(name) != 0; };
    if (wanted("criss-cross")) {
      criss_cross_conflict(scratch);
    }
    if (wanted("two-lines")) {
      crossed_two_lines(scratch);
    }
    if (wanted("log")) {
      crossed_big_log(scratch);
    }
    if (wanted("random")) {
      random_crossed(scratch, 20);
    }
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--driven") {
    // Random crossed histories made through the driver, against git merge -s recursive.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path scratch = argv[2];
    fs::create_directories(scratch);
    const int graphs = argc > 3 ? std::atoi(argv[3]) : 300;
    const auto start = Clock::now();
    std::printf("== %d random crossed histories made through the driver, against git merge -s recursive; load %.2f\n",
                graphs, load());
    bench::driven::Graphs(scratch, driver_path(), argc > 4 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 41)
        .run(graphs);
    std::printf("%.0f s; load %.2f\n", seconds_since(start), load());
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--replay") {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    replay(argv[2], argc > 3 ? fs::path(argv[3]) : fs::path("/work/main"));
    return 0;
  }
  if (argc > 1 && std::string(argv[1]).rfind("--", 0) == 0) {
    // An option without its folder: not a scratch folder to fill.
    std::fprintf(stderr, "%s: %s needs its arguments (see the top of merge_base_bench.cpp)\n", argv[0], argv[1]);
    return 2;
  }
  const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "merge_base_bench";
  const fs::path source_repo = argc > 2 ? fs::path(argv[2]) : fs::path("/work/main");
  fs::create_directories(scratch);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("load %.2f\n", load());
  small_histories(scratch);
  replay(scratch, source_repo);
  two_lines(scratch);
  criss_cross_conflict(scratch);
  crossed_two_lines(scratch);
  crossed_big_log(scratch);
  return 0;
}

// The version graph of a long history against `git log --name-status` on the same history.
// 10,000 versions over a 5,000-file tree (10 folders of 10 folders of 50 files); each version
// changes one to three files, every tenth adds one and every fifteenth deletes one. git's side
// is packed (`git gc`), as git keeps a history.
//
// Two figures, each the median of interleaved runs beside git's:
//   first call   a whole process drawing the graph (nuvek-invoke lirn_tree), which learns
//                everything from the store;
//   repeat call  the command run again inside one long-running program (the dispatcher, as the
//                window runs it), which reads only what changed since.
// Both sides run with this process's environment (say GLIBC_TUNABLES when comparing).
// Run: build/bench/graph_bench [scratch folder] [path of nuvek-invoke]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"
#include "tree/graph.hpp"
#include "tree/graph_json.hpp"

namespace fs = std::filesystem;
using namespace lirn_gui_lib;
using engine::ObjectType;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_versions = 10000;
constexpr int k_top = 10;
constexpr int k_sub = 10;
constexpr int k_files = 50;
constexpr std::int64_t k_first_time = 1700000000;
constexpr int k_runs = 7;

// User plus system time of this process (RUSAGE_SELF) or of its finished children.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void run_or_die(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// The store's own encoding and file layout, written without the fsync of each object: the
// history is scratch data, and 70,000 synced writes would dwarf what is measured.
std::string put(const fs::path& root, ObjectType type, const std::string& content) {
  const std::string id = engine::object::hash_object(type, content);
  const fs::path path = engine::store::object_path(root, id);
  if (!fs::exists(path)) {
    fs::create_directories(path.parent_path());
    const auto compressed = engine::store::zlib_compress(engine::object::build_raw_bytes(type, content));
    std::ofstream(path, std::ios::binary) << *compressed;
  }
  return id;
}

// The history as both programs receive it: a path -> content map per version, applied as edits.
struct Edit {
  std::string path;
  std::optional<std::string> content;  // absent: deleted
};

std::string content_for(const std::string& path, int version) {
  std::string text = path + " as of version " + std::to_string(version) + "\n";
  for (int line = 0; line < 6; ++line) {
    text += "line " + std::to_string(line) + " of " + path + " keeps some ordinary text here\n";
  }
  return text;
}

std::vector<std::vector<Edit>> make_history() {
  std::mt19937 random(4242);
  std::vector<std::string> paths;
  std::vector<std::vector<Edit>> history(1);
  for (int t = 0; t < k_top; ++t) {
    for (int s = 0; s < k_sub; ++s) {
      for (int f = 0; f < k_files; ++f) {
        paths.push_back("dir" + std::to_string(t) + "/sub" + std::to_string(s) + "/file" + std::to_string(f) + ".txt");
        history[0].push_back({paths.back(), content_for(paths.back(), 0)});
      }
    }
  }
  for (int v = 1; v < k_versions; ++v) {
    std::vector<Edit> edits;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      const std::string& path = paths[random() % paths.size()];
      edits.push_back({path, content_for(path, v)});
    }
    if (v % 10 == 0) {
      paths.push_back("dir" + std::to_string(random() % k_top) + "/sub" + std::to_string(random() % k_sub) +
                      "/added" + std::to_string(v) + ".txt");
      edits.push_back({paths.back(), content_for(paths.back(), v)});
    }
    if (v % 15 == 0) {
      const std::size_t victim = random() % paths.size();
      edits.push_back({paths[victim], std::nullopt});
      paths.erase(paths.begin() + static_cast<long>(victim));
    }
    history.push_back(std::move(edits));
  }
  return history;
}

// Our store, rebuilding only the folders a version touched.
void write_lirn(const fs::path& root, const std::vector<std::vector<Edit>>& history) {
  fs::remove_all(root);
  fs::create_directories(engine::store::lirn_path(root) / "objects");
  using Folder = std::map<std::string, std::string>;  // name -> blob id
  std::map<std::string, std::map<std::string, Folder>> files;  // top -> sub -> folder
  std::map<std::string, std::map<std::string, std::string>> sub_trees;
  std::map<std::string, std::string> top_trees;
  std::string parent;
  for (std::size_t v = 0; v < history.size(); ++v) {
    std::map<std::string, std::map<std::string, bool>> touched;
    for (const Edit& edit : history[v]) {
      const auto a = edit.path.find('/');
      const auto b = edit.path.find('/', a + 1);
      const std::string top = edit.path.substr(0, a);
      const std::string sub = edit.path.substr(a + 1, b - a - 1);
      const std::string name = edit.path.substr(b + 1);
      if (edit.content) {
        files[top][sub][name] = put(root, ObjectType::Blob, *edit.content);
      } else {
        files[top][sub].erase(name);
      }
      touched[top][sub] = true;
    }
    for (const auto& [top, subs] : touched) {
      for (const auto& [sub, unused] : subs) {
        std::vector<engine::TreeEntry> entries;
        for (const auto& [name, id] : files[top][sub]) {
          entries.push_back({"blob", id, name});
        }
        sub_trees[top][sub] = put(root, ObjectType::Tree, engine::object::build_tree_content(entries));
      }
      std::vector<engine::TreeEntry> entries;
      for (const auto& [sub, id] : sub_trees[top]) {
        entries.push_back({"tree", id, sub});
      }
      top_trees[top] = put(root, ObjectType::Tree, engine::object::build_tree_content(entries));
    }
    std::vector<engine::TreeEntry> entries;
    for (const auto& [top, id] : top_trees) {
      entries.push_back({"tree", id, top});
    }
    const std::string tree = put(root, ObjectType::Tree, engine::object::build_tree_content(entries));
    engine::CommitData commit{tree, {}, "version " + std::to_string(v), k_first_time + static_cast<std::int64_t>(v)};
    if (!parent.empty()) {
      commit.parents.push_back(parent);
    }
    parent = put(root, ObjectType::Commit, engine::object::build_commit_content(commit));
  }
  std::ofstream(engine::store::lirn_path(root) / "CURRENT") << parent << "\n";
}

// The same history through `git fast-import`, which leaves it packed, as git keeps histories.
void write_git(const fs::path& root, const std::vector<std::vector<Edit>>& history) {
  fs::remove_all(root);
  fs::create_directories(root);
  {
    std::ofstream stream(root / "import");
    int mark = 0;
    for (std::size_t v = 0; v < history.size(); ++v) {
      std::vector<std::pair<const Edit*, int>> marks;
      for (const Edit& edit : history[v]) {
        if (edit.content) {
          stream << "blob\nmark :" << ++mark << "\ndata " << edit.content->size() << "\n" << *edit.content << "\n";
          marks.emplace_back(&edit, mark);
        } else {
          marks.emplace_back(&edit, 0);
        }
      }
      const std::string message = "version " + std::to_string(v);
      stream << "commit refs/heads/main\ncommitter Bench <bench@example.invalid> "
             << k_first_time + static_cast<std::int64_t>(v) << " +0000\ndata " << message.size() << "\n"
             << message << "\n";
      for (const auto& [edit, blob] : marks) {
        if (blob != 0) {
          stream << "M 100644 :" << blob << " " << edit->path << "\n";
        } else {
          stream << "D " << edit->path << "\n";
        }
      }
      stream << "\n";
    }
  }
  const std::string in_repo = "cd '" + root.string() + "' && ";
  run_or_die(in_repo + "git init -q -b main . && git fast-import --quiet < import && rm import && git gc -q");
}


double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall and processor time of a shell command (its children's user plus system time).
std::pair<double, double> time_command(const std::string& command) {
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds(RUSAGE_CHILDREN);
  run_or_die(command);
  return {seconds_since(start), cpu_seconds(RUSAGE_CHILDREN) - cpu_start};
}

// One command through the dispatcher, as the window's program runs it; the reply's JSON text.
std::string dispatch(lib::Dispatcher& dispatcher, const std::string& name, const std::string& args) {
  std::promise<std::pair<bool, std::string>> answered;
  auto answer = answered.get_future();
  {
    lib::Reply reply([&answered](bool ok, std::string payload) { answered.set_value({ok, std::move(payload)}); });
    if (!dispatcher.handle(name, args, reply)) {
      reply.reject("unknown command");
    }
  }
  auto [ok, payload] = answer.get();
  if (!ok) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), payload.c_str());
    std::exit(1);
  }
  return payload;
}

std::string load_text() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) {
    return "unknown";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "nuvek-graph-bench";
  const fs::path invoke = argc > 2 ? fs::path(argv[2]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "nuvek-invoke";
  fs::create_directories(scratch);
  if (std::system("git --version >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "git is needed for the comparison\n");
    return 1;
  }
  if (!fs::exists(invoke)) {
    std::fprintf(stderr, "no %s: build the nuvek-invoke target or name it as the second argument\n", invoke.c_str());
    return 1;
  }
  auto start = Clock::now();
  // The history is kept for reruns: it is the same every time.
  if (!fs::exists(scratch / "ready")) {
    const auto history = make_history();
    write_lirn(scratch / "lirn", history);
    write_git(scratch / "git", history);
    std::ofstream(scratch / "ready") << "1\n";
  }
  std::printf("history: %d versions over %d files, ready in %.1f s\n", k_versions, k_top * k_sub * k_files,
              seconds_since(start));
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::printf("allocator settings (both sides): GLIBC_TUNABLES=%s\n", tunables != nullptr ? tunables : "(unset)");
  std::printf("load before: %s\n", load_text().c_str());

  const fs::path lirn = scratch / "lirn";
  const std::string args = lib::to_compact(lib::Json{{"path", lirn.string()}});
  const std::string ours_command = "'" + invoke.string() + "' lirn_tree '" + args + "' > /dev/null";
  const std::string git_command = "cd '" + (scratch / "git").string() + "' && git log --name-status main > /dev/null";

  // The page cache holds both stores, as it would for a user reopening the graph: one unmeasured
  // run each first. Then the two alternate, so a change of load hits both alike.
  time_command(ours_command);
  time_command(git_command);
  std::vector<double> ours_wall, ours_cpu, git_wall, git_cpu;
  for (int run = 0; run < k_runs; ++run) {
    const auto [ow, oc] = time_command(ours_command);
    const auto [gw, gc] = time_command(git_command);
    ours_wall.push_back(ow);
    ours_cpu.push_back(oc);
    git_wall.push_back(gw);
    git_cpu.push_back(gc);
  }

  // Inside one long-running program: the first call learns, the repeats are timed, each beside a
  // git run.
  lib::Dispatcher dispatcher;
  start = Clock::now();
  const std::string learnt = dispatch(dispatcher, "lirn_tree", args);
  const double learning = seconds_since(start);
  std::vector<double> repeat_wall, repeat_cpu, git_wall2;
  std::string repeated;
  for (int run = 0; run < k_runs; ++run) {
    start = Clock::now();
    const double cpu_start = cpu_seconds(RUSAGE_SELF);
    repeated = dispatch(dispatcher, "lirn_tree", args);
    repeat_wall.push_back(seconds_since(start));
    repeat_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu_start);
    git_wall2.push_back(time_command(git_command).first);
  }
  // Where a repeat call's time goes: the reply's text as the command makes it; the rest is the
  // dispatcher's.
  std::vector<double> part_text;
  for (int run = 0; run < k_runs; ++run) {
    start = Clock::now();
    const auto text = tree::graph::build_commit_graph_text(lirn);
    part_text.push_back(seconds_since(start));
  }
  // The same answer as a process that learnt nothing before.
  tree::graph::GraphCache fresh;
  const auto graph = tree::graph::build_commit_graph(lirn, fresh);
  if (!graph) {
    std::fprintf(stderr, "graph failed: %s\n", graph.error().message().c_str());
    return 1;
  }
  const std::string fresh_text = lib::to_compact(tree::graph::to_json(*graph));
  if (repeated != fresh_text || learnt != fresh_text) {
    std::fprintf(stderr, "the repeat call's answer differs from a fresh one\n");
    return 1;
  }
  std::uint64_t changes = 0;
  for (const auto& node : graph->nodes) {
    changes += node.change_count;
  }
  std::printf("graph: %zu versions, %llu file changes, %zu bytes of JSON; cache holds about %.1f MB\n",
              graph->nodes.size(), static_cast<unsigned long long>(changes), fresh_text.size(),
              static_cast<double>(tree::graph::GraphCache::shared().bytes_held()) / 1e6);

  const double git = median(git_wall);
  std::printf("medians of %d interleaved runs (wall; processor time in brackets):\n", k_runs);
  std::printf("  git log --name-status (packed): %.3f s [%.3f s]\n", git, median(git_cpu));
  std::printf("  first call, whole process:      %.3f s [%.3f s]  ratio %.2fx (target at most 1.00x)\n",
              median(ours_wall), median(ours_cpu), median(ours_wall) / git);
  std::printf("  first call inside the program:  %.3f s (one run)\n", learning);
  std::printf("  repeat call inside the program: %.3f s [%.3f s]  ratio %.3fx of git's %.3f s (target at most 0.10x)\n",
              median(repeat_wall), median(repeat_cpu), median(repeat_wall) / median(git_wall2), median(git_wall2));
  std::printf("    of which the reply's text %.3f s\n", median(part_text));
  std::printf("  processor time, first call / git: %.2fx\n", median(ours_cpu) / median(git_cpu));
  std::printf("load after: %s\n", load_text().c_str());
  return 0;
}

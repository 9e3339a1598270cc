// Shared set-up of the merge benchmarks that drive the command driver (nuvek-invoke) against git:
// a case's three versions (base, target, source) saved in a NUVEK repository and committed in a
// git one side by side, git's diff3 text of their merge, and the small helpers around them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "bench_tree.hpp"
#include "diff3_oracle.hpp"

namespace bench {

// glibc's allocator as the program tunes itself (lib/allocator.cpp), given to git as well. Every
// setting needs its whole name: a short one is skipped, and the trim threshold set alone fixes the
// mapping threshold at its 128 KiB start, so every buffer past it is mapped and unmapped.
inline const char* const k_malloc =
    "GLIBC_TUNABLES=glibc.malloc.trim_threshold=536870912:glibc.malloc.mmap_threshold=33554432";

// The machine's 1-minute load, printed beside every figure.
inline double load() {
  double one[1] = {0};
  getloadavg(one, 1);
  return one[0];
}

inline std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_whole(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// NUVEK_INVOKE, or the driver of the build this benchmark belongs to.
inline fs::path invoke_path() {
  if (const char* set = std::getenv("NUVEK_INVOKE")) {
    return set;
  }
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "nuvek-invoke";
}

// The start of a git command run in `dir`, with a committer and no automatic gc.
inline std::string git_at(const fs::path& dir) {
  return "git -C " + quoted(dir) + " -c user.name=bench -c user.email=bench@example.invalid -c gc.auto=0 ";
}

// One driver command's value; stops the program when it fails.
using Invoke = nlohmann::json (*)(const char* command, const nlohmann::json& args);

// A case's folder: the NUVEK repository in nuvek/, the git one in git/, and the hashes of the
// three versions as NUVEK saved them.
struct MergeCase {
  fs::path dir;
  fs::path nuvek;
  fs::path git;
  std::string base, target, source;
};

inline MergeCase merge_case(const fs::path& data, const std::string& name) {
  return {data / name, data / name / "nuvek", data / name / "git", "", "", ""};
}

// Empties the case's folder and makes both repositories' folders in it.
inline void fresh_folders(const MergeCase& c) {
  fs::remove_all(c.dir);
  fs::create_directories(c.nuvek);
  fs::create_directories(c.git);
}

// Writes one file's three texts beside the repositories (base, ours and theirs), for git's
// merge-file and the checks; stops the program when one holds a line that reads as a marker.
inline void write_sides(const MergeCase& c, const std::string& name, std::string_view base, std::string_view ours,
                        std::string_view theirs, std::size_t marker_size) {
  for (const auto& [side, text] : {std::pair{"base", base}, {"ours", ours}, {"theirs", theirs}}) {
    if (!markers_clear(text, marker_size)) {
      std::fprintf(stderr, "%s: the %s text holds a marker-like line\n", name.c_str(), side);
      std::exit(1);
    }
    write_whole(c.dir / side, text);
  }
}

// Saves the versions in the NUVEK repository (target current) and commits them in git (branches
// base-line, target-line and source-line; target-line checked out). Each version's files (path ->
// text) are written over the folder as the version before it left it: the target over the base,
// the source over the base.
template <class Files>
void save_versions(MergeCase& c, const Files& base, const Files& ours, const Files& theirs, Invoke invoke) {
  invoke("lirn_init", {{"path", c.nuvek.string()}});
  run(git_at(c.git) + "init -q -b base-line");
  const auto save = [&](const Files& files, const char* message) {
    for (const auto& [path, text] : files) {
      fs::create_directories((c.nuvek / path).parent_path());
      fs::create_directories((c.git / path).parent_path());
      write_whole(c.nuvek / path, text);
      write_whole(c.git / path, text);
    }
    run(git_at(c.git) + "add -A && " + git_at(c.git) + "commit -q -m " + message);
    return invoke("lirn_save", {{"path", c.nuvek.string()}, {"message", message}}).at("hash").template get<std::string>();
  };
  c.base = save(base, "base");
  c.target = save(ours, "target");
  run(git_at(c.git) + "branch -q -m target-line && " + git_at(c.git) + "branch -q base-line HEAD~1");
  invoke("lirn_backtrack", {{"path", c.nuvek.string()}, {"target", c.base}});
  run(git_at(c.git) + "checkout -q -b source-line base-line");
  c.source = save(theirs, "source");
  run(git_at(c.git) + "checkout -q target-line");
  invoke("lirn_backtrack", {{"path", c.nuvek.string()}, {"target", c.target}});
}

// The same for a case of one file.
inline void save_versions(MergeCase& c, const std::string& file, std::string_view base, std::string_view ours,
                          std::string_view theirs, Invoke invoke) {
  using One = std::map<std::string, std::string_view>;
  save_versions(c, One{{file, base}}, One{{file, ours}}, One{{file, theirs}}, invoke);
}

// A version's files: path -> text.
using Files = std::map<std::string, std::string>;

// What the driver printed for `command`, read as its reply; stops the program when the command
// failed or printed no reply.
inline nlohmann::json parsed_reply(const char* command, const std::string& out) {
  nlohmann::json reply = nlohmann::json::parse(out, nullptr, false);
  if (reply.is_discarded() || reply.is_string()) {
    std::fprintf(stderr, "%s failed: %s\n", command, out.substr(0, 300).c_str());
    std::exit(1);
  }
  return reply;
}

struct Timed {
  double seconds = 0;
  double load = 0;
  std::uintmax_t bytes = 0;  // of what it printed
};

// One whole process, its output kept in `out`. The driver tunes its allocator itself, as the
// program does, whatever the environment says; git runs with the C library's defaults.
inline Timed timed(const std::string& command, const fs::path& out) {
  Timed t;
  t.load = load();
  const auto start = Clock::now();
  [[maybe_unused]] const int code = std::system((command + " > " + quoted(out) + " 2>&1").c_str());
  t.seconds = seconds_since(start);
  t.bytes = fs::file_size(out);
  return t;
}

inline Timed median(std::vector<Timed> runs) {
  std::sort(runs.begin(), runs.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

// One whole process's time, peak memory and exit status, with the 1-minute load at its start.
struct Figures {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process and what it waited for
  double peak_mib = 0;
  double load = 0;
  int status = 0;
};

// One whole process under /usr/bin/time, `env` (settings such as k_malloc, or none) before it;
// its output goes to `out` (discarded when empty).
inline Figures measured(const std::string& command, const fs::path& scratch, const std::string& env = "",
                        const fs::path& out = {}) {
  const fs::path timing = scratch / "time.txt";
  Figures f;
  f.load = load();
  const auto start = Clock::now();
  const std::string sink = out.empty() ? std::string("/dev/null") : quoted(out);
  const int code = std::system(("/usr/bin/time -f '%M %U %S' -o " + quoted(timing) + " env " + env + " " + command + " > " +
                                sink + " 2>&1")
                                   .c_str());
  f.seconds = seconds_since(start);
  f.status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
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
  if (std::sscanf(last.c_str(), "%lf %lf %lf", &peak_kib, &user, &system) >= 1) {
    f.peak_mib = peak_kib / 1024.0;
    f.cpu_seconds = user + system;
  }
  return f;
}

inline Figures median_of(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

// Prints one target's line of the report; returns whether it held.
inline bool check(bool held, const std::string& what) {
  std::printf("  %s: %s\n", what.c_str(), held ? "yes" : "NO");
  return held;
}

// The case `name` in `data`: `make` gives the three versions' files (each written over the
// folder as the version before it left it), saved and committed by save_versions. What an earlier
// run left is reused: the three hashes are kept in the case's ids.txt.
inline MergeCase prepared_case(const fs::path& data, const std::string& name,
                               const std::function<void(Files&, Files&, Files&)>& make, Invoke invoke) {
  MergeCase c = merge_case(data, name);
  const fs::path ids = c.dir / "ids.txt";
  if (std::ifstream in(ids); in >> c.base >> c.target >> c.source) {
    return c;
  }
  std::printf("preparing %s ...\n", name.c_str());
  Files base;
  Files ours;
  Files theirs;
  make(base, ours, theirs);
  fresh_folders(c);
  save_versions(c, base, ours, theirs, invoke);
  std::ofstream(ids) << c.base << ' ' << c.target << ' ' << c.source << '\n';
  return c;
}

// Where the i-th small Python-like module of a project stands: 1,000 to a package.
inline std::string python_path(std::size_t i) {
  char path[64];
  std::snprintf(path, sizeof path, "src/pkg%02zu/mod_%05zu.py", i / 1000, i);
  return path;
}

// The i-th module's text: six small handlers.
inline std::string python_file(std::size_t i) {
  std::string out = "# module " + std::to_string(i) + " of the project\nimport os\nimport sys\n\n\n";
  for (int f = 0; f < 6; ++f) {
    out += "def handler_" + std::to_string(f) + "(request, context=None):\n";
    out += "    \"\"\"Handle one request of kind " + std::to_string(f) + ".\"\"\"\n";
    out += "    value = request.get('value', " + std::to_string(i % 97 + f) + ")\n";
    out += "    return {'module': " + std::to_string(i) + ", 'value': value * 2}\n\n\n";
  }
  return out;
}

// `text` with its 1-based line `line` (and its line end) replaced by `replacement`.
inline std::string changed_line(std::string text, int line, const std::string& replacement) {
  std::size_t at = 0;
  for (int k = 1; k < line; ++k) {
    at = text.find('\n', at) + 1;
  }
  return text.replace(at, text.find('\n', at) + 1 - at, replacement);
}

// git's histogram merge of target-line and source-line, `file`'s diff3 text in the tree it
// writes; the attributes that lengthen the markers stand only while it runs. `env` goes before
// the merge-tree command (settings for it); `seconds`, when given, receives merge-tree's own time.
inline std::string merge_tree_diff3(const fs::path& git, const std::string& file, std::size_t marker_size,
                                    const std::string& env = "", double* seconds = nullptr) {
  const fs::path attributes = git / ".git" / "info" / "attributes";
  fs::create_directories(attributes.parent_path());
  write_whole(attributes, "* conflict-marker-size=" + std::to_string(marker_size) + "\n");
  const auto start = Clock::now();
  const std::string tree = capture(env + git_at(git) +
                                   "-c merge.conflictStyle=diff3 merge-tree --write-tree target-line "
                                   "source-line | head -1");
  if (seconds != nullptr) {
    *seconds = seconds_since(start);
  }
  fs::remove(attributes);
  return capture(git_at(git) + "cat-file blob " + tree.substr(0, tree.find('\n')) + ":" + file);
}

// lirn_merge's resolution of one file conflict by conflict.
inline nlohmann::json blocks_resolution(const std::string& file, const std::vector<Pick>& picks) {
  nlohmann::json words = nlohmann::json::array();
  for (const Pick pick : picks) {
    words.push_back(pick_word(pick));
  }
  return nlohmann::json::array({{{"path", file}, {"choice", "blocks"}, {"picks", words}}});
}

// A merge preview's record of `file`, or null.
inline const nlohmann::json* file_record(const nlohmann::json& preview, const std::string& file) {
  const nlohmann::json* record = nullptr;
  for (const auto& entry : preview.at("files")) {
    if (entry.at("path") == file) {
      record = &entry;
    }
  }
  return record;
}

}  // namespace bench

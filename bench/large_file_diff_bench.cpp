// One large file's lirn_diff record (asked for by path, as the page fetches a file the listing
// left unloaded) against `git diff` of the same two versions, each as a whole process under
// /usr/bin/time -v: wall time, peak memory, and the size of what it writes. Four generated pairs:
//  - log-45mb: 1.1 million lines like "00000042 alpha tau mu pi rho xi"; the second version has
//    one line inserted near the top and 10 lines changed further down;
//  - random-draw: 150,000 lines each drawn from 50 distinct lines, two independent draws;
//  - all-changed: 380,000 lines (7.6 MB), every line changed;
//  - log-200mb: the first kind at 200 MB;
//  - python-retab: 220,000 lines of generated Python, every line indented by four spaces a
//    level, against the same re-indented with tabs (every line changed);
//  - python-retab-crlf: the same with CR LF line ends, the old side about 8.3 MB;
//  - one-line-5mb: one line of 5 MB of words, ten characters of it changed.
// Each pair is saved as two versions of a NUVEK repository (lirn_init, lirn_save through
// nuvek-invoke) and committed as two commits of a git repository; git runs `git diff A B` on
// them. Runs alternate between the two programs and the median of three is shown, with the
// machine's load average at the time beside it.
//
// Run: build/bench/large_file_diff_bench [data folder] [pair name ...]   (default folder
// /tmp/nuvek-large-file-diff, default every pair; NUVEK_INVOKE: which nuvek-invoke to drive, by
// default the one of the same build). The pairs and repositories are kept in the data folder and
// reused by later runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
using bench::quoted;
using bench::seconds_since;

const char* const k_greek[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
                               "iota",  "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi",
                               "rho",   "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega"};

std::string log_line(std::size_t number, std::mt19937& rng) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08zu", number);
  std::string line = digits;
  for (int i = 0; i < 6; ++i) {
    line += ' ';
    line += k_greek[rng() % std::size(k_greek)];
  }
  line += '\n';
  return line;
}

struct Pair {
  std::string old_text;
  std::string new_text;
};

// About `bytes` of log lines; the new side inserts a line near the top and rewrites 10 lines
// spread over the rest.
Pair make_log(std::size_t bytes) {
  std::mt19937 rng(42);
  std::vector<std::string> lines;
  std::size_t size = 0;
  while (size < bytes) {
    lines.push_back(log_line(lines.size(), rng));
    size += lines.back().size();
  }
  Pair pair;
  pair.old_text.reserve(size);
  for (const std::string& line : lines) {
    pair.old_text += line;
  }
  for (std::size_t k = 1; k <= 10; ++k) {
    lines[lines.size() * k / 11] = "changed " + log_line(lines.size() * k / 11, rng);
  }
  lines.insert(lines.begin() + 5, "inserted near the top\n");
  pair.new_text.reserve(size + 1024);
  for (const std::string& line : lines) {
    pair.new_text += line;
  }
  return pair;
}

Pair make_random_draw() {
  std::vector<std::string> distinct;
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    distinct.push_back(log_line(static_cast<std::size_t>(i), rng));
  }
  Pair pair;
  for (std::string* text : {&pair.old_text, &pair.new_text}) {
    for (int i = 0; i < 150'000; ++i) {
      *text += distinct[rng() % distinct.size()];
    }
  }
  return pair;
}

Pair make_all_changed() {
  Pair pair;
  char line[32];
  for (int i = 0; i < 380'000; ++i) {
    std::snprintf(line, sizeof line, "%08d old values\n", i);
    pair.old_text += line;
    std::snprintf(line, sizeof line, "%08d new values\n", i);
    pair.new_text += line;
  }
  return pair;
}

// About 220,000 lines of Python, every one indented (the body of an enclosing block), four
// spaces a level on the old side and a tab a level on the new one.
Pair make_python_retab(const char* line_end) {
  std::mt19937 rng(11);
  const char* const names[] = {"value", "count", "index", "result", "items", "total", "record", "buffer"};
  const auto name = [&] { return std::string(names[rng() % std::size(names)]); };
  std::vector<std::pair<int, std::string>> lines;
  for (int unit = 0; lines.size() < 220'000; ++unit) {
    const std::string id = std::to_string(unit);
    lines.push_back({1, "class Widget" + id + "(Base):"});
    lines.push_back({2, "def method_" + id + "(self, " + name() + ", limit=" + std::to_string(rng() % 100) + "):"});
    lines.push_back({3, name() + " = []"});
    lines.push_back({3, "for " + name() + " in range(limit):"});
    lines.push_back({4, "if " + name() + " > self." + name() + ":"});
    lines.push_back({5, name() + ".append(" + name() + " * " + std::to_string(rng() % 1000) + ")"});
    lines.push_back({4, "else:"});
    lines.push_back({5, "self.apply_helper_" + std::to_string(rng() % 500) + "(" + name() + ", " + name() + ")"});
    lines.push_back({3, "return " + name()});
  }
  lines.resize(220'000);
  Pair pair;
  for (const auto& [level, code] : lines) {
    pair.old_text += std::string(4 * static_cast<std::size_t>(level), ' ') + code + line_end;
    pair.new_text += std::string(static_cast<std::size_t>(level), '\t') + code + line_end;
  }
  return pair;
}

Pair make_one_line() {
  std::mt19937 rng(5);
  Pair pair;
  while (pair.old_text.size() < 5'000'000) {
    pair.old_text += k_greek[rng() % std::size(k_greek)];
    pair.old_text += ' ';
  }
  pair.new_text = pair.old_text;
  pair.new_text.replace(pair.new_text.size() / 2, 10, "0123456789");
  return pair;
}

void write_whole(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// JSON arguments hold no single quote here (generated paths and ids).
std::string single_quoted(const std::string& text) { return "'" + text + "'"; }

std::string invoke_json(const fs::path& invoke, const char* command, const nlohmann::json& args) {
  return bench::capture(quoted(invoke) + " " + command + " " + single_quoted(args.dump()));
}

struct Prepared {
  std::string name;
  fs::path nuvek;  // repository holding the file as data.log
  fs::path git;
  std::string first;
  std::string second;
};

// Writes the pair, saves it in both repositories; reuses what an earlier run left.
Prepared prepare(const fs::path& data, const std::string& name, Pair (*make)(), const fs::path& invoke) {
  Prepared p{name, data / name / "nuvek", data / name / "git", "", ""};
  const fs::path versions = data / name / "versions.txt";
  if (std::ifstream in(versions); in >> p.first >> p.second) {
    return p;
  }
  fs::remove_all(data / name);
  fs::create_directories(p.nuvek);
  fs::create_directories(p.git);
  const Pair pair = make();
  write_whole(data / name / "old.log", pair.old_text);
  write_whole(data / name / "new.log", pair.new_text);
  const auto save = [&](const std::string& text, const char* message) {
    write_whole(p.nuvek / "data.log", text);
    const auto reply =
        nlohmann::json::parse(invoke_json(invoke, "lirn_save", {{"path", p.nuvek.string()}, {"message", message}}));
    write_whole(p.git / "data.log", text);
    bench::run(bench::git_in(p.git) + "add data.log && " + bench::git_in(p.git) + "commit -q -m " + message);
    return reply.at("hash").get<std::string>();
  };
  invoke_json(invoke, "lirn_init", {{"path", p.nuvek.string()}});
  bench::run(bench::git_in(p.git) + "init -q");
  p.first = save(pair.old_text, "first");
  p.second = save(pair.new_text, "second");
  std::ofstream(versions) << p.first << ' ' << p.second << '\n';
  return p;
}

struct Figures {
  double seconds = 0;
  double peak_mib = 0;
  double output_mib = 0;
  double load = 0;  // one-minute load average when the run started
  int status = 0;
};

Figures run_measured(const std::string& command, const fs::path& scratch) {
  const fs::path output = scratch / "output";
  const fs::path timing = scratch / "time.txt";
  Figures f;
  double load[1] = {0};
  getloadavg(load, 1);
  f.load = load[0];
  const auto start = Clock::now();
  f.status = std::system(("/usr/bin/time -v " + command + " > " + quoted(output) + " 2> " + quoted(timing)).c_str());
  f.seconds = seconds_since(start);
  std::ifstream in(timing);
  for (std::string line; std::getline(in, line);) {
    if (const auto at = line.find("Maximum resident set size (kbytes): "); at != std::string::npos) {
      f.peak_mib = std::stod(line.substr(at + 36)) / 1024.0;
    }
  }
  std::error_code ec;
  f.output_mib = static_cast<double>(fs::file_size(output, ec)) / (1024.0 * 1024.0);
  fs::remove(output, ec);
  return f;
}

Figures median(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

void print(const char* who, const Figures& f) {
  std::printf("    %-10s %7.2f s   peak %7.1f MiB   output %9.3f MiB   [load %.1f]%s\n", who, f.seconds, f.peak_mib,
              f.output_mib, f.load, f.status == 0 ? "" : "   (failed)");
}

void measure(const Prepared& p, const fs::path& invoke, const fs::path& scratch, int runs) {
  const nlohmann::json args = {{"path", p.nuvek.string()},
                               {"hashA", p.first},
                               {"hashB", p.second},
                               {"paths", nlohmann::json::array({"data.log"})}};
  const std::string ours = quoted(invoke) + " lirn_diff " + single_quoted(args.dump());
  // git diff exits 0 here: it compares two commits, not files.
  const std::string git = "git -C " + quoted(p.git) + " diff HEAD~1 HEAD";
  std::vector<Figures> our_runs;
  std::vector<Figures> git_runs;
  for (int i = 0; i < runs; ++i) {
    our_runs.push_back(run_measured(ours, scratch));
    git_runs.push_back(run_measured(git, scratch));
  }
  const Figures a = median(our_runs);
  const Figures b = median(git_runs);
  std::printf("  %s (median of %d)\n", p.name.c_str(), runs);
  print("lirn_diff", a);
  print("git diff", b);
  std::printf("    ratio      time %.2f   peak %.2f\n", a.seconds / b.seconds, a.peak_mib / b.peak_mib);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "nuvek-large-file-diff";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const char* chosen = std::getenv("NUVEK_INVOKE");  // another build of it, to compare
  const fs::path invoke = chosen != nullptr ? fs::path(chosen) : self.parent_path().parent_path() / "nuvek-invoke";
  if (!fs::exists(invoke)) {
    std::fprintf(stderr, "build nuvek-invoke first (looked for %s)\n", invoke.c_str());
    return 1;
  }
  fs::create_directories(data);
  const auto start = Clock::now();
  const std::pair<const char*, Pair (*)()> makers[] = {
      {"log-45mb", [] { return make_log(45'000'000); }},
      {"random-draw", make_random_draw},
      {"all-changed", make_all_changed},
      {"log-200mb", [] { return make_log(200'000'000); }},
      {"python-retab", [] { return make_python_retab("\n"); }},
      {"python-retab-crlf", [] { return make_python_retab("\r\n"); }},
      {"one-line-5mb", make_one_line},
  };
  const std::vector<std::string> chosen_pairs(argv + std::min(argc, 2), argv + argc);
  std::vector<Prepared> pairs;
  for (const auto& [name, make] : makers) {
    if (chosen_pairs.empty() || std::find(chosen_pairs.begin(), chosen_pairs.end(), name) != chosen_pairs.end()) {
      pairs.push_back(prepare(data, name, make, invoke));
    }
  }
  std::printf("prepared in %.0f s   [load%s]\n", seconds_since(start),
              bench::capture("uptime | sed 's/.*load average//' | tr -d '\\n'").c_str());
  for (const Prepared& p : pairs) {
    measure(p, invoke, data, p.name == "log-200mb" ? 1 : 3);
  }
  return 0;
}

// One text conflict's whole texts for the hand editor (lirn_merge_texts) through the command
// driver, beside git merging the same three texts (`git merge-file -p --diff3`). Cases: text4
// (4 MiB a side, LF), text4crlf (the same with CR LF), text16 (just under 16 MiB a side, the
// largest the command takes). Each side changes a line every ~2,000 lines, both sides the same
// lines in a few places (conflicts). Printed: the whole process's time (median of RUNS, 5 by
// default) with the 1-minute load, the reply's size, git's time, whether every side came back
// byte for byte, and whether the blocks are those of lirn_merge_file's cut record of the file.
//
// Run: bench/merge_texts.sh, or build/bench/merge_texts_bench [data folder] [case ...] (default
// folder /tmp/nuvek-merge-texts; NUVEK_INVOKE: which nuvek-invoke to drive). Repositories are
// kept and reused.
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
using bench::invoke_path;
using bench::load;
using bench::quoted;
using nlohmann::json;

json invoke(const char* command, const json& args) {
  return bench::parsed_reply(command, bench::capture(quoted(invoke_path()) + " " + command + " '" + args.dump() + "'"));
}

struct Timed {
  double seconds = 0;
  double load = 0;
};

Timed timed(const std::string& command) {
  Timed t;
  t.load = load();
  const auto start = bench::Clock::now();
  [[maybe_unused]] const int code = std::system(command.c_str());
  t.seconds = bench::seconds_since(start);
  return t;
}

Timed median(std::vector<Timed> runs) {
  std::sort(runs.begin(), runs.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

struct Texts {
  std::string base, ours, theirs;
};

// Lines of about 60 bytes until `bytes`; every 2,000th line changed by ours, every 2,000th
// (offset) by theirs, and every 40,000th changed by both (a conflict).
Texts make_texts(std::size_t bytes, const std::string& eol) {
  Texts t;
  for (std::size_t i = 0; t.base.size() + 80 < bytes; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%08zu the quick brown fox jumps over the lazy dog, line %zu", i, i);
    const std::string text = line;
    t.base += text + eol;
    const bool conflict = i % 40'000 == 20'000;
    t.ours += (conflict || i % 2'000 == 500 ? text + " (ours)" : text) + eol;
    t.theirs += (conflict || i % 2'000 == 1'500 ? text + " (theirs)" : text) + eol;
  }
  return t;
}

void run_case(const fs::path& data, const std::string& name, std::size_t bytes, const std::string& eol) {
  bench::MergeCase c = bench::merge_case(data, name);
  const Texts texts = make_texts(bytes, eol);
  const fs::path ids = c.dir / "ids.txt";
  if (std::ifstream in(ids); !(in >> c.base >> c.target >> c.source)) {
    std::printf("preparing %s ...\n", name.c_str());
    bench::fresh_folders(c);
    using Files = std::map<std::string, std::string>;
    bench::save_versions(c, Files{{"big.txt", texts.base}}, Files{{"big.txt", texts.ours}},
                         Files{{"big.txt", texts.theirs}}, invoke);
    std::ofstream(ids) << c.base << ' ' << c.target << ' ' << c.source << '\n';
  }
  for (const auto& [side, text] : {std::pair{"base", &texts.base}, {"ours", &texts.ours}, {"theirs", &texts.theirs}}) {
    bench::write_whole(c.dir / side, *text);
  }
  const json args = {{"path", c.nuvek.string()}, {"source", c.source}, {"target", c.target}, {"file", "big.txt"}};
  const fs::path out = c.dir / "reply.json";
  const std::string command = quoted(invoke_path()) + " lirn_merge_texts '" + args.dump() + "' > " + quoted(out);
  const std::string git = "git merge-file -p --diff3 " + quoted(c.dir / "ours") + " " + quoted(c.dir / "base") + " " +
                          quoted(c.dir / "theirs") + " > " + quoted(c.dir / "git.txt");
  const int runs = std::getenv("RUNS") ? std::atoi(std::getenv("RUNS")) : 5;
  std::vector<Timed> ours_runs;
  std::vector<Timed> git_runs;
  for (int i = 0; i < runs; ++i) {
    ours_runs.push_back(timed(command));
    git_runs.push_back(timed(git));
  }
  const json reply = json::parse(bench::read_whole(out), nullptr, false);
  const bool sides = !reply.is_discarded() && reply.value("baseContent", json()) == texts.base &&
                     reply.value("oursContent", json()) == texts.ours &&
                     reply.value("theirsContent", json()) == texts.theirs;
  const json cut = invoke("lirn_merge_file", args);
  const bool blocks = !reply.is_discarded() && reply.value("blocks", json()) == cut.value("blocks", json());
  const Timed ours = median(ours_runs);
  const Timed theirs = median(git_runs);
  std::printf("%-10s side %5.1f MiB: lirn_merge_texts %.3f s (load %.1f), reply %.1f MiB; git merge-file %.3f s "
              "(load %.1f); sides byte for byte: %s; blocks as lirn_merge_file's: %s; conflicts %s\n",
              name.c_str(), static_cast<double>(texts.ours.size()) / (1 << 20), ours.seconds, ours.load,
              static_cast<double>(fs::file_size(out)) / (1 << 20), theirs.seconds, theirs.load, sides ? "yes" : "NO",
              blocks ? "yes" : "NO", reply.is_discarded() ? "?" : reply.value("conflicts", json()).dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/nuvek-merge-texts");
  std::vector<std::string> wanted(argv + std::min(argc, 2), argv + argc);
  const auto want = [&wanted](const char* name) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
  };
  if (want("text4")) {
    run_case(data, "text4", 4u << 20, "\n");
  }
  if (want("text4crlf")) {
    run_case(data, "text4crlf", 4u << 20, "\r\n");
  }
  if (want("text16")) {
    run_case(data, "text16", (16u << 20) - 4096, "\n");
  }
  return 0;
}

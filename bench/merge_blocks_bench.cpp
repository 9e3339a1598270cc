// Merges resolved conflict by conflict ("blocks" picks) through the command driver
// (nuvek-invoke), their written bytes against git as the oracle, and the big log's merge beside
// `git merge` on the same history. Cases (one file each, three versions: base, target, source):
//  - notes200: a 200-line notes.txt; the target changed lines 10 and 150, the source 10 and 80
//    (one conflict; the other two changes merge cleanly);
//  - log40: a 40 MB log with three conflicts (both lines change one line; one deletes three
//    lines where the other changes the middle one; both insert at the same place) and fifty
//    clean changes on each line (changed, inserted and deleted lines, far apart);
//  - dpkg-log: a 12 MB log made of the machine's own /var/log/dpkg.log repeated on later days
//    (its repeated lines and all), thousands of lines changed on each line, hundreds on both;
//  - csv100k: a 100,000-row CSV with CR LF line ends; each line changes hundreds of rows,
//    hundreds are changed differently on both, some the same on both, some rows are deleted
//    and both lines append rows at the end.
// For each case: the preview's blocks and clean counts; git's diff3 text of the same three texts
// from `git merge-file -p --diff3` (Myers) and from `git merge-tree --write-tree` with
// merge.conflictStyle=diff3 (histogram), markers of 40 characters so that no line of the texts
// looks like one; the oracle read back against git's own `--ours`, `--theirs` and `--union`. Then
// merges through the driver, each checked byte for byte: all "ours" (== merge-file --ours), all
// "theirs" (--theirs), all "both" (--union), and the picks going round ours, theirs, both, base
// from each of the four starting kinds (== git's diff3 text with each conflict replaced by its
// pick). Where Myers and histogram find different blocks, merge-tree's text is the oracle (the
// merge library's diff is the histogram one) and the difference is printed.
// log40 is also timed: lirn_merge with the mixed picks and `git merge` of the source's line into
// the target's (which stops at the conflicts, having written the file with markers), whole
// processes under /usr/bin/time, alternating, both with the same malloc settings (the ones the
// program sets itself); medians and ratios, with the 1-minute load.
//
// Run: build/bench/merge_blocks_bench [data folder] [case ...]   (default folder
// /tmp/nuvek-merge-blocks, every case; NUVEK_INVOKE: which nuvek-invoke to drive, by default the
// one of the same build; RUNS: timed runs, 5 by default; ORACLE_ONLY set: git's side alone, no
// preview and no merge). Repositories are kept and reused.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
using bench::git_at;
using bench::invoke_path;
using bench::k_malloc;
using bench::load;
using bench::Pick;
using bench::quoted;
using bench::read_whole;

constexpr std::size_t k_marker_size = 40;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  std::size_t size = 0;
  for (const std::string& line : lines) {
    size += line.size();
  }
  out.reserve(size);
  for (const std::string& line : lines) {
    out += line;
  }
  return out;
}

struct Versions {
  std::string file;
  std::string base;
  std::string ours;
  std::string theirs;
  std::size_t expect_blocks = 0;  // 0: not known in advance
  long expect_clean_ours = -1;    // -1: not known in advance
  long expect_clean_theirs = -1;
};

// Each side's changes, applied to the base's lines at once: line index -> what stands there
// instead (empty: deleted), and line index -> lines inserted before it.
struct Edits {
  std::map<std::size_t, std::vector<std::string>> replaced;
  std::map<std::size_t, std::vector<std::string>> inserted;

  std::string apply(const std::vector<std::string>& base) const {
    std::vector<std::string> out;
    out.reserve(base.size() + 1000);
    for (std::size_t i = 0; i <= base.size(); ++i) {
      if (auto it = inserted.find(i); it != inserted.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
      }
      if (i == base.size()) {
        break;
      }
      if (auto it = replaced.find(i); it != replaced.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
      } else {
        out.push_back(base[i]);
      }
    }
    return joined(out);
  }
};

Versions make_notes() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 200; ++i) {
    lines.push_back("Note " + std::to_string(i) + ": item " + std::to_string(i) + " of the list\n");
  }
  Edits ours;
  Edits theirs;
  ours.replaced[9] = {"Note 10: changed by the target\n"};
  ours.replaced[149] = {"Note 150: changed by the target\n"};
  theirs.replaced[9] = {"Note 10: changed by the source\n"};
  theirs.replaced[79] = {"Note 80: changed by the source\n"};
  return {"notes.txt", joined(lines), ours.apply(lines), theirs.apply(lines), 1, 1, 1};
}

std::string request_line(std::size_t i, std::mt19937& rng) {
  char line[128];
  std::snprintf(line, sizeof line, "2026-12-05 %02zu:%02zu:%02zu INFO worker-%u handled request %zu in %u ms\n",
                (i / 3600) % 24, (i / 60) % 60, i % 60, static_cast<unsigned>(rng() % 8), 100000 + i,
                static_cast<unsigned>(rng() % 500));
  return line;
}

Versions make_log40() {
  std::mt19937 rng(40);
  std::vector<std::string> lines;
  std::size_t size = 0;
  while (size < 40'000'000) {
    lines.push_back(request_line(lines.size(), rng));
    size += lines.back().size();
  }
  const std::size_t n = lines.size();
  Edits ours;
  Edits theirs;
  const auto said = [](const char* who, std::size_t at, const char* what) {
    return std::string("2026-12-05 WARN ") + who + " " + what + " at line " + std::to_string(at + 1) + "\n";
  };
  // The three conflicts.
  const std::size_t c1 = n / 4 + 11;
  const std::size_t c2 = n / 2 + 11;
  const std::size_t c3 = 3 * n / 4 + 11;
  ours.replaced[c1] = {said("target", c1, "rewrote"), said("target", c1, "added")};
  theirs.replaced[c1] = {said("source", c1, "rewrote")};
  ours.replaced[c2 - 1] = {};
  ours.replaced[c2] = {};
  ours.replaced[c2 + 1] = {};
  theirs.replaced[c2] = {said("source", c2, "rewrote")};
  ours.inserted[c3] = {said("target", c3, "inserted"), said("target", c3, "inserted more")};
  theirs.inserted[c3] = {said("source", c3, "inserted")};
  // Fifty clean changes on each line, alternating, far from each other and from the conflicts.
  for (std::size_t k = 0; k < 100; ++k) {
    const std::size_t at = n * (k + 1) / 101 + 3;
    for (const std::size_t c : {c1, c2, c3}) {
      if ((at > c ? at - c : c - at) < 10) {
        std::fprintf(stderr, "log40: a clean change too close to a conflict\n");
        std::exit(1);
      }
    }
    Edits& side = k % 2 == 0 ? ours : theirs;
    const char* who = k % 2 == 0 ? "target" : "source";
    if (k % 5 == 0) {
      side.replaced[at] = {};
    } else if (k % 5 == 1) {
      side.inserted[at] = {said(who, at, "inserted")};
    } else {
      side.replaced[at] = {said(who, at, "changed")};
    }
  }
  return {"server.log", joined(lines), ours.apply(lines), theirs.apply(lines), 3, 50, 50};
}

// The machine's own package log, repeated on later days until it passes `bytes`.
std::vector<std::string> dpkg_lines(std::size_t bytes) {
  const std::string text = read_whole("/var/log/dpkg.log");
  if (text.empty()) {
    std::fprintf(stderr, "dpkg-log: /var/log/dpkg.log is missing or empty\n");
    std::exit(1);
  }
  std::vector<std::string> day;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    day.push_back(line + "\n");
  }
  std::vector<std::string> lines;
  std::size_t size = 0;
  for (int copy = 0; size < bytes; ++copy) {
    for (const std::string& line : day) {
      std::string moved = line;
      if (moved.size() > 10 && moved[4] == '-' && moved[7] == '-') {
        // Day of the year moved on by `copy` days, kept within a month's 28 for simplicity.
        const int month = 1 + copy / 28;
        const int mday = 1 + copy % 28;
        char date[32];
        std::snprintf(date, sizeof date, "2027-%02d-%02d", month, mday);
        moved.replace(0, 10, date);
      }
      lines.push_back(moved);
      size += moved.size();
    }
  }
  return lines;
}

Versions make_dpkg_log() {
  const std::vector<std::string> lines = dpkg_lines(12'000'000);
  Edits ours;
  Edits theirs;
  const auto edited = [](std::string line, const char* tag) {
    line.insert(line.size() - 1, tag);
    return line;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 1000 == 500) {  // changed differently on both lines: a conflict
      ours.replaced[i] = {edited(lines[i], " [checked by the target]")};
      theirs.replaced[i] = {edited(lines[i], " [checked by the source]")};
      continue;
    }
    if (i % 97 == 3) {
      ours.replaced[i] = {edited(lines[i], " [target]")};
    } else if (i % 211 == 7) {
      ours.replaced[i] = {};
    }
    if (i % 89 == 5) {
      theirs.replaced[i] = {edited(lines[i], " [source]")};
    } else if (i % 223 == 9) {
      theirs.inserted[i] = {"2027-01-01 00:00:00 note inserted by the source before line " + std::to_string(i + 1) + "\n"};
    }
  }
  return {"dpkg.log", joined(lines), ours.apply(lines), theirs.apply(lines), 0, -1, -1};
}

Versions make_csv() {
  std::mt19937 rng(100);
  const char* const items[] = {"bolt",  "nut",    "washer", "screw", "hinge", "bracket", "spring", "gasket",
                               "valve", "bearing", "clamp", "rivet", "pin",   "seal",    "hose",   "filter"};
  const char* const places[] = {"north", "south", "east", "west", "central"};
  const auto row = [&](std::size_t id, unsigned qty, unsigned cents) {
    char line[160];
    std::snprintf(line, sizeof line, "%zu,SKU-%06zu,%s %s,%u,%u.%02u,warehouse-%s,2026-%02u-%02u\r\n", id,
                  (id * 7919) % 1000000, items[rng() % 16], items[rng() % 16], qty, cents / 100, cents % 100,
                  places[rng() % 5], 1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
    return std::string(line);
  };
  std::vector<std::string> lines = {"id,sku,name,quantity,price,warehouse,updated\r\n"};
  for (std::size_t id = 1; id <= 100'000; ++id) {
    lines.push_back(row(id, static_cast<unsigned>(rng() % 1000), static_cast<unsigned>(rng() % 100000)));
  }
  Edits ours;
  Edits theirs;
  std::vector<std::size_t> order(lines.size() - 1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i + 1;
  }
  std::shuffle(order.begin(), order.end(), rng);
  std::size_t next = 0;
  const auto take = [&](std::size_t count, const std::function<void(std::size_t)>& edit) {
    for (std::size_t k = 0; k < count; ++k) {
      edit(order[next++]);
    }
  };
  const auto requantified = [&](std::size_t i) { return row(i, static_cast<unsigned>(rng() % 1000), 12345); };
  take(600, [&](std::size_t i) { ours.replaced[i] = {requantified(i)}; });
  take(600, [&](std::size_t i) { theirs.replaced[i] = {requantified(i)}; });
  take(300, [&](std::size_t i) {
    ours.replaced[i] = {requantified(i)};
    theirs.replaced[i] = {requantified(i)};
  });
  take(50, [&](std::size_t i) {
    const std::string same = requantified(i);
    ours.replaced[i] = {same};
    theirs.replaced[i] = {same};
  });
  take(20, [&](std::size_t i) { ours.replaced[i] = {}; });
  take(20, [&](std::size_t i) { theirs.replaced[i] = {}; });
  for (std::size_t k = 0; k < 30; ++k) {
    ours.inserted[lines.size()].push_back(row(100'001 + k, 1, 100));
    theirs.inserted[lines.size()].push_back(row(200'001 + k, 2, 200));
  }
  return {"stock.csv", joined(lines), ours.apply(lines), theirs.apply(lines), 0, -1, -1};
}

const std::map<std::string, Versions (*)()> k_cases = {
    {"notes200", make_notes}, {"log40", make_log40}, {"dpkg-log", make_dpkg_log}, {"csv100k", make_csv}};
const char* const k_case_order[] = {"notes200", "log40", "dpkg-log", "csv100k"};

// JSON arguments hold no single quote here (generated paths, ids and pick words).
nlohmann::json invoke(const char* command, const nlohmann::json& args, bool* ok = nullptr) {
  const std::string out = bench::capture(quoted(invoke_path()) + " " + command + " '" + args.dump() + "'");
  nlohmann::json reply = nlohmann::json::parse(out, nullptr, false);
  const bool fine = !reply.is_discarded() && !reply.is_string();
  if (ok != nullptr) {
    *ok = fine;
  } else if (!fine) {
    std::fprintf(stderr, "%s failed: %s\n", command, out.c_str());
    std::exit(1);
  }
  return reply;
}

struct Prepared : bench::MergeCase {
  std::string name;
  std::string file;
  Versions expect;  // texts left empty; only the expectations
};

// Writes the three versions beside the two repositories (base, ours, theirs), saves them in a
// NUVEK repository (target current) and commits them in a git repository (branches base-line,
// target-line and source-line; target-line checked out). Reuses what an earlier run left.
Prepared prepare(const fs::path& data, const std::string& name) {
  Prepared p{bench::merge_case(data, name), name, "", {}};
  const fs::path ids = p.dir / "ids.txt";
  Versions v;
  if (std::ifstream in(ids); in >> p.file >> p.base >> p.target >> p.source >> v.expect_blocks >>
                             v.expect_clean_ours >> v.expect_clean_theirs) {
    p.expect = v;
    return p;
  }
  std::printf("preparing %s ...\n", name.c_str());
  v = k_cases.at(name)();
  p.file = v.file;
  bench::fresh_folders(p);
  bench::write_sides(p, name, v.base, v.ours, v.theirs, k_marker_size);
  bench::save_versions(p, v.file, v.base, v.ours, v.theirs,
                       [](const char* command, const nlohmann::json& args) { return invoke(command, args); });
  std::ofstream(ids) << p.file << ' ' << p.base << ' ' << p.target << ' ' << p.source << ' ' << v.expect_blocks << ' '
                     << v.expect_clean_ours << ' ' << v.expect_clean_theirs << '\n';
  v.base.clear();
  v.ours.clear();
  v.theirs.clear();
  p.expect = v;
  return p;
}

std::string merge_file(const Prepared& p, const char* favour) {
  return bench::capture("git merge-file -p --diff3 " + std::string(favour) + " --marker-size " +
                        std::to_string(k_marker_size) + " " + quoted(p.dir / "ours") + " " + quoted(p.dir / "base") +
                        " " + quoted(p.dir / "theirs"));
}

std::optional<bench::Diff3Text> parsed(const std::string& text, const char* what) {
  auto out = bench::parse_diff3(text, k_marker_size);
  if (!out) {
    std::printf("  %s: markers do not read as diff3 blocks\n", what);
  }
  return out;
}

bool same_blocks(const bench::Diff3Text& a, const bench::Diff3Text& b) {
  if (a.blocks.size() != b.blocks.size() || a.clean != b.clean) {
    return false;
  }
  for (std::size_t i = 0; i < a.blocks.size(); ++i) {
    if (a.blocks[i].ours != b.blocks[i].ours || a.blocks[i].base != b.blocks[i].base ||
        a.blocks[i].theirs != b.blocks[i].theirs) {
      return false;
    }
  }
  return true;
}

using bench::Figures;

Figures measured(const std::string& command, const fs::path& scratch) {
  return bench::measured(command, scratch, k_malloc);
}

Figures median(std::vector<Figures> runs) { return bench::median_of(std::move(runs)); }

nlohmann::json merge_args(const Prepared& p, const std::vector<Pick>& picks) {
  return {{"path", p.nuvek.string()}, {"source", p.source},  {"target", p.target},
          {"resolutions", bench::blocks_resolution(p.file, picks)}, {"message", "bench"}};
}

void back_to_target(const Prepared& p) { invoke("lirn_backtrack", {{"path", p.nuvek.string()}, {"target", p.target}}); }

// Returns whether every check of the case held.
bool run_case(const fs::path& data, const std::string& name, int runs, bool oracle_only) {
  const Prepared p = prepare(data, name);
  std::printf("== %s: %s, %.1f MB (load %.2f)\n", name.c_str(), p.file.c_str(),
              static_cast<double>(fs::file_size(p.dir / "base")) / 1e6, load());
  bool fine = true;
  const auto check = [&fine](bool held, const std::string& what) {
    std::printf("  %s: %s\n", what.c_str(), held ? "yes" : "NO");
    fine = fine && held;
  };
  // The oracles, and the diff3 reading checked against git's own favour options.
  const std::string diff3_myers = merge_file(p, "");
  const auto myers = parsed(diff3_myers, "merge-file");
  const auto histogram = parsed(bench::merge_tree_diff3(p.git, p.file, k_marker_size), "merge-tree");
  if (!myers || !histogram) {
    return false;
  }
  const std::string favour_ours = merge_file(p, "--ours");
  const std::string favour_theirs = merge_file(p, "--theirs");
  const std::string favour_union = merge_file(p, "--union");
  const std::size_t n = myers->blocks.size();
  check(bench::with_picks(*myers, std::vector<Pick>(n, Pick::Ours)) == favour_ours &&
            bench::with_picks(*myers, std::vector<Pick>(n, Pick::Theirs)) == favour_theirs &&
            bench::with_picks(*myers, std::vector<Pick>(n, Pick::Both)) == favour_union,
        "oracle: merge-file's diff3 text with every conflict picked alike equals its --ours, --theirs, --union");
  const bool agree = same_blocks(*myers, *histogram);
  std::printf("  git: merge-file (Myers) %zu block(s), merge-tree (histogram) %zu; the same text: %s\n", n,
              histogram->blocks.size(), agree ? "yes" : "no, merge-tree's is the oracle");
  const bench::Diff3Text& oracle = agree ? *myers : *histogram;
  if (p.expect.expect_blocks > 0) {
    check(oracle.blocks.size() == p.expect.expect_blocks,
          "git's blocks as made (" + std::to_string(p.expect.expect_blocks) + ")");
  }
  if (oracle_only) {
    return fine;
  }

  // The preview's record of the file.
  const nlohmann::json preview =
      invoke("lirn_merge_preview", {{"path", p.nuvek.string()}, {"source", p.source}, {"target", p.target}});
  const nlohmann::json* record = bench::file_record(preview, p.file);
  if (record == nullptr || record->at("status") != "Conflict" || !record->contains("blocks") ||
      !record->at("blocks").is_array()) {
    std::printf("  the preview has no conflict blocks for %s: %s\n", p.file.c_str(),
                record == nullptr ? "no record" : record->dump().substr(0, 300).c_str());
    return false;
  }
  const std::size_t blocks = record->at("blocks").size();
  const long clean_ours = record->value("cleanFromOurs", -1L);
  const long clean_theirs = record->value("cleanFromTheirs", -1L);
  std::printf("  preview: %zu conflict block(s), clean changes from the target %ld and from the source %ld\n", blocks,
              clean_ours, clean_theirs);
  check(blocks == oracle.blocks.size(), "the preview's blocks are git's (" + std::to_string(oracle.blocks.size()) + ")");
  if (p.expect.expect_clean_ours >= 0) {
    check(clean_ours == p.expect.expect_clean_ours && clean_theirs == p.expect.expect_clean_theirs,
          "clean counts as made (" + std::to_string(p.expect.expect_clean_ours) + ", " +
              std::to_string(p.expect.expect_clean_theirs) + ")");
  }
  if (blocks != oracle.blocks.size()) {
    return false;
  }

  // The merges, each written bytes against the oracle.
  struct Trial {
    std::string what;
    std::vector<Pick> picks;
    std::string expected;
  };
  std::vector<Trial> trials;
  if (agree) {
    trials.push_back({"all ours == merge-file --diff3 --ours", std::vector<Pick>(blocks, Pick::Ours), favour_ours});
    trials.push_back({"all theirs == merge-file --diff3 --theirs", std::vector<Pick>(blocks, Pick::Theirs), favour_theirs});
    trials.push_back({"all both == merge-file --diff3 --union", std::vector<Pick>(blocks, Pick::Both), favour_union});
  } else {
    for (const Pick pick : {Pick::Ours, Pick::Theirs, Pick::Both}) {
      trials.push_back({std::string("all ") + bench::pick_word(pick) + " == merge-tree's diff3 text so picked",
                        std::vector<Pick>(blocks, pick), bench::with_picks(oracle, std::vector<Pick>(blocks, pick))});
    }
  }
  for (std::size_t first = 0; first < 4; ++first) {
    const std::vector<Pick> picks = bench::rotating_picks(blocks, first);
    std::string what = "picks ";
    for (std::size_t i = 0; i < std::min<std::size_t>(blocks, 4); ++i) {
      what += std::string(i > 0 ? ", " : "") + bench::pick_word(picks[i]);
    }
    what += blocks > 4 ? ", ... == git's diff3 text with each conflict picked" : " == git's diff3 text with each conflict picked";
    trials.push_back({what, picks, bench::with_picks(oracle, picks)});
  }
  for (const Trial& trial : trials) {
    bool ok = false;
    const nlohmann::json reply = invoke("lirn_merge", merge_args(p, trial.picks), &ok);
    if (!ok) {
      check(false, trial.what + " (the merge failed: " + reply.dump().substr(0, 300) + ")");
      continue;
    }
    const std::string written = read_whole(p.nuvek / p.file);
    const bool same = written == trial.expected;
    check(same, trial.what);
    if (!same) {
      std::printf("    %s\n", bench::first_difference(written, trial.expected).c_str());
    }
    back_to_target(p);
  }

  if (name != "log40") {
    return fine;
  }
  // The big log's merge beside git's, whole processes, alternating.
  std::vector<Figures> ours_runs;
  std::vector<Figures> git_runs;
  const std::string args = merge_args(p, bench::rotating_picks(blocks, 0)).dump();
  const std::string git_merge = git_at(p.git) + "merge -q --no-edit source-line";
  const std::string git_reset = git_at(p.git) + "reset -q --hard target-line";
  for (int i = 0; i < runs; ++i) {
    // Both start from a settled folder: its index (or status cache) fresh and older than a second.
    bench::run(git_reset + " && sleep 1.1 && " + git_at(p.git) + "status -s > /dev/null");
    git_runs.push_back(measured(git_merge, p.dir));
    if (git_runs.back().status != 1) {
      std::printf("  git merge ended with %d, not at the conflicts\n", git_runs.back().status);
    }
    bench::run("sleep 1.1");
    invoke("lirn_status", {{"path", p.nuvek.string()}});
    ours_runs.push_back(measured(quoted(invoke_path()) + " lirn_merge '" + args + "'", p.dir));
    back_to_target(p);
  }
  bench::run(git_reset);
  const Figures g = median(git_runs);
  const Figures o = median(ours_runs);
  std::printf("  git merge     %6.2f s  peak %6.1f MiB  [load %.2f]\n", g.seconds, g.peak_mib, g.load);
  std::printf("  lirn_merge    %6.2f s  peak %6.1f MiB  [load %.2f]  time %.2fx git, memory %.2fx git%s\n", o.seconds,
              o.peak_mib, o.load, o.seconds / g.seconds, o.peak_mib / g.peak_mib, o.status == 0 ? "" : "  (failed)");
  std::printf("  (medians of %d alternating runs; every run:", runs);
  for (int i = 0; i < runs; ++i) {
    std::printf(" %.2f/%.2f s", ours_runs[static_cast<std::size_t>(i)].seconds, git_runs[static_cast<std::size_t>(i)].seconds);
  }
  std::printf(" ours/git)\n");
  check(o.seconds <= g.seconds && o.peak_mib <= g.peak_mib, "within git merge's time and memory");
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/nuvek-merge-blocks");
  std::vector<std::string> names;
  const bool oracle_only = std::getenv("ORACLE_ONLY") != nullptr;
  for (int i = 2; i < argc; ++i) {
    if (k_cases.count(argv[i]) == 0) {
      std::fprintf(stderr, "unknown case %s\n", argv[i]);
      return 2;
    }
    names.push_back(argv[i]);
  }
  if (names.empty()) {
    names.assign(std::begin(k_case_order), std::end(k_case_order));
  }
  const int runs = std::getenv("RUNS") != nullptr ? std::atoi(std::getenv("RUNS")) : 5;
  fs::create_directories(data);
  bool fine = true;
  for (const std::string& name : names) {
    fine = run_case(data, name, runs, oracle_only) && fine;
  }
  std::printf("%s\n", fine ? "all checks held" : "SOME CHECKS FAILED");
  return fine ? 0 : 1;
}

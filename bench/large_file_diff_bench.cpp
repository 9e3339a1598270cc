// Large files' lirn_diff records against `git diff` of the same two versions, each as a whole
// process under /usr/bin/time -v: wall time, peak memory, and the size of what it writes. The
// generated pairs:
//  - log-45mb: 1.1 million lines like "00000042 alpha tau mu pi rho xi"; the second version has
//    one line inserted near the top and 10 lines changed further down;
//  - random-draw: 150,000 lines each drawn from 50 distinct lines, two independent draws;
//  - all-changed: 380,000 lines (7.6 MB), every line changed;
//  - log-200mb: the first kind at 200 MB;
//  - movie-100mb: movie.mp4, 100 MB of random bytes; the second version changes five regions
//    of 4 KiB and adds 1 MiB at the end (the reply's count of differing bytes is checked against
//    `cmp -l`, plus the length difference);
//  - movie-100mb-at-20mib: movie.mp4, 100 MB of random bytes; the second version changes 64
//    bytes at 20 MiB and grows by 5,000 bytes. The reply must carry the changed bytes: each
//    side's head is checked against the files at the reply's head_offset, the heads must differ
//    and hold the first difference, found apart from the reply; at most 2 s, a reply under 1 MB;
//  - short-lines: "a\n" 262,144 times against "b\n" 262,144 times;
//  - short-lines-x4: four such files, compared as the page first lists a comparison (no paths);
//  - lines-52k: 52,000 lines of ten bytes, one of them changed;
//  - log-46mb-bad-byte: the first kind at 46 MB, its second version also holding one byte that
//    is not UTF-8 far down;
//  - python-retab: 220,000 lines of generated Python, every line indented by four spaces a
//    level, against the same re-indented with tabs (every line changed);
//  - python-retab-crlf: the same with CR LF line ends, the old side about 8.3 MB;
//  - one-line-5mb: one line of 5 MB of words, ten characters of it changed in the middle;
//  - minified-50kb: a one-line minified script of 50 KB, ten characters of it changed at 60 %;
//  - listing-after-big: a changed 300,000-line file, then a changed 20,000-line file and a
//    changed 2-line file, compared as the page first lists a comparison (no paths).
// For a one-line file the reply's delete row must hold the old changed characters and its insert
// row the new ones, each with at least 20 characters of its line on both sides; targets: 1 s for
// the 50 KB line, 2 s for the 5 MB one, replies under 1 MB. For the listing, the two small files
// must come whole (loaded, not bounded).
// Each file is asked for by path, as the page fetches a file the listing left unloaded, except
// in short-lines-x4. Each pair is saved as two versions of a NUVEK repository (lirn_init,
// lirn_save through nuvek-invoke) and committed as two commits of a git repository; git runs
// `git diff A B` on them. Runs alternate between the two programs and the median of three is
// shown, with the machine's load average at the time beside it.
//
// Run: build/bench/large_file_diff_bench [data folder] [pair name ...]   (default folder
// /tmp/nuvek-large-file-diff, default every pair; NUVEK_INVOKE: which nuvek-invoke to drive, by
// default the one of the same build). The pairs and repositories are kept in the data folder and
// reused by later runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

struct FilePair {
  std::string name;
  std::string old_text;
  std::string new_text;
};
using Pair = std::vector<FilePair>;

// About `bytes` of log lines; the new side inserts a line near the top and rewrites 10 lines
// spread over the rest.
FilePair make_log(std::size_t bytes) {
  std::mt19937 rng(42);
  std::vector<std::string> lines;
  std::size_t size = 0;
  while (size < bytes) {
    lines.push_back(log_line(lines.size(), rng));
    size += lines.back().size();
  }
  FilePair pair;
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

Pair in_data_named(const char* name, FilePair pair) {
  pair.name = name;
  return {std::move(pair)};
}

Pair in_data_log(FilePair pair) { return in_data_named("data.log", std::move(pair)); }

Pair make_log_with_bad_byte() {
  FilePair pair = make_log(46'000'000);
  pair.name = "data.log";
  pair.new_text[pair.new_text.size() * 3 / 4] = '\xff';
  return {std::move(pair)};
}

Pair make_movie() {
  FilePair pair{"movie.mp4", std::string(100'000'000, '\0'), ""};
  std::mt19937_64 rng(5);
  for (std::size_t i = 0; i + 8 <= pair.old_text.size(); i += 8) {
    const std::uint64_t word = rng();
    std::memcpy(pair.old_text.data() + i, &word, 8);
  }
  pair.new_text = pair.old_text;
  for (std::size_t k = 1; k <= 5; ++k) {
    for (std::size_t i = 0; i < 4096; ++i) {
      pair.new_text[pair.new_text.size() * k / 6 + i] ^= static_cast<char>(rng() | 1);
    }
  }
  pair.new_text.append(1u << 20, '\x5a');
  return {std::move(pair)};
}

Pair make_movie_changed_far_in() {
  FilePair pair{"movie.mp4", std::string(100'000'000, '\0'), ""};
  std::mt19937_64 rng(6);
  for (std::size_t i = 0; i + 8 <= pair.old_text.size(); i += 8) {
    const std::uint64_t word = rng();
    std::memcpy(pair.old_text.data() + i, &word, 8);
  }
  pair.new_text = pair.old_text;
  for (std::size_t i = 0; i < 64; ++i) {
    pair.new_text[(20u << 20) + i] ^= static_cast<char>(rng() | 1);
  }
  pair.new_text.append(5000, '\x5a');
  return {std::move(pair)};
}

FilePair short_lines(std::string name) {
  FilePair pair{std::move(name), "", ""};
  for (int i = 0; i < 262'144; ++i) {
    pair.old_text += "a\n";
    pair.new_text += "b\n";
  }
  return pair;
}

Pair make_lines_52k() {
  FilePair pair{"lines.txt", "", ""};
  char line[16];
  for (int i = 0; i < 52'000; ++i) {
    std::snprintf(line, sizeof line, "%09d\n", i);
    pair.old_text += line;
  }
  pair.new_text = pair.old_text;
  pair.new_text.replace(26'000 * 10, 9, "changed!!");
  return {std::move(pair)};
}

Pair make_random_draw() {
  std::vector<std::string> distinct;
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    distinct.push_back(log_line(static_cast<std::size_t>(i), rng));
  }
  FilePair pair{"data.log", "", ""};
  for (std::string* text : {&pair.old_text, &pair.new_text}) {
    for (int i = 0; i < 150'000; ++i) {
      *text += distinct[rng() % distinct.size()];
    }
  }
  return {std::move(pair)};
}

Pair make_all_changed() {
  FilePair pair{"data.log", "", ""};
  char line[32];
  for (int i = 0; i < 380'000; ++i) {
    std::snprintf(line, sizeof line, "%08d old values\n", i);
    pair.old_text += line;
    std::snprintf(line, sizeof line, "%08d new values\n", i);
    pair.new_text += line;
  }
  return {std::move(pair)};
}

// About 220,000 lines of Python, every one indented (the body of an enclosing block), four
// spaces a level on the old side and a tab a level on the new one.
FilePair make_python_retab(const char* line_end) {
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
  FilePair pair;
  for (const auto& [level, code] : lines) {
    pair.old_text += std::string(4 * static_cast<std::size_t>(level), ' ') + code + line_end;
    pair.new_text += std::string(static_cast<std::size_t>(level), '\t') + code + line_end;
  }
  return pair;
}

FilePair make_one_line() {
  std::mt19937 rng(5);
  FilePair pair;
  while (pair.old_text.size() < 5'000'000) {
    pair.old_text += k_greek[rng() % std::size(k_greek)];
    pair.old_text += ' ';
  }
  pair.new_text = pair.old_text;
  pair.new_text.replace(pair.new_text.size() / 2, 10, "0123456789");
  return pair;
}

// About 50 KB of minified script on one line, ten characters changed at 60 % of it (each changed
// character differs from the one it replaces).
FilePair make_minified() {
  std::mt19937 rng(13);
  const char* const names[] = {"e", "t", "n", "r", "i", "o", "s", "a", "u", "l", "c", "d"};
  FilePair pair;
  while (pair.old_text.size() < 50'000) {
    const std::string a = names[rng() % std::size(names)];
    const std::string b = names[rng() % std::size(names)];
    pair.old_text += "function " + a + b + std::to_string(rng() % 1000) + "(" + a + "," + b + "){return " + a + "*" +
                     std::to_string(rng() % 97) + "+" + b + "}var " + b + "=" + std::to_string(rng() % 100000) + ";";
  }
  pair.old_text.resize(50'000);
  pair.new_text = pair.old_text;
  for (std::size_t i = 30'000; i < 30'010; ++i) {
    pair.new_text[i] = pair.old_text[i] == 'Q' ? 'W' : 'Q';
  }
  return pair;
}

std::string numbered_lines(std::size_t count, const char* word, std::size_t changed) {
  std::string out;
  char line[64];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%08zu %s %s\n", i, word, i == changed ? "changed" : "as before");
    out += line;
  }
  return out;
}

Pair make_listing_after_big() {
  return {FilePair{"a-big.log", numbered_lines(300'000, "record", 0), numbered_lines(300'000, "record", 150'000)},
          FilePair{"b-mid.log", numbered_lines(20'000, "row", 0), numbered_lines(20'000, "row", 10'000)},
          FilePair{"c-small.txt", "one\ntwo\n", "one\nthree\n"}};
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
  fs::path nuvek;  // repository holding the pair's files
  fs::path git;
  std::string first;
  std::string second;
  std::vector<std::string> files;
  bool by_path = true;  // asked for by path, or listed as a whole comparison
};

// Writes the pair, saves it in both repositories; reuses what an earlier run left. Each file's
// two versions are also kept beside the repositories as old-{name} and new-{name}.
Prepared prepare(const fs::path& data, const std::string& name, Pair (*make)(), const fs::path& invoke,
                 bool by_path = true) {
  Prepared p{name, data / name / "nuvek", data / name / "git", "", "", {}, by_path};
  const fs::path versions = data / name / "versions.txt";
  if (std::ifstream in(versions); in >> p.first >> p.second) {
    for (std::string file; in >> file;) {
      p.files.push_back(file);
    }
    return p;
  }
  fs::remove_all(data / name);
  fs::create_directories(p.nuvek);
  fs::create_directories(p.git);
  const Pair pair = make();
  for (const FilePair& file : pair) {
    p.files.push_back(file.name);
    write_whole(data / name / ("old-" + file.name), file.old_text);
    write_whole(data / name / ("new-" + file.name), file.new_text);
  }
  const auto save = [&](bool second, const char* message) {
    for (const FilePair& file : pair) {
      const std::string& text = second ? file.new_text : file.old_text;
      write_whole(p.nuvek / file.name, text);
      write_whole(p.git / file.name, text);
    }
    const auto reply =
        nlohmann::json::parse(invoke_json(invoke, "lirn_save", {{"path", p.nuvek.string()}, {"message", message}}));
    bench::run(bench::git_in(p.git) + "add -A && " + bench::git_in(p.git) + "commit -q -m " + message);
    return reply.at("hash").get<std::string>();
  };
  invoke_json(invoke, "lirn_init", {{"path", p.nuvek.string()}});
  bench::run(bench::git_in(p.git) + "init -q");
  p.first = save(false, "first");
  p.second = save(true, "second");
  std::ofstream out(versions);
  out << p.first << ' ' << p.second;
  for (const std::string& file : p.files) {
    out << ' ' << file;
  }
  out << '\n';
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

nlohmann::json diff_args(const Prepared& p) {
  nlohmann::json args = {{"path", p.nuvek.string()}, {"hashA", p.first}, {"hashB", p.second}};
  if (p.by_path) {
    args["paths"] = p.files;
  }
  return args;
}

// A summarised binary file's count against one made apart from it: `cmp -l` lists the differing
// bytes of the common length, and every byte past it differs too.
void check_counts(const Prepared& p, const fs::path& invoke, const fs::path& data) {
  const auto reply = nlohmann::json::parse(invoke_json(invoke, "lirn_diff", diff_args(p)));
  for (const auto& record : reply) {
    if (!record.contains("differing_bytes")) {
      continue;
    }
    const std::string name = record.at("path").get<std::string>();
    const fs::path old_file = data / p.name / ("old-" + name);
    const fs::path new_file = data / p.name / ("new-" + name);
    const std::string listed = bench::capture("cmp -l " + quoted(old_file) + " " + quoted(new_file) +
                                              " 2>/dev/null | wc -l");
    const std::uintmax_t old_size = fs::file_size(old_file);
    const std::uintmax_t new_size = fs::file_size(new_file);
    const std::uintmax_t expected =
        std::stoull(listed) + (old_size > new_size ? old_size - new_size : new_size - old_size);
    const auto count = record.at("differing_bytes").get<std::uintmax_t>();
    std::printf("    %s: differing_bytes %ju, cmp -l and the length difference %ju: %s\n", name.c_str(), count,
                expected, count == expected ? "equal" : "DIFFERENT");
  }
}

std::string decode_base64(const std::string& text) {
  static const std::string k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = k_alphabet.find(c);
    if (value == std::string::npos) {
      break;  // the padding
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a summarised binary file's reply carries the bytes where it changed: the first
// difference, found here from the files themselves, is the reply's, lies within both heads'
// window, and each head is its file's bytes at head_offset.
void check_where_changed(const Prepared& p, const fs::path& invoke, const fs::path& data) {
  const auto reply = nlohmann::json::parse(invoke_json(invoke, "lirn_diff", diff_args(p)));
  for (const auto& record : reply) {
    if (!record.contains("first_difference")) {
      continue;
    }
    const std::string name = record.at("path").get<std::string>();
    const std::string old_bytes = read_whole(data / p.name / ("old-" + name));
    const std::string new_bytes = read_whole(data / p.name / ("new-" + name));
    const auto split = std::mismatch(old_bytes.begin(), old_bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                               std::min(old_bytes.size(), new_bytes.size())),
                                     new_bytes.begin());
    const auto first = static_cast<std::uint64_t>(split.first - old_bytes.begin());
    const auto offset = record.at("head_offset").get<std::uint64_t>();
    const std::string old_head = decode_base64(record.at("old_content_base64").get<std::string>());
    const std::string new_head = decode_base64(record.at("new_content_base64").get<std::string>());
    const bool same_first = record.at("first_difference") == first;
    const bool covered = offset <= first && first < offset + std::max(old_head.size(), new_head.size());
    const bool true_heads =
        old_head == old_bytes.substr(offset, 4096) && new_head == new_bytes.substr(offset, 4096);
    std::printf("    %s: first difference %ju (reply %s), heads from %ju, %zu and %zu bytes: %s, %s, %s\n",
                name.c_str(), static_cast<std::uintmax_t>(first), record.at("first_difference").dump().c_str(),
                static_cast<std::uintmax_t>(offset), old_head.size(), new_head.size(),
                same_first ? "same offset" : "OFFSET DIFFERS", covered && old_head != new_head ? "heads differ there" : "HEADS MISS IT",
                true_heads ? "the files' bytes" : "NOT THE FILES' BYTES");
  }
}

// A file of one changed line: the delete row must show the old changed bytes and the insert row
// the new ones, each with 20 characters (bytes here) of its line on both sides.
void check_long_line(const Prepared& p, const fs::path& invoke, const fs::path& data) {
  const std::string name = p.files.front();
  const std::string old_line = read_whole(data / p.name / ("old-" + name));
  const std::string new_line = read_whole(data / p.name / ("new-" + name));
  std::size_t first = 0;
  while (first < old_line.size() && old_line[first] == new_line[first]) {
    ++first;
  }
  std::size_t last = old_line.size();  // one past the last differing byte (same sizes)
  while (last > first && old_line[last - 1] == new_line[last - 1]) {
    --last;
  }
  const auto reply = nlohmann::json::parse(invoke_json(invoke, "lirn_diff", diff_args(p)));
  bool ok = reply.size() == 1 && reply[0].at("diff").is_object();
  for (const char* tag : {"delete", "insert"}) {
    const std::string& line = std::string(tag) == "delete" ? old_line : new_line;
    bool shown = false;
    for (const auto& row : ok ? reply[0]["diff"]["lines"] : nlohmann::json::array()) {
      if (row.at("tag") != tag) {
        continue;
      }
      const std::size_t offset = row.value("line_offset", std::size_t{0});
      const std::string value = row.at("value").get<std::string>();
      shown = line.compare(offset, value.size(), value) == 0 && offset + 20 <= first &&
              last + 20 <= offset + value.size();
      std::printf("    %s row: %zu bytes from %zu; the change at %zu..%zu %s\n", tag, value.size(), offset, first,
                  last, shown ? "shown with 20 characters on both sides" : "NOT SHOWN");
    }
    ok = ok && shown;
  }
  std::printf("    change shown: %s\n", ok ? "yes" : "NO");
}

// The listing: which files came whole (loaded, not bounded).
void check_listing(const Prepared& p, const fs::path& invoke) {
  const auto reply = nlohmann::json::parse(invoke_json(invoke, "lirn_diff", diff_args(p)));
  for (const auto& record : reply) {
    const bool whole = record.value("loaded", true) && record.at("diff").is_object() &&
                       !record.at("diff").contains("left_out");
    std::printf("    %s: %s\n", record.at("path").get<std::string>().c_str(),
                whole ? ("whole, " + std::to_string(record["diff"]["lines"].size()) + " rows").c_str() : "not whole");
  }
}

void measure(const Prepared& p, const fs::path& invoke, const fs::path& scratch, int runs) {
  const std::string ours = quoted(invoke) + " lirn_diff " + single_quoted(diff_args(p).dump());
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
  std::printf("  %s (%s, median of %d)\n", p.name.c_str(), p.by_path ? "by path" : "listing", runs);
  print("lirn_diff", a);
  print("git diff", b);
  std::printf("    ratio      time %.2f   peak %.2f\n", a.seconds / b.seconds, a.peak_mib / b.peak_mib);
  check_counts(p, invoke, scratch);
  if (p.name == "movie-100mb-at-20mib") {
    std::printf("    target: at most 2 s, a reply under 1 MB: %s\n",
                a.seconds <= 2.0 && a.output_mib * 1024 * 1024 < 1e6 ? "met" : "NOT MET");
    check_where_changed(p, invoke, scratch);
  }
  const double target = p.name == "minified-50kb" ? 1.0 : p.name == "one-line-5mb" ? 2.0 : 0;
  if (target > 0) {
    std::printf("    target: at most %.0f s, a reply under 1 MB: %s\n", target,
                a.seconds <= target && a.output_mib * 1024 * 1024 < 1e6 ? "met" : "NOT MET");
  }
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
  struct Maker {
    const char* name;
    Pair (*make)();
    bool by_path;
  };
  const Maker makers[] = {
      {"log-45mb", [] { return in_data_log(make_log(45'000'000)); }, true},
      {"random-draw", make_random_draw, true},
      {"all-changed", make_all_changed, true},
      {"log-200mb", [] { return in_data_log(make_log(200'000'000)); }, true},
      {"movie-100mb", make_movie, true},
      {"movie-100mb-at-20mib", make_movie_changed_far_in, true},
      {"short-lines", [] { return Pair{short_lines("lines.txt")}; }, true},
      {"short-lines-x4",
       [] { return Pair{short_lines("a.txt"), short_lines("b.txt"), short_lines("c.txt"), short_lines("d.txt")}; },
       false},
      {"lines-52k", make_lines_52k, true},
      {"log-46mb-bad-byte", make_log_with_bad_byte, true},
      {"python-retab", [] { return in_data_named("code.py", make_python_retab("\n")); }, true},
      {"python-retab-crlf", [] { return in_data_named("code.py", make_python_retab("\r\n")); }, true},
      {"one-line-5mb", [] { return in_data_named("line.txt", make_one_line()); }, true},
      {"minified-50kb", [] { return in_data_named("app.min.js", make_minified()); }, true},
      {"listing-after-big", make_listing_after_big, false},
  };
  const std::vector<std::string> chosen_pairs(argv + std::min(argc, 2), argv + argc);
  std::vector<Prepared> pairs;
  for (const Maker& m : makers) {
    if (chosen_pairs.empty() || std::find(chosen_pairs.begin(), chosen_pairs.end(), m.name) != chosen_pairs.end()) {
      pairs.push_back(prepare(data, m.name, m.make, invoke, m.by_path));
    }
  }
  std::printf("prepared in %.0f s   [load%s]\n", seconds_since(start),
              bench::capture("uptime | sed 's/.*load average//' | tr -d '\\n'").c_str());
  for (const Prepared& p : pairs) {
    measure(p, invoke, data, p.name == "log-200mb" ? 1 : 3);
    if (p.name == "one-line-5mb" || p.name == "minified-50kb") {
      check_long_line(p, invoke, data);
    } else if (p.name == "listing-after-big") {
      check_listing(p, invoke);
    }
  }
  return 0;
}

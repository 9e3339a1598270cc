// Differential test: our merge against git's own merge (merge-tree, diff3 style, histogram diff)
// on many small random triples. Few distinct lines make changes touch, overlap and repeat. The
// merge written with picks is checked against `git merge-file`, which diffs with Myers.
// NUVEK_MERGE_ORACLE_CASES sets the number of cases (default 8000), NUVEK_MERGE_ORACLE_SEED the
// seed, NUVEK_MERGE_ORACLE_DUMP a folder that receives each mismatching case as files.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_project.hpp"
#include "threeway_merge/merge.hpp"
#include "threeway_merge/picks.hpp"
#include "tests/threeway_merge/repository_options.hpp"

namespace lirn_gui_lib::threeway_merge {
namespace {

namespace fs = std::filesystem;

struct Triple {
  std::string base;
  std::string ours;
  std::string theirs;
};

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    return fallback;
  }
  return static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// git with no user or system configuration, so nothing but our options decides the merge.
// The large malloc top pad spares git thousands of small heap extensions, which are slow in
// some sandboxes (seconds per thousand blobs imported).
std::string git_command(const fs::path& repo, const std::string& args) {
  return "cd " + shell_quote(repo.string()) +
         " && export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null"
         " GLIBC_TUNABLES=glibc.malloc.top_pad=268435456 && git " +
         args;
}

bool git_available() { return std::system("git --version > /dev/null 2>&1") == 0; }

class CaseGenerator {
 public:
  explicit CaseGenerator(std::uint64_t seed) : m_rng(seed) {}

  Triple next() {
    const int shape = pick(0, 99);
    std::vector<std::string> alphabet;
    std::size_t max_len = 10;
    int max_edits = 3;
    int max_span = 3;
    if (shape == 99) {
      // Large and repetitive: expensive regions for the classic diff, where it cuts its search.
      alphabet = {"a", "b", "c"};
      alphabet.resize(static_cast<std::size_t>(pick(2, 3)));
      max_len = 2500;
      max_edits = 60;
      max_span = 30;
    } else if (shape >= 95) {
      // Longer texts of mostly distinct lines with a few repeated ones.
      for (int k = 0; k < 400; k++) {
        alphabet.push_back("line " + std::to_string(k));
      }
      for (int k = 0; k < 40; k++) {
        alphabet.push_back(k % 2 ? "}" : "");
      }
      max_len = 400;
      max_edits = 12;
      max_span = 8;
    } else if (shape < 5) {
      // Long runs of very few lines: regions whose lines are all frequent.
      alphabet = {"a", "b", "", "c"};
      alphabet.resize(static_cast<std::size_t>(pick(2, 4)));
      max_len = 300;
      max_edits = 8;
      max_span = 12;
    } else if (shape < 20) {
      alphabet = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
      max_len = 16;
    } else if (shape < 35) {
      alphabet = {"", "{", "}", "  x", "    y", "  }", "int f()", "\treturn 0;"};
      max_len = 14;
    } else {
      alphabet = {"a", "b", "c", "d", "e"};
      max_len = 10;
    }
    const int eol_style = pick(0, 9);  // 0-1: CRLF everywhere, 2: mixed, else LF
    auto line_end = [&]() -> std::string {
      if (eol_style <= 1) {
        return "\r\n";
      }
      if (eol_style == 2) {
        return pick(0, 1) ? "\r\n" : "\n";
      }
      return "\n";
    };
    auto random_line = [&]() {
      return alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))] +
             line_end();
    };

    std::vector<std::string> base;
    const std::size_t len = static_cast<std::size_t>(pick(0, static_cast<int>(max_len)));
    for (std::size_t i = 0; i < len; i++) {
      base.push_back(random_line());
    }
    std::vector<std::string> ours = mutate(base, random_line, max_edits, max_span);
    std::vector<std::string> theirs;
    const int relation = pick(0, 5);
    if (relation == 0) {
      theirs = mutate(ours, random_line, max_edits, max_span);  // ours's changes and more
    } else {
      theirs = mutate(base, random_line, max_edits, max_span);
    }
    Triple t{join(base), join(ours), join(theirs)};
    // Sometimes a text ends without a line end.
    for (std::string* text : {&t.base, &t.ours, &t.theirs}) {
      if (!text->empty() && pick(0, 5) == 0) {
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) {
          text->pop_back();
        }
      }
    }
    return t;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

  template <typename F>
  std::vector<std::string> mutate(std::vector<std::string> lines, F& random_line, int max_edits,
                                  int max_span) {
    const int edits = pick(0, max_edits);
    for (int e = 0; e < edits; e++) {
      const int op = pick(0, 2);
      const std::size_t at =
          lines.empty() ? 0 : static_cast<std::size_t>(pick(0, static_cast<int>(lines.size())));
      const int span = pick(1, max_span);
      if (op == 0 || lines.empty()) {
        for (int k = 0; k < span; k++) {
          lines.insert(lines.begin() + static_cast<long>(std::min(at, lines.size())),
                       random_line());
        }
      } else if (op == 1) {
        for (int k = 0; k < span && at < lines.size(); k++) {
          lines.erase(lines.begin() + static_cast<long>(at));
        }
      } else {
        for (int k = 0; k < span && at + static_cast<std::size_t>(k) < lines.size(); k++) {
          lines[at + static_cast<std::size_t>(k)] = random_line();
        }
      }
    }
    return lines;
  }

  static std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
      out += l;
    }
    return out;
  }

  std::mt19937_64 m_rng;
};

// Removes the names git writes after the marker characters; our merge writes none.
std::string strip_labels(const std::string& text, std::uint32_t& markers) {
  std::string out;
  markers = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string line = text.substr(pos, end - pos);
    for (char c : {'<', '|', '>'}) {
      if (line.size() > 8 && line.compare(0, 7, std::string(7, c)) == 0 && line[7] == ' ') {
        std::string tail = line.substr(
            line.size() >= 2 && line[line.size() - 2] == '\r' ? line.size() - 2 : line.size() - 1);
        if (line.back() != '\n') {
          tail.clear();
        }
        line = std::string(7, c) + tail;
        if (c == '<') {
          markers++;
        }
      }
    }
    out += line;
    pos = end;
  }
  return out;
}

void write_data(std::ostringstream& stream, const std::string& bytes) {
  stream << "data " << bytes.size() << "\n" << bytes << "\n";
}

// Merges every triple with git in one repository: one base, ours and theirs commit per batch,
// one file per case. Returns the merged texts with the labels removed and the marker counts.
void run_oracle(const fs::path& repo, const std::vector<Triple>& cases, std::size_t batch,
                std::vector<std::string>& merged, std::vector<std::uint32_t>& counts) {
  auto path_of = [](std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%06zu", i);
    return std::string(name);
  };
  std::ostringstream stream;
  for (std::size_t side = 0; side < 3; side++) {
    for (std::size_t i = 0; i < cases.size(); i++) {
      const Triple& t = cases[i];
      stream << "blob\nmark :" << (side * cases.size() + i + 1) << "\n";
      write_data(stream, side == 0 ? t.base : side == 1 ? t.ours : t.theirs);
    }
  }
  const char* names[3] = {"base", "ours", "theirs"};
  for (std::size_t b = 0; b * batch < cases.size(); b++) {
    for (std::size_t side = 0; side < 3; side++) {
      stream << "commit refs/heads/" << names[side] << b << "\n"
             << "committer t <t@example.com> 0 +0000\n";
      write_data(stream, names[side]);
      if (side > 0) {
        stream << "from refs/heads/base" << b << "\n";
      }
      for (std::size_t i = b * batch; i < std::min(cases.size(), (b + 1) * batch); i++) {
        stream << "M 100644 :" << (side * cases.size() + i + 1) << " " << path_of(i) << "\n";
      }
    }
  }
  lirn_test::write_file(repo / "import.txt", stream.str());
  ASSERT_EQ(
      std::system(git_command(repo, "init -q . && git fast-import --quiet < import.txt").c_str()),
      0);

  std::string requests;
  for (std::size_t b = 0; b * batch < cases.size(); b++) {
    const std::string out = "tree" + std::to_string(b) + ".txt";
    const int rc = std::system(
        git_command(repo,
                    "-c merge.conflictStyle=diff3 merge-tree --write-tree --no-messages "
                    "ours" +
                        std::to_string(b) + " theirs" + std::to_string(b) + " > " + out)
            .c_str());
    ASSERT_TRUE(rc == 0 || WEXITSTATUS(rc) == 1) << "merge-tree failed";
    const std::string listing = lirn_test::read_file(repo / out);
    const std::string tree = listing.substr(0, listing.find('\n'));
    // Blob ids from one tree listing: asking for "tree:path" would re-read the tree each time.
    ASSERT_EQ(std::system(git_command(repo, "ls-tree " + tree + " > " + out).c_str()), 0);
    std::istringstream entries(lirn_test::read_file(repo / out));
    std::string mode, type, id, path;
    std::size_t i = b * batch;
    while (entries >> mode >> type >> id >> path) {
      ASSERT_EQ(path, path_of(i));
      requests += id + "\n";
      i++;
    }
    ASSERT_EQ(i, std::min(cases.size(), (b + 1) * batch));
  }
  lirn_test::write_file(repo / "requests.txt", requests);
  ASSERT_EQ(std::system(git_command(repo, "cat-file --batch < requests.txt > blobs.txt").c_str()),
            0);
  const std::string blobs = lirn_test::read_file(repo / "blobs.txt");
  std::size_t pos = 0;
  for (std::size_t i = 0; i < cases.size(); i++) {
    const std::size_t header_end = blobs.find('\n', pos);
    ASSERT_NE(header_end, std::string::npos);
    const std::string header = blobs.substr(pos, header_end - pos);
    ASSERT_NE(header.find(" blob "), std::string::npos) << header;
    const std::size_t size = std::stoull(header.substr(header.rfind(' ') + 1));
    std::uint32_t markers = 0;
    merged.push_back(strip_labels(blobs.substr(header_end + 1, size), markers));
    counts.push_back(markers);
    pos = header_end + 1 + size + 1;
  }
}

std::string show(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

struct OracleFigures {
  std::size_t mismatches = 0;
  std::size_t conflicted = 0;
};

// Merges every case with both git and our library and compares bytes and conflict counts.
void compare_with_git(const std::vector<Triple>& cases, OracleFigures& figures) {
  lirn_test::TempProject repo;
  std::vector<std::string> expected;
  std::vector<std::uint32_t> expected_counts;
  ASSERT_NO_FATAL_FAILURE(run_oracle(repo.root(), cases, 1000, expected, expected_counts));
  for (std::size_t i = 0; i < cases.size(); i++) {
    const Triple& t = cases[i];
    auto result = merge_strings(t.base, t.ours, t.theirs, repository_options());
    ASSERT_TRUE(result.ok()) << result.error().message();
    figures.conflicted += result->conflicts > 0 ? 1 : 0;
    if (result->text == expected[i] && result->conflicts == expected_counts[i]) {
      continue;
    }
    if (const char* dump = std::getenv("NUVEK_MERGE_ORACLE_DUMP")) {
      // Keeps each mismatching case as files, to replay it by hand.
      const fs::path dir = fs::path(dump) / std::to_string(i);
      fs::create_directories(dir);
      lirn_test::write_file(dir / "base", t.base);
      lirn_test::write_file(dir / "ours", t.ours);
      lirn_test::write_file(dir / "theirs", t.theirs);
      lirn_test::write_file(dir / "expected", expected[i]);
      lirn_test::write_file(dir / "actual", result->text);
    }
    if (++figures.mismatches <= 3 && t.base.size() < 4000) {
      ADD_FAILURE() << "case " << i << "\n--- base\n"
                    << show(t.base) << "\n--- ours\n"
                    << show(t.ours) << "\n--- theirs\n"
                    << show(t.theirs) << "\n--- git (" << expected_counts[i] << ")\n"
                    << show(expected[i]) << "\n--- ours (" << result->conflicts << ")\n"
                    << show(result->text);
    }
  }
}

TEST(MergeOracle, MatchesGitOnRandomTriples) {
  if (!git_available()) {
    GTEST_SKIP() << "git is not installed";
  }
  const std::size_t total = env_number("NUVEK_MERGE_ORACLE_CASES", 8000);
  const std::uint64_t seed = env_number("NUVEK_MERGE_ORACLE_SEED", 20240611);
  CaseGenerator generator(seed);
  std::vector<Triple> cases;
  for (std::size_t i = 0; i < total; i++) {
    cases.push_back(generator.next());
  }
  OracleFigures figures;
  ASSERT_NO_FATAL_FAILURE(compare_with_git(cases, figures));
  EXPECT_EQ(figures.mismatches, 0U) << "of " << cases.size() << " cases";
  // The generator must actually produce conflicts and clean merges alike.
  EXPECT_GT(figures.conflicted, cases.size() / 10);
  EXPECT_LT(figures.conflicted, cases.size() - cases.size() / 10);
  std::printf("oracle: %zu cases, %zu with conflicts, %zu mismatches\n", cases.size(),
              figures.conflicted, figures.mismatches);
}

// The merged text of git's diff3 output (labels removed) with each conflict block replaced by
// its pick; picks are taken in turn, one per block, from `picks`.
std::string replace_blocks(const std::string& merged, const std::vector<BlockPick>& picks) {
  std::string out;
  std::array<std::string, 3> sections;  // ours, base, theirs
  int section = -1;
  std::size_t block = 0;
  std::size_t pos = 0;
  while (pos < merged.size()) {
    const std::size_t nl = merged.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? merged.size() : nl + 1;
    const std::string line = merged.substr(pos, end - pos);
    pos = end;
    const std::string tail = line.size() >= 7 ? line.substr(7) : std::string();
    const bool marker = line.size() >= 8 && line.find_first_not_of(line[0]) == 7 && (tail == "\n" || tail == "\r\n");
    if (marker && line[0] == '<' && section == -1) {
      sections = {};
      section = 0;
    } else if (marker && line[0] == '|' && section == 0) {
      section = 1;
    } else if (marker && line[0] == '=' && section == 1) {
      section = 2;
    } else if (marker && line[0] == '>' && section == 2) {
      switch (picks[block++ % picks.size()]) {
        case BlockPick::Ours:
          out += sections[0];
          break;
        case BlockPick::Theirs:
          out += sections[2];
          break;
        case BlockPick::Both:
          out += sections[0] + sections[2];
          break;
        case BlockPick::Base:
          out += sections[1];
          break;
      }
      section = -1;
    } else if (section >= 0) {
      sections[static_cast<std::size_t>(section)] += line;
    } else {
      out += line;
    }
  }
  return out;
}

bool ends_lines(const Triple& t) {
  for (const std::string* text : {&t.base, &t.ours, &t.theirs}) {
    if (!text->empty() && text->back() != '\n') {
      return false;
    }
  }
  return true;
}

// All picks one kind equal git's favour of that kind; a mix equals git's diff3 text with each
// block replaced by its pick (compared where every text ends in a line end: elsewhere git's
// sections hold a line end that the side has not). The same options as the repository's, with
// the Myers diff of `git merge-file`.
TEST(MergeOracle, PicksMatchGitMergeFile) {
  if (!git_available()) {
    GTEST_SKIP() << "git is not installed";
  }
  const std::size_t total = env_number("NUVEK_MERGE_ORACLE_CASES", 8000) / 40;
  CaseGenerator generator(env_number("NUVEK_MERGE_ORACLE_SEED", 20240611) + 1);
  lirn_test::TempProject folder;
  std::vector<Triple> cases;
  for (std::size_t i = 0; i < total; i++) {
    cases.push_back(generator.next());
    const fs::path dir = folder.root() / std::to_string(i);
    fs::create_directories(dir);
    lirn_test::write_file(dir / "base", cases.back().base);
    lirn_test::write_file(dir / "ours", cases.back().ours);
    lirn_test::write_file(dir / "theirs", cases.back().theirs);
  }
  // One shell for every case: a process per merge would cost more than the merges.
  const std::string script =
      "for d in */; do (cd \"$d\" && for f in diff3 ours theirs union; do "
      "o=--$f; [ $f = diff3 ] && o=; git merge-file -p --diff3 $o ours base theirs > out.$f; done); done; true";
  ASSERT_EQ(std::system(("cd " + shell_quote(folder.root().string()) +
                         " && export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null && " + script)
                            .c_str()),
            0);
  MergeOptions options = repository_options();
  options.diff_algorithm = DiffAlgorithm::Myers;
  const std::vector<BlockPick> mix = {BlockPick::Ours, BlockPick::Theirs, BlockPick::Both, BlockPick::Base};
  std::size_t mixes = 0;
  std::size_t with_blocks = 0;
  for (std::size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Triple& t = cases[i];
    const fs::path dir = folder.root() / std::to_string(i);
    auto merged = merge_strings(t.base, t.ours, t.theirs, options);
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    std::uint32_t markers = 0;
    const std::string diff3 = strip_labels(lirn_test::read_file(dir / "out.diff3"), markers);
    // The blocks are git's: only then can the picks match.
    ASSERT_EQ(merged->text, diff3);
    with_blocks += merged->conflicts > 0 ? 1 : 0;
    const std::size_t n = merged->layouts.size();
    auto written = [&](const std::vector<BlockPick>& picks) {
      auto out = apply_picks(merged->text, merged->layouts, picks);
      EXPECT_TRUE(out.ok()) << out.error().message();
      return out.ok() ? *out : std::string();
    };
    for (const auto& [pick, file] : {std::pair{BlockPick::Ours, "out.ours"}, std::pair{BlockPick::Theirs, "out.theirs"},
                                     std::pair{BlockPick::Both, "out.union"}}) {
      EXPECT_EQ(show(written(std::vector<BlockPick>(n, pick))), show(lirn_test::read_file(dir / file))) << file;
    }
    if (ends_lines(t) && n > 0) {
      std::vector<BlockPick> picks;
      for (std::size_t k = 0; k < n; k++) {
        picks.push_back(mix[(k + i) % mix.size()]);
      }
      EXPECT_EQ(show(written(picks)), show(replace_blocks(diff3, picks)));
      mixes++;
    }
    if (HasFailure()) {
      break;
    }
  }
  EXPECT_GT(with_blocks, cases.size() / 10);
  EXPECT_GT(mixes, cases.size() / 20);
  std::printf("picks oracle: %zu cases, %zu with blocks, %zu mixes\n", cases.size(), with_blocks, mixes);
}

// Tens of thousands of lines drawn from two, all of them changed here and there: the classic
// diff's search gets expensive enough to take its shortcuts, whose choices must match too.
TEST(MergeOracle, MatchesGitOnLargeRepetitiveTriples) {
  if (!git_available()) {
    GTEST_SKIP() << "git is not installed";
  }
  std::mt19937_64 rng(env_number("NUVEK_MERGE_ORACLE_SEED", 20240611));
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto make = [&](std::size_t len) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < len; i++) {
      lines.push_back(pick(2) ? "a\n" : "b\n");
    }
    return lines;
  };
  auto mutate = [&](std::vector<std::string> lines) {
    for (int e = 0; e < 4000; e++) {
      const std::size_t at = pick(lines.size());
      if (pick(2)) {
        lines.insert(lines.begin() + static_cast<long>(at), pick(2) ? "a\n" : "b\n");
      } else {
        lines.erase(lines.begin() + static_cast<long>(at));
      }
    }
    return lines;
  };
  auto join = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
      out += l;
    }
    return out;
  };
  std::vector<Triple> cases;
  for (int k = 0; k < 3; k++) {
    const std::vector<std::string> base = make(36000);
    cases.push_back({join(base), join(mutate(base)), join(mutate(base))});
  }
  OracleFigures figures;
  ASSERT_NO_FATAL_FAILURE(compare_with_git(cases, figures));
  EXPECT_EQ(figures.mismatches, 0U) << "of " << cases.size() << " cases";
}

}  // namespace
}  // namespace lirn_gui_lib::threeway_merge

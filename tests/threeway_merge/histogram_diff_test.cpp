// The histogram diff against its first, plain form (histogram_reference.hpp): the library keeps its
// index from step to step and stops a scan once nothing ahead can change the pick, and every
// changed-line mark must still be the reference's. Inputs are line classes, not texts, so
// repeats can be dosed exactly: unique lines with scattered or clustered changes, moved and
// copied blocks, few distinct lines, and lines repeated about as often as the limit past which a
// region goes to the classic diff.
// NUVEK_HISTOGRAM_CASES multiplies the number of random cases (default 1), NUVEK_HISTOGRAM_SEED
// sets the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/threeway_merge/histogram_reference.hpp"
#include "threeway_merge/line_diff.hpp"

namespace lirn_gui_lib::threeway_merge {
namespace {

using Lines = std::vector<std::uint32_t>;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    return fallback;
  }
  return std::strtoull(value, nullptr, 10);
}

// Renumbers the classes of both sides densely, as the line classifier numbers them.
std::uint32_t renumber(Lines& a, Lines& b) {
  std::unordered_map<std::uint32_t, std::uint32_t> dense;
  for (Lines* side : {&a, &b}) {
    for (std::uint32_t& k : *side) {
      k = dense.emplace(k, static_cast<std::uint32_t>(dense.size())).first->second;
    }
  }
  return static_cast<std::uint32_t>(dense.size());
}

std::string marks_text(const ChangeMarks& marks, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; i++) {
    out += marks[static_cast<long>(i)] ? '1' : '0';
  }
  return out;
}

// Runs both diffs; a failure names the first line where their marks part.
void expect_same_marks(Lines a, Lines b) {
  const std::uint32_t classes = renumber(a, b);
  ChangeMarks a_marks(a.size());
  ChangeMarks b_marks(b.size());
  ClassCounts counts(classes);
  histogram_diff(a, b, a_marks, b_marks, counts);
  ChangeMarks a_expected(a.size());
  ChangeMarks b_expected(b.size());
  ClassCounts reference_counts(classes);
  reference::histogram_diff(a, b, a_expected, b_expected, reference_counts);

  const std::string got_a = marks_text(a_marks, a.size());
  const std::string want_a = marks_text(a_expected, a.size());
  const std::string got_b = marks_text(b_marks, b.size());
  const std::string want_b = marks_text(b_expected, b.size());
  auto first_difference = [](const std::string& x, const std::string& y) {
    return std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin();
  };
  EXPECT_EQ(got_a, want_a) << "a's marks part at line " << first_difference(got_a, want_a);
  EXPECT_EQ(got_b, want_b) << "b's marks part at line " << first_difference(got_b, want_b);
  // The counters are scratch shared with the classic diff and later diffs: zero again after.
  EXPECT_TRUE(std::all_of(counts.in_a.begin(), counts.in_a.end(), [](std::uint32_t c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(counts.in_b.begin(), counts.in_b.end(), [](std::uint32_t c) { return c == 0; }));
}

// One letter per line.
Lines letters(const std::string& text) {
  Lines out;
  for (const char c : text) {
    out.push_back(static_cast<std::uint32_t>(c - 'a'));
  }
  return out;
}

TEST(HistogramDiff, ChoosesAsThePlainFormOnSmallCases) {
  const struct {
    const char* a;
    const char* b;
  } cases[] = {
      // Empty sides and no common line.
      {"", ""},
      {"abc", ""},
      {"", "abc"},
      {"abc", "def"},
      // The first of equally long runs wins; a later longer one replaces it.
      {"abcxdefxghi", "abcydefyghi"},
      {"abxcdexfghij", "abycdeyfghij"},
      // Lines repeated in a region, so that what is left after a step counts them fewer times
      // than the region did, and its rarest run is another one.
      {"xpqrxs", "xpqzxs"},
      {"pqxrxs", "pqzxs"},
      {"xabxcd", "ycdyxab"},
      {"pxqxrx", "xrqxpx"},
      {"abxcxdx", "xdxcxab"},
      // Runs that are rarer but shorter win over longer frequent ones.
      {"xxxxaxxxx", "xxxxbxxxxa"},
      {"aaaabaaaacaaaa", "aaaacaaaabaaaa"},
      // Pairs that neighbour in b but nowhere in a (moves and deletions).
      {"abcdefgh", "efghabcd"},
      {"abcdefgh", "acegbdfh"},
      {"abcdefghij", "abdeghj"},
      // The same block twice in b.
      {"abcdef", "abcabcdef"},
      {"abcdef", "defabcdefabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    expect_same_marks(letters(c.a), letters(c.b));
  }
}

// Makes a first side of a given kind, and a second side by edits that keep most of it.
class Inputs {
 public:
  explicit Inputs(std::uint64_t seed) : m_rng(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

  // n lines of which `frequent_share` percent are drawn from `frequent` classes, the rest unique.
  Lines make_base(int n, int frequent_share, int frequent) {
    Lines out;
    for (int i = 0; i < n; i++) {
      if (frequent > 0 && pick(0, 99) < frequent_share) {
        out.push_back(static_cast<std::uint32_t>(pick(0, frequent - 1)));
      } else {
        out.push_back(fresh());
      }
    }
    return out;
  }

  // Edits about every `gap` lines (at random within it): replaced, deleted or inserted lines,
  // new or taken from `a`, and now and then a block moved or copied.
  Lines edit(const Lines& a, int gap, int max_span, int copy_share) {
    Lines b;
    std::size_t i = 0;
    while (i < a.size()) {
      const std::size_t keep = static_cast<std::size_t>(pick(0, 2 * gap));
      for (std::size_t k = 0; k < keep && i < a.size(); k++) {
        b.push_back(a[i++]);
      }
      const int span = pick(1, max_span);
      const int op = pick(0, 9);
      auto line = [&]() {
        return pick(0, 99) < copy_share && !a.empty()
                   ? a[static_cast<std::size_t>(pick(0, static_cast<int>(a.size()) - 1))]
                   : fresh();
      };
      if (op < 4) {  // replaced
        for (int k = 0; k < span && i < a.size(); k++, i++) {
          b.push_back(line());
        }
      } else if (op < 6) {  // deleted
        i += static_cast<std::size_t>(span);
      } else if (op < 8) {  // inserted
        for (int k = 0; k < span; k++) {
          b.push_back(line());
        }
      } else if (!a.empty()) {  // a block of a copied here (a move when its own place changed too)
        const std::size_t from = static_cast<std::size_t>(pick(0, static_cast<int>(a.size()) - 1));
        const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(pick(1, 4 * max_span)),
                                                      a.size() - from);
        b.insert(b.end(), a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(from + len));
      }
    }
    return b;
  }

  // A text where `classes` lines each occur about `repeats` times, a few unique lines among them.
  Lines repeated(int classes, int repeats, int unique_share) {
    Lines out;
    for (int i = 0; i < classes * repeats; i++) {
      out.push_back(pick(0, 99) < unique_share ? fresh() : static_cast<std::uint32_t>(pick(0, classes - 1)));
    }
    return out;
  }

 private:
  // Classes below 1000 are the frequent ones; fresh lines come after them.
  std::uint32_t fresh() { return m_next_fresh++; }

  std::mt19937_64 m_rng;
  std::uint32_t m_next_fresh = 1000;
};

struct Shape {
  const char* name;
  int cases;
  std::function<std::pair<Lines, Lines>(Inputs&)> make;
};

TEST(HistogramDiff, ChoosesAsThePlainFormOnRandomInputs) {
  const std::uint64_t seed = env_number("NUVEK_HISTOGRAM_SEED", 42);
  const int scale = static_cast<int>(env_number("NUVEK_HISTOGRAM_CASES", 1));
  const Shape shapes[] = {
      // Unique lines, changes scattered evenly or unevenly: runs of all lengths, in any order.
      {"scattered", 1000,
       [](Inputs& in) {
         const Lines a = in.make_base(in.pick(1, 3000), 0, 0);
         return std::pair{a, in.edit(a, in.pick(1, 40), in.pick(1, 3), 0)};
       }},
      // A few bursts of changes in long unchanged stretches.
      {"clustered", 500,
       [](Inputs& in) {
         const Lines a = in.make_base(in.pick(100, 3000), 0, 0);
         Lines b = a;
         for (int burst = in.pick(1, 4); burst > 0 && !b.empty(); burst--) {
           const std::size_t at = static_cast<std::size_t>(in.pick(0, static_cast<int>(b.size()) - 1));
           const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(in.pick(1, 200)), b.size() - at);
           Lines middle(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
           middle = in.edit(middle, 2, 3, 30);
           b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
           b.insert(b.begin() + static_cast<long>(at), middle.begin(), middle.end());
         }
         return std::pair{a, b};
       }},
      // Source-like: unique lines among braces and blank lines; edits reuse lines of a.
      {"source-like", 1000,
       [](Inputs& in) {
         const Lines a = in.make_base(in.pick(1, 2000), 30, in.pick(1, 6));
         return std::pair{a, in.edit(a, in.pick(2, 30), in.pick(1, 6), 40)};
       }},
      // Blocks moved and copied: lines of b neighbour in b but not in a, and repeat in b.
      {"moved and copied", 600,
       [](Inputs& in) {
         const Lines a = in.make_base(in.pick(1, 1500), 5, 3);
         return std::pair{a, in.edit(a, in.pick(5, 60), in.pick(2, 20), 90)};
       }},
      // Very few distinct lines.
      {"few distinct lines", 1500,
       [](Inputs& in) {
         const Lines a = in.make_base(in.pick(0, 300), 100, in.pick(1, 5));
         return std::pair{a, in.edit(a, in.pick(1, 10), in.pick(1, 8), 100)};
       }},
      // Lines repeated about as often as the classic diff's limit, in the whole or in regions.
      {"near the limit", 600,
       [](Inputs& in) {
         const Lines a = in.repeated(in.pick(1, 12), in.pick(50, 80), in.pick(0, 3));
         return std::pair{a, in.edit(a, in.pick(3, 60), in.pick(1, 10), 95)};
       }},
      // Large and scattered: thousands of steps on one long region.
      {"large scattered", 4,
       [](Inputs& in) {
         const Lines a = in.make_base(60'000, 10, 4);
         return std::pair{a, in.edit(a, in.pick(4, 12), 2, 20)};
       }},
      // Large with many repeats just under and over the limit.
      {"large near the limit", 4,
       [](Inputs& in) {
         const Lines a = in.repeated(300, in.pick(60, 70), 10);
         return std::pair{a, in.edit(a, in.pick(8, 40), 4, 80)};
       }},
  };
  for (const Shape& shape : shapes) {
    Inputs in(seed ^ std::hash<std::string>()(shape.name));
    for (int c = 0; c < shape.cases * scale; c++) {
      const auto [a, b] = shape.make(in);
      SCOPED_TRACE(std::string(shape.name) + " case " + std::to_string(c) + " (" + std::to_string(a.size()) +
                   " and " + std::to_string(b.size()) + " lines)");
      expect_same_marks(a, b);
      if (HasFailure()) {
        return;
      }
    }
  }
}

}  // namespace
}  // namespace lirn_gui_lib::threeway_merge

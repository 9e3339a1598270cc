#include "engine/merge/merge_base.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

#include "engine/merge/ancestry.hpp"
#include "merge_test_util.hpp"

namespace {

using lirn_gui_lib::engine::merge::Ancestry;
using lirn_gui_lib::engine::merge::find_merge_base;
using lirn_gui_lib::engine::merge::find_merge_bases;
using merge_test::MergeRepo;

TEST(MergeBase, OfAVersionWithItselfIsItWithoutReadingIt) {
  MergeRepo repo;
  const std::string absent(64, 'e');
  auto base = find_merge_base(repo.root(), absent, absent);
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(*base, absent);
}

TEST(MergeBase, FindsTheNearestCommonAncestor) {
  MergeRepo repo;
  const std::string root_v = repo.commit({{"f", "0"}}, {});
  const std::string a1 = repo.commit({{"f", "a1"}}, {root_v});
  const std::string a2 = repo.commit({{"f", "a2"}}, {a1});
  const std::string b1 = repo.commit({{"f", "b1"}}, {a1});
  const std::string other_root = repo.commit({{"g", "x"}}, {});
  // Criss-cross: m1 and m2 both merge a2 and b1, with the parents in opposite orders.
  const std::string m1 = repo.commit({{"f", "m1"}}, {a2, b1});
  const std::string m2 = repo.commit({{"f", "m2"}}, {b1, a2});
  const std::string m1_child = repo.commit({{"f", "m1c"}}, {m1});

  const struct {
    const char* name;
    std::string target;
    std::string source;
    std::string base;
  } cases[] = {
      {"target is an ancestor of the source", root_v, a2, root_v},
      {"source is an ancestor of the target", a2, root_v, root_v},
      {"two branches", a2, b1, a1},
      {"two branches, other order", b1, a2, a1},
      {"criss-cross: the source's first parent wins", m2, m1, a2},
      {"criss-cross the other way", m1, m2, b1},
      {"criss-cross one step further", m2, m1_child, a2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = find_merge_base(repo.root(), c.target, c.source);
    ASSERT_TRUE(base.ok()) << base.error().message();
    EXPECT_EQ(*base, c.base);
  }
  auto none = find_merge_base(repo.root(), a2, other_root);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no common ancestor found");
}

TEST(MergeBase, FailsOnAnUnreadableAncestor) {
  MergeRepo repo;
  const std::string base_version = repo.commit({{"f", "b"}}, {});
  const std::string target = repo.commit({{"f", "t"}}, {base_version});
  const std::string source = repo.commit({{"f", "s"}}, {});
  // A version whose file no longer reads is damage of the store: its own error comes through. (A
  // parent that is no version at all is damage of the history, damaged_history_test.cpp.)
  const std::filesystem::path file = lirn_gui_lib::engine::store::object_path(repo.root(), base_version);
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  lirn_test::write_file(file, "not an object");
  const auto read = lirn_gui_lib::engine::store::read_object(repo.root(), base_version);
  ASSERT_FALSE(read.ok());
  auto base = find_merge_base(repo.root(), target, source);
  ASSERT_FALSE(base.ok());
  EXPECT_EQ(base.error().message(), read.error().message());
}

TEST(MergeBase, VisitsARepeatedParentOnce) {
  // Only a damaged store lists a parent twice; each search still reads every version once.
  MergeRepo repo;
  const std::string r = repo.commit({{"f", "r"}}, {});
  const std::string t = repo.commit({{"f", "t"}}, {r, r, r});
  const std::string s = repo.commit({{"f", "s"}}, {r, r});
  auto base = find_merge_base(repo.root(), t, s);
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(*base, r);
}


TEST(MergeBase, IsALowestCommonAncestorOfEachGraph) {
  MergeRepo repo;
  // Linear: r - l1 - l2.
  const std::string r = repo.commit({{"f", "r"}}, {});
  const std::string l1 = repo.commit({{"f", "l1"}}, {r});
  const std::string l2 = repo.commit({{"f", "l2"}}, {l1});
  // A side line x merged into the main line at m; m moves on to m1.
  const std::string x = repo.commit({{"f", "x"}}, {r});
  const std::string m = repo.commit({{"f", "m"}}, {l1, x});
  const std::string m1 = repo.commit({{"f", "m1"}}, {m});
  // R has children B and A; A - D - C; S merges B with C; T is a child of A. From S the search
  // meets R (through B) before A (through C - D), yet R lies behind A.
  const std::string b = repo.commit({{"f", "B"}}, {r});
  const std::string a = repo.commit({{"f", "A"}}, {r});
  const std::string d = repo.commit({{"f", "D"}}, {a});
  const std::string c = repo.commit({{"f", "C"}}, {d});
  const std::string s = repo.commit({{"f", "S"}}, {b, c});
  const std::string t = repo.commit({{"f", "T"}}, {a});
  // Criss-cross: k1 and k2 both merge a and b, parents in opposite orders.
  const std::string k1 = repo.commit({{"f", "k1"}}, {a, b});
  const std::string k2 = repo.commit({{"f", "k2"}}, {b, a});

  const struct {
    const char* name;
    std::string target;
    std::string source;
    std::vector<std::string> bases;
  } cases[] = {
      {"linear, source behind", l2, r, {r}},
      {"linear, target behind: fast-forward", r, l2, {r}},
      {"source already merged through a merge", m1, x, {x}},
      {"target already merged into the source", l1, m1, {l1}},
      {"first met is not lowest", t, s, {a}},
      {"first met is not lowest, sides swapped", s, t, {a}},
      {"criss-cross: both, the source's first parent first", k2, k1, {a, b}},
      {"criss-cross the other way", k1, k2, {b, a}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto bases = find_merge_bases(repo.root(), row.target, row.source);
    ASSERT_TRUE(bases.ok()) << bases.error().message();
    EXPECT_EQ(*bases, row.bases);
    auto base = find_merge_base(repo.root(), row.target, row.source);
    ASSERT_TRUE(base.ok()) << base.error().message();
    EXPECT_EQ(*base, row.bases.front());
  }
}

TEST(MergeBase, OfLinesMergingIntoEachOtherAreTheirLastMerges) {
  // Each line merges the other at every step, so everything behind the last two merges is common
  // and only those two are lowest.
  MergeRepo repo;
  std::string left = repo.commit({{"f", "r"}}, {});
  std::string right = left;
  std::string last_left, last_right;
  for (int i = 0; i < 20; ++i) {
    last_left = left;
    last_right = right;
    left = repo.commit({{"f", "l" + std::to_string(i)}}, {last_left, last_right});
    right = repo.commit({{"f", "r" + std::to_string(i)}}, {last_right, last_left});
  }
  const std::string target = repo.commit({{"f", "t"}}, {left});
  const std::string source = repo.commit({{"f", "s"}}, {right});
  auto bases = find_merge_bases(repo.root(), target, source);
  ASSERT_TRUE(bases.ok()) << bases.error().message();
  EXPECT_EQ(*bases, (std::vector<std::string>{last_right, last_left}));
}

TEST(MergeBase, FindsTheLowestCommonAncestorsOfRandomHistories) {
  // Random histories of merges (octopus ones too, and several roots) against the definition: the
  // common ancestors that are not behind another common ancestor, in the order a breadth-first
  // search from the source meets them when it goes no further than a common ancestor. The made
  // base asks the same of a side that has several versions behind it, so that is checked too.
  std::mt19937 random(37);
  // One repository (and one flush) for all the histories: each has versions of its own.
  MergeRepo repo;
  constexpr int k_histories = 8;
  constexpr int k_versions = 40;
  std::vector<std::vector<std::string>> all_ids(k_histories);
  std::vector<std::vector<std::vector<int>>> all_parents(k_histories, std::vector<std::vector<int>>(k_versions));
  repo.start_batch();
  for (int round = 0; round < k_histories; ++round) {
    std::vector<std::string>& ids = all_ids[static_cast<std::size_t>(round)];
    std::vector<std::vector<int>>& parents = all_parents[static_cast<std::size_t>(round)];
    for (int v = 0; v < k_versions; ++v) {
      const int count = v < 2 || random() % 9 == 0 ? 0 : 1 + static_cast<int>(random() % 3);
      for (int p = 0; p < count; ++p) {
        // Mostly recent versions, so lines run long and cross.
        const int back = 1 + static_cast<int>(random() % std::min(v, 8));
        parents[v].push_back(v - back);
      }
      std::vector<std::string> parent_ids;
      for (const int p : parents[v]) {
        parent_ids.push_back(ids[static_cast<std::size_t>(p)]);
      }
      ids.push_back(repo.commit({{"f", std::to_string(round) + "." + std::to_string(v)}}, parent_ids));
    }
  }
  repo.finish_batch();
  for (int round = 0; round < k_histories; ++round) {
    SCOPED_TRACE("history " + std::to_string(round));
    const std::vector<std::string>& ids = all_ids[static_cast<std::size_t>(round)];
    const std::vector<std::vector<int>>& parents = all_parents[static_cast<std::size_t>(round)];
    // behind[v][w]: w is v or one of its ancestors.
    std::vector<std::vector<bool>> behind(k_versions, std::vector<bool>(k_versions, false));
    for (int v = 0; v < k_versions; ++v) {
      behind[v][v] = true;
      for (const int p : parents[v]) {
        for (int w = 0; w < k_versions; ++w) {
          if (behind[p][w]) {
            behind[v][w] = true;
          }
        }
      }
    }
    auto expected = [&](const std::vector<int>& ours, int theirs) {
      auto common = [&](int w) {
        return behind[theirs][w] && std::any_of(ours.begin(), ours.end(), [&](int o) { return behind[o][w]; });
      };
      auto lowest = [&](int w) {
        if (!common(w)) {
          return false;
        }
        for (int u = 0; u < k_versions; ++u) {
          if (u != w && common(u) && behind[u][w]) {
            return false;
          }
        }
        return true;
      };
      std::vector<int> order;
      std::vector<bool> seen(k_versions, false);
      std::deque<int> queue{theirs};
      while (!queue.empty()) {
        const int at = queue.front();
        queue.pop_front();
        if (seen[at]) {
          continue;
        }
        seen[at] = true;
        if (common(at)) {
          if (lowest(at)) {
            order.push_back(at);
          }
          continue;
        }
        for (const int p : parents[at]) {
          queue.push_back(p);
        }
      }
      return order;
    };
    for (int pair = 0; pair < 12; ++pair) {
      const int target = static_cast<int>(random() % k_versions);
      int source = static_cast<int>(random() % k_versions);
      if (source == target) {
        source = (source + 1) % k_versions;
      }
      SCOPED_TRACE(std::to_string(target) + " and " + std::to_string(source));
      const std::vector<int> want = expected({target}, source);
      auto bases = find_merge_bases(repo.root(), ids[static_cast<std::size_t>(target)],
                                    ids[static_cast<std::size_t>(source)]);
      if (want.empty()) {
        ASSERT_FALSE(bases.ok());
        EXPECT_EQ(bases.error().message(), "no common ancestor found");
        continue;
      }
      ASSERT_TRUE(bases.ok()) << bases.error().message();
      std::vector<std::string> want_ids;
      for (const int w : want) {
        want_ids.push_back(ids[static_cast<std::size_t>(w)]);
      }
      EXPECT_EQ(*bases, want_ids);

      // A side with several versions behind it: the target and any other version of the graph.
      auto graph = Ancestry::read(repo.root(), ids[static_cast<std::size_t>(target)],
                                  ids[static_cast<std::size_t>(source)]);
      ASSERT_TRUE(graph.ok()) << graph.error().message();
      const Ancestry::Index other = static_cast<Ancestry::Index>(random() % graph->size());
      const int third = static_cast<int>(std::find(ids.begin(), ids.end(), graph->id(other)) - ids.begin());
      const std::vector<Ancestry::Index> ours = {graph->target(), other};
      std::vector<std::string> got;
      for (const Ancestry::Index at : graph->lowest_common(ours, graph->source())) {
        got.push_back(graph->id(at));
      }
      std::vector<std::string> want_set_ids;
      for (const int w : expected({target, third}, source)) {
        want_set_ids.push_back(ids[static_cast<std::size_t>(w)]);
      }
      EXPECT_EQ(got, want_set_ids);
    }
  }
}

}  // namespace

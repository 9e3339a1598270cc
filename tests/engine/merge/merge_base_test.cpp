#include "engine/merge/merge_base.hpp"

#include <gtest/gtest.h>

#include "merge_test_util.hpp"

namespace {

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
  const std::string missing(64, 'a');
  const std::string target = repo.commit({{"f", "t"}}, {missing});
  const std::string source = repo.commit({{"f", "s"}}, {});
  auto base = find_merge_base(repo.root(), target, source);
  ASSERT_FALSE(base.ok());
  EXPECT_EQ(base.error().message(), "object not found: " + missing);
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

}  // namespace

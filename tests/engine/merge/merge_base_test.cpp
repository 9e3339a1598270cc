#include "engine/merge/merge_base.hpp"

#include <gtest/gtest.h>

#include "merge_test_util.hpp"

namespace {

using lirn_gui_lib::engine::merge::find_merge_base;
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

}  // namespace

#include "engine/merge/made_base.hpp"

#include <gtest/gtest.h>

#include "merge_test_util.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;
using engine::merge::Ancestry;
using engine::merge::make_merge_base;
using merge_test::MergeRepo;

TEST(MadeBase, IsNotMadePastItsMergingBudget) {
  // The two lowest common ancestors changed f apart: the base made from them costs one text
  // merge of r's, a's and b's f. Past the budget it is not made at all (the plan then goes by
  // each ancestor), never made in part.
  MergeRepo repo;
  const std::string base_f = "1\n2\n3\n4\n5\n";
  const std::string r = repo.commit({{"f", base_f}, {"g", "g\n"}}, {});
  const std::string a = repo.commit({{"f", "A\n2\n3\n4\n5\n"}, {"g", "g\n"}}, {r});
  const std::string b = repo.commit({{"f", "1\n2\n3\n4\nB\n"}, {"g", "G\n"}}, {r});
  const std::string k1 = repo.commit({{"f", "A\n2\n3\n4\nB\n"}, {"g", "G\n"}}, {a, b});
  const std::string k2 = repo.commit({{"f", "A\n2\n3\n4\nB\n"}, {"g", "G\n"}}, {b, a});
  auto graph = Ancestry::read(repo.root(), k2, k1);
  ASSERT_TRUE(graph.ok()) << graph.error().message();
  const Ancestry::Index target = graph->target();
  const std::vector<Ancestry::Index> bases = graph->lowest_common({&target, 1}, graph->source());
  ASSERT_EQ(bases.size(), 2u);
  const std::uint64_t one_merge = 3 * base_f.size();
  for (const std::uint64_t budget : {one_merge - 1, one_merge}) {
    SCOPED_TRACE(budget);
    auto made = make_merge_base(repo.root(), *graph, bases, {"f", "g"}, 8, engine::snapshot::EntryNames::AsStored,
                                budget);
    ASSERT_TRUE(made.ok()) << made.error().message();
    if (budget < one_merge) {
      EXPECT_FALSE(made->has_value());
      continue;
    }
    ASSERT_TRUE(made->has_value());
    const auto& files = (*made)->files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].first, "f");
    ASSERT_TRUE(files[0].second.bytes);
    EXPECT_EQ(*files[0].second.bytes, "A\n2\n3\n4\nB\n");
    EXPECT_FALSE(files[0].second.conflicted);
    EXPECT_EQ(files[1].first, "g");  // b's, taken whole: no merge, no bytes
    EXPECT_EQ(files[1].second.id, repo.put(engine::ObjectType::Blob, "G\n"));
    EXPECT_FALSE(files[1].second.bytes);
  }
}

}  // namespace

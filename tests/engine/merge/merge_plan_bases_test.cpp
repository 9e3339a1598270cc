// Plans of merges whose versions have several lowest common ancestors, or whose nearest common
// ancestor from the source is not the lowest.
#include <gtest/gtest.h>

#include "engine/merge/merge_plan.hpp"
#include "merge_test_util.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;
using engine::merge::MergedFrom;
using engine::merge::MergeFileStatus;
using engine::merge::MergePlan;
using engine::merge::PlannedFile;
using merge_test::Files;
using merge_test::MergeRepo;

MergePlan plan(const MergeRepo& repo, const std::string& source, const std::string& target) {
  auto planned = engine::merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::AsStored);
  EXPECT_TRUE(planned.ok()) << planned.error().message();
  return planned.ok() ? std::move(*planned) : MergePlan();
}

const PlannedFile* find_file(const MergePlan& plan, std::string_view path) {
  for (const auto& file : plan.files) {
    if (file.path == path) {
      return &file;
    }
  }
  return nullptr;
}

std::string blob(const MergeRepo& repo, std::string_view content) { return repo.put(engine::ObjectType::Blob, content); }

TEST(MergePlanBases, AFileDeletedAfterARepeatedMergeDoesNotComeBackSilently) {
  // A branch adds branch.py and is merged twice into the same version (a retried merge); one
  // result deletes the file, then the other result is merged into it. Against the main line's
  // version the file looks new in the source; against the branch it was deleted by the target.
  MergeRepo repo;
  const std::string v3 = repo.commit({{"main.py", "1\n"}}, {});
  const std::string b1 = repo.commit({{"main.py", "1\n"}, {"notes", "b\n"}}, {v3});
  const std::string b2 = repo.commit({{"main.py", "1\n"}, {"notes", "b\n"}, {"branch.py", "x\n"}}, {b1});
  const std::string v7 = repo.commit({{"main.py", "7\n"}}, {v3});
  const Files merged = {{"main.py", "7\n"}, {"notes", "b\n"}, {"branch.py", "x\n"}};
  const std::string v10 = repo.commit(merged, {v7, b2}, "first try");
  const std::string v11 = repo.commit(merged, {v7, b2}, "second try");
  const std::string v12 = repo.commit({{"main.py", "7\n"}, {"notes", "b\n"}}, {v11});

  const MergePlan result = plan(repo, v10, v12);
  EXPECT_EQ(result.merge_base, v7);
  EXPECT_FALSE(result.fast_forward);
  EXPECT_FALSE(result.already_merged);
  const PlannedFile* file = find_file(result, "branch.py");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->status, MergeFileStatus::Conflict);
  EXPECT_EQ(file->conflicts, 1u);
  EXPECT_EQ(file->merged, MergedFrom::Nothing);
  EXPECT_FALSE(file->base_id);  // the reported base, v7, has no branch.py
  EXPECT_FALSE(file->ours_id);
  EXPECT_EQ(result.conflict_count, 1u);
  EXPECT_EQ(result.auto_merged_count, 0u);
  // The bases disagree on nothing else.
  EXPECT_EQ(find_file(result, "notes")->status, MergeFileStatus::Unchanged);
  EXPECT_EQ(find_file(result, "main.py")->status, MergeFileStatus::Unchanged);
}

TEST(MergePlanBases, AChangeMadeAfterTheLowestAncestorMergesCleanly) {
  // R has children B and A; A - D - C; the source S merges B with C, the target T is a child of
  // A. From S, R is met first, but A lies after it: T's change of A's line merges clean.
  MergeRepo repo;
  const std::string r = repo.commit({{"f", "1\n2\n3\n"}}, {});
  const std::string b = repo.commit({{"f", "1\n2\n3\n"}, {"g", "b\n"}}, {r});
  const std::string a = repo.commit({{"f", "a\n2\n3\n"}}, {r});
  const std::string d = repo.commit({{"f", "a\n2\n3\n"}, {"h", "d\n"}}, {a});
  const std::string c = repo.commit({{"f", "a\n2\nc\n"}, {"h", "d\n"}}, {d});
  const std::string s = repo.commit({{"f", "a\n2\nc\n"}, {"g", "b\n"}, {"h", "d\n"}}, {b, c});
  const std::string t = repo.commit({{"f", "t\n2\n3\n"}}, {a});

  const MergePlan result = plan(repo, s, t);
  EXPECT_EQ(result.merge_base, a);
  const PlannedFile* file = find_file(result, "f");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->status, MergeFileStatus::AutoMerged);
  EXPECT_EQ(file->conflicts, 0u);
  EXPECT_EQ(file->merged_bytes, "t\n2\nc\n");
  EXPECT_EQ(result.conflict_count, 0u);
}

TEST(MergePlanBases, CrissCrossBasesDecideAFileOnlyWhenTheyAgree) {
  // r - a and r - b change different files; k1 merges (a, b), k2 merges (b, a) to the same
  // files. The source goes on from k1, the target from k2. The bases a and b differ in f and g.
  MergeRepo repo;
  const Files r_files = {{"f", "1\n2\n3\n"}, {"g", "x\n"}, {"h", "h\n"}};
  const std::string r = repo.commit(r_files, {});
  const std::string a = repo.commit({{"f", "A\n2\n3\n"}, {"g", "x\n"}, {"h", "h\n"}}, {r});
  const std::string b = repo.commit({{"f", "1\n2\n3\n"}, {"g", "y\n"}, {"h", "h\n"}}, {r});
  const Files both = {{"f", "A\n2\n3\n"}, {"g", "y\n"}, {"h", "h\n"}};
  const std::string k1 = repo.commit(both, {a, b});
  const std::string k2 = repo.commit(both, {b, a});

  const struct {
    const char* name;
    Files source;
    Files target;
    const char* path;
    const char* base;  // the file in a, the reported base
    MergeFileStatus status;
    MergedFrom merged;
    std::uint64_t conflicts;
    std::uint64_t auto_merged_count;
    std::uint64_t conflict_count;
  } cases[] = {
      // Against a: only the source changed f. Against b: a text merge whose result is the
      // source's f. Same file, no question: a's plan stands.
      {"bases agree on every file",
       {{"f", "A\n2\nS\n"}, {"g", "y\n"}, {"h", "h\n"}},
       {{"f", "A\n2\n3\n"}, {"g", "y\n"}, {"h", "H\n"}},
       "f",
       "A\n2\n3\n",
       MergeFileStatus::OnlyInTheirs,
       MergedFrom::Theirs,
       0,
       0,
       0},
      // Against a: the target's line 1 and the source's line 3 merge clean. Against b: both
      // changed line 1. The user decides, shown a's f.
      {"bases disagree on f",
       {{"f", "A\n2\nS\n"}, {"g", "y\n"}, {"h", "h\n"}},
       {{"f", "T\n2\n3\n"}, {"g", "y\n"}, {"h", "h\n"}},
       "f",
       "A\n2\n3\n",
       MergeFileStatus::Conflict,
       MergedFrom::Ours,
       1,
       0,
       1},
      // Against a the target deleted an f the source left as it was; against b the source had
      // changed f since: the target deleted a change it never saw.
      {"bases disagree where the target deleted the file",
       {{"f", "A\n2\n3\n"}, {"g", "y\n"}, {"h", "h\n"}},
       {{"g", "y\n"}, {"h", "h\n"}},
       "f",
       "A\n2\n3\n",
       MergeFileStatus::Conflict,
       MergedFrom::Nothing,
       1,
       0,
       1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string source = repo.commit(row.source, {k1});
    const std::string target = repo.commit(row.target, {k2});
    const MergePlan result = plan(repo, source, target);
    EXPECT_EQ(result.merge_base, a);
    const PlannedFile* file = find_file(result, row.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    EXPECT_EQ(file->merged, row.merged);
    EXPECT_EQ(file->conflicts, row.conflicts);
    EXPECT_EQ(file->base_id, blob(repo, row.base));
    EXPECT_EQ(result.auto_merged_count, row.auto_merged_count);
    EXPECT_EQ(result.conflict_count, row.conflict_count);
  }
}


TEST(MergePlanBases, BasesPastTheCapCountAsDisagreeing) {
  // Branches x1..x9 of r; two versions merge all of them, so each branch is a lowest common
  // ancestor. Only x9 changes g, and g merges to the same text against every base; still, past
  // k_max_planned_merge_bases a base that would need a text merge is not merged against.
  static_assert(engine::merge::k_max_planned_merge_bases == 8);
  MergeRepo repo;
  const std::string base_g = "a\nb\nc\nd\ne\nf\ng\n";
  const std::string r = repo.commit({{"g", base_g}}, {});
  std::vector<std::string> branches;
  for (int i = 1; i <= 8; ++i) {
    branches.push_back(repo.commit({{"g", base_g}, {"x" + std::to_string(i), "x"}}, {r}));
  }
  const std::string x9 = repo.commit({{"g", "a\nb\nc\nd\ne\nf\nG\n"}}, {r});
  branches.push_back(x9);

  const struct {
    const char* name;
    std::size_t merged_branches;  // the first ones of x1..x8, then x9
    MergeFileStatus status;
    MergedFrom merged;
  } cases[] = {
      {"eight bases, all merged against", 7, MergeFileStatus::AutoMerged, MergedFrom::TextMerge},
      {"nine bases, the ninth past the cap", 8, MergeFileStatus::Conflict, MergedFrom::Ours},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> parents(branches.begin(), branches.begin() + static_cast<std::ptrdiff_t>(row.merged_branches));
    parents.push_back(x9);
    Files target_files = {{"g", "A\nb\nc\nd\ne\nf\nG\n"}};
    Files source_files = {{"g", "a\nb\nc\nS\ne\nf\nG\n"}};
    for (std::size_t i = 1; i <= row.merged_branches; ++i) {
      target_files["x" + std::to_string(i)] = source_files["x" + std::to_string(i)] = "x";
    }
    const std::string target = repo.commit(target_files, parents, "target");
    const std::string source = repo.commit(source_files, parents, "source");
    const MergePlan result = plan(repo, source, target);
    EXPECT_EQ(result.merge_base, branches.front());
    const PlannedFile* file = find_file(result, "g");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    EXPECT_EQ(file->merged, row.merged);
    if (row.merged == MergedFrom::TextMerge) {
      EXPECT_EQ(file->merged_bytes, "A\nb\nc\nS\ne\nf\nG\n");
    }
  }
}

}  // namespace

// Plans of merges whose versions have several lowest common ancestors, or whose nearest common
// ancestor from the source is not the lowest. With several, the plan is made against one base
// made from them as git's recursive merge makes it; each expectation below is git's outcome on
// the same history saved at the same times (git merge -s recursive with the diff3 conflict
// style, which is the style of our own conflicts), with git's ids in the made base's markers
// replaced by ours.
#include <gtest/gtest.h>

#include <functional>

#include "engine/merge/merge_plan.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/merge_records_json.hpp"
#include "engine/store/store.hpp"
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

std::string lines(std::initializer_list<const char*> each) {
  std::string out;
  for (const char* line : each) {
    out += std::string(line) + "\n";
  }
  return out;
}

// Two lines that merge into each other at every version, `levels` times: each left version
// writes a new a.txt, each right version takes the a.txt its left parent had. The two heads'
// lowest common ancestors are the two versions before them, theirs are the two before those,
// and so on down to the root: a base made of them goes `levels` deep, and at every level one
// side still holds what the level below made, so git merges a.txt cleanly.
struct Crossing {
  std::string left;
  std::string right;
  std::vector<std::string> last;  // the two versions before the heads: left, right
};

Crossing cross_at_every_version(MergeRepo& repo, int levels) {
  auto a = [](int k) { return Files{{"a.txt", "a " + std::to_string(k) + "\n"}, {"b.txt", "same\n"}}; };
  const std::string root = repo.commit(a(0), {});
  Crossing c{repo.commit(a(1), {root}), repo.commit(a(0), {root}), {}};
  for (int k = 2; k <= levels; ++k) {
    c.last = {c.left, c.right};
    const std::string left = repo.commit(a(k), {c.left, c.right});
    c.right = repo.commit(a(k - 1), {c.right, c.left});
    c.left = left;
  }
  return c;
}

TEST(MergePlanBases, AFileDeletedAfterARepeatedMergeStaysDeleted) {
  // A branch adds branch.py and is merged twice into the same version (a retried merge); one
  // result deletes the file, then the other result is merged into it. Against the main line's
  // version the file looks new in the source; against the branch it was deleted by the target.
  // The base made from both has the branch's file, which the source left as it was: git's merge
  // keeps it deleted, and so does ours, without a question.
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
  EXPECT_EQ(result.merge_bases, (std::vector<std::string>{v7, b2}));
  EXPECT_FALSE(result.fast_forward);
  EXPECT_FALSE(result.already_merged);
  const PlannedFile* file = find_file(result, "branch.py");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->status, MergeFileStatus::OnlyInOurs);
  EXPECT_EQ(file->conflicts, 0u);
  EXPECT_EQ(file->merged, MergedFrom::Nothing);
  EXPECT_EQ(file->base_id, blob(repo, "x\n"));  // the branch's, stored: nothing was made for it
  EXPECT_FALSE(file->base_made);
  EXPECT_FALSE(file->ours_id);
  EXPECT_EQ(result.conflict_count, 0u);
  EXPECT_EQ(result.auto_merged_count, 0u);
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
  EXPECT_EQ(result.merge_bases, (std::vector<std::string>{a}));
  const PlannedFile* file = find_file(result, "f");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->status, MergeFileStatus::AutoMerged);
  EXPECT_EQ(file->conflicts, 0u);
  EXPECT_EQ(file->merged_bytes, "t\n2\nc\n");
  EXPECT_EQ(result.conflict_count, 0u);
}

TEST(MergePlanBases, ACrissCrossMergesAgainstTheBaseMadeFromItsAncestors) {
  // r - a and r - b change different files; k1 merges (a, b), k2 merges (b, a) to the same
  // files. The source goes on from k1, the target from k2. The bases a and b differ in f and g;
  // the base made from them has a's f (b left r's).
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
    MergeFileStatus status;
    MergedFrom merged;
    const char* merged_bytes;  // of a text merge
    std::uint64_t auto_merged_count;
    std::uint64_t conflict_count;
  } cases[] = {
      {"only the source changed f since the made base",
       {{"f", "A\n2\nS\n"}, {"g", "y\n"}, {"h", "h\n"}},
       {{"f", "A\n2\n3\n"}, {"g", "y\n"}, {"h", "H\n"}},
       "f",
       MergeFileStatus::OnlyInTheirs,
       MergedFrom::Theirs,
       "",
       0,
       0},
      // Against a alone this merges clean, against b alone both changed line 1: the made base
      // settles it as git does.
      {"the bases disagree on f, and it merges clean",
       {{"f", "A\n2\nS\n"}, {"g", "y\n"}, {"h", "h\n"}},
       {{"f", "T\n2\n3\n"}, {"g", "y\n"}, {"h", "h\n"}},
       "f",
       MergeFileStatus::AutoMerged,
       MergedFrom::TextMerge,
       "T\n2\nS\n",
       1,
       0},
      // The target deleted an f that the source left as the made base has it.
      {"the target deleted a file the source did not change",
       {{"f", "A\n2\n3\n"}, {"g", "y\n"}, {"h", "h\n"}},
       {{"g", "y\n"}, {"h", "h\n"}},
       "f",
       MergeFileStatus::OnlyInOurs,
       MergedFrom::Nothing,
       "",
       0,
       0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string source = repo.commit(row.source, {k1});
    const std::string target = repo.commit(row.target, {k2});
    const MergePlan result = plan(repo, source, target);
    EXPECT_EQ(result.merge_base, a);
    EXPECT_EQ(result.merge_bases, (std::vector<std::string>{a, b}));
    const PlannedFile* file = find_file(result, row.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    EXPECT_EQ(file->merged, row.merged);
    if (row.merged == MergedFrom::TextMerge) {
      EXPECT_EQ(file->merged_bytes, row.merged_bytes);
    }
    EXPECT_EQ(file->base_id, blob(repo, "A\n2\n3\n"));
    // g is the same on both lines: its outcome does not depend on the base, none is made for
    // it, and its base side stays the first ancestor's.
    EXPECT_EQ(find_file(result, "g")->status, MergeFileStatus::Unchanged);
    EXPECT_EQ(find_file(result, "g")->base_id, blob(repo, "x\n"));
    EXPECT_EQ(result.auto_merged_count, row.auto_merged_count);
    EXPECT_EQ(result.conflict_count, row.conflict_count);
  }
}

TEST(MergePlanBases, CrossedHistoriesMergeAsGitDoes) {
  struct Built {
    std::string source;
    std::string target;
    std::vector<std::string> bases;
    std::string inner_base;  // the version whose short id names the made base's own base
  };
  const struct {
    const char* name;
    std::function<Built(MergeRepo&)> build;
    const char* path;
    MergeFileStatus status;
    std::optional<std::string> merged;  // the proposed content, when not a conflict
    std::optional<std::string> base;    // the base side's bytes ("{r}" is the inner base's short id)
    bool made;                          // the base side is made, in no store
    bool conflicted;
  } cases[] = {
      {"the bases changed different lines: one base made clean, the heads' changes merge clean",
       [](MergeRepo& repo) {
         const std::string r = repo.commit({{"f", lines({"1", "2", "3", "4", "5"})}}, {});
         const std::string a = repo.commit({{"f", lines({"A", "2", "3", "4", "5"})}}, {r});
         const std::string b = repo.commit({{"f", lines({"1", "2", "3", "4", "B"})}}, {r});
         const std::string k1 = repo.commit({{"f", lines({"A", "2", "3", "4", "B"})}}, {a, b});
         const std::string k2 = repo.commit({{"f", lines({"A", "2", "3", "4", "B"})}}, {b, a});
         const std::string s = repo.commit({{"f", lines({"S", "2", "3", "4", "B"})}}, {k1});
         const std::string t = repo.commit({{"f", lines({"A", "2", "T", "4", "B"})}}, {k2});
         return Built{s, t, {a, b}, r};
       },
       "f", MergeFileStatus::AutoMerged, lines({"S", "2", "T", "4", "B"}), lines({"A", "2", "3", "4", "B"}), true,
       false},
      {"the bases changed one line differently: their conflict is the base's text",
       [](MergeRepo& repo) {
         const std::string r = repo.commit({{"f", lines({"1", "2", "3"})}}, {});
         const std::string a = repo.commit({{"f", lines({"1", "a", "3"})}}, {r});
         const std::string b = repo.commit({{"f", lines({"1", "b", "3"})}}, {r});
         const std::string k1 = repo.commit({{"f", lines({"1", "k1", "3"})}}, {a, b});
         const std::string k2 = repo.commit({{"f", lines({"1", "k2", "3"})}}, {b, a});
         const std::string s = repo.commit({{"f", lines({"1", "k1", "3", "s"})}}, {k1});
         const std::string t = repo.commit({{"f", lines({"1", "k2", "3"})}}, {k2});
         return Built{s, t, {a, b}, r};
       },
       "f", MergeFileStatus::Conflict, std::nullopt,
       lines({"1", "<<<<<<<<< Temporary merge branch 1", "a", "||||||||| {r}", "2", "=========", "b",
              ">>>>>>>>> Temporary merge branch 2", "3"}),
       true, true},
      {"three bases, each changed its own line",
       [](MergeRepo& repo) {
         const std::string r = repo.commit({{"f", lines({"1", "2", "3", "4", "5"})}}, {});
         const std::string a = repo.commit({{"f", lines({"A", "2", "3", "4", "5"})}}, {r});
         const std::string b = repo.commit({{"f", lines({"1", "2", "B", "4", "5"})}}, {r});
         const std::string c = repo.commit({{"f", lines({"1", "2", "3", "4", "C"})}}, {r});
         const std::string x = repo.commit({{"f", lines({"A", "2", "B", "4", "C"})}}, {a, b, c});
         const std::string y = repo.commit({{"f", lines({"A", "2", "B", "4", "C"})}}, {c, b, a});
         const std::string s = repo.commit({{"f", lines({"A", "2", "B", "S", "C"})}}, {x});
         const std::string t = repo.commit({{"f", lines({"A", "T", "B", "4", "C"})}}, {y});
         return Built{s, t, {a, b, c}, r};
       },
       "f", MergeFileStatus::AutoMerged, lines({"A", "T", "B", "S", "C"}),
       lines({"A", "2", "B", "4", "C"}), true, false},
      {"one base changed the file, the other deleted it: the base keeps their ancestor's",
       [](MergeRepo& repo) {
         const std::string r = repo.commit({{"f", "1\n"}, {"g", lines({"g1", "g2", "g3"})}}, {});
         const std::string a = repo.commit({{"f", "1\n"}, {"g", lines({"g1", "A", "g3"})}}, {r});
         const std::string b = repo.commit({{"f", "1\n"}}, {r});
         const std::string k1 = repo.commit({{"f", "1\n"}, {"g", lines({"g1", "A", "g3"})}}, {a, b});
         const std::string k2 = repo.commit({{"f", "1\n"}, {"g", lines({"g1", "A", "g3", "K"})}}, {b, a});
         return Built{k2, k1, {b, a}, r};
       },
       "g", MergeFileStatus::AutoMerged, lines({"g1", "A", "g3", "K"}), lines({"g1", "g2", "g3"}), false, false},
      {"the bases changed a binary file differently: the base keeps their ancestor's",
       [](MergeRepo& repo) {
         const std::string r = repo.commit({{"f", "1\n"}, {"p", std::string("\0\xff r", 4)}}, {});
         const std::string a = repo.commit({{"f", "1\n"}, {"p", std::string("\0\xff a", 4)}}, {r});
         const std::string b = repo.commit({{"f", "1\n"}, {"p", std::string("\0\xff b", 4)}}, {r});
         const std::string k1 = repo.commit({{"f", "1\n"}, {"p", std::string("\0\xff r", 4)}}, {a, b});
         const std::string k2 = repo.commit({{"f", "1\n"}, {"p", std::string("\0\xff k2", 5)}}, {b, a});
         return Built{k2, k1, {b, a}, r};
       },
       "p", MergeFileStatus::OnlyInTheirs, std::string("\0\xff k2", 5), std::string("\0\xff r", 4), false, false},
      {"the bases added the file apart: the base is their two-sided conflict",
       [](MergeRepo& repo) {
         const std::string r = repo.commit({{"f", "1\n"}}, {});
         const std::string a = repo.commit({{"f", "1\n"}, {"n", lines({"x", "y", "A", "z"})}}, {r});
         const std::string b = repo.commit({{"f", "1\n"}, {"n", lines({"x", "y", "B", "z"})}}, {r});
         const std::string k1 = repo.commit({{"f", "1\n"}, {"n", lines({"x", "y", "P", "z"})}}, {a, b});
         const std::string k2 = repo.commit({{"f", "1\n"}, {"n", lines({"x", "y", "Q", "z"})}}, {b, a});
         return Built{k2, k1, {b, a}, r};
       },
       "n", MergeFileStatus::Conflict, std::nullopt,
       lines({"<<<<<<<<< Temporary merge branch 1", "x", "y", "A", "z", "||||||||| {r}", "=========", "x", "y", "B",
              "z", ">>>>>>>>> Temporary merge branch 2"}),
       true, true},
      {"bases whose own merge conflicts too: the conflicts nest, markers two longer a level down",
       [](MergeRepo& repo) {
         auto f = [](const char* second) { return Files{{"f", lines({"1", second, "3", "4"})}}; };
         const std::string r = repo.commit(f("2"), {});
         const std::string a1 = repo.commit(f("a1"), {r});
         const std::string b1 = repo.commit(f("b1"), {r});
         const std::string x1 = repo.commit(f("x1"), {a1, b1});
         const std::string y1 = repo.commit(f("y1"), {b1, a1});
         const std::string a2 = repo.commit(f("a2"), {x1});
         const std::string b2 = repo.commit(f("b2"), {y1});
         const std::string x2 = repo.commit(f("x2"), {a2, b2});
         const std::string y2 = repo.commit(f("y2"), {b2, a2});
         return Built{y2, x2, {b2, a2}, r};
       },
       "f", MergeFileStatus::Conflict, std::nullopt,
       lines({"1", "<<<<<<<<< Temporary merge branch 1", "a2", "||||||||| merged common ancestors",
              "<<<<<<<<<<< Temporary merge branch 1", "a1", "||||||||||| {r}", "2", "===========", "b1",
              ">>>>>>>>>>> Temporary merge branch 2", "=========", "b2", ">>>>>>>>> Temporary merge branch 2", "3",
              "4"}),
       true, true},
      {"bases whose own merges have several bases, down four levels",
       [](MergeRepo& repo) {
         const Crossing c = cross_at_every_version(repo, 5);
         return Built{c.right, c.left, {c.last[1], c.last[0]}, ""};
       },
       "a.txt", MergeFileStatus::OnlyInOurs, "a 5\n", "a 4\n", false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    const Built built = row.build(repo);
    const MergePlan result = plan(repo, built.source, built.target);
    EXPECT_EQ(result.merge_bases, built.bases);
    EXPECT_EQ(result.merge_base, built.bases.front());
    const PlannedFile* file = find_file(result, row.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    std::optional<std::string> merged;
    switch (file->merged) {
      case MergedFrom::Nothing:
        break;
      case MergedFrom::Ours:
        merged = file->ours_id;
        break;
      case MergedFrom::Theirs:
        merged = file->theirs_id;
        break;
      case MergedFrom::TextMerge:
        merged = engine::object::hash_object(engine::ObjectType::Blob, file->merged_bytes);
        break;
    }
    if (row.status != MergeFileStatus::Conflict) {
      EXPECT_EQ(merged, row.merged ? std::optional<std::string>(blob(repo, *row.merged)) : std::nullopt);
    }
    EXPECT_EQ(result.conflict_count, row.status == MergeFileStatus::Conflict ? 1u : 0u);
    EXPECT_EQ(file->base_made, row.made);
    EXPECT_EQ(file->base_conflicted, row.conflicted);
    if (row.base) {
      std::string base = *row.base;
      if (const auto at = base.find("{r}"); at != std::string::npos) {
        base.replace(at, 3, engine::store::short_hash(built.inner_base));
      }
      EXPECT_EQ(file->base_id, engine::object::hash_object(engine::ObjectType::Blob, base));
      if (row.made) {
        ASSERT_TRUE(file->base_bytes);
        EXPECT_EQ(*file->base_bytes, base);
      }
    }
  }
}

// A text with each marker line cut to its marker: the labels name branches and ids, which differ
// between git and us.
std::string without_labels(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    const char first = line.empty() ? '\0' : line.front();
    const std::size_t run = line.find_first_not_of(first);
    if ((first == '<' || first == '|' || first == '=' || first == '>') && run >= 7 && run != std::string_view::npos &&
        (line[run] == ' ' || line[run] == '\n')) {
      out += std::string(run, first) + "\n";
    } else {
      out += line;
    }
    at = end;
  }
  return out;
}

// A criss-cross whose two lowest common ancestors a and b changed one line apart, merged in both
// directions. git makes the same base either way when a and b were saved at different times (the
// older merged first), and its search decides when they share a second; the expectations are
// git's (git merge -s recursive with the diff3 style), labels aside.
TEST(MergePlanBases, TheMadeBaseIsGitsInEitherDirection) {
  const std::string a_first = lines({"1", "<<<<<<<<< Temporary merge branch 1", "a", "||||||||| {r}", "2", "=========",
                                     "b", ">>>>>>>>> Temporary merge branch 2", "3"});
  const std::string b_first = lines({"1", "<<<<<<<<< Temporary merge branch 1", "b", "||||||||| {r}", "2", "=========",
                                     "a", ">>>>>>>>> Temporary merge branch 2", "3"});
  auto outcome = [](const char* ours, const std::string& base, const char* theirs) {
    std::string inner = base.substr(2, base.size() - 4);  // the base's conflict, without 1 and 3
    return "1\n<<<<<<<\n" + std::string(ours) + "\n|||||||\n" + inner + "=======\n" + theirs + "\n>>>>>>>\n3\ns\n";
  };
  const struct {
    const char* name;
    bool same_second;
    std::string into_t;  // the made base when s is merged into t
    std::string into_s;  // and when t is merged into s
  } rows[] = {
      {"saved at different times", false, a_first, a_first},
      {"saved in the same second", true, a_first, b_first},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    std::int64_t clock = 1'700'000'000;
    auto at = [&] { return row.same_second ? clock : clock++; };
    const std::string r = repo.commit_at(at(), {{"f", lines({"1", "2", "3"})}}, {});
    const std::string a = repo.commit_at(at(), {{"f", lines({"1", "a", "3"})}}, {r});
    const std::string b = repo.commit_at(at(), {{"f", lines({"1", "b", "3"})}}, {r});
    const std::string k1 = repo.commit_at(at(), {{"f", lines({"1", "k1", "3"})}}, {a, b});
    const std::string k2 = repo.commit_at(at(), {{"f", lines({"1", "k2", "3"})}}, {b, a});
    const std::string s = repo.commit_at(at(), {{"f", lines({"1", "k1", "3", "s"})}}, {k1});
    const std::string t = repo.commit_at(at(), {{"f", lines({"1", "k2", "3"})}}, {k2});
    const struct {
      const std::string& source;
      const std::string& target;
      const std::string& base;
      const char* ours;
      const char* theirs;
      std::vector<std::string> bases;  // the tie rule's order, which stays
    } directions[] = {{s, t, row.into_t, "k2", "k1", {a, b}}, {t, s, row.into_s, "k1", "k2", {b, a}}};
    for (const auto& direction : directions) {
      SCOPED_TRACE(direction.target == t ? "s into t" : "t into s");
      const MergePlan result = plan(repo, direction.source, direction.target);
      EXPECT_EQ(result.merge_bases, direction.bases);
      const PlannedFile* file = find_file(result, "f");
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->status, MergeFileStatus::Conflict);
      std::string base = direction.base;
      base.replace(base.find("{r}"), 3, engine::store::short_hash(r));
      ASSERT_TRUE(file->base_bytes);
      EXPECT_EQ(*file->base_bytes, base);
      EXPECT_EQ(without_labels(file->merged_bytes),
                without_labels(outcome(direction.ours, direction.base, direction.theirs)));
    }
  }
}

// Three lowest common ancestors: a and c hold the same f, b holds their common ancestor p's. git
// merges the oldest first: a with c gives their f, which b (against p) leaves as it is, and the
// target's f is that base's, so the merge is clean. Merged a with b first (the order a search
// from the source meets them), the base would hold a conflict and so would the merge.
TEST(MergePlanBases, AncestorsAreMergedOldestFirstWhichCanDecideCleanAgainstConflict) {
  MergeRepo repo;
  const std::string g = "g\n";
  const std::string r = repo.commit({{"f", lines({"1", "2", "3"})}, {"g", g}}, {});
  const std::string p = repo.commit({{"f", lines({"1", "P", "3"})}, {"g", g}}, {r});
  const std::string a = repo.commit({{"f", lines({"1", "X", "3"})}, {"g", g}}, {r});
  const std::string c = repo.commit({{"f", lines({"1", "X", "3"})}, {"g", g}}, {p});
  const std::string b = repo.commit({{"f", lines({"1", "P", "3"})}, {"g", "b\n"}}, {p});
  const std::string o1 = repo.commit({{"f", lines({"1", "X", "3"})}, {"g", "b\n"}}, {a, b});
  const std::string o = repo.commit({{"f", lines({"1", "X", "3"})}, {"g", "b\n"}}, {o1, c});
  const std::string s1 = repo.commit({{"f", lines({"1", "X", "3"})}, {"g", "b\n"}}, {b, c});
  const std::string s = repo.commit({{"f", lines({"1", "S", "3"})}, {"g", "b\n"}}, {s1, a});
  const struct {
    const char* name;
    const std::string& source;
    const std::string& target;
    std::vector<std::string> bases;  // the tie rule's order, which stays
  } directions[] = {{"s into o", s, o, {a, b, c}}, {"o into s", o, s, {c, a, b}}};
  for (const auto& direction : directions) {
    SCOPED_TRACE(direction.name);
    const MergePlan result = plan(repo, direction.source, direction.target);
    EXPECT_EQ(result.merge_bases, direction.bases);
    const PlannedFile* file = find_file(result, "f");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->base_id, blob(repo, lines({"1", "X", "3"})));
    EXPECT_FALSE(file->base_conflicted);
    EXPECT_EQ(result.conflict_count, 0u);
    EXPECT_NE(file->status, MergeFileStatus::Conflict);
    EXPECT_EQ(file->merged == MergedFrom::Ours ? file->ours_id : file->theirs_id, blob(repo, lines({"1", "S", "3"})));
  }
}

TEST(MergePlanBases, AHistoryCrossedAtEveryVersionThousandsOfTimesMergesWithoutExhaustingTheStack) {
  // The base is made two thousand levels deep; a level on the thread's stack each would not fit.
  MergeRepo repo;
  repo.start_batch();
  const Crossing c = cross_at_every_version(repo, 2000);
  repo.finish_batch();
  const MergePlan result = plan(repo, c.right, c.left);
  EXPECT_EQ(result.merge_bases, (std::vector<std::string>{c.last[1], c.last[0]}));
  const PlannedFile* file = find_file(result, "a.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->status, MergeFileStatus::OnlyInOurs);
  EXPECT_EQ(file->base_id, blob(repo, "a 1999\n"));
  EXPECT_EQ(result.conflict_count, 0u);
}

TEST(MergePlanBases, ABaseWhoseAncestorsHaveMoreThanTheCapOfTheirOwnIsNotMade) {
  // X and Y both merge the branches x1..xn of r, and the heads merge X and Y criss-cross: the
  // heads' lowest common ancestors are X and Y, and theirs are the n branches. Against the base
  // made from X and Y, f merges clean (the target changed X's line 1, the source line 3); made
  // from more than k_max_planned_merge_bases, no base is made and the plan is made against X and
  // Y one by one, which disagree on f (against Y both changed line 1).
  auto f = [](const char* first, const char* third, const char* last) {
    return std::string(first) + "\n2\n" + third + "\n4\n5\n6\n7\n8\n" + last + "\n";
  };
  const struct {
    const char* name;
    int branches;
    MergeFileStatus status;
  } cases[] = {
      {"eight of their own", 8, MergeFileStatus::AutoMerged},
      {"nine of their own, past the cap", 9, MergeFileStatus::Conflict},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    const std::string r = repo.commit({{"f", f("1", "3", "9")}}, {});
    std::vector<std::string> branches;
    Files all = {{"f", f("1", "3", "9")}};
    for (int i = 1; i <= row.branches; ++i) {
      const std::string name = "x" + std::to_string(i);
      branches.push_back(repo.commit({{"f", f("1", "3", "9")}, {name, name}}, {r}));
      all[name] = name;
    }
    Files x_files = all;
    x_files["f"] = f("X", "3", "9");
    Files y_files = all;
    y_files["f"] = f("1", "3", "Y");
    Files both = all;
    both["f"] = f("X", "3", "Y");
    const std::string x = repo.commit(x_files, branches);
    const std::string y = repo.commit(y_files, branches);
    const std::string k1 = repo.commit(both, {x, y});
    const std::string k2 = repo.commit(both, {y, x});
    Files source_files = all;
    source_files["f"] = f("X", "S", "Y");
    Files target_files = all;
    target_files["f"] = f("T", "3", "Y");
    const std::string source = repo.commit(source_files, {k1});
    const std::string target = repo.commit(target_files, {k2});
    const MergePlan result = plan(repo, source, target);
    EXPECT_EQ(result.merge_bases, (std::vector<std::string>{x, y}));
    const PlannedFile* file = find_file(result, "f");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    if (row.status == MergeFileStatus::AutoMerged) {
      EXPECT_EQ(file->merged_bytes, f("T", "S", "Y"));
      EXPECT_TRUE(file->base_made);
    } else {
      EXPECT_FALSE(file->base_made);
      EXPECT_EQ(file->base_id, blob(repo, f("X", "3", "9")));  // the reported base's, as before
    }
  }
}

TEST(MergePlanBases, BasesPastTheCapCountAsDisagreeing) {
  // Branches x1..x9 of r; two versions merge all of them, so each branch is a lowest common
  // ancestor. Only x9 changes g, and g merges to the same text against every base; still, past
  // k_max_planned_merge_bases no base is made, and a base that would need a text merge is not
  // merged against.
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
    EXPECT_EQ(result.merge_bases.size(), row.merged_branches + 1);
    const PlannedFile* file = find_file(result, "g");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    EXPECT_EQ(file->merged, row.merged);
    if (row.merged == MergedFrom::TextMerge) {
      EXPECT_EQ(file->merged_bytes, "A\nb\nc\nS\ne\nf\nG\n");
    }
  }
}


TEST(MergePlanBases, ThePreviewSaysWhenItsAncestorsWereTooManyToMakeOneBase) {
  // Branches x1..xn of r, each adding its own file; the target and the source both merge all of
  // them and then change f in different places, so each branch is a lowest common ancestor.
  const std::string f = "1\n2\n3\n4\n5\n6\n7\n";
  const struct {
    const char* name;
    int branches;
    bool over;
  } rows[] = {{"one ancestor", 1, false}, {"two, made into one base", 2, false}, {"ten", 10, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    const std::string r = repo.commit({{"f", f}}, {});
    std::vector<std::string> branches;
    Files all = {{"f", f}};
    for (int i = 1; i <= row.branches; ++i) {
      const std::string name = "x" + std::to_string(i);
      branches.push_back(repo.commit({{"f", f}, {name, name}}, {r}));
      all[name] = name;
    }
    const std::string merged = row.branches == 1 ? branches.front() : repo.commit(all, branches);
    Files target_files = all;
    target_files["f"] = "T\n2\n3\n4\n5\n6\n7\n";
    Files source_files = all;
    source_files["f"] = "1\n2\n3\n4\n5\n6\nS\n";
    // Each line merges the branches itself (a version of its own), or builds on their one merge.
    const std::string target = row.branches == 1 ? repo.commit(target_files, {merged}) : repo.commit(target_files, branches, "target");
    const std::string source = row.branches == 1 ? repo.commit(source_files, {merged}) : repo.commit(source_files, branches, "source");
    EXPECT_EQ(plan(repo, source, target).merge_bases_over_limit, row.over);
    auto preview = lirn_gui_lib::engine::repo::build_merge_preview(repo.root(), source, target);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    EXPECT_EQ(preview->merge_bases.size(), static_cast<std::size_t>(row.branches));
    EXPECT_EQ(preview->merge_bases_over_limit, row.over);
    const std::string dumped = lirn_gui_lib::engine::repo::to_json(*preview).dump();
    EXPECT_NE(dumped.find(std::string(R"(],"mergeBasesOverLimit":)") + (row.over ? "true" : "false") + R"(,"fastForward":)"),
              std::string::npos)
        << dumped;
  }
}

}  // namespace

// The plan reads what the merge changes: folders the two lines hold alike are not entered, and
// the merge still writes and stores every file.
#include "engine/merge/merge_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/parallel.hpp"
#include "engine/repo/merge.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/store/store.hpp"
#include "merge_test_util.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;
namespace merge = engine::merge;
using merge_test::Files;
using merge_test::MergeRepo;

// 40 folders of 3 files, and a nested pair: only lib/07 and deep/a/changed change.
Files project() {
  Files files;
  for (int folder = 0; folder < 40; ++folder) {
    const std::string name = std::string(folder < 10 ? "lib/0" : "lib/") + std::to_string(folder);
    for (int file = 0; file < 3; ++file) {
      files[name + "/f" + std::to_string(file) + ".txt"] = "line 1\nline 2\nline 3\n" + name + "\n";
    }
  }
  files["deep/a/changed/x.txt"] = "x\n";
  files["deep/a/same/y.txt"] = "y\n";
  files["top.txt"] = "top\n";
  return files;
}

TEST(MergePlanWalk, SkipsFoldersTheTwoLinesHoldAlike) {
  MergeRepo repo;
  const Files b = project();
  Files o = b;
  Files t = b;
  o["lib/07/f0.txt"] = "line 1\nours\nline 3\nlib/07\n";
  t["lib/07/f0.txt"] = "line 1\ntheirs\nline 3\nlib/07\n";
  t["lib/07/f1.txt"] = "theirs only\n";
  o["deep/a/changed/x.txt"] = "x2\n";
  // The same change on both lines is entered (a file deleted on both would be listed); a folder
  // added alike on both is not.
  o["lib/31/f2.txt"] = "both\n";
  t["lib/31/f2.txt"] = "both\n";
  o["new/n.txt"] = "n\n";
  t["new/n.txt"] = "n\n";
  const std::string base = repo.commit(b, {});
  const std::string target = repo.commit(o, {base});
  const std::string source = repo.commit(t, {base});

  const std::uint64_t before = engine::store::object_file_opens();
  auto plan = merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::AsStored);
  const std::uint64_t opened = engine::store::object_file_opens() - before;
  ASSERT_TRUE(plan.ok()) << plan.error().message();
  // The commits, the trees of the root, lib, deep, deep/a, lib/07, lib/31 and deep/a/changed
  // where they differ, and the conflicted file's three sides (with their sizes): not the 38
  // folders left alike, which a walk of every folder reads.
  EXPECT_LE(opened, 36U) << opened;
  EXPECT_EQ(plan->conflict_count, 1U);
  const struct {
    const char* path;
    bool in_base;
  } skipped[] = {{"deep/a/same", true}, {"lib/00", true}, {"lib/39", true}, {"new", false}};
  for (const auto& folder : skipped) {
    SCOPED_TRACE(folder.path);
    const auto found = std::find_if(plan->unchanged_folders.begin(), plan->unchanged_folders.end(),
                                    [&folder](const merge::UnchangedFolder& f) { return f.path == folder.path; });
    ASSERT_NE(found, plan->unchanged_folders.end());
    EXPECT_EQ(found->in_base, folder.in_base);
  }
  EXPECT_EQ(plan->unchanged_folders.size(), 38U + 2U);
  for (const merge::PlannedFile& file : plan->files) {
    EXPECT_TRUE(file.path.starts_with("lib/07/") || file.path.starts_with("lib/31/") ||
                file.path.starts_with("deep/a/changed/") || file.path == "top.txt")
        << file.path;
  }

  // Put back, the files are those of a walk of every folder, as the merge needs them.
  ASSERT_TRUE(merge::expand_unchanged_folders(repo.root(), *plan, engine::snapshot::EntryNames::Checked).ok());
  EXPECT_TRUE(plan->unchanged_folders.empty());
  ASSERT_EQ(plan->files.size(), b.size() + 1);
  for (std::size_t i = 0; i + 1 < plan->files.size(); ++i) {
    EXPECT_LT(plan->files[i].path, plan->files[i + 1].path);
  }

  // The merge writes and stores every file: the target's where nothing changed.
  repo.set_current(target);
  repo.write_files(o);
  std::vector<engine::repo::MergeResolution> picks = {
      {"lib/07/f0.txt", engine::repo::ResolutionChoice::Theirs, std::nullopt, std::nullopt}};
  auto merged = engine::repo::cmd_merge(repo.root(), source, target, picks, "");
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  Files expected = o;
  expected["lib/07/f0.txt"] = t.at("lib/07/f0.txt");
  expected["lib/07/f1.txt"] = t.at("lib/07/f1.txt");
  auto object = engine::store::read_object(repo.root(), merged->hash);
  ASSERT_TRUE(object.ok());
  auto commit = engine::object::parse_commit(object->second);
  ASSERT_TRUE(commit.ok());
  auto stored = engine::snapshot::flatten_tree(repo.root(), commit->tree);
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), expected.size());
  for (const auto& [path, content] : expected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(stored->count(path), 1U);
    auto blob = engine::store::read_object(repo.root(), stored->at(path));
    ASSERT_TRUE(blob.ok());
    EXPECT_EQ(blob->second, content);
    EXPECT_EQ(repo.project().read(path), content);
  }
}

// Putting back thousands of unchanged folders handles each file's record a few times, however
// many folders there are: counted, not timed, so a busy machine cannot hide a cost that grows
// with the folders times the files.
TEST(MergePlanWalk, PutsBackUnchangedFoldersAtACostThatFollowsTheFiles) {
  MergeRepo repo;
  repo.start_batch();
  struct Size {
    int folders;
    std::string base, target, source;
  };
  Size sizes[] = {{300, {}, {}, {}}, {2000, {}, {}, {}}};
  constexpr int k_files_per_folder = 5;
  for (auto& size : sizes) {
    Files b;
    for (int folder = 0; folder < size.folders; ++folder) {
      const std::string name = "f" + std::to_string(folder);
      for (int file = 0; file < k_files_per_folder; ++file) {
        b[name + "/" + std::to_string(file) + ".txt"] = file == 0 ? name + "\n" : "same\n";
      }
    }
    Files o = b;
    Files t = b;
    o["f1/1.txt"] = "ours\n";
    t["f1/1.txt"] = "theirs\n";
    size.base = repo.commit(b, {});
    size.target = repo.commit(o, {size.base});
    size.source = repo.commit(t, {size.base});
  }
  repo.finish_batch();
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.folders);
    auto plan = merge::plan_merge(repo.root(), size.source, size.target, engine::snapshot::EntryNames::Checked);
    ASSERT_TRUE(plan.ok()) << plan.error().message();
    ASSERT_EQ(plan->unchanged_folders.size(), static_cast<std::size_t>(size.folders - 1));
    const std::uint64_t before = merge::test_hooks::planned_records_moved();
    ASSERT_TRUE(merge::expand_unchanged_folders(repo.root(), *plan, engine::snapshot::EntryNames::Checked).ok());
    const std::uint64_t moved = merge::test_hooks::planned_records_moved() - before;
    const std::size_t files = static_cast<std::size_t>(size.folders * k_files_per_folder);
    ASSERT_EQ(plan->files.size(), files);
    EXPECT_LE(moved, 8 * files) << moved << " records moved for " << files << " files";
  }
}

// What a plan lists, in its order: each record with its status and three ids, then each folder
// left unentered; or the failure.
std::vector<std::string> listing(const lirn_gui_lib::Result<merge::MergePlan>& plan) {
  if (!plan.ok()) {
    return {"failed: " + plan.error().message()};
  }
  std::vector<std::string> lines;
  for (const merge::PlannedFile& file : plan->files) {
    lines.push_back(file.path + " " + std::to_string(static_cast<int>(file.status)) + " " +
                    file.base_id.value_or("-") + " " + file.ours_id.value_or("-") + " " + file.theirs_id.value_or("-"));
  }
  for (const merge::UnchangedFolder& folder : plan->unchanged_folders) {
    lines.push_back("unchanged " + folder.path + " " + folder.tree + (folder.in_base ? " in base" : ""));
  }
  return lines;
}

// The plan on one core and on eight, for a merge and for a preview.
void expect_the_same_on_every_width(const MergeRepo& repo, const std::string& source, const std::string& target) {
  for (const merge::PlanFor purpose : {merge::PlanFor::Merge, merge::PlanFor::Preview}) {
    SCOPED_TRACE(static_cast<int>(purpose));
    std::vector<std::string> one_core;
    {
      const engine::ParallelWidth width(1);
      one_core = listing(merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::Checked, purpose));
    }
    const engine::ParallelWidth width(8);
    EXPECT_EQ(listing(merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::Checked, purpose)),
              one_core);
  }
}

// A walk shared out over the cores lists what one walk in order lists: files beside folders at
// every depth, names that sort around "/" ("a.b", "a-b" and "a/b"), folders changed on one line,
// on both, alike on both, gone on one, and replaced by a file.
TEST(MergePlanWalk, SharedOutOverTheCoresListsAsOneWalkInOrder) {
  MergeRepo repo;
  repo.start_batch();
  Files b;
  const std::vector<std::string> tops = {"a", "a-b", "a.b", "b", "c", "d", "m", "q", "x", "z"};
  for (const std::string& top : tops) {
    b[top + ".txt"] = top + "\n";
    for (int mid = 0; mid < 6; ++mid) {
      const std::string folder = top + "/" + std::to_string(mid);
      b[folder + ".txt"] = folder + "\n";
      for (int file = 0; file < 3; ++file) {
        b[folder + "/in/" + std::to_string(file)] = folder + " " + std::to_string(file) + "\n";
        b[folder + "/" + std::to_string(file)] = "same\n";
      }
    }
  }
  Files o = b;
  Files t = b;
  o["a/0/in/1"] = "ours\n";
  t["a/0/in/1"] = "theirs\n";
  t["a/0/in/2"] = "theirs only\n";
  o["a.b/3/in/0"] = "ours only\n";
  o["a-b/5/new"] = "both\n";
  t["a-b/5/new"] = "both\n";
  o["c.txt"] = "ours\n";
  t["q/2/0"] = "theirs\n";
  for (const char* gone : {"d/1/in/0", "d/1/in/1", "d/1/in/2"}) {
    t.erase(gone);
  }
  for (int file = 0; file < 3; ++file) {
    o.erase("m/4/" + std::to_string(file));
    o.erase("m/4/in/" + std::to_string(file));
  }
  o["m/4"] = "a file now\n";
  t["z/5/in/2"] = "theirs\n";
  const std::string base = repo.commit(b, {});
  const std::string target = repo.commit(o, {base});
  const std::string source = repo.commit(t, {base});
  repo.finish_batch();
  expect_the_same_on_every_width(repo, source, target);
}

// A damaged store can hold a folder that names a folder above it. Shared out, the walk still
// refuses the merge, naming what one walk in order meets first.
TEST(MergePlanWalk, SharedOutReportsTheFailureOneWalkMeetsFirst) {
  MergeRepo repo;
  repo.start_batch();
  Files b;
  for (const std::string top : {"a", "k", "z"}) {
    for (int mid = 0; mid < 4; ++mid) {
      b[top + "/" + std::to_string(mid) + "/f"] = top + "\n";
    }
  }
  Files o = b;
  Files t = b;
  for (const std::string top : {"a", "k", "z"}) {
    for (int mid = 0; mid < 4; ++mid) {
      t[top + "/" + std::to_string(mid) + "/f"] = "theirs\n";
    }
  }
  const std::string base = repo.commit(b, {});
  const std::string source = repo.commit(t, {base});
  repo.finish_batch();
  const auto folder = [&repo, &o](const std::string& top) {
    Files inside;
    for (const auto& [path, content] : o) {
      if (path.starts_with(top + "/")) {
        inside[path.substr(top.size() + 1)] = content;
      }
    }
    return repo.tree(inside);
  };
  // Trees under ids of our own, so that one can name itself or a folder above it.
  const auto put_tree = [&repo](const std::string& id, const std::vector<engine::TreeEntry>& entries) {
    EXPECT_TRUE(engine::store::write_raw_object(repo.root(), engine::ObjectType::Tree, id,
                                                engine::object::build_tree_content(entries))
                    .ok());
  };
  const std::string file = repo.put(engine::ObjectType::Blob, "f\n");
  enum class Names { Root, Itself, Nothing };
  const struct {
    const char* name;
    Names a2_x;      // what "a/2/x" names in the target
    bool z_is_root;  // whether "z" names the target's root
    std::string expected;
  } rows[] = {
      {"a folder deep down names the root", Names::Root, false, "tree R contains itself at a/2/x"},
      {"a folder names itself, and the root later names itself", Names::Itself, true,
       "tree A contains itself at a/2/x"},
      {"only the root names itself", Names::Nothing, true, "tree R contains itself at z"},
  };
  for (std::size_t row = 0; row < std::size(rows); ++row) {
    SCOPED_TRACE(rows[row].name);
    const std::string root_id(64, "135"[row]);
    const std::string a2_id(64, "246"[row]);
    const std::string named = rows[row].a2_x == Names::Root ? root_id : a2_id;
    if (rows[row].a2_x == Names::Nothing) {
      put_tree(a2_id, {{"blob", file, "f"}});
    } else {
      put_tree(a2_id, {{"blob", file, "f"}, {"tree", named, "x"}});
    }
    const std::string a_id = repo.put(
        engine::ObjectType::Tree,
        engine::object::build_tree_content(
            {{"tree", folder("a/0"), "0"}, {"tree", folder("a/1"), "1"}, {"tree", a2_id, "2"}, {"tree", folder("a/3"), "3"}}));
    put_tree(root_id, {{"tree", a_id, "a"}, {"tree", folder("k"), "k"},
                       {"tree", rows[row].z_is_root ? root_id : folder("z"), "z"}});
    const std::string target = repo.commit_tree(root_id, {base});
    expect_the_same_on_every_width(repo, source, target);
    std::string expected = rows[row].expected;
    expected.replace(expected.find(expected[5] == 'R' ? "R" : "A", 5), 1, expected[5] == 'R' ? root_id : a2_id);
    const engine::ParallelWidth width(8);
    EXPECT_EQ(listing(merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::Checked)),
              std::vector<std::string>{"failed: invalid object format: " + expected});
  }
}

}  // namespace

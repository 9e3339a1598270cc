/*
 * Tests files_where_trees_differ, which compares two stored trees and lists, for each side, the
 * files whose entries differ, skipping folders both sides hold alike. The global counter
 * snapshot::test_hooks::trees_read bounds how many tree objects a comparison reads. The result is
 * an optional inside a result. It is empty when a stored name cannot be a path and names are not
 * checked, and it is an InvalidObject error when they are checked.
 */
#include "engine/repo/overwrite_check.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/snapshot/tree_walk.hpp"
#include "repo_test_util.hpp"
#include "support/temp_project.hpp"
#include "version_builder.hpp"

namespace {

namespace repo = lirn_gui_lib::engine::repo;
namespace snapshot = lirn_gui_lib::engine::snapshot;
using Files = std::map<std::string, std::string>;

// The difference holds every file where the two trees differ, each with its own side's blob,
// and nothing from the folders both hold alike; those are never read.
TEST(TreeDifference, HoldsEachSidesFilesWhereTheTreesDifferAndReadsNoFolderBothHoldAlike) {
  // Twenty folders, each three levels deep, make reading shared folders costly, so the read bounds
  // show they are skipped.
  Files many;
  for (int f = 0; f < 20; ++f) {
    many["f" + std::to_string(f) + "/a/b/file.txt"] = "same " + std::to_string(f);
  }
  // Starts from `many`, removes the paths in `without`, then adds or overwrites the `extra` files.
  const auto with = [&](Files extra, const std::set<std::string>& without = {}) {
    Files out = many;
    for (const auto& path : without) {
      out.erase(path);
    }
    for (auto& [path, content] : extra) {
      out[path] = content;
    }
    return out;
  };
  struct Case {
    const char* name;
    Files from;
    Files to;
    std::set<std::string> from_paths;  // expected in difference.from
    std::set<std::string> to_paths;    // expected in difference.to
    // Upper bound on tree objects read: both roots plus each folder that differs, on each side
    // that has it. A change under f7/a/b reads 2 roots + 3 folders × 2 sides = 8; an added new/x
    // reads 2 + 2 = 4; the file turned folder under f3 reads 2 + 3 × 2 + 1 = 9.
    std::uint64_t most_trees_read;
  };
  const std::vector<Case> cases = {
      {"identical", many, many, {}, {}, 0},
      {"one file changed deep down", many, with({{"f7/a/b/file.txt", "changed"}}), {"f7/a/b/file.txt"},
       {"f7/a/b/file.txt"}, 8},
      {"a folder added", many, with({{"new/x/y.txt", "y"}}), {}, {"new/x/y.txt"}, 4},
      {"a folder deleted", with({{"gone/x/y.txt", "y"}, {"gone/z.txt", "z"}}), many, {"gone/x/y.txt", "gone/z.txt"},
       {}, 4},
      {"a file became a folder", with({{"f3/a/b/file.txt/inner.txt", "i"}}, {"f3/a/b/file.txt"}), many,
       {"f3/a/b/file.txt/inner.txt"}, {"f3/a/b/file.txt"}, 9},
      {"a file at the top", with({{"top.txt", "1"}}), with({{"top.txt", "2"}}), {"top.txt"}, {"top.txt"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lirn_test::TempProject project;
    repo_test::init_repo(project.root());
    const std::string from = repo_test::store_tree(project.root(), c.from);
    const std::string to = repo_test::store_tree(project.root(), c.to);
    // The counter is shared across tests, so only its increase during the call is compared.
    const std::uint64_t before = snapshot::test_hooks::trees_read();
    auto found = repo::files_where_trees_differ(project.root(), from, to, snapshot::EntryNames::Checked);
    ASSERT_TRUE(found.ok()) << found.error().message();
    ASSERT_TRUE(found->has_value());
    EXPECT_LE(snapshot::test_hooks::trees_read() - before, c.most_trees_read);
    const repo::TreeDifference& difference = **found;
    // Every reported id is checked against a full flatten of its own side's tree.
    const auto from_files = snapshot::flatten_tree(project.root(), from);
    const auto to_files = snapshot::flatten_tree(project.root(), to);
    std::set<std::string> from_paths;
    for (const auto& [path, id] : difference.from) {
      from_paths.insert(path);
      EXPECT_EQ(from_files->at(path), id) << path;
    }
    std::set<std::string> to_paths;
    for (const auto& [path, id] : difference.to) {
      to_paths.insert(path);
      EXPECT_EQ(to_files->at(path), id) << path;
    }
    EXPECT_EQ(from_paths, c.from_paths);
    EXPECT_EQ(to_paths, c.to_paths);
  }
}

TEST(TreeDifference, ANameNoPathCanHoldIsLeftToAWholeReadOrRefusedWhereChecked) {
  lirn_test::TempProject project;
  repo_test::init_repo(project.root());
  const std::string blob = repo_test::put_object(project.root(), lirn_gui_lib::engine::ObjectType::Blob, "x");
  // A backslash: a stored name, but no plain path component.
  const std::string odd = repo_test::put_object(project.root(), lirn_gui_lib::engine::ObjectType::Tree,
                                                "blob " + blob + " a\\b\nblob " + blob + " c\n");
  const std::string plain = repo_test::store_tree(project.root(), {{"c", "x"}});
  // By default the odd name yields an empty optional, leaving the caller to read both trees whole.
  auto as_stored = repo::files_where_trees_differ(project.root(), plain, odd);
  ASSERT_TRUE(as_stored.ok()) << as_stored.error().message();
  EXPECT_FALSE(as_stored->has_value());
  auto checked = repo::files_where_trees_differ(project.root(), plain, odd, snapshot::EntryNames::Checked);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().kind(), lirn_gui_lib::LirnError::Kind::InvalidObject);
}

}  // namespace

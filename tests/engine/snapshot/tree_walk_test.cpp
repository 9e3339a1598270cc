/*
 * Checks how stored trees are read back: flattening into a path-to-id map, adding one tree's files
 * under a prefix, diffing two trees, and looking up one path, all against objects written into a
 * fresh temporary project. The fixture's blob and tree helpers write objects and return their ids,
 * so each test builds nested trees bottom-up, inner ids first. Store errors such as a missing
 * object, a malformed entry or a tree that names itself must end a walk with the store's own
 * message.
 */
#include "engine/snapshot/tree_walk.hpp"

#include <gtest/gtest.h>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "support/temp_project.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;
namespace snapshot = lirn_gui_lib::engine::snapshot;
using engine::ChangeKind;
using engine::ObjectType;
using engine::TreeDiffEntry;
using engine::TreeEntry;
using lirn_test::TempProject;

class TreeWalk : public ::testing::Test {
 protected:
  TempProject project;
  const std::filesystem::path& root() const { return project.root(); }

  std::string blob(const std::string& content) {
    return *engine::store::write_object(root(), ObjectType::Blob, content);
  }
  // Builds the tree text from the entries in the order given, so tests can place repeated names,
  // names holding '/', the empty name and kinds other than blob and tree.
  std::string tree(const std::vector<TreeEntry>& entries) {
    return *engine::store::write_object(root(), ObjectType::Tree, engine::object::build_tree_content(entries));
  }
  // Runs before each test, making the .lirn/objects folder inside the new project.
  void SetUp() override { std::filesystem::create_directories(root() / ".lirn" / "objects"); }
};

TEST_F(TreeWalk, FlattensNestedTreesIntoPaths) {
  const auto a = blob("a");
  const auto b = blob("b");
  const auto inner = tree({{"blob", b, "b.txt"}, {"tree", tree({{"blob", a, "deep"}}), "more"}});
  // The entry of kind "link" is still kept as a file path in the result, as the expected map below
  // shows.
  const auto top = tree({{"blob", a, "a.txt"}, {"tree", inner, "sub"}, {"link", b, "odd kind"}});
  const auto flat = snapshot::flatten_tree(root(), top);
  ASSERT_TRUE(flat.ok()) << flat.error().message();
  // Nested names are joined with '/', so the blob named "deep" inside "more" inside "sub" becomes
  // sub/more/deep.
  EXPECT_EQ(*flat, (snapshot::FlatTree{{"a.txt", a}, {"sub/b.txt", b}, {"sub/more/deep", a}, {"odd kind", b}}));
}

TEST_F(TreeWalk, WalkAddsUnderThePrefix) {
  const auto a = blob("a");
  snapshot::FlatTree map{{"keep", "x"}};
  // walk_tree adds to the map it is given rather than replacing it, so the earlier "keep" entry
  // survives beside pre/fix/f.
  ASSERT_TRUE(snapshot::walk_tree(root(), tree({{"blob", a, "f"}}), "pre/fix", map).ok());
  EXPECT_EQ(map, (snapshot::FlatTree{{"keep", "x"}, {"pre/fix/f", a}}));
}

TEST_F(TreeWalk, StoreErrorsEndTheWalk) {
  // An id that was never written, so reading the "gone" subtree fails.
  const std::string missing(64, 'e');
  const auto top = tree({{"tree", missing, "gone"}});
  const auto flat = snapshot::flatten_tree(root(), top);
  ASSERT_FALSE(flat.ok());
  EXPECT_EQ(flat.error().message(), "object not found: " + missing);
  // A raw tree whose single line does not split into a valid entry; the error quotes that line.
  const auto bad = *engine::store::write_object(root(), ObjectType::Tree, "only-two pieces\n");
  EXPECT_EQ(snapshot::flatten_tree(root(), bad).error().message(),
            "invalid object format: invalid tree entry: only-two pieces");
}

TEST_F(TreeWalk, DiffOfATreeWithItselfIsEmpty) {
  const auto top = tree({{"blob", blob("a"), "a"}});
  // Passing the same id as both sides yields no entries at all.
  EXPECT_TRUE(snapshot::diff_trees(root(), top, top)->empty());
}

TEST_F(TreeWalk, DiffWithoutFromTreeAddsEverythingSorted) {
  const auto x = blob("x");
  const auto top = tree({{"blob", x, "y"}, {"blob", x, "x0"}, {"blob", x, "x"},
                         {"tree", tree({{"blob", x, "y"}}), "x"}});
  // The tree text holds "x" twice (a file, then a folder); the folder's file is x/y.
  const auto diff = snapshot::diff_trees(root(), std::nullopt, top);
  ASSERT_TRUE(diff.ok());
  // The order is by plain string comparison: "x" < "x/y" < "x0" because '/' sorts before '0'.
  EXPECT_EQ(*diff, (std::vector<TreeDiffEntry>{{"x", ChangeKind::Added},
                                                {"x/y", ChangeKind::Added},
                                                {"x0", ChangeKind::Added},
                                                {"y", ChangeKind::Added}}));
}

TEST_F(TreeWalk, DiffReportsAddedModifiedDeleted) {
  const auto one = blob("1");
  const auto two = blob("2");
  const auto from = tree({{"blob", one, "same"}, {"blob", one, "changed"}, {"blob", one, "moved"},
                          {"blob", one, "x"}});
  const auto to = tree({{"blob", one, "same"}, {"blob", two, "changed"}, {"blob", one, "moved-here"},
                        {"tree", tree({{"blob", two, "y"}}), "x"}});
  const auto diff = snapshot::diff_trees(root(), from, to);
  ASSERT_TRUE(diff.ok());
  // A rename shows as a Deleted plus an Added entry, and a file replaced by a folder gives "x"
  // Deleted and "x/y" Added.
  EXPECT_EQ(*diff, (std::vector<TreeDiffEntry>{{"changed", ChangeKind::Modified},
                                                {"moved", ChangeKind::Deleted},
                                                {"moved-here", ChangeKind::Added},
                                                {"x", ChangeKind::Deleted},
                                                {"x/y", ChangeKind::Added}}));
}

TEST_F(TreeWalk, DiffReportsTheToTreesErrorFirst) {
  const std::string missing_from(64, 'a');
  const std::string missing_to(64, 'b');
  // Neither id exists; the message names the "to" tree's id, not the "from" one.
  const auto diff = snapshot::diff_trees(root(), missing_from, missing_to);
  ASSERT_FALSE(diff.ok());
  EXPECT_EQ(diff.error().message(), "object not found: " + missing_to);
}

// A single file is found by reading only the trees on its way; whatever the tree holds (names
// repeated, a name with '/', a folder named "", kinds other than blob and tree), the id found is
// the one the whole walk keeps for that path.
TEST_F(TreeWalk, FindingOneFileAgreesWithTheWholeWalk) {
  const auto one = blob("1");
  const auto two = blob("2");
  const auto three = blob("3");
  const auto sub = tree({{"blob", one, "e"}, {"blob", two, "f"}, {"tree", tree({{"blob", one, "g"}}), "deep"}});
  const auto unnamed = tree({{"blob", three, "z"}, {"blob", one, "plain"}});
  const auto top = tree({{"blob", one, "dup"},
                         {"blob", two, "dup"},
                         {"tree", sub, "d"},
                         {"blob", three, "d/e"},
                         {"tree", tree({{"blob", three, "f"}}), "d"},
                         {"tree", unnamed, ""},
                         {"link", two, "odd kind"},
                         {"blob", one, "d"},
                         {"tree", tree({{"blob", two, "x"}}), "a.b"}});
  const auto flat = snapshot::flatten_tree(root(), top);
  ASSERT_TRUE(flat.ok()) << flat.error().message();
  // Besides every flattened path, these candidates name folders, the empty path, slashed forms and
  // paths that exist nowhere; each lookup must equal the flat map's entry, or nullopt when the map
  // has none.
  std::vector<std::string> paths = {"", "d/", "/d", "d/deep", "d/deep/", "none", "d/none", "a.b/x/y", "a", "e"};
  for (const auto& [path, id] : *flat) {
    paths.push_back(path);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto found = snapshot::find_tree_file(root(), top, path);
    ASSERT_TRUE(found.ok()) << found.error().message();
    const auto kept = flat->find(path);
    EXPECT_EQ(*found, kept == flat->end() ? std::nullopt : std::optional<std::string>(kept->second));
  }
}

TEST_F(TreeWalk, FindingOneFileReadsOnlyTheTreesOnItsWay) {
  const std::string missing(64, 'e');
  const auto a = blob("a");
  const auto top = tree({{"tree", missing, "gone"}, {"tree", tree({{"blob", a, "f"}}), "here"}});
  // Only "here" is read on the way to here/f, so the missing "gone" tree causes no error.
  EXPECT_EQ(*snapshot::find_tree_file(root(), top, "here/f"), a);
  const auto lost = snapshot::find_tree_file(root(), top, "gone/f");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().message(), "object not found: " + missing);
  // Only a damaged store holds a tree that names itself.
  const std::string loop_id(64, 'c');
  // Stores the tree under a chosen id, which lets its one entry point back at the tree itself.
  ASSERT_TRUE(engine::store::write_raw_object(root(), ObjectType::Tree, loop_id,
                                              engine::object::build_tree_content({{"tree", loop_id, "loop"}}))
                  .ok());
  const std::string text = "invalid object format: tree " + loop_id + " contains itself at loop";
  EXPECT_EQ(snapshot::flatten_tree(root(), loop_id).error().message(), text);
  // The lookup meets the same loop after following "loop" and reports it in the same words as the
  // full walk.
  EXPECT_EQ(snapshot::find_tree_file(root(), loop_id, "loop/loop/x").error().message(), text);
}

}  // namespace

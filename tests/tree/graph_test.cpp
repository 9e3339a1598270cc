/*
 * Builds commit stores directly on disk, including damaged, cyclic and irregular ones, then checks
 * the graph that build_commit_graph reads from them. The checks cover node order, parent and child
 * links, the current pointer, annotation files and the store's object totals. Change counts are
 * checked against the first parent, using diff_trees, which flattens both trees into path maps, as
 * the reference answer. Further tests pin the JSON text byte for byte, the strict decoding of ids,
 * and how a GraphCache shared across calls and threads must give the same answer as a fresh one
 * after new saves or damage.
 */
#include "tree/graph.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/store/store.hpp"
#include "support/temp_project.hpp"
#include "tree/graph_json.hpp"
#include "tree/graph_scan.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace graph = lirn_gui_lib::tree::graph;
using engine::ObjectType;
using engine::TreeEntry;
using graph::CommitGraph;
using graph::CommitNode;
using lirn_test::TempProject;

using Files = std::map<std::string, std::string>;  // path -> content

// Fixture with its own project folder. Helpers write objects through the store, so the tests can
// shape histories that no save would produce.
class Graph : public ::testing::Test {
 protected:
  TempProject project;
  const fs::path& root() const { return project.root(); }
  fs::path objects() const { return root() / ".lirn" / "objects"; }

  // Creating the objects folder lets tests write objects without running cmd_init. Tests that need
  // a real repository call cmd_init themselves.
  void SetUp() override { fs::create_directories(objects()); }

  // The store result is dereferenced without a check, so a failed write would end the test rather
  // than return an id.
  std::string blob(const std::string& content) {
    return *engine::store::write_object(root(), ObjectType::Blob, content);
  }
  std::string tree(const std::vector<TreeEntry>& entries) {
    return *engine::store::write_object(root(), ObjectType::Tree, engine::object::build_tree_content(entries));
  }
  // Nested trees for '/'-separated paths, entries in name order as a save writes them.
  std::string tree_of(const Files& files) {
    std::map<std::string, Files> folders;
    std::vector<TreeEntry> entries;
    for (const auto& [path, content] : files) {
      const auto slash = path.find('/');
      if (slash == std::string::npos) {
        entries.push_back({"blob", blob(content), path});
      } else {
        folders[path.substr(0, slash)][path.substr(slash + 1)] = content;
      }
    }
    for (const auto& [name, inner] : folders) {
      entries.push_back({"tree", tree_of(inner), name});
    }
    // Entries are sorted by name after folders are added, so files and folders interleave as a
    // save orders them.
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
    return tree(entries);
  }
  std::string commit(const std::string& tree_id, std::vector<std::string> parents, std::int64_t timestamp,
                     const std::string& message = "m") {
    const engine::CommitData data{tree_id, std::move(parents), message, timestamp};
    return *engine::store::write_object(root(), ObjectType::Commit, engine::object::build_commit_content(data));
  }
  // A commit stored under an id of our choosing: the only way to make a store with a cycle.
  void commit_as(const std::string& id, const std::string& tree_id, std::vector<std::string> parents,
                 std::int64_t timestamp) {
    const engine::CommitData data{tree_id, std::move(parents), "m", timestamp};
    ASSERT_TRUE(engine::store::write_raw_object(root(), ObjectType::Commit, id,
                                                engine::object::build_commit_content(data)));
  }
  void remove_object(const std::string& id) { fs::remove(engine::store::object_path(root(), id)); }
  void set_current(const std::string& id) { ASSERT_TRUE(engine::cursor::write_current(root(), id)); }

  // A failed build is recorded and replaced by an empty graph, so the remaining checks in the test
  // still run.
  CommitGraph build() {
    auto result = graph::build_commit_graph(root());
    EXPECT_TRUE(result.ok()) << result.error().message();
    return result.ok() ? *result : CommitGraph{};
  }
  // Linear search by full id. When the id is missing, it records a failure and returns a static
  // empty node, so the reference it returns is always valid.
  static const CommitNode& node(const CommitGraph& g, const std::string& id) {
    for (const CommitNode& n : g.nodes) {
      if (n.hash == id) {
        return n;
      }
    }
    ADD_FAILURE() << "no node " << id;
    static const CommitNode none;
    return none;
  }
  static std::vector<std::string> hashes(const CommitGraph& g) {
    std::vector<std::string> out;
    for (const CommitNode& n : g.nodes) {
      out.push_back(n.hash);
    }
    return out;
  }
};

struct Counts {
  std::uint64_t added, modified, deleted;
  bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{+" << c.added << " ~" << c.modified << " -" << c.deleted << "}";
}
// Also checks the invariant change_count = added + modified + deleted on every node inspected.
Counts counts_of(const CommitNode& n) {
  EXPECT_EQ(n.change_count, n.added_count + n.modified_count + n.deleted_count);
  return {n.added_count, n.modified_count, n.deleted_count};
}

// The counts by definition: flatten both trees and compare the path maps.
Counts counts_by_flattening(const fs::path& root, const std::optional<std::string>& from, const std::string& to) {
  const auto changes = engine::snapshot::diff_trees(root, from, to);
  EXPECT_TRUE(changes.ok());
  Counts c{0, 0, 0};
  for (const auto& change : *changes) {
    (change.kind == engine::ChangeKind::Added      ? c.added
     : change.kind == engine::ChangeKind::Modified ? c.modified
                                                   : c.deleted)++;
  }
  return c;
}

// A folder with no .lirn at all is not an error. It gives no nodes, an empty current_hash, zero
// totals and "0 B".
TEST_F(Graph, FolderWithoutRepositoryGivesEmptyGraph) {
  TempProject bare;
  const auto g = graph::build_commit_graph(bare.root());
  ASSERT_TRUE(g.ok()) << g.error().message();
  EXPECT_EQ(graph::to_json(*g).dump(),
            R"({"nodes":[],"current_hash":"","object_count":0,"total_size":0,"total_size_display":"0 B"})");
}

// Aggregate order is nodes, current_hash, object_count, total_size and total_size_display. A
// freshly initialised store therefore holds no objects.
TEST_F(Graph, JustInitialisedRepositoryHasNoNodes) {
  TempProject fresh;
  ASSERT_TRUE(engine::repo::cmd_init(fresh.root()).ok());
  const auto g = graph::build_commit_graph(fresh.root());
  ASSERT_TRUE(g.ok()) << g.error().message();
  EXPECT_EQ(*g, (CommitGraph{{}, "", 0, 0, "0 B"}));
}

// When objects is a file, listing it fails, and that error is passed through with its OS wording
// rather than being read as an empty store.
TEST_F(Graph, ObjectsFolderThatIsAFileFailsWithItsListingError) {
  fs::remove_all(objects());
  lirn_test::write_file(objects(), "not a folder");
  const auto g = graph::build_commit_graph(root());
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message(), "IO error: Not a directory (os error 20)");
}

// Trace: the first save adds a.txt and src/b.txt {+2}. The second changes a.txt and adds c.txt {+1
// ~1}. The third removes src/b.txt {-1}. Only the latest save is current, and children mirror
// parents.
TEST_F(Graph, LinearHistoryFromSaves) {
  ASSERT_TRUE(engine::repo::cmd_init(root()).ok());
  project.write("a.txt", "one");
  project.write("src/b.txt", "two");
  const auto first = engine::repo::cmd_save(root(), "first");
  ASSERT_TRUE(first.ok()) << first.error().message();
  project.write("a.txt", "one changed");
  project.write("c.txt", "three");
  const auto second = engine::repo::cmd_save(root(), "second");
  ASSERT_TRUE(second.ok()) << second.error().message();
  project.remove("src/b.txt");
  const auto third = engine::repo::cmd_save(root(), "third");
  ASSERT_TRUE(third.ok()) << third.error().message();

  const CommitGraph g = build();
  // Saves within one second share a timestamp, so check membership, then each node by id.
  ASSERT_EQ(g.nodes.size(), 3u);
  const CommitNode& n1 = node(g, first->hash);
  const CommitNode& n2 = node(g, second->hash);
  const CommitNode& n3 = node(g, third->hash);
  EXPECT_TRUE(n1.parents.empty());
  EXPECT_EQ(n2.parents, std::vector<std::string>{n1.hash});
  EXPECT_EQ(n3.parents, std::vector<std::string>{n2.hash});
  EXPECT_EQ(n1.children, std::vector<std::string>{n2.hash});
  EXPECT_EQ(n2.children, std::vector<std::string>{n3.hash});
  EXPECT_TRUE(n3.children.empty());
  EXPECT_EQ(counts_of(n1), (Counts{2, 0, 0}));
  EXPECT_EQ(counts_of(n2), (Counts{1, 1, 0}));
  EXPECT_EQ(counts_of(n3), (Counts{0, 0, 1}));
  EXPECT_EQ(n1.message, "first");
  EXPECT_EQ(n1.short_hash, n1.hash.substr(0, 7));
  EXPECT_FALSE(n1.is_current);
  EXPECT_FALSE(n2.is_current);
  EXPECT_TRUE(n3.is_current);
  EXPECT_EQ(g.current_hash, third->hash);
  // The graph's object totals must equal what count_objects reports for the same store, and the
  // display text must equal format_size of the byte total.
  const auto [count, bytes] = engine::store::count_objects(root());
  EXPECT_EQ(g.object_count, count);
  EXPECT_EQ(g.total_size, bytes);
  EXPECT_EQ(g.total_size_display, engine::store::format_size(bytes));
}

// The nodes sort as 100, 200, 250, 250, 300, and the two 250s are ordered by id. root_version's
// children are listed by timestamp as early and then late, even though late was written first.
TEST_F(Graph, NodesSortByTimestampThenIdAndChildrenByTimestamp) {
  const std::string t = tree_of({{"f", "x"}});
  const std::string root_version = commit(t, {}, 100);
  const std::string late = commit(t, {root_version}, 300, "late");
  const std::string early = commit(t, {root_version}, 200, "early");
  const std::string same_a = commit(t, {early}, 250, "same a");
  const std::string same_b = commit(t, {early}, 250, "same b");
  const CommitGraph g = build();
  const auto [low, high] = std::minmax(same_a, same_b);
  EXPECT_EQ(hashes(g), (std::vector<std::string>{root_version, early, low, high, late}));
  EXPECT_EQ(node(g, root_version).children, (std::vector<std::string>{early, late}));
  EXPECT_EQ(node(g, early).children.size(), 2u);
}

// A rename or move counts as a delete plus an add, and a file turning into a folder counts the
// file deleted and each new file added. Example "everything at once": a and s/t/d change, b goes,
// s/t/e and u appear, giving {+2 ~2 -1}.
TEST_F(Graph, ChangeCountsAgainstTheFirstParent) {
  const struct {
    const char* name;
    Files before;
    Files after;
    Counts expected;
  } cases[] = {
      {"identical", {{"a", "1"}, {"d/b", "2"}}, {{"a", "1"}, {"d/b", "2"}}, {0, 0, 0}},
      {"one file changed deep", {{"a", "1"}, {"d/e/f/b", "2"}, {"d/c", "3"}}, {{"a", "1"}, {"d/e/f/b", "9"}, {"d/c", "3"}}, {0, 1, 0}},
      {"folder added", {{"a", "1"}}, {{"a", "1"}, {"d/x", "1"}, {"d/y/z", "2"}}, {2, 0, 0}},
      {"folder deleted", {{"a", "1"}, {"d/x", "1"}, {"d/y/z", "2"}}, {{"a", "1"}}, {0, 0, 2}},
      {"file becomes folder", {{"a", "1"}, {"d", "2"}}, {{"a", "1"}, {"d/x", "2"}, {"d/y", "3"}}, {2, 0, 1}},
      {"folder becomes file", {{"d/x", "2"}, {"d/y", "3"}}, {{"d", "2"}}, {1, 0, 2}},
      {"renamed file", {{"old", "1"}}, {{"new", "1"}}, {1, 0, 1}},
      {"moved subtree unchanged", {{"p/q/r", "1"}, {"p/q/s", "2"}}, {{"z/q/r", "1"}, {"z/q/s", "2"}}, {2, 0, 2}},
      {"everything at once", {{"a", "1"}, {"b", "2"}, {"s/c", "3"}, {"s/t/d", "4"}}, {{"a", "7"}, {"s/c", "3"}, {"s/t/d", "8"}, {"s/t/e", "5"}, {"u", "6"}}, {2, 2, 1}},
      {"to empty", {{"a", "1"}, {"d/b", "2"}}, {}, {0, 0, 2}},
      {"from empty", {}, {{"a", "1"}, {"d/b", "2"}}, {2, 0, 0}},
  };
  // Commits from earlier cases stay in the store, so each build sees them all. Rising timestamps
  // and lookup by id keep the cases apart.
  std::int64_t time = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before_tree = tree_of(c.before);
    const std::string after_tree = tree_of(c.after);
    const std::string parent = commit(before_tree, {}, time++);
    const std::string child = commit(after_tree, {parent}, time++);
    const CommitGraph g = build();
    EXPECT_EQ(counts_of(node(g, child)), c.expected);
    EXPECT_EQ(counts_of(node(g, child)), counts_by_flattening(root(), before_tree, after_tree));
    // A commit without parents counts every file it holds as added.
    EXPECT_EQ(counts_of(node(g, parent)), (Counts{c.before.size(), 0, 0}));
  }
}

// Trees no save writes (repeated, empty or '/'-holding names, odd kinds) still count exactly as
// flattening them does.
TEST_F(Graph, IrregularTreesCountAsTheirFlattenedPaths) {
  const std::string one = blob("1");
  const std::string two = blob("2");
  const std::string sub = tree({{"blob", one, "x"}});
  const std::string sub2 = tree({{"blob", two, "x"}});
  const struct {
    const char* name;
    std::vector<TreeEntry> before;
    std::vector<TreeEntry> after;
  } cases[] = {
      {"repeated name, later wins", {{"blob", one, "a"}}, {{"blob", one, "a"}, {"blob", two, "a"}}},
      {"slash in a name collides with a folder", {{"tree", sub, "d"}}, {{"tree", sub, "d"}, {"blob", two, "d/x"}}},
      {"empty-named folder at the top", {{"blob", one, "x"}}, {{"tree", sub2, ""}}},
      {"empty name below", {{"tree", tree({{"blob", one, ""}}), "d"}}, {{"tree", tree({{"blob", two, ""}}), "d"}}},
      {"odd kind is a file", {{"blob", one, "a"}}, {{"link", one, "a"}, {"tree", sub, "b"}}},
      {"file and folder of one name", {{"blob", one, "a"}}, {{"blob", one, "a"}, {"tree", sub, "a"}}},
      {"irregular folder below a regular one", {{"tree", tree({{"blob", one, "q"}}), "d"}},
       {{"tree", tree({{"blob", one, "q"}, {"blob", two, "q"}, {"blob", one, "r/s"}}), "d"}}},
  };
  std::int64_t time = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before_tree = tree(c.before);
    const std::string after_tree = tree(c.after);
    const std::string parent = commit(before_tree, {}, time++);
    const std::string child = commit(after_tree, {parent}, time++);
    const CommitGraph g = build();
    EXPECT_EQ(counts_of(node(g, child)), counts_by_flattening(root(), before_tree, after_tree));
    EXPECT_EQ(counts_of(node(g, parent)), counts_by_flattening(root(), std::nullopt, before_tree));
  }
}

// The merge is compared only with ours: t and u are new there, giving {+2}. The changes from
// theirs are not counted. Both parents list the merge as a child, and base lists ours (20) before
// theirs (30).
TEST_F(Graph, MergeCountsAgainstItsFirstParentAndIsEveryParentsChild) {
  const std::string base = commit(tree_of({{"a", "1"}}), {}, 10);
  const std::string ours = commit(tree_of({{"a", "1"}, {"o", "2"}}), {base}, 20);
  const std::string theirs = commit(tree_of({{"a", "1"}, {"t", "3"}, {"u", "4"}}), {base}, 30);
  const std::string merged = commit(tree_of({{"a", "1"}, {"o", "2"}, {"t", "3"}, {"u", "4"}}), {ours, theirs}, 40);
  const CommitGraph g = build();
  EXPECT_EQ(node(g, merged).parents, (std::vector<std::string>{ours, theirs}));
  EXPECT_EQ(counts_of(node(g, merged)), (Counts{2, 0, 0}));
  EXPECT_EQ(node(g, ours).children, std::vector<std::string>{merged});
  EXPECT_EQ(node(g, theirs).children, std::vector<std::string>{merged});
  EXPECT_EQ(node(g, base).children, (std::vector<std::string>{ours, theirs}));
}

// Damage removes a commit, a commit's tree and a subtree. The removed commit is not a node, but
// orphan still names it as its parent and is counted as having no parent. A tree with a missing
// subtree cannot be walked, so its own counts are zero. A child of such a tree counts all its
// files as added.
TEST_F(Graph, DamageLeavesThingsOut) {
  const std::string files = tree_of({{"a", "1"}, {"d/b", "2"}});
  const std::string lost_parent = commit(files, {}, 10);
  const std::string orphan = commit(tree_of({{"a", "1"}, {"d/b", "3"}}), {lost_parent}, 20);
  remove_object(lost_parent);

  const std::string lost_tree = tree_of({{"gone", "x"}});
  const std::string treeless = commit(lost_tree, {orphan}, 30);
  remove_object(lost_tree);

  const std::string lost_subtree = tree_of({{"s", "x"}});
  const std::string with_hole = tree({{"blob", blob("1"), "a"}, {"tree", lost_subtree, "d"}});
  const std::string holed = commit(with_hole, {orphan}, 40);
  const std::string after_holed = commit(files, {holed}, 50);
  remove_object(lost_subtree);

  const CommitGraph g = build();
  EXPECT_EQ(hashes(g), (std::vector<std::string>{orphan, treeless, holed, after_holed}));
  EXPECT_EQ(node(g, orphan).parents, std::vector<std::string>{lost_parent});
  EXPECT_EQ(counts_of(node(g, orphan)), (Counts{2, 0, 0})) << "a missing parent counts as no parent";
  EXPECT_EQ(counts_of(node(g, treeless)), (Counts{0, 0, 0}));
  EXPECT_EQ(counts_of(node(g, holed)), (Counts{0, 0, 0})) << "a missing subtree makes the tree unwalkable";
  EXPECT_EQ(counts_of(node(g, after_holed)), (Counts{2, 0, 0})) << "a parent with an unwalkable tree counts as none";
}

// Stray files in the objects folder must not become nodes, but the graph's totals must still match
// count_objects on the same store.
TEST_F(Graph, FilesThatAreNotVersionsArePassedOverButCounted) {
  const std::string t = tree_of({{"a", "1"}});
  const std::string version = commit(t, {}, 10);
  // Objects live in a folder named by the id's first two characters, holding a file named by the
  // remaining 62.
  const std::string shard = version.substr(0, 2);
  const std::string hex62(62, 'e');
  const struct {
    const char* name;
    fs::path path;
    const char* content;
  } strays[] = {
      {"temporary file in a shard", objects() / shard / ".lirn-tmp-a1b2c3", "x"},
      {"text file in a shard", objects() / shard / "notes.txt", "x"},
      {"file directly in objects", objects() / "readme", "x"},
      {"garbage named like an object", objects() / "ee" / hex62, "not zlib"},
  };
  for (const auto& stray : strays) {
    lirn_test::write_file(stray.path, stray.content);
  }
  // A well-formed commit under names the store never writes: upper-case hex, a letter past 'f'
  // or a byte past ASCII in the last place, a folder of three digits, a file one digit short.
  const std::string bytes = lirn_test::read_file(engine::store::object_path(root(), version));
  std::string upper = version.substr(2);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
  lirn_test::write_file(objects() / shard / upper, bytes);
  lirn_test::write_file(objects() / shard / (version.substr(2, 61) + "g"), bytes);
  lirn_test::write_file(objects() / shard / (version.substr(2, 61) + "\xe9"), bytes);
  lirn_test::write_file(objects() / (shard + "0") / version.substr(2), bytes);
  lirn_test::write_file(objects() / shard / version.substr(3), bytes);
  // A folder where an object file would be, and a link to the commit named like another object.
  fs::create_directories(objects() / "ab" / std::string(62, 'a'));
  fs::create_directory_symlink(objects() / shard, objects() / "cd");

  const CommitGraph g = build();
  EXPECT_EQ(hashes(g), std::vector<std::string>{version});
  const auto [count, bytes_total] = engine::store::count_objects(root());
  EXPECT_EQ(g.object_count, count);
  EXPECT_EQ(g.total_size, bytes_total);
}

// Object files longer than a type peek reads (a long description, a folder of many files) are
// read as the short ones are.
TEST_F(Graph, LongObjectFilesAreReadLikeShortOnes) {
  std::mt19937 random(99);
  std::string message;
  for (int i = 0; i < 3000; ++i) {
    message += static_cast<char>('!' + random() % 90);  // printable, hardly compressible
  }
  Files files;
  for (int i = 0; i < 40; ++i) {
    files["file" + std::to_string(i)] = std::to_string(i);
  }
  const std::string first_tree = tree_of(files);
  files["file3"] = "changed";
  files["file7"] = "changed";
  const std::string second_tree = tree_of(files);
  for (const std::string& id : {first_tree, second_tree}) {
    // The assertion proves each tree object really exceeds 1024 bytes, so the case tests what its
    // name claims.
    ASSERT_GT(fs::file_size(engine::store::object_path(root(), id)), 1024u);
  }
  const std::string first = commit(first_tree, {}, 10, message);
  const std::string second = commit(second_tree, {first}, 20, message + "!");
  ASSERT_GT(fs::file_size(engine::store::object_path(root(), first)), 1024u);

  const CommitGraph g = build();
  EXPECT_EQ(hashes(g), (std::vector<std::string>{first, second}));
  EXPECT_EQ(node(g, first).message, message);
  EXPECT_EQ(counts_of(node(g, first)), (Counts{40, 0, 0}));
  EXPECT_EQ(counts_of(node(g, second)), (Counts{0, 2, 0}));
}

// disabled lists ids one per line, and messages.json maps an id to a replacement message. Entries
// for ids that are not in the store add no nodes. The current pointer is echoed as stored in
// current_hash, but marks a node only on an exact full-id match, so a prefix matches nothing.
TEST_F(Graph, AnnotationsAndCurrentPointer) {
  const std::string t = tree_of({{"a", "1"}});
  const std::string v1 = commit(t, {}, 10, "saved one");
  const std::string v2 = commit(t, {v1}, 20, "saved two");
  const std::string nowhere(64, 'f');
  lirn_test::write_file(root() / ".lirn" / "disabled", v1 + "\n" + nowhere + "\n");
  lirn_test::write_file(root() / ".lirn" / "messages.json",
                        "{\"" + v2 + "\": \"edited two\", \"" + nowhere + "\": \"nobody\"}");
  const struct {
    const char* name;
    std::string current;
    bool v1_current;
    bool v2_current;
  } cases[] = {
      {"no pointer", "", false, false},
      {"pointer to v2", v2, false, true},
      {"pointer to nothing", nowhere, false, false},
      {"pointer to a prefix", v2.substr(0, 10), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_current(c.current);
    const CommitGraph g = build();
    EXPECT_EQ(g.current_hash, c.current);
    EXPECT_EQ(node(g, v1).is_current, c.v1_current);
    EXPECT_EQ(node(g, v2).is_current, c.v2_current);
    EXPECT_EQ(node(g, v1).message, "saved one");
    EXPECT_EQ(node(g, v2).message, "edited two");
    EXPECT_EQ(node(g, v2).hash, v2);
    EXPECT_TRUE(node(g, v1).is_disabled);
    EXPECT_FALSE(node(g, v2).is_disabled);
    EXPECT_EQ(g.nodes.size(), 2u);
  }
}

// Non-UTF-8 bytes in disabled and a JSON array in messages.json are both read as empty
// annotations, not as errors.
TEST_F(Graph, DamagedAnnotationFilesCountAsEmpty) {
  const std::string v = commit(tree_of({{"a", "1"}}), {}, 10, "saved");
  lirn_test::write_file(root() / ".lirn" / "disabled", std::string("\xff\xfe", 2));
  lirn_test::write_file(root() / ".lirn" / "messages.json", "[1, 2]");
  const CommitGraph g = build();
  EXPECT_EQ(node(g, v).message, "saved");
  EXPECT_FALSE(node(g, v).is_disabled);
}

// Every commit in the store is a node, whether or not the current version reaches it.
TEST_F(Graph, VersionsNothingReachesAreNodes) {
  const std::string v1 = commit(tree_of({{"a", "1"}}), {}, 10);
  const std::string left_behind = commit(tree_of({{"a", "2"}}), {v1}, 20);
  const std::string v3 = commit(tree_of({{"a", "3"}}), {v1}, 30);
  set_current(v3);
  const CommitGraph g = build();
  EXPECT_EQ(hashes(g), (std::vector<std::string>{v1, left_behind, v3}));
  EXPECT_EQ(node(g, v1).children, (std::vector<std::string>{left_behind, v3}));
}

// Only a damaged store can hold these: ids are hashes of the content, so no honest version can
// name itself or a descendant. The graph must still come back, with the cycle shown as stored.
TEST_F(Graph, CyclesInTheStoreEndNothing) {
  const std::string t = tree_of({{"a", "1"}});
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  const std::string self(64, 'c');
  commit_as(a, t, {b}, 10);
  commit_as(b, t, {a}, 20);
  commit_as(self, t, {self}, 30);
  // A tree that contains itself, one level down.
  const std::string loop(64, 'd');
  const std::string outer = tree({{"blob", blob("z"), "z"}, {"tree", loop, "inner"}});
  ASSERT_TRUE(engine::store::write_raw_object(root(), ObjectType::Tree, loop,
                                              engine::object::build_tree_content({{"tree", outer, "again"}})));
  const std::string looped = commit(outer, {}, 40);
  const std::string after_loop = commit(t, {looped}, 50);

  const CommitGraph g = build();
  EXPECT_EQ(hashes(g), (std::vector<std::string>{a, b, self, looped, after_loop}));
  EXPECT_EQ(node(g, a).children, std::vector<std::string>{b});
  EXPECT_EQ(node(g, b).children, std::vector<std::string>{a});
  EXPECT_EQ(node(g, self).children, std::vector<std::string>{self});
  EXPECT_EQ(counts_of(node(g, a)), (Counts{0, 0, 0}));
  EXPECT_EQ(counts_of(node(g, self)), (Counts{0, 0, 0}));
  EXPECT_EQ(counts_of(node(g, looped)), (Counts{0, 0, 0}));
  EXPECT_EQ(counts_of(node(g, after_loop)), (Counts{1, 0, 0}));
}

TEST_F(Graph, JsonKeysInFieldOrder) {
  const std::string t = tree_of({{"a", "1"}});
  const std::string v1 = commit(t, {}, 10, "first \"quoted\"");
  const std::string v2 = commit(tree_of({{"a", "2"}}), {v1}, 20, "second");
  set_current(v2);
  const CommitGraph g = build();
  // Key order is fixed per node and for the graph. The quotes in the message are escaped with
  // backslashes. v2's tree id is taken from the graph because v2's tree is built inline above.
  const std::string expected =
      R"({"nodes":[{"hash":")" + v1 + R"(","short_hash":")" + v1.substr(0, 7) + R"(","tree_hash":")" + t +
      R"(","parents":[],"timestamp":10,"message":"first \"quoted\"","children":[")" + v2 +
      R"("],"is_current":false,"is_disabled":false,"added_count":1,"modified_count":0,"deleted_count":0,"change_count":1},)" +
      R"({"hash":")" + v2 + R"(","short_hash":")" + v2.substr(0, 7) + R"(","tree_hash":")" + g.nodes[1].tree_hash +
      R"(","parents":[")" + v1 +
      R"("],"timestamp":20,"message":"second","children":[],"is_current":true,"is_disabled":false,"added_count":0,"modified_count":1,"deleted_count":0,"change_count":1}],)" +
      R"("current_hash":")" + v2 + R"(","object_count":)" + std::to_string(g.object_count) +
      R"(,"total_size":)" + std::to_string(g.total_size) + R"(,"total_size_display":")" + g.total_size_display + R"("})";
  EXPECT_EQ(graph::to_json(g).dump(), expected);
}

// The reply is written as text straight from the graph; it must be the JSON value's own dump,
// escapes and the replacement of invalid UTF-8 included.
// An id is 64 lowercase hex digits: every other byte, anywhere in it, makes it no id.
TEST(GraphIds, OnlyLowercaseHexDecodes) {
  std::mt19937 random(3);
  const std::string hex = "0123456789abcdef";
  std::string id(64, '0');
  for (char& c : id) {
    c = hex[random() % 16];
  }
  const auto reference = [](const std::string& text) -> std::optional<graph::Digest> {
    graph::Digest digest{};
    for (std::size_t i = 0; i < 64; ++i) {
      const auto at = std::string_view("0123456789abcdef").find(text[i]);
      if (at == std::string_view::npos) {
        return std::nullopt;
      }
      // Two hex digits fill one byte, high nibble first. For "a3": 0*16+10 gives 10, then 10*16+3
      // gives 163.
      digest[i / 2] = static_cast<std::uint8_t>(digest[i / 2] * 16 + at);
    }
    return digest;
  };
  ASSERT_TRUE(graph::digest_of(id));
  EXPECT_EQ(graph::hex_of(*graph::digest_of(id)), id);
  for (std::size_t at = 0; at < 64; ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string changed = id;
      changed[at] = static_cast<char>(byte);
      ASSERT_EQ(graph::digest_of(changed), reference(changed)) << "byte " << byte << " at " << at;
    }
  }
  EXPECT_FALSE(graph::digest_of(id.substr(1)));
  EXPECT_FALSE(graph::digest_of(id + "0"));
}

// to_json_text must equal a compact dump that keeps non-ASCII bytes as they are and replaces
// invalid UTF-8. The nodes hold control bytes, broken sequences and extreme numbers, and none of
// them is checked for consistency.
TEST(GraphJson, TextIsTheCompactDumpOfTheValue) {
  const std::string id(64, 'a');
  const std::vector<std::string> texts = {
      "", "plain text", "first \"quoted\"", "back\\slash", "line\nbreak\ttab\x01\x1f\x7f",
      "na\xc3\xafve \xe2\x9c\x93", "bad \xff\xfe bytes", "cut short \xe2\x82", "/slash </script>"};
  CommitGraph g;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    CommitNode node;
    node.hash = texts[i];
    node.short_hash = texts[i].substr(0, 7);
    node.tree_hash = id;
    node.parents = i % 2 == 0 ? std::vector<std::string>{} : std::vector<std::string>{id, texts[i]};
    // Every third node gets a negative timestamp, for example -1 for node 0 and -4 for node 3. The
    // others get the largest int64.
    node.timestamp = i % 3 == 0 ? -1 - static_cast<std::int64_t>(i) : std::numeric_limits<std::int64_t>::max();
    node.message = texts[i];
    node.children = {texts[(i + 1) % texts.size()]};
    node.is_current = i == 2;
    node.is_disabled = i % 2 == 1;
    node.added_count = std::numeric_limits<std::uint64_t>::max();
    node.modified_count = i;
    node.change_count = 0;
    g.nodes.push_back(node);
  }
  g.current_hash = "cur\xc0rent";
  g.object_count = 12;
  g.total_size = 1234567;
  g.total_size_display = "1.2 MB";
  const auto dump = [](const CommitGraph& graph) {
    return graph::to_json(graph).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  EXPECT_EQ(graph::to_json_text(g), dump(g));
  EXPECT_EQ(graph::to_json_text(CommitGraph{}), dump(CommitGraph{}));
  // A long history's text is written in pieces: joined, it is the same.
  CommitGraph long_graph = g;
  // Copies of the nine nodes are appended until there are 5000, enough for the text to be produced
  // in pieces.
  while (long_graph.nodes.size() < 5000) {
    long_graph.nodes.push_back(g.nodes[long_graph.nodes.size() % g.nodes.size()]);
  }
  EXPECT_EQ(graph::to_json_text(long_graph), dump(long_graph));
}

// Trees shared between versions are read once and compared by id; a long random history checks
// that no shortcut changes a count.
TEST_F(Graph, LongHistoryMatchesFlatteningEveryVersion) {
  std::mt19937 random(12345);
  Files files;
  for (int i = 0; i < 60; ++i) {
    // This seeds 60 files over four top folders with three subfolders each. For example, i = 5
    // gives d1/e2/f5.
    files["d" + std::to_string(i % 4) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i)] = "0";
  }
  std::vector<std::pair<std::string, std::string>> versions;  // id, tree
  std::string tree_id = tree_of(files);
  versions.emplace_back(commit(tree_id, {}, 0), tree_id);
  // Enough versions for a first call to compare them on several threads.
  for (int step = 1; step < 200; ++step) {
    // Values 0–5 write a file, 6–7 delete a random file, and 8–9 delete a path and put a file at
    // its top folder's name. The d0 to d3 files below that name remain, so a tree can then hold a
    // file and a folder with the same name.
    const int action = static_cast<int>(random() % 10);
    const std::string path = "d" + std::to_string(random() % 5) + "/e" + std::to_string(random() % 4) + "/f" +
                             std::to_string(random() % 80);
    if (action < 6) {
      files[path] = std::to_string(step);
    } else if (action < 8 && !files.empty()) {
      auto it = files.begin();
      std::advance(it, static_cast<long>(random() % files.size()));
      files.erase(it);
    } else {
      files.erase(path);
      files[path.substr(0, path.find('/'))] = "file where a folder was";  // folder/file swaps
    }
    // Branch now and then: a first parent that is not the latest version.
    const auto& parent = versions[random() % 7 == 0 ? random() % versions.size() : versions.size() - 1];
    tree_id = tree_of(files);
    versions.emplace_back(commit(tree_id, {parent.first}, step), tree_id);
  }
  const CommitGraph g = build();
  ASSERT_EQ(g.nodes.size(), versions.size());
  std::map<std::string, std::string> tree_of_version(versions.begin(), versions.end());
  for (const CommitNode& n : g.nodes) {
    SCOPED_TRACE(n.hash);
    // Every parent in this history is one of the recorded versions, so at() always finds its tree.
    const std::optional<std::string> base =
        n.parents.empty() ? std::nullopt : std::optional<std::string>(tree_of_version.at(n.parents.front()));
    EXPECT_EQ(counts_of(n), counts_by_flattening(root(), base, n.tree_hash));
  }
}

// A long-running program keeps what it learnt between calls; the answer must still be the one a
// program that learnt nothing would give, after new saves and after the store is damaged.
struct SavedHistory {
  TempProject project;
  std::vector<std::string> versions;  // oldest first
};

// Deterministic saves starting at version number first: a.txt alternates, one of three files under
// d/e gets new content, and every fourth save deletes d/e/b0.txt. At v = 3, b0 is written and then
// removed before the save.
void save_history(SavedHistory& history, int versions, int first = 0) {
  for (int v = first; v < first + versions; ++v) {
    history.project.write("a.txt", "a" + std::to_string(v % 2));
    history.project.write("d/e/b" + std::to_string(v % 3) + ".txt", "b" + std::to_string(v));
    if (v % 4 == 3) {
      history.project.remove("d/e/b0.txt");
    }
    const auto saved = engine::repo::cmd_save(history.project.root(), "v" + std::to_string(v));
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    history.versions.push_back(saved->hash);
  }
}

// Passes the caller's cache, so a later call can reuse what an earlier one stored.
CommitGraph build_with(const fs::path& root, graph::GraphCache& cache) {
  auto result = graph::build_commit_graph(root, cache);
  EXPECT_TRUE(result.ok()) << result.error().message();
  return result.ok() ? *result : CommitGraph{};
}

// A new cache on every call gives the answer of a program that has learnt nothing, which the
// cached results are compared against.
CommitGraph build_fresh(const fs::path& root) {
  graph::GraphCache fresh;
  return build_with(root, fresh);
}

// Looks up one entry of a tree by name and returns its id. An empty string plus a recorded failure
// means the name is absent.
std::string subtree_id(const fs::path& root, const std::string& tree_id, const std::string& name) {
  const auto object = engine::store::read_object(root, tree_id);
  EXPECT_TRUE(object.ok());
  const auto entries = engine::object::parse_tree(object->second);
  for (const TreeEntry& entry : *entries) {
    if (entry.name == name) {
      return entry.hash;
    }
  }
  ADD_FAILURE() << "no " << name << " in " << tree_id;
  return {};
}

// The same cache is used before and after four more saves and a new disabled file, and it must
// match a fresh build each time. With budget 0 it must hold no bytes afterwards, and with the
// default budget it must hold some.
TEST(GraphCache, SaveDrawSaveAgainMatchesAFreshProgram) {
  // The default budget keeps everything; a budget of nothing keeps nothing between calls.
  for (const std::size_t budget : {graph::GraphCache::k_default_budget, std::size_t{0}}) {
    SCOPED_TRACE(budget);
    SavedHistory history;
    ASSERT_TRUE(engine::repo::cmd_init(history.project.root()).ok());
    graph::GraphCache cache(budget);
    save_history(history, 3);
    const CommitGraph first = build_with(history.project.root(), cache);
    EXPECT_EQ(first, build_fresh(history.project.root()));
    save_history(history, 4, 3);
    lirn_test::write_file(history.project.root() / ".lirn" / "disabled", history.versions[1] + "\n");
    const CommitGraph second = build_with(history.project.root(), cache);
    EXPECT_EQ(second.nodes.size(), 7u);
    EXPECT_EQ(second, build_fresh(history.project.root()));
    EXPECT_EQ(build_with(history.project.root(), cache), second) << "a call with nothing new";
    if (budget == 0) {
      EXPECT_EQ(cache.bytes_held(), 0u);
    } else {
      EXPECT_GT(cache.bytes_held(), 0u);
    }
  }
}

// Each case saves six versions, builds once with a cache, damages the store, then builds with the
// same cache. The cached answer must equal a fresh one, and the fresh answer must differ from the
// first build. The garbage of equal length defeats any size check, and the renames replace a file
// rather than rewriting it in place.
TEST(GraphCache, DamageAfterACachedCallGivesTheFreshAnswer) {
  using Damage = std::function<void(const fs::path& root, const CommitGraph& before)>;
  const auto file_of = [](const fs::path& root, const std::string& id) { return engine::store::object_path(root, id); };
  const auto version_tree = [](const CommitGraph& g, std::size_t v) { return g.nodes[v].tree_hash; };
  const struct {
    const char* name;
    Damage damage;
  } cases[] = {
      {"a version's tree removed",
       [&](const fs::path& root, const CommitGraph& g) { fs::remove(file_of(root, version_tree(g, 2))); }},
      {"a subtree overwritten with garbage in place",
       [&](const fs::path& root, const CommitGraph& g) {
         lirn_test::write_file(file_of(root, subtree_id(root, subtree_id(root, version_tree(g, 2), "d"), "e")), "garbage");
       }},
      {"a subtree replaced by another tree's file",
       [&](const fs::path& root, const CommitGraph& g) {
         const fs::path target = file_of(root, subtree_id(root, version_tree(g, 2), "d"));
         fs::copy_file(file_of(root, version_tree(g, 0)), target.string() + ".new");
         fs::rename(target.string() + ".new", target);
       }},
      {"a version overwritten with garbage in place",
       [&](const fs::path& root, const CommitGraph& g) { lirn_test::write_file(file_of(root, g.nodes[1].hash), "x"); }},
      {"a version overwritten in place with as many bytes of garbage",
       [&](const fs::path& root, const CommitGraph& g) {
         const fs::path target = file_of(root, g.nodes[1].hash);
         lirn_test::write_file(target, std::string(lirn_test::read_file(target).size(), 'x'));
       }},
      {"a version replaced by another version's file",
       [&](const fs::path& root, const CommitGraph& g) {
         const fs::path target = file_of(root, g.nodes[1].hash);
         fs::copy_file(file_of(root, g.nodes[4].hash), target.string() + ".new");
         fs::rename(target.string() + ".new", target);
       }},
      {"a parent version removed", [&](const fs::path& root, const CommitGraph& g) { fs::remove(file_of(root, g.nodes[3].hash)); }},
      // A shard folder that reported no change is not read again: these change a folder's
      // content without adding or removing a file in it, or swap the folder itself.
      {"a file's content rewritten in place with a version's",
       [&](const fs::path& root, const CommitGraph& g) {
         const std::string content = lirn_test::read_file(file_of(root, g.nodes[4].hash));
         // A commit's bytes are written over a blob file in place.
         lirn_test::write_file(file_of(root, subtree_id(root, version_tree(g, 2), "a.txt")), content);
       }},
      {"a shard folder swapped for a copy without its version",
       [&](const fs::path& root, const CommitGraph& g) {
         // The shard is copied without the version's file, then the copy takes the original
         // folder's place by rename, so a folder listing does not report a file added or removed
         // within it.
         const fs::path shard = file_of(root, g.nodes[2].hash).parent_path();
         const fs::path copy = root / "shard-copy";
         fs::copy(shard, copy, fs::copy_options::recursive);
         fs::remove(copy / file_of(root, g.nodes[2].hash).filename());
         fs::remove_all(shard);
         fs::rename(copy, shard);
       }},
      {"the whole store removed", [&](const fs::path& root, const CommitGraph&) { fs::remove_all(root / ".lirn" / "objects"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SavedHistory history;
    const fs::path& root = history.project.root();
    ASSERT_TRUE(engine::repo::cmd_init(root).ok());
    save_history(history, 6);
    graph::GraphCache cache;
    const CommitGraph before = build_with(root, cache);
    ASSERT_EQ(before.nodes.size(), 6u);
    c.damage(root, before);
    const CommitGraph after = build_with(root, cache);
    const CommitGraph fresh = build_fresh(root);
    EXPECT_EQ(after, fresh);
    EXPECT_NE(fresh, before) << "the damage must change the answer, or the case shows nothing";
  }
}

// Commands run on a worker pool: calls for one repository overlap, and others run beside them.
TEST(GraphCache, OverlappingCallsAgree) {
  SavedHistory one;
  SavedHistory two;
  for (SavedHistory* history : {&one, &two}) {
    ASSERT_TRUE(engine::repo::cmd_init(history->project.root()).ok());
    save_history(*history, 5);
  }
  const CommitGraph expected_one = build_fresh(one.project.root());
  const CommitGraph expected_two = build_fresh(two.project.root());
  graph::GraphCache cache;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const SavedHistory& history = t % 2 == 0 ? one : two;
      const CommitGraph& expected = t % 2 == 0 ? expected_one : expected_two;
      for (int round = 0; round < 3; ++round) {
        auto result = graph::build_commit_graph(history.project.root(), cache);
        mismatches[t] += !result.ok() || !(*result == expected) ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches, std::vector<int>(6, 0));
}

}  // namespace

namespace {

// The whole reply of a history with merges, a branch, a file that becomes a folder, trees written
// by hand (out of order, CRLF line ends, a repeated name, a name with a blank), a lost parent, a
// lost tree, disabled versions and description overrides, as text: a faster way of building it
// must not move a byte. Ids are written as <name> and short ids as <name:7>; the store's figures
// come from count_objects.
class GraphReply : public Graph {
 protected:
  std::map<std::string, std::string> ids;
  // Writes tree text exactly as given, so line endings, entry order and repeated names need not
  // match what build_tree_content produces.
  std::string raw_tree(const std::string& content) {
    return *engine::store::write_object(root(), ObjectType::Tree, content);
  }
  // Replaces <name> with the id and <name:7> with its first seven characters. The closing '>'
  // keeps <v1> from matching inside <v10>. The search resumes after each inserted id.
  std::string expand(std::string text) const {
    for (const auto& [name, id] : ids) {
      for (const auto& [from, to] : {std::pair{"<" + name + ">", id}, std::pair{"<" + name + ":7>", id.substr(0, 7)}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
          text.replace(at, from.size(), to);
        }
      }
    }
    return text;
  }
};

TEST_F(GraphReply, ReplyOfAMixedHistoryStaysTheSame) {
  ids["t1"] = tree_of({{"a.txt", "1"}, {"d/b.txt", "2"}, {"d/e/c.txt", "3"}});
  ids["v1"] = commit(ids["t1"], {}, 100, "first");
  ids["t2"] = tree_of({{"a.txt", "1b"}, {"d/b.txt", "2"}, {"d/e/c.txt", "3"}, {"d/new.txt", "n"}});
  ids["v2"] = commit(ids["t2"], {ids["v1"]}, 200, "ours");
  ids["t3"] = tree_of({{"a.txt", "1"}, {"d/b.txt", "2"}});
  ids["v3"] = commit(ids["t3"], {ids["v1"]}, 250, "theirs \"quoted\" \xc3\xbcn\xc3\xaf");
  ids["t4"] = tree_of({{"a.txt", "1b"}, {"d/b.txt", "2"}, {"d/new.txt", "n"}});
  ids["v4"] = commit(ids["t4"], {ids["v2"], ids["v3"]}, 300, "merged");
  ids["t5"] = tree_of({{"a.txt", "1b"}, {"d", "a file now"}});
  ids["v5"] = commit(ids["t5"], {ids["v4"]}, 400, "swap");
  const std::string sub = tree_of({{"x", "x"}});
  // This tree text lists z before a.txt, uses CRLF line ends, and ends with an empty line.
  ids["t6"] = raw_tree("blob " + blob("z") + " z\r\nblob " + blob("1b") + " a.txt\r\ntree " + sub + " s\n\n");
  ids["v6"] = commit(ids["t6"], {ids["v5"]}, 500, "by hand");
  ids["t7"] = raw_tree("blob " + blob("1") + " dup\nblob " + blob("2") + " dup\nblob " + blob("3") + " with blank\n");
  ids["v7"] = commit(ids["t7"], {ids["v6"]}, 600, "irregular");
  ids["lost"] = commit(ids["t1"], {}, 50, "lost");
  ids["v8"] = commit(ids["t2"], {ids["lost"]}, 600, "orphan");
  remove_object(ids["lost"]);
  // No object is ever written under this id, so v9 names a tree that does not exist.
  ids["gone"] = std::string(64, 'e');
  ids["v9"] = commit(ids["gone"], {ids["v4"]}, 800, "treeless");
  ids["v10"] = commit(ids["t3"], {ids["v9"]}, 900, "after treeless");
  ids["nowhere"] = std::string(64, 'f');
  lirn_test::write_file(root() / ".lirn" / "disabled", ids["v3"] + "\n" + ids["nowhere"] + "\n");
  lirn_test::write_file(root() / ".lirn" / "messages.json", "{\"" + ids["v2"] + "\": \"edited ours\", \"" + ids["v5"] +
                                                               "\": \"edited \\u00fc\", \"" + ids["nowhere"] +
                                                               "\": \"nobody\"}");
  lirn_test::write_file(objects() / ids["v1"].substr(0, 2) / ".lirn-tmp-a1b2c3", "left over");
  set_current(ids["v4"]);

  const auto [count, size] = engine::store::count_objects(root());
  const std::string expected =
      expand(R"({"nodes":[)"
             R"({"hash":"<v1>","short_hash":"<v1:7>","tree_hash":"<t1>","parents":[],"timestamp":100,"message":"first","children":["<v2>","<v3>"],"is_current":false,"is_disabled":false,"added_count":3,"modified_count":0,"deleted_count":0,"change_count":3},)"
             R"({"hash":"<v2>","short_hash":"<v2:7>","tree_hash":"<t2>","parents":["<v1>"],"timestamp":200,"message":"edited ours","children":["<v4>"],"is_current":false,"is_disabled":false,"added_count":1,"modified_count":1,"deleted_count":0,"change_count":2},)"
             R"({"hash":"<v3>","short_hash":"<v3:7>","tree_hash":"<t3>","parents":["<v1>"],"timestamp":250,"message":"theirs \"quoted\" )" "\xc3\xbcn\xc3\xaf" R"(","children":["<v4>"],"is_current":false,"is_disabled":true,"added_count":0,"modified_count":0,"deleted_count":1,"change_count":1},)"
             R"({"hash":"<v4>","short_hash":"<v4:7>","tree_hash":"<t4>","parents":["<v2>","<v3>"],"timestamp":300,"message":"merged","children":["<v5>","<v9>"],"is_current":true,"is_disabled":false,"added_count":0,"modified_count":0,"deleted_count":1,"change_count":1},)"
             R"({"hash":"<v5>","short_hash":"<v5:7>","tree_hash":"<t5>","parents":["<v4>"],"timestamp":400,"message":"edited )" "\xc3\xbc" R"(","children":["<v6>"],"is_current":false,"is_disabled":false,"added_count":1,"modified_count":0,"deleted_count":2,"change_count":3},)"
             R"({"hash":"<v6>","short_hash":"<v6:7>","tree_hash":"<t6>","parents":["<v5>"],"timestamp":500,"message":"by hand","children":["<v7>"],"is_current":false,"is_disabled":false,"added_count":2,"modified_count":0,"deleted_count":1,"change_count":3},)"
             R"({"hash":"<v8>","short_hash":"<v8:7>","tree_hash":"<t2>","parents":["<lost>"],"timestamp":600,"message":"orphan","children":[],"is_current":false,"is_disabled":false,"added_count":4,"modified_count":0,"deleted_count":0,"change_count":4},)"
             R"({"hash":"<v7>","short_hash":"<v7:7>","tree_hash":"<t7>","parents":["<v6>"],"timestamp":600,"message":"irregular","children":[],"is_current":false,"is_disabled":false,"added_count":2,"modified_count":0,"deleted_count":3,"change_count":5},)"
             R"({"hash":"<v9>","short_hash":"<v9:7>","tree_hash":"<gone>","parents":["<v4>"],"timestamp":800,"message":"treeless","children":["<v10>"],"is_current":false,"is_disabled":false,"added_count":0,"modified_count":0,"deleted_count":0,"change_count":0},)"
             R"({"hash":"<v10>","short_hash":"<v10:7>","tree_hash":"<t3>","parents":["<v9>"],"timestamp":900,"message":"after treeless","children":[],"is_current":false,"is_disabled":false,"added_count":2,"modified_count":0,"deleted_count":0,"change_count":2})") +
      R"(],"current_hash":")" + ids["v4"] + R"(","object_count":)" + std::to_string(count) + R"(,"total_size":)" +
      std::to_string(size) + R"(,"total_size_display":")" + engine::store::format_size(size) + R"("})";
  // The text built directly and the text of the built graph must both equal the expected reply
  // byte for byte.
  const auto text = graph::build_commit_graph_text(root());
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text, expected);
  EXPECT_EQ(graph::to_json_text(build()), expected);
}

}  // namespace

/*
 * Tests resolve_target, which turns a spec into a commit id. Blank text, HEAD and zero counts give
 * CURRENT, "~N" walks N first parents, and any other text is a hash prefix of at least four
 * characters that must name a commit. The Lookup fixture initializes a fresh repository per test,
 * and `resolved` folds success and failure into one string so tables can mix ids and error texts.
 * commit_files flattening a commit's tree and cmd_read_file returning content of any object kind
 * are checked at the end.
 */
#include "engine/repo/lookup.hpp"

#include <gtest/gtest.h>

#include "engine/store/delta.hpp"
#include "repo_test_util.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;

class Lookup : public ::testing::Test {
 protected:
  TempProject project;
  const fs::path& root() const { return project.root(); }
  void SetUp() override { repo_test::init_repo(root()); }

  std::string resolved(std::string_view spec) {
    auto id = repo::resolve_target(root(), spec);
    // Errors get an "error: " prefix so an expected id can never be mistaken for a failure
    // message.
    return id.ok() ? *id : "error: " + id.error().message();
  }
};

TEST_F(Lookup, CurrentVersionForms) {
  // Surrounding whitespace is trimmed, and a zero count written with "+" or leading zeros still
  // means the current version; with no CURRENT yet, every form fails the same way.
  for (const char* spec : {"", "   ", "HEAD", " HEAD\t", "~0", "HEAD~0", "~+0", "HEAD~000"}) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(resolved(spec), "error: no commits yet");
  }
  // CURRENT is returned as it is, without being looked up or read.
  const std::string dangling(64, 'd');
  ASSERT_TRUE(engine::cursor::write_current(root(), dangling).ok());
  for (const char* spec : {"", "   ", "HEAD", " HEAD\t", "~0", "HEAD~0", "~+0", "HEAD~000"}) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(resolved(spec), dangling);
  }
}

TEST_F(Lookup, StepsBackAlongFirstParents) {
  const auto line = repo_test::make_line(root(), 3);  // v0 <- v1 <- v2 (current)
  const std::string tree = repo_test::empty_tree(root());
  const std::string side = repo_test::store_commit(root(), tree, {}, "side", 5);
  // The merge's first parent is line[2] and its second is side, so "~1" gives line[2], "~3" gives
  // line[0], and "~4" runs past the root; side is never reached.
  const std::string merge = repo_test::store_commit(root(), tree, {line[2], side}, "merge", 9);
  ASSERT_TRUE(engine::cursor::write_current(root(), merge).ok());
  const struct {
    const char* spec;
    std::string expected;
  } cases[] = {
      {"~1", line[2]},
      {"HEAD~1", line[2]},
      {"~2", line[1]},
      {"~+3", line[0]},
      {"HEAD~03", line[0]},
      {"~4", "error: no ancestor 4 (reached root)"},
      {"~5", "error: no ancestor 5 (reached root)"},
      {"~18446744073709551615", "error: no ancestor 18446744073709551615 (reached root)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(resolved(c.spec), c.expected);
  }
}

TEST_F(Lookup, FirstVersionHasNoAncestor) {
  repo_test::make_line(root(), 1);
  EXPECT_EQ(resolved("~1"), "error: no ancestor 1 (reached root)");
}

TEST_F(Lookup, MalformedCountsFailBeforeAnythingIsRead) {
  // The same messages with and without stored versions show the count is parsed before anything is
  // read.
  for (const bool with_versions : {false, true}) {
    SCOPED_TRACE(with_versions ? "with versions" : "without versions");
    if (with_versions) {
      repo_test::make_line(root(), 2);
    }
    // "18446744073709551616" is one past the largest 64-bit unsigned value, so it overflows and is
    // rejected, while the largest value itself is accepted as a count (see
    // StepsBackAlongFirstParents).
    for (const std::string spec : {"~", "HEAD~", "~+", "~-", "~-1", "~ 1", "~1a", "HEAD~~1", "~+-1", "~++1",
                                   "~18446744073709551616", "~99999999999999999999", "~1.0"}) {
      SCOPED_TRACE(spec);
      EXPECT_EQ(resolved(spec), "error: invalid ancestor spec: " + spec);
    }
    // The message quotes the spec after trimming.
    EXPECT_EQ(resolved("  ~x  "), "error: invalid ancestor spec: ~x");
  }
}

TEST_F(Lookup, PrefixesMustNameACommit) {
  const auto line = repo_test::make_line(root(), 1);
  const std::string tree = repo_test::empty_tree(root());
  const std::string blob = *engine::store::write_object(root(), engine::ObjectType::Blob, "b");
  const struct {
    std::string spec;
    std::string expected;
  } cases[] = {
      {line[0], line[0]},
      {line[0].substr(0, 4), line[0]},
      {" " + line[0].substr(0, 8) + " ", line[0]},
      {line[0].substr(0, 3), "error: hash prefix too short (need >= 4 chars): " + line[0].substr(0, 3)},
      {tree.substr(0, 6), "error: not a commit: " + tree.substr(0, 6) + " (is tree)"},
      {blob, "error: not a commit: " + blob + " (is blob)"},
      {"head", "error: object not found: head"},
      {"Head~1", "error: object not found: Head~1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(resolved(c.spec), c.expected);
  }
}

TEST_F(Lookup, DeltaReadsAsBlob) {
  repo_test::make_line(root(), 1);
  const std::string base(3000, 'x');
  const std::string base_id = *engine::store::write_object(root(), engine::ObjectType::Blob, base);
  // The new blob differs from its 3000-byte base by one byte and is stored as a delta, yet
  // resolution reports its kind as blob.
  const std::string blob = *engine::delta::write_blob_with_delta(root(), base + "y", base_id);
  ASSERT_EQ(engine::store::read_raw_object(root(), blob)->first, engine::ObjectType::Delta);
  EXPECT_EQ(resolved(blob.substr(0, 10)), "error: not a commit: " + blob.substr(0, 10) + " (is blob)");
}

TEST_F(Lookup, MissingParentObjectFailsTheWalk) {
  const std::string tree = repo_test::empty_tree(root());
  const std::string missing(64, '9');
  const std::string child = repo_test::store_commit(root(), tree, {missing}, "c", 1);
  ASSERT_TRUE(engine::cursor::write_current(root(), child).ok());
  // Stepping one parent only reads the child, so the missing parent's id is returned; a second
  // step must read it and fails.
  EXPECT_EQ(resolved("~1"), missing) << "the id reached is not read";
  EXPECT_EQ(resolved("~2"), "error: object not found: " + missing);
}

TEST_F(Lookup, FirstParentCycleFailsInsteadOfLooping) {
  // Only a damaged store can hold a cycle: write a commit's text under another id's file.
  const std::string tree = repo_test::empty_tree(root());
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  // Each id's file holds a commit naming the other as first parent, giving the cycle a to b to a.
  const auto plant = [&](const std::string& id, const std::string& parent) {
    const std::string content = engine::object::build_commit_content({tree, {parent}, "loop", 1});
    ASSERT_TRUE(engine::store::write_raw_object(root(), engine::ObjectType::Commit, id, content).ok());
  };
  plant(a, b);
  plant(b, a);
  ASSERT_TRUE(engine::cursor::write_current(root(), a).ok());
  // Two steps land back on a without reading it again, so no loop is reported; only stepping past
  // a repeated id fails, and the message names that id.
  EXPECT_EQ(resolved("~2"), a);
  EXPECT_EQ(resolved("~18446744073709551615"), "error: invalid object format: first-parent history loops back to " + a);
  auto direct = repo::first_parent_ancestor(root(), b, 3);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().message(), "invalid object format: first-parent history loops back to " + b);
}

TEST_F(Lookup, CommitFilesFlattensTheVersion) {
  const std::string blob = *engine::store::write_object(root(), engine::ObjectType::Blob, "x");
  const std::string sub = *engine::store::write_object(
      root(), engine::ObjectType::Tree, engine::object::build_tree_content({{"blob", blob, "b.txt"}}));
  const std::string top = *engine::store::write_object(
      root(), engine::ObjectType::Tree,
      engine::object::build_tree_content({{"blob", blob, "a.txt"}, {"tree", sub, "d"}}));
  const std::string id = repo_test::store_commit(root(), top, {}, "m", 1);
  auto files = repo::commit_files(root(), id);
  ASSERT_TRUE(files.ok());
  // Nested trees flatten to "/"-joined paths, each mapped to its blob id.
  EXPECT_EQ(*files, (engine::snapshot::FlatTree{{"a.txt", blob}, {"d/b.txt", blob}}));
  auto missing = repo::commit_files(root(), std::string(64, '0'));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "object not found: " + std::string(64, '0'));
}

TEST(ReadFile, ReturnsAnyObjectsContent) {
  TempProject project;
  repo_test::init_repo(project.root());
  const std::string blob = *engine::store::write_object(project.root(), engine::ObjectType::Blob, "bytes\0x");
  auto read = repo::cmd_read_file(project.root(), blob.substr(0, 5));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "bytes");
  TempProject bare;
  // A folder with no repository reports a well-formed prefix as not found, but a three-character
  // prefix fails the length check first.
  auto none = repo::cmd_read_file(bare.root(), "abcd");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "object not found: abcd");
  auto short_prefix = repo::cmd_read_file(bare.root(), "abc");
  ASSERT_FALSE(short_prefix.ok());
  EXPECT_EQ(short_prefix.error().message(), "hash prefix too short (need >= 4 chars): abc");
}

}  // namespace

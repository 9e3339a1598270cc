/*
 * Tests the repository's file comparison: listing changed files between two stored versions, a
 * version and the working folder, a single working file, or a commit and its first parent. They
 * also cover how contents are carried, as text, base64, or a binary summary of sizes, heads and
 * differing-byte counts. Most tests build versions directly in the store through repo_test
 * helpers, then call the cmd_ functions and compare whole FileDiff vectors, so equality covers
 * every field including the loaded flag and summary. Budgets and BinaryLimits are passed through
 * DiffOptions to show which files are loaded, skipped or summarised.
 */
#include "engine/repo/file_diff.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "engine/store/delta.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

#include "engine/workdir/cursor.hpp"
#include "engine/repo/repo_path.hpp"
#include "engine/repo/save.hpp"
#include "repo_test_util.hpp"
#include "support/temp_project.hpp"
#include "version_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;
using repo::ChangeType;
using repo::FileDiff;

// Builds the expected FileDiff for a text comparison: only the two text sides are set, and the two
// remaining content fields, which the binary cases fill, stay empty.
FileDiff text_diff(std::string path, ChangeType type, std::optional<std::string> old_text,
                   std::optional<std::string> new_text) {
  return FileDiff{std::move(path), type, std::move(old_text), std::move(new_text), std::nullopt, std::nullopt};
}

// Each test gets its own temporary project, initialised as a repository in SetUp before the test
// body runs.
class FileDiffs : public ::testing::Test {
 protected:
  TempProject project;
  const fs::path& root() const { return project.root(); }
  void SetUp() override { repo_test::init_repo(root()); }
  // Saves the working folder as a new version; on failure the expectation records the error and an
  // empty string is returned, so later calls see no hash rather than crashing.
  std::string save(const std::string& message) {
    auto saved = repo::cmd_save(root(), message);
    EXPECT_TRUE(saved.ok()) << saved.error().message();
    return saved.ok() ? saved->hash : std::string();
  }
};

// The names are checked one by one against the enumerator spellings.
TEST(ChangeTypeNames, AreTheVariantNames) {
  EXPECT_EQ(repo::change_type_name(ChangeType::New), "New");
  EXPECT_EQ(repo::change_type_name(ChangeType::Modified), "Modified");
  EXPECT_EQ(repo::change_type_name(ChangeType::Deleted), "Deleted");
}

TEST_F(FileDiffs, TwoVersionsListChangedFilesSortedByBytes) {
  // Version a holds a file that b drops ("gone") and one both share unchanged ("same"), which must
  // not be listed.
  const std::string a = repo_test::store_version(root(), {{"a.txt", "1"}, {"same", "s"}, {"gone", "g"}});
  const std::string b =
      repo_test::store_version(root(), {{"a.txt", "2"}, {"same", "s"}, {"a/b", "n"}, {"B.txt", "n"}});
  // A six-character prefix of a's hash is accepted in place of the full hash.
  auto diff = repo::cmd_diff(root(), a.substr(0, 6), b);
  ASSERT_TRUE(diff.ok()) << diff.error().message();
  // The order is by raw bytes, not by case-folded names: 'B' (0x42) sorts before 'a' (0x61), and
  // "a.txt" before "a/b" because '.' (0x2E) is below '/' (0x2F).
  EXPECT_EQ(*diff, (std::vector<FileDiff>{text_diff("B.txt", ChangeType::New, std::nullopt, "n"),
                                          text_diff("a.txt", ChangeType::Modified, "1", "2"),
                                          text_diff("a/b", ChangeType::New, std::nullopt, "n"),
                                          text_diff("gone", ChangeType::Deleted, "g", std::nullopt)}));
  // Comparing a version with itself lists nothing, not every file as Modified.
  auto same = repo::cmd_diff(root(), a, a);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->empty());
  // An empty first hash stands for no version, so all three files of a come back as New.
  auto from_nothing = repo::cmd_diff(root(), "", a);
  ASSERT_TRUE(from_nothing.ok());
  EXPECT_EQ(from_nothing->size(), 3u);
  for (const FileDiff& file : *from_nothing) {
    EXPECT_EQ(file.change_type, ChangeType::New);
  }
}

TEST_F(FileDiffs, AgainstTheWorkingFolderUsesTheScannedFiles) {
  // The ignore file is written first so that the later scan of the working folder skips *.log
  // files.
  project.write(".lirnignore", "*.log\n");
  project.write("kept.txt", "k");
  project.write("changed.txt", "old");
  project.write("removed.txt", "r");
  // later.log is stored in a with content "x" while the folder holds different text, yet it is
  // reported only as Deleted: once ignored, the working side does not see it at all.
  project.write("later.log", "tracked, then ignored");
  const std::string a = repo_test::store_version(
      root(), {{"kept.txt", "k"}, {"changed.txt", "old"}, {"removed.txt", "r"}, {"later.log", "x"}});
  project.write("changed.txt", "new");
  project.remove("removed.txt");
  project.write("added.txt", "a");
  // An empty second hash means the working folder; kept.txt is unchanged and so absent, while the
  // ignore file itself is not expected in the listing either.
  auto diff = repo::cmd_diff(root(), a, "");
  ASSERT_TRUE(diff.ok()) << diff.error().message();
  EXPECT_EQ(*diff, (std::vector<FileDiff>{text_diff("added.txt", ChangeType::New, std::nullopt, "a"),
                                          text_diff("changed.txt", ChangeType::Modified, "old", "new"),
                                          text_diff("later.log", ChangeType::Deleted, "x", std::nullopt),
                                          text_diff("removed.txt", ChangeType::Deleted, "r", std::nullopt)}));
}

TEST_F(FileDiffs, ContentsTravelAsTextOrBase64) {
  // Three bytes that are not valid text, used for a file whose extension would also mark it
  // binary.
  const std::string bytes("\xff\xfe\x00", 3);
  const std::string v = repo_test::store_version(
      root(), {{"logo.PNG", bytes}, {"notes.DAT", "plain"}, {".bin", "text"}, {"e.zip", ""}, {"e.txt", ""}});
  // Comparing from no version makes every file New, so only the new side of each diff carries
  // content.
  auto diff = repo::cmd_diff(root(), "", v);
  ASSERT_TRUE(diff.ok());
  // Template for the expected rows: a New diff with every content field empty, which the lambda
  // fills per file.
  const FileDiff empty_new{"", ChangeType::New, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Each expected row sets the text side or the base64 side, never both, matching how a file's
  // contents travel.
  const auto side = [&](std::string path, std::optional<std::string> text, std::optional<std::string> base64) {
    FileDiff d = empty_new;
    d.path = std::move(path);
    d.new_content = std::move(text);
    d.new_content_base64 = std::move(base64);
    return d;
  };
  // ".bin" is a whole name starting with a dot and travels as text, while notes.DAT goes as base64
  // although its bytes are plain text, so the extension decides here, in either letter case. The
  // empty files show the split too: e.txt has empty text, e.zip an empty base64 string.
  EXPECT_EQ(*diff, (std::vector<FileDiff>{side(".bin", "text", std::nullopt), side("e.txt", "", std::nullopt),
                                          side("e.zip", std::nullopt, ""), side("logo.PNG", std::nullopt, "//4A"),
                                          side("notes.DAT", std::nullopt, "cGxhaW4=")}));
}

TEST_F(FileDiffs, LookupAndStoreErrorsPassThrough) {
  // A tree object whose only entry points at a blob id of 64 'e' characters that was never stored,
  // so reading that version's file fails.
  const std::string broken =
      repo_test::store_version_of_tree(root(), repo_test::put_object(root(), engine::ObjectType::Tree,
                                                                     "blob " + std::string(64, 'e') + " x\n"));
  const struct {
    std::string a, b, message;
  } cases[] = {
      {"abc", "", "hash prefix too short (need >= 4 chars): abc"},
      {"", "HEAD", "object not found: HEAD"},
      {"", broken, "object not found: " + std::string(64, 'e')},
  };
  // Each case must fail with exactly the message from the lookup or the store, unchanged by the
  // diff layer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto diff = repo::cmd_diff(root(), c.a, c.b);
    ASSERT_FALSE(diff.ok());
    EXPECT_EQ(diff.error().message(), c.message);
  }
}

// Expected row for a file that is listed but not read: it has a change type and no content on
// either side.
FileDiff unloaded(std::string path, ChangeType type) {
  FileDiff diff{std::move(path), type, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  diff.loaded = false;
  return diff;
}

// The budget counts the bytes each side rebuilds to, not what the store holds: a file stored as
// a small delta still costs its whole size.
TEST_F(FileDiffs, BudgetCountsTheSizesFilesRebuildTo) {
  // The old side is 10,000 bytes and the new one 10,001, so the two sides rebuild to 20,001 bytes
  // in all.
  const std::string base(10'000, 'a');
  const std::string changed = base + "b";
  const std::string a = repo_test::store_version(root(), {{"f.txt", base}});
  // The delta object is stored under the hash the full new blob would have, so a tree can refer to
  // it as an ordinary blob.
  const std::string delta_id = engine::object::hash_object(engine::ObjectType::Blob, changed);
  // The delta payload is the base blob's id, a zero byte, then the encoded delta from base to
  // changed.
  std::string payload = repo_test::put_object(root(), engine::ObjectType::Blob, base) + '\0';
  payload += engine::delta::encode_delta(base, changed);
  ASSERT_TRUE(engine::store::write_raw_object(root(), engine::ObjectType::Delta, delta_id, payload).ok());
  // Version b's tree names the delta id as f.txt's blob, so reading b's side means rebuilding it
  // from base.
  const std::string b = repo_test::store_version_of_tree(
      root(), repo_test::put_object(root(), engine::ObjectType::Tree,
                                    engine::object::build_tree_content({{"blob", delta_id, "f.txt"}})));
  // With a budget of 20,001 bytes both rebuilt sides fit exactly; at 20,000 the file is listed but
  // unloaded, even though the stored delta is far smaller.
  const struct {
    std::uint64_t bytes;
    FileDiff expected;
  } cases[] = {
      {20'001, text_diff("f.txt", ChangeType::Modified, base, changed)},
      {20'000, unloaded("f.txt", ChangeType::Modified)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // DiffBudget takes the byte total first and the file count second; a count of 10 never binds
    // here.
    auto diff = repo::cmd_diff(root(), a, b, repo::DiffOptions{repo::DiffBudget{c.bytes, 10}, std::nullopt});
    ASSERT_TRUE(diff.ok()) << diff.error().message();
    EXPECT_EQ(*diff, std::vector<FileDiff>{c.expected});
  }
}

// Files are loaded in path order while they fit the budget; one that does not fit, by the budget
// left or by the per-file size, is left out and costs nothing, so smaller files after it load.
TEST_F(FileDiffs, AFileOverTheBudgetDoesNotKeepTheSmallerOnesAfterItFromLoading) {
  // Sizes per file, both sides together: a.txt 2, b.txt 100, c.txt 2, d.txt 50. With 60 bytes: a
  // leaves 58, b does not fit and is skipped, c leaves 56, d leaves 6.
  const std::string a = repo_test::store_version(root(), {{"a.txt", "1"}});
  const std::string b = repo_test::store_version(
      root(), {{"a.txt", "2"}, {"b.txt", std::string(100, 'b')}, {"c.txt", "cc"}, {"d.txt", std::string(50, 'd')}});
  const auto a_diff = text_diff("a.txt", ChangeType::Modified, "1", "2");
  const auto b_diff = text_diff("b.txt", ChangeType::New, std::nullopt, std::string(100, 'b'));
  const auto c_diff = text_diff("c.txt", ChangeType::New, std::nullopt, "cc");
  const auto d_diff = text_diff("d.txt", ChangeType::New, std::nullopt, std::string(50, 'd'));
  const auto b_out = unloaded("b.txt", ChangeType::New);
  const auto d_out = unloaded("d.txt", ChangeType::New);
  // At 54 bytes a and c leave 50 and d fits exactly; at 53 d is one byte short. The third budget
  // field is the per-file limit, so 60 excludes b alone. With a count of 2, a and c use it up and
  // d is left out, while skipped b did not count.
  const struct {
    const char* what;
    repo::DiffBudget budget;
    std::vector<FileDiff> expected;
  } cases[] = {
      {"all fit", {1000, 10}, {a_diff, b_diff, c_diff, d_diff}},
      {"a big file is skipped, the rest load", {60, 10}, {a_diff, b_out, c_diff, d_diff}},
      {"what is skipped costs nothing: the last fits exactly", {54, 10}, {a_diff, b_out, c_diff, d_diff}},
      {"a byte short for the last", {53, 10}, {a_diff, b_out, c_diff, d_out}},
      {"over the per-file size: skipped though the budget has room", {1000, 10, 60}, {a_diff, b_out, c_diff, d_diff}},
      {"the count counts loaded files only", {60, 2}, {a_diff, b_out, c_diff, d_out}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs the whole listing with no named paths, so every changed file is listed
    // whatever its load state.
    auto diff = repo::cmd_diff(root(), a, b, repo::DiffOptions{c.budget, std::nullopt});
    ASSERT_TRUE(diff.ok()) << diff.error().message();
    EXPECT_EQ(*diff, c.expected);
  }
}

// A file far larger than the budget is listed without reading it: its object's stated size is
// enough, and the smaller files after it still load. Only asking for it by path reads it.
TEST_F(FileDiffs, FilesBeyondTheBudgetAreListedUnread) {
  const std::string a = repo_test::store_version(root(), {{"a.txt", "1"}});
  // A header that states 3 GiB in front of three bytes: reading it whole would fail.
  const std::string huge_id(64, 'd');
  // The object header states 3,221,225,472 bytes before its zero byte, while only three bytes
  // follow, so the stated size and the real length disagree.
  auto framed = engine::store::zlib_compress(std::string("blob 3221225472", 15) + '\0' + "abc");
  ASSERT_TRUE(framed.ok());
  // The object is written straight into the store's folder layout under a made-up id, bypassing
  // the normal write path that would hash and frame it.
  fs::create_directories(engine::store::object_dir(root(), huge_id));
  lirn_test::write_file(engine::store::object_path(root(), huge_id), *framed);
  // Helper that stores a blob and returns its id, for the two small files of b's tree.
  const auto blob = [&](std::string_view content) {
    return repo_test::put_object(root(), engine::ObjectType::Blob, content);
  };
  const std::string b = repo_test::store_version_of_tree(
      root(), repo_test::put_object(root(), engine::ObjectType::Tree,
                                    engine::object::build_tree_content({{"blob", blob("2"), "a.txt"},
                                                                        {"blob", huge_id, "huge.bin"},
                                                                        {"blob", blob("z"), "z.txt"}})));
  // With the default options the huge file is listed unloaded on the strength of its header alone,
  // and z.txt after it still loads.
  auto listed = repo::cmd_diff(root(), a, b);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_EQ(*listed, (std::vector<FileDiff>{text_diff("a.txt", ChangeType::Modified, "1", "2"),
                                            unloaded("huge.bin", ChangeType::New),
                                            text_diff("z.txt", ChangeType::New, std::nullopt, "z")}));
  // A binary file is compared piece by piece whatever its size, so reading it meets the damage.
  auto fetched = repo::cmd_diff(root(), a, b, repo::DiffOptions{{}, std::vector<std::string>{"huge.bin"}});
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().message(), "decompress failed: corrupt deflate stream");
}

// Limits small enough for fixtures of a few hundred bytes to show what megabytes would: files
// over 64 bytes in all are summarised when binary (pictures up to 256 bytes a side travel whole),
// with 16 first bytes a side, and sides are probed and compared in pieces of 32 bytes.
constexpr engine::BinaryLimits k_small{64, 16, 256, 32};

// `size` bytes whose first 40 are text and the rest are not UTF-8 (every byte value in turn).
std::string text_then_bytes(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // For example byte 40 is (40·7)&0xFF = 24, byte 41 is 31: the values step by 7 modulo 256, so
    // every byte value appears in the tail.
    out += i < 40 ? static_cast<char>('a' + i % 26) : static_cast<char>((i * 7) & 0xFF);
  }
  return out;
}

// Flips bits by XOR with 0x55 at each given offset, so every listed byte is certain to differ from
// the original; offsets must be inside the string.
std::string with_bytes_set(std::string text, std::initializer_list<std::size_t> places) {
  for (const std::size_t at : places) {
    text[at] = static_cast<char>(text[at] ^ 0x55);
  }
  return text;
}

// Builds a BinarySummary from its fields in declaration order: old and new heads, old and new
// sizes, differing byte count, first difference and head offset.
repo::BinarySummary summary_of(std::optional<std::string> old_head, std::optional<std::string> new_head,
                               std::optional<std::uint64_t> old_size, std::optional<std::uint64_t> new_size,
                               std::uint64_t differing, std::optional<std::uint64_t> first_difference,
                               std::uint64_t head_offset) {
  return repo::BinarySummary{std::move(old_head), std::move(new_head), old_size, new_size, differing,
                             first_difference, head_offset};
}

// A binary file over the limit is summarised, and every way of reaching it gives the same
// summary: sides compared piece by piece when the extension or the first piece tells binary
// (stored blobs and working files alike), or from memory when only a whole read does (a text
// whose bad bytes come after its first piece). The counts are exact over the whole length.
TEST_F(FileDiffs, BinaryFilesOverTheLimitAreSummarisedAlikeWhicheverWayTheyAreRead) {
  // 300 bytes: text for the first 40, so a file of this content looks like text from its first
  // 16-byte head or 32-byte piece but not as a whole.
  const std::string base = text_then_bytes(300);
  // Expected offsets follow the head rule: the first difference's 16-byte row, minus four rows of
  // 64 bytes. Byte 200 is in the row at 192, giving 128; byte 255 is in the row at 240, giving
  // 176. A difference at 5 lies in the first head, so heads start at 0. Lengths that differ count
  // every extra or missing byte, so 50 extra plus one change is 51, and 300 minus 255 is 45.
  const struct {
    const char* what;
    std::optional<std::string> old_side;
    std::optional<std::string> new_side;
    repo::BinarySummary summary;
  } rows[] = {
      {"three bytes changed, one in the last piece", base, with_bytes_set(base, {5, 100, 299}),
       summary_of(base.substr(0, 16), with_bytes_set(base, {5}).substr(0, 16), 300, 300, 3, 5, 0)},
      {"longer by 50, one byte changed", base, with_bytes_set(base, {200}) + std::string(50, 'x'),
       summary_of(base.substr(128, 16), base.substr(128, 16), 300, 350, 51, 200, 128)},
      {"shorter by 45 (not a whole piece)", base, base.substr(0, 255),
       summary_of(base.substr(176, 16), base.substr(176, 16), 300, 255, 45, 255, 176)},
      {"equal", base, base, summary_of(base.substr(0, 16), base.substr(0, 16), 300, 300, 0, std::nullopt, 0)},
      {"new", std::nullopt, base, summary_of(std::nullopt, base.substr(0, 16), std::nullopt, 300, 300, 0, 0)},
      {"deleted", base, std::nullopt, summary_of(base.substr(0, 16), std::nullopt, 300, std::nullopt, 300, 0, 0)},
  };
  // Each row gets a fresh repository, so the first save holds only this row's old side plus
  // keep.txt.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempProject fresh;
    repo_test::init_repo(fresh.root());
    // late.txt is text in its first piece; early.txt shows its bytes there; f.bin has a binary
    // extension.
    const auto early = [](std::string text) { return "\xff" + text.substr(1); };
    // Writes one side to all three files, or removes them all when the side is absent.
    const auto put = [&](const std::optional<std::string>& side) {
      for (const char* name : {"late.txt", "early.txt", "f.bin"}) {
        if (!side) {
          fresh.remove(name);
        } else {
          fresh.write(name, std::string(name) == "early.txt" ? early(*side) : *side);
        }
      }
    };
    // keep.txt makes sure the first save has a file even when the old side is absent and all three
    // names are removed.
    fresh.write("keep.txt", "k");
    put(row.old_side);
    const auto first = repo::cmd_save(fresh.root(), "first");
    ASSERT_TRUE(first.ok());
    put(row.new_side);
    // The expected summary is the same for the three files, except that early.txt's heads start
    // with its altered byte when they are taken from offset 0.
    for (const char* name : {"late.txt", "early.txt", "f.bin"}) {
      SCOPED_TRACE(name);
      repo::BinarySummary expected = row.summary;
      // With a head offset above 0 the head does not include byte 0, so early.txt's heads match
      // the row's heads unchanged.
      if (std::string(name) == "early.txt" && expected.head_offset == 0) {
        for (auto* head : {&expected.old_head, &expected.new_head}) {
          if (*head) {
            **head = early(**head);
          }
        }
      }
      // Old and new present gives Modified, only old gives Deleted, only new gives New.
      FileDiff wanted{name, row.old_side ? (row.new_side ? ChangeType::Modified : ChangeType::Deleted) : ChangeType::New,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt};
      wanted.summary = expected;
      // The single-file diff against the current version is checked first; it returns a diff even
      // when nothing changed.
      auto working = repo::cmd_working_file_diff(fresh.root(), name, k_small);
      ASSERT_TRUE(working.ok()) << working.error().message();
      EXPECT_EQ(*working, wanted);
      if (row.new_side == row.old_side) {
        continue;  // only the working file's diff shows an unchanged file
      }
      // Naming the path against the working folder must give exactly the same FileDiff as the
      // single-file call.
      auto asked = repo::cmd_diff(fresh.root(), first->hash, "",
                                  repo::DiffOptions{{}, std::vector<std::string>{name}, k_small});
      ASSERT_TRUE(asked.ok()) << asked.error().message();
      EXPECT_EQ(*asked, std::vector<FileDiff>{wanted});
      // The full listing under the same limits must contain that same FileDiff among its entries.
      auto listed = repo::cmd_diff(fresh.root(), first->hash, "", repo::DiffOptions{{}, std::nullopt, k_small});
      ASSERT_TRUE(listed.ok()) << listed.error().message();
      EXPECT_NE(std::find(listed->begin(), listed->end(), wanted), listed->end());
    }
    if (row.new_side == row.old_side) {
      continue;  // no second version to compare with its parent
    }
    // Saving the new side makes a second version, whose first parent is the first save, for the
    // commit comparison of two stored sides.
    ASSERT_TRUE(repo::cmd_save(fresh.root(), "second").ok());
    // Only late.txt is compared here, against the row's summary as written, since its bytes are
    // the row's sides unaltered.
    auto saved = repo::cmd_commit_file_diff(fresh.root(), "HEAD", "late.txt", k_small);
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(saved->summary, row.summary);
  }
}

// `size` bytes whose first 128 are letters and the rest are not UTF-8 (every byte value in turn).
std::string letters_then_bytes(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // Letters for the first 128 bytes, then the same step-by-7 byte pattern as text_then_bytes.
    out += i < 128 ? static_cast<char>('a' + i % 26) : static_cast<char>((i * 7) & 0xFF);
  }
  return out;
}

// Heads of 128 bytes read in pieces of 128, and heads of 64 in pieces of 64: a head that begins
// four rows before its difference then starts two pieces back (too short to reach the difference,
// which real heads of 4,096 bytes always do).
constexpr engine::BinaryLimits k_head128{64, 128, 256, 32};
// Same limits as k_head128 except that heads are 64 bytes.
constexpr engine::BinaryLimits k_head64{64, 64, 256, 32};

// Each side's head is taken from a few 16-byte rows before the row of the first difference, or
// from the start when that lies within the first head; the record says where both begin. Stored
// and working sides, compared piece by piece or from memory, give the same summary.
TEST_F(FileDiffs, BinaryHeadsBeginJustBeforeTheFirstDifference) {
  // The first 128 bytes are letters, so the first 128-byte head is text and later pieces are not.
  const std::string base = letters_then_bytes(1000);  // 7 pieces of 128 and a last one of 104
  // Offsets come from the difference's 16-byte row minus 64, unless the difference is within the
  // first head. Byte 700 is in the row at 688, giving 624; 641 gives 576; 950 gives 880; with
  // k_head64, 150 gives 144 - 64 = 80. A shorter or longer side differs first at the shorter
  // length, 700 or 1000 here.
  const struct {
    const char* what;
    engine::BinaryLimits limits;
    std::optional<std::string> old_side;
    std::optional<std::string> new_side;
    std::optional<std::uint64_t> first_difference;
    std::uint64_t head_offset;
  } rows[] = {
      {"at the first byte", k_head128, base, with_bytes_set(base, {0, 700}), 0, 0},
      {"at the head's last byte", k_head128, base, with_bytes_set(base, {127, 900}), 127, 0},
      {"exactly past the head", k_head128, base, with_bytes_set(base, {128}), 128, 64},
      {"far past, the head across two pieces", k_head128, base, with_bytes_set(base, {700, 701, 990}), 700, 624},
      {"just past a piece's start, the head begins in the piece before", k_head128, base,
       with_bytes_set(base, {641}), 641, 576},
      {"in the last, partial piece", k_head128, base, with_bytes_set(base, {950}), 950, 880},
      {"equal up to the shorter side's end, longer", k_head128, base, base + std::string(50, 'x'), 1000, 928},
      {"equal up to the shorter side's end, shorter", k_head128, base, base.substr(0, 700), 700, 624},
      {"an empty side", k_head128, std::string(), base, 0, 0},
      {"equal", k_head128, base, base, std::nullopt, 0},
      {"new", k_head128, std::nullopt, base, 0, 0},
      {"deleted", k_head128, base, std::nullopt, 0, 0},
      {"a head from a tail over two pieces", k_head64, base, with_bytes_set(base, {150}), 150, 80},
  };
  // Every row runs in a fresh repository holding keep.txt and the three files with that row's
  // sides.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // With 128-byte heads the difference always falls inside the head, for example 641 < 576 + 128
    // = 704. With 64-byte heads it need not: 80 + 64 = 144 stops short of 150.
    if (row.first_difference && row.limits.head_bytes == k_head128.head_bytes) {
      EXPECT_LT(*row.first_difference, row.head_offset + row.limits.head_bytes);  // the change travels
    }
    TempProject fresh;
    repo_test::init_repo(fresh.root());
    // late.txt is text in its first piece, so only a whole read shows it binary; early.txt's first
    // byte is not UTF-8 (a changed first byte stays changed); f.bin has a binary extension.
    const auto early = [](std::string text) {
      if (!text.empty()) {
        text[0] = static_cast<char>(text[0] | 0x80);
      }
      return text;
    };
    // Returns the bytes a file actually holds for a side: early.txt's altered copy, or the side
    // itself for the other two names.
    const auto side_of = [&](const char* name, const std::optional<std::string>& side) {
      return side && std::string(name) == "early.txt" ? std::optional<std::string>(early(*side)) : side;
    };
    const auto put = [&](const std::optional<std::string>& side) {
      for (const char* name : {"late.txt", "early.txt", "f.bin"}) {
        if (const std::optional<std::string> bytes = side_of(name, side)) {
          fresh.write(name, *bytes);
        } else {
          fresh.remove(name);
        }
      }
    };
    fresh.write("keep.txt", "k");
    put(row.old_side);
    const auto first = repo::cmd_save(fresh.root(), "first");
    ASSERT_TRUE(first.ok());
    put(row.new_side);
    // Heads are compared by length from the row's own limits, 128 or 64 bytes.
    const std::size_t head_bytes = row.limits.head_bytes;
    for (const char* name : {"late.txt", "early.txt", "f.bin"}) {
      SCOPED_TRACE(name);
      // Expected head for one side: nothing when the side is absent, and an empty string when the
      // offset is at or past its end.
      const auto head = [&](const std::optional<std::string>& side) -> std::optional<std::string> {
        if (!side) {
          return std::nullopt;
        }
        // A head can be shorter than head_bytes near the end: at offset 928 a 1,000-byte side
        // yields 72 bytes.
        return row.head_offset < side->size() ? side->substr(row.head_offset, head_bytes) : std::string();
      };
      const std::optional<std::string> old_bytes = side_of(name, row.old_side);
      const std::optional<std::string> new_bytes = side_of(name, row.new_side);
      // Every field of the expected summary is set from the file's real bytes except the count of
      // differing bytes.
      repo::BinarySummary expected;
      expected.old_head = head(old_bytes);
      expected.new_head = head(new_bytes);
      expected.old_size = old_bytes ? std::optional<std::uint64_t>(old_bytes->size()) : std::nullopt;
      expected.new_size = new_bytes ? std::optional<std::uint64_t>(new_bytes->size()) : std::nullopt;
      expected.first_difference = row.first_difference;
      expected.head_offset = row.head_offset;
      auto working = repo::cmd_working_file_diff(fresh.root(), name, row.limits);
      ASSERT_TRUE(working.ok()) << working.error().message();
      ASSERT_TRUE(working->summary);
      // The differing count is copied from the result, so this comparison checks every other
      // field.
      expected.differing_bytes = working->summary->differing_bytes;  // counted in the test above
      EXPECT_EQ(working->summary, expected);
      if (!row.first_difference) {
        continue;  // only the working file's diff shows an unchanged file
      }
      // Naming the path against the first save and the working folder must give one diff with the
      // same summary.
      auto asked = repo::cmd_diff(fresh.root(), first->hash, "",
                                  repo::DiffOptions{{}, std::vector<std::string>{name}, row.limits});
      ASSERT_TRUE(asked.ok()) << asked.error().message();
      ASSERT_EQ(asked->size(), 1u);
      EXPECT_EQ(asked->front().summary, expected);
    }
    if (!row.first_difference) {
      continue;
    }
    ASSERT_TRUE(repo::cmd_save(fresh.root(), "second").ok());
    // early.txt is left out because the expected heads below are cut from the row's sides
    // directly, which early.txt does not hold unchanged.
    for (const char* name : {"late.txt", "f.bin"}) {
      SCOPED_TRACE(std::string("both sides stored: ") + name);
      auto saved = repo::cmd_commit_file_diff(fresh.root(), "HEAD", name, row.limits);
      ASSERT_TRUE(saved.ok()) << saved.error().message();
      ASSERT_TRUE(saved->summary);
      EXPECT_EQ(saved->summary->first_difference, row.first_difference);
      EXPECT_EQ(saved->summary->head_offset, row.head_offset);
      // Both stored sides are compared against substrings at the row's offset, with head_bytes
      // bounded by substr at the end of a side.
      EXPECT_EQ(saved->summary->old_head,
                row.old_side ? std::optional<std::string>(row.old_side->substr(row.head_offset, head_bytes))
                             : std::nullopt);
      EXPECT_EQ(saved->summary->new_head,
                row.new_side ? std::optional<std::string>(row.new_side->substr(row.head_offset, head_bytes))
                             : std::nullopt);
    }
  }
}

// Within the limit a binary file travels whole as before; a picture travels whole up to its own
// limit a side; a text with a control character counts as binary; texts are never summarised.
// A side stored as a delta is rebuilt before it is compared.
TEST_F(FileDiffs, OnlyBinaryFilesOverTheirLimitAreSummarised) {
  // With k_small, files are summarised when their two sides together exceed 64 bytes: 32 + 32
  // stays whole, 32 + 33 does not, and ctl.txt's 40 + 41 bytes count as binary because of the
  // control character.
  const std::string bytes40 = "\x01" + std::string(39, 'b');  // not text: a control character
  const std::string base(10'000, 'a');
  const std::string changed = base + "b";
  // The PNG rows hold 256 bytes a side, exactly the picture limit, so pic.PNG travels whole, while
  // big.png's 257-byte new side is summarised. text.txt's 600 bytes are text and never summarised.
  const struct {
    const char* path;
    std::string old_side;
    std::string new_side;
    bool summarised;
  } rows[] = {
      {"small.bin", std::string(32, 'a'), std::string(32, 'b'), false},
      {"over.bin", std::string(32, 'a'), std::string(33, 'b'), true},
      {"ctl.txt", bytes40, bytes40 + "c", true},
      {"text.txt", std::string(300, 'a'), std::string(300, 'b'), false},
      {"pic.PNG", "\x89PNG" + std::string(252, 'a'), "\x89PNG" + std::string(252, 'b'), false},
      {"big.png", "\x89PNG" + std::string(252, 'a'), "\x89PNG" + std::string(253, 'b'), true},
      {"delta.bin", base, changed, true},
  };
  // Old sides are stored as a normal version; a map keeps them ordered by path for store_version.
  std::map<std::string, std::string> old_files;
  std::vector<std::pair<std::string, std::string>> new_files;
  for (const auto& row : rows) {
    old_files.emplace(row.path, row.old_side);
    // delta.bin's new side is not stored as a blob; the tree will point at a delta object for it
    // instead.
    if (std::string(row.path) != "delta.bin") {
      new_files.emplace_back(row.path, row.new_side);
    }
  }
  const std::string a = repo_test::store_version(root(), old_files);
  // Version b's tree is built by hand so that one entry can refer to the delta object.
  std::vector<engine::TreeEntry> entries;
  for (const auto& [path, content] : new_files) {
    entries.push_back({"blob", repo_test::put_object(root(), engine::ObjectType::Blob, content), path});
  }
  // Same delta layout as in the budget test: the id of the full new content, with base's id, a
  // zero byte and the encoded delta as payload.
  const std::string delta_id = engine::object::hash_object(engine::ObjectType::Blob, changed);
  std::string payload = repo_test::put_object(root(), engine::ObjectType::Blob, base) + '\0';
  payload += engine::delta::encode_delta(base, changed);
  ASSERT_TRUE(engine::store::write_raw_object(root(), engine::ObjectType::Delta, delta_id, payload).ok());
  entries.push_back({"blob", delta_id, "delta.bin"});
  // The delta entry was appended last, so sorting puts all entries back into name order before the
  // tree content is built.
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
  const std::string b = repo_test::store_version_of_tree(
      root(), repo_test::put_object(root(), engine::ObjectType::Tree, engine::object::build_tree_content(entries)));
  // Each file is asked for alone by path under k_small, so the budget never decides whether it
  // loads.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto diff = repo::cmd_diff(root(), a, b, repo::DiffOptions{{}, std::vector<std::string>{row.path}, k_small});
    ASSERT_TRUE(diff.ok()) << diff.error().message();
    ASSERT_EQ(diff->size(), 1u);
    const FileDiff& file = diff->front();
    // A summarised diff must carry no content at all; its first old head is 16 bytes, the head
    // size in k_small.
    EXPECT_EQ(file.summary.has_value(), row.summarised);
    if (row.summarised) {
      EXPECT_EQ(file.summary->old_size, row.old_side.size());
      EXPECT_EQ(file.summary->new_size, row.new_side.size());
      EXPECT_EQ(file.summary->old_head, row.old_side.substr(file.summary->head_offset, 16));
      EXPECT_FALSE(file.old_content || file.new_content || file.old_content_base64 || file.new_content_base64);
    } else {
      // A file that is not summarised must come back exactly as it does under the default limits.
      auto whole = repo::cmd_diff(root(), a, b, repo::DiffOptions{{}, std::vector<std::string>{row.path}});
      ASSERT_TRUE(whole.ok());
      EXPECT_EQ(*diff, *whole);
    }
  }
}

// Asking for files by path looks only at those paths, yet each one comes back exactly as the
// whole comparison lists it, or is refused when the whole comparison does not list it.
TEST_F(FileDiffs, NamedPathsAgreeWithTheWholeComparison) {
  // A separate folder outside the project, reached later through the lnk link.
  TempProject outside;
  outside.write("x", "outside");
  project.write(".lirnignore", "*.log\nbuild\n");
  const std::string a = repo_test::store_version(root(), {{"kept.txt", "k"},
                                                          {"changed.txt", "old"},
                                                          {"later.log", "x"},
                                                          {"build/out.txt", "o"},
                                                          {"lnk/x", "outside"},
                                                          {"pipe", "p"},
                                                          {"gone/deep.txt", "g"},
                                                          {"d/e/f.txt", "1"}});
  project.write("kept.txt", "k");
  project.write("changed.txt", "new");
  project.write("later.log", "ignored now");
  project.write("build/out.txt", "ignored folder");
  // lnk replaces a stored folder with a link to a folder outside the project, so lnk/x can only be
  // seen by following that link.
  fs::create_symlink(outside.root(), root() / "lnk");
  // A named pipe takes the place of the stored file "pipe", so the folder holds something at that
  // path that is not a regular file.
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0644), 0);
  project.write("real.txt", "content");
  // alias.txt links to a real file, while dangling.txt links to nothing.
  fs::create_symlink(root() / "real.txt", root() / "alias.txt");
  fs::create_symlink(root() / "nowhere", root() / "dangling.txt");
  project.write("d/e/f.txt", "2");
  project.write("folder/x", "x");
  // Version b changes d/e/f.txt once more, so comparing with b and with the folder give different
  // results for it.
  const std::string b = repo_test::store_version(root(), {{"kept.txt", "k"}, {"changed.txt", "new"}, {"d/e/f.txt", "3"}});
  // Candidates mix listed files, folders, links, ignored paths, missing paths, paths inside the
  // repository folder, and malformed ones, so both the match and the refusal branches are
  // exercised.
  const std::vector<std::string> candidates = {
      "kept.txt", "changed.txt", "later.log", "build/out.txt", "lnk/x",     "lnk",    "pipe",       "gone/deep.txt",
      "d/e/f.txt", "d/e",       "d",         "real.txt",      "alias.txt", "dangling.txt", "folder", "folder/x",
      "none",     ".lirnignore", ".lirn/CURRENT", "../x", "/etc/passwd", "a//b", "./kept.txt", ""};
  // All four pairings are tried: a or no version, against the working folder or b.
  for (const std::string& hash_b : {std::string(), b}) {
    for (const std::string& hash_a : {a, std::string()}) {
      auto whole = repo::cmd_diff(root(), hash_a, hash_b);
      ASSERT_TRUE(whole.ok()) << whole.error().message();
      for (const std::string& path : candidates) {
        SCOPED_TRACE((hash_a.empty() ? "nothing" : "a") + std::string(" vs ") + (hash_b.empty() ? "folder" : "b") +
                     ": " + path);
        // The named request is made for each candidate whether or not it is valid; each result is
        // judged only by whether the whole listing has that exact path.
        auto named = repo::cmd_diff(root(), hash_a, hash_b, repo::DiffOptions{{}, std::vector<std::string>{path}});
        const auto listed = std::find_if(whole->begin(), whole->end(), [&](const FileDiff& f) { return f.path == path; });
        // For paths the listing lacks, even malformed ones like "../x" or the empty string, the
        // refusal names the path as given.
        if (listed == whole->end()) {
          ASSERT_FALSE(named.ok());
          EXPECT_EQ(named.error().message(), "file has no changes: " + path);
        } else {
          ASSERT_TRUE(named.ok()) << named.error().message();
          EXPECT_EQ(*named, std::vector<FileDiff>{*listed});
        }
      }
    }
  }
  // What the folder holds, as the listing sees it.
  const repo::DiffOptions asked{{}, std::vector<std::string>{"pipe", "lnk/x", "alias.txt"}};
  // The folder listing follows the link to a file but not the pipe or the linked folder: pipe and
  // lnk/x count as Deleted, and alias.txt is New with the target's content.
  auto folder = repo::cmd_diff(root(), a, "", asked);
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  EXPECT_EQ(*folder, (std::vector<FileDiff>{text_diff("alias.txt", ChangeType::New, std::nullopt, "content"),
                                            text_diff("lnk/x", ChangeType::Deleted, "outside", std::nullopt),
                                            text_diff("pipe", ChangeType::Deleted, "p", std::nullopt)}));
}

// Against the working folder, files are hashed one piece at a time and only the loaded ones are
// read again: the listing holds every changed path, the contents only of those that fit.
TEST_F(FileDiffs, WorkingFolderBeyondTheBudgetIsListedWhole) {
  // c.txt stays as stored and is not listed; d.txt is new in the folder.
  const std::string a = repo_test::store_version(root(), {{"a.txt", "aa"}, {"b.txt", "bb"}, {"c.txt", "cc"}});
  project.write("a.txt", "a2");
  project.write("b.txt", "b2");
  project.write("c.txt", "cc");
  project.write("d.txt", "d");
  // With 8 bytes, a costs 2 + 2 leaving 4, b takes the remaining 4, and d's 1 byte no longer fits,
  // so d is listed but unloaded.
  auto diff = repo::cmd_diff(root(), a, "", repo::DiffOptions{repo::DiffBudget{8, 10}, std::nullopt});
  ASSERT_TRUE(diff.ok()) << diff.error().message();
  EXPECT_EQ(*diff, (std::vector<FileDiff>{text_diff("a.txt", ChangeType::Modified, "aa", "a2"),
                                          text_diff("b.txt", ChangeType::Modified, "bb", "b2"),
                                          unloaded("d.txt", ChangeType::New)}));
  // With a count of 1, only a loads; b and d are listed unloaded although the bytes allow them.
  auto by_count = repo::cmd_diff(root(), a, "", repo::DiffOptions{repo::DiffBudget{1000, 1}, std::nullopt});
  ASSERT_TRUE(by_count.ok());
  EXPECT_EQ(*by_count, (std::vector<FileDiff>{text_diff("a.txt", ChangeType::Modified, "aa", "a2"),
                                              unloaded("b.txt", ChangeType::Modified),
                                              unloaded("d.txt", ChangeType::New)}));
}

TEST_F(FileDiffs, WorkingFileAgainstTheCurrentVersion) {
  project.write("d/a.txt", "saved");
  // Before any save there is no current version, so the file is New.
  auto none_yet = repo::cmd_working_file_diff(root(), "d/a.txt");
  ASSERT_TRUE(none_yet.ok());
  EXPECT_EQ(*none_yet, text_diff("d/a.txt", ChangeType::New, std::nullopt, "saved"));
  save("v");
  // A backslash separator is accepted and reported with a forward slash.
  auto same = repo::cmd_working_file_diff(root(), "d\\a.txt");
  ASSERT_TRUE(same.ok());
  // An unchanged working file still comes back, as Modified with equal text on both sides, rather
  // than as an error.
  EXPECT_EQ(*same, text_diff("d/a.txt", ChangeType::Modified, "saved", "saved"));
  project.remove("d/a.txt");
  auto gone = repo::cmd_working_file_diff(root(), "d/a.txt");
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(*gone, text_diff("d/a.txt", ChangeType::Deleted, "saved", std::nullopt));
  // A path missing from both the version and the folder is refused, with its separators normalised
  // in the message.
  auto neither = repo::cmd_working_file_diff(root(), "d\\none.txt");
  ASSERT_FALSE(neither.ok());
  EXPECT_EQ(neither.error().message(), "file has no changes: d/none.txt");
}

TEST_F(FileDiffs, WorkingFileIsReadOnlyInsideTheProject) {
  TempProject outside;
  outside.write("secret.txt", "outside");
  // A link to a folder outside the project, so lnk/secret.txt exists on disk only through the
  // link.
  fs::create_symlink(outside.root(), root() / "lnk");
  project.write("folder/x", "x");
  // Path checks come before any read: empty, absolute, network or drive paths, dot components,
  // empty components, the repository folder and zero bytes are each refused with their reason. A
  // path through a linked folder is not followed and so reports no changes; a folder fails with
  // the read error.
  const struct {
    std::string path, message;
  } cases[] = {
      {"", "invalid file path: : empty path"},
      {outside.root().string() + "/secret.txt", "invalid file path: " + outside.root().string() + "/secret.txt: absolute path"},
      {"\\\\server\\share", "invalid file path: //server/share: absolute path"},
      {"C:\\Windows", "invalid file path: C:/Windows: drive prefix"},
      {"../x", "invalid file path: ../x: '.' or '..' component"},
      {"a/./b", "invalid file path: a/./b: '.' or '..' component"},
      {"a//b", "invalid file path: a//b: empty component"},
      {".lirn/CURRENT", "invalid file path: .lirn/CURRENT: inside the repository folder"},
      {std::string("a\0b", 3), std::string("invalid file path: a\0b: zero byte in path", 41)},
      {"lnk/secret.txt", "file has no changes: lnk/secret.txt"},
      {"folder", "IO error: Is a directory (os error 21)"},
  };
  // Each case is expected to fail; the messages show the path after backslashes become forward
  // slashes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto diff = repo::cmd_working_file_diff(root(), c.path);
    ASSERT_FALSE(diff.ok());
    EXPECT_EQ(diff.error().message(), c.message);
  }
}

// A link to a file inside the project is read through, giving the target's content under the
// link's own path.
TEST_F(FileDiffs, WorkingFileMayBeALinkToAFileLikeASaveReadsIt) {
  project.write("real.txt", "content");
  fs::create_symlink(root() / "real.txt", root() / "alias.txt");
  auto diff = repo::cmd_working_file_diff(root(), "alias.txt");
  ASSERT_TRUE(diff.ok());
  EXPECT_EQ(*diff, text_diff("alias.txt", ChangeType::New, std::nullopt, "content"));
}

// Two saves: the first adds a.txt and b.txt, the second changes a.txt and removes b.txt.
TEST_F(FileDiffs, CommitFileAgainstItsFirstParent) {
  project.write("a.txt", "1");
  project.write("b.txt", "b");
  const std::string first = save("first");
  project.write("a.txt", "2");
  project.remove("b.txt");
  save("second");
  // A root commit has no parent, so its files are New. An empty spec gives the same result as
  // HEAD, and "~1" selects HEAD's first parent.
  const struct {
    std::string spec, path;
    FileDiff expected;
  } cases[] = {
      {first, "a.txt", text_diff("a.txt", ChangeType::New, std::nullopt, "1")},
      {"HEAD", "a.txt", text_diff("a.txt", ChangeType::Modified, "1", "2")},
      {"", "b.txt", text_diff("b.txt", ChangeType::Deleted, "b", std::nullopt)},
      {"~1", "b.txt", text_diff("b.txt", ChangeType::New, std::nullopt, "b")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec + " " + c.path);
    auto diff = repo::cmd_commit_file_diff(root(), c.spec, c.path);
    ASSERT_TRUE(diff.ok()) << diff.error().message();
    EXPECT_EQ(*diff, c.expected);
  }
  // A path untouched by the commit, a path with a dot component, and an ancestor deeper than the
  // history each fail with their own message.
  const struct {
    std::string spec, path, message;
  } failures[] = {
      {"HEAD", "x\\y.txt", "file did not change in commit: x/y.txt"},
      {"HEAD", "../a.txt", "invalid file path: ../a.txt: '.' or '..' component"},
      {"~9", "a.txt", "no ancestor 9 (reached root)"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.message);
    auto diff = repo::cmd_commit_file_diff(root(), c.spec, c.path);
    ASSERT_FALSE(diff.ok());
    EXPECT_EQ(diff.error().message(), c.message);
  }
}

// The merge's first parent is base, its second is side; the second parent would show only a as
// changed.
TEST_F(FileDiffs, CommitChangesAreAgainstTheFirstParentOnly) {
  const std::string base = repo_test::store_version(root(), {{"a", "1"}, {"b", "1"}});
  const std::string side = repo_test::store_version(root(), {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {base});
  const std::string merge = repo_test::store_version(root(), {{"a", "9"}, {"b", "2"}, {"c", "3"}}, {base, side});
  // Against the first parent, base: a changed 1→9, b changed 1→2, and c is added; a four-character
  // prefix is enough to name the merge.
  auto changes = repo::cmd_commit_changes(root(), merge.substr(0, 4));
  ASSERT_TRUE(changes.ok());
  using engine::ChangeKind;
  EXPECT_EQ(*changes, (std::vector<engine::TreeDiffEntry>{
                          {"a", ChangeKind::Modified}, {"b", ChangeKind::Modified}, {"c", ChangeKind::Added}}));
  // A version with no parent reports all its files as Added.
  auto first = repo::cmd_commit_changes(root(), base);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (std::vector<engine::TreeDiffEntry>{{"a", ChangeKind::Added}, {"b", ChangeKind::Added}}));
}

// A plain temporary folder with no repository inside it.
TEST(FileDiffsWithoutRepository, FailAsTheirLookupOrTheRepositoryCheckSays) {
  TempProject bare;
  const std::string not_repo = "not a lirn repository (.lirn/ not found)";
  EXPECT_EQ(repo::cmd_diff(bare.root(), "", "").error().message(), not_repo);
  EXPECT_EQ(repo::cmd_working_file_diff(bare.root(), "a").error().message(), not_repo);
  EXPECT_EQ(repo::cmd_commit_file_diff(bare.root(), "HEAD", "a").error().message(), not_repo);
  // This call fails on looking up its object rather than on the repository check, so its message
  // differs from the other three.
  EXPECT_EQ(repo::cmd_commit_changes(bare.root(), "abcd").error().message(), "object not found: abcd");
}

TEST(RepoPaths, RestorablePathsAreInsideTheFolderAndOutsideTheRepository) {
  // Only a top-level .lirn component is refused: ".lirnx/a" and "x/.lirn" are allowed, while
  // trailing slashes, empty or dot components and backslashes are not.
  const struct {
    const char* path;
    bool ok;
  } cases[] = {{"a", true},        {"a/b.txt", true}, {".lirnx/a", true}, {"x/.lirn", true}, {"", false},
               {"/a", false},      {"a/", false},     {"a//b", false},    {"./a", false},    {"a/..", false},
               {".lirn", false},   {".lirn/x", false}, {"a\\b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(repo::is_restorable_path(c.path), c.ok);
  }
  // A zero byte inside the name is refused; the length-3 constructor is needed to keep it in the
  // string.
  EXPECT_FALSE(repo::is_restorable_path(std::string("a\0b", 3)));
  // parse_repo_path turns backslashes into forward slashes, though is_restorable_path refuses them
  // as they stand.
  EXPECT_EQ(*repo::parse_repo_path("src\\main.cpp"), "src/main.cpp");
}

}  // namespace

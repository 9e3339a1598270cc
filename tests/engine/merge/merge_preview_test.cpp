/*
 * Checks how build_merge_preview sorts each path of a merge into a status and what it carries for
 * that path, and how cmd_merge_preview turns down requests it cannot serve. Each case commits a
 * base and two sides through MergeRepo, with the target as ours and the source as theirs. It calls
 * the preview as (root, source, target) and compares the MergeFilePreview records, found by path
 * with find_file. The first cases give one status to each row of the classification; later cases
 * lower or reach the size limits to check cut records, their conflict regions, block lists and
 * clean-change counts. Small helpers build numbered lines, change chosen lines and read conflict
 * blocks back out of merged text.
 */
#include "engine/repo/merge_preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "engine/content_text.hpp"
#include "engine/merge/three_way_file.hpp"
#include "merge_test_util.hpp"

namespace {

namespace repo = lirn_gui_lib::engine::repo;
using merge_test::Files;
using merge_test::MergeRepo;
using repo::MergeFilePreview;
using repo::MergePreview;

// Scans preview.files in order and returns the first record whose path equals path, or nullptr
// when none does. The pointer points into preview, so it is only usable while that preview lives.
// The cases use nullptr to check that a path was left out of the listing.
const MergeFilePreview* find_file(const MergePreview& preview, std::string_view path) {
  for (const auto& file : preview.files) {
    if (file.path == path) {
      return &file;
    }
  }
  return nullptr;
}

// One base and two sides holding a file for every row of the classification.
class MergePreviewRows : public ::testing::Test {
 protected:
  // repo owns the temporary store. base, target and source hold the commit hashes SetUp makes:
  // target is built from the ours map and source from the theirs map.
  MergeRepo repo;
  std::string base, target, source;

  void SetUp() override {
    // Every path as it stands in the base; each name says what the two sides do with it. binary is
    // built with an explicit length of 5, so its leading byte, which is outside UTF-8, and the
    // four letters after it are stored exactly.
    const Files base_files = {
        {"r01_same_both", "b"},
        {"r01_untouched", "u"},
        {"r02_changed_in_theirs", "b"},
        {"r02_deleted_in_theirs", "b"},
        {"r03_changed_in_ours", "b"},
        {"r04_merged_cleanly", "1\n2\n3\n"},
        {"r05_conflicting", "1\n"},
        {"r06_changed_ours_deleted_theirs", "b"},
        {"r09_deleted_in_ours", "b"},
        {"r10_deleted_ours_changed_theirs", "b"},
        {"r11_deleted_both", "b"},
        {"dir/sub/deep", "b"},
        {"binary", std::string("\xff"
                               "base",
                               5)},
        {"logo.png", "b"},
    };
    // ours starts as a copy of the base, so every path not touched below stays equal to the base;
    // r07 and r08 exist only from here on.
    Files ours = base_files;
    ours["r01_same_both"] = "x";
    ours["r03_changed_in_ours"] = "o";
    ours["r04_merged_cleanly"] = "x\n2\n3\n";
    ours["r05_conflicting"] = "o\n";
    ours["r06_changed_ours_deleted_theirs"] = "o";
    ours["r07_added_both_differently"] = "o";
    ours["r08_added_in_ours"] = "o";
    // Erasing a key removes the path from the ours commit; r11 is also erased from theirs, which
    // gives the deleted-on-both row.
    ours.erase("r09_deleted_in_ours");
    ours.erase("r10_deleted_ours_changed_theirs");
    ours.erase("r11_deleted_both");
    ours["binary"] = std::string(
        "\xff"
        "ours",
        5);
    Files theirs = base_files;
    theirs["r01_same_both"] = "x";
    theirs["r02_changed_in_theirs"] = "t";
    theirs.erase("r02_deleted_in_theirs");
    theirs["r04_merged_cleanly"] = "1\n2\ny\n";
    theirs["r05_conflicting"] = "t\n";
    theirs.erase("r06_changed_ours_deleted_theirs");
    theirs["r07_added_both_differently"] = "t";
    theirs["r10_deleted_ours_changed_theirs"] = "t";
    theirs.erase("r11_deleted_both");
    theirs["r12_added_in_theirs"] = "t";
    // A nested path and a path with an image extension, both changed only by theirs, so their
    // records come out as OnlyInTheirs.
    theirs["dir/sub/deep"] = "t";
    theirs["binary"] = std::string(
        "\xff"
        "theirs",
        7);
    theirs["logo.png"] = "t";
    // Commits are made in this order because target and source name base as their parent; with
    // base as the only parent of both sides, it is their single merge base.
    base = repo.commit(base_files, {});
    target = repo.commit(ours, {base});
    source = repo.commit(theirs, {base});
  }
};

TEST_F(MergePreviewRows, ClassifiesEveryPathAndProposesItsMergedContent) {
  // Source first, then target: the source's changes are proposed onto the target, so the source is
  // theirs and the target is ours.
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(preview->source_hash, source);
  EXPECT_EQ(preview->target_hash, target);
  EXPECT_EQ(preview->merge_base, base);
  // Neither side descends from the other, so neither flag is set.
  EXPECT_FALSE(preview->fast_forward);
  EXPECT_FALSE(preview->already_merged);

  // Expected text for r05: the ours section, the base section after the ||||||| line, then the
  // theirs section, with each marker line ending in a newline.
  const std::string markers = "<<<<<<<\no\n|||||||\n1\n=======\nt\n>>>>>>>\n";
  // merged is the content proposed for the path; nullopt means the path is absent from the result.
  // For the conflicts that no text merge makes (r06, r07, r10) the proposal is ours' side: "o", or
  // nothing for r10, which ours deleted.
  const struct {
    const char* path;
    const char* status;
    std::uint64_t conflicts;
    std::optional<std::string> merged;
  } rows[] = {
      {"r01_same_both", "Unchanged", 0, "x"},
      {"r01_untouched", "Unchanged", 0, "u"},
      {"r02_changed_in_theirs", "OnlyInTheirs", 0, "t"},
      {"r02_deleted_in_theirs", "OnlyInTheirs", 0, std::nullopt},
      {"r03_changed_in_ours", "OnlyInOurs", 0, "o"},
      {"r04_merged_cleanly", "AutoMerged", 0, "x\n2\ny\n"},
      {"r05_conflicting", "Conflict", 1, markers},
      {"r06_changed_ours_deleted_theirs", "Conflict", 1, "o"},
      {"r07_added_both_differently", "Conflict", 1, "o"},
      {"r08_added_in_ours", "OnlyInOurs", 0, "o"},
      {"r09_deleted_in_ours", "OnlyInOurs", 0, std::nullopt},
      {"r10_deleted_ours_changed_theirs", "Conflict", 1, std::nullopt},
      {"r11_deleted_both", "AutoMerged", 0, std::nullopt},
      {"r12_added_in_theirs", "OnlyInTheirs", 0, "t"},
      {"dir/sub/deep", "OnlyInTheirs", 0, "t"},
      // Valid UTF-8 travels as text whatever the extension.
      {"logo.png", "OnlyInTheirs", 0, "t"},
  };
  // listed counts the records the table expects to find. binary is not in the table and is checked
  // in the next case, hence the +1 below.
  std::size_t listed = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const MergeFilePreview* file = find_file(*preview, row.path);
    if (std::string_view(row.status) == "Unchanged") {
      // Nothing to decide and nothing changes: not listed.
      EXPECT_EQ(file, nullptr);
      continue;
    }
    ++listed;
    // ASSERT returns from the whole case, so a missing record also stops the rows after it.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    EXPECT_EQ(file->conflicts, row.conflicts);
    EXPECT_EQ(file->merged_content, row.merged);
    // Every row here is valid text, so no base64 form is filled for the merge.
    EXPECT_EQ(file->merged_content_base64, std::nullopt);
  }
  // 16 rows minus 2 Unchanged gives listed = 14; binary makes 15.
  EXPECT_EQ(preview->files.size(), listed + 1);
  // auto_merged_count is 2: r04 (different lines merged) and r11 (deleted on both). conflict_count
  // is 5, one per file: r05, r06, r07, r10 and binary.
  EXPECT_EQ(preview->auto_merged_count, 2U);
  EXPECT_EQ(preview->conflict_count, 5U);
}

TEST_F(MergePreviewRows, CarriesEachSideAsTextOrBase64) {
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();

  const MergeFilePreview* conflict = find_file(*preview, "r05_conflicting");
  ASSERT_NE(conflict, nullptr);
  // When the sides are small, each side of a text conflict is carried whole as text.
  EXPECT_EQ(conflict->base_content, "1\n");
  EXPECT_EQ(conflict->ours_content, "o\n");
  EXPECT_EQ(conflict->theirs_content, "t\n");

  const MergeFilePreview* deleted = find_file(*preview, "r10_deleted_ours_changed_theirs");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->base_content, "b");
  // A side where the path is absent has neither a text form nor a base64 form.
  EXPECT_EQ(deleted->ours_content, std::nullopt);
  EXPECT_EQ(deleted->ours_content_base64, std::nullopt);
  EXPECT_EQ(deleted->theirs_content, "t");

  // A file that is not UTF-8, changed on both sides, is a conflict that keeps ours.
  const MergeFilePreview* binary = find_file(*preview, "binary");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->status, "Conflict");
  EXPECT_EQ(binary->conflicts, 1U);
  // Sides that are not UTF-8 move to the base64 fields and their text fields stay empty. The
  // proposed merge is ours' bytes, also given in base64.
  EXPECT_EQ(binary->ours_content, std::nullopt);
  EXPECT_EQ(binary->ours_content_base64, lirn_gui_lib::engine::encode_base64(std::string("\xff"
                                                                                         "ours",
                                                                                         5)));
  EXPECT_EQ(binary->base_content_base64, lirn_gui_lib::engine::encode_base64(std::string("\xff"
                                                                                         "base",
                                                                                         5)));
  EXPECT_EQ(binary->merged_content_base64, binary->ours_content_base64);
  EXPECT_EQ(binary->merged_content, std::nullopt);
}

TEST_F(MergePreviewRows, LeavesUnchangedFilesOutUnread) {
  // The blob both sides share is gone: only a preview that reads unchanged files notices.
  const std::string shared = repo.put(lirn_gui_lib::engine::ObjectType::Blob, "u");
  std::filesystem::remove(lirn_gui_lib::engine::store::object_path(repo.root(), shared));

  // Success here shows that the preview does not open the blob of a path whose hash is the same on
  // both sides.
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(find_file(*preview, "r01_untouched"), nullptr);
  EXPECT_EQ(find_file(*preview, "r01_same_both"), nullptr);
}

TEST(MergePreview, SortsPathsByTheirBytes) {
  MergeRepo repo;
  const std::string base = repo.commit({{"a/b", "1"}}, {});
  const std::string target = repo.commit({{"a/b", "1"}, {"a.b", "o"}}, {base});
  const std::string source = repo.commit({{"a/b", "2"}, {"a-", "t"}}, {base});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  std::vector<std::string> paths;
  for (const auto& file : preview->files) {
    paths.push_back(file.path);
  }
  // Order by raw bytes: '-' (0x2D) < '.' (0x2E) < '/' (0x2F), so "a/b" comes last even though it
  // sits inside a folder. a/b is listed because the source changed it from 1 to 2.
  EXPECT_EQ(paths, (std::vector<std::string>{"a-", "a.b", "a/b"}));
}

TEST(MergePreview, CountsFilesNotConflictBlocks) {
  MergeRepo repo;
  const std::string base = repo.commit({{"f", "1\na\n2\nb\n3\nc\n4\n"}}, {});
  const std::string target = repo.commit({{"f", "1\nA\n2\nB\n3\nC\n4\n"}}, {base});
  const std::string source = repo.commit({{"f", "1\nx\n2\ny\n3\nz\n4\n"}}, {base});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  ASSERT_EQ(preview->files.size(), 1U);
  // conflicts counts the blocks inside the file (3); conflict_count counts the conflicting files
  // (1).
  EXPECT_EQ(preview->files[0].conflicts, 3U);
  EXPECT_EQ(preview->conflict_count, 1U);
}

TEST(MergePreview, FileAndFolderOfTheSameName) {
  // The target turned the file "x" into a folder; the source changed the file.
  MergeRepo repo;
  const std::string base = repo.commit({{"x", "1"}}, {});
  const std::string target = repo.commit({{"x/inner", "o"}}, {base});
  const std::string source = repo.commit({{"x", "2"}}, {base});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  // Both paths are listed in byte order. "x", changed by the source and gone from the target,
  // conflicts; "x/inner" is new only in ours.
  ASSERT_EQ(preview->files.size(), 2U);
  EXPECT_EQ(preview->files[0].path, "x");
  EXPECT_EQ(preview->files[0].status, "Conflict");
  EXPECT_EQ(preview->files[1].path, "x/inner");
  EXPECT_EQ(preview->files[1].status, "OnlyInOurs");
}

TEST(MergePreview, FastForwardAndAlreadyMerged) {
  MergeRepo repo;
  // newer's parent is older, so older is an ancestor of newer.
  const std::string older = repo.commit({{"kept", "k"}, {"gone", "g"}}, {});
  const std::string newer = repo.commit({{"kept", "k"}, {"new", "n"}}, {older});

  // Source newer onto target older: the target is the merge base, so the merge only moves forward.
  // Every record is a change from theirs, and "gone", which newer removed, proposes no content.
  auto forward = repo::build_merge_preview(repo.root(), newer, older);
  ASSERT_TRUE(forward.ok()) << forward.error().message();
  EXPECT_TRUE(forward->fast_forward);
  EXPECT_FALSE(forward->already_merged);
  EXPECT_EQ(forward->merge_base, older);
  for (const auto& file : forward->files) {
    SCOPED_TRACE(file.path);
    EXPECT_TRUE(file.status == "Unchanged" || file.status == "OnlyInTheirs");
  }
  EXPECT_EQ(find_file(*forward, "gone")->merged_content, std::nullopt);

  // Source older onto target newer: the source is already in the target's history, so every listed
  // change comes from ours and fast_forward stays false.
  auto done = repo::build_merge_preview(repo.root(), older, newer);
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_FALSE(done->fast_forward);
  EXPECT_TRUE(done->already_merged);
  for (const auto& file : done->files) {
    SCOPED_TRACE(file.path);
    EXPECT_TRUE(file.status == "Unchanged" || file.status == "OnlyInOurs");
  }
}

TEST(MergePreview, ListsAFolderSharedByTwoNamesUnderEach) {
  MergeRepo repo;
  // inner is a tree holding one file f. outer names it twice, under a and b, so the base has a/f
  // and b/f behind one shared tree hash.
  const std::string inner = repo.tree({{"f", "1"}});
  const std::string outer =
      repo.put(lirn_gui_lib::engine::ObjectType::Tree,
               lirn_gui_lib::engine::object::build_tree_content({{"tree", inner, "a"}, {"tree", inner, "b"}}));
  const std::string base = repo.commit_tree(outer, {});
  // The target keeps only a/f, changed, and the source keeps only b/f, changed. Each path is
  // therefore changed on one side and removed on the other, and two records show the shared tree
  // was walked under both names.
  const std::string target = repo.commit({{"a/f", "2"}}, {base});
  const std::string source = repo.commit({{"b/f", "3"}}, {base});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(preview->files.size(), 2U);
}

TEST(MergePreview, FailsWhenABlobCannotBeRead) {
  MergeRepo repo;
  // The target's f equals the base, so only the source changed it and the preview must read the
  // source's blob "t" to propose it.
  const std::string base = repo.commit({{"f", "b"}}, {});
  const std::string target = repo.commit({{"f", "b"}}, {base});
  const std::string source = repo.commit({{"f", "t"}}, {base});
  // put returns the hash of that same blob; removing its object file makes the read fail, and the
  // error names the full hash.
  const std::string lost = repo.put(lirn_gui_lib::engine::ObjectType::Blob, "t");
  std::filesystem::remove(lirn_gui_lib::engine::store::object_path(repo.root(), lost));
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_FALSE(preview.ok());
  EXPECT_EQ(preview.error().message(), "object not found: " + lost);
}

// Five lines of eight bytes, the first line marked.
std::string five_lines(const std::string& first) { return first + " line\nb2 line\nb3 line\nb4 line\nb5 line\n"; }

// Above the limit a file carries sizes instead of contents: the first part of a conflict's text
// sides, nothing of a file without conflict, never base64 or a merged content.
TEST(MergePreview, CutsAFileWhoseSidesTogetherPassTheLimit) {
  MergeRepo repo;
  // Non-text sides of 40 bytes each: one leading byte outside UTF-8 plus 39 letters, different on
  // each side.
  const std::string bin_base = "\xff" + std::string(39, 'b');
  const std::string bin_ours = "\xfe" + std::string(39, 'o');
  const std::string bin_theirs = "\xfd" + std::string(39, 't');
  // 120 bytes added only by theirs; on its own it passes the 100-byte limit used below.
  const std::string added(120, 'a');
  const std::string base = repo.commit({{"conflict.txt", five_lines("b1")},
                                        {"binary.bin", bin_base},
                                        {"mixed.txt", five_lines("b1")},
                                        {"ours_only.txt", five_lines("b1")},
                                        {"deleted_in_ours.txt", five_lines("b1") + five_lines("b1")},
                                        {"small.txt", "b\n"}},
                                       {});
  // The target leaves out deleted_in_ours.txt, turns mixed.txt into non-text bytes, and changes
  // small.txt like every other side.
  const std::string target = repo.commit({{"conflict.txt", five_lines("o1")},
                                          {"binary.bin", bin_ours},
                                          {"mixed.txt", bin_ours},
                                          {"ours_only.txt", five_lines("o1")},
                                          {"small.txt", "o\n"}},
                                         {base});
  const std::string source = repo.commit({{"conflict.txt", five_lines("t1")},
                                          {"binary.bin", bin_theirs},
                                          {"mixed.txt", five_lines("t1")},
                                          {"ours_only.txt", five_lines("b1")},
                                          {"deleted_in_ours.txt", five_lines("t1") + five_lines("b1")},
                                          {"added_in_theirs.txt", added},
                                          {"small.txt", "t\n"}},
                                         {base});
  // From the rows: three 40-byte sides (120 bytes) pass 100 and are cut, while small.txt's 2+2+2
  // bytes stay whole. 16 is the first-part length that mixed.txt shows, its first two lines "b1
  // line\nb2 line\n".
  const repo::MergePreviewLimits limits{100, 16};
  auto preview = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(preview.ok()) << preview.error().message();

  using Text = std::optional<std::string>;
  using Size = std::optional<std::uint64_t>;
  // Sizes are set for each side where the path exists. A text first part is kept only for
  // mixed.txt, a conflict whose text sides have no regions to show. Conflicts with regions, and
  // files without a conflict, carry no text.
  const struct {
    const char* path;
    const char* status;
    Text base, ours, theirs;
    Size base_size, ours_size, theirs_size;
  } rows[] = {
      {"conflict.txt", "Conflict", {}, {}, {}, 40, 40, 40},
      {"binary.bin", "Conflict", {}, {}, {}, 40, 40, 40},
      {"mixed.txt", "Conflict", "b1 line\nb2 line\n", {}, "t1 line\nb2 line\n", 40, 40, 40},
      {"deleted_in_ours.txt", "Conflict", {}, {}, {}, 80, {}, 80},
      {"ours_only.txt", "OnlyInOurs", {}, {}, {}, 40, 40, 40},
      {"added_in_theirs.txt", "OnlyInTheirs", {}, {}, {}, {}, {}, 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const MergeFilePreview* file = find_file(*preview, row.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, row.status);
    EXPECT_TRUE(file->cut);
    EXPECT_EQ(file->base_content, row.base);
    EXPECT_EQ(file->ours_content, row.ours);
    EXPECT_EQ(file->theirs_content, row.theirs);
    EXPECT_EQ(file->merged_content, std::nullopt);
    // A cut record carries no base64 for any side or for the merge.
    for (const auto* base64 : {&file->base_content_base64, &file->ours_content_base64, &file->theirs_content_base64,
                               &file->merged_content_base64}) {
      EXPECT_EQ(*base64, std::nullopt);
    }
    EXPECT_EQ(file->base_size, row.base_size);
    EXPECT_EQ(file->ours_size, row.ours_size);
    EXPECT_EQ(file->theirs_size, row.theirs_size);
  }
  // A text conflict shows its conflicting region instead of a first part.
  const MergeFilePreview* conflict = find_file(*preview, "conflict.txt");
  ASSERT_NE(conflict, nullptr);
  ASSERT_TRUE(conflict->regions.has_value());
  const repo::MergeRegions regions{{{{1, "b1 line\nb2 line\nb3 line\nb4 line\n"},
                                      {1, "o1 line\nb2 line\nb3 line\nb4 line\n"},
                                      {1, "t1 line\nb2 line\nb3 line\nb4 line\n"}}},
                                    0,
                                    {5, 5, 5}};
  EXPECT_EQ(*conflict->regions, regions);
  // So does a text changed on one line and deleted on the other, its changes against the base
  // beside an empty deleted side.
  const MergeFilePreview* deleted = find_file(*preview, "deleted_in_ours.txt");
  ASSERT_NE(deleted, nullptr);
  ASSERT_TRUE(deleted->regions.has_value());
  // The deleted side gives an empty part numbered 1 and a line count of 0; base and theirs have 10
  // lines each.
  EXPECT_EQ(*deleted->regions, (repo::MergeRegions{{{{1, "b1 line\nb2 line\nb3 line\nb4 line\n"},
                                                       {1, ""},
                                                       {1, "t1 line\nb2 line\nb3 line\nb4 line\n"}}},
                                                     0,
                                                     {10, 0, 10}}));
  // No regions for a non-text conflict, for a conflict of text against non-text, or for a file
  // without a conflict.
  for (const char* path : {"binary.bin", "mixed.txt", "ours_only.txt"}) {
    EXPECT_FALSE(find_file(*preview, path)->regions.has_value()) << path;
  }
  // Only the text merge has blocks to pick from.
  ASSERT_TRUE(conflict->blocks.has_value());
  EXPECT_EQ(*conflict->blocks, (std::vector<repo::MergeBlock>{{{1, 1}, {1, 1}, {1, 1}}}));
  for (const char* path : {"binary.bin", "mixed.txt", "deleted_in_ours.txt"}) {
    EXPECT_FALSE(find_file(*preview, path)->blocks.has_value()) << path;
  }
  // Under the limit a file keeps its whole text and merged markers, and records no sizes.
  const MergeFilePreview* small = find_file(*preview, "small.txt");
  ASSERT_NE(small, nullptr);
  EXPECT_FALSE(small->cut);
  EXPECT_EQ(small->ours_content, "o\n");
  EXPECT_EQ(small->merged_content, "<<<<<<<\no\n|||||||\nb\n=======\nt\n>>>>>>>\n");
  EXPECT_EQ(small->base_size, std::nullopt);
}

// A crossed history whose two lowest common ancestors changed the log and the other file apart:
// both files' base is made, in no store, and what the cut records show of it is the made text.
TEST(MergePreview, ACutConflictOverAMadeBaseShowsTheMadeText) {
  MergeRepo repo;
  auto log = [](const char* first, const char* fourth, const char* last) {
    std::string out = std::string(first) + "\n";
    for (int i = 2; i <= 7; ++i) {
      out += i == 4 ? std::string(fourth) + "\n" : "line " + std::to_string(i) + " of the log\n";
    }
    return out + last + "\n";
  };
  const std::string r = repo.commit({{"log", log("l1", "line 4 of the log", "l8")}, {"gone", log("g1", "g4", "g8")}}, {});
  const std::string a = repo.commit({{"log", log("A", "line 4 of the log", "l8")}, {"gone", log("GA", "g4", "g8")}}, {r});
  const std::string b = repo.commit({{"log", log("l1", "line 4 of the log", "B")}, {"gone", log("g1", "g4", "GB")}}, {r});
  const std::string k1 = repo.commit({{"log", log("A", "k1", "B")}, {"gone", log("GA", "g4", "GB")}}, {a, b});
  const std::string k2 = repo.commit({{"log", log("A", "k2", "B")}, {"gone", log("GA", "g4", "GB")}}, {b, a});
  const std::string source = repo.commit({{"log", log("A", "k1", "B")}, {"gone", log("GA", "s", "GB")}}, {k1});
  const std::string target = repo.commit({{"log", log("A", "k2", "B")}}, {k2});
  const repo::MergePreviewLimits limits{100, 16};
  auto preview = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  // Both lowest common ancestors are reported, a before b.
  EXPECT_EQ(preview->merge_bases, (std::vector<std::string>{a, b}));

  const std::string made_log = log("A", "line 4 of the log", "B");
  const MergeFilePreview* conflict = find_file(*preview, "log");
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->status, "Conflict");
  EXPECT_TRUE(conflict->cut);
  EXPECT_FALSE(conflict->base_conflicted);
  // base_size is the length of the made text, not of any stored blob.
  EXPECT_EQ(conflict->base_size, made_log.size());
  ASSERT_TRUE(conflict->regions.has_value());
  ASSERT_EQ(conflict->regions->carried.size(), 1u);
  const std::string context_before = "A\nline 2 of the log\nline 3 of the log\n";
  const std::string context_after = "line 5 of the log\nline 6 of the log\nline 7 of the log\n";
  EXPECT_EQ(conflict->regions->carried[0].base,
            (repo::MergeRegionSide{1, context_before + "line 4 of the log\n" + context_after}));
  EXPECT_EQ(conflict->regions->carried[0].ours, (repo::MergeRegionSide{1, context_before + "k2\n" + context_after}));

  // Deleted by the target, changed by the source since the made base: the change against the
  // made text, beside the deleted side's empty part.
  const std::string made_gone = log("GA", "g4", "GB");
  const MergeFilePreview* gone = find_file(*preview, "gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->status, "Conflict");
  EXPECT_TRUE(gone->cut);
  EXPECT_EQ(gone->base_size, made_gone.size());
  EXPECT_EQ(gone->ours_size, std::nullopt);
  ASSERT_TRUE(gone->regions.has_value());
  ASSERT_EQ(gone->regions->carried.size(), 1u);
  const std::string gone_before = "GA\nline 2 of the log\nline 3 of the log\n";
  EXPECT_EQ(gone->regions->carried[0].base, (repo::MergeRegionSide{1, gone_before + "g4\n" + context_after}));
  EXPECT_EQ(gone->regions->carried[0].ours, (repo::MergeRegionSide{1, ""}));
  EXPECT_EQ(gone->regions->carried[0].theirs, (repo::MergeRegionSide{1, gone_before + "s\n" + context_after}));
}

// The limit is one mebibyte of the three sides together.
TEST(MergePreview, CutsAboveOneMebibyte) {
  // rest = max - 2 * third, so rest + third + third is exactly the limit whatever remainder the
  // division by 3 leaves.
  const std::uint64_t third = repo::k_merge_full_file_max_bytes / 3;
  const std::uint64_t rest = repo::k_merge_full_file_max_bytes - 2 * third;
  const struct {
    const char* name;
    std::uint64_t extra;
    bool cut;
  } rows[] = {{"exactly the limit", 0, false}, {"one byte more", 1, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    // Only ours grows by extra; base and theirs stay fixed.
    const std::string ours(third + row.extra, 'o');
    const std::string base = repo.commit({{"f", std::string(rest, 'b')}}, {});
    const std::string target = repo.commit({{"f", ours}}, {base});
    const std::string source = repo.commit({{"f", std::string(third, 't')}}, {base});
    auto preview = repo::build_merge_preview(repo.root(), source, target);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    const MergeFilePreview& file = preview->files.at(0);
    EXPECT_EQ(file.status, "Conflict");
    EXPECT_EQ(file.cut, row.cut);
    EXPECT_EQ(file.merged_content.has_value(), !row.cut);
    // One long line on each side: its one region is too big for the budget, so a cut record
    // shows each side's first part instead of an empty list.
    EXPECT_EQ(file.ours_content, row.cut ? ours.substr(0, repo::k_merge_first_part_bytes) : ours);
    EXPECT_FALSE(file.regions.has_value());
  }
}

// Makes count lines, each the same log-like prefix followed by its 0-based index and end. Each
// line is unique, and the same index gives the same text in every copy, so changed copies line up
// with the base.
std::vector<std::string> numbered_lines(int count, const std::string& end = "\n") {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    lines.push_back("2026-12-05 12:42 INFO worker-3 handled request " + std::to_string(i) + end);
  }
  return lines;
}

// Joins lines[from, to), with to clipped to the size; a from at or past the end gives an empty
// string. For example joined(lines, 7, 14) is the seven lines with indexes 7 to 13.
std::string joined(const std::vector<std::string>& lines, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::string out;
  for (std::size_t i = from; i < std::min(to, lines.size()); ++i) {
    out += lines[i];
  }
  return out;
}

// Returns a copy in which each listed 0-based index is replaced by "<side> changed line <i>\n".
// The replacement always ends in "\n", even when the other lines end in CR LF. Every index must be
// below lines.size().
std::vector<std::string> changed(std::vector<std::string> lines, const std::vector<std::size_t>& at,
                                 const std::string& side) {
  for (const std::size_t i : at) {
    lines[i] = side + " changed line " + std::to_string(i) + "\n";
  }
  return lines;
}

// The sections of each conflict block of a merged text, as ours, base, theirs.
std::vector<std::array<std::string, 3>> written_blocks(const std::string& merged) {
  std::vector<std::array<std::string, 3>> blocks;
  // -1 means outside any block.
  int section = -1;
  std::size_t at = 0;
  while (at < merged.size()) {
    // When the last line has no "\n", find returns npos and the min with size-1 makes end equal to
    // size, so the final piece is still taken.
    const std::size_t end = std::min(merged.find('\n', at), merged.size() - 1) + 1;
    const std::string line = merged.substr(at, end - at);
    at = end;
    if (line == "<<<<<<<\n") {
      blocks.emplace_back();
      section = 0;
    } else if (line == "|||||||\n" || line == "=======\n") {
      ++section;
    } else if (line == ">>>>>>>\n") {
      section = -1;
    } else if (section >= 0) {
      blocks.back()[static_cast<std::size_t>(section)] += line;
    }
  }
  return blocks;
}

// At the real limits: a 2 MB log whose two lines of versions change the same lines at 10 %, 50 %
// and 90 % shows those three places, in each side, with three lines around each.
TEST(MergePreview, ShowsTheConflictingRegionsOfABigLog) {
  MergeRepo repo;
  // 40,000 lines with conflicts at indexes 4,000, 20,000 and 36,000, where each side makes its own
  // change.
  const std::vector<std::string> lines = numbered_lines(40'000);
  const std::vector<std::size_t> at = {4'000, 20'000, 36'000};
  const std::vector<std::string> ours_lines = changed(lines, at, "ours");
  const std::vector<std::string> theirs_lines = changed(lines, at, "theirs");
  const std::string base_text = joined(lines);
  const std::string ours_text = joined(ours_lines);
  const std::string theirs_text = joined(theirs_lines);
  // Ensures the three sides pass the default limit, so the record is cut.
  ASSERT_GT(base_text.size() * 3, repo::k_merge_full_file_max_bytes);
  const std::string base = repo.commit({{"server.log", base_text}}, {});
  const std::string target = repo.commit({{"server.log", ours_text}}, {base});
  const std::string source = repo.commit({{"server.log", theirs_text}}, {base});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  const MergeFilePreview& file = preview->files.at(0);
  EXPECT_TRUE(file.cut);
  EXPECT_EQ(file.conflicts, 3U);
  // A cut text conflict that carries regions carries no first parts.
  EXPECT_EQ(file.base_content, std::nullopt);
  EXPECT_EQ(file.ours_content, std::nullopt);
  EXPECT_EQ(file.theirs_content, std::nullopt);
  ASSERT_TRUE(file.regions.has_value());
  EXPECT_EQ(file.regions->left_out, 0U);
  EXPECT_EQ(file.regions->line_counts, (repo::MergeSideLineCounts{40'000, 40'000, 40'000}));
  ASSERT_EQ(file.regions->carried.size(), at.size());
  // The merge's own blocks, found in its text: each region holds its block after three lines.
  const auto blocks =
      written_blocks(lirn_gui_lib::engine::merge::three_way_merge_file(base_text, ours_text, theirs_text).bytes);
  ASSERT_EQ(blocks.size(), at.size());
  for (std::size_t k = 0; k < at.size(); ++k) {
    SCOPED_TRACE(at[k]);
    const repo::MergeConflictRegion& region = file.regions->carried[k];
    const std::size_t from = at[k] - 3;
    const std::size_t to = at[k] + 4;
    EXPECT_EQ(region.base, (repo::MergeRegionSide{from + 1, joined(lines, from, to)}));
    EXPECT_EQ(region.ours, (repo::MergeRegionSide{from + 1, joined(ours_lines, from, to)}));
    EXPECT_EQ(region.theirs, (repo::MergeRegionSide{from + 1, joined(theirs_lines, from, to)}));
    // The context before the block is the same on every side, so each side's block starts right
    // after it.
    const std::string context = joined(lines, from, at[k]);
    EXPECT_EQ(region.ours.text.substr(context.size(), blocks[k][0].size()), blocks[k][0]);
    EXPECT_EQ(region.base.text.substr(context.size(), blocks[k][1].size()), blocks[k][1]);
    EXPECT_EQ(region.theirs.text.substr(context.size(), blocks[k][2].size()), blocks[k][2]);
  }
}

// Regions around the blocks of small files, with the cut limit lowered so they take the cut form.
TEST(MergePreview, CutsEachConflictWithItsContextLines) {
  using Side = repo::MergeRegionSide;
  using Region = repo::MergeConflictRegion;
  const std::vector<std::string> lines = numbered_lines(80);
  // The side of a region covering the 0-based range [from, to) of of, numbered from from+1.
  const auto part = [](const std::vector<std::string>& of, std::size_t from, std::size_t to) {
    return Side{from + 1, joined(of, from, to)};
  };
  // Takes the same range on base, ours and theirs, which holds when neither side changed the line
  // count.
  const auto region_at = [&](const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                             std::size_t from, std::size_t to) {
    return Region{part(lines, from, to), part(ours, from, to), part(theirs, from, to)};
  };
  // Changes at 10 and 16 have overlapping context; at 30 and 37 their context lines meet; at 50
  // and 58 one unchanged line lies between their contexts, so they stay apart.
  const std::vector<std::size_t> near = {10, 16, 30, 37, 50, 58};
  // Worked ranges: 10 and 16 give 7-13 and 13-19, which join into 7-19. 30 and 37 give 27-33 and
  // 34-40, which join into 27-40. 50 and 58 give 47-53 and 55-61 and stay apart.
  const auto near_ours = changed(lines, near, "ours");
  const auto near_theirs = changed(lines, near, "theirs");
  // Changes on the first and last lines, indexes 0 and 79: their context is clipped to 0-3 and
  // 76-79.
  const auto ends_ours = changed(lines, {0, 79}, "ours");
  const auto ends_theirs = changed(lines, {0, 79}, "theirs");
  // ours inserts two lines before index 40 and theirs one, with no base line between the inserted
  // lines.
  std::vector<std::string> inserted_ours = lines;
  inserted_ours.insert(inserted_ours.begin() + 40, {"ours added 1\n", "ours added 2\n"});
  std::vector<std::string> inserted_theirs = lines;
  inserted_theirs.insert(inserted_theirs.begin() + 40, "theirs added\n");
  // Twenty CR LF lines. Each variant replaces the last line with one that has no end, and theirs
  // also changes index 17, which lies inside the last line's context.
  const std::vector<std::string> crlf = numbered_lines(20, "\r\n");
  std::vector<std::string> crlf_base = crlf;
  crlf_base.back() = "last line without an end";
  std::vector<std::string> crlf_ours = crlf;
  crlf_ours.back() = "ours last line";
  std::vector<std::string> crlf_theirs = crlf;
  crlf_theirs.back() = "theirs last line";
  crlf_theirs[17] = "theirs changed line 17\r\n";
  // Changes at 10, 30 and 50 give contexts 7-13, 27-33 and 47-53, far apart, so three regions.
  const std::vector<std::size_t> apart = {10, 30, 50};
  const auto apart_ours = changed(lines, apart, "ours");
  const auto apart_theirs = changed(lines, apart, "theirs");
  // The bytes of seven base lines, about one side of one region; the byte-budget row allows four
  // times that, which fits one region's three sides but not two regions.
  const std::size_t seven_lines = joined(lines, 7, 14).size();

  const struct {
    const char* name;
    std::string base, ours, theirs;
    repo::MergeRegionBudget budget;
    std::vector<Region> regions;
    std::uint64_t left_out;
    repo::MergeSideLineCounts counts;
  } rows[] = {
      {"context stops at the file's start and end", joined(lines), joined(ends_ours), joined(ends_theirs), {},
       {region_at(ends_ours, ends_theirs, 0, 4), region_at(ends_ours, ends_theirs, 76, 80)}, 0, {80, 80, 80}},
      {"overlapping and meeting contexts are joined", joined(lines), joined(near_ours), joined(near_theirs), {},
       {region_at(near_ours, near_theirs, 7, 20), region_at(near_ours, near_theirs, 27, 41),
        region_at(near_ours, near_theirs, 47, 54), region_at(near_ours, near_theirs, 55, 62)},
       0, {80, 80, 80}},
      {"an insertion against nothing: the base holds only context", joined(lines), joined(inserted_ours),
       joined(inserted_theirs), {},
       {{part(lines, 37, 43), part(inserted_ours, 37, 45), part(inserted_theirs, 37, 44)}}, 0, {80, 82, 81}},
      {"an empty base", "", joined(lines, 0, 2), joined(lines, 5, 6), {},
       {{{1, ""}, part(lines, 0, 2), {1, joined(lines, 5, 6)}}}, 0, {0, 2, 1}},
      {"CR LF lines and a last line without an end", joined(crlf_base), joined(crlf_ours), joined(crlf_theirs), {},
       {{part(crlf_base, 16, 20), part(crlf_ours, 16, 20), part(crlf_theirs, 16, 20)}}, 0, {20, 20, 20}},
      {"the region count is reached", joined(lines), joined(apart_ours), joined(apart_theirs), {2, 1u << 20},
       {region_at(apart_ours, apart_theirs, 7, 14), region_at(apart_ours, apart_theirs, 27, 34)}, 1, {80, 80, 80}},
      {"the byte budget is reached", joined(lines), joined(apart_ours), joined(apart_theirs), {100, 4 * seven_lines},
       {region_at(apart_ours, apart_theirs, 7, 14)}, 2, {80, 80, 80}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    const std::string base = repo.commit({{"f.log", row.base}}, {});
    const std::string target = repo.commit({{"f.log", row.ours}}, {base});
    const std::string source = repo.commit({{"f.log", row.theirs}}, {base});
    // 10 and 16 put every file here above the limit, so each takes the cut form. The row's budget
    // then replaces the region budget; {} gives a budget with its default member values.
    repo::MergePreviewLimits limits{10, 16};
    limits.region_budget = row.budget;
    auto preview = repo::build_merge_preview(repo.root(), source, target, limits);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    const MergeFilePreview& file = preview->files.at(0);
    EXPECT_EQ(file.status, "Conflict");
    EXPECT_TRUE(file.cut);
    EXPECT_EQ(file.ours_content, std::nullopt);
    ASSERT_TRUE(file.regions.has_value());
    EXPECT_EQ(file.regions->carried, row.regions);
    EXPECT_EQ(file.regions->left_out, row.left_out);
    EXPECT_EQ(file.regions->line_counts, row.counts);
  }
}

TEST(MergePreview, ShowsTheFirstPartsWhenNotEvenTheFirstRegionFits) {
  const std::vector<std::string> lines = numbered_lines(80);
  const std::vector<std::size_t> apart = {10, 30, 50};
  MergeRepo repo;
  const std::string base = repo.commit({{"f.log", joined(lines)}}, {});
  const std::string target = repo.commit({{"f.log", joined(changed(lines, apart, "ours"))}}, {base});
  const std::string source = repo.commit({{"f.log", joined(changed(lines, apart, "theirs"))}}, {base});
  repo::MergePreviewLimits limits{10, 16};
  // The budget allows 100 regions but only the bytes of seven base lines, less than one region's
  // three sides. No region is carried, and the record falls back to 16-byte first parts.
  limits.region_budget = {100, joined(lines, 7, 14).size()};
  auto preview = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  const MergeFilePreview& file = preview->files.at(0);
  EXPECT_FALSE(file.regions.has_value());
  EXPECT_EQ(file.base_content, joined(lines).substr(0, 16));
}

// Conflicts a few lines apart all through a file (a table redrawn on both sides) would join into
// one region as large as the file, too large to carry: regions stop growing at their line cap and
// follow one another without showing a line twice.
TEST(MergePreview, DenseConflictsAreSplitIntoRegionsOfBoundedLength) {
  const std::vector<std::string> lines = numbered_lines(1000);
  std::vector<std::size_t> every_fifth;
  // Changes at indexes 2, 7, ..., 997, 200 in all, with four unchanged lines between each; with
  // three context lines on each side, their contexts all overlap.
  for (std::size_t i = 2; i < lines.size(); i += 5) {
    every_fifth.push_back(i);
  }
  MergeRepo repo;
  const std::string base = repo.commit({{"table.csv", joined(lines)}}, {});
  const std::string target = repo.commit({{"table.csv", joined(changed(lines, every_fifth, "ours"))}}, {base});
  const std::string source = repo.commit({{"table.csv", joined(changed(lines, every_fifth, "theirs"))}}, {base});
  // 10 and 16 cut the file, and the default region budget applies.
  auto preview = repo::build_merge_preview(repo.root(), source, target,
                                           repo::MergePreviewLimits{10, 16});
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  const MergeFilePreview& file = preview->files.at(0);
  ASSERT_TRUE(file.regions.has_value());
  const auto& regions = file.regions->carried;
  EXPECT_GT(regions.size(), 1U);
  EXPECT_EQ(file.regions->left_out, 0U);
  const auto line_count = [](const std::string& text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  };
  // next is the first line after the previous region's ours text; a region starting below it would
  // show a line twice.
  std::uint64_t next = 1;
  std::string ours_shown;
  for (const auto& region : regions) {
    EXPECT_LE(line_count(region.ours.text), repo::k_merge_region_max_lines);
    EXPECT_GE(region.ours.line, next) << "a line shown twice";
    next = region.ours.line + line_count(region.ours.text);
    ours_shown += region.ours.text;
  }
  // Every changed line appears in some region, so splitting drops none.
  for (const std::size_t i : every_fifth) {
    EXPECT_NE(ours_shown.find("ours changed line " + std::to_string(i) + "\n"), std::string::npos) << i;
  }
}

// The lines of a 200-line note, numbered from 1, with some of them changed by one side.
std::string note(const std::vector<int>& changed_lines, const std::string& side) {
  std::string out;
  for (int line = 1; line <= 200; ++line) {
    const bool changed = std::find(changed_lines.begin(), changed_lines.end(), line) != changed_lines.end();
    out += (changed ? side + " note " : "note ") + std::to_string(line) + "\n";
  }
  return out;
}

// A conflict from a text merge names its blocks as the merge found them (1-based lines; a side
// without lines in a block names the line after it), and how many changes of each side merged
// cleanly: what a whole-file pick of the other side would drop.
TEST(MergePreview, NamesTheBlocksOfATextConflictAndTheCleanChangesOfEachSide) {
  using Block = repo::MergeBlock;
  const struct {
    const char* name;
    std::string base, ours, theirs;
    std::vector<Block> blocks;
    std::uint64_t from_ours, from_theirs;
  } rows[] = {
      {"target changed lines 10 and 150, source 10 and 80", note({}, ""), note({10, 150}, "target"),
       note({10, 80}, "source"), {{{10, 1}, {10, 1}, {10, 1}}}, 1, 1},
      {"blocks at the start and the end, a clean change of the source between", "a\nb\nc\nd\ne\n",
       "A\nb\nc\nd\nE1\n", "X\nb\nC\nd\nE2\n", {{{1, 1}, {1, 1}, {1, 1}}, {{5, 1}, {5, 1}, {5, 1}}}, 0, 1},
      {"a side without lines in the block", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", {{{2, 1}, {2, 0}, {2, 1}}}, 0,
       0},
      {"CR LF lines", "a\r\nb\r\nc\r\n", "a\r\nX\r\nc\r\n", "a\r\nY\r\nc\r\n", {{{2, 1}, {2, 1}, {2, 1}}}, 0, 0},
      {"a last line without an end", "a\nb\nc", "A\nb\nX", "a\nb\nY", {{{3, 1}, {3, 1}, {3, 1}}}, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    const std::string base = repo.commit({{"notes.txt", row.base}}, {});
    const std::string target = repo.commit({{"notes.txt", row.ours}}, {base});
    const std::string source = repo.commit({{"notes.txt", row.theirs}}, {base});
    auto preview = repo::build_merge_preview(repo.root(), source, target);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    const MergeFilePreview& file = preview->files.at(0);
    EXPECT_EQ(file.status, "Conflict");
    EXPECT_EQ(file.conflicts, row.blocks.size());
    EXPECT_EQ(file.blocks, row.blocks);
    EXPECT_EQ(file.clean_from_ours, row.from_ours);
    EXPECT_EQ(file.clean_from_theirs, row.from_theirs);
  }
}

// A cut record names every block, also those its regions leave out.
TEST(MergePreview, NamesEveryBlockOfACutConflict) {
  MergeRepo repo;
  const std::vector<std::string> lines = numbered_lines(40'000);
  const std::vector<std::size_t> at = {4'000, 20'000, 36'000};
  std::vector<std::string> ours_lines = changed(lines, at, "ours");
  std::vector<std::string> theirs_lines = changed(lines, at, "theirs");
  // Extra one-sided changes far from the conflicts: ours at 100 and 30,000, theirs at 10,000,
  // 25,000 and 39,999. They merge cleanly and are counted as 2 and 3.
  ours_lines = changed(ours_lines, {100, 30'000}, "ours");
  theirs_lines = changed(theirs_lines, {10'000, 25'000, 39'999}, "theirs");
  const std::string base = repo.commit({{"server.log", joined(lines)}}, {});
  const std::string target = repo.commit({{"server.log", joined(ours_lines)}}, {base});
  const std::string source = repo.commit({{"server.log", joined(theirs_lines)}}, {base});
  repo::MergePreviewLimits limits;
  // Only one region is carried, so two conflicts are left out; otherwise the default limits apply,
  // and they cut this file.
  limits.region_budget.max_count = 1;
  auto preview = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  const MergeFilePreview& file = preview->files.at(0);
  ASSERT_TRUE(file.cut);
  ASSERT_TRUE(file.regions.has_value());
  EXPECT_EQ(file.regions->left_out, 2U);
  std::vector<repo::MergeBlock> blocks;
  // One block per conflict, at 1-based line index+1, with one line on each side.
  for (const std::size_t line : at) {
    blocks.push_back({{line + 1, 1}, {line + 1, 1}, {line + 1, 1}});
  }
  EXPECT_EQ(file.blocks, blocks);
  EXPECT_EQ(file.clean_from_ours, 2U);
  EXPECT_EQ(file.clean_from_theirs, 3U);
}

// Conflicts that no text merge made have nothing to pick block by block.
TEST(MergePreview, ConflictsThatNoTextMergeMadeHaveNoBlocks) {
  MergeRepo repo;
  // Two bytes, the second a NUL, which the explicit length keeps.
  const std::string binary("\xff\x00", 2);
  const std::string base =
      repo.commit({{"binary_side", "a\n"}, {"deleted_in_ours", "a\n"}, {"deleted_in_theirs", "a\n"}}, {});
  const std::string target = repo.commit(
      {{"binary_side", binary}, {"deleted_in_theirs", "o\n"}, {"added_on_both", "o\n"}}, {base});
  const std::string source = repo.commit(
      {{"binary_side", "t\n"}, {"deleted_in_ours", "t\n"}, {"added_on_both", "t\n"}}, {base});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  // Four paths: binary_side (text against non-text), deleted_in_ours, deleted_in_theirs, and
  // added_on_both, which has no base.
  ASSERT_EQ(preview->files.size(), 4U);
  // A file deleted on one line counts the other line's changes instead (one group here).
  const struct {
    const char* path;
    std::uint64_t from_ours, from_theirs;
    bool deleted;
  } rows[] = {{"added_on_both", 0, 0, false},
              {"binary_side", 0, 0, false},
              {"deleted_in_ours", 0, 1, true},
              {"deleted_in_theirs", 1, 0, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const MergeFilePreview* file = find_file(*preview, row.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, "Conflict");
    EXPECT_FALSE(file->blocks.has_value());
    EXPECT_EQ(file->clean_from_ours, row.from_ours);
    EXPECT_EQ(file->clean_from_theirs, row.from_theirs);
    EXPECT_EQ(file->deleted_on_one_line, row.deleted);
  }
}

// A big text changed deep inside on one line and deleted on the other: the record shows the
// change with its context against the base, not the first 64 KiB of each side.
TEST(MergePreview, ShowsTheChangeOfAFileDeletedOnTheOtherLine) {
  // 30,000 lines, so the base plus the edited text pass the default limit.
  const std::vector<std::string> lines = numbered_lines(30'000);
  // Two changes whose context lines do not meet stay two regions: the empty side joins nothing.
  const std::vector<std::string> edited = changed(lines, {8'000, 8'020}, "kept");
  const std::string base_text = joined(lines);
  const std::string edited_text = joined(edited);
  ASSERT_GT(base_text.size() + edited_text.size(), repo::k_merge_full_file_max_bytes);
  const auto part = [](const std::vector<std::string>& of, std::size_t line) {
    return repo::MergeRegionSide{line - 2, joined(of, line - 3, line + 4)};
  };
  // The deleted side's part: empty text numbered 1.
  const repo::MergeRegionSide nothing{1, ""};
  const struct {
    const char* name;
    bool ours_deleted;
    std::vector<repo::MergeConflictRegion> regions;
    repo::MergeSideLineCounts counts;
  } rows[] = {
      {"deleted by the target",
       true,
       {{part(lines, 8'000), nothing, part(edited, 8'000)}, {part(lines, 8'020), nothing, part(edited, 8'020)}},
       {30'000, 0, 30'000}},
      {"deleted by the source",
       false,
       {{part(lines, 8'000), part(edited, 8'000), nothing}, {part(lines, 8'020), part(edited, 8'020), nothing}},
       {30'000, 30'000, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeRepo repo;
    // other has a different content in every commit, so each commit holds a file besides big.txt;
    // only big.txt is checked.
    const Files kept = {{"big.txt", edited_text}, {"other", row.ours_deleted ? "o" : "t"}};
    const Files gone = {{"other", "x"}};
    const std::string base = repo.commit({{"big.txt", base_text}}, {});
    // ours_deleted picks which side drops big.txt: the target (ours) or the source (theirs).
    const std::string target = repo.commit(row.ours_deleted ? gone : kept, {base});
    const std::string source = repo.commit(row.ours_deleted ? kept : gone, {base});
    auto preview = repo::build_merge_preview(repo.root(), source, target);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    const MergeFilePreview* file = find_file(*preview, "big.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->status, "Conflict");
    EXPECT_TRUE(file->cut);
    EXPECT_EQ(file->base_content, std::nullopt);
    EXPECT_EQ(file->ours_content, std::nullopt);
    EXPECT_EQ(file->theirs_content, std::nullopt);
    ASSERT_TRUE(file->regions.has_value());
    EXPECT_EQ(file->regions->carried, row.regions);
    EXPECT_EQ(file->regions->left_out, 0U);
    EXPECT_EQ(file->regions->line_counts, row.counts);
    // A change against a deletion is not a text merge, so there are no blocks.
    EXPECT_FALSE(file->blocks.has_value());
  }
}

// Sides that are not text are known by their first bytes: the rest of them, damaged in the store
// here, is never read, by the plan or by the record.
TEST(MergePreview, ReadsABinaryConflictOnlyAsFarAsItsFirstPiece) {
  MergeRepo repo;
  // The fixed seed 5 makes the noise the same on every run.
  std::mt19937 random(5);
  const auto noise = [&random] {
    // 2u << 20 is 2 MiB of random bytes per side, far above the limit and not text.
    std::string bytes(2u << 20, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    return bytes;
  };
  const std::string sides[] = {noise(), noise(), noise()};
  const std::string base = repo.commit({{"movie.mp4", sides[0]}}, {});
  const std::string target = repo.commit({{"movie.mp4", sides[1]}}, {base});
  const std::string source = repo.commit({{"movie.mp4", sides[2]}}, {base});
  // put of the same bytes returns the id the commit already uses; cutting its object file in half
  // damages everything past its start.
  for (const std::string& side : sides) {
    const std::string id = repo.put(lirn_gui_lib::engine::ObjectType::Blob, side);
    const auto file = lirn_gui_lib::engine::store::object_path(repo.root(), id);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  }
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  // The whole record is compared. Only path, status, one conflict, cut and the three full sizes
  // are set; every other field keeps its default.
  MergeFilePreview expected;
  expected.path = "movie.mp4";
  expected.status = "Conflict";
  expected.conflicts = 1;
  expected.cut = true;
  expected.base_size = expected.ours_size = expected.theirs_size = 2u << 20;
  EXPECT_EQ(preview->files, std::vector<MergeFilePreview>{expected});
}

TEST(CmdMergePreview, RefusesWhatCannotBeMerged) {
  MergeRepo repo;
  const std::string base = repo.commit({{"f", "b"}}, {});
  const std::string a = repo.commit({{"f", "a"}}, {base});
  const std::string b = repo.commit({{"f", "c"}}, {base});
  const std::string lonely = repo.commit({{"g", "x"}}, {});
  // HEAD resolves to a; b's hash is written to the disabled file followed by a newline.
  repo.set_current(a);
  repo.project().write(".lirn/disabled", b + "\n");

  lirn_test::TempProject no_repo;
  // Outside a repository the command fails before it looks at its specs.
  auto outside = repo::cmd_merge_preview(no_repo.root(), a, base);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message(), "not a lirn repository (.lirn/ not found)");

  // The case names give the order of the checks: equality first, even for a disabled version, then
  // disabling, then the source's resolution before the target's, then the search for a common
  // ancestor. HEAD~9 walks parents from a, which reaches the root after base.
  const struct {
    const char* name;
    std::string source;
    std::string target;
    std::string error;
  } cases[] = {
      {"the same version through two specs", "HEAD", a, "cannot merge a version with itself"},
      {"equality is tested before disabling", b, b, "cannot merge a version with itself"},
      {"disabled source", b, a, "cannot merge disabled versions"},
      {"disabled target", a, b, "cannot merge disabled versions"},
      {"the source is resolved first", "zzzz", "HEAD~9", "object not found: zzzz"},
      {"then the target", a, "HEAD~9", "no ancestor 9 (reached root)"},
      {"unrelated histories", lonely, a, "no common ancestor found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = repo::cmd_merge_preview(repo.root(), c.source, c.target);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error().message(), c.error);
  }

  // A six-character hash prefix resolves to the full base hash. base is an ancestor of a, so the
  // preview reports the source as already merged.
  auto by_prefix = repo::cmd_merge_preview(repo.root(), base.substr(0, 6), "HEAD");
  ASSERT_TRUE(by_prefix.ok()) << by_prefix.error().message();
  EXPECT_TRUE(by_prefix->already_merged);
  EXPECT_EQ(by_prefix->source_hash, base);
  EXPECT_EQ(by_prefix->target_hash, a);
}

}  // namespace

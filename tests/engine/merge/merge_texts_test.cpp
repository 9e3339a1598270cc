// One text conflict's record with every side whole, which the page edits by hand, and the files
// it refuses.
#include "engine/repo/merge_texts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/repo/merge_file.hpp"
#include "engine/repo/merge_records_json.hpp"
#include "merge_test_util.hpp"

namespace {

namespace repo = lirn_gui_lib::engine::repo;
using merge_test::Files;
using merge_test::MergeRepo;
using repo::MergeFilePreview;

std::string numbered_lines(const std::string& tag, int count, const std::string& eol) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    out += tag + " line " + std::to_string(i) + eol;
  }
  return out;
}

// Replaces the 1-based line `line`, together with its '\n', by replacement; a "\r\n" ending is
// replaced whole because the '\r' comes before the '\n'. It assumes the text has at least that
// many '\n'-ended lines.
std::string with_line(std::string text, int line, const std::string& replacement) {
  std::size_t at = 0;
  for (int i = 1; i < line; ++i) {
    at = text.find('\n', at) + 1;
  }
  const std::size_t end = text.find('\n', at) + 1;
  return text.replace(at, end - at, replacement);
}

// Overlapping matches are counted too, since each search resumes one byte past the last match's
// start: "aa" in "aaa" counts 2.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The b, o and t fields keep the files of base, ours and theirs, so tests can compare the returned
// contents against them.
class MergeTexts : public ::testing::Test {
 protected:
  MergeRepo repo;
  std::string target, source;
  Files b, o, t;

  // The base has no parents, and target and source each derive from it; target is made current, so
  // "HEAD" and target name the same version.
  void merge_of(const Files& base_files, const Files& ours, const Files& theirs) {
    b = base_files;
    o = ours;
    t = theirs;
    const std::string base = repo.commit(b, {});
    target = repo.commit(o, {base});
    source = repo.commit(t, {base});
    repo.set_current(target);
  }
};

TEST_F(MergeTexts, ABigTextConflictComesWholeWithItsMarkersAndBlocks) {
  for (const std::string eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol.size());
    const std::string big = numbered_lines("big", 40'000, eol);  // about 600 KB a side: cut elsewhere
    Files base = {{"big.txt", big}, {"small.txt", "one" + eol + "two" + eol}};
    Files ours = base;
    Files theirs = base;
    ours["big.txt"] = with_line(with_line(big, 100, "ours" + eol), 30'000, "ours late" + eol);
    theirs["big.txt"] = with_line(with_line(big, 100, "theirs" + eol), 30'000, "theirs late" + eol);
    ours["small.txt"] = "one" + eol + "ours" + eol;
    theirs["small.txt"] = "one" + eol + "theirs" + eol;
    merge_of(base, ours, theirs);

    auto cut = repo::cmd_merge_file(repo.root(), source, target, "big.txt");
    ASSERT_TRUE(cut.ok()) << cut.error().message();
    ASSERT_TRUE(cut->cut);  // what the page had before it asked for the whole texts
    // "HEAD" resolves to target through set_current, so this asks about the same merge as the cut
    // record above.
    auto whole = repo::cmd_merge_texts(repo.root(), source, "HEAD", "big.txt");
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    EXPECT_FALSE(whole->cut);
    EXPECT_TRUE(whole->loaded);
    EXPECT_FALSE(whole->regions.has_value());
    EXPECT_EQ(whole->status, "Conflict");
    EXPECT_EQ(whole->base_content, b["big.txt"]);
    EXPECT_EQ(whole->ours_content, o["big.txt"]);
    EXPECT_EQ(whole->theirs_content, t["big.txt"]);
    EXPECT_EQ(whole->blocks, cut->blocks);
    ASSERT_TRUE(whole->blocks && whole->blocks->size() == 2);
    EXPECT_EQ(whole->clean_from_ours, cut->clean_from_ours);
    ASSERT_TRUE(whole->merged_content);
    const std::string& merged = *whole->merged_content;
    EXPECT_EQ(count_of(merged, "<<<<<<<"), 2U);
    EXPECT_EQ(merged.substr(0, 99 * (big.find(eol) + eol.size())), big.substr(0, 99 * (big.find(eol) + eol.size())));
    const std::string tail = numbered_lines("big", 40'000, eol).substr(big.rfind("big line 30001"));
    EXPECT_EQ(merged.substr(merged.size() - tail.size()), tail);
    // With "\r\n", every '\n' must follow a '\r', so no bare line ending was introduced; with "\n"
    // the check holds trivially.
    EXPECT_EQ(count_of(merged, eol == "\n" ? "\n" : "\r\n"), count_of(merged, "\n"));
    // All sides are text here, so none of the Base64 fields carry a value.
    for (const char* base64 : {"baseContentBase64", "oursContentBase64", "theirsContentBase64", "mergedContentBase64"}) {
      EXPECT_TRUE(repo::to_json(*whole).at(base64).is_null()) << base64;
    }

    // Below the cut size the record is lirn_merge_file's own, key for key.
    auto small_file = repo::cmd_merge_file(repo.root(), source, target, "small.txt");
    auto small_texts = repo::cmd_merge_texts(repo.root(), source, target, "small.txt");
    ASSERT_TRUE(small_file.ok() && small_texts.ok());
    EXPECT_EQ(repo::to_json(*small_texts).dump(), repo::to_json(*small_file).dump());
  }
}

TEST_F(MergeTexts, RefusesWhatIsNoTextConflictAndSidesPastTheLimit) {
  constexpr std::size_t limit = repo::k_merge_texts_max_side_bytes;
  static_assert(limit == 16u << 20);
  // Unique lines padded to 32 bytes, so a side is exactly the size asked for.
  const auto sized = [](std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = 0; text.size() + 32 <= bytes; ++i) {
      std::string line = "line " + std::to_string(i);
      line.resize(31, '.');
      text += line + "\n";
    }
    text.resize(bytes, 'x');
    return text;
  };
  const std::string at_limit = sized(limit);
  const std::string past_limit = sized(limit + 1);
  // Each file meets one case: auto.txt merges cleanly, only_ours.txt changes on one side, bin.dat
  // is not text on any side, bin_side.txt is not text only on theirs, huge.txt is one byte past
  // the limit, and edge.txt is exactly at it.
  merge_of({{"auto.txt", "a\nb\nc\n"}, {"bin.dat", "\xff base"}, {"bin_side.txt", "base\n"},
            {"edge.txt", "base\n"}, {"huge.txt", "base\n"}, {"only_ours.txt", "x\n"}},
           {{"auto.txt", "A\nb\nc\n"}, {"bin.dat", "\xff ours"}, {"bin_side.txt", "ours\n"},
            {"edge.txt", at_limit}, {"huge.txt", past_limit}, {"only_ours.txt", "y\n"}},
           {{"auto.txt", "a\nb\nC\n"}, {"bin.dat", "\xff theirs"}, {"bin_side.txt", "\xfe theirs\n"},
            {"edge.txt", "theirs\n"}, {"huge.txt", "theirs\n"}, {"only_ours.txt", "x\n"}});

  const struct {
    const char* file;
    const char* error;
  } refused[] = {
      {"auto.txt", "auto.txt is not a text conflict"},
      {"only_ours.txt", "only_ours.txt is not a text conflict"},
      {"bin.dat", "bin.dat is not a text conflict"},
      {"bin_side.txt", "bin_side.txt is not a text conflict"},
      {"huge.txt", "huge.txt is too large to edit here: a side is 16.1 MiB, the limit is 16 MiB"},
      {"none.txt", "no file none.txt in this merge"},
  };
  // none.txt is in none of the three versions.
  for (const auto& row : refused) {
    SCOPED_TRACE(row.file);
    auto answer = repo::cmd_merge_texts(repo.root(), source, target, row.file);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message(), row.error);
  }
  // Naming one version as both sides is refused whatever the file.
  EXPECT_EQ(repo::cmd_merge_texts(repo.root(), target, target, "edge.txt").error().message(),
            "cannot merge a version with itself");

  // A side of exactly the limit is accepted and returned whole, not cut.
  auto edge = repo::cmd_merge_texts(repo.root(), source, target, "edge.txt");
  ASSERT_TRUE(edge.ok()) << edge.error().message();
  EXPECT_FALSE(edge->cut);
  EXPECT_EQ(edge->ours_content, at_limit);
  EXPECT_EQ(edge->theirs_content, "theirs\n");
}

}  // namespace

/*
 * Tests that repo::to_json turns the merge records (preview, file preview, resolution, result,
 * blocks reply) into ordered JSON whose keys keep a fixed order, with null for unset optionals and
 * some keys present only for certain statuses and flags (cut, unloaded, bare, blocks left out,
 * clash, picks). Each test builds a record, dumps it compactly and compares it with the exact
 * text, or searches it for a key run. The last test checks that repo::to_json_text writes the same
 * bytes as a compact dump of the whole preview, across many record forms and counts.
 */
#include "engine/repo/merge_records_json.hpp"

#include <gtest/gtest.h>

namespace {

namespace repo = lirn_gui_lib::engine::repo;

TEST(MergeRecordsJson, UsesCamelCaseKeysInFieldOrderWithNulls) {
  repo::MergeFilePreview file;
  file.path = "a.txt";
  file.status = "Conflict";
  file.conflicts = 2;
  file.ours_content = "o";
  file.theirs_content_base64 = "/w==";
  file.base_conflicted = true;
  // Positional fields: source, target, merge base, merge bases, fast forward, already merged,
  // files, auto-merged count and conflict count. filesLeftOut is not given here and comes out as
  // 0.
  repo::MergePreview preview{"s", "t", "b", {"b", "c"}, false, true, {file}, 0, 1};
  // Set after construction, yet its key comes right after mergeBases, so key order follows the
  // writer, not the construction order.
  preview.merge_bases_over_limit = true;
  // loaded was never set and comes out true, so a fresh record counts as loaded; every unset text
  // and base64 field is written as null rather than left out.
  EXPECT_EQ(repo::to_json(preview).dump(),
            R"({"sourceHash":"s","targetHash":"t","mergeBase":"b","mergeBases":["b","c"],"mergeBasesOverLimit":true,)"
            R"("fastForward":false,)"
            R"("alreadyMerged":true,)"
            R"("files":[{"path":"a.txt","status":"Conflict","conflicts":2,"baseContent":null,"oursContent":"o",)"
            R"("theirsContent":null,"mergedContent":null,"baseContentBase64":null,"oursContentBase64":null,)"
            R"("theirsContentBase64":"/w==","mergedContentBase64":null,"blocks":null,"baseConflicted":true,"clash":null,)"
            R"("loaded":true}],)"
            R"("autoMergedCount":0,"conflictCount":1,"filesLeftOut":0})");
  // Only a conflict says whether its base can be picked.
  file.status = "AutoMerged";
  // Clearing the conflict and its flag must drop the baseConflicted key entirely, not write it as
  // false.
  file.conflicts = 0;
  file.base_conflicted = false;
  EXPECT_EQ(repo::to_json(file).dump().find("baseConflicted"), std::string::npos);

  // Fields are path, choice, content and base64 content; the choice enum is written as a lowercase
  // string.
  const repo::MergeResolution resolution{"a.txt", repo::ResolutionChoice::Merged, "x", std::nullopt};
  EXPECT_EQ(repo::to_json(resolution).dump(),
            R"({"path":"a.txt","choice":"merged","content":"x","contentBase64":null})");

  repo::MergeResult result;
  result.hash = "h";
  result.short_hash = "h";
  result.message = "fast-forward merge";
  result.fast_forward = true;
  result.status.current_hash = "h";
  result.status.short_current = "h";
  // The nested status keeps snake_case keys, unlike the camelCase outer record; empty file lists
  // come out as [] and is_clean as true.
  EXPECT_EQ(repo::to_json(result).dump(),
            R"({"hash":"h","shortHash":"h","message":"fast-forward merge","fastForward":true,"alreadyMerged":false,)"
            R"("status":{"current_hash":"h","short_current":"h","new_files":[],"modified_files":[],)"
            R"("deleted_files":[],"is_clean":true}})");
}

TEST(MergeRecordsJson, ACutRecordEndsInTheSidesSizes) {
  repo::MergeFilePreview file;
  file.path = "big.log";
  file.status = "Conflict";
  file.conflicts = 1;
  file.base_content = "b\n";
  // Only a cut record carries the size keys, placed between mergedContentBase64 and blocks; the
  // unset ours size comes out as null, while the first test's uncut record has no size keys at
  // all.
  file.cut = true;
  file.base_size = 2'000'000;
  file.theirs_size = 3;
  EXPECT_EQ(repo::to_json(file).dump(),
            R"({"path":"big.log","status":"Conflict","conflicts":1,"baseContent":"b\n","oursContent":null,)"
            R"("theirsContent":null,"mergedContent":null,"baseContentBase64":null,"oursContentBase64":null,)"
            R"("theirsContentBase64":null,"mergedContentBase64":null,"baseSize":2000000,"oursSize":null,)"
            R"("theirsSize":3,"blocks":null,"baseConflicted":false,"clash":null,"loaded":true})");

  // The base choice carries no content, so both content keys are null.
  const repo::MergeResolution base{"big.log", repo::ResolutionChoice::Base, std::nullopt, std::nullopt};
  EXPECT_EQ(repo::to_json(base).dump(), R"({"path":"big.log","choice":"base","content":null,"contentBase64":null})");
}

// The regions follow the sizes; the order of every key is what the page reads.
TEST(MergeRecordsJson, ACutTextConflictEndsInItsRegions) {
  repo::MergeFilePreview file;
  file.path = "big.log";
  file.status = "Conflict";
  file.conflicts = 2;
  file.cut = true;
  file.base_size = 2'000'000;
  file.ours_size = 2'000'001;
  file.theirs_size = 2'000'002;
  // One region, then 1 region left out, then the line counts of base, ours and theirs. Region
  // texts pass through verbatim, including a CRLF ending and an empty text.
  file.regions = repo::MergeRegions{{{{38, "b\n"}, {38, "o\r\n"}, {39, ""}}}, 1, {40'000, 40'001, 40'002}};
  EXPECT_EQ(repo::to_json(file).dump(),
            R"({"path":"big.log","status":"Conflict","conflicts":2,"baseContent":null,"oursContent":null,)"
            R"("theirsContent":null,"mergedContent":null,"baseContentBase64":null,"oursContentBase64":null,)"
            R"("theirsContentBase64":null,"mergedContentBase64":null,"baseSize":2000000,"oursSize":2000001,)"
            R"("theirsSize":2000002,"regions":[{"base":{"line":38,"text":"b\n"},"ours":{"line":38,"text":"o\r\n"},)"
            R"("theirs":{"line":39,"text":""}}],"regionsLeftOut":1,)"
            R"("lineCounts":{"base":40000,"ours":40001,"theirs":40002},"blocks":null,"baseConflicted":false,"clash":null,)"
            R"("loaded":true})");

  // Every region over the budget: the keys stay, with an empty list.
  file.regions = repo::MergeRegions{{}, 3, {1, 1, 1}};
  // With an empty region list the regions, regionsLeftOut and lineCounts keys are still written,
  // right after theirsSize.
  const std::string dumped = repo::to_json(file).dump();
  EXPECT_NE(dumped.find(R"("theirsSize":2000002,"regions":[],"regionsLeftOut":3,)"), std::string::npos) << dumped;
}

// A conflict from a text merge names its blocks and the clean changes of each side after every
// other key, whole or cut; only a "Conflict" record has these keys.
TEST(MergeRecordsJson, AConflictEndsInItsBlocksAndCleanCounts) {
  const std::string head =
      R"({"path":"notes.txt","status":"Conflict","conflicts":2,"baseContent":null,"oursContent":null,)"
      R"("theirsContent":null,"mergedContent":null,"baseContentBase64":null,"oursContentBase64":null,)"
      R"("theirsContentBase64":null,"mergedContentBase64":null,)";
  const std::string blocks =
      R"("blocks":[{"base":{"line":1,"count":1},"ours":{"line":1,"count":2},"theirs":{"line":1,"count":1}},)"
      R"({"base":{"line":10,"count":0},"ours":{"line":11,"count":1},"theirs":{"line":10,"count":1}}],)"
      R"("cleanFromOurs":3,"cleanFromTheirs":4,"baseConflicted":false,"clash":null,"loaded":true})";
  repo::MergeFilePreview file;
  file.path = "notes.txt";
  file.status = "Conflict";
  file.conflicts = 2;
  // Each block gives a start line and count per side; a count of 0, as in the base of the second
  // block, is written as is.
  file.blocks = std::vector<repo::MergeBlock>{{{1, 1}, {1, 2}, {1, 1}}, {{10, 0}, {11, 1}, {10, 1}}};
  file.clean_from_ours = 3;
  file.clean_from_theirs = 4;
  // The clean counts follow blocks directly, before baseConflicted.
  EXPECT_EQ(repo::to_json(file).dump(), head + blocks);

  file.cut = true;
  file.base_size = 10;
  file.ours_size = 11;
  file.theirs_size = 12;
  file.regions = repo::MergeRegions{{}, 2, {9, 10, 11}};
  // Cutting adds the sizes and regions ahead of the blocks, and the blocks-and-counts tail stays
  // byte for byte the same.
  EXPECT_EQ(repo::to_json(file).dump(),
            head + R"("baseSize":10,"oursSize":11,"theirsSize":12,"regions":[],"regionsLeftOut":2,)" +
                R"("lineCounts":{"base":9,"ours":10,"theirs":11},)" + blocks);

  // The blocks and clean counts are still set on the record, but an AutoMerged status must hide
  // both keys.
  file.status = "AutoMerged";
  const std::string merged = repo::to_json(file).dump();
  EXPECT_EQ(merged.find("blocks"), std::string::npos) << merged;
  EXPECT_EQ(merged.find("cleanFrom"), std::string::npos) << merged;
}

// A file deleted on one line and changed on the other counts the changes after its null blocks,
// whole or cut alike; an unloaded record keeps only the texts' keys (null), the whole sizes and
// the conflict's keys, whatever else the record held.
TEST(MergeRecordsJson, DeletionCountsAndTheUnloadedForm) {
  repo::MergeFilePreview file;
  file.path = "gone.txt";
  file.status = "Conflict";
  file.conflicts = 1;
  file.base_content = "b\n";
  file.ours_content = "o\n";
  file.deleted_on_one_line = true;
  file.clean_from_ours = 3;
  // With no blocks but deleted_on_one_line set, blocks is null and both clean counts still follow;
  // the unset theirs count comes out as 0.
  EXPECT_EQ(repo::to_json(file).dump(),
            R"({"path":"gone.txt","status":"Conflict","conflicts":1,"baseContent":"b\n","oursContent":"o\n",)"
            R"("theirsContent":null,"mergedContent":null,"baseContentBase64":null,"oursContentBase64":null,)"
            R"("theirsContentBase64":null,"mergedContentBase64":null,"blocks":null,"cleanFromOurs":3,)"
            R"("cleanFromTheirs":0,"baseConflicted":false,"clash":null,"loaded":true})");

  const struct {
    const char* what;
    std::optional<std::vector<repo::MergeBlock>> blocks;
    bool deleted;
    const char* status;
    const char* tail;
  } rows[] = {
      {"deleted on one line", std::nullopt, true, "Conflict",
       R"("blocks":null,"cleanFromOurs":3,"cleanFromTheirs":0,"baseConflicted":false,"clash":null,"loaded":false})"},
      {"binary", std::nullopt, false, "Conflict", R"("blocks":null,"baseConflicted":false,"clash":null,"loaded":false})"},
      {"text merge", std::vector<repo::MergeBlock>{{{2, 1}, {2, 1}, {2, 0}}}, false, "Conflict",
       R"("blocks":[{"base":{"line":2,"count":1},"ours":{"line":2,"count":1},"theirs":{"line":2,"count":0}}],)"
       R"("cleanFromOurs":3,"cleanFromTheirs":0,"baseConflicted":false,"clash":null,"loaded":false})"},
      {"no conflict", std::nullopt, false, "OnlyInTheirs", R"("loaded":false})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from a copy of the loaded deletion record, so clean_from_ours stays 3 and
    // every tail shows it where counts apply.
    repo::MergeFilePreview unloaded = file;
    unloaded.status = row.status;
    unloaded.blocks = row.blocks;
    unloaded.deleted_on_one_line = row.deleted;
    unloaded.loaded = false;
    unloaded.base_content.reset();
    unloaded.ours_content.reset();
    unloaded.theirs_content_base64 = "/w==";  // never shown unloaded, whatever is left behind
    // Regions are set but must not appear unloaded, though the sizes do, even with cut unset.
    unloaded.regions = repo::MergeRegions{{}, 1, {1, 1, 1}};
    unloaded.base_size = 2;
    unloaded.ours_size = 2;
    // Unloaded output keeps only the four plain text keys (all null) and the three sizes, with the
    // unset theirs size null, before the row's tail; the non-conflict row's tail is only loaded.
    EXPECT_EQ(repo::to_json(unloaded).dump(),
              std::string(R"({"path":"gone.txt","status":")") + row.status +
                  R"(","conflicts":1,"baseContent":null,"oursContent":null,"theirsContent":null,)"
                  R"("mergedContent":null,"baseSize":2,"oursSize":2,"theirsSize":null,)" +
                  row.tail);
  }
}

// Past the reply's bound: a clean record, or a conflict where nothing else keeps every conflict
// listed, is bare; a conflict may leave its blocks out (its record fetched gives them); the
// preview counts the clean records it left out.
TEST(MergeRecordsJson, TheFormsPastTheRepliesBound) {
  repo::MergeFilePreview file;
  file.path = "a.txt";
  file.status = "Conflict";
  file.conflicts = 2;
  file.blocks = std::vector<repo::MergeBlock>{{{1, 1}, {1, 1}, {1, 1}}, {{5, 1}, {5, 1}, {5, 1}}};
  file.clean_from_ours = 1;
  file.loaded = false;
  file.base_size = 10;
  file.ours_size = 11;
  file.theirs_size = 12;
  // Leaving blocks out removes the blocks key itself, not just its value, while the clean counts
  // remain.
  file.blocks_left_out = true;
  EXPECT_EQ(repo::to_json(file).dump(),
            R"({"path":"a.txt","status":"Conflict","conflicts":2,"baseContent":null,"oursContent":null,)"
            R"("theirsContent":null,"mergedContent":null,"baseSize":10,"oursSize":11,"theirsSize":12,)"
            R"("cleanFromOurs":1,"cleanFromTheirs":0,"baseConflicted":false,"clash":null,"loaded":false})");
  // Bare overrides everything else on the record: only path, status, conflicts and loaded remain.
  file.bare = true;
  EXPECT_EQ(repo::to_json(file).dump(), R"({"path":"a.txt","status":"Conflict","conflicts":2,"loaded":false})");
  file.status = "OnlyInTheirs";
  file.conflicts = 0;
  EXPECT_EQ(repo::to_json(file).dump(), R"({"path":"a.txt","status":"OnlyInTheirs","conflicts":0,"loaded":false})");

  // The tenth positional field, 7, is filesLeftOut and ends the preview.
  repo::MergePreview preview{"s", "t", "b", {"b"}, false, false, {file}, 1, 0, 7};
  const std::string dumped = repo::to_json(preview).dump();
  EXPECT_NE(dumped.find(R"("autoMergedCount":1,"conflictCount":0,"filesLeftOut":7})"), std::string::npos) << dumped;
}

// A conflict whose keeping as a file clashes with a folder of the other line names the folder,
// the version holding it and the side whose choices keep the file, after baseConflicted.
TEST(MergeRecordsJson, AClashNamesTheFolderItsVersionAndTheChoice) {
  // A 64-character version text checks that the value is copied whole.
  const std::string version(64, 'e');
  const struct {
    bool ours_keeps;
    const char* choice;
  } rows[] = {{true, "ours"}, {false, "theirs"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.choice);
    repo::MergeFilePreview file;
    file.path = "conf";
    file.status = "Conflict";
    file.conflicts = 1;
    file.deleted_on_one_line = true;
    // The third field picks the choice: true is written as ours, false as theirs.
    file.clash = repo::MergeClash{"conf", version, row.ours_keeps};
    const std::string dumped = repo::to_json(file).dump();
    EXPECT_NE(dumped.find(std::string(R"("baseConflicted":false,"clash":{"folder":"conf","version":")") + version +
                          R"(","choice":")" + row.choice + R"("},"loaded":true})"),
              std::string::npos)
        << dumped;
  }
}

// Blocks fetched on their own: the reply's keys, and the mark of a region cut to first parts.
TEST(MergeRecordsJson, ABlocksReplyMarksOnlyACutRegion) {
  // Fields are path, first, regions and through; only the second region sets its fourth field, so
  // only it gets a cut key, written last in that region.
  repo::MergeBlocksReply reply{"big.log", 7, {{{8, "b\n"}, {8, "o\n"}, {9, ""}}, {{20, "x"}, {20, "y"}, {21, "z"}, true}}, 9};
  EXPECT_EQ(repo::to_json(reply).dump(),
            R"({"path":"big.log","first":7,"regions":[{"base":{"line":8,"text":"b\n"},"ours":{"line":8,"text":"o\n"},)"
            R"("theirs":{"line":9,"text":""}},{"base":{"line":20,"text":"x"},"ours":{"line":20,"text":"y"},)"
            R"("theirs":{"line":21,"text":"z"},"cut":true}],"through":9})");
}

TEST(MergeRecordsJson, PicksFollowTheContentOnlyForTheBlocksChoice) {
  using enum lirn_gui_lib::threeway_merge::BlockPick;
  const struct {
    repo::ResolutionChoice choice;
    const char* json;
  } rows[] = {
      {repo::ResolutionChoice::Blocks,
       R"({"path":"n","choice":"blocks","content":null,"contentBase64":null,"picks":["ours","theirs","both","base"]})"},
      {repo::ResolutionChoice::Ours, R"({"path":"n","choice":"ours","content":null,"contentBase64":null})"},
  };
  for (const auto& row : rows) {
    // Picks are given on both rows, but only the blocks choice writes them, as lowercase strings
    // after contentBase64.
    const repo::MergeResolution resolution{"n", row.choice, std::nullopt, std::nullopt, {Ours, Theirs, Both, Base}};
    EXPECT_EQ(repo::to_json(resolution).dump(), row.json);
  }
}

}  // namespace

namespace {

// Records of every form, with escapes, non-ASCII and bytes that are not UTF-8 in their strings.
repo::MergeFilePreview record_of_form(std::size_t i) {
  // Paths hold a quote, a backslash, tab, newline, a control byte, multibyte UTF-8 and the bytes
  // 0xff 0xfe, which are not valid UTF-8, so escaping and replacement are exercised.
  static const char* const k_paths[] = {"plain.txt", "quote\"back\\slash.txt", "tab\tline\nend\x01.txt",
                                        "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt", "broken\xff\xfe.bin"};
  repo::MergeFilePreview file;
  // The index is appended so every path differs; since 5 and 4 share no factor, every 20
  // consecutive indices pair each path with each form.
  file.path = std::string(k_paths[i % 5]) + std::to_string(i);
  switch (i % 4) {
    case 0:
      file.status = "AutoMerged";
      file.loaded = false;
      file.bare = true;
      break;
    case 1:
      file.status = "Conflict";
      file.conflicts = 1;
      file.ours_content = "ours \"text\"\n\xe2\x82\xac\n";
      file.theirs_content_base64 = "/w==";
      file.blocks = std::vector<repo::MergeBlock>{{{1, 1}, {1, 2}, {1, 0}}};
      break;
    case 2:
      file.status = "Conflict";
      file.conflicts = 2;
      file.loaded = false;
      // An unloaded conflict with one size and blocks left out, plus a clash that reuses the
      // record's own path as its folder.
      file.base_size = 10;
      file.blocks_left_out = true;
      file.clash = repo::MergeClash{file.path, "v", true};
      break;
    default:
      file.status = "OnlyInTheirs";
      file.loaded = false;
      file.bare = true;
      break;
  }
  return file;
}

}  // namespace

// The reply written record by record is the compact dump of the whole reply, byte for byte,
// whatever the number of records (none, a few, more than one piece of them).
TEST(MergeRecordsJson, TheReplyTextIsTheWholeReplysDump) {
  // Counts cover an empty list, one record, a few records, and 9000 records for the many-record
  // case.
  for (const std::size_t count : {0U, 1U, 7U, 9'000U}) {
    SCOPED_TRACE(count);
    repo::MergePreview preview{"s", "t", "b", {"b", "c"}, false, false, {}, 3, 4, 5};
    for (std::size_t i = 0; i < count; ++i) {
      preview.files.push_back(record_of_form(i));
    }
    // Compact dump without ASCII escaping, with invalid UTF-8 replaced by U+FFFD instead of
    // throwing; to_json_text must match this exactly, including the replacement.
    const std::string whole =
        repo::to_json(preview).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    EXPECT_EQ(repo::to_json_text(preview), whole);
  }
}

/*
 * Exercises repo::cmd_merge end to end, along with build_merge_preview where a test needs it. Each
 * test builds versions in a temporary repository, points CURRENT and the working folder at the
 * target, merges, and then checks three things: the returned result, the files stored in the new
 * version, and the working folder. The MergeCase helper builds a base with two lines of work on
 * it. Table-driven tests build a fresh MergeCase per row so that no row sees another's objects.
 * Refusals are checked by comparing CURRENT, the object count and the folder before and after.
 */
#include "engine/repo/merge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>

#include "engine/content_text.hpp"
#include "engine/merge/merge_plan.hpp"
#include "engine/merge/three_way_file.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/save.hpp"
#include "merge_test_util.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using merge_test::Files;
using merge_test::MergeRepo;
using repo::MergeResolution;
using repo::ResolutionChoice;
using lirn_gui_lib::threeway_merge::BlockPick;

// The bytes stored for "c" from make_conflict when Merged is chosen without content: the planned
// merge of base "b", ours "o" and theirs "t", with the base section between the ours and theirs
// sides.
const std::string k_markers = "<<<<<<<\no\n|||||||\nb\n=======\nt\n>>>>>>>\n";

// A base and two lines of work on it; the working folder and CURRENT hold the target.
struct MergeCase {
  // Each MergeCase owns its own repository, so a copy built inside a loop is independent of the
  // fixture's.
  MergeRepo repo;
  // Version ids filled in by make, or assigned by hand in tests that build their own history.
  std::string base, target, source;

  // Builds the three versions; the working folder holds the target's files.
  void make(const Files& base_files, const Files& ours, const Files& theirs) {
    // The base has no parents; both sides name it as their only parent, so it is their common
    // ancestor.
    base = repo.commit(base_files, {}, "base");
    target = repo.commit(ours, {base}, "ours");
    source = repo.commit(theirs, {base}, "theirs");
    // Writing the target's files and then setting CURRENT leaves the folder matching the target,
    // so anything else a test finds there was put there on purpose.
    repo.write_files(ours);
    repo.set_current(target);
  }

  // One conflicting text file "c" plus files that merge without the user.
  void make_conflict() {
    // "keep" is the same in all three versions, "gone_in_theirs" is deleted only by the source,
    // and "ours_only" and "theirs_only" are each added by one side. Only "c" conflicts.
    make({{"c", "b\n"}, {"keep", "k"}, {"gone_in_theirs", "g"}},
         {{"c", "o\n"}, {"keep", "k"}, {"gone_in_theirs", "g"}, {"ours_only", "o"}},
         {{"c", "t\n"}, {"keep", "k"}, {"theirs_only", "t"}});
  }

  // Maps each path in the version to its blob's bytes. A read that fails records a gtest failure
  // and yields an empty string, so the later comparison fails instead of the helper aborting.
  Files version_files(const std::string& id) const {
    // commit_files gives a flat map from path to blob id for every file in the version's tree.
    auto flat = repo::commit_files(repo.root(), id);
    EXPECT_TRUE(flat.ok());
    Files out;
    if (flat.ok()) {
      for (const auto& [path, blob] : *flat) {
        auto object = engine::store::read_object(repo.root(), blob);
        EXPECT_TRUE(object.ok());
        // object->second is the object's content, without its type.
        out[path] = object.ok() ? object->second : std::string();
      }
    }
    return out;
  }

  // Loads and parses the commit object, so tests can check its parents, message and tree.
  engine::CommitData read_commit(const std::string& id) const {
    auto object = engine::store::read_object(repo.root(), id);
    EXPECT_TRUE(object.ok());
    return *engine::object::parse_commit(object->second);
  }

  // The version id CURRENT points at, read straight from the repository rather than from any merge
  // result.
  std::string current() const { return engine::cursor::read_current(repo.root()); }

  // Merges source into target with the given resolutions; the default message "m" is used when a
  // test does not care.
  lirn_gui_lib::Result<repo::MergeResult> merge(std::vector<MergeResolution> resolutions,
                                                std::string_view message = "m") {
    return repo::cmd_merge(repo.root(), source, target, std::move(resolutions), message);
  }
};

// Mixes MergeCase into the gtest fixture, so TEST_F bodies can call repo, make and merge directly.
class Merge : public ::testing::Test, public MergeCase {};

// Builds a whole-file resolution. content is text given by the user; base64 is the same kind of
// content given as base64.
MergeResolution choose(std::string path, ResolutionChoice choice, std::optional<std::string> content = std::nullopt,
                       std::optional<std::string> base64 = std::nullopt) {
  // The picks member is left at its default here; pick below fills it.
  return MergeResolution{std::move(path), choice, std::move(content), std::move(base64)};
}

// The source descends from the target, so the merge is a fast-forward. A resolution for a path
// that does not exist, holding base64 that cannot be read, must still not cause a failure.
TEST_F(Merge, FastForwardRestoresTheSourceAndIgnoresTheResolutions) {
  const std::string older = repo.commit({{"a", "1"}, {"gone", "g"}}, {});
  const std::string newer = repo.commit({{"a", "2"}, {"d/new", "n"}}, {older});
  repo.write_files({{"a", "1"}, {"gone", "g"}});
  repo.set_current(older);
  // The argument order is source first (newer), then target (older).
  auto result = repo::cmd_merge(repo.root(), newer, older,
                                {choose("nowhere", ResolutionChoice::Merged, std::nullopt, "!!!")}, "ignored");
  ASSERT_TRUE(result.ok()) << result.error().message();
  // No new commit is made; the result is the source itself, and the given message is replaced by a
  // fixed text.
  EXPECT_EQ(result->hash, newer);
  EXPECT_EQ(result->short_hash, newer.substr(0, 7));
  EXPECT_EQ(result->message, "fast-forward merge");
  EXPECT_TRUE(result->fast_forward);
  EXPECT_FALSE(result->already_merged);
  EXPECT_TRUE(result->status.is_clean);
  EXPECT_EQ(current(), newer);
  EXPECT_EQ(repo.project().read("a"), "2");
  EXPECT_EQ(repo.project().read("d/new"), "n");
  // The restore also removes files that the source no longer has.
  EXPECT_FALSE(repo.project().exists("gone"));
}

// The source (older) is an ancestor of the target (newer), so nothing needs merging. CURRENT
// stands on a third version, and the folder still ends up holding the target.
TEST_F(Merge, AlreadyMergedMovesToTheTargetEvenFromAnotherVersion) {
  const std::string older = repo.commit({{"a", "1"}}, {});
  const std::string newer = repo.commit({{"a", "2"}}, {older});
  const std::string elsewhere = repo.commit({{"x", "x"}}, {older});
  repo.write_files({{"x", "x"}});
  repo.set_current(elsewhere);
  auto result = repo::cmd_merge(repo.root(), older, newer, {}, "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->hash, newer);
  EXPECT_EQ(result->message, "already merged");
  EXPECT_FALSE(result->fast_forward);
  EXPECT_TRUE(result->already_merged);
  EXPECT_EQ(current(), newer);
  EXPECT_EQ(repo.project().read("a"), "2");
  // "x" existed only in the version CURRENT stood on, so moving to the target removes it.
  EXPECT_FALSE(repo.project().exists("x"));
}

// The writes take a file the merge keeps as in place when its index entry says so, without a
// look at it; the status after the merge reads every file, and one found otherwise (changed since
// the save, the index not knowing) is written as the merge version holds it after all.
TEST_F(Merge, AFileTheIndexTookAsInPlaceIsWrittenWhenTheStatusFindsItChanged) {
  // Only "c" differs between the sides, and only the source changed it, so the merge has no
  // conflicts and merge({}) needs no resolutions.
  make({{"keep", "k\n"}, {"c", "b\n"}}, {{"keep", "k\n"}, {"c", "b\n"}, {"o", "o\n"}},
       {{"keep", "k\n"}, {"c", "t\n"}});
  // The save is expected to hold no value, since the folder already matches the target.
  auto saved = repo::cmd_save_changes(repo.root(), "index");
  ASSERT_TRUE(saved.ok());
  ASSERT_FALSE(saved->has_value());
  repo.project().write("keep", "changed since the save\n");
  auto result = merge({});
  ASSERT_TRUE(result.ok()) << result.error().message();
  // The file changed after the save is put back to the target's bytes, because the target and
  // source both keep "k\n".
  EXPECT_EQ(repo.project().read("keep"), "k\n");
  EXPECT_EQ(repo.project().read("c"), "t\n");
  EXPECT_TRUE(result->status.is_clean);
}

// A Blocks resolution holds one BlockPick per conflict block of the file, in the file's order.
MergeResolution pick(std::string path, std::vector<lirn_gui_lib::threeway_merge::BlockPick> picks) {
  return MergeResolution{std::move(path), ResolutionChoice::Blocks, std::nullopt, std::nullopt, std::move(picks)};
}

// Each row resolves the single conflict from make_conflict in a different way. The expectations
// check that the files that merge on their own come out the same every time.
TEST_F(Merge, EachResolutionDecidesTheConflictingFile) {
  const struct {
    const char* name;
    std::vector<MergeResolution> resolutions;
    std::string expected;
  } rows[] = {
      {"ours", {choose("c", ResolutionChoice::Ours)}, "o\n"},
      {"theirs", {choose("c", ResolutionChoice::Theirs)}, "t\n"},
      {"merged text", {choose("c", ResolutionChoice::Merged, "m\n")}, "m\n"},
      {"merged base64", {choose("c", ResolutionChoice::Merged, std::nullopt, "bQo=")}, "m\n"},
      {"text wins over base64", {choose("c", ResolutionChoice::Merged, "text", "bQo=")}, "text"},
      {"merged without content keeps the markers", {choose("c", ResolutionChoice::Merged)}, k_markers},
      {"the later resolution of a path wins",
       {choose("c", ResolutionChoice::Ours), choose("c", ResolutionChoice::Theirs)},
       "t\n"},
      {"resolutions of other paths are ignored",
       {choose("keep", ResolutionChoice::Theirs, "x"), choose("absent", ResolutionChoice::Ours),
        choose("c", ResolutionChoice::Merged, "")},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh case for each row, because a merge moves CURRENT and rewrites the folder.
    MergeCase fresh;
    fresh.make_conflict();
    auto result = fresh.merge(row.resolutions, "joined");
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_FALSE(result->fast_forward);
    EXPECT_FALSE(result->already_merged);
    EXPECT_EQ(result->message, "joined");
    EXPECT_EQ(fresh.current(), result->hash);
    // "gone_in_theirs" is left out because the source deleted it and the target did not change it.
    const Files expected = {{"c", row.expected}, {"keep", "k"}, {"ours_only", "o"}, {"theirs_only", "t"}};
    EXPECT_EQ(fresh.version_files(result->hash), expected);
    for (const auto& [path, content] : expected) {
      EXPECT_EQ(fresh.repo.project().read(path), content) << path;
    }
    EXPECT_FALSE(fresh.repo.project().exists("gone_in_theirs"));
    EXPECT_TRUE(result->status.is_clean);
    const engine::CommitData commit = fresh.read_commit(result->hash);
    // The target comes first among the merge commit's parents, followed by the source.
    EXPECT_EQ(commit.parents, (std::vector<std::string>{fresh.target, fresh.source}));
    EXPECT_EQ(commit.message, "joined");
  }
}

// Files too large for the preview to carry whole: whatever the choice, what is written is whole
// bytes from the store, the user's content or the planned merge, never a first part.
TEST_F(Merge, EachChoiceWritesWholeBytesForFilesTooLargeToPreviewWhole) {
  // Each line is over 40 bytes long, so 40,000 lines pass 1.6 MB. The assert below checks that the
  // three versions together go over the preview's limit for whole files.
  std::string log_base;
  for (int i = 0; i < 40'000; ++i) {
    log_base += "2026-12-05 12:42 INFO worker-3 handled request " + std::to_string(i) + "\n";
  }
  std::string log_ours = log_base;
  // Replaces 13 characters, "request 20000", and keeps the newline. Both sides change the same
  // line, which gives one conflict block.
  log_ours.replace(log_ours.find("request 20000\n"), 13, "request ours!");
  std::string log_theirs = log_base;
  log_theirs.replace(log_theirs.find("request 20000\n"), 13, "request THEIRS");
  // If this fails, the file is small enough to be previewed whole, and the test would no longer
  // cover cut files.
  ASSERT_GT(log_base.size() * 3, repo::k_merge_full_file_max_bytes);
  // A fixed seed gives the same random bytes on every run, so a failure can be reproduced.
  std::mt19937 random(3);
  const auto noise = [&random] {
    // Random bytes make the file count as binary and do not compress. Three draws give distinct
    // base, ours and theirs contents.
    std::string bytes(600'000, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    return bytes;
  };
  const std::string movie[] = {noise(), noise(), noise()};
  // The bytes expected for Merged without content, computed by the same three-way merge the plan
  // uses. The assert checks that they hold the base section marker, proving the conflict is still
  // there.
  const std::string planned_log = engine::merge::three_way_merge_file(log_base, log_ours, log_theirs).bytes;
  ASSERT_NE(planned_log.find("|||||||\n"), std::string::npos);

  const struct {
    const char* name;
    ResolutionChoice choice;
    std::optional<std::string> content;
    std::string log;
    std::string movie;
  } rows[] = {
      {"ours", ResolutionChoice::Ours, {}, log_ours, movie[1]},
      {"theirs", ResolutionChoice::Theirs, {}, log_theirs, movie[2]},
      {"base", ResolutionChoice::Base, {}, log_base, movie[0]},
      {"merged with content", ResolutionChoice::Merged, "edited\n", "edited\n", "edited\n"},
      {"merged without content", ResolutionChoice::Merged, {}, planned_log, movie[1]},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeCase fresh;
    fresh.make({{"server.log", log_base}, {"movie.mp4", movie[0]}},
               {{"server.log", log_ours}, {"movie.mp4", movie[1]}},
               {{"server.log", log_theirs}, {"movie.mp4", movie[2]}});
    // The preview is built only to check that both files really are cut conflicts before the merge
    // runs.
    auto preview = repo::build_merge_preview(fresh.repo.root(), fresh.source, fresh.target);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    for (const auto& file : preview->files) {
      EXPECT_EQ(file.status, "Conflict") << file.path;
      EXPECT_TRUE(file.cut) << file.path;
      // The log is shown by its conflicting regions, the movie by nothing: picks do not care.
      EXPECT_EQ(file.regions.has_value(), file.path == "server.log") << file.path;
    }
    // The same choice and content are given to both files, so each row tests a text file and a
    // binary file together.
    auto result = fresh.merge({choose("server.log", row.choice, row.content),
                               choose("movie.mp4", row.choice, row.content)});
    ASSERT_TRUE(result.ok()) << result.error().message();
    const Files expected = {{"movie.mp4", row.movie}, {"server.log", row.log}};
    // EXPECT_TRUE on == reports a failure without printing the multi-megabyte strings.
    EXPECT_TRUE(fresh.version_files(result->hash) == expected);
    EXPECT_TRUE(fresh.repo.project().read("server.log") == row.log);
    EXPECT_TRUE(fresh.repo.project().read("movie.mp4") == row.movie);
  }
}

// A 200-line note, numbered from 1, with the given lines as each side wrote them.
std::string note(const std::map<int, std::string>& lines) {
  // Line numbers start at 1. An entry in the map replaces a whole line, newline included, and may
  // hold more than one line.
  std::string out;
  for (int line = 1; line <= 200; ++line) {
    const auto found = lines.find(line);
    out += found == lines.end() ? "note " + std::to_string(line) + "\n" : found->second;
  }
  return out;
}

// Picks write the planned merge with each block replaced: every clean change of both sides stays.
TEST_F(Merge, PicksWriteThePlannedMergeWithEachBlockReplaced) {
  // The target changed lines 10 and 150, the source 10 and 80: one block, one clean change each.
  const std::string target10 = "target note 10\n";
  const std::string source10 = "source note 10\n";
  const std::string source80 = "source note 80\n";
  const std::string target150 = "target note 150\n";
  const std::string notes_base = note({});
  const std::string notes_ours = note({{10, target10}, {150, target150}});
  const std::string notes_theirs = note({{10, source10}, {80, source80}});
  const std::string start_end[] = {"a\nb\nc\nd\ne\n", "A\nb\nc\nd\nE1\n", "X\nb\nC\nd\nE2\n"};
  const struct {
    const char* name;
    std::string base, ours, theirs;
    std::vector<BlockPick> picks;
    std::string expected;
  } rows[] = {
      {"notes: ours", notes_base, notes_ours, notes_theirs, {BlockPick::Ours},
       note({{10, target10}, {80, source80}, {150, target150}})},
      {"notes: theirs", notes_base, notes_ours, notes_theirs, {BlockPick::Theirs},
       note({{10, source10}, {80, source80}, {150, target150}})},
      {"notes: both", notes_base, notes_ours, notes_theirs, {BlockPick::Both},
       note({{10, target10 + source10}, {80, source80}, {150, target150}})},
      {"notes: base", notes_base, notes_ours, notes_theirs, {BlockPick::Base},
       note({{80, source80}, {150, target150}})},
      {"blocks at the start and the end", start_end[0], start_end[1], start_end[2], {BlockPick::Base, BlockPick::Both},
       "a\nb\nC\nd\nE1\nE2\n"},
      {"a side without lines in the block", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", {BlockPick::Ours}, "a\nc\n"},
      {"CR LF", "a\r\nb\r\nc\r\n", "a\r\nX\r\nc\r\n", "a\r\nY\r\nc\r\n", {BlockPick::Both},
       "a\r\nX\r\nY\r\nc\r\n"},
      {"a last line without an end", "a\nb\nc", "A\nb\nX", "a\nb\nY", {BlockPick::Theirs}, "A\nb\nY"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeCase fresh;
    // The extra one-sided files show that picks for notes.txt leave the rest of the merge alone.
    fresh.make({{"notes.txt", row.base}}, {{"notes.txt", row.ours}, {"ours_only", "o"}},
               {{"notes.txt", row.theirs}, {"theirs_only", "t"}});
    auto result = fresh.merge({pick("notes.txt", row.picks)});
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(fresh.repo.project().read("notes.txt"), row.expected);
    const Files expected = {{"notes.txt", row.expected}, {"ours_only", "o"}, {"theirs_only", "t"}};
    EXPECT_EQ(fresh.version_files(result->hash), expected);
  }
}

// A file far above what the preview carries whole is rewritten with its picks all the same, from
// the bytes the plan merged.
TEST_F(Merge, PicksWriteACutConflictWhole) {
  // Lines are numbered from 0 here, since the keys of the maps below are indexes into this vector.
  std::vector<std::string> lines;
  for (int i = 0; i < 40'000; ++i) {
    lines.push_back("2026-12-05 12:42 INFO worker-3 handled request " + std::to_string(i) + "\n");
  }
  // Takes the line vector by value, so each call rewrites its own copy at the given indexes.
  const auto text = [](std::vector<std::string> of, const std::map<int, std::string>& at) {
    std::string out;
    for (const auto& [i, line] : at) {
      of[static_cast<std::size_t>(i)] = line;
    }
    for (const std::string& line : of) {
      out += line;
    }
    return out;
  };
  // Makes a distinct line per side and index, for example "ours changed 100\n".
  const auto line = [](const char* side, int i) { return std::string(side) + " changed " + std::to_string(i) + "\n"; };
  // Blocks at 100, 20,000 and 39,999; clean changes of the target at 5,000, of the source at 30,000.
  const std::map<int, std::string> ours_at = {{100, line("ours", 100)},
                                              {5'000, line("ours", 5'000)},
                                              {20'000, line("ours", 20'000)},
                                              {39'999, line("ours", 39'999)}};
  const std::map<int, std::string> theirs_at = {{100, line("theirs", 100)},
                                                {20'000, line("theirs", 20'000)},
                                                {30'000, line("theirs", 30'000)},
                                                {39'999, line("theirs", 39'999)}};
  const std::string base_text = text(lines, {});
  // Makes sure the file is over the whole-file limit, so the preview cuts it and the picks have to
  // be applied to bytes the preview did not carry.
  ASSERT_GT(base_text.size() * 3, repo::k_merge_full_file_max_bytes);
  make({{"server.log", base_text}}, {{"server.log", text(lines, ours_at)}}, {{"server.log", text(lines, theirs_at)}});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  ASSERT_TRUE(preview->files.at(0).cut);
  // The three blocks are at indexes 100, 20,000 and 39,999; the lines each side changed alone do
  // not count as blocks.
  ASSERT_EQ(preview->files.at(0).blocks->size(), 3U);

  // Picks in block order: Theirs at 100, Both at 20,000 and Base at 39,999.
  auto result = merge({pick("server.log", {BlockPick::Theirs, BlockPick::Both, BlockPick::Base})});
  ASSERT_TRUE(result.ok()) << result.error().message();
  // Index 39,999 is missing because picking Base keeps the base line there. The two one-sided
  // changes, at 5,000 and 30,000, stay.
  const std::string expected = text(lines, {{100, line("theirs", 100)},
                                            {5'000, line("ours", 5'000)},
                                            {20'000, line("ours", 20'000) + line("theirs", 20'000)},
                                            {30'000, line("theirs", 30'000)}});
  EXPECT_TRUE(repo.project().read("server.log") == expected);
  EXPECT_TRUE(version_files(result->hash).at("server.log") == expected);
}

// Base "f" is "b". In each row one side deletes "f" and the other changes it, and the resolution
// decides whether the file exists in the result.
TEST_F(Merge, DeletionAgainstModification) {
  const struct {
    const char* name;
    Files ours;
    Files theirs;
    MergeResolution resolution;
    std::optional<std::string> expected;
  } rows[] = {
      {"ours keeps a deletion by the target", {}, {{"f", "t"}}, choose("f", ResolutionChoice::Ours), std::nullopt},
      {"theirs takes the modification", {}, {{"f", "t"}}, choose("f", ResolutionChoice::Theirs), "t"},
      {"merged without content follows the target's deletion",
       {},
       {{"f", "t"}},
       choose("f", ResolutionChoice::Merged),
       std::nullopt},
      {"theirs keeps a deletion by the source", {{"f", "o"}}, {}, choose("f", ResolutionChoice::Theirs), std::nullopt},
      {"ours keeps the target's change", {{"f", "o"}}, {}, choose("f", ResolutionChoice::Ours), "o"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeCase fresh;
    Files ours = row.ours;
    Files theirs = row.theirs;
    // A file added on each side checks that the other side's changes still merge in every row.
    ours["other_o"] = "1";
    theirs["other_t"] = "2";
    fresh.make({{"f", "b"}}, ours, theirs);
    auto result = fresh.merge({row.resolution});
    ASSERT_TRUE(result.ok()) << result.error().message();
    const Files stored = fresh.version_files(result->hash);
    if (row.expected) {
      EXPECT_EQ(stored.at("f"), *row.expected);
      EXPECT_EQ(fresh.repo.project().read("f"), *row.expected);
    } else {
      // A deleted file has to be missing both from the stored version and from the folder.
      EXPECT_EQ(stored.count("f"), 0U);
      EXPECT_FALSE(fresh.repo.project().exists("f"));
    }
    EXPECT_EQ(stored.at("other_o"), "1");
    EXPECT_EQ(stored.at("other_t"), "2");
  }
}

TEST_F(Merge, BinaryFilesAreTakenByteForByte) {
  // The length is given as 3 so the leading NUL byte is part of the string. That byte makes the
  // file binary.
  const std::string base_bytes(
      "\x00\xff"
      "b",
      3);
  const std::string ours_bytes(
      "\x00\xff"
      "o",
      3);
  const std::string theirs_bytes(
      "\x00\xff"
      "t",
      3);
  // Bytes belonging to none of the three versions, passed through base64, to show that user-made
  // binary content is stored exactly as given.
  const std::string made("\x01\x02\xfe", 3);
  const struct {
    const char* name;
    MergeResolution resolution;
    std::string expected;
  } rows[] = {
      {"theirs", choose("bin", ResolutionChoice::Theirs), theirs_bytes},
      {"merged without content is ours", choose("bin", ResolutionChoice::Merged), ours_bytes},
      {"merged base64", choose("bin", ResolutionChoice::Merged, std::nullopt, engine::encode_base64(made)), made},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeCase fresh;
    fresh.make({{"bin", base_bytes}}, {{"bin", ours_bytes}}, {{"bin", theirs_bytes}});
    auto result = fresh.merge({row.resolution});
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(fresh.repo.project().read("bin"), row.expected);
    EXPECT_EQ(fresh.version_files(result->hash).at("bin"), row.expected);
  }
}

// Every row must fail. The checks after the merge confirm that nothing was written: CURRENT is
// unchanged, "theirs_only" is not in the folder, and the object count is unchanged.
TEST_F(Merge, RefusesBadResolutionsBeforeWritingAnything) {
  const struct {
    const char* name;
    Files base_files;
    Files ours;
    Files theirs;
    std::vector<MergeResolution> resolutions;
    std::string error;
  } rows[] = {
      {"no resolution", {{"c", "b\n"}}, {{"c", "o\n"}}, {{"c", "t\n"}}, {}, "missing resolution for conflict: c"},
      {"the first conflict in path order decides",
       {{"a", "b\n"}, {"z", "b\n"}},
       {{"a", "o\n"}, {"z", "o\n"}},
       {{"a", "t\n"}, {"z", "t\n"}},
       {},
       "missing resolution for conflict: a"},
      {"empty content for a binary file",
       {{"bin",
         "\xff"
         "b"}},
       {{"bin",
         "\xff"
         "o"}},
       {{"bin",
         "\xff"
         "t"}},
       {choose("bin", ResolutionChoice::Merged, "")},
       "refusing to write empty merged content for binary file: bin"},
      {"bad base64",
       {{"c", "b\n"}},
       {{"c", "o\n"}},
       {{"c", "t\n"}},
       {choose("c", ResolutionChoice::Merged, std::nullopt, "b!Q=")},
       "invalid merged content base64: invalid base64 symbol at offset 1"},
      {"base for a file added on both sides",
       {},
       {{"c", "o\n"}},
       {{"c", "t\n"}},
       {choose("c", ResolutionChoice::Base)},
       "no common base for conflict: c"},
      {"fewer picks than blocks",
       {{"c", "b\n"}},
       {{"c", "o\n"}},
       {{"c", "t\n"}},
       {pick("c", {})},
       "conflict choices for c do not match its conflicts (0 given, 1 expected)"},
      {"more picks than blocks",
       {{"c", "b\n"}},
       {{"c", "o\n"}},
       {{"c", "t\n"}},
       {pick("c", {BlockPick::Ours, BlockPick::Base})},
       "conflict choices for c do not match its conflicts (2 given, 1 expected)"},
      {"picks for a binary conflict",
       {{"bin", "\xff" "b"}},
       {{"bin", "\xff" "o"}},
       {{"bin", "\xff" "t"}},
       {pick("bin", {BlockPick::Ours})},
       "no conflict blocks to choose from in bin"},
      {"picks for a file deleted on one line",
       {{"c", "b\n"}},
       {},
       {{"c", "t\n"}},
       {pick("c", {BlockPick::Theirs})},
       "no conflict blocks to choose from in c"},
      {"a base pick for a file added on both lines, which has neither blocks nor a base",
       {},
       {{"c", "o\n"}},
       {{"c", "t\n"}},
       {pick("c", {BlockPick::Base})},
       "no conflict blocks to choose from in c"},
      {"a later file's bad picks stop the earlier file's good ones",
       {{"a", "b\n"}, {"z", "b\n"}},
       {{"a", "o\n"}, {"z", "o\n"}},
       {{"a", "t\n"}, {"z", "t\n"}},
       {pick("a", {BlockPick::Both}), pick("z", {BlockPick::Both, BlockPick::Both})},
       "conflict choices for z do not match its conflicts (2 given, 1 expected)"},
      {"base64 without padding",
       {{"c", "b\n"}},
       {{"c", "o\n"}},
       {{"c", "t\n"}},
       {choose("c", ResolutionChoice::Merged, std::nullopt, "bQ")},
       "invalid merged content base64: invalid base64 length or padding"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeCase fresh;
    Files ours = row.ours;
    ours["ours_only"] = "o";
    Files theirs = row.theirs;
    theirs["theirs_only"] = "t";
    fresh.make(row.base_files, ours, theirs);
    // Stored objects are counted before the merge, so the check after it can prove that the
    // refused merge added no objects.
    const auto objects_before = engine::store::count_objects(fresh.repo.root());
    auto result = fresh.merge(row.resolutions);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), row.error);
    EXPECT_EQ(fresh.current(), fresh.target);
    EXPECT_FALSE(fresh.repo.project().exists("theirs_only"));
    EXPECT_EQ(engine::store::count_objects(fresh.repo.root()), objects_before);
  }
}

// Every file of the working folder outside the store, with its bytes.
Files folder_files(const MergeCase& c) {
  // Walks the working folder but does not enter the ".lirn" store. disable_recursion_pending stops
  // the iterator from descending into the directory it has just reached. Only regular files are
  // collected, keyed by paths relative to the root with '/' separators.
  Files out;
  const fs::path root = c.repo.root();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".lirn") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      out[fs::relative(it->path(), root).generic_string()] = lirn_test::read_file(it->path());
    }
  }
  return out;
}

// A merge whose result would hold a path as a file and as a folder is refused before anything is
// written: by the preview when every choice leads there, else by the merge whose choice does.
TEST(MergeClash, AFileWhereTheOtherLineMadeAFolderIsRefusedBeforeAnythingChanges) {
  // ByThePreview covers results where every choice clashes, so even the preview fails. ByTheChoice
  // covers clashes that only one resolution causes.
  enum class Refused { ByThePreview, ByTheChoice };
  const struct {
    const char* name;
    Files base, ours, theirs;
    Refused refused;
    std::function<std::string(const MergeCase&)> error;
    std::vector<MergeResolution> resolutions;
    std::vector<MergeResolution> other;  // the choice that merges, and what it leaves
    Files merged;
  } rows[] = {
      {"the target adds a file where the source adds a folder",
       {{"init", "i\n"}},
       {{"init", "i\n"}, {"dir", "file\n"}},
       {{"init", "i\n"}, {"dir/foo", "foo\n"}},
       Refused::ByThePreview,
       [](const MergeCase& c) {
         // The expected message uses the first seven characters of each version id, with the
         // version holding the file named first.
         return "cannot merge: dir is a file in " + c.target.substr(0, 7) + " and a folder in " +
                c.source.substr(0, 7);
       },
       {},
       {},
       {}},
      {"the source adds a file where the target adds a folder",
       {{"init", "i\n"}},
       {{"init", "i\n"}, {"dir/foo", "foo\n"}},
       {{"init", "i\n"}, {"dir", "file\n"}},
       Refused::ByThePreview,
       [](const MergeCase& c) {
         return "cannot merge: dir is a file in " + c.source.substr(0, 7) + " and a folder in " +
                c.target.substr(0, 7);
       },
       {},
       {},
       {}},
      {"keeping the target's change of a file the source turned into a folder",
       {{"letters", "a\n"}},
       {{"letters", "b\n"}},
       {{"letters/file", "f\n"}},
       Refused::ByTheChoice,
       [](const MergeCase& c) {
         // Keeping the target's "letters" file clashes with the source's "letters/file". Choosing
         // Theirs instead gives a result that is only the folder.
         return "cannot merge: keeping letters as a file clashes with the folder letters/ of " +
                c.source.substr(0, 7);
       },
       {choose("letters", ResolutionChoice::Ours)},
       {choose("letters", ResolutionChoice::Theirs)},
       {{"letters/file", "f\n"}}},
      {"keeping the target's change of a file inside a folder the source turned into a file",
       {{"letters/file", "a\n"}},
       {{"letters/file", "b\n"}},
       {{"letters", "f\n"}},
       Refused::ByTheChoice,
       [](const MergeCase& c) {
         // Here the folder is the target's. Merged with no content keeps the target's
         // "letters/file", which clashes with the source's file "letters".
         return "cannot merge: keeping letters as a file clashes with the folder letters/ of " +
                c.target.substr(0, 7);
       },
       {choose("letters/file", ResolutionChoice::Merged)},
       {choose("letters/file", ResolutionChoice::Theirs)},
       {{"letters", "f\n"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MergeCase c;
    c.make(row.base, row.ours, row.theirs);
    // The error text is built only after make, because it contains the version ids.
    const std::string error = row.error(c);
    auto preview = repo::build_merge_preview(c.repo.root(), c.source, c.target);
    if (row.refused == Refused::ByThePreview) {
      ASSERT_FALSE(preview.ok());
      EXPECT_EQ(preview.error().message(), error);
    } else {
      ASSERT_TRUE(preview.ok()) << preview.error().message();
      // In the ByTheChoice rows the preview succeeds and shows the clash as one conflict, leaving
      // the user to choose.
      EXPECT_EQ(preview->conflict_count, 1u);
    }
    const auto objects_before = engine::store::count_objects(c.repo.root());
    auto result = c.merge(row.resolutions);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), error);
    EXPECT_EQ(c.current(), c.target);
    EXPECT_EQ(engine::store::count_objects(c.repo.root()), objects_before);
    // The folder still holds exactly the target's files: the refused merge changed nothing, down
    // to the last file.
    EXPECT_EQ(folder_files(c), row.ours);
    if (row.refused == Refused::ByTheChoice) {
      // The merge is repeated on the same case with the other resolution. It must succeed, move
      // CURRENT and leave only the merged files in the folder.
      auto other = c.merge(row.other);
      ASSERT_TRUE(other.ok()) << other.error().message();
      EXPECT_EQ(c.version_files(other->hash), row.merged);
      EXPECT_EQ(folder_files(c), row.merged);
      EXPECT_EQ(c.current(), other->hash);
    }
  }
}

// A criss-cross whose two lowest common ancestors conflict over c and merge cleanly over d: the
// base of c holds their conflict, that of d a text they never stored. Both files conflict.
class MergeOverAMadeBase : public Merge {
 protected:
  // k1 has parents a, b and k2 has parents b, a, so a and b are both lowest common ancestors. The
  // target builds on k2 and the source on k1. "t" is added by the target alone, which makes three
  // files.
  void SetUp() override {
    const std::string r = repo.commit({{"c", "1\n2\n3\n"}, {"d", "1\n2\n3\n4\n5\n"}}, {});
    const std::string a = repo.commit({{"c", "1\na\n3\n"}, {"d", "A\n2\n3\n4\n5\n"}}, {r});
    const std::string b = repo.commit({{"c", "1\nb\n3\n"}, {"d", "1\n2\n3\n4\nB\n"}}, {r});
    const std::string k1 = repo.commit({{"c", "1\nk1\n3\n"}, {"d", "A\n2\n3\n4\nB\nk1\n"}}, {a, b});
    const std::string k2 = repo.commit({{"c", "1\nk2\n3\n"}, {"d", "A\n2\n3\n4\nB\nk2\n"}}, {b, a});
    const Files ours = {{"c", "1\nk2\n3\n"}, {"d", "A\n2\n3\n4\nB\nk2\n"}, {"t", "t\n"}};
    target = repo.commit(ours, {k2});
    source = repo.commit({{"c", "1\nk1\n3\ns\n"}, {"d", "A\n2\n3\n4\nB\nk1\n"}}, {k1});
    repo.write_files(ours);
    repo.set_current(target);
    // The expected made base for "c": a and b's conflict, with nine-character markers, and their
    // base r named by its short hash.
    made_c = "1\n<<<<<<<<< Temporary merge branch 1\na\n||||||||| " + engine::store::short_hash(r) +
             "\n2\n=========\nb\n>>>>>>>>> Temporary merge branch 2\n3\n";
  }

  // Hashes the content as a blob and checks whether the store can read that id, which tells
  // whether those bytes were ever stored.
  bool stored(std::string_view content) const {
    return engine::store::read_object(repo.root(), engine::object::hash_object(engine::ObjectType::Blob, content))
        .ok();
  }

  std::string made_c;
  const std::string made_d = "A\n2\n3\n4\nB\n";
};

TEST_F(MergeOverAMadeBase, APickOfABaseHoldingAConflictIsRefusedAndAMadeBaseIsWrittenAsItsBytes) {
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  // The files come in path order: c, d, then t.
  ASSERT_EQ(preview->files.size(), 3u);
  EXPECT_EQ(preview->files[0].status, "Conflict");
  EXPECT_EQ(preview->files[0].base_content, made_c);
  EXPECT_TRUE(preview->files[0].base_conflicted);
  EXPECT_EQ(preview->files[1].status, "Conflict");
  EXPECT_EQ(preview->files[1].base_content, made_d);
  EXPECT_FALSE(preview->files[1].base_conflicted);
  // Nothing made is stored: not by the preview, nor by a merge that takes no base.
  EXPECT_FALSE(stored(made_c));
  EXPECT_FALSE(stored(made_d));

  const auto objects_before = engine::store::count_objects(repo.root());
  // Base for "c" is refused because its made base still holds conflict markers. "d" is given a
  // valid choice so that only "c" causes the failure.
  auto refused = merge({choose("c", ResolutionChoice::Base), choose("d", ResolutionChoice::Ours)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the common base of c holds conflicts of its own and cannot be kept");
  EXPECT_EQ(current(), target);
  EXPECT_EQ(engine::store::count_objects(repo.root()), objects_before);

  // Choosing Base for "d" stores the made base as a new blob and writes it to the folder. The made
  // base of "c" is still not stored.
  auto merged = merge({choose("c", ResolutionChoice::Ours), choose("d", ResolutionChoice::Base)});
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  EXPECT_EQ(version_files(merged->hash),
            (Files{{"c", "1\nk2\n3\n"}, {"d", made_d}, {"t", "t\n"}}));
  EXPECT_EQ(repo.project().read("d"), made_d);
  EXPECT_FALSE(stored(made_c));
}

// The base's lines of a block are the made base's too: a block picked from a base that holds
// the ancestors' conflict would write its markers.
TEST_F(MergeOverAMadeBase, ABlockPickOfABaseHoldingAConflictIsRefused) {
  using lirn_gui_lib::threeway_merge::BlockPick;
  // Both c and d have one block, so every pick list below has exactly one entry.
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  ASSERT_TRUE(preview->files[0].blocks.has_value());
  ASSERT_EQ(preview->files[0].blocks->size(), 1u);
  ASSERT_TRUE(preview->files[1].blocks.has_value());
  ASSERT_EQ(preview->files[1].blocks->size(), 1u);

  const auto objects_before = engine::store::count_objects(repo.root());
  auto refused = merge({pick("c", {BlockPick::Base}), choose("d", ResolutionChoice::Ours)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the common base of c holds conflicts of its own and cannot be kept");
  EXPECT_EQ(current(), target);
  // The folder's "c" is still the target's, so the refusal came before any write.
  EXPECT_EQ(repo.project().read("c"), "1\nk2\n3\n");
  EXPECT_EQ(engine::store::count_objects(repo.root()), objects_before);

  // A made base without conflicts of its own gives its lines like any base.
  auto merged = merge({pick("c", {BlockPick::Theirs}), pick("d", {BlockPick::Base})});
  // Theirs for c's block gives the source's line k1, and the source's added "s" line is a clean
  // change. Base for d's block gives the made base's lines.
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  EXPECT_EQ(repo.project().read("c"), "1\nk1\n3\ns\n");
  EXPECT_EQ(repo.project().read("d"), made_d);
}

TEST_F(Merge, EmptyContentIsAcceptedWhenASideIsText) {
  // The base and the source are binary, but ours is plain text. Having a text side is enough for
  // empty Merged content to be accepted.
  make({{"bin",
         "\xff"
         "b"}},
       {{"bin", "text"}},
       {{"bin",
         "\xff"
         "t"}});
  auto result = merge({choose("bin", ResolutionChoice::Merged, "")});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(repo.project().read("bin"), "");
}

// The message given to the merge is trimmed. When the trimmed message is empty, a default naming
// both short ids replaces it. Line breaks are removed.
TEST_F(Merge, MessageIsTrimmedDefaultedAndKeptOnOneLine) {
  const struct {
    const char* given;
    bool default_text;
    const char* stored;
  } rows[] = {
      {"", true, ""},
      {" \n\t\r\n ", true, ""},
      {"  word  ", false, "word"},
      {"first\nparent 0000\r\ntimestamp 1", false, "first parent 0000  timestamp 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    MergeCase fresh;
    fresh.make_conflict();
    auto result = fresh.merge({choose("c", ResolutionChoice::Ours)}, row.given);
    ASSERT_TRUE(result.ok()) << result.error().message();
    const std::string expected = row.default_text
                                     ? "Merge " + fresh.source.substr(0, 7) + " into " + fresh.target.substr(0, 7)
                                     : std::string(row.stored);
    EXPECT_EQ(result->message, expected);
    const engine::CommitData commit = fresh.read_commit(result->hash);
    EXPECT_EQ(commit.message, expected);
    EXPECT_EQ(commit.parents.size(), 2U);
  }
}

// A merge that changes one folder among thousands plans, writes and stores that folder: the
// others are named in the new version by their trees, which the folder holds already as the
// current version's. Counted, not timed. From another version than the target, every file is
// planned and written, and the version made is the same.
TEST(MergeCost, FollowsTheFoldersTheMergeChanges) {
  // 1,000 folders with 2 files each, 2,000 files in all.
  constexpr int k_folders = 1000;
  constexpr int k_files_per_folder = 2;
  constexpr std::size_t k_files = k_folders * k_files_per_folder;
  // Folders of ten folders each, so that folders left alike stand beside changed ones at every
  // level.
  const auto folder_of = [](int folder) {
    // For example, folder 17 becomes "d1/e7": 100 top folders with ten subfolders each.
    return "d" + std::to_string(folder / 10) + "/e" + std::to_string(folder % 10);
  };
  Files base;
  for (int folder = 0; folder < k_folders; ++folder) {
    for (int file = 0; file < k_files_per_folder; ++file) {
      base[folder_of(folder) + "/" + std::to_string(file) + ".txt"] =
          "folder " + std::to_string(folder) + " file " + std::to_string(file) + "\n";
    }
  }
  Files ours = base;
  Files theirs = base;
  // Every change lies inside d0. 1.txt conflicts and is resolved as Theirs, new.txt is added by
  // the source, and 0.txt is deleted by the target.
  ours["d0/e7/1.txt"] = "ours\n";
  theirs["d0/e7/1.txt"] = "theirs\n";
  theirs["d0/new.txt"] = "new\n";
  ours.erase("d0/e9/0.txt");
  // The expected result is the source's files without the file the target deleted.
  Files merged = theirs;
  merged.erase("d0/e9/0.txt");
  struct Row {
    bool from_target;
    std::uint64_t most_records;
  };
  // Merging from the target may make at most 20 planned records. From the other version, every
  // file is planned, so between 2,000 and 4,000 records.
  const Row rows[] = {{true, 20}, {false, 2 * k_files}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from_target);
    MergeCase fresh;
    // The commits are made inside a batch, which finish_batch closes before the folder is written.
    fresh.repo.start_batch();
    fresh.base = fresh.repo.commit(base, {}, "base");
    fresh.target = fresh.repo.commit(ours, {fresh.base}, "ours");
    fresh.source = fresh.repo.commit(theirs, {fresh.base}, "theirs");
    // Another version holding the target's files.
    const std::string elsewhere = fresh.repo.commit(ours, {fresh.base}, "elsewhere");
    // The tree id the merge should produce, computed straight from the expected files.
    const std::string expected_tree = fresh.repo.tree(merged);
    fresh.repo.finish_batch();
    fresh.repo.write_files(ours);
    fresh.repo.set_current(row.from_target ? fresh.target : elsewhere);

    // The hook is a running counter, so the test reads its difference across one merge.
    const std::uint64_t before = engine::merge::test_hooks::planned_records_made();
    auto result = fresh.merge({choose("d0/e7/1.txt", ResolutionChoice::Theirs)});
    const std::uint64_t made = engine::merge::test_hooks::planned_records_made() - before;
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_LE(made, row.most_records) << made << " records for " << k_files << " files";
    if (!row.from_target) {
      EXPECT_GE(made, k_files);
    }
    // Both rows must give the same tree, whichever version the merge started from.
    EXPECT_EQ(fresh.read_commit(result->hash).tree, expected_tree);
    EXPECT_EQ(fresh.repo.project().read("d0/e7/1.txt"), "theirs\n");
    EXPECT_EQ(fresh.repo.project().read("d0/new.txt"), "new\n");
    EXPECT_FALSE(fresh.repo.project().exists("d0/e9/0.txt"));
    EXPECT_TRUE(result->status.is_clean);
  }
}

TEST_F(Merge, UntrackedFilesSurviveAndShowAsNew) {
  make_conflict();
  // A file in no version. The merge keeps it, and the status after the merge lists it as new, so
  // the folder no longer counts as clean.
  repo.project().write("notes/untracked.txt", "mine");
  auto result = merge({choose("c", ResolutionChoice::Ours)});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(repo.project().read("notes/untracked.txt"), "mine");
  EXPECT_EQ(result->status.new_files, std::vector<std::string>{"notes/untracked.txt"});
  EXPECT_FALSE(result->status.is_clean);
}

TEST_F(Merge, IgnoredFilesStayAsTheyAre) {
  // The ignore file is part of all three versions; "*.log" and "cache/" are ignored.
  const std::string rules = "*.log\ncache\n";
  // "kept.log" exists only locally and in the source, while "dropped.log" is stored in the base
  // and the target but deleted by the source. The local bytes of both must be kept.
  make({{".lirnignore", rules}, {"f", "b"}, {"dropped.log", "stored"}},
       {{".lirnignore", rules}, {"f", "o"}, {"dropped.log", "stored"}},
       {{".lirnignore", rules}, {"f", "b"}, {"kept.log", "from theirs"}, {"cache/new.log", "new"}});
  repo.project().write("kept.log", "local");
  repo.project().write("dropped.log", "local too");
  auto result = merge({});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(repo.project().read("kept.log"), "local");
  EXPECT_EQ(repo.project().read("dropped.log"), "local too");
  // Where nothing stood, an ignored file of the result is written.
  EXPECT_EQ(repo.project().read("cache/new.log"), "new");
  // "f" is taken from ours, because the source left it as it was in the base.
  EXPECT_EQ(repo.project().read("f"), "o");
}

TEST_F(Merge, IgnoredFilesStayOnFastForward) {
  const std::string older = repo.commit({{".lirnignore", "*.log\n"}, {"a", "1"}}, {});
  // The newer version stores app.log, but the local app.log is ignored and is left as it is during
  // the fast-forward.
  const std::string newer = repo.commit({{".lirnignore", "*.log\n"}, {"a", "2"}, {"app.log", "stored"}}, {older});
  repo.write_files({{".lirnignore", "*.log\n"}, {"a", "1"}, {"app.log", "local"}, {"other.log", "x"}});
  repo.set_current(older);
  auto result = repo::cmd_merge(repo.root(), newer, older, {}, "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(repo.project().read("app.log"), "local");
  EXPECT_EQ(repo.project().read("other.log"), "x");
  EXPECT_EQ(repo.project().read("a"), "2");
}

TEST_F(Merge, AFastForwardBringingIgnoreRulesSparesWhatTheRulesBeforeIgnored) {
  // The folder's rules come from the second of the accepted names; the version brings the first,
  // which ignores nothing, so the status after it lists the spared file as new.
  const std::string older = repo.commit({{"a", "1"}}, {});
  const std::string newer = repo.commit({{".lirnignore", "*.tmp\n"}, {"a", "2"}}, {older});
  // The folder has local rules under the other accepted name, and the version brings rules that do
  // not match ".log".
  repo.write_files({{".LIRNINORE", "*.log\n"}, {"a", "1"}, {"keep.log", "local"}});
  repo.set_current(older);
  auto result = repo::cmd_merge(repo.root(), newer, older, {}, "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(result->fast_forward);
  EXPECT_EQ(repo.project().read("keep.log"), "local");
  EXPECT_EQ(repo.project().read("a"), "2");
}

TEST_F(Merge, RefusesCraftedTreesBeforeWritingAnything) {
  // Each name must be refused: a parent-folder name, a current-folder name, and a name containing
  // a backslash.
  const std::string names[] = {"..", ".", "a\\b"};
  for (const auto& bad : names) {
    SCOPED_TRACE(bad);
    MergeCase fresh;
    fresh.make_conflict();
    // Builds a tree by hand, holding a harmless "c" next to the bad name, and uses it as the
    // source.
    const std::string evil_tree = fresh.repo.put(
        engine::ObjectType::Tree,
        engine::object::build_tree_content({{"blob", fresh.repo.put(engine::ObjectType::Blob, "x"), bad},
                                            {"blob", fresh.repo.put(engine::ObjectType::Blob, "t\n"), "c"}}));
    fresh.source = fresh.repo.commit_tree(evil_tree, {fresh.base});
    auto result = fresh.merge({choose("c", ResolutionChoice::Theirs)});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), lirn_gui_lib::LirnError::Kind::InvalidObject);
    EXPECT_EQ(fresh.current(), fresh.target);
    // The working folder still holds the target's "c", so the bad name was caught before any
    // write.
    EXPECT_EQ(fresh.repo.project().read("c"), "o\n");
  }
}

// A fast-forward restores only the source and an already merged source restores only the
// target, yet the names of the other version are checked as for any merge.
TEST_F(Merge, RefusesACraftedTreeInTheVersionThatIsNotRestored) {
  // true merges newer into older, a fast-forward that restores newer. false merges older into
  // newer, which is already merged, and the tree with the bad name belongs to older, the version
  // that is not restored.
  for (const bool fast_forward : {true, false}) {
    SCOPED_TRACE(fast_forward);
    MergeRepo fresh;
    const std::string evil_tree = fresh.put(
        engine::ObjectType::Tree,
        engine::object::build_tree_content({{"blob", fresh.put(engine::ObjectType::Blob, "x"), ".."},
                                            {"blob", fresh.put(engine::ObjectType::Blob, "a"), "a"}}));
    // The older version's tree holds the bad ".." entry.
    const std::string older = fresh.commit_tree(evil_tree, {});
    const std::string newer = fresh.commit({{"a", "2"}}, {older});
    fresh.write_files({{"a", "1"}});
    fresh.set_current(older);
    auto result = fast_forward ? repo::cmd_merge(fresh.root(), newer, older, {}, "")
                               : repo::cmd_merge(fresh.root(), older, newer, {}, "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "invalid object format: unsafe entry name \"..\" in tree " + evil_tree);
    // CURRENT stays on older in both cases, and the folder's "a" stays "1".
    EXPECT_EQ(engine::cursor::read_current(fresh.root()), older);
    EXPECT_EQ(fresh.project().read("a"), "1");
  }
}

TEST_F(Merge, ReplacesLinksInTheWayInsteadOfWritingThroughThem) {
  lirn_test::TempProject outside;
  outside.write("victim", "outside");
  // The source changes both "f" and "d/inner". Before the merge, the test replaces each with a
  // symbolic link that points outside the repository.
  make({{"f", "b"}, {"d/inner", "b"}}, {{"f", "b"}, {"d/inner", "b"}, {"o", "o"}}, {{"f", "t"}, {"d/inner", "t"}});
  repo.project().remove("f");
  repo.project().remove("d");
  fs::create_symlink(outside.root() / "victim", repo.root() / "f");
  fs::create_symlink(outside.root(), repo.root() / "d");
  auto result = merge({});
  ASSERT_TRUE(result.ok()) << result.error().message();
  // The files outside are unchanged, so the merge wrote nothing through either link.
  EXPECT_EQ(outside.read("victim"), "outside");
  EXPECT_FALSE(outside.exists("inner"));
  // The links themselves are replaced by a real file and a real folder.
  EXPECT_FALSE(fs::is_symlink(repo.root() / "f"));
  EXPECT_FALSE(fs::is_symlink(repo.root() / "d"));
  EXPECT_EQ(repo.project().read("f"), "t");
  EXPECT_EQ(repo.project().read("d/inner"), "t");
}

TEST_F(Merge, NeverRemovesThroughALink) {
  lirn_test::TempProject outside;
  outside.write("gone", "outside");
  // The source deletes d/gone, but in the folder d is a link to a folder outside. The merge must
  // not remove the outside file.
  make({{"d/gone", "g"}, {"x", "b"}}, {{"d/gone", "g"}, {"x", "o"}}, {{"x", "b"}, {"y", "t"}});
  repo.project().remove("d");
  fs::create_symlink(outside.root(), repo.root() / "d");
  auto result = merge({});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(outside.read("gone"), "outside");
}

TEST_F(Merge, AFolderInTheWayGivesWayUnlessItHoldsAnIgnoredFile) {
  const struct {
    const char* label;
    // The file written inside a folder "f", which stands where the source's version has a file.
    const char* inside;  // the file found in the folder "f"
    std::string message;
  } cases[] = {
      {"nothing ignored", "f/blocker/x.txt", ""},
      {"an ignored file", "f/blocker/x.log",
       "IO error: folder f stands where the version has a file and holds the ignored path f/blocker/x.log"},
      {"a repository of its own", "f/.lirn/CURRENT",
       "IO error: folder f stands where the version has a file and holds the ignored path f/.lirn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MergeCase fresh;
    fresh.make({{"f", "b"}}, {{"f", "b"}, {"o", "o"}}, {{"f", "t"}});
    // The ignore rules exist only in the working folder. No version holds them.
    fresh.repo.project().write(".lirnignore", "*.log\n");
    fresh.repo.project().remove("f");
    // Writing a path under "f" makes "f" a folder with a subfolder.
    fresh.repo.project().write(c.inside, "in the way");
    auto result = fresh.merge({});
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(fresh.repo.project().read("f"), "t");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), lirn_gui_lib::LirnError::Kind::Io);
      EXPECT_EQ(result.error().message(), c.message);
      EXPECT_EQ(fresh.repo.project().read(c.inside), "in the way");
      // "o" is the target's file. It is still there, along with the blocking folder, so the
      // refused merge left everything in place.
      EXPECT_EQ(fresh.repo.project().read("o"), "o");
      EXPECT_EQ(fresh.current(), fresh.target);
    }
  }
}

TEST_F(Merge, FastForwardReplacesAFolderWithAFile) {
  const std::string older = repo.commit({{"a/b", "1"}, {"c", "c"}}, {});
  const std::string newer = repo.commit({{"a", "file"}, {"c", "c"}}, {older});
  repo.write_files({{"a/b", "1"}, {"c", "c"}});
  repo.set_current(older);
  auto result = repo::cmd_merge(repo.root(), newer, older, {}, "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(result->fast_forward);
  EXPECT_EQ(repo.project().read("a"), "file");
  EXPECT_EQ(current(), newer);
}

// The fast-forward takes a file its index entry vouches for as in place without looking at it,
// since the strict status reads every file right after: whatever the folder holds instead must
// still end as the version's own regular file.
TEST_F(Merge, FastForwardRestoresAFileItsIndexEntryVouchesForWhenTheFolderHoldsOtherwise) {
  // Each tamper changes "d/same" after the backtrack, behind the index's back, in one of four
  // ways: new content, removal, a link to identical bytes, or a link replacing the whole folder
  // "d".
  const struct {
    const char* label;
    std::function<void(const lirn_test::TempProject& project, const fs::path& outside)> tamper;
  } cases[] = {
      {"changed since", [](auto& project, auto&) { project.write("d/same", "changed"); }},
      {"gone", [](auto& project, auto&) { project.remove("d/same"); }},
      {"a link to the same bytes",
       [](auto& project, auto& outside) {
         // The link points at a file holding the same bytes, so reading through the link would see
         // nothing wrong.
         project.remove("d/same");
         fs::create_symlink(outside / "same", project.root() / "d/same");
       }},
      {"a link to a folder on the way",
       [](auto& project, auto& outside) {
         project.remove("d");
         fs::create_symlink(outside, project.root() / "d");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MergeRepo fresh;
    lirn_test::TempProject outside;
    outside.write("same", "same");
    fresh.project().write("d/same", "same");
    fresh.project().write("changes", "1");
    // cmd_save makes versions from the folder, and cmd_backtrack then returns to older. Both are
    // used here instead of MergeRepo::commit.
    ASSERT_TRUE(repo::cmd_save(fresh.root(), "older").ok());
    const std::string older = engine::cursor::read_current(fresh.root());
    fresh.project().write("changes", "2");
    ASSERT_TRUE(repo::cmd_save(fresh.root(), "newer").ok());
    const std::string newer = engine::cursor::read_current(fresh.root());
    ASSERT_TRUE(repo::cmd_backtrack(fresh.root(), older).ok());
    c.tamper(fresh.project(), outside.root());

    // A fast-forward from older to newer. In these two versions, "d/same" is the same.
    auto result = repo::cmd_merge(fresh.root(), newer, older, {}, "");
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_TRUE(result->fast_forward);
    EXPECT_TRUE(result->status.is_clean);
    EXPECT_EQ(engine::cursor::read_current(fresh.root()), newer);
    EXPECT_FALSE(fs::is_symlink(fresh.root() / "d"));
    EXPECT_FALSE(fs::is_symlink(fresh.root() / "d/same"));
    EXPECT_EQ(fresh.project().read("d/same"), "same");
    EXPECT_EQ(fresh.project().read("changes"), "2");
    // Nothing outside the repository was written through a link.
    EXPECT_EQ(outside.read("same"), "same");
  }
}

TEST_F(Merge, RefusesWhatCannotBeMergedBeforeTheLock) {
  make_conflict();
  lirn_test::TempProject no_repo;
  // The ids do not matter here, because the path has no ".lirn" folder.
  auto outside = repo::cmd_merge(no_repo.root(), "HEAD", "HEAD", {}, "");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message(), "not a lirn repository (.lirn/ not found)");
  // "HEAD" is given as the source and, with CURRENT on the target, refers to the same version as
  // the target.
  auto itself = repo::cmd_merge(repo.root(), "HEAD", target, {}, "");
  ASSERT_FALSE(itself.ok());
  EXPECT_EQ(itself.error().message(), "cannot merge a version with itself");
  // Writing the source's id into ".lirn/disabled" marks that version as disabled.
  repo.project().write(".lirn/disabled", source + "\n");
  auto disabled = merge({choose("c", ResolutionChoice::Ours)});
  ASSERT_FALSE(disabled.ok());
  EXPECT_EQ(disabled.error().message(), "cannot merge disabled versions");
}

TEST_F(Merge, WaitsForTheLockAndChangesNothingWhenItStaysHeld) {
  make_conflict();
  // The test holds the repository lock itself for the whole merge attempt.
  auto held = engine::lock::RepoLock::acquire(repo.root());
  ASSERT_TRUE(held.ok());
  engine::lock::LockTiming quick;
  // With a 50 ms limit and a 10 ms pause, the merge retries a few times before giving up with a
  // Locked error.
  quick.wait_limit = std::chrono::milliseconds(50);
  quick.retry_pause = std::chrono::milliseconds(10);
  auto result = repo::cmd_merge(repo.root(), source, target, {choose("c", ResolutionChoice::Ours)}, "", quick);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), lirn_gui_lib::LirnError::Kind::Locked);
  // CURRENT is still the target, because the merge gave up without changing anything.
  EXPECT_EQ(current(), target);
}

}  // namespace

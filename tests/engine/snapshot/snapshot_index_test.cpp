/*
 * Covers the snapshot index, a JSON map from each path to its length, its modification time in
 * nanoseconds and its blob id. The writer builds the compact text by hand and must match
 * nlohmann's output byte for byte; it can also hand the text out in pieces through a callback. The
 * fast parser must agree with the general one and rejects malformed or incomplete entries.
 * load_snapshot_index falls back to an empty index, and the metadata signature is the size and
 * time of the file a path leads to.
 */
#include "engine/snapshot/snapshot_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_project.hpp"

namespace {

namespace snapshot = lirn_gui_lib::engine::snapshot;
using lirn_test::TempProject;

TEST(SnapshotIndex, SerialisesCompactWithKeysInOrder) {
  const auto text = snapshot::serialize_snapshot_index(
      {{"b/\xE4\xB8\xAD.txt", {3, 18'446'744'073'709'551'615ULL, "ab"}}, {"a \"q\"", {0, 0, "cd"}}});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\"files\":{\"b/\xE4\xB8\xAD.txt\":{\"len\":3,\"modified_nanos\":18446744073709551615,\"blob_hash\":\"ab\"},"
            "\"a \\\"q\\\"\":{\"len\":0,\"modified_nanos\":0,\"blob_hash\":\"cd\"}}}");
  // An empty input still writes the files key, with an empty object.
  EXPECT_EQ(*snapshot::serialize_snapshot_index({}), "{\"files\":{}}");
}

// The index is written without the JSON library; its text must stay what the library writes,
// byte for byte, for every character a path can hold.
TEST(SnapshotIndex, WritesStringsExactlyAsTheJsonLibrary) {
  std::string every_byte;
  // Starts at 1, so every ASCII byte but NUL is present, including all control characters the
  // writer must escape.
  for (int c = 1; c < 0x80; ++c) {
    every_byte += static_cast<char>(c);
  }
  const std::vector<std::string> paths = {every_byte, "\xE4\xB8\xAD/\xF0\x9F\x98\x80 \x7f", "", "a\\b\"c\u2028"};
  for (const std::string& path : paths) {
    const auto text = snapshot::serialize_snapshot_index({{path, {1, 2, "h"}}});
    ASSERT_TRUE(text.ok());
    // An indent of -1 gives the compact form and ensure_ascii false keeps non-ASCII bytes
    // unescaped, which is what the writer must produce.
    const std::string quoted = nlohmann::ordered_json(path).dump(-1, ' ', false);
    EXPECT_EQ(*text, "{\"files\":{" + quoted + ":{\"len\":1,\"modified_nanos\":2,\"blob_hash\":\"h\"}}}");
    // Reading the text back must give the same path, so the escapes round-trip.
    const auto back = snapshot::parse_snapshot_index(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->files.at(path), (snapshot::SnapshotIndexEntry{1, 2, "h"}));
  }
}

// The compact form is read by a reader of its own; every text must read as the general reader
// reads it.
TEST(SnapshotIndex, CompactReaderAgreesWithTheGeneralOne) {
  const std::string cases[] = {
      R"({"files":{}})",
      R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"},"a":{"len":3,"modified_nanos":4,"blob_hash":"i"}}})",
      R"({"files":{"a":{"len":0,"modified_nanos":18446744073709551615,"blob_hash":""}}})",
      R"({"files":{"a":{"len":01,"modified_nanos":2,"blob_hash":"h"}}})",
      R"({"files":{"a":{"len":18446744073709551616,"modified_nanos":2,"blob_hash":"h"}}})",
      R"({"files":{"q\"\u00e9\/":{"len":1,"modified_nanos":2,"blob_hash":"h"}}})",
      R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"}}} )",
      R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"},}})",
      R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"}}}})",
      R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h","x":1}}})",
      "{\"files\":{\"a\tb\":{\"len\":1,\"modified_nanos\":2,\"blob_hash\":\"h\"}}}",
      R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const auto fast = snapshot::parse_snapshot_index(text);
    const auto general = snapshot::parse_snapshot_index_generic(text);
    // Only agreement is required: each text must be accepted by both readers or by neither, and
    // where it is accepted (for example the duplicate "a") both must keep the same entries.
    ASSERT_EQ(fast.has_value(), general.has_value());
    if (fast) {
      EXPECT_EQ(fast->files, general->files);
    }
  }
}

TEST(SnapshotIndex, SerialisingTextThatIsNotUtf8Fails) {
  // The byte 0xFF never occurs in valid UTF-8, so the name cannot be written as JSON text.
  const auto text = snapshot::serialize_snapshot_index({{"bad\xFF", {1, 1, "x"}}});
  ASSERT_FALSE(text.ok());
  // rfind at position 0 returning 0 means the message starts with the prefix.
  EXPECT_EQ(text.error().message().rfind("serialize snapshot index: ", 0), 0u);
}

// Written in pieces, the index is the same text; nothing goes out for rows that cannot be
// written, and a failing write ends it.
TEST(SnapshotIndex, WrittenInPiecesItIsTheSameText) {
  std::vector<std::pair<std::string, snapshot::SnapshotIndexEntry>> entries;
  for (int i = 0; i < 30000; ++i) {  // about 3 MB: several pieces
    entries.emplace_back("folder/\"file\" " + std::to_string(i), snapshot::SnapshotIndexEntry{std::uint64_t(i), 7, "id"});
  }
  std::vector<snapshot::SnapshotIndexRow> rows;
  // Rows point into entries, which is complete before the first pointer is taken, so no
  // reallocation moves the strings they point at.
  for (const auto& [path, entry] : entries) {
    rows.emplace_back(&path, &entry);
  }
  std::string pieces;
  int calls = 0;
  // The sink collects every piece and succeeds, so the joined pieces can be compared with the
  // one-shot serialize_snapshot_index_rows.
  ASSERT_TRUE(snapshot::write_snapshot_index_rows(rows, [&](std::string_view piece) -> lirn_gui_lib::Status {
                ++calls;
                pieces += piece;
                return {};
              }).ok());
  // More than two calls shows the output really was split.
  EXPECT_GT(calls, 2);
  EXPECT_EQ(pieces, *snapshot::serialize_snapshot_index_rows(rows));

  int failing_calls = 0;
  const auto failed = snapshot::write_snapshot_index_rows(rows, [&](std::string_view) -> lirn_gui_lib::Status {
    ++failing_calls;
    return lirn_gui_lib::LirnError::other("disk full");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "disk full");
  // There is one call only: the writer stops at the first failing piece and returns that piece's
  // error unchanged.
  EXPECT_EQ(failing_calls, 1);

  const std::string bad = "\xff";
  const snapshot::SnapshotIndexEntry entry{1, 1, "id"};
  // The bad row is last, yet no piece goes out, so every row is checked before anything is
  // written.
  rows.emplace_back(&bad, &entry);
  int bad_calls = 0;
  EXPECT_FALSE(snapshot::write_snapshot_index_rows(rows, [&](std::string_view) -> lirn_gui_lib::Status {
                 ++bad_calls;
                 return {};
               }).ok());
  EXPECT_EQ(bad_calls, 0);
}

TEST(SnapshotIndex, ReadsStrictly) {
  const struct {
    const char* what;
    std::string text;
    bool valid;
  } cases[] = {
      {"empty files", R"({"files":{}})", true},
      {"one entry", R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"}}})", true},
      {"keys in any order, blanks around", " {\"files\":{\"a\":{\"blob_hash\":\"h\",\"modified_nanos\":2,\"len\":1}}}\n\t", true},
      {"unknown keys ignored at both levels",
       R"({"v":[1,{"x":2}],"files":{"a":{"len":1,"extra":{"deep":[1]},"modified_nanos":2,"blob_hash":"h"}},"w":null})",
       true},
      {"largest 64-bit value", R"({"files":{"a":{"len":18446744073709551615,"modified_nanos":0,"blob_hash":"h"}}})", true},
      {"not JSON", "{files", false},
      {"no files", R"({"other":{}})", false},
      {"files twice", R"({"files":{},"files":{}})", false},
      {"files not an object", R"({"files":[]})", false},
      {"entry not an object", R"({"files":{"a":1}})", false},
      {"missing blob_hash", R"({"files":{"a":{"len":1,"modified_nanos":2}}})", false},
      {"repeated len", R"({"files":{"a":{"len":1,"len":1,"modified_nanos":2,"blob_hash":"h"}}})", false},
      {"negative len", R"({"files":{"a":{"len":-1,"modified_nanos":2,"blob_hash":"h"}}})", false},
      {"fraction", R"({"files":{"a":{"len":1.5,"modified_nanos":2,"blob_hash":"h"}}})", false},
      {"beyond 64 bits", R"({"files":{"a":{"len":18446744073709551616,"modified_nanos":2,"blob_hash":"h"}}})", false},
      {"hash not a string", R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":5}}})", false},
      {"text after the value", R"({"files":{}} x)", false},
      {"second value", R"({"files":{}}{})", false},
      {"top level array", R"([{"files":{}}])", false},
      {"not UTF-8", "{\"files\":{\"\xFF\":{\"len\":1,\"modified_nanos\":2,\"blob_hash\":\"h\"}}}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only validity is checked here; the content of a parsed index is checked next.
    EXPECT_EQ(snapshot::parse_snapshot_index(c.text).has_value(), c.valid);
  }
  const auto index = snapshot::parse_snapshot_index(
      R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"},"b/c":{"len":3,"modified_nanos":4,"blob_hash":"i"}}})");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->files.size(), 2u);
  // A key with a slash stays one path; no nesting is built from it.
  EXPECT_EQ(index->files.at("b/c"), (snapshot::SnapshotIndexEntry{3, 4, "i"}));
}

TEST(SnapshotIndex, LoadGivesAnEmptyIndexForAnythingUnusable) {
  TempProject p;
  // No index file at all also gives an empty index.
  EXPECT_TRUE(snapshot::load_snapshot_index(p.root()).files.empty());
  p.write(".lirn/index.json", "not json");
  EXPECT_TRUE(snapshot::load_snapshot_index(p.root()).files.empty());
  p.write(".lirn/index.json", R"({"files":{"a":{"len":1,"modified_nanos":2,"blob_hash":"h"}}})");
  EXPECT_EQ(snapshot::load_snapshot_index(p.root()).files.size(), 1u);
}

TEST(SnapshotIndex, SignatureFollowsLinksAndIsAbsentForMissingFiles) {
  TempProject p;
  p.write("f", "12345");
  timespec times[2] = {{7, 9}, {7, 9}};
  // Flags 0 follow links, so the times land on f itself: 7 s and 9 ns, which the signature gives
  // as 7,000,000,009 ns.
  ASSERT_EQ(utimensat(AT_FDCWD, (p.root() / "f").c_str(), times, 0), 0);
  std::filesystem::create_symlink("f", p.root() / "link");
  EXPECT_EQ(snapshot::file_metadata_signature_for_path(p.root() / "f"), (snapshot::MetadataSignature{5, 7'000'000'009}));
  // The link gives the target's size and time, not its own.
  EXPECT_EQ(snapshot::file_metadata_signature_for_path(p.root() / "link"), (snapshot::MetadataSignature{5, 7'000'000'009}));
  EXPECT_FALSE(snapshot::file_metadata_signature_for_path(p.root() / "missing").has_value());
}

}  // namespace

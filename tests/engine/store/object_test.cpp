/*
 * Tests the object encodings: framing a typed content as its type word, a space, the decimal
 * length and a zero byte before the content; hashing the framed bytes into the id; and the
 * line-based text of tree and commit contents. Builders and parsers are checked against each other
 * by round trips, and each parser's leniency and each refusal is pinned with its exact error
 * message. Commit parsing is shown to read timestamps strictly, turning any malformed or
 * out-of-range value into 0, and to let later lines override earlier ones.
 */
#include "engine/store/object.hpp"

#include <gtest/gtest.h>

namespace lirn_gui_lib::engine::object {
namespace {

using namespace std::string_literals;

TEST(ObjectFraming, FramesAndHashesKnownObjects) {
  const struct {
    ObjectType type;
    std::string content;
    std::string framed;
    const char* id;
  } cases[] = {
      {ObjectType::Blob, "", "blob 0\0"s, "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813"},
      {ObjectType::Blob, "hello", "blob 5\0hello"s,
       "8aec4e4876f854f688d0ebfc8f37598f38e5fd6903cccc850ca36591175aeb60"},
      // Same content, other type word: another id.
      {ObjectType::Tree, "hello", "tree 5\0hello"s,
       "f4a277fda7b903723dac386ebc59c1883a5a55f592f84327a5635fbd439ade96"},
      {ObjectType::Commit, "x", "commit 1\0x"s, nullptr},
      {ObjectType::Delta, "a\0b"s, "delta 3\0a\0b"s, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.framed);
    EXPECT_EQ(build_raw_bytes(c.type, c.content), c.framed);
    // The id is the hash of the framed bytes, not of the content alone, so the same content under
    // another type word gets another id.
    EXPECT_EQ(hash_object(c.type, c.content), hash_content(c.framed));
    if (c.id != nullptr) {
      // Cases with a null id only check that framing and hashing agree.
      EXPECT_EQ(hash_object(c.type, c.content), c.id);
    }
  }
}

TEST(ObjectFraming, HashContentGivesKnownDigests) {
  // Fixed digests for two inputs pin the hash function hash_content uses and its lowercase hex
  // output.
  EXPECT_EQ(hash_content(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_content("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ParseRawObject, SplitsTypeAndContent) {
  const struct {
    std::string raw;
    ObjectType type;
    std::string content;
  } cases[] = {
      {"blob 5\0hello"s, ObjectType::Blob, "hello"},
      {"tree 0\0"s, ObjectType::Tree, ""},
      {"commit 3\0abc"s, ObjectType::Commit, "abc"},
      {"delta 1\0x"s, ObjectType::Delta, "x"},
      // The length field is never read: it need not be a number nor match.
      {"blob many\0abc"s, ObjectType::Blob, "abc"},
      {"blob 99\0abc"s, ObjectType::Blob, "abc"},
      {"blob \0abc"s, ObjectType::Blob, "abc"},
      // Only the first zero byte ends the header.
      {"blob 3\0a\0b"s, ObjectType::Blob, "a\0b"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // The type comes from the word before the first space; everything after the first zero byte is
    // content, whatever the length field says.
    auto parsed = parse_raw_object(c.raw);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->first, c.type);
    EXPECT_EQ(parsed->second, c.content);
  }
}

TEST(ParseRawObject, RefusesBadHeaders) {
  const struct {
    std::string raw;
    const char* error;
  } cases[] = {
      {"blob 5 hello", "invalid object format: no null byte found"},
      {"", "invalid object format: no null byte found"},
      {"bl\xff\xfe 1\0x"s, "invalid object format: invalid UTF-8 in header"},
      {"blob\0hello"s, "invalid object format: invalid header: blob"},
      {"\0hello"s, "invalid object format: invalid header: "},
      {"BLOB 5\0hello"s, "invalid object format: unknown type: BLOB"},
      {"blobs 5\0hello"s, "invalid object format: unknown type: blobs"},
      {" 5\0hello"s, "invalid object format: unknown type: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto parsed = parse_raw_object(c.raw);
    ASSERT_FALSE(parsed);
    // Messages quote the header as read, so a header with no space is reported whole and an empty
    // type word leaves nothing after the colon.
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

TEST(TreeContent, SortsByNameBytewise) {
  const std::vector<TreeEntry> entries = {
      {"blob", "h1", "b"}, {"tree", "h2", "a"}, {"blob", "h3", "B"}, {"blob", "h4", "ab"}};
  // Names compare as bytes, so uppercase "B" sorts before lowercase "a", and "ab" before "b"; each
  // line is kind, id, name.
  EXPECT_EQ(build_tree_content(entries), "blob h3 B\ntree h2 a\nblob h4 ab\nblob h1 b\n");
}

TEST(TreeContent, KeepsDuplicatesInInputOrderAndSortsHighBytesLast) {
  const std::vector<TreeEntry> entries = {
      {"blob", "h1", "\xc3\xa9"}, {"blob", "h2", "z"}, {"blob", "h3", "z"}};
  // Equal names keep their input order, and the high bytes of the first name sort after "z"
  // because std::string compares bytes as unsigned; an empty list gives empty text.
  EXPECT_EQ(build_tree_content(entries), "blob h2 z\nblob h3 z\nblob h1 \xc3\xa9\n");
  EXPECT_EQ(build_tree_content({}), "");
}

TEST(TreeContent, ParsesLeniently) {
  const struct {
    const char* name;
    std::string text;
    std::vector<TreeEntry> entries;
  } cases[] = {
      {"plain", "blob h1 a\ntree h2 b\n", {{"blob", "h1", "a"}, {"tree", "h2", "b"}}},
      {"empty", "", {}},
      {"trailing empty lines", "blob h1 a\n\n\n", {{"blob", "h1", "a"}}},
      {"no final line feed", "blob h1 a", {{"blob", "h1", "a"}}},
      {"empty lines inside", "blob h1 a\n\nblob h2 b\n", {{"blob", "h1", "a"}, {"blob", "h2", "b"}}},
      // The last line's carriage return survives: the final line feeds are removed first.
      {"crlf", "blob h1 a\r\nblob h2 b\r\n", {{"blob", "h1", "a"}, {"blob", "h2", "b\r"}}},
      {"blanks in name", "blob h1 my file  .txt\n", {{"blob", "h1", "my file  .txt"}}},
      {"empty name", "blob h1 \n", {{"blob", "h1", ""}}},
      {"other kind passed on", "link h1 x\n", {{"link", "h1", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything after the second space is the name, so names may hold blanks or be empty, and the
    // kind word is passed on unchecked.
    auto parsed = parse_tree(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    // TreeEntry needs operator== for this comparison of whole vectors.
    EXPECT_EQ(*parsed, c.entries);
  }
}

TEST(TreeContent, RefusesBadText) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"blob h1\n", "invalid object format: invalid tree entry: blob h1"},
      {"blob h1 a\nbroken\n", "invalid object format: invalid tree entry: broken"},
      {"blob h1 \xff\n", "invalid object format: invalid UTF-8 in tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_tree(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

TEST(TreeContent, RoundTrips) {
  const std::vector<TreeEntry> entries = {{"blob", std::string(64, 'a'), "read me.txt"},
                                          {"tree", std::string(64, 'b'), "src"}};
  // Building then parsing gives back the entries, here already in name order so sorting changes
  // nothing.
  auto parsed = parse_tree(build_tree_content(entries));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, entries);
}

TEST(CommitContent, WritesFieldsInOrder) {
  const CommitData commit{"t1", {"p1", "p2"}, "first save", -7};
  // Fields come out as tree, each parent, timestamp, message, each line ended by a line feed; a
  // negative timestamp keeps its minus sign.
  EXPECT_EQ(build_commit_content(commit), "tree t1\nparent p1\nparent p2\ntimestamp -7\nmessage first save\n");
  // With no parents no parent line is written, and an empty message still writes "message " with
  // its blank.
  EXPECT_EQ(build_commit_content(CommitData{"t", {}, "", 0}), "tree t\ntimestamp 0\nmessage \n");
}

TEST(CommitContent, RoundTrips) {
  const CommitData commit{std::string(64, 'c'), {std::string(64, 'd')}, "fix: x = y", 1700000000};
  auto parsed = parse_commit(build_commit_content(commit));
  ASSERT_TRUE(parsed);
  // CommitData needs operator== for this whole-struct check.
  EXPECT_EQ(*parsed, commit);
}

TEST(CommitContent, ReadsTimestampsStrictly) {
  const struct {
    const char* value;
    std::int64_t timestamp;
  } cases[] = {
      {"1700000000", 1700000000},
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999999", 0},
      {"abc", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {" 5", 0},
      {"5 ", 0},
      {"1e3", 0},
      {"0x10", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The first timestamp line sets 99 and the second overrides it; a rejected value gives 0, not
    // 99, so a bad later line resets the field instead of being skipped.
    auto parsed = parse_commit("tree t\ntimestamp 99\ntimestamp " + std::string(c.value) + "\n");
    ASSERT_TRUE(parsed);
    // Values one past the int64 range give 0 rather than a clamped bound; a leading plus is
    // accepted, but blanks, a second sign, exponents and hex are not.
    EXPECT_EQ(parsed->timestamp, c.timestamp);
  }
}

TEST(CommitContent, ParsesLeniently) {
  const struct {
    const char* name;
    std::string text;
    CommitData commit;
  } cases[] = {
      {"no parents", "tree t\ntimestamp 1\nmessage m\n", {"t", {}, "m", 1}},
      {"no tree", "parent p\nmessage m\n", {"", {"p"}, "m", 0}},
      {"empty text", "", {"", {}, "", 0}},
      {"later tree wins", "tree a\ntree b\n", {"b", {}, "", 0}},
      {"later message wins", "message a\nmessage b\n", {"", {}, "b", 0}},
      {"crlf dropped everywhere", "tree t\r\nmessage m\r\n", {"t", {}, "m", 0}},
      {"last line without line feed keeps its carriage return", "tree t\r\nmessage m\r", {"t", {}, "m\r", 0}},
      {"value keeps blanks", "message  two  blanks \n", {"", {}, " two  blanks ", 0}},
      {"empty value", "tree \n", {"", {}, "", 0}},
      {"line without blank ignored", "tree t\ngarbage\n", {"t", {}, "", 0}},
      {"other keys ignored", "tree t\nauthor me\nTree x\n", {"t", {}, "", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first blank splits key from value, so "message  two  blanks " keeps a leading
    // blank; keys are case-sensitive, unknown keys and lines without a blank are ignored, and a
    // missing field stays empty or 0.
    auto parsed = parse_commit(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, c.commit);
  }
}

TEST(CommitContent, MessageLinesAreReadAsCommitLines) {
  const std::string extra(64, 'e');
  const CommitData commit{"t", {"p"}, "a\nparent " + extra, 5};
  // The builder does not escape a line feed inside the message, so the parser reads the message's
  // second line as a parent line.
  auto parsed = parse_commit(build_commit_content(commit));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->message, "a");
  // The message keeps only "a", and the extra id lands after "p" in the parents.
  EXPECT_EQ(parsed->parents, (std::vector<std::string>{"p", extra}));
}

TEST(CommitContent, RefusesInvalidUtf8) {
  // The bytes after "message " are not valid UTF-8, so the whole commit is refused.
  auto parsed = parse_commit("tree t\nmessage \xc3\x28\n");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "invalid object format: invalid UTF-8 in commit");
}

TEST(TypeWord, MapsEveryTypeBothWays) {
  for (ObjectType type : {ObjectType::Blob, ObjectType::Tree, ObjectType::Commit, ObjectType::Delta}) {
    // Every type maps to its word and back to itself.
    EXPECT_EQ(type_from_word(type_word(type)), type);
  }
  // type_from_word is case-sensitive and gives an empty optional for an unknown or empty word.
  EXPECT_FALSE(type_from_word("Blob"));
  EXPECT_FALSE(type_from_word(""));
}

}  // namespace
}  // namespace lirn_gui_lib::engine::object

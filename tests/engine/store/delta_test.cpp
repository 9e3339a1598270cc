/*
 * Tests the delta store in two parts. The first part covers the pieces: LEB128 varints, the common
 * prefix and suffix of two byte strings, and encode_delta and apply_delta. A delta is the prefix
 * length, then the suffix length, then the middle of the new content. The second part covers
 * write_blob_with_delta, which stores a blob either whole or as a delta on a given base. It is
 * checked on when a delta pays, bases it cannot use, content already stored, and the limit on
 * chain length, with stored_type reading back how each object was kept.
 */
#include "engine/store/delta.hpp"

#include <gtest/gtest.h>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "support/temp_project.hpp"

namespace lirn_gui_lib::engine::delta {
namespace {

using namespace std::string_literals;
using lirn_test::TempProject;

// 300 is 0b1'0010'1100. Its low seven bits, 0x2c, are written with the continuation bit as 0xac,
// and 300 >> 7 = 2 follows as 0x02.
TEST(Varint, EncodesLeb128) {
  const struct {
    std::uint64_t value;
    std::string bytes;
  } cases[] = {
      {0, "\x00"s},
      {1, "\x01"},
      {127, "\x7f"},
      {128, "\x80\x01"},
      {300, "\xac\x02"},
      {16384, "\x80\x80\x01"},
      {UINT64_MAX, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The prefix checks that write_varint appends rather than overwriting.
    Bytes out = "head";
    write_varint(out, c.value);
    EXPECT_EQ(out, "head" + c.bytes);
    std::string_view cursor = out;
    cursor.remove_prefix(4);
    // The trailing bytes check that read_varint consumes exactly the number's bytes and leaves the
    // cursor at what follows.
    const std::string tail = c.bytes + "rest";
    std::string_view with_tail = tail;
    auto read = read_varint(with_tail);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c.value);
    EXPECT_EQ(with_tail, "rest");
  }
}

TEST(Varint, ReadsTheTenthByteAsOneBit) {
  // Nine 0x80 bytes add nothing, so only the tenth byte, at shift 63, sets the value. Its lowest
  // bit is the only one that fits, so both 0x01 and 0x7f read as 1 << 63 and use up all ten bytes.
  const std::string nine = "\x80\x80\x80\x80\x80\x80\x80\x80\x80";
  for (const std::string& last : {"\x01"s, "\x7f"s}) {
    SCOPED_TRACE(static_cast<int>(last[0]));
    std::string_view cursor = nine + last;
    const std::string bytes = nine + last;
    cursor = bytes;
    auto read = read_varint(cursor);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 1ULL << 63);
    EXPECT_TRUE(cursor.empty());
  }
}

TEST(Varint, RefusesBrokenNumbers) {
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"", "invalid object format: unexpected EOF in varint"},
      {"\x80", "invalid object format: unexpected EOF in varint"},
      {"\xff\xff\xff", "invalid object format: unexpected EOF in varint"},
      {std::string(10, '\xff'), "invalid object format: varint too large"},
      {std::string(9, '\x80') + "\x80\x01", "invalid object format: varint too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    std::string_view cursor = c.bytes;
    auto read = read_varint(cursor);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.error);
  }
}

// The suffix is measured only over what the prefix leaves of the shorter string. For "hello world"
// against "hello there world", the prefix "hello " takes 6 of 11 bytes, so at most 5 remain and
// "world" is the suffix.
TEST(CommonAffix, NeverOverlapsPrefixAndSuffix) {
  const struct {
    const char* a;
    const char* b;
    std::uint64_t prefix;
    std::uint64_t suffix;
  } cases[] = {
      {"hello world", "hello there world", 6, 5},
      {"abc", "abcdef", 3, 0},        // appended
      {"abcdef", "abc", 3, 0},        // truncated
      {"same", "same", 4, 0},         // identical
      {"", "", 0, 0},
      {"", "new", 0, 0},
      {"xabc", "yabc", 0, 3},
      {"aaa", "aaaa", 3, 0},          // the suffix may not reuse prefix bytes
      {"abcab", "ab", 2, 0},
      {"abXab", "abYYab", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(common_affix(c.a, c.b), std::make_pair(c.prefix, c.suffix));
  }
}

TEST(EncodeDelta, WritesLengthsThenTheMiddle) {
  // This is varint 6, varint 5, then b's bytes from 6 up to 17 − 5 = 12, which are "there ".
  EXPECT_EQ(encode_delta("hello world", "hello there world"), "\x06\x05there "s);
  EXPECT_EQ(encode_delta("abc", "abcdef"), "\x03\x00" "def"s);
  EXPECT_EQ(encode_delta("abcdef", "abc"), "\x03\x00"s);
  EXPECT_EQ(encode_delta("same", "same"), "\x04\x00"s);
  const std::string big(300, 'a');
  // The prefix of 300 needs two varint bytes, 0xac 0x02, followed by a suffix of 0 and no middle.
  EXPECT_EQ(encode_delta(big, big), "\xac\x02\x00"s);
}

TEST(ApplyDelta, RebuildsWhatEncodeDeltaRecorded) {
  const std::pair<std::string, std::string> cases[] = {
      {"hello world", "hello there world"}, {"abc", "abcdef"}, {"abcdef", "abc"}, {"", "new"},
      {"old", ""}, {"aaa", "aaaa"}, {"a\0b"s, "a\0\0b"s},
  };
  for (const auto& [base, content] : cases) {
    SCOPED_TRACE(base + " -> " + content);
    auto rebuilt = apply_delta(base, encode_delta(base, content));
    ASSERT_TRUE(rebuilt) << rebuilt.error().message();
    EXPECT_EQ(*rebuilt, content);
  }
}

TEST(ApplyDelta, RefusesBrokenDeltas) {
  const struct {
    const char* name;
    std::string base;
    std::string delta;
    const char* error;
  } cases[] = {
      {"affix past the base", std::string(12, 'x'), "\x0a\x05"s, "delta affix 10+5 exceeds base len 12"},
      {"prefix alone past the base", "abc", "\x04\x00"s, "delta affix 4+0 exceeds base len 3"},
      {"sum that would overflow", "abc", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x02"s,
       "delta affix 18446744073709551615+2 exceeds base len 3"},
      {"ends inside the first number", "abc", "\x80", "invalid object format: unexpected EOF in varint"},
      {"ends before the second number", "abc", "\x01", "invalid object format: unexpected EOF in varint"},
      {"empty", "abc", "", "invalid object format: unexpected EOF in varint"},
      {"number too large", "abc", std::string(10, '\xff'), "invalid object format: varint too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rebuilt = apply_delta(c.base, c.delta);
    ASSERT_FALSE(rebuilt);
    EXPECT_EQ(rebuilt.error().message(), c.error);
  }
}

TEST(ApplyDelta, TakesAffixesThatFillTheBaseExactly) {
  // Prefix 2 plus suffix 4 equals the base length of 6, so the result is "ab", the middle "XY",
  // then "cdef".
  auto rebuilt = apply_delta("abcdef", "\x02\x04XY"s);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(*rebuilt, "abXYcdef");
}

// --- storing blobs as deltas ------------------------------------------------------------------

std::string with_change(std::string text, std::size_t at, std::string_view change) {
  // The change overwrites bytes in place, so the length stays the same when it fits.
  text.replace(at, change.size(), change);
  return text;
}

// Numbered lines are truncated to exactly bytes long. The numbers keep distant stretches from
// matching, so the affixes reflect only the edit.
std::string lines(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += "line " + std::to_string(i) + " of the file\n";
  }
  out.resize(bytes);
  return out;
}

ObjectType stored_type(const std::filesystem::path& root, const std::string& id) {
  auto raw = store::read_raw_object(root, id);
  EXPECT_TRUE(raw) << raw.error().message();
  // On a failed read the EXPECT above already records the error. Tree is returned because no test
  // expects it, so the caller's comparison also fails.
  return raw ? raw->first : ObjectType::Tree;
}

TEST(WriteBlobWithDelta, StoresSmallChangesAsDeltas) {
  TempProject p;
  const std::string v1 = lines(1000);
  const std::string v2 = with_change(v1, 500, "0123456789");
  // With an empty base id the first version is always stored whole.
  auto base = write_blob_with_delta(p.root(), v1, "");
  ASSERT_TRUE(base);
  EXPECT_EQ(stored_type(p.root(), *base), ObjectType::Blob);
  auto id = write_blob_with_delta(p.root(), v2, *base);
  ASSERT_TRUE(id) << id.error().message();
  // The id is the hash of the whole blob even though a delta is what is stored.
  EXPECT_EQ(*id, object::hash_object(ObjectType::Blob, v2));
  EXPECT_EQ(stored_type(p.root(), *id), ObjectType::Delta);
  auto raw = store::read_raw_object(p.root(), *id);
  // The stored payload is the base id, a NUL byte, then the encoded delta.
  EXPECT_EQ(raw->second, *base + '\0' + encode_delta(v1, v2));
  auto object = store::read_object(p.root(), *id);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->first, ObjectType::Blob);
  EXPECT_EQ(object->second, v2);
}

TEST(WriteBlobWithDelta, StoresWholeWhenADeltaDoesNotPay) {
  const std::string large_base(k_max_delta_file_size + 1, 'q');
  const struct {
    const char* name;
    std::string base;
    std::string content;
  } cases[] = {
      {"100-byte file", lines(100), with_change(lines(100), 50, "X")},
      {"change at both ends", lines(1000), "X" + lines(1000).substr(1, 998) + "Y"},
      {"rewritten", lines(1000), std::string(1000, 'z')},
      // Never read: a base larger than any file stored as a delta would be held whole.
      {"base larger than the delta limit", large_base, large_base.substr(0, k_max_delta_file_size)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject p;
    auto base = write_blob_with_delta(p.root(), c.base, "");
    ASSERT_TRUE(base);
    auto id = write_blob_with_delta(p.root(), c.content, *base);
    ASSERT_TRUE(id);
    EXPECT_EQ(stored_type(p.root(), *id), ObjectType::Blob);
  }
}

TEST(WriteBlobWithDelta, AppliesTheSizeRuleAtItsBoundary) {
  // 64 + delta + 7 < content * 7 / 10, with a 2-byte delta (lengths only): content >= 106 bytes.
  for (const auto& [size, as_delta] : {std::pair<std::size_t, bool>{105, false}, {106, true}}) {
    // The base is the content plus "tail", so the delta is only varint(size) and a zero suffix, 2
    // bytes in all. For 105, 105 * 7 / 10 = 73 and 64 + 2 + 7 = 73 < 73 fails. For 106, the limit
    // is 74 and it passes.
    SCOPED_TRACE(size);
    TempProject p;
    const std::string content = lines(size);
    auto base = write_blob_with_delta(p.root(), content + "tail", "");
    ASSERT_TRUE(base);
    auto id = write_blob_with_delta(p.root(), content, *base);
    ASSERT_TRUE(id);
    EXPECT_EQ(stored_type(p.root(), *id), as_delta ? ObjectType::Delta : ObjectType::Blob);
  }
}

TEST(WriteBlobWithDelta, StoresWholeWithoutAUsableBase) {
  const std::string content = with_change(lines(1000), 10, "X");
  const std::string self = object::hash_object(ObjectType::Blob, content);
  // Four base ids are tried: an empty one, a well-formed id that was never stored, the content's
  // own id, and one shaped as a path out of the store. Each must lead to the content stored whole
  // under its own id. The blob written just before is not named as a base.
  for (const std::string& base_id : {""s, std::string(64, 'a'), self, "../../etc/passwd"s}) {
    SCOPED_TRACE(base_id);
    TempProject p;
    ASSERT_TRUE(store::write_object(p.root(), ObjectType::Blob, lines(1000)));
    auto id = write_blob_with_delta(p.root(), content, base_id);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, self);
    EXPECT_EQ(stored_type(p.root(), *id), ObjectType::Blob);
  }
}

TEST(WriteBlobWithDelta, WritesNothingForStoredContent) {
  TempProject p;
  const std::string v1 = lines(1000);
  const std::string v2 = with_change(v1, 500, "0123456789");
  auto base = write_blob_with_delta(p.root(), v1, "");
  // v2 is already stored whole. Writing it again with a base must return the same id and leave
  // that object a Blob.
  auto whole = write_blob_with_delta(p.root(), v2, "");
  ASSERT_TRUE(base && whole);
  auto again = write_blob_with_delta(p.root(), v2, *base);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *whole);
  EXPECT_EQ(stored_type(p.root(), *again), ObjectType::Blob);
}

TEST(WriteBlobWithDelta, StartsANewChainAfterTheLongestAllowed) {
  TempProject p;
  std::string content = lines(4000);
  auto id = write_blob_with_delta(p.root(), content, "");
  ASSERT_TRUE(id);
  std::uint64_t longest = 0;
  int whole_after_first = 0;
  for (int save = 1; save <= 60; ++save) {
    // Each save overwrites a few bytes 50 bytes further on, so every version differs slightly from
    // the one before and makes a small delta.
    content = with_change(content, static_cast<std::size_t>(save) * 50, "save " + std::to_string(save));
    id = write_blob_with_delta(p.root(), content, *id);
    ASSERT_TRUE(id) << id.error().message();
    auto object = store::read_object_with_chain(p.root(), *id);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->content, content);
    longest = std::max(longest, object->delta_links);
    // delta_links counts steps to a whole blob. It climbs by one each save until the limit, then a
    // save is stored whole and a new chain starts, which happens exactly once within 60 saves.
    whole_after_first += object->delta_links == 0 ? 1 : 0;
  }
  EXPECT_EQ(longest, k_max_delta_chain);
  EXPECT_EQ(whole_after_first, 1);  // save 51 starts the second chain
}

}  // namespace
}  // namespace lirn_gui_lib::engine::delta

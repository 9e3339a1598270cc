/*
 * Tests store helpers that deal with files rather than object content: peeking a file's type from
 * its compressed start, StoreHold, object counting, atomic file replacement, and the size and
 * short-id formatters. Each file test makes its own TempProject, puts files in place by hand and
 * checks results and error messages exactly. names_in lists a folder's entries so a test can see
 * that nothing but the target is left next to it.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/store/store.hpp"
#include "support/temp_project.hpp"

namespace lirn_gui_lib::engine::store {
namespace {

using namespace std::string_literals;
using lirn_test::read_file;
using lirn_test::TempProject;
using lirn_test::write_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // Errors are swallowed through ec, so a missing folder gives an empty set.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

TEST(PeekObjectType, ReadsOnlyTheHeaderWord) {
  // A 3 MiB blob shows the peek works on an object far larger than its header.
  const std::string big(3 * 1024 * 1024, 'z');
  const struct {
    const char* name;
    std::string file;
    std::optional<ObjectType> type;
  } cases[] = {
      {"blob", *zlib_compress("blob 5\0hello"s), ObjectType::Blob},
      {"tree", *zlib_compress("tree 0\0"s), ObjectType::Tree},
      {"commit", *zlib_compress("commit 3\0abc"s), ObjectType::Commit},
      {"delta", *zlib_compress("delta 1\0x"s), ObjectType::Delta},
      {"large object", *zlib_compress("blob 3145728\0"s + big), ObjectType::Blob},
      {"word only", *zlib_compress("tree"), ObjectType::Tree},
      {"broken after the header", zlib_compress("commit 100\0"s + std::string(5000, 'q'))->substr(0, 30),
       ObjectType::Commit},
      {"unknown word", *zlib_compress("note 1\0x"s), std::nullopt},
      {"capitals", *zlib_compress("Blob 1\0x"s), std::nullopt},
      {"word past 64 bytes", *zlib_compress(std::string(70, 'b') + " 1\0x"s), std::nullopt},
      {"not UTF-8", *zlib_compress("\xff\xfe 1\0x"s), std::nullopt},
      {"empty file", "", std::nullopt},
      {"not zlib", "plain text, not compressed", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject p;
    write_file(p.root() / "obj", c.file);
    // Only a failure to read the file is an error; an empty, non-zlib or unknown header gives an
    // empty optional inside a success.
    auto type = peek_object_type_at(p.root() / "obj");
    ASSERT_TRUE(type) << type.error().message();
    // A word past 64 bytes is not recognised even though its letters are all "b".
    EXPECT_EQ(*type, c.type);
  }
}

TEST(PeekObjectType, ReportsAMissingFile) {
  TempProject p;
  auto type = peek_object_type_at(p.root() / "missing");
  ASSERT_FALSE(type);
  // A missing file is an IO error carrying the OS text.
  EXPECT_EQ(type.error().message(), "IO error: No such file or directory (os error 2)");
}

TEST(StoreHold, ReadsTheStoreFoundWhenMadeAndFailsAsWithoutIt) {
  TempProject p;
  const fs::path& root = p.root();
  const std::string id = *write_object(root, ObjectType::Blob, "hello");
  const std::string missing(64, 'e');
  // The not-found text is taken while no hold lives, so held reads can be compared against it.
  const std::string missing_text = read_object(root, missing).error().message();
  {
    const StoreHold outer(root);
    // Two holds on the same root may live at once.
    const StoreHold inner(root);
    ASSERT_TRUE(read_object(root, id));
    EXPECT_EQ(read_object(root, id)->second, "hello");
    EXPECT_EQ(read_object(root, missing).error().message(), missing_text);
    // The repository folder moves away and another takes its place: what is held is still read.
    fs::rename(lirn_path(root), root / ".lirn-moved");
    // This write makes a fresh .lirn at the old path holding other content under the same id.
    ASSERT_TRUE(write_raw_object(root, ObjectType::Blob, id, "other"));
    // While a hold lives, reads go to the folder held, not to the new one at the path.
    EXPECT_EQ(read_object(root, id)->second, "hello");
  }
  // Once no hold lives, each read finds the folder again.
  EXPECT_EQ(read_object(root, id)->second, "other");
  const StoreHold of_nothing(root / "no-project");
  // A hold on a root with no store does not make reads there succeed, nor change reads of the
  // first root.
  EXPECT_FALSE(read_object(root / "no-project", id));
  EXPECT_EQ(read_object(root, id)->second, "other");
}

TEST(CountObjects, CountsRegularFilesAndTheirSizes) {
  TempProject p;
  // No .lirn at all and an empty objects folder both count as zero objects of zero bytes.
  EXPECT_EQ(count_objects(p.root()), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  fs::create_directories(p.root() / ".lirn/objects");
  EXPECT_EQ(count_objects(p.root()), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  p.write(".lirn/objects/ab/cdef", "12345");
  p.write(".lirn/objects/ab/stray.txt", "123");
  p.write(".lirn/objects/cd/ef", "1");
  fs::create_directories(p.root() / ".lirn/objects/ee");
  fs::create_symlink(p.root() / ".lirn/objects/ab/cdef", p.root() / ".lirn/objects/ee/link");
  // Three regular files of 5, 3 and 1 bytes give 3 and 9: the stray name counts, while the symlink
  // and the empty shard folder do not.
  EXPECT_EQ(count_objects(p.root()), (std::pair<std::uint64_t, std::uint64_t>{3, 9}));
}

TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempProject p;
  const fs::path target = p.root() / "CURRENT";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  // The second write replaces the first, zero byte included.
  ASSERT_TRUE(write_file_atomic(target, "second\0bytes"s));
  EXPECT_EQ(read_file(target), "second\0bytes"s);
  // Only CURRENT remains, so no temporary outlives either write.
  EXPECT_EQ(names_in(p.root()), (std::set<std::string>{"CURRENT"}));
}

TEST(WriteFileAtomic, ReportsFailuresAndCleansUp) {
  TempProject p;
  auto missing = write_file_atomic(p.root() / "no-such-folder" / "file", "x");
  ASSERT_FALSE(missing);
  // A missing parent folder is reported as an IO error.
  EXPECT_EQ(missing.error().message(), "IO error: No such file or directory (os error 2)");

  p.write("target/inside", "a folder that is not empty");
  auto rename = write_file_atomic(p.root() / "target", "x");
  ASSERT_FALSE(rename);
  // A non-empty folder at the target makes the rename fail, reported apart from plain IO errors.
  EXPECT_EQ(rename.error().message(), "atomic rename failed: Is a directory (os error 21)");
  // The temporary is removed and the folder kept after the failed rename.
  EXPECT_EQ(names_in(p.root()), (std::set<std::string>{"target"}));
}

TEST(FormatSize, PicksTheUnitBeforeRounding) {
  const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1280, "1.2 KiB"},  // 1.25: an exact half goes to the even digit
      {1331, "1.3 KiB"},
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {1073741824, "1.0 GiB"},
      {1099511627776ULL, "1.0 TiB"},
      {1125899906842624ULL, "1.0 PiB"},
      {1152921504606846976ULL, "1024.0 PiB"},
      {UINT64_MAX, "16384.0 PiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // The unit is picked from the raw value before rounding: 1048575 is below 1 MiB, so it shows
    // 1024.0 KiB and not 1.0 MiB; PiB is the largest unit, so UINT64_MAX shows 16384.0 PiB.
    EXPECT_EQ(format_size(c.n), c.text);
  }
}

TEST(ShortHash, KeepsTheFirstSevenCharacters) {
  const struct {
    const char* id;
    const char* shorter;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcdefg", "abcdefg"},
      {"abcdefgh", "abcdefg"},
      {"8aec4e4876f854f688d0ebfc8f37598f38e5fd6903cccc850ca36591175aeb60", "8aec4e4"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The last input holds eight two-byte sequences; seven of them (14 bytes) are kept, so the cut
    // counts characters, not bytes.
    EXPECT_EQ(short_hash(c.id), c.shorter);
  }
}

}  // namespace
}  // namespace lirn_gui_lib::engine::store

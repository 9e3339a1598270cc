/*
 * Tests the object store's core: how ids map to sharded file paths, writing and reading
 * zlib-compressed framed objects, resolving id prefixes, and rebuilding delta objects into blobs
 * through chains of bases. Helpers plant object files by hand, including deltas whose content is
 * the base id, a zero byte and the delta payload, so tests can make damaged, foreign or looping
 * stores that write_object never makes. Reads are checked whole and streamed, and with and without
 * a StoreHold, and two tests bound peak memory growth to show that inflating past an object's
 * stated size stops early.
 */
#include "engine/store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <set>

#include "engine/store/delta.hpp"
#include "engine/store/object.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_project.hpp"

namespace lirn_gui_lib::engine::store {
namespace {

using namespace std::string_literals;
using lirn_test::peak_memory_growth_kib;
using lirn_test::read_file;
using lirn_test::TempProject;
using lirn_test::write_file;

std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    // Each pair of hex digits becomes one byte; an odd trailing digit is dropped.
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Puts an object file in place by hand, the way a damaged or foreign store may hold it.
void plant(const fs::path& root, std::string_view id, ObjectType type, std::string_view content) {
  // Nothing checks that the id is the content's hash, so any id can be made to hold any content.
  write_file(object_path(root, id), *zlib_compress(object::build_raw_bytes(type, content)));
}

void plant_delta(const fs::path& root, std::string_view id, std::string_view base_id, std::string_view delta) {
  // A delta's content is its base id, one zero byte, then the delta payload.
  plant(root, id, ObjectType::Delta, std::string(base_id) + '\0' + std::string(delta));
}

// Sixty-four copies of one character; only 0-9 and a-f make valid hex ids.
std::string fake_id(char c) { return std::string(64, c); }

constexpr const char* k_hello_id = "8aec4e4876f854f688d0ebfc8f37598f38e5fd6903cccc850ca36591175aeb60";
// What our compressor writes for the framed blob "hello", and what standard zlib at level 6
// writes for it: both are zlib streams and both must read back.
constexpr const char* k_hello_ours = "789c010c00f3ff626c6f6220350068656c6c6f19aa0409";
constexpr const char* k_hello_zlib = "789c4bcac94f523065c848cdc9c9070019aa0409";

TEST(StorePaths, ShardsHexIdsUnderObjects) {
  const fs::path root = "/p";
  EXPECT_EQ(lirn_path(root), fs::path("/p/.lirn"));
  // The first two characters name the shard folder and the remaining 62 the file in it.
  EXPECT_EQ(object_dir(root, k_hello_id), fs::path("/p/.lirn/objects/8a"));
  EXPECT_EQ(object_path(root, k_hello_id),
            fs::path("/p/.lirn/objects/8a/ec4e4876f854f688d0ebfc8f37598f38e5fd6903cccc850ca36591175aeb60"));
}

TEST(StorePaths, NonHexTextNamesNoFile) {
  const char* cases[] = {
      "",  "a", "ab",  // too short to name a file in a shard
      "../../etc/passwd", "ab/../../x", "ABCDEF", "abcg", "ab cd", "\xc3\xa9\xc3\xa9\xc3\xa9",
      "00/../../../../../../../../../../../../../../../../../../dev/zero",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // An empty path marks a refused id: object_path needs at least three lowercase hex characters,
    // so even "ab" names no file.
    EXPECT_TRUE(object_path("/p", text).empty());
  }
  EXPECT_TRUE(object_dir("/p", "a").empty());
  EXPECT_TRUE(object_dir("/p", "x1").empty());
  // object_dir needs only the two shard characters.
  EXPECT_EQ(object_dir("/p", "ab"), fs::path("/p/.lirn/objects/ab"));
}

TEST(StorePaths, HexIdTextIsLowercaseHexOnly) {
  EXPECT_TRUE(is_hex_id_text("0123456789abcdef"));
  EXPECT_FALSE(is_hex_id_text(""));
  EXPECT_FALSE(is_hex_id_text("ABCD"));
  EXPECT_FALSE(is_hex_id_text("abc "));
}

TEST(RepoExists, AcceptsAnyEntryNamedLirn) {
  TempProject p;
  EXPECT_FALSE(repo_exists(p.root()));
  // Any entry named .lirn counts, even an empty regular file.
  p.write(".lirn", "");
  EXPECT_TRUE(repo_exists(p.root()));
  p.remove(".lirn");
  fs::create_directory(p.root() / ".lirn");
  EXPECT_TRUE(repo_exists(p.root()));
}

TEST(WriteObject, WritesTheGoldenFile) {
  TempProject p;
  auto id = write_object(p.root(), ObjectType::Blob, "hello");
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, k_hello_id);
  // The file bytes must match one fixed compressed form, so any change in compression shows here.
  EXPECT_EQ(read_file(object_path(p.root(), *id)), unhex(k_hello_ours));
  // Only the final file is in the shard, so no temporary is left.
  EXPECT_EQ(names_in(object_dir(p.root(), *id)), (std::set<std::string>{std::string(k_hello_id).substr(2)}));
}

TEST(ReadObject, ReadsFilesOfAnyZlibWriter) {
  for (const char* golden : {k_hello_ours, k_hello_zlib}) {
    SCOPED_TRACE(golden);
    TempProject p;
    // The file is put in place by hand, so reading is tested against a stream store code did not
    // write.
    write_file(object_path(p.root(), k_hello_id), unhex(golden));
    auto object = read_object(p.root(), k_hello_id);
    ASSERT_TRUE(object) << object.error().message();
    EXPECT_EQ(object->first, ObjectType::Blob);
    EXPECT_EQ(object->second, "hello");
  }
}

TEST(ReadObject, ReportsDamagedFiles) {
  std::string flipped = unhex(k_hello_zlib);
  flipped.back() ^= 0x01;  // the checksum no longer matches
  const struct {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"one byte changed", flipped, "decompress failed: corrupt deflate stream"},
      {"not zlib", "plain text", "decompress failed: corrupt deflate stream"},
      {"empty", "", "decompress failed: corrupt deflate stream"},
      {"truncated", unhex(k_hello_zlib).substr(0, 8), "decompress failed: corrupt deflate stream"},
      {"no header end", *zlib_compress("blob 5 hello"), "invalid object format: no null byte found"},
      {"unknown type", *zlib_compress("Blob 5\0hello"s), "invalid object format: unknown type: Blob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject p;
    write_file(object_path(p.root(), k_hello_id), c.file);
    auto object = read_object(p.root(), k_hello_id);
    ASSERT_FALSE(object);
    // Every zlib-level failure, empty and truncated files included, shares one message; framing
    // faults after a good inflate have their own.
    EXPECT_EQ(object.error().message(), c.error);
  }
}

// The framing's stated size bounds every read: a file that inflates past it or ends short of it
// is damaged, whichever way it is read.
TEST(ReadObject, HoldsAnObjectToTheSizeItsFramingStates) {
  const struct {
    const char* name;
    std::string framed;
    const char* error;  // nullptr: reads back as "hello"
  } cases[] = {
      {"as stated", "blob 5\0hello"s, nullptr},
      {"more than stated", "blob 4\0hello"s, "decompress failed: corrupt deflate stream"},
      {"less than stated", "blob 6\0hello"s, "decompress failed: corrupt deflate stream"},
      {"length not a number", "blob five\0hello"s, "invalid object format: invalid header: blob five"},
      {"stated far beyond what the file can hold", "blob 99999999999\0hello"s,
       "decompress failed: corrupt deflate stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject p;
    write_file(object_path(p.root(), k_hello_id), *zlib_compress(c.framed));
    auto whole = read_object(p.root(), k_hello_id);
    std::string streamed_content;
    // The callback collects each piece and returns true every time.
    auto streamed = stream_raw_object(p.root(), k_hello_id, [&](std::string_view piece) {
      streamed_content.append(piece);
      return true;
    });
    if (c.error == nullptr) {
      ASSERT_TRUE(whole) << whole.error().message();
      EXPECT_EQ(whole->second, "hello");
      ASSERT_TRUE(streamed) << streamed.error().message();
      EXPECT_EQ(streamed_content, "hello");
      continue;
    }
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message(), c.error);
    ASSERT_FALSE(streamed);
    // Whole and streamed reads refuse the same files with the same messages; a non-numeric length
    // is a header error, while a size the file cannot reach reads as a corrupt stream.
    EXPECT_EQ(streamed.error().message(), c.error);
  }
}

// The zlib stream of head followed by zeros, made piece by piece (fast, at level 1).
std::string zlib_of_zeros_after(std::string_view head, std::size_t zeros) {
  // Zeroing the z_stream leaves zalloc, zfree and opaque null, so zlib uses its default
  // allocators.
  z_stream z{};
  deflateInit(&z, 1);
  const std::string piece(1u << 20, '\0');
  std::string out;
  std::string buffer(1u << 20, '\0');
  // Each call drains output in 1 MiB steps until a step leaves room free, meaning zlib has nothing
  // more to give for this input and flush mode.
  auto feed = [&](std::string_view bytes, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  // The zeros go in 1 MiB slices, so the uncompressed data never exists in memory at once.
  for (std::size_t left = zeros; left > 0; left -= std::min(left, piece.size())) {
    feed(std::string_view(piece).substr(0, std::min(left, piece.size())), Z_NO_FLUSH);
  }
  // Finishing with no input ends the stream and writes its trailer.
  feed({}, Z_FINISH);
  deflateEnd(&z);
  return out;
}

TEST(ReadObject, ReportsAnObjectInflatingPastItsStatedSizeAtOnce) {
  // A small stated size, and one large enough that the content is inflated piece by piece.
  for (const std::string stated : {"5", "20000000"}) {
    SCOPED_TRACE(stated);
    TempProject p;
    // A header stating 5 or 20000000 bytes is followed by 192 MiB of zeros, so the content
    // inflates far past its stated size.
    write_file(object_path(p.root(), k_hello_id), zlib_of_zeros_after("blob " + stated + "\0"s, 192u << 20));
    const long whole = peak_memory_growth_kib([&] {
      auto read = read_object(p.root(), k_hello_id);
      return !read && read.error().message() == "decompress failed: corrupt deflate stream";
    });
    const long streamed = peak_memory_growth_kib([&] {
      auto read = stream_raw_object(p.root(), k_hello_id, [](std::string_view) { return true; });
      return !read && read.error().message() == "decompress failed: corrupt deflate stream";
    });
    // A negative measure fails the test outright.
    ASSERT_GE(whole, 0);
    ASSERT_GE(streamed, 0);
    // 48 * 1024, in KiB as the helper's name reads, is 48 MiB, a quarter of the 192 MiB the stream
    // holds, so neither read can inflate it all before failing.
    EXPECT_LT(whole, 48 * 1024);
    EXPECT_LT(streamed, 48 * 1024);
  }
}

TEST(WriteObject, WritingTwiceKeepsOneUnchangedFile) {
  TempProject p;
  auto first = write_object(p.root(), ObjectType::Tree, "blob x y\n");
  ASSERT_TRUE(first);
  const fs::path path = object_path(p.root(), *first);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  auto second = write_object(p.root(), ObjectType::Tree, "blob x y\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The same inode shows the second write left the first file in place instead of replacing it.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // One entry in the shard: no temporary is left by the skipped write.
  EXPECT_EQ(names_in(path.parent_path()).size(), 1u);
}

TEST(WriteObject, TrustsAnyEntryAlreadyAtThePath) {
  for (const char* existing : {"", "damaged"}) {
    SCOPED_TRACE(existing);
    TempProject p;
    const std::string id = object::hash_object(ObjectType::Blob, "content");
    write_file(object_path(p.root(), id), existing);
    auto written = write_object(p.root(), ObjectType::Blob, "content");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, id);
    // Any entry at the path counts as the object; it is not checked or rewritten, so even an empty
    // or damaged file survives a second write.
    EXPECT_EQ(read_file(object_path(p.root(), id)), existing);
  }
}

TEST(WriteObject, ReportsAShardFolderThatCannotBeMade) {
  TempProject p;
  // A file where the objects folder belongs makes creating the shard folder fail.
  p.write(".lirn/objects", "a file where the folder belongs");
  auto written = write_object(p.root(), ObjectType::Blob, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), LirnError::Kind::Io);
  // rfind at 0 checks only the prefix, leaving the OS text after it unpinned.
  EXPECT_EQ(written.error().message().rfind("IO error: ", 0), 0u);
}

TEST(WriteRawObject, StoresUnderTheGivenIdOnlyWhenItIsHex) {
  TempProject p;
  const std::string id = fake_id('d');
  // The content is stored under the id given, which need not be its hash.
  auto written = write_raw_object(p.root(), ObjectType::Delta, id, "payload");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, id);
  auto raw = read_raw_object(p.root(), id);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->first, ObjectType::Delta);
  EXPECT_EQ(raw->second, "payload");

  auto refused = write_raw_object(p.root(), ObjectType::Blob, "../../escape", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid object format: invalid object id: ../../escape");
  // A non-hex id is refused before any path is built, so nothing appears outside the store.
  EXPECT_FALSE(p.exists("escape"));
}

TEST(ReadObject, FindsObjectsByPrefix) {
  TempProject p;
  auto id = write_object(p.root(), ObjectType::Blob, "hello");
  ASSERT_TRUE(id);
  // Prefixes from four characters up to the full 64 all resolve to the one object.
  for (std::size_t len : {4u, 5u, 63u, 64u}) {
    SCOPED_TRACE(len);
    auto object = read_object(p.root(), id->substr(0, len));
    ASSERT_TRUE(object) << object.error().message();
    EXPECT_EQ(object->second, "hello");
  }
}

TEST(ReadObject, RefusesWhatNamesNoObject) {
  TempProject p;
  ASSERT_TRUE(write_object(p.root(), ObjectType::Blob, "hello"));
  p.write("secret", "not an object");
  const std::string upper = "8AEC4E4876F854F688D0EBFC8F37598F38E5FD6903CCCC850CA36591175AEB60";
  // It starts with a real shard and has an id's length, yet holds slashes; it must be matched as a
  // name and never followed as a path.
  const std::string escape = "8a/../../../secret" + std::string(46, 'a');
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"8ae", "hash prefix too short (need >= 4 chars): 8ae"},
      {"", "hash prefix too short (need >= 4 chars): "},
      {fake_id('0'), "object not found: " + fake_id('0')},
      {"0000", "object not found: 0000"},                      // no such shard folder
      {"8aec0", "object not found: 8aec0"},                    // shard exists, no match
      {upper, "object not found: " + upper},                   // case matters
      {escape, "object not found: " + escape},                 // never becomes a path
      {"../secret", "object not found: ../secret"},
      {std::string(k_hello_id) + "0", "object not found: " + std::string(k_hello_id) + "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto object = read_object(p.root(), c.text);
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error().message(), c.error);
  }
}

TEST(ReadObject, ReportsAFolderAtTheObjectPathAsIo) {
  TempProject p;
  fs::create_directories(object_path(p.root(), fake_id('a')));
  auto object = read_object(p.root(), fake_id('a'));
  ASSERT_FALSE(object);
  // A folder at the object path is an IO error, not "object not found".
  EXPECT_EQ(object.error().message(), "IO error: Is a directory (os error 21)");
}

// Whatever sits at an object's path, a read under a hold of the store (the quick way a walk of
// many trees takes) ends as a read without one: the same content or the same failure.
TEST(ReadObject, ReadsAlikeWithAndWithoutAHoldOfTheStore) {
  std::string noise;
  std::uint32_t state = 12345;
  for (int i = 0; i < 300'000; ++i) {
    state = state * 1664525u + 1013904223u;
    // Only the top byte of each step is kept, giving bytes that compress poorly, so the file spans
    // more than one read.
    noise += static_cast<char>(state >> 24);
  }
  std::string flipped = unhex(k_hello_zlib);
  flipped.back() ^= 0x01;
  // Zeros compress to little but inflate large, testing output beyond the reader's buffer.
  const std::string zeros(200'000, '\0');
  const struct {
    const char* name;
    std::function<void(const fs::path&)> put;
    std::string content;  // empty: the read fails
    const char* error;
  } cases[] = {
      {"small", [](const fs::path& at) { write_file(at, unhex(k_hello_zlib)); }, "hello", nullptr},
      {"larger than one read", [&](const fs::path& at) { write_file(at, *zlib_compress("blob 300000\0"s + noise)); },
       noise, nullptr},
      {"inflates beyond the reader's buffer",
       [&](const fs::path& at) { write_file(at, *zlib_compress("blob 200000\0"s + zeros)); }, zeros, nullptr},
      {"one byte changed", [&](const fs::path& at) { write_file(at, flipped); }, "",
       "decompress failed: corrupt deflate stream"},
      {"more than stated", [](const fs::path& at) { write_file(at, *zlib_compress("blob 4\0hello"s)); }, "",
       "decompress failed: corrupt deflate stream"},
      {"empty", [](const fs::path& at) { write_file(at, ""); }, "", "decompress failed: corrupt deflate stream"},
      {"a folder", [](const fs::path& at) { fs::create_directories(at); }, "", "IO error: Is a directory (os error 21)"},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "",
       "IO error: Invalid argument (os error 22)"},
      {"a link to an object outside",
       [](const fs::path& at) {
         // Four parent steps climb from the object file through the shard, objects and .lirn
         // folders to the project root.
         const fs::path outside = at.parent_path().parent_path().parent_path().parent_path() / "outside";
         write_file(outside, unhex(k_hello_zlib));
         fs::create_symlink(outside, at);
       },
       "", "IO error: Too many levels of symbolic links (os error 40)"},
      {"a link at the shard folder",
       [](const fs::path& at) {
         const fs::path outside = at.parent_path().parent_path().parent_path().parent_path() / "outside";
         write_file(outside / at.filename(), unhex(k_hello_zlib));
         // The real shard folder is swapped for a link to an outside folder holding a valid
         // object, so a link anywhere on the path, not only at the file, must be refused.
         fs::remove_all(at.parent_path());
         fs::create_directory_symlink(outside, at.parent_path());
       },
       "", "IO error: Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject p;
    const fs::path at = object_path(p.root(), k_hello_id);
    fs::create_directories(at.parent_path());
    c.put(at);
    // Each setup is read first without a hold and then with one, and both must give the same
    // outcome.
    for (const bool held : {false, true}) {
      SCOPED_TRACE(held ? "held" : "not held");
      // The optional keeps the hold alive for this pass only.
      std::optional<StoreHold> hold;
      if (held) {
        hold.emplace(p.root());
      }
      auto object = read_object(p.root(), k_hello_id);
      if (c.error == nullptr) {
        ASSERT_TRUE(object) << object.error().message();
        EXPECT_EQ(object->second, c.content);
      } else {
        ASSERT_FALSE(object);
        EXPECT_EQ(object.error().message(), c.error);
      }
    }
  }
}

TEST(ResolveHashPrefix, CountsEveryMatchInTheShard) {
  TempProject p;
  const std::string a = "abcd" + std::string(60, '1');
  const std::string b = "abcd" + std::string(60, '2');
  plant(p.root(), a, ObjectType::Blob, "a");
  plant(p.root(), b, ObjectType::Blob, "b");
  // A temporary and a non-hex name in the shard must not count as matches.
  p.write(".lirn/objects/ab/.lirn-tmp-Xy12z9", "in flight");
  p.write(".lirn/objects/ab/cdNOTHEX", "stray");

  auto ambiguous = resolve_hash_prefix(p.root(), "abcd");
  ASSERT_FALSE(ambiguous);
  // Exactly the two planted objects match the four-character prefix.
  EXPECT_EQ(ambiguous.error().message(), "ambiguous hash prefix: abcd (matches 2 objects)");
  EXPECT_EQ(*resolve_hash_prefix(p.root(), "abcd1"), a);
  // A full id resolves to itself.
  EXPECT_EQ(*resolve_hash_prefix(p.root(), b), b);
  auto too_short = resolve_hash_prefix(p.root(), "abc");
  ASSERT_FALSE(too_short);
  EXPECT_EQ(too_short.error().message(), "hash prefix too short (need >= 4 chars): abc");
}

// --- delta chains -----------------------------------------------------------------------------

TEST(ReadObject, RebuildsDeltasAsBlobs) {
  TempProject p;
  const std::string base = std::string(200, 'x');
  const std::string next = std::string(100, 'x') + "changed" + std::string(100, 'x');
  auto base_id = write_object(p.root(), ObjectType::Blob, base);
  ASSERT_TRUE(base_id);
  const std::string id = object::hash_object(ObjectType::Blob, next);
  // The delta is planted under the id of the full new content, as a reader would ask for it.
  plant_delta(p.root(), id, *base_id, delta::encode_delta(base, next));

  auto raw = read_raw_object(p.root(), id);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->first, ObjectType::Delta);
  auto object = read_object_with_chain(p.root(), id);
  ASSERT_TRUE(object) << object.error().message();
  EXPECT_EQ(object->type, ObjectType::Blob);
  EXPECT_EQ(object->content, next);
  // The rebuilt object reports type Blob, not Delta, and counts one delta link.
  EXPECT_EQ(object->delta_links, 1u);
}

// The size a file rebuilds to, from its object's first bytes: a delta states what it takes of
// its base, so its base is never read; a delta too damaged to tell counts by its own payload.
TEST(RebuiltContentSize, IsTheSizeOfTheRebuiltFile) {
  TempProject p;
  const std::string base = std::string(200, 'x');
  const std::string next = std::string(100, 'x') + "changed" + std::string(100, 'x');
  const std::string next_id = object::hash_object(ObjectType::Blob, next);
  // The base id is never planted, so a correct size shows the base is not read.
  plant_delta(p.root(), next_id, fake_id('a'), delta::encode_delta(base, next));
  plant(p.root(), fake_id('b'), ObjectType::Blob, "hello");
  // A delta with no zero byte counts its own 17 bytes of content.
  plant(p.root(), fake_id('c'), ObjectType::Delta, "no zero byte here");
  std::string huge_affix;
  delta::write_varint(huge_affix, ~0ull);
  delta::write_varint(huge_affix, 5);
  // Read as the affix sizes plus the 3 bytes "mid", the largest 64-bit value plus 5 and 3 would
  // wrap; the expected size stays at the largest value.
  plant_delta(p.root(), fake_id('d'), fake_id('a'), huge_affix + "mid");
  // A lone 0xff byte cannot be read as the delta's sizes, so the size is the whole delta content:
  // 64-character base id, zero byte, one byte, 66 in all.
  plant_delta(p.root(), fake_id('f'), fake_id('a'), "\xff");
  const struct {
    std::string id;
    std::uint64_t size;
  } cases[] = {
      {next_id, next.size()},
      {next_id.substr(0, 6), next.size()},
      {fake_id('b'), 5},
      {fake_id('c'), 17},
      {fake_id('d'), ~0ull},
      {fake_id('f'), 66},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto size = rebuilt_content_size(p.root(), c.id);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(*size, c.size);
  }
  // A missing object is an error, not a size of zero.
  EXPECT_EQ(rebuilt_content_size(p.root(), fake_id('e')).error().message(), "object not found: " + fake_id('e'));
}

TEST(ReadObject, ReportsBrokenDeltasWithTheLinksAbove) {
  const std::string a = fake_id('a');
  const std::string b = fake_id('b');
  const std::string c = fake_id('c');
  const struct {
    const char* name;
    void (*setup)(const fs::path& root, const std::string& a, const std::string& b, const std::string& c);
    std::string error;
  } cases[] = {
      {"missing base",
       [](const fs::path& r, const std::string& a, const std::string& b, const std::string&) {
         // This two-byte payload is affix 0+0, going by the "10+5" message below, so it asks
         // nothing of its base and only reaching the base matters.
         plant_delta(r, a, b, "\x00\x00"s);
       },
       "delta base " + b + " not found: object not found: " + b},
      {"missing base two links down",
       [](const fs::path& r, const std::string& a, const std::string& b, const std::string& c) {
         plant_delta(r, a, b, "\x00\x00"s);
         plant_delta(r, b, c, "\x00\x00"s);
       },
       "delta base " + b + " not found: delta base " + c + " not found: object not found: " + c},
      {"affix too large one link down",
       [](const fs::path& r, const std::string& a, const std::string& b, const std::string& c) {
         plant_delta(r, a, b, "\x00\x00"s);
         // "\x0a\x05" asks for affix 10+5 of a 3-byte base, as the expected message shows.
         plant_delta(r, b, c, "\x0a\x05"s);
         plant(r, c, ObjectType::Blob, "abc");
       },
       "delta base " + b + " not found: delta affix 10+5 exceeds base len 3"},
      {"affix too large at the top",
       [](const fs::path& r, const std::string& a, const std::string& b, const std::string&) {
         plant_delta(r, a, b, "\x0a\x05"s);
         plant(r, b, ObjectType::Blob, "abc");
       },
       "delta affix 10+5 exceeds base len 3"},
      {"no separator",
       [](const fs::path& r, const std::string& a, const std::string&, const std::string&) {
         plant(r, a, ObjectType::Delta, "no separator");
       },
       "invalid object format: invalid delta: no null byte"},
      {"base id not UTF-8",
       [](const fs::path& r, const std::string& a, const std::string& b, const std::string&) {
         plant_delta(r, a, b, "\x00\x00"s);
         // The base's own delta content has bytes before its zero byte that are not UTF-8, so its
         // base id cannot be read.
         plant(r, b, ObjectType::Delta, "\xff\xfe\0\0\0"s);
       },
       "delta base " + b + " not found: invalid object format: invalid delta base hash"},
      {"base id naming a path",
       [](const fs::path& r, const std::string& a, const std::string&, const std::string&) {
         // A path-like base id is only ever looked up as an object name.
         plant_delta(r, a, "../../../../etc/passwd", "\x00\x00"s);
       },
       "delta base ../../../../etc/passwd not found: object not found: ../../../../etc/passwd"},
      {"loop of two",
       [](const fs::path& r, const std::string& a, const std::string& b, const std::string&) {
         plant_delta(r, a, b, "\x00\x00"s);
         plant_delta(r, b, a, "\x00\x00"s);
       },
       "invalid object format: delta chain loops back to " + a},
      {"loop onto itself by prefix",
       [](const fs::path& r, const std::string& a, const std::string&, const std::string&) {
         // An eight-character prefix of the object's own id resolves back to it, so loops are
         // caught after prefixes resolve.
         plant_delta(r, a, a.substr(0, 8), "\x00\x00"s);
       },
       "invalid object format: delta chain loops back to " + a},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempProject p;
    tc.setup(p.root(), a, b, c);
    auto object = read_object(p.root(), a);
    ASSERT_FALSE(object);
    // Each link above the failure wraps the message with "delta base <id> not found: ", so the
    // nesting shows where in the chain it broke.
    EXPECT_EQ(object.error().message(), tc.error);
  }
}

TEST(ReadObject, RebuildsAChainOfTenThousandLinks) {
  TempProject p;
  constexpr int k_links = 10000;
  std::string content(1000, 'x');
  std::string id = object::hash_object(ObjectType::Blob, content);
  plant(p.root(), id, ObjectType::Blob, content);
  for (int k = 1; k <= k_links; ++k) {
    std::string next = content;
    // Each version changes one byte and adds a digit, so every link has its own id and a real
    // delta to its base.
    next[static_cast<std::size_t>(k) % next.size()] = static_cast<char>('a' + k % 26);
    next += static_cast<char>('0' + k % 10);
    const std::string next_id = object::hash_object(ObjectType::Blob, next);
    plant_delta(p.root(), next_id, id, delta::encode_delta(content, next));
    content = std::move(next);
    id = next_id;
  }
  auto object = read_object_with_chain(p.root(), id);
  // Nested messages grow with each link, so only the first 200 characters are shown.
  ASSERT_TRUE(object) << object.error().message().substr(0, 200);
  EXPECT_EQ(object->type, ObjectType::Blob);
  // All 10000 links are followed and counted, down to the planted blob.
  EXPECT_EQ(object->delta_links, static_cast<std::uint64_t>(k_links));
  EXPECT_EQ(object->content, content);
}

}  // namespace
}  // namespace lirn_gui_lib::engine::store

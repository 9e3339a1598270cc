#include <gtest/gtest.h>

#include <random>

#include "engine/store/store.hpp"
#include "engine/store/zlib_codec.hpp"

namespace lirn_gui_lib::engine::store {
namespace {

using namespace std::string_literals;

// Bytes deflate cannot shrink, so that a small object makes a file longer than the peek reads.
std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) {
    c = static_cast<char>(random());
  }
  return out;
}

// A framing as text, or the error reading it gave, so that two readings compare in one line.
std::string framing_text(const Result<StatedHead>& head) {
  return head ? std::to_string(static_cast<int>(head->type)) + "/" + std::to_string(head->content_size) + "/" +
                    std::to_string(head->header_size)
              : head.error().message();
}

// Peeking once must tell what peeking and then reading the framing from the whole file tell.
TEST(PeekObjectStart, AgreesWithThePeekAndTheFramingReadApart) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"small tree", *zlib_compress("tree 12\0blob x y z\n"s)},
      {"small commit", *zlib_compress("commit 3\0abc"s)},
      {"blob", *zlib_compress("blob 5\0hello"s)},
      {"long incompressible commit", *zlib_compress("commit 5000\0"s + noise(5000))},
      {"long header without a zero", *zlib_compress("commit " + std::string(200, '1'))},
      {"length not a number", *zlib_compress("tree x\0"s)},
      {"word only", *zlib_compress("tree")},
      {"broken after the header", zlib_compress("commit 100\0"s + noise(5000))->substr(0, 30)},
      {"broken long file", zlib_compress("tree 5000\0"s + noise(5000))->substr(0, 3000)},
      {"not zlib", "plain text, not an object"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Told the whole file, and told only its start (the first 4096 bytes, as a reader sees them).
    for (const bool whole : {true, false}) {
      const std::string_view bytes = whole ? std::string_view(c.file) : std::string_view(c.file).substr(0, 4096);
      const ObjectStart start = peek_object_start(bytes, whole);
      EXPECT_EQ(start.type, peek_object_type_of(c.file));
      if (start.framing) {
        EXPECT_EQ(framing_text(*start.framing), framing_text(read_stated_head(c.file)));
      } else {
        EXPECT_FALSE(whole && c.file.size() <= 1024) << "a whole small file always tells its framing";
      }
    }
  }
}

// Inflating a whole file in one step must tell what the peek tells (for a file the peek reads
// whole) and give the bytes a whole inflate gives; whatever it cannot take whole is left to the peek.
TEST(InflateObjectFile, AgreesWithThePeekAndTheWholeInflate) {
  const struct {
    const char* name;
    std::string file;
    std::size_t limit;
    bool taken;  // inflated in one step
  } cases[] = {
      {"small tree", *zlib_compress("tree 12\0blob x y z\n"s), 4096, true},
      {"small commit", *zlib_compress("commit 3\0abc"s), 4096, true},
      {"blob of 63 bytes framed", *zlib_compress("blob 55\0"s + std::string(55, 'a')), 4096, true},
      {"blob of 64 bytes framed", *zlib_compress("blob 56\0"s + std::string(56, 'a')), 4096, true},
      {"blob of 65 bytes framed", *zlib_compress("blob 57\0"s + std::string(57, 'a')), 4096, true},
      {"stated size too small", *zlib_compress("commit 2\0abc"s), 4096, true},
      {"stated size too large", *zlib_compress("tree 40\0abc"s), 4096, true},
      {"long header without a zero", *zlib_compress("commit " + std::string(200, '1')), 4096, true},
      {"length not a number", *zlib_compress("tree x\0"s), 4096, true},
      {"word only", *zlib_compress("tree"), 4096, true},
      {"bytes after the stream", *zlib_compress("blob 5\0hello"s) + "trailing", 4096, true},
      {"file longer than the peek reads", *zlib_compress("commit 5000\0"s + noise(5000)), 1 << 20, true},
      {"larger than the limit", *zlib_compress("blob 5000\0"s + std::string(5000, 'b')), 1024, false},
      {"broken after the header", zlib_compress("commit 100\0"s + noise(5000))->substr(0, 30), 4096, false},
      {"not zlib", "plain text, not an object", 4096, false},
      {"empty", "", 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes inflated;
    const std::optional<ObjectStart> start = inflate_object_file(c.file, c.limit, inflated);
    ASSERT_EQ(start.has_value(), c.taken);
    if (!start) {
      continue;
    }
    EXPECT_EQ(inflated, *zlib_decompress(c.file));
    ASSERT_TRUE(start->framing);
    EXPECT_EQ(framing_text(*start->framing), framing_text(read_stated_head(c.file)));
    if (c.file.size() <= k_peek_read_bytes) {
      const ObjectStart peeked = peek_object_start(c.file, true);
      EXPECT_EQ(start->type, peeked.type);
      ASSERT_TRUE(peeked.framing);
      EXPECT_EQ(framing_text(*start->framing), framing_text(*peeked.framing));
    } else {
      EXPECT_EQ(start->type, peek_object_type_of(c.file));
    }
  }
}

}  // namespace
}  // namespace lirn_gui_lib::engine::store

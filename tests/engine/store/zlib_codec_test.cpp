/*
 * Tests zlib_compress, zlib_decompress and inflate_head. Compressed output must carry a zlib
 * header and decompress back to the input. Malformed input must fail with one fixed message.
 * inflate_head returns a prefix of the decompressed bytes, or empty when nothing decodes.
 */
#include "engine/store/zlib_codec.hpp"

#include <gtest/gtest.h>

#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::store {
namespace {

using namespace std::string_literals;

TEST(Zlib, RoundTripsAndGrowsTheOutputAsNeeded) {
  // The cases span empty input, short text, 10 MiB of zeros that shrinks to a tiny stream but
  // inflates far past it, and 70001 bytes, so the output buffer has to grow.
  const std::string cases[] = {"", "hello", std::string(10 * 1024 * 1024, '\0'), std::string(70000, 'a') + "b"};
  for (const auto& input : cases) {
    SCOPED_TRACE(input.size());
    auto packed = zlib_compress(input);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->substr(0, 1), "\x78");  // a zlib header, not a raw deflate stream
    auto unpacked = zlib_decompress(*packed);
    ASSERT_TRUE(unpacked) << unpacked.error().message();
    EXPECT_EQ(*unpacked, input);
  }
}

TEST(Zlib, RefusesDataThatIsNotAZlibStream) {
  // "\x78\x9c" is a header with no deflate data after it, so a cut-off stream fails the same way
  // as plain text or empty input.
  for (const std::string& input : {"garbage"s, ""s, "\x78\x9c"s}) {
    SCOPED_TRACE(input);
    auto unpacked = zlib_decompress(input);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().message(), "decompress failed: corrupt deflate stream");
  }
}

TEST(InflateHead, StopsAtTheRequestedLength) {
  const std::string whole = "commit 5000\0"s + std::string(5000, 'q');
  const std::string packed = *zlib_compress(whole);
  EXPECT_EQ(inflate_head(packed, 64), whole.substr(0, 64));
  // With only the first 40 compressed bytes, inflate_head still returns what it could decode, at
  // least the 12-byte "commit 5000\0" header.
  EXPECT_EQ(inflate_head(packed.substr(0, 40), 64).substr(0, 12), whole.substr(0, 12));
  EXPECT_EQ(inflate_head("not zlib", 64), "");
  EXPECT_EQ(inflate_head("", 64), "");
}

}  // namespace
}  // namespace lirn_gui_lib::engine::store

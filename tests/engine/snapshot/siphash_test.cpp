/*
 * Checks SipHasher13 against fixed answers and shows that it hashes a stream. Splitting the input
 * across write calls does not change the result, and the integer writers feed their little-endian
 * bytes. finish can be called again and gives the same result.
 */
#include "engine/snapshot/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using lirn_gui_lib::engine::snapshot::SipHasher13;

// Gives the bytes 0, 1, ..., n-1; the tests use n = 64, so every value fits a char.
std::string range_bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += static_cast<char>(i);
  }
  return s;
}

TEST(SipHash13, KnownAnswersWithZeroKeys) {
  // Known answers of an independent SipHash-1-3 implementation with both keys zero.
  const struct {
    std::string input;
    std::uint64_t hash;
  } cases[] = {
      {std::string(8, '\0'), 0xbd60acb658c79e45ULL},
      {"a", 0x407448d2b89b1813ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"hello world, sip13!", 0x7295dd72bdd5858aULL},
      {range_bytes(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const auto& c : cases) {
    // The size is traced instead of the input, which can hold unprintable bytes.
    SCOPED_TRACE(c.input.size());
    SipHasher13 h;
    h.write(c.input);
    EXPECT_EQ(h.finish(), c.hash);
  }
}

TEST(SipHash13, PiecesHashLikeTheWholeStream) {
  const std::string whole = range_bytes(64);
  // Cuts step by 3 and 7, so the first, middle and last pieces each come out empty in some runs;
  // for example cut1 = 15 with cut2 = 64 leaves the last piece empty.
  for (std::size_t cut1 = 0; cut1 <= whole.size(); cut1 += 3) {
    for (std::size_t cut2 = cut1; cut2 <= whole.size(); cut2 += 7) {
      SipHasher13 h;
      h.write(std::string_view(whole).substr(0, cut1));
      h.write(std::string_view(whole).substr(cut1, cut2 - cut1));
      h.write(std::string_view(whole).substr(cut2));
      ASSERT_EQ(h.finish(), 0x75e05fd5bbc870c6ULL) << cut1 << " " << cut2;
    }
  }
}

TEST(SipHash13, IntegersAreLittleEndianBytes) {
  SipHasher13 a;
  a.write_u8(0xFF);
  a.write_u64_le(0x0102030405060708ULL);
  a.write_u128_le((static_cast<unsigned __int128>(0x1112131415161718ULL) << 64) | 0x2122232425262728ULL);
  SipHasher13 b;
  b.write(std::string("\xFF\x08\x07\x06\x05\x04\x03\x02\x01"
                      "\x28\x27\x26\x25\x24\x23\x22\x21\x18\x17\x16\x15\x14\x13\x12\x11",
                      25));
  EXPECT_EQ(a.finish(), b.finish());
  // finish() leaves the state alone.
  EXPECT_EQ(a.finish(), b.finish());
}

}  // namespace

/*
 * Tests is_valid_utf8 against a table of well-formed and ill-formed byte sequences. Each case is
 * then repeated after, and between, runs of plain ASCII.
 */
#include "engine/utf8.hpp"

#include <gtest/gtest.h>

namespace lirn_gui_lib::engine {
namespace {

using namespace std::string_literals;

TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
  const struct {
    const char* name;
    std::string bytes;
    // valid is the expected answer both for the bytes alone and for the bytes embedded in plain
    // text.
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii with zero byte", "a\0b"s, true},
      {"two bytes", "\xc3\xa9", true},
      {"three bytes", "\xe4\xb8\xad\xe6\x96\x87", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"largest code point", "\xf4\x8f\xbf\xbf", true},
      {"lone continuation", "\x80", false},
      {"overlong two", "\xc0\xaf", false},
      {"overlong three", "\xe0\x80\xaf", false},
      {"overlong four", "\xf0\x80\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"truncated", "\xe4\xb8", false},
      {"bad continuation", "\xe4\x28\xad", false},
      {"ff", "\xff", false},
  };
  // The "s" literals keep embedded zero bytes, so "a\0b" is three bytes long and must be accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    // The same anywhere within and after plain text, which is taken several bytes at a time.
    for (std::size_t before = 1; before <= 17; ++before) {
      // Going from 1 to 17 leading bytes places each case at every offset from 1 to 17, so it
      // lands at different positions relative to any multi-byte chunk.
      const std::string plain(before, 'a');
      EXPECT_EQ(is_valid_utf8(plain + c.bytes), c.valid) << before << " plain bytes before";
      // Trailing text checks that a bad sequence is still caught when more bytes follow. For
      // example, "\xe4\xb8" followed by 'a' fails because 'a' is not a continuation byte.
      EXPECT_EQ(is_valid_utf8(plain + c.bytes + plain), c.valid) << before << " plain bytes around";
    }
  }
}

}  // namespace
}  // namespace lirn_gui_lib::engine

/*
 * Tests two text helpers: to_utf8_lossy, which swaps ill-formed UTF-8 for U+FFFD (EF BF BD), and
 * trim, which strips Unicode white space from both ends.
 */
#include "engine/text.hpp"

#include <gtest/gtest.h>

namespace {

namespace text = lirn_gui_lib::engine::text;

// A cut-off but otherwise valid prefix like E4 B8 becomes one U+FFFD. Bytes that can never
// continue a valid sequence are replaced one at a time, as with C0 80 or the surrogate form ED A0
// 80.
TEST(Text, LossyConversionReplacesEachIllFormedPart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                       // a truncated sequence is one replacement
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // an overlong lead is never valid
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // no surrogates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::to_utf8_lossy(c.in), c.out);
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  a b  ", "a b"},   {"\t\r\n x \r\n", "x"}, {"", ""},       {"   ", ""},
      {"\xC2\xA0" "a\xE3\x80\x80", "a"},              {"\xE4\xB8\xAD ", "\xE4\xB8\xAD"},
      {"a\xFF ", "a\xFF"},
  };
  // The case "a\xFF " shows that trim drops the trailing space but keeps an invalid byte exactly
  // as stored, without replacing it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::trim(c.in), c.out);
  }
}

}  // namespace

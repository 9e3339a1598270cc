/*
 * Tests Pattern::compile and Pattern::matches. compile returns an empty optional for a malformed
 * pattern, and a compiled pattern is matched against the whole text. The table fixes the syntax:
 * "?" and "*" work on characters and cross "/", "**" must be a whole path component, bracket sets
 * allow ranges and "!" negation, and everything else is literal.
 */
#include "engine/workdir/glob.hpp"

#include <gtest/gtest.h>

namespace {

using lirn_gui_lib::engine::glob::Pattern;

// In sets, a "]" right after "[" or "[!" is a member. A "-" at either end of a set is literal, and
// a reversed range like "z-a" matches nothing.
TEST(GlobPattern, MatchesTheTable) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      // "?" is one character, "/" included; characters, not bytes.
      {"a?c", "abc", true},
      {"a?c", "a/c", true},
      {"a?c", "ac", false},
      {"?", "\xC3\xA9", true},
      {"??", "\xC3\xA9", false},
      // "*" crosses "/" and may be empty.
      {"*.log", "a.log", true},
      {"*.log", "src/deep/b.log", true},
      {"*.log", ".log", true},
      {"src/*.txt", "src/a.txt", true},
      {"src/*.txt", "src/sub/b.txt", true},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      // A leading "." needs no literal ".".
      {"*rc", ".bashrc", true},
      {"?git", ".git", true},
      // "**" as a whole component: any number of folders, zero included.
      {"**/b", "b", true},
      {"**/b", "x/b", true},
      {"**/b", "x/y/b", true},
      {"**/b", "xb", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"a/**", "a/x", true},
      {"a/**", "a/x/y", true},
      {"a/**", "a", false},
      {"**", "", true},
      {"**", "any/thing", true},
      {"a/**/**/b", "a/b", true},
      // Sets and ranges; "!" negates; "^" and "[:" are ordinary members.
      {"[xyz]", "y", true},
      {"[xyz]", "w", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!xyz]", "w", true},
      {"[!xyz]", "x", false},
      {"[^xyz]", "^", true},
      {"[^xyz]", "w", false},
      {"[[:alpha:]]", "a]", true},
      {"[[:alpha:]]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"[z-a]", "m", false},
      {"[?]", "?", true},
      {"[?]", "x", false},
      // Everything else is itself, case-sensitively; no backslash escapes.
      {"*.LOG", "a.log", false},
      {"a\\*", "a\\b", true},
      {"!keep", "!keep", true},
      {"#x", "#x", true},
  };
  // "[[:alpha:]]" is the set "[:alph a:" closed by the first "]", then a literal "]". That is why
  // "a]" matches and "a" alone does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
    const auto pattern = Pattern::compile(c.pattern);
    // Every table pattern must compile, so a failed compile stops that case instead of passing as
    // a non-match.
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->matches(c.text), c.matches);
  }
}

TEST(GlobPattern, RefusesBrokenPatterns) {
  const char* broken[] = {"[xyz", "[", "[]", "[!]", "[!", "***", "a/***", "a**", "**a", "a/**b", "x**/y"};
  for (const char* p : broken) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(Pattern::compile(p).has_value());
  }
}

TEST(GlobPattern, StaysFastOnManyStars) {
  const auto pattern = Pattern::compile("*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.has_value());
  // 200 'a's and no 'b' force a failure. A backtracking matcher would try a vast number of ways to
  // split the a's among nine stars, so this finishing at all shows matching stays bounded.
  EXPECT_FALSE(pattern->matches(std::string(200, 'a')));
}

}  // namespace

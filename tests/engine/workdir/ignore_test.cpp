/*
 * Tests the ignore module. IgnoreRules and is_ignored decide whether a project-relative path is
 * ignored. existing_ignore_file, load_ignore_patterns and read_ignore_file find and read the
 * ignore file under a project root, and write_ignore_file stores new text. Four spellings of the
 * file name are accepted in a fixed order of preference.
 */
#include "engine/workdir/ignore.hpp"

#include <gtest/gtest.h>

#include "support/temp_project.hpp"

namespace {

namespace ignore = lirn_gui_lib::engine::ignore;
using lirn_test::TempProject;

// A default-built rule set still ignores .lirn and anything under it, plus the root ignore file
// under four spellings. It does not ignore ".Lirnignore", a nested copy, a name that only begins
// with ".lirn", or the empty path.
TEST(IgnoreRules, WithoutPatternsIgnoresOnlyTheIgnoreFileAndLirn) {
  const ignore::IgnoreRules rules;
  const struct {
    const char* path;
    bool ignored;
  } cases[] = {
      {".lirnignore", true}, {".LIRNINORE", true}, {".LIRNIGNORE", true}, {".lirninore", true},
      {".Lirnignore", false}, {"sub/.lirnignore", false}, {".lirn", true}, {".lirn/objects/ab", true},
      {".lirnx", false}, {"a/.lirn", false}, {"src/main.c", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(rules.is_ignored(c.path), c.ignored);
  }
}

// A pattern without an inner slash, like "build", matches the whole path, the base name, or any
// folder component. "docs/build" matches only the whole path. Trailing slashes are dropped, so
// "build//" acts as "build" and "/" matches the empty path. A leading "/" or "!" has no special
// meaning.
TEST(IgnoreRules, MatchesWholePathBaseNameOrAnyComponent) {
  const struct {
    const char* pattern;
    const char* path;
    bool ignored;
  } cases[] = {
      {"*.log", "a.log", true},
      {"*.log", "src/deep/b.log", true},
      {"build", "build", true},
      {"build", "build/x.o", true},
      {"build", "src/build/y", true},
      {"build/", "src/build/y", true},
      {"build//", "build", true},
      {"src/*.txt", "src/a.txt", true},
      {"src/*.txt", "src/sub/b.txt", true},
      {"*.LOG", "a.log", false},
      {"docs/build", "docs/build", true},
      {"docs/build", "docs/build/x", false},
      {"/build", "build", false},
      {"/", "", true},
      {"*", "", true},
      {"node_modules", "web/node_modules/react/index.js", true},
      {"!keep.txt", "keep.txt", false},
      {"a#b", "a#b", true},
      {"[xyz", "x", false},
      {"sub/.lirnignore", "sub/.lirnignore", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.path);
    // Each case is checked with both values of the second argument, so the expected result must
    // not depend on it.
    EXPECT_EQ(ignore::is_ignored(c.path, false, {c.pattern}), c.ignored);
    EXPECT_EQ(ignore::is_ignored(c.path, true, {c.pattern}), c.ignored);
  }
}

TEST(IgnoreRules, BrokenPatternDoesNotStopTheOthers) {
  // A pattern that fails to compile matches nothing, and the patterns after it still apply.
  EXPECT_TRUE(ignore::is_ignored("a.log", false, {"[xyz", "*.log"}));
  EXPECT_FALSE(ignore::is_ignored("x", false, {"[xyz"}));
}

TEST(IgnoreFile, PatternsAreTrimmedLinesWithoutCommentsOrBlanks) {
  TempProject p;
  // Lines are trimmed, including any CR. Blank lines and lines starting with "#" after trimming
  // are dropped, a "#" later in a line is kept, and the final line needs no line feed.
  p.write(".lirnignore", "  build/  \r\n# comment\n\n*.log\n\t\n#x\nkeep # this\n!neg\nlast");
  EXPECT_EQ(ignore::load_ignore_patterns(p.root()),
            (std::vector<std::string>{"build/", "*.log", "keep # this", "!neg", "last"}));
}

// Each spelling is written from least to most preferred, so each new file wins over those already
// present. The order is ".lirnignore", ".LIRNINORE", ".LIRNIGNORE", ".lirninore".
TEST(IgnoreFile, ReadsTheFirstNameThatExists) {
  TempProject p;
  p.write(".lirninore", "b\n");
  EXPECT_EQ(ignore::load_ignore_patterns(p.root()), std::vector<std::string>{"b"});
  p.write(".LIRNIGNORE", "c\n");
  EXPECT_EQ(ignore::load_ignore_patterns(p.root()), std::vector<std::string>{"c"});
  p.write(".LIRNINORE", "d\n");
  EXPECT_EQ(ignore::load_ignore_patterns(p.root()), std::vector<std::string>{"d"});
  p.write(".lirnignore", "a\n");
  EXPECT_EQ(ignore::load_ignore_patterns(p.root()), std::vector<std::string>{"a"});
  EXPECT_EQ(ignore::existing_ignore_file(p.root()), p.root() / ".lirnignore");
}

TEST(IgnoreFile, MissingOrUnreadableMeansNoPatterns) {
  TempProject p;
  EXPECT_FALSE(ignore::existing_ignore_file(p.root()).has_value());
  EXPECT_TRUE(ignore::load_ignore_patterns(p.root()).empty());
  // With no file, read_ignore_file succeeds with empty text, unlike the failing reads below.
  EXPECT_EQ(*ignore::read_ignore_file(p.root()), "");

  // One invalid UTF-8 line makes the whole file unusable: load returns no patterns, not even "ok",
  // and read reports an error.
  p.write(".lirnignore", "ok\n\xFF\xFE\n");
  EXPECT_TRUE(ignore::load_ignore_patterns(p.root()).empty());
  EXPECT_FALSE(ignore::read_ignore_file(p.root()).ok());

  p.remove(".lirnignore");
  std::filesystem::create_directory(p.root() / ".lirnignore");
  EXPECT_TRUE(ignore::load_ignore_patterns(p.root()).empty());
  const auto read = ignore::read_ignore_file(p.root());
  ASSERT_FALSE(read.ok());
  // The expected message includes the OS error text and number, so this check depends on the
  // platform's error codes.
  EXPECT_EQ(read.error().message(), "IO error: Is a directory (os error 21)");
}

TEST(IgnoreFile, ReadReturnsTheTextUnchanged) {
  TempProject p;
  p.write(".lirnignore", "  a \r\nb");
  // Unlike load_ignore_patterns, read_ignore_file keeps white space and CR LF exactly as stored.
  EXPECT_EQ(*ignore::read_ignore_file(p.root()), "  a \r\nb");
}

TEST(IgnoreFile, WriteTurnsCrLfIntoLfOnly) {
  const struct {
    const char* in;
    const char* stored;
  } cases[] = {{"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"}, {"", ""}, {"\r\r\n", "\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    TempProject p;
    std::filesystem::create_directory(p.root() / ".lirn");
    p.write(".lirninore", "other");
    ASSERT_TRUE(ignore::write_ignore_file(p.root(), c.in).ok());
    EXPECT_EQ(p.read(".lirnignore"), c.stored);
    // The write goes to ".lirnignore" even when another spelling exists, and it leaves that other
    // file as it was.
    EXPECT_EQ(p.read(".lirninore"), "other");
  }
}

}  // namespace

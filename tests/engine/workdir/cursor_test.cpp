/*
 * Tests read_current and write_current, which handle the id kept in .lirn/CURRENT under a project
 * root. Reading trims Unicode white space and yields empty for a missing file, a folder, or
 * invalid UTF-8. Writing stores the id plus one line feed and reports failure through ok().
 */
#include "engine/workdir/cursor.hpp"

#include <gtest/gtest.h>

#include "support/temp_project.hpp"

namespace {

namespace cursor = lirn_gui_lib::engine::cursor;
using lirn_test::TempProject;

TEST(Cursor, ReadsTheTrimmedText) {
  const struct {
    const char* stored;
    const char* read;
  } cases[] = {
      {"abc123\n", "abc123"},  {"abc123\r\n", "abc123"},      {"  abc123  \n", "abc123"},
      {"", ""},                {"\n\n", ""},                  {"\xC2\xA0" "abc\xE3\x80\x80", "abc"},
      {"not hex at all", "not hex at all"}, {"ab\xFF" "cd\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // A fresh project for each case means no file from an earlier case leaks in.
    TempProject p;
    p.write(".lirn/CURRENT", c.stored);
    EXPECT_EQ(cursor::read_current(p.root()), c.read);
  }
}

TEST(Cursor, MissingOrUnreadableReadsEmpty) {
  TempProject p;
  EXPECT_EQ(cursor::read_current(p.root()), "");
  // Making CURRENT a folder makes the read itself fail, yet the result is still empty rather than
  // an error.
  std::filesystem::create_directories(p.root() / ".lirn" / "CURRENT");
  EXPECT_EQ(cursor::read_current(p.root()), "");
}

TEST(Cursor, WriteStoresTheIdAndOneLineFeed) {
  TempProject p;
  std::filesystem::create_directory(p.root() / ".lirn");
  const std::string id(64, 'a');
  ASSERT_TRUE(cursor::write_current(p.root(), id).ok());
  EXPECT_EQ(p.read(".lirn/CURRENT"), id + "\n");
  // Reading back returns the id without its line feed, so writing and reading form a round trip.
  EXPECT_EQ(cursor::read_current(p.root()), id);
  ASSERT_TRUE(cursor::write_current(p.root(), "").ok());
  // Even an empty id is stored with its line feed.
  EXPECT_EQ(p.read(".lirn/CURRENT"), "\n");
}

TEST(Cursor, WriteFailureIsReported) {
  TempProject p;  // no .lirn folder
  // write_current does not create a missing .lirn folder, so the write fails and ok() is false.
  EXPECT_FALSE(cursor::write_current(p.root(), "abc").ok());
}

}  // namespace

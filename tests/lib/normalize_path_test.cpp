#include "lib/normalize_path.hpp"

#include <gtest/gtest.h>

namespace {

using lirn_gui_lib::lib::normalize_repo_path;

TEST(NormalizeRepoPath, CutsSeparatorsAndTheRepositoryFolder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/home/u/proj", "/home/u/proj"},
      {"/home/u/proj/", "/home/u/proj"},
      {"/home/u/proj\\/\\//", "/home/u/proj"},
      {"C:\\work\\proj\\.lirn\\", "C:\\work\\proj"},
      {"/home/u/proj/.lirn", "/home/u/proj"},
      {"/home/u/proj//.lirn//", "/home/u/proj"},
      {"/home/u/proj\\.lirn", "/home/u/proj"},
      {"/home/u/proj/x.lirn", "/home/u/proj/x.lirn"},
      {"/home/u/proj/.lirn/objects", "/home/u/proj/.lirn/objects"},
      {".lirn", ".lirn"},
      {"/.lirn", ""},
      {"\\.lirn", ""},
      {"/", ""},
      {"\\/\\", ""},
      {"", ""},
      {"/home/U/Proj/./../a", "/home/U/Proj/./../a"},
  };
  // A bare .lirn with no separator before it is kept, while /.lirn and separators alone reduce to
  // the empty path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_repo_path(c.in).string(), c.out);
  }
}

}  // namespace

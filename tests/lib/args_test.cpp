#include "lib/args.hpp"

#include <gtest/gtest.h>

namespace {

using lirn_gui_lib::lib::ArgReader;

// Only an absolute folder outside any repository folder names a project: anything else would be
// looked up below the process's current folder, or make a repository's own files a project.
TEST(ArgReaderPath, NamesAFolderOnlyWhenAbsoluteAndOutsideRepositoryFolders) {
  const struct {
    const char* body;
    const char* out;
  } cases[] = {
      {R"({"path":"/home/u/proj"})", "/home/u/proj"},
      {R"({"path":"/home/u/proj/.lirn/"})", "/home/u/proj"},
      {R"({"path":"/home/u/../proj"})", "/home/u/../proj"},
      {R"({"path":"."})", ""},
      {R"({"path":".lirn"})", ""},
      {R"({"path":"proj"})", ""},
      {R"({"path":"../proj"})", ""},
      {R"({"path":"C:\\work\\proj"})", ""},
      {R"({"path":"/"})", ""},
      {R"({"path":"/home/u/proj/.lirn/objects"})", ""},
      {R"({"path":"/home/u/proj/.lirn/.lirn"})", ""},
      {R"({"path":"/home/u/.lirn/proj"})", ""},
      {R"({"path":"/home/u/x.lirn/proj"})", "/home/u/x.lirn/proj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ArgReader args("lirn_status", c.body);
    EXPECT_EQ(args.path().string(), c.out);
    EXPECT_TRUE(args.ok());
  }
}

}  // namespace

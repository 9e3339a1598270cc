#include "lib/args.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_project.hpp"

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

// A link to a folder names the folder it leads to, which then passes the same rules; any other
// link stays as it is (and so names no folder a walk can enter).
TEST(ArgReaderPath, ALinkToAFolderNamesTheFolderBehindIt) {
  namespace fs = std::filesystem;
  lirn_test::TempProject place;
  place.write("proj/a.txt", "a");
  place.write("proj/.lirn/objects/x", "x");
  place.write("file.txt", "f");
  const fs::path real = fs::canonical(place.root() / "proj");
  const struct {
    const char* link;
    fs::path target;
    std::string out;
  } cases[] = {
      {"to-project", real, real.string()},
      {"relative", "proj", real.string()},
      {"chain", place.root() / "to-project", real.string()},
      {"to-repository-folder", real / ".lirn", real.string()},
      {"to-objects", real / ".lirn" / "objects", ""},
      {"to-root", "/", ""},
      {"to-file", place.root() / "file.txt", (place.root() / "to-file").string()},
      {"dangling", place.root() / "missing", (place.root() / "dangling").string()},
  };
  for (const auto& c : cases) {
    fs::create_symlink(c.target, place.root() / c.link);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    for (const char* tail : {"", "/"}) {
      ArgReader args("lirn_status", lirn_gui_lib::lib::Json({{"path", (place.root() / c.link).string() + tail}}).dump());
      EXPECT_EQ(args.path().string(), c.out);
    }
  }
}

}  // namespace

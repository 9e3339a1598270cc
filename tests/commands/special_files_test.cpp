// settings.json and .lirn/operations.log that are not regular files: every command that reads or
// writes them answers (none hangs or throws), and nothing is read or written through them.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/command_harness.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_test::CommandHarness;
using lirn_test::TempProject;

enum class Kind { Folder, Fifo, LinkToFifo, DanglingLink };

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Folder: return "folder";
    case Kind::Fifo: return "FIFO";
    case Kind::LinkToFifo: return "link to a FIFO";
    case Kind::DanglingLink: return "dangling link";
  }
  return "";
}

// Puts an entry of the given kind at path; links lead into `outside`.
void plant(Kind kind, const fs::path& path, const fs::path& outside) {
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Kind::Folder:
      fs::create_directory(path);
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::LinkToFifo:
      ASSERT_EQ(::mkfifo((outside / "fifo").c_str(), 0644), 0);
      fs::create_symlink(outside / "fifo", path);
      break;
    case Kind::DanglingLink:
      fs::create_symlink(outside / "nothing-here", path);
      break;
  }
}

fs::file_type kind_at(const fs::path& path) { return fs::symlink_status(path).type(); }

fs::file_type planted_type(Kind kind) {
  switch (kind) {
    case Kind::Folder: return fs::file_type::directory;
    case Kind::Fifo: return fs::file_type::fifo;
    default: return fs::file_type::symlink;
  }
}

const Kind k_kinds[] = {Kind::Folder, Kind::Fifo, Kind::LinkToFifo, Kind::DanglingLink};

const char* const k_default_reply =
    R"({"language":"zh-CN","theme_color":"purple","theme_mode":"dark","auto_update":true,)"
    R"("window_width":null,"window_height":null,"window_x":null,"window_y":null})";

TEST(SpecialFiles, SettingsFileThatIsNoFileReadsAsDefaults) {
  for (Kind kind : k_kinds) {
    SCOPED_TRACE(name_of(kind));
    CommandHarness harness;
    TempProject outside;
    const fs::path file = harness.home() / ".lirn-gui" / "settings.json";
    plant(kind, file, outside.root());
    EXPECT_EQ(harness.call("get_settings", nlohmann::ordered_json::object()),
              lirn_test::resolved(k_default_reply));
    EXPECT_EQ(kind_at(file), planted_type(kind));
  }
}

TEST(SpecialFiles, SettingsWriteReplacesWhatItCanAndReportsWhatItCannot) {
  nlohmann::ordered_json args;
  args["settings"] = {{"language", "en-US"}, {"theme_color", "blue"}, {"theme_mode", "light"}};
  for (Kind kind : k_kinds) {
    SCOPED_TRACE(name_of(kind));
    CommandHarness harness;
    TempProject outside;
    const fs::path file = harness.home() / ".lirn-gui" / "settings.json";
    plant(kind, file, outside.root());
    const lirn_test::Answer answer = harness.call("set_settings", args);
    if (kind == Kind::Folder) {
      // Nothing can replace a folder: the write fails with the system's text, as for a file
      // that cannot be written.
      EXPECT_EQ(answer, lirn_test::rejected("Is a directory (os error 21)"));
      EXPECT_EQ(kind_at(file), fs::file_type::directory);
      continue;
    }
    EXPECT_EQ(answer, lirn_test::resolved("null"));
    EXPECT_EQ(kind_at(file), fs::file_type::regular);
    EXPECT_EQ(harness.call_json("get_settings", nlohmann::ordered_json::object())["language"], "en-US");
    // Nothing was written through the link.
    EXPECT_FALSE(fs::exists(outside.root() / "nothing-here"));
    if (kind == Kind::LinkToFifo) {
      EXPECT_EQ(kind_at(outside.root() / "fifo"), fs::file_type::fifo);
    }
  }
}

TEST(SpecialFiles, LogThatIsNoFileReadsEmptyAndTakesNoEntries) {
  for (Kind kind : k_kinds) {
    SCOPED_TRACE(name_of(kind));
    CommandHarness harness;
    TempProject project;
    TempProject outside;
    ASSERT_TRUE(harness.call("lirn_init", {{"path", project.root().string()}}).ok);
    const fs::path log = project.root() / ".lirn" / "operations.log";
    plant(kind, log, outside.root());
    project.write("a.txt", "a");

    EXPECT_EQ(harness.call("lirn_operation_log", {{"path", project.root().string()}}), lirn_test::resolved("[]"));
    // The save's own work is done before it appends; the append must neither hang nor fail it.
    const lirn_test::Answer saved = harness.call("lirn_save", {{"path", project.root().string()}, {"message", "m"}});
    EXPECT_TRUE(saved.ok) << saved.payload;
    EXPECT_EQ(kind_at(log), planted_type(kind));
    EXPECT_FALSE(fs::exists(outside.root() / "nothing-here"));
    EXPECT_EQ(harness.call("lirn_operation_log", {{"path", project.root().string()}}), lirn_test::resolved("[]"));
  }
}

}  // namespace

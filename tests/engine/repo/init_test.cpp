/*
 * Tests repository creation and the object-name checks it relies on. cmd_init must make a `.lirn`
 * folder holding only `config` and `objects`, and report the path exactly as it was passed. An
 * existing `.lirn` that holds history is refused and left untouched, while a half-made one is
 * replaced. A file or link named `.lirn` is never removed. The helpers `has_shape` and `listing`
 * let the assertions check the creation timestamp by pattern and compare folder contents as sorted
 * relative paths.
 */
#include "engine/repo/init.hpp"

#include <gtest/gtest.h>


#include "engine/repo/object_names.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;

// Sixty-two characters under a two-character shard such as "ab" make 64, the id length used across
// these tests; the ObjectNames test shows this name counts as an object file while 61 characters
// plus 'G', or 63 characters, do not.
const std::string k_object_name(62, 'a');

// True when text has the shape of the template, where '9' stands for any ASCII digit.
bool has_shape(std::string_view text, std::string_view shape) {
  // Each '9' stands for exactly one digit, so lengths must match: "2024-01-02" fits "9999-99-99"
  // but "2024-1-02" fails here.
  if (text.size() != shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool ok = shape[i] == '9' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  // The recursive walk reports folders and files at every depth, so a shard folder "objects/ab"
  // and its files both appear as separate entries.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  // Sorting makes comparisons independent of the order the file system returns entries in.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Init, CreatesOnlyTheObjectsFolderAndConfig) {
  TempProject project;
  auto result = repo::cmd_init(project.root());
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->message, "Initialized empty LIRN repository in " + project.root().string());
  // Exactly two entries, so init writes no CURRENT, index or shard folders.
  EXPECT_EQ(listing(project.root() / ".lirn"), (std::vector<std::string>{"config", "objects"}));
  // Only the shape of the timestamp is checked, since its value depends on when the test runs.
  EXPECT_TRUE(has_shape(project.read(".lirn/config"), "[lirn]\n\tcreated = 9999-99-99 99:99:99\n"))
      << project.read(".lirn/config");
}

TEST(Init, MessageCarriesThePathAsPassed) {
  TempProject project;
  // The ".." and the trailing empty component give a path with a trailing separator; the expected
  // message keeps it verbatim, so cmd_init must not normalize the path before reporting it.
  const fs::path as_passed = project.root() / "sub" / ".." / "";
  fs::create_directories(project.root() / "sub");
  auto result = repo::cmd_init(as_passed);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->message, "Initialized empty LIRN repository in " + as_passed.string());
}

TEST(Init, ConfigText) {
  EXPECT_EQ(repo::config_text("2024-01-02 03:04:05"), "[lirn]\n\tcreated = 2024-01-02 03:04:05\n");
}

// What an existing `.lirn` holds decides between refusing (history is kept whatever else is
// missing) and replacing it as a half-made repository.
TEST(Init, ExistingRepositoryIsRefusedAndHalfMadeOneReplaced) {
  // Refused cases are those with config and objects present (even as plain files), any
  // 62-hex-character file under a two-hex-character shard, or any CURRENT entry; temporary files,
  // non-shard folders, short names and index or annotation files alone do not keep the old folder.
  const struct {
    const char* name;
    std::vector<std::string> files;    // written below .lirn
    std::vector<std::string> folders;  // created below .lirn
    bool refused;
  } cases[] = {
      {"complete", {"config"}, {"objects"}, true},
      {"config and objects as files", {"config", "objects"}, {}, true},
      {"objects holding an object, no config", {"objects/ab/" + k_object_name}, {}, true},
      {"CURRENT without config", {"CURRENT"}, {"objects"}, true},
      {"CURRENT alone, as a folder", {}, {"CURRENT"}, true},
      {"config without objects", {"config"}, {}, false},
      {"empty", {}, {}, false},
      {"only a leftover temporary file", {"objects/ab/.lirn-tmp-Abc123"}, {}, false},
      {"object name in a folder that is no shard", {"objects/xyz/" + k_object_name}, {}, false},
      {"short file name in a shard", {"objects/ab/cdef"}, {}, false},
      {"index and annotations only", {"index.json", "disabled", "messages.json"}, {"objects/ab"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject project;
    fs::create_directories(project.root() / ".lirn");
    for (const auto& folder : c.folders) {
      fs::create_directories(project.root() / ".lirn" / folder);
    }
    for (const auto& file : c.files) {
      project.write(".lirn/" + file, "keep");
    }
    // The snapshot lets a refusal be checked to have changed nothing, not even folders.
    const auto before = listing(project.root() / ".lirn");
    auto result = repo::cmd_init(project.root());
    if (c.refused) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), "repository already exists (.lirn/ found)");
      EXPECT_EQ(listing(project.root() / ".lirn"), before);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().message();
      // Replacement discards leftovers such as index.json, leaving the same two entries as a fresh
      // init.
      EXPECT_EQ(listing(project.root() / ".lirn"), (std::vector<std::string>{"config", "objects"}));
    }
  }
}

TEST(Init, NeverRemovesAFileOrLinkNamedLirn) {
  {
    TempProject project;
    project.write(".lirn", "user data");
    auto result = repo::cmd_init(project.root());
    ASSERT_FALSE(result.ok());
    // A plain file at `.lirn` ends in an IO error rather than the "already exists" refusal, and
    // its content must survive.
    EXPECT_EQ(result.error().message(), "IO error: Not a directory (os error 20)");
    EXPECT_EQ(project.read(".lirn"), "user data");
  }
  {
    TempProject project;
    project.write("elsewhere/keep.txt", "k");
    // The symlink points at a real folder, so following it would find "elsewhere"; the expected IO
    // error and the surviving keep.txt show cmd_init must neither follow nor remove the link.
    fs::create_directory_symlink("elsewhere", project.root() / ".lirn");
    auto result = repo::cmd_init(project.root());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "IO error: Not a directory (os error 20)");
    EXPECT_EQ(project.read("elsewhere/keep.txt"), "k");
  }
}

TEST(Init, ObjectsThatIsAFileMeansNoObjects) {
  TempProject project;
  project.write(".lirn/objects", "x");
  // A file named objects is reported as holding no objects rather than as an error, so init goes
  // on and replaces it with a folder.
  EXPECT_EQ(repo::holds_any_object_file(project.root()).value(), false);
  ASSERT_TRUE(repo::cmd_init(project.root()).ok());
  EXPECT_TRUE(fs::is_directory(project.root() / ".lirn" / "objects"));
}

TEST(ObjectNames, OnlyHexShardsAndFilesCount) {
  const struct {
    const char* name;
    bool shard;
    bool file;
  } cases[] = {
      {"ab", true, false},          {"AB", false, false},  {"a", false, false},   {"abc", false, false},
      {"g0", false, false},         {".lirn-tmp-abcdef", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shards must be exactly two lowercase hex characters ("AB" is upper case, "g0" not hex, "a"
    // and "abc" the wrong length), and no two-character or temporary name counts as an object
    // file.
    EXPECT_EQ(repo::is_object_shard_name(c.name), c.shard);
    EXPECT_EQ(repo::is_object_file_name(c.name), c.file);
  }
  EXPECT_TRUE(repo::is_object_file_name(k_object_name));
  EXPECT_FALSE(repo::is_object_file_name(std::string(61, 'a') + "G"));
  EXPECT_FALSE(repo::is_object_file_name(std::string(63, 'a')));
}

}  // namespace

/*
 * Checks the working-folder walk: which files each preset choice set reports, in what order, with
 * which flags and metadata, and when it fails or skips. The walk helper loads the project's ignore
 * rules and collects every WorkdirFile the visitor is handed, optionally passing back the walk's
 * status. The presets k_scan_walk, k_status_walk, k_snapshot_walk and k_fingerprint_walk differ in
 * how links, the root ignore file and unlistable folders are treated. A test hook lets one test
 * change the folder just before a walk step, and further tests cover the folder filter,
 * single-file lookup, file reading and timestamp conversion.
 */
#include "engine/snapshot/walk.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "support/deep_folder.hpp"
#include "support/temp_project.hpp"

namespace {

namespace snapshot = lirn_gui_lib::engine::snapshot;
namespace ignore = lirn_gui_lib::engine::ignore;
namespace fs = std::filesystem;
using lirn_test::TempProject;

std::vector<snapshot::WorkdirFile> walk(const fs::path& root, const snapshot::WalkChoices& choices,
                                        lirn_gui_lib::Status* outcome = nullptr) {
  std::vector<snapshot::WorkdirFile> files;
  // The visitor copies each file and returns an empty status so the walk goes on; a non-empty
  // status would stop it.
  auto status = snapshot::walk_workdir(root, ignore::IgnoreRules::load(root), choices,
                                       [&](snapshot::WorkdirFile& f) -> lirn_gui_lib::Status {
                                         files.push_back(f);
                                         return {};
                                       });
  // The status is always produced; callers that pass no outcome simply drop it.
  if (outcome != nullptr) {
    *outcome = std::move(status);
  }
  return files;
}

std::vector<std::string> paths_of(const std::vector<snapshot::WorkdirFile>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) {
    paths.push_back(f.path);
  }
  return paths;
}

// Used wherever only the set of paths matters and not the walk's order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(WorkdirWalk, EachFolderIsWalkedWholeBeforeItsNextSibling) {
  TempProject p;
  for (const char* f : {"a/1", "a/b/2", "a/b/3", "a/4", "c/5", "c/d/e/6", "7", "8"}) {
    p.write(f, "x");
  }
  const auto paths = paths_of(walk(p.root(), snapshot::k_scan_walk));
  ASSERT_EQ(sorted(paths), (std::vector<std::string>{"7", "8", "a/1", "a/4", "a/b/2", "a/b/3", "c/5", "c/d/e/6"}));
  // Depth first: the files below one folder form one contiguous run.
  for (const std::string prefix : {"a/", "a/b/", "c/", "c/d/"}) {
    SCOPED_TRACE(prefix);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // rfind with position 0 succeeds only at the start, so this tests that the path begins with
      // the prefix.
      if (paths[i].rfind(prefix, 0) == 0) {
        at.push_back(i);
      }
    }
    // A run is contiguous when its span equals its count: indices 2, 3, 4, 5 give 5 - 2 + 1 = 4
    // files.
    EXPECT_EQ(at.back() - at.front() + 1, at.size());
  }
}

TEST(WorkdirWalk, NeverEntersLirnOrIgnoredFolders) {
  TempProject p;
  p.write(".lirn/objects/ab/cdef", "o");
  p.write(".lirn/CURRENT", "x");
  p.write("build/out.o", "o");
  p.write("src/build/deep.o", "o");
  p.write("src/main.c", "m");
  p.write(".lirnignore", "build\n");
  p.write("sub/.lirn/kept", "k");  // only the top .lirn is the repository
  // Each of these presets skips the top .lirn, "build" at any depth (src/build too) and the
  // .lirnignore file.
  for (const auto& choices : {snapshot::k_scan_walk, snapshot::k_status_walk, snapshot::k_snapshot_walk}) {
    EXPECT_EQ(sorted(paths_of(walk(p.root(), choices))), (std::vector<std::string>{"src/main.c", "sub/.lirn/kept"}));
  }
  // The fingerprint alone also sees the ignore file itself.
  EXPECT_EQ(sorted(paths_of(walk(p.root(), snapshot::k_fingerprint_walk))),
            (std::vector<std::string>{".lirnignore", "src/main.c", "sub/.lirn/kept"}));
}

TEST(WorkdirWalk, PatternMatchingTheEmptyPathExcludesEverything) {
  TempProject p;
  p.write("a.txt", "a");
  // With "*" every entry is ignored, so both presets report nothing.
  p.write(".lirnignore", "*\n");
  EXPECT_TRUE(walk(p.root(), snapshot::k_fingerprint_walk).empty());
  EXPECT_TRUE(walk(p.root(), snapshot::k_scan_walk).empty());
}

TEST(WorkdirWalk, LinksAreNeverEnteredAndReportedOnlyWhenAsked) {
  TempProject p;
  p.write("dir/inner.txt", "i");
  p.write("file.txt", "f");
  fs::create_directory_symlink(p.root() / "dir", p.root() / "dir_link");
  fs::create_symlink("file.txt", p.root() / "file_link");
  fs::create_symlink("missing", p.root() / "dangling");

  // The fingerprint walk reports links themselves, including the folder link and the dangling one,
  // but never lists dir_link/inner.txt.
  const auto files = walk(p.root(), snapshot::k_fingerprint_walk);
  std::map<std::string, snapshot::WorkdirFile> by_path;
  for (const auto& f : files) {
    by_path[f.path] = f;
  }
  EXPECT_EQ(sorted(paths_of(files)),
            (std::vector<std::string>{"dangling", "dir/inner.txt", "dir_link", "file.txt", "file_link"}));
  ASSERT_TRUE(by_path["file_link"].meta.has_value());
  EXPECT_EQ(by_path["file_link"].kind, snapshot::EntryKind::Link);
  EXPECT_EQ(by_path["file_link"].meta->size, std::string("file.txt").size());  // the link's own size
  EXPECT_EQ(by_path["file.txt"].kind, snapshot::EntryKind::Regular);

  // The status sees links as the save does; which of them it can read is its own decision.
  EXPECT_EQ(sorted(paths_of(walk(p.root(), snapshot::k_status_walk))),
            (std::vector<std::string>{"dangling", "dir/inner.txt", "dir_link", "file.txt", "file_link"}));
}

// A plain function, before_step, is what gets installed as the hook; it forwards to this
// std::function so each case can capture its own paths.
std::function<void(snapshot::test_hooks::WalkStep, const std::string&)> g_before_step;
void before_step(snapshot::test_hooks::WalkStep step, const std::string& path) { g_before_step(step, path); }

// Files come and go while a folder is walked: an entry removed after its folder was listed and
// before its metadata is read is left out, as if the walk had come after the removal.
TEST(WorkdirWalk, EntriesRemovedBeforeTheirMetadataIsReadAreLeftOut) {
  const struct {
    const char* what;
    const char* made;
    const char* removed;
  } cases[] = {{"a file", "gone.txt", "gone.txt"}, {"a folder", "dir/a", "dir"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempProject p;
    p.write("keep.txt", "k");
    p.write(c.made, "g");
    const std::string removed = (p.root() / c.removed).string();
    g_before_step = [&](snapshot::test_hooks::WalkStep step, const std::string& path) {
      // Acts only right before the metadata read of the exact full path being removed, after its
      // folder was already listed.
      if (step == snapshot::test_hooks::WalkStep::ReadMetadata && path == removed) {
        fs::remove_all(path);
      }
    };
    snapshot::test_hooks::set_walk_step_hook(before_step);
    lirn_gui_lib::Status outcome;
    const auto files = walk(p.root(), snapshot::k_status_walk, &outcome);
    // Cleared straight after the walk so later cases and tests run without the hook.
    snapshot::test_hooks::set_walk_step_hook(nullptr);
    // The vanished entry is not an error; the walk succeeds and reports only keep.txt.
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(paths_of(files), std::vector<std::string>{"keep.txt"});
  }
}

TEST(WorkdirWalk, SpecialFilesAreNeverReported) {
  TempProject p;
  p.write("a.txt", "a");
  // A named pipe, which no preset reports.
  ASSERT_EQ(mkfifo((p.root() / "pipe").c_str(), 0644), 0);
  for (const auto& choices : {snapshot::k_scan_walk, snapshot::k_status_walk, snapshot::k_snapshot_walk,
                              snapshot::k_fingerprint_walk}) {
    EXPECT_EQ(paths_of(walk(p.root(), choices)), std::vector<std::string>{"a.txt"});
  }
}

TEST(WorkdirWalk, MarksNamesAStoredTreeCannotCarry) {
  TempProject p;
  const struct {
    std::string name;
    std::string path;
    bool storable;
  } cases[] = {
      {"plain name.txt", "plain name.txt", true},
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt", true},
      {"back\\slash", "back/slash", false},
      {"line\nfeed", "line\nfeed", false},
      {"carriage\rreturn", "carriage\rreturn", false},
      {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte", false},
  };
  for (const auto& c : cases) {
    // Each name is created as given; the walk's path may differ from it, as with the backslash
    // name reported as back/slash.
    lirn_test::write_file(p.root() / c.name, "x");
  }
  // A folder whose own name is not storable marks the files inside it as not storable too.
  lirn_test::write_file(p.root() / "bad\xFE" / "inner", "x");
  std::map<std::string, snapshot::WorkdirFile> by_path;
  for (const auto& f : walk(p.root(), snapshot::k_fingerprint_walk)) {
    by_path[f.path] = f;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(by_path.count(c.path), 1u);
    EXPECT_EQ(by_path[c.path].name_storable, c.storable);
  }
  ASSERT_EQ(by_path.count("bad\xEF\xBF\xBD/inner"), 1u);
  EXPECT_FALSE(by_path["bad\xEF\xBF\xBD/inner"].name_storable);
}

TEST(WorkdirWalk, UnlistableFolderFailsOrIsLeftOutAsChosen) {
  TempProject p;
  p.write("a.txt", "a");
  lirn_test::DeepFolder deep(p.root(), "deep", 24);  // longer than one path may be
  deep.add_file("f");
  lirn_gui_lib::Status outcome;
  // The status preset leaves the too-deep folder out and still succeeds.
  const auto skipped = walk(p.root(), snapshot::k_status_walk, &outcome);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(paths_of(skipped), std::vector<std::string>{"a.txt"});

  // The snapshot preset fails instead, with a message naming the folder under deep/.
  walk(p.root(), snapshot::k_snapshot_walk, &outcome);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message().rfind("walk error: IO error for operation on " + p.root().string() + "/deep/", 0), 0u)
      << outcome.error().message();
  EXPECT_NE(outcome.error().message().find(": File name too long (os error 36)"), std::string::npos);
}

TEST(WorkdirWalk, ReadsFilesAndLinksToFilesOnly) {
  TempProject p;
  p.write("dir/x", "x");
  p.write("file.txt", "content");
  fs::create_directory_symlink(p.root() / "dir", p.root() / "dir_link");
  fs::create_symlink("file.txt", p.root() / "file_link");
  fs::create_symlink("missing", p.root() / "dangling");
  ASSERT_EQ(mkfifo((p.root() / "pipe").c_str(), 0644), 0);
  fs::create_symlink("pipe", p.root() / "pipe_link");

  std::map<std::string, snapshot::WorkdirFile> by_path;
  for (const auto& f : walk(p.root(), snapshot::k_scan_walk)) {
    by_path[f.path] = f;
  }
  // Reading follows a link to a regular file and returns that file's content.
  EXPECT_EQ(*snapshot::read_workdir_file(by_path["file.txt"]), "content");
  EXPECT_EQ(*snapshot::read_workdir_file(by_path["file_link"]), "content");
  // A folder link, a dangling link and a link to a pipe each fail with their own message.
  const struct {
    const char* path;
    std::string error;
  } failures[] = {
      {"dir_link", "IO error: Is a directory (os error 21)"},
      {"dangling", "IO error: No such file or directory (os error 2)"},
      {"pipe_link", "IO error: not a regular file: " + (p.root() / "pipe_link").string()},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.path);
    const auto read = snapshot::read_workdir_file(by_path[c.path]);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), c.error);
  }
}

TEST(WorkdirWalk, ModifiedNanosSaturatesAndClampsBefore1970) {
  const struct {
    std::int64_t sec;
    std::uint32_t nsec;
    std::uint64_t nanos;
  } cases[] = {
      {0, 0, 0},
      {1, 5, 1'000'000'005},
      {-1, 999'999'999, 0},
      {18'446'744'073, 709'551'615, 18'446'744'073'709'551'615ULL},
      {18'446'744'074, 0, 18'446'744'073'709'551'615ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sec);
    EXPECT_EQ(snapshot::modified_nanos({0, c.sec, c.nsec}), c.nanos);
  }
  // The wide form keeps the overflow: 18'446'744'074'000'000'000 exceeds 2^64 =
  // 18'446'744'073'709'551'616 by 290'448'384, so the high word is 1.
  const unsigned __int128 wide = snapshot::modified_nanos_wide({0, 18'446'744'074, 0});
  EXPECT_EQ(static_cast<std::uint64_t>(wide >> 64), 1u);
}

}  // namespace

namespace {

TEST(WorkdirWalk, DescendFilterKeepsFilesAndLeavesOutLirnAndIgnoredFolders) {
  const ignore::IgnoreRules rules({"build", "*.tmp"});
  const struct {
    const char* path;
    bool folder;
    bool kept;
  } cases[] = {
      {"", true, true},          {".lirn", true, false},     {".lirn/objects", true, false},
      {"build", true, false},    {"build", false, true},     {"src/build", true, false},
      {"x.tmp", true, false},    {".lirnx", true, true},     {"src", true, true},
      {".LIRN", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(snapshot::should_descend_workdir_entry(c.path, c.folder, rules), c.kept);
  }
}

TEST(WorkdirWalk, VisitorFailureStopsTheWalk) {
  TempProject p;
  // Fifty files spread over five folders, so the walk would visit many more than three.
  for (int i = 0; i < 50; ++i) {
    p.write("d" + std::to_string(i % 5) + "/f" + std::to_string(i), "x");
  }
  int visited = 0;
  // Uses empty ignore rules rather than loading them from the project.
  const auto outcome = snapshot::walk_workdir(p.root(), {}, snapshot::k_scan_walk,
                                              [&](snapshot::WorkdirFile&) -> lirn_gui_lib::Status {
                                                if (++visited == 3) {
                                                  // The third visit returns an error; the walk must
                                                  // return that same error and make no further visits.
                                                  return lirn_gui_lib::LirnError::other("stop here");
                                                }
                                                return {};
                                              });
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message(), "stop here");
  EXPECT_EQ(visited, 3);
}

// One path looked up on its own is reported exactly when the whole walk reports it, the same
// way, whatever the walk's choices.
TEST(WorkdirWalk, FindingOneFileAgreesWithTheWholeWalk) {
  TempProject outside;
  outside.write("x", "outside");
  TempProject p;
  p.write(".lirnignore", "*.log\nbuild\n");
  for (const char* f : {"a.txt", "d/e/f.txt", "x.log", "build/out.txt", "d/build/deep.txt", ".lirn/CURRENT",
                        "bad\\name", "bad\\dir/in.txt", "line\nfeed"}) {
    p.write(f, "x");
  }
  // lnk points outside the project and alias.txt is an absolute link to a file inside it.
  fs::create_symlink(outside.root(), p.root() / "lnk");
  fs::create_symlink(p.root() / "a.txt", p.root() / "alias.txt");
  ASSERT_EQ(::mkfifo((p.root() / "pipe").c_str(), 0644), 0);
  // Candidates include folders, ignored, link and special paths, names that cannot be stored, and
  // non-normal forms such as leading '/', "./", "..", doubled slashes and a trailing slash.
  const std::vector<std::string> candidates = {
      "a.txt", "d/e/f.txt", "d/e", "d", "x.log", "build/out.txt", "d/build/deep.txt", ".lirn/CURRENT", ".lirn",
      ".lirnignore", "lnk", "lnk/x", "alias.txt", "pipe", "bad/name", "bad\\name", "bad\\dir/in.txt", "line\nfeed",
      "none", "", "/a.txt", "./a.txt", "d/../a.txt", "d//e/f.txt", "a.txt/"};
  const ignore::IgnoreRules rules = ignore::IgnoreRules::load(p.root());
  for (const auto& choices : {snapshot::k_scan_walk, snapshot::k_fingerprint_walk, snapshot::k_status_walk,
                              snapshot::WalkChoices{snapshot::OnWalkError::Skip, snapshot::LinkPolicy::Skip,
                                                    snapshot::RootIgnoreFile::Skip, snapshot::NeedMetadata::No}}) {
    std::map<std::string, snapshot::WorkdirFile> walked;
    for (auto& f : walk(p.root(), choices)) {
      // Files whose names cannot be stored are left out of the comparison.
      if (f.name_storable) {
        walked.emplace(f.path, f);
      }
    }
    for (const std::string& path : candidates) {
      SCOPED_TRACE(path);
      const auto found = snapshot::find_workdir_file(p.root(), rules, choices, path);
      const auto listed = walked.find(path);
      // A lookup succeeds exactly when the whole walk listed the same path, then must agree on
      // full path, kind and metadata.
      ASSERT_EQ(found.has_value(), listed != walked.end());
      if (found) {
        EXPECT_EQ(found->full_path, listed->second.full_path);
        EXPECT_EQ(found->kind, listed->second.kind);
        EXPECT_EQ(found->meta.has_value(), listed->second.meta.has_value());
        if (found->meta) {
          EXPECT_EQ(found->meta->size, listed->second.meta->size);
        }
      }
    }
  }
}

}  // namespace

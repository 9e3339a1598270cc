/*
 * Checks scan_workdir, which returns the path and content of every file a save would take, reading
 * file links through. It leaves out ignored files, the .lirn folder, folder links, dangling links,
 * pipes and names with a backslash.
 */
#include "engine/snapshot/scan.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_project.hpp"

namespace {

namespace snapshot = lirn_gui_lib::engine::snapshot;
using lirn_gui_lib::engine::WorkdirEntry;
using lirn_test::TempProject;
namespace fs = std::filesystem;

std::vector<WorkdirEntry> sorted_scan(const fs::path& root) {
  auto entries = snapshot::scan_workdir(root);
  // Sorted by path so the comparison does not depend on the order in which the scan returns
  // entries.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return entries;
}

TEST(ScanWorkdir, FolderWithOnlyLirnScansEmpty) {
  TempProject p;
  p.write(".lirn/CURRENT", "x");
  EXPECT_TRUE(snapshot::scan_workdir(p.root()).empty());
}

TEST(ScanWorkdir, ReadsEveryTrackedFileLinksThrough) {
  TempProject p;
  p.write("a.txt", "A");
  p.write("sub/b.bin", std::string("\0\1\2", 3));
  p.write("skip.log", "L");
  p.write("logs/inner.txt", "I");
  p.write(".lirnignore", "*.log\nlogs\n");
  fs::create_symlink("a.txt", p.root() / "link_to_a");
  fs::create_directory_symlink(p.root() / "sub", p.root() / "link_to_sub");
  fs::create_symlink("nowhere", p.root() / "dangling");
  ASSERT_EQ(mkfifo((p.root() / "pipe").c_str(), 0644), 0);
  lirn_test::write_file(p.root() / "odd\\name", "O");
  // The ignore file itself is not among the entries, and sub/b.bin appears once, not again under
  // link_to_sub.
  EXPECT_EQ(sorted_scan(p.root()), (std::vector<WorkdirEntry>{{"a.txt", "A"},
                                                               {"link_to_a", "A"},
                                                               {"sub/b.bin", std::string("\0\1\2", 3)}}));
}

}  // namespace

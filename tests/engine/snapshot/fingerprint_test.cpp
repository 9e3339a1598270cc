/*
 * Pins down workdir_fingerprint by rebuilding its expected value with SipHasher13. Each counted
 * file adds its path, a 0xFF marker, its size and its modification time in nanoseconds, and the
 * number of files comes last. Other tests check which changes move the value: ignored files do
 * not, while touches, edits to the ignore rules, new links and changes behind a file link do.
 * Pipes and the .lirn folder are left out.
 */
#include "engine/snapshot/fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_project.hpp"

namespace {

namespace snapshot = lirn_gui_lib::engine::snapshot;
namespace fs = std::filesystem;
using lirn_test::TempProject;

// Sets both access and modification time; AT_SYMLINK_NOFOLLOW makes a link get its own times
// rather than its target's.
void set_mtime(const fs::path& path, std::int64_t sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(Fingerprint, FolderWithOnlyLirnHashesTheZeroCount) {
  TempProject p;
  p.write(".lirn/CURRENT", "abc\n");
  // With nothing counted, only the count 0 is hashed, which as a little-endian u64 is eight zero
  // bytes, so this is the value the SipHash test expects for eight zero bytes.
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), 0xbd60acb658c79e45ULL);
}

TEST(Fingerprint, HashesPathMarkerSizeAndTimeThenCount) {
  TempProject p;
  p.write("dir/f.txt", "hello");
  set_mtime(p.root() / "dir/f.txt", 1'700'000'000, 123'456'789);
  snapshot::SipHasher13 expected;
  expected.write("dir/f.txt");
  expected.write_u8(0xFF);
  expected.write_u64_le(5);
  // 1,700,000,000 s and 123,456,789 ns give 1,700,000,000,123,456,789 ns, written as 16
  // little-endian bytes.
  expected.write_u128_le(static_cast<unsigned __int128>(1'700'000'000) * 1'000'000'000 + 123'456'789);
  expected.write_u64_le(1);
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), expected.finish());
}

TEST(Fingerprint, TimeBefore1970CountsAsZero) {
  TempProject p;
  p.write("old", "x");
  set_mtime(p.root() / "old", -5, 0);
  snapshot::SipHasher13 expected;
  expected.write("old");
  expected.write_u8(0xFF);
  expected.write_u64_le(1);
  // A time of -5 s goes in as 0 rather than as a negative count.
  expected.write_u128_le(0);
  expected.write_u64_le(1);
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), expected.finish());
}

TEST(Fingerprint, ChangesWithWhatThePageMustNotice) {
  TempProject p;
  p.write("a.txt", "a");
  p.write("ignored.log", "l");
  p.write(".lirnignore", "*.log\n");
  set_mtime(p.root() / "a.txt", 1'600'000'000, 0);
  const auto base = snapshot::workdir_fingerprint(p.root());
  // A second run over the unchanged folder gives the same value, so the differences below come
  // from the edits alone.
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), base);

  p.write("ignored.log", "longer now");  // ignored: no change
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), base);

  set_mtime(p.root() / "a.txt", 1'600'000'001, 0);  // touched, same content
  const auto touched = snapshot::workdir_fingerprint(p.root());
  EXPECT_NE(touched, base);

  p.write(".lirnignore", "*.log\n# note\n");  // the rules themselves changed
  const auto edited = snapshot::workdir_fingerprint(p.root());
  EXPECT_NE(edited, touched);

  fs::create_directory_symlink(p.root() / "nowhere", p.root() / "link");  // counted by its own metadata
  EXPECT_NE(snapshot::workdir_fingerprint(p.root()), edited);
}

// The status reads a link to a file through, so the poll must notice a change behind the link
// although the link's own size and time stay the same.
TEST(Fingerprint, ChangesWhenTheFileBehindALinkChanges) {
  TempProject p;
  TempProject outside;
  outside.write("target.txt", "one");
  set_mtime(outside.root() / "target.txt", 1'600'000'000, 0);
  fs::create_symlink(outside.root() / "target.txt", p.root() / "link.txt");
  const auto base = snapshot::workdir_fingerprint(p.root());
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), base);
  outside.write("target.txt", "two, longer");
  set_mtime(outside.root() / "target.txt", 1'600'000'001, 0);
  EXPECT_NE(snapshot::workdir_fingerprint(p.root()), base);
}

TEST(Fingerprint, SpecialFilesAndIgnoredFoldersAreAbsent) {
  TempProject p;
  p.write("a.txt", "a");
  const auto base = snapshot::workdir_fingerprint(p.root());
  ASSERT_EQ(mkfifo((p.root() / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), base);
  p.write(".lirn/index.json", "{}");
  EXPECT_EQ(snapshot::workdir_fingerprint(p.root()), base);
}

}  // namespace

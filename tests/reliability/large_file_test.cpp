// A file far larger than the memory any step may take: every step that reads it whole (saving,
// checking the status, the health check, removing unreachable objects, exporting) must work on
// pieces of it. The file is sparse, so the test writes almost nothing to disk.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <zip.h>

#include "commands/fsck.hpp"
#include "commands/maintenance.hpp"
#include "engine/repo/export.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/repo/file_diff.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "engine/repo/status.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::peak_memory_growth_kib;
using lirn_test::TempProject;

constexpr off_t k_file_size = 260 << 20;
// Well below the file's size: a step that held the file whole would pass it.
constexpr long k_limit_kib = 64 * 1024;

// A sparse file of k_file_size bytes with a few bytes set at both ends and in the middle.
void make_large_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, k_file_size), 0);
  for (const off_t at : {off_t{0}, k_file_size / 2, k_file_size - 4}) {
    ASSERT_EQ(::pwrite(fd, "mark", 4, at), 4);
  }
  ::close(fd);
}

TEST(LargeFile, EveryStepHoldsOnlyPiecesOfTheFile) {
  TempProject p;
  TempProject out;
  const fs::path root = p.root();
  ASSERT_TRUE(repo::cmd_init(root));
  p.write("small.txt", "small\n");
  make_large_file(root / "large.bin");

  const struct {
    const char* step;
    std::function<bool()> body;
  } steps[] = {
      {"save", [&] { return repo::cmd_save(root, "large").ok(); }},
      // Every file read and hashed again: the id must match the one the save stored.
      {"strict status", [&] {
         auto status = repo::build_status(root, repo::StatusMode::Strict);
         return status && status->is_clean;
       }},
      {"health check", [&] {
         auto check = lirn_gui_lib::commands::fsck_impl(root);
         return check && check->ok;
       }},
      {"removal of unreachable objects", [&] {
         auto gc = lirn_gui_lib::commands::gc_unreachable_impl(root);
         return gc && gc->removed_count == 0;
       }},
      {"export", [&] { return repo::cmd_export_version(root, "HEAD", out.root(), "large").ok(); }},
      // Listed, not loaded: far beyond the budget of a comparison.
      {"comparison of two versions", [&] {
         auto diff = repo::cmd_diff(root, "", lirn_gui_lib::engine::cursor::read_current(root));
         return diff && diff->size() == 2 && !diff->front().loaded;
       }},
      {"comparison with the working folder", [&] {
         auto diff = repo::cmd_diff(root, "", "");
         return diff && diff->size() == 2 && !diff->front().loaded;
       }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    const long growth = peak_memory_growth_kib(s.body);
    ASSERT_GE(growth, 0) << "the step failed";
    EXPECT_LT(growth, k_limit_kib);
  }

  // The archive holds the file byte for byte.
  zip_t* archive = zip_open((out.root() / "NUVEK-large.zip").c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(archive, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(archive, "large.bin", 0, &st), 0);
  EXPECT_EQ(st.size, static_cast<zip_uint64_t>(k_file_size));
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  zip_file_t* entry = zip_fopen(archive, "large.bin", 0);
  ASSERT_NE(entry, nullptr);
  std::string piece(1 << 20, '\0');
  std::string start;
  std::string end;
  zip_int64_t n = 0;
  zip_uint64_t total = 0;
  while ((n = zip_fread(entry, piece.data(), piece.size())) > 0) {
    if (total == 0) {
      start = piece.substr(0, 4);
    }
    total += static_cast<zip_uint64_t>(n);
    end = piece.substr(static_cast<std::size_t>(n) - 4, 4);
  }
  EXPECT_EQ(n, 0);
  zip_fclose(entry);
  zip_close(archive);
  EXPECT_EQ(total, static_cast<zip_uint64_t>(k_file_size));
  EXPECT_EQ(start, "mark");
  EXPECT_EQ(end, "mark");

  // Both sides of a file diff travel whole: a file this large is refused with a clear text
  // before anything of it is read.
  const std::string refusal = "file too large to compare: large.bin (260.0 MiB)";
  auto working = repo::cmd_working_file_diff(root, "large.bin");
  ASSERT_FALSE(working);
  EXPECT_EQ(working.error().message(), refusal);
  auto saved = repo::cmd_commit_file_diff(root, "HEAD", "large.bin");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), refusal);
  const repo::DiffOptions asked{{}, std::vector<std::string>{"large.bin"}};
  for (const std::string& hash_b : {lirn_gui_lib::engine::cursor::read_current(root), std::string()}) {
    auto named = repo::cmd_diff(root, "", hash_b, asked);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message(), refusal);
  }
}

}  // namespace

/*
 * Tests backup_repo_impl, which packs the files under a project's .lirn directory into a zip
 * archive at an absolute destination and replies with a "N files, X.Y MB" summary. Helpers read
 * the archive back through libzip into name and entry pairs in archive order. Tests can then check
 * names, contents, compression method, stored time and external attributes. The fixture's
 * operations log is checked too. A successful backup adds one backup_repo line naming the
 * destination and file count. Refusals and system failures add none, and they leave no archive or
 * folder behind.
 */
#include "commands/backup.hpp"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/repo_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lirn_gui_lib::commands::backup_repo_impl;
using lirn_test::RepoFixture;
using Line = RepoFixture::LogLine;

// What read_archive keeps of each entry: its bytes, its compression method, its modification time
// as libzip converts it, and the external attribute word, whose upper 16 bits the tests compare
// with a Unix file mode.
struct ArchiveEntry {
  std::string content;
  zip_uint16_t method = 0;
  time_t mtime = 0;
  zip_uint32_t attributes = 0;
};

// Entries in archive order, read back through the archive library.
std::vector<std::pair<std::string, ArchiveEntry>> read_archive(const fs::path& path) {
  std::vector<std::pair<std::string, ArchiveEntry>> entries;
  int error = 0;
  // A failed open records a test failure but still returns an empty list, so the caller's
  // comparisons fail instead of the test stopping here.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr) << "cannot open " << path;
  if (archive == nullptr) {
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive, index, 0, &st);
    ArchiveEntry entry;
    entry.method = st.comp_method;
    entry.mtime = st.mtime;
    // opsys is filled in only because the call needs somewhere to write it; only the attribute
    // word is kept.
    zip_uint8_t opsys = 0;
    zip_file_get_external_attributes(archive, index, 0, &opsys, &entry.attributes);
    // The string is sized from the stat first so zip_fread writes into storage it owns; an empty
    // entry skips the read and stays empty.
    entry.content.resize(st.size);
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (st.size > 0) {
      zip_fread(file, entry.content.data(), st.size);
    }
    zip_fclose(file);
    entries.emplace_back(st.name, std::move(entry));
  }
  zip_close(archive);
  return entries;
}

// Keeps just the names, in archive order, so a test can compare both the set of entries and their
// order.
std::vector<std::string> names(const std::vector<std::pair<std::string, ArchiveEntry>>& entries) {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries) {
    out.push_back(name);
  }
  return out;
}

// Rebuilds the reply text from the archive's real size: bytes over 1048576 with one decimal, so
// 524,288 bytes gives "0.5" and "1 files, 0.5 MB".
std::string summary(std::size_t files, const fs::path& archive) {
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(fs::file_size(archive)) / 1048576.0);
  return std::to_string(files) + " files, " + megabytes + " MB";
}

// std::tm counts years from 1900, so tm_year 80 with tm_mday 1 is the first day of that year at
// local midnight; tm_isdst -1 lets mktime decide on daylight saving.
time_t local_1980() {
  std::tm when{};
  when.tm_year = 80;
  when.tm_mday = 1;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

// With only config present the archive has one entry and is small enough that the summary rounds
// to 0.0 MB.
TEST(BackupRepo, JustInitialisedRepositoryHoldsItsConfigOnly) {
  RepoFixture repo;
  repo.project().write(".lirn/config", "created 2024\n");
  const fs::path dest = repo.root() / "out" / "backup.zip";
  auto reply = backup_repo_impl(repo.root(), dest.string());
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(*reply, "1 files, 0.0 MB");
  const auto entries = read_archive(dest);
  EXPECT_EQ(names(entries), std::vector<std::string>{".lirn/config"});
  // The log line holds the destination exactly as passed, then the file count in brackets, and is
  // marked as succeeded.
  EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"backup_repo", dest.string() + " (1 files)", true}}));
}

// Fills .lirn with a saved version, a lock, an empty log, a deep large file, an empty directory
// and a symlink, plus a work file outside .lirn. Only regular files under .lirn other than the
// lock may reach the archive.
TEST(BackupRepo, ArchivesEveryRepositoryFileButTheLockWithFixedDatesAndDeflate) {
  RepoFixture repo;
  repo.set_current(repo.version("hello", {}, 1));
  repo.project().write(".lirn/config", "c");
  repo.project().write(".lirn/lock", "4242\n1700000000000");
  repo.project().write(".lirn/operations.log", "");
  repo.project().write(".lirn/deep/er/file.bin", std::string(100000, 'x'));
  fs::create_directories(repo.root() / ".lirn" / "empty");
  // The link points at config; it must not appear as an entry of its own.
  fs::create_symlink(repo.root() / ".lirn" / "config", repo.root() / ".lirn" / "config-link");
  repo.project().write("work.txt", "not part of the repository");

  // The destination sits beside the project folder, outside .lirn, so the archive cannot include
  // itself.
  const fs::path dest = repo.root().parent_path() / (repo.root().filename().string() + "-backup.zip");
  auto reply = backup_repo_impl(repo.root(), dest.string());
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  const auto entries = read_archive(dest);
  // The archive lies outside the project folder, so the test deletes it itself once it has been
  // read.
  fs::remove(dest);

  std::map<std::string, std::string> expected;
  // The expected set is built from disk. Its keys are generic relative paths so they match archive
  // names, which use '/'.
  for (const auto& item : fs::recursive_directory_iterator(repo.root() / ".lirn")) {
    const std::string name = item.path().lexically_relative(repo.root()).generic_string();
    // is_regular_file follows links, so the is_symlink test is what keeps config-link out of the
    // expected set.
    if (item.is_regular_file() && !item.is_symlink() && name != ".lirn/lock") {
      expected[name] = lirn_test::read_file(item.path());
    }
  }
  // The log line of this backup is written after the archive is closed.
  expected[".lirn/operations.log"] = "";
  std::map<std::string, std::string> archived;
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    archived[name] = entry.content;
    // Every entry is deflated, stamped with the same fixed local time and given the same 0644
    // regular-file mode, whatever its real time and mode.
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entry.mtime, local_1980());
    EXPECT_EQ(entry.attributes >> 16, 0100644u);
  }
  EXPECT_EQ(archived, expected);
  // The saved version adds CURRENT and three object files to config, operations.log and the deep
  // file.
  EXPECT_EQ(entries.size(), 7u);  // CURRENT, config, operations.log, deep file, three objects
  // Only the count is checked; the size text after ", " is copied from the reply itself.
  EXPECT_EQ(*reply, "7 files, " + reply->substr(reply->find(", ") + 2));
  EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"backup_repo", dest.string() + " (7 files)", true}}));
}

// An existing 50,000-byte file at the destination is replaced. summary() reads the size after the
// call, so the reply must report the new archive and not the old file.
TEST(BackupRepo, ReplacesAnExistingArchiveAndKeepsTheDestinationTextInTheLog) {
  RepoFixture repo;
  repo.project().write(".lirn/config", "c");
  // The backslash is an ordinary name character here; the log must keep the destination text
  // unchanged.
  const std::string dest = (repo.root() / "a\\b.zip").string();
  lirn_test::write_file(dest, std::string(50000, 'o'));
  auto reply = backup_repo_impl(repo.root(), dest);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(*reply, summary(1, dest));
  EXPECT_EQ(names(read_archive(dest)), std::vector<std::string>{".lirn/config"});
  EXPECT_EQ(repo.log_lines(), (std::vector<Line>{{"backup_repo", dest + " (1 files)", true}}));
}

TEST(BackupRepo, RefusalsLeaveNoArchiveAndNoLogEntry) {
  // Each case gets a fresh repository. prepare changes it before the call, dest is joined to the
  // project folder, and text is the expected refusal.
  struct Row {
    const char* name;
    std::function<void(const RepoFixture&)> prepare;
    std::string dest;  // relative to the project folder
    std::string text;
  };
  const std::string missing = "not a NUVEK repository (.lirn directory missing)";
  const std::string inside = "cannot write the backup inside the repository directory (.lirn)";
  const std::vector<Row> rows = {
      {"no repository", [](const RepoFixture& repo) { fs::remove_all(repo.root() / ".lirn"); }, "b.zip", missing},
      {"repository is a plain file",
       [](const RepoFixture& repo) {
         fs::remove_all(repo.root() / ".lirn");
         repo.project().write(".lirn", "file");
       },
       "b.zip", missing},
      {"archive inside .lirn", [](const RepoFixture&) {}, ".lirn/b.zip", inside},
      {"archive below .lirn through dot-dot", [](const RepoFixture&) {}, "x/../.lirn/new/b.zip", inside},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RepoFixture repo;
    repo.project().write(".lirn/config", "c");
    repo.project().write(".lirn/operations.log", "");
    // The lambdas capture nothing and change the repository only through the fixture they are
    // given.
    row.prepare(repo);
    const fs::path dest = repo.root() / row.dest;
    auto reply = backup_repo_impl(repo.root(), dest.string());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), row.text);
    // No archive and no "new" folder under .lirn may exist. The refusal therefore comes before any
    // parent folder is created, including the one named through "x/..".
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(repo.root() / ".lirn" / "new"));
    EXPECT_TRUE(repo.log_lines().empty());
  }
}

// A relative destination would be resolved against wherever the process runs.
TEST(BackupRepo, RefusesARelativeDestination) {
  RepoFixture repo;
  repo.project().write(".lirn/config", "c");
  const fs::path before = fs::current_path();
  fs::current_path(repo.root());
  // ".lirn" gets the absolute-path refusal too, so that check comes before the check for a
  // destination inside the repository.
  for (const std::string dest : {"b.zip", ".lirn", "../b.zip", "sub/b.zip"}) {
    SCOPED_TRACE(dest);
    auto reply = backup_repo_impl(repo.root(), dest);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), "backup archive must be an absolute path: " + dest);
  }
  // The old working directory is restored before the checks on disk, which use absolute paths.
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(repo.root() / "b.zip"));
  EXPECT_FALSE(fs::exists(repo.root() / "sub"));
  EXPECT_TRUE(repo.log_lines().empty());
}

// A file where a folder is needed, and a folder where the archive file should go, both fail with
// the system's text followed by its error number in brackets; neither is logged.
TEST(BackupRepo, SystemFailuresReportTheSystemText) {
  RepoFixture repo;
  repo.project().write(".lirn/config", "c");
  repo.project().write("occupied", "a file where a folder is needed");
  auto reply = backup_repo_impl(repo.root(), (repo.root() / "occupied" / "b.zip").string());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "Not a directory (os error 20)");
  fs::create_directories(repo.root() / "folder.zip");
  reply = backup_repo_impl(repo.root(), (repo.root() / "folder.zip").string());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "Is a directory (os error 21)");
  EXPECT_TRUE(repo.log_lines().empty());
}

TEST(BackupRepo, RefusesFilesTooLargeForAnArchiveWithoutLargeFileSupport) {
  RepoFixture repo;
  const fs::path huge = repo.root() / ".lirn" / "huge";
  // Writing an empty file first creates .lirn, so the fixture here needs no config.
  lirn_test::write_file(huge, "");
  std::error_code ec;
  // 1 << 32 bytes is one more than a 32-bit size field can hold. Resizing a fresh empty file
  // leaves a hole, so the test writes no data.
  fs::resize_file(huge, std::uintmax_t{1} << 32, ec);  // sparse: no data is written
  if (ec) {
    GTEST_SKIP() << "no sparse 4 GiB file here: " << ec.message();
  }
  auto reply = backup_repo_impl(repo.root(), (repo.root() / "b.zip").string());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "Large file option has not been set");
  EXPECT_TRUE(repo.log_lines().empty());
}

// Writes each archived entry into a fresh folder and compares every repository file with the copy.
// operations.log is skipped because the backup's own line is added after the archive is closed.
TEST(BackupRepo, UnpackingRecreatesTheRepository) {
  RepoFixture repo;
  repo.set_current(repo.version("a", {}, 1));
  repo.project().write(".lirn/config", "c");
  const fs::path dest = repo.root() / "b.zip";
  ASSERT_TRUE(backup_repo_impl(repo.root(), dest.string()).ok());
  lirn_test::TempProject target;
  for (const auto& [name, entry] : read_archive(dest)) {
    lirn_test::write_file(target.root() / name, entry.content);
  }
  for (const auto& item : fs::recursive_directory_iterator(repo.root() / ".lirn")) {
    if (item.is_regular_file() && item.path().filename() != "operations.log") {
      const fs::path rel = item.path().lexically_relative(repo.root());
      EXPECT_EQ(target.read(rel.string()), lirn_test::read_file(item.path())) << rel;
    }
  }
}

}  // namespace

// A file far larger than the memory any step may take: every step that reads it whole (saving,
// checking the status, the health check, removing unreachable objects, exporting, backtracking,
// previewing and carrying out a merge) must work on pieces of it. The file is sparse, so the
// test writes little to disk (a restore writes it whole).
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "commands/fsck.hpp"
#include "commands/maintenance.hpp"
#include "engine/repo/backtrack.hpp"
#include "engine/repo/export.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/repo/file_diff.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/merge.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/merge_records_json.hpp"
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
// How far a step's address space may grow: room for its threads, far below holding the file a
// few times over, so a step that tried fails in its own child process.
constexpr std::uint64_t k_headroom = std::uint64_t{1} << 30;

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

// Sets four bytes of the file, leaving its size.
void mark(const fs::path& path, off_t at, const char* word) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, word, 4, at), 4);
  ::close(fd);
}

// The file's size and the four bytes at each of the given places.
std::string marks_of(const fs::path& path, std::initializer_list<off_t> places) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    return "missing";
  }
  std::string out = std::to_string(::lseek(fd, 0, SEEK_END));
  for (const off_t at : places) {
    char word[4] = {};
    out += ' ';
    out.append(word, static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(fd, word, 4, at))));
    std::replace(out.end() - 4, out.end(), '\0', '.');
  }
  ::close(fd);
  return out;
}

repo::MergeResolution resolution(repo::ResolutionChoice choice, std::optional<std::string> content = std::nullopt) {
  repo::MergeResolution out;
  out.path = "large.bin";
  out.choice = choice;
  out.content = std::move(content);
  return out;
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
      // Asked for on its own, the file is compared piece by piece into a summary.
      {"the working file against its saved version", [&] {
         auto diff = repo::cmd_working_file_diff(root, "large.bin");
         return diff && diff->summary && diff->summary->differing_bytes == 0 &&
                diff->summary->new_size == static_cast<std::uint64_t>(k_file_size) &&
                diff->summary->old_head == diff->summary->new_head;
       }},
      {"the version's change to the file", [&] {
         auto diff = repo::cmd_commit_file_diff(root, "HEAD", "large.bin");
         return diff && diff->summary && diff->summary->differing_bytes == static_cast<std::uint64_t>(k_file_size) &&
                diff->summary->new_head->substr(0, 4) == "mark" && !diff->summary->old_head;
       }},
      {"the file asked for by path", [&] {
         auto diff = repo::cmd_diff(root, "", "", repo::DiffOptions{{}, std::vector<std::string>{"large.bin"}});
         return diff && diff->size() == 1 && diff->front().summary &&
                diff->front().summary->new_size == static_cast<std::uint64_t>(k_file_size);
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

}

// A backtrack, a merge preview and a merge that bring the large file into the folder stream it
// from the store: none holds it whole, and a side too large to show travels as its size alone.
TEST(LargeFile, BacktrackMergePreviewAndMergeHoldOnlyPiecesOfTheFile) {
  TempProject p;
  const fs::path root = p.root();
  const fs::path large = root / "large.bin";
  ASSERT_TRUE(repo::cmd_init(root));
  p.write("other.txt", "one\n");
  const auto a = repo::cmd_save(root, "A");
  ASSERT_TRUE(a);
  make_large_file(large);
  const auto b = repo::cmd_save(root, "B: large file");
  ASSERT_TRUE(b);
  p.write("other.txt", "two\n");
  const auto d = repo::cmd_save(root, "D: other changed");
  ASSERT_TRUE(d);
  ASSERT_TRUE(repo::cmd_backtrack(root, b->hash));
  mark(large, k_file_size / 2, "MARK");
  const auto c = repo::cmd_save(root, "C: large changed");
  ASSERT_TRUE(c);
  ASSERT_TRUE(repo::cmd_backtrack(root, a->hash));
  ASSERT_FALSE(fs::exists(large));

  const std::initializer_list<off_t> places = {0, k_file_size / 2, k_file_size * 3 / 4, k_file_size - 4};
  const std::string size = std::to_string(k_file_size);
  const std::string as_b = size + " mark mark .... mark";
  const std::string as_c = size + " mark MARK .... mark";

  // What a preview of a merge that involves the large file must show for it.
  const auto shows_no_content = [](const repo::MergePreview& preview, const char* status, std::uint64_t conflicts) {
    for (const auto& file : preview.files) {
      if (file.path == "large.bin") {
        repo::MergeFilePreview expected;
        expected.path = "large.bin";
        expected.status = status;
        expected.conflicts = conflicts;
        if (expected.status == "Conflict") {
          expected.cut = true;
          expected.base_size = expected.ours_size = expected.theirs_size = k_file_size;
        } else {
          // The preview loads conflicts only: a clean record is its path, status and count.
          expected.loaded = false;
          expected.bare = true;
        }
        EXPECT_EQ(file, expected);
        // The reply is built as the command builds it.
        return file == expected && repo::to_json(preview).dump().size() < 4096;
      }
    }
    return false;
  };
  const auto merged = [&](const repo::MergeResult& result) {
    auto status = repo::build_status(root, repo::StatusMode::Strict);
    return !result.fast_forward && !result.already_merged && status && status->is_clean;
  };

  const struct {
    const char* step;
    std::function<bool()> body;
    std::string large_after;
  } steps[] = {
      {"backtrack to the version holding the file", [&] { return repo::cmd_backtrack(root, b->hash).ok(); }, as_b},
      {"backtrack to a version where it changed", [&] { return repo::cmd_backtrack(root, c->hash).ok(); }, as_c},
      {"backtrack to a version where it did not", [&] { return repo::cmd_backtrack(root, d->hash).ok(); }, as_b},
      {"merge preview, changed on one side", [&] {
         auto preview = repo::cmd_merge_preview(root, c->hash, d->hash);
         return preview && shows_no_content(*preview, "OnlyInTheirs", 0);
       }, as_b},
      {"merge, changed on one side", [&] {
         auto result = repo::cmd_merge(root, c->hash, d->hash, {}, "merged");
         return result && merged(*result);
       }, as_c},
      {"backtrack, then a change on the other side", [&] {
         if (!repo::cmd_backtrack(root, d->hash)) {
           return false;
         }
         mark(large, k_file_size * 3 / 4, "GGGG");
         return repo::cmd_save(root, "G: large changed too").ok();
       }, size + " mark mark GGGG mark"},
      {"merge preview, changed on both sides", [&] {
         auto preview = repo::cmd_merge_preview(root, c->hash, "HEAD");
         return preview && shows_no_content(*preview, "Conflict", 1) && preview->conflict_count == 1;
       }, size + " mark mark GGGG mark"},
      {"merge, changed on both sides, theirs chosen", [&] {
         auto result = repo::cmd_merge(root, c->hash, "HEAD", {resolution(repo::ResolutionChoice::Theirs)}, "");
         return result && merged(*result);
       }, as_c},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    const long growth = peak_memory_growth_kib(s.body, k_headroom);
    ASSERT_GE(growth, 0) << "the step failed";
    EXPECT_LT(growth, k_limit_kib);
    EXPECT_EQ(marks_of(large, places), s.large_after);
  }

  // Both sides too large to merge as text: "merged" without content keeps ours, written from
  // the store, and an empty text is refused, since the page was shown no side as text.
  ASSERT_TRUE(repo::cmd_backtrack(root, "HEAD~1"));  // G
  auto refused = repo::cmd_merge(root, c->hash, "HEAD", {resolution(repo::ResolutionChoice::Merged, "")}, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "refusing to write empty merged content for binary file: large.bin");
  ASSERT_TRUE(repo::cmd_merge(root, c->hash, "HEAD", {resolution(repo::ResolutionChoice::Merged)}, ""));
  EXPECT_EQ(marks_of(large, places), size + " mark mark GGGG mark");
}

}  // namespace

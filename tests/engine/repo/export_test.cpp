/*
 * Tests the export of a version into a zip archive: label cleaning, choosing a free archive name,
 * and cmd_export_version itself. Each archive is checked from outside the exporter. read_archive
 * parses the central directory by hand for fields libzip does not report, and reads contents
 * through libzip. inflate_blocks re-inflates raw entry data with zlib and records where deflate
 * blocks end. Tests build versions in a temporary repository through repo_test helpers and export
 * into a second temporary folder. They compare contents, CRCs, fixed dates and modes,
 * byte-identical output across limits, peak memory, and the absence of leftover archives after
 * failures.
 */
#include "engine/repo/export.hpp"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "engine/repo/annotations.hpp"
#include "engine/store/store.hpp"
#include "repo_test_util.hpp"
#include "support/peak_memory.hpp"
#include "support/random_bytes.hpp"
#include "support/temp_project.hpp"
#include "version_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
namespace repo = lirn_gui_lib::engine::repo;
using lirn_test::TempProject;

// One entry as its central-directory record states it, plus its content as libzip reads it.
struct Entry {
  // General-purpose flag bits; the tests look at bit 0x800, which marks a UTF-8 name.
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  // External attributes, whose upper 16 bits hold the Unix mode.
  std::uint32_t external = 0;
  // CRC-32 as the central record states it, compared with zlib's crc32 of the content.
  std::uint32_t crc = 0;
  std::string deflated;  // the entry's data as it lies in the archive
  std::string content;
};

// Reads an unsigned little-endian integer of width bytes starting at at, taking the highest byte
// first and shifting left; for bytes 0x34 0x12 and width 2 it returns 0x1234. Callers must pass
// offsets that lie inside bytes.
std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Reads the archive's central directory by hand (the flags that libzip does not report) and each
// entry's content through libzip.
std::map<std::string, Entry> read_archive(const fs::path& path) {
  const std::string bytes = lirn_test::read_file(path);
  std::map<std::string, Entry> entries;
  EXPECT_GE(bytes.size(), 22u);
  // The end-of-central-directory record is 22 bytes long when the archive has no comment, so it is
  // taken to sit at the very end; the zero comment length is checked below through libzip.
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(bytes.substr(end, 4), std::string("PK\x05\x06", 4));
  // The record holds the total entry count at offset 10 and the central directory's start at
  // offset 16.
  const std::uint32_t count = le(bytes, end + 10, 2);
  std::size_t at = le(bytes, end + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(bytes.substr(at, 4), std::string("PK\x01\x02", 4));
    Entry entry;
    entry.flags = static_cast<std::uint16_t>(le(bytes, at + 8, 2));
    entry.method = static_cast<std::uint16_t>(le(bytes, at + 10, 2));
    entry.dos_time = static_cast<std::uint16_t>(le(bytes, at + 12, 2));
    entry.dos_date = static_cast<std::uint16_t>(le(bytes, at + 14, 2));
    const std::uint32_t name_length = le(bytes, at + 28, 2);
    const std::uint32_t extra_length = le(bytes, at + 30, 2);
    const std::uint32_t comment_length = le(bytes, at + 32, 2);
    entry.crc = le(bytes, at + 16, 4);
    entry.external = le(bytes, at + 38, 4);
    const std::uint32_t local = le(bytes, at + 42, 4);
    // Data starts after the 30-byte local header plus the name and extra lengths read from the
    // local header itself, since they need not equal the central record's.
    const std::size_t data_at = local + 30 + le(bytes, local + 26, 2) + le(bytes, local + 28, 2);
    // The length is the compressed size, at offset 20 of the central record.
    entry.deflated = bytes.substr(data_at, le(bytes, at + 20, 4));
    entries[bytes.substr(at + 46, name_length)] = entry;
    // Each central record is 46 fixed bytes followed by its name, extra field and comment.
    at += 46 + name_length + extra_length + comment_length;
  }
  int error = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a malformed directory
  // fails here.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(za, nullptr) << error;
  if (za == nullptr) {
    return entries;
  }
  int comment_length = -1;
  (void)zip_get_archive_comment(za, &comment_length, 0);
  EXPECT_EQ(comment_length, 0);
  for (auto& [name, entry] : entries) {
    zip_stat_t st;
    EXPECT_EQ(zip_stat(za, name.c_str(), 0, &st), 0);
    zip_file_t* file = zip_fopen(za, name.c_str(), 0);
    EXPECT_NE(file, nullptr);
    // Sized from zip_stat; zip_fread must then fill it exactly.
    entry.content.resize(st.size);
    EXPECT_EQ(zip_fread(file, entry.content.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(file);
  }
  zip_close(za);
  return entries;
}

// What a plain inflater makes of an entry's data, and at which offsets of the output its blocks
// end.
std::pair<std::string, std::set<std::size_t>> inflate_blocks(const std::string& deflated) {
  std::pair<std::string, std::set<std::size_t>> result;
  z_stream z{};
  // Window bits of -15 select raw deflate with no zlib header or trailer, which is how zip entries
  // hold their data.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  char buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    // Z_BLOCK makes inflate return at each block boundary, so every boundary shows up as a
    // separate pass of the loop.
    rc = inflate(&z, Z_BLOCK);
    result.first.append(buffer, sizeof buffer - z.avail_out);
    // Bit 128 of data_type is set when inflate has just finished a block; the output length at
    // that moment is the block's end offset.
    if ((z.data_type & 128) != 0) {
      result.second.insert(result.first.size());
    }
  }
  // The loop stops on any code other than Z_OK; the stream must end properly and consume all
  // input, leaving no trailing bytes.
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
  return result;
}

// Lines of words and numbers that compress as text does.
std::string text_lines(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out;
  // Each line is "line N: ", then up to 11 copies of one letter, then one of two fixed endings,
  // all drawn from the seeded generator so the same seed gives the same text. The result is cut to
  // exactly bytes.
  while (out.size() < bytes) {
    out += "line " + std::to_string(rng() % 100'000) + ": ";
    out += std::string(rng() % 12, static_cast<char>('a' + rng() % 26));
    out += rng() % 3 == 0 ? " if (x) { return y; }\n" : " and so on\n";
  }
  out.resize(bytes);
  return out;
}

using lirn_test::random_bytes;

// Small enough that a test's files go through the path large files take.
constexpr repo::ExportLimits k_small_limits{1024 * 1024, 64 * 1024};

// The same with far more threads than files in flight can have memory for: every entry waits
// for the one before to be written.
repo::ExportLimits crowded_limits() {
  repo::ExportLimits limits = k_small_limits;
  limits.workers = 24;
  // A budget of one byte cannot hold any file, so entries go one at a time despite 24 workers.
  limits.bytes_in_flight = 1;
  return limits;
}

// Whether a command runs here (a reader the machine may not have).
bool runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class Export : public ::testing::Test {
 protected:
  // project holds the repository under test and dest the folder archives go to; both are
  // temporary.
  TempProject project;
  TempProject dest;
  const fs::path& root() const { return project.root(); }
  void SetUp() override { repo_test::init_repo(root()); }
};

TEST(ExportLabel, IsCleanedCharacterByCharacter) {
  const struct {
    const char* label;
    const char* clean;
  } cases[] = {
      {"", "version"},
      {"   ", "version"},
      {"...", "version"},
      {"release 2: fix/ui?", "release 2- fix-ui-"},
      {"a\"b*c<d>e\\f|g", "a-b-c-d-e-f-g"},
      {"\tx", "-x"},
      {". x .", " x "},
      {"版本3", "版本3"},
      {"\xe3\x80\x80版本\xe3\x80\x80", "版本"},  // ideographic spaces are white space
      {"a\xc2\x85" "b\x7f" "c\xc2\x9f", "a-b-c-"},   // NEL, DEL and U+009F are control characters
      {"a\xc2\xa0", "a"},                        // a no-break space is trimmed, not replaced
      {"..v1.0..", "v1.0"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Empty, blank or dots-only labels become "version". Reserved and control characters become
    // "-". Leading and trailing white space and dots are trimmed, while inner ones stay. An
    // invalid UTF-8 byte becomes the replacement character.
    EXPECT_EQ(repo::clean_export_label(c.label), c.clean);
  }
  // Unlike clean_export_label, this replaces ':' but keeps the surrounding spaces.
  EXPECT_EQ(repo::sanitize_export_label(" a:b "), " a-b ");
}

TEST(ExportPath, TakesTheNextFreeNumber) {
  TempProject dest;
  // An empty label cleans to "version", so the name is NUVEK- followed by that label.
  EXPECT_EQ(repo::next_export_zip_path(dest.root(), ""), dest.root() / "NUVEK-version.zip");
  dest.write("NUVEK-version.zip", "taken");
  EXPECT_EQ(repo::next_export_zip_path(dest.root(), " "), dest.root() / "NUVEK-version-1.zip");
  fs::create_directory(dest.root() / "NUVEK-version-1.zip");
  fs::create_symlink(dest.root() / "nowhere", dest.root() / "NUVEK-version-2.zip");
  // "." also cleans to "version". The directory at -1 and the dangling symlink at -2 both count as
  // taken, so the next free number is 3.
  EXPECT_EQ(repo::next_export_zip_path(dest.root(), "."), dest.root() / "NUVEK-version-3.zip");
}

TEST_F(Export, WritesEveryFileDeflatedWithFixedDateAndPermissions) {
  const std::string big(200'000, 'z');
  const std::string id = repo_test::store_version(
      root(), {{"a.txt", "alpha"}, {"src/app.txt", "app"}, {"文档/说明.txt", "说明"}, {"empty", ""}, {"big", big}});
  const fs::path folder = dest.root() / "new" / "nested";
  // A five-character hash prefix names the version, and the nested destination folder does not
  // exist yet.
  auto written = repo::cmd_export_version(root(), id.substr(0, 5), folder, "版本 1");
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(*written, (folder / "NUVEK-版本 1.zip").string());
  const auto entries = read_archive(*written);
  std::map<std::string, std::string> contents;
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    contents[name] = entry.content;
    EXPECT_EQ(entry.method, 8);  // deflate
    EXPECT_EQ(entry.dos_time, 0);
    // DOS dates keep the day in the low five bits and the month above it, so this is day 1 and
    // month 1 with a year field of zero. With the time also zero, the output does not depend on
    // when the export ran.
    EXPECT_EQ(entry.dos_date, (1 << 5) | 1);
    // A regular file with mode 644, in the upper half of the external attributes.
    EXPECT_EQ(entry.external >> 16, 0100644u);
    const bool ascii = name.find_first_of("\x80\xff") == std::string::npos &&
                       std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Names with any byte of 0x80 or above must carry the UTF-8 flag, and pure ASCII names must
    // not.
    EXPECT_EQ((entry.flags & 0x800) != 0, !ascii);
  }
  EXPECT_EQ(contents, (std::map<std::string, std::string>{
                          {"a.txt", "alpha"}, {"src/app.txt", "app"}, {"文档/说明.txt", "说明"}, {"empty", ""}, {"big", big}}));
  // 200,000 repeated bytes deflate to a small fraction of their size, so this fails if big were
  // stored uncompressed.
  EXPECT_LT(fs::file_size(*written), 10'000u);
}

// Files above the in-memory limit are deflated in pieces on all cores and joined into one
// stream: every piece ends a block, the entry inflates to the file with its CRC, and other
// readers accept the archive.
TEST_F(Export, LargeFilesAreDeflatedInPiecesThatJoinIntoOneStream) {
  const std::size_t piece = k_small_limits.piece_size;
  const std::map<std::string, std::string> files = {
      {"large.txt", text_lines(3'000'000, 1)},
      {"pieces/exact.txt", text_lines(24 * piece, 2)},       // the last piece is empty
      {"pieces/one-more.txt", text_lines(20 * piece + 1, 3)},  // the last piece is one byte
      {"random.bin", random_bytes(1'200'000, 4)},              // stored blocks
      {"small.txt", "small"},
  };
  const std::string id = repo_test::store_version(root(), files);
  auto written = repo::cmd_export_version(root(), id, dest.root(), "v", k_small_limits);
  ASSERT_TRUE(written.ok()) << written.error().message();
  const auto entries = read_archive(*written);
  ASSERT_EQ(entries.size(), files.size());
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const Entry& entry = entries.at(name);
    EXPECT_TRUE(entry.content == content);
    EXPECT_EQ(entry.method, 8);
    EXPECT_EQ(entry.dos_date, (1 << 5) | 1);
    EXPECT_EQ(entry.external >> 16, 0100644u);
    EXPECT_EQ(entry.crc, crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const auto [inflated, block_ends] = inflate_blocks(entry.deflated);
    EXPECT_TRUE(inflated == content);
    // Only files above whole_up_to are split. Each multiple of piece below the file's size must be
    // a block end in the joined stream; for pieces/one-more.txt that means piece, 2·piece, and so
    // on up to 20·piece.
    if (content.size() > k_small_limits.whole_up_to) {
      for (std::size_t end = piece; end < content.size(); end += piece) {
        EXPECT_EQ(block_ends.count(end), 1u) << end;
      }
    }
  }
  // The text must deflate to less than half its size.
  EXPECT_LT(entries.at("large.txt").deflated.size(), 3'000'000u / 2);

  if (runs("unzip -v")) {
    // Each outside reader runs only where it is installed; unzip -t tests every entry.
    EXPECT_EQ(std::system(("unzip -tq '" + *written + "' >/dev/null").c_str()), 0);
  }
  if (runs("python3 -c 'import zipfile'")) {
    // testzip returns the first bad entry's name, or None when every entry checks out, and None
    // becomes exit status 0.
    const std::string test = "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)";
    EXPECT_EQ(std::system(("python3 -c '" + test + "' '" + *written + "'").c_str()), 0);
  }

  // The same version always gives the same archive, however many threads ran and however
  // little memory they had.
  repo::ExportLimits one_thread = k_small_limits;
  one_thread.workers = 1;
  // The small limits, a single worker and the crowded limits must each give an archive
  // byte-identical to the first export.
  for (const repo::ExportLimits& limits : {k_small_limits, one_thread, crowded_limits()}) {
    auto again = repo::cmd_export_version(root(), id, dest.root(), "v", limits);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(lirn_test::read_file(*again) == lirn_test::read_file(*written));
  }
}

// Files just under the size deflated whole are deflated several at once, but memory stays
// bounded by bytes, not by the number of threads: 32 files of 15.5 MiB on 16 threads peak far
// below the 16 files' worth that threads working on one file each would hold.
TEST_F(Export, MemoryStaysBoundedHoweverManyThreadsDeflate) {
  if (lirn_test::built_with_address_sanitizer()) {
    GTEST_SKIP() << "the sanitizer's own memory hides the export's";
  }
  constexpr int k_files = 32;
  const std::string line = "a line of a text file that deflates very well, number 12345\n";
  std::string content;
  while (content.size() < 15'500'000) {
    content += line;
  }
  // The content is stored once as a blob and the tree lists it 32 times, so the repository stays
  // small while the export reads 32 large files.
  const std::string blob = repo_test::put_object(root(), engine::ObjectType::Blob, content);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  const std::size_t size = content.size();
  // Frees the test's own copy before memory is measured; only the size and CRC are kept for the
  // checks.
  content = std::string();
  std::string tree;
  for (int i = 0; i < k_files; ++i) {
    // Names run from file100.txt to file131.txt, all three digits, so they sort in order.
    tree += "blob " + blob + " file" + std::to_string(100 + i) + ".txt\n";
  }
  const std::string id =
      repo_test::store_version_of_tree(root(), repo_test::put_object(root(), engine::ObjectType::Tree, tree));
  repo::ExportLimits limits;
  // Default limits apart from 16 workers, so the real whole-file threshold and byte budget apply.
  limits.workers = 16;
  const long growth_kib = lirn_test::peak_memory_growth_kib([&] {
    return repo::cmd_export_version(root(), id, dest.root(), "v", limits).ok();
  });
  ASSERT_GT(growth_kib, 0);
  // The budget of bytes in flight, the buffers kept for reuse and the threads' own memory.
  EXPECT_LT(growth_kib, 280 * 1024);

  int error = 0;
  zip_t* za = zip_open((dest.root() / "NUVEK-v.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(za, nullptr) << error;
  EXPECT_EQ(zip_get_num_entries(za, 0), k_files);
  zip_stat_t st;
  // file131.txt is the last of the 32 entries.
  ASSERT_EQ(zip_stat(za, "file131.txt", 0, &st), 0);
  EXPECT_EQ(st.size, size);
  EXPECT_EQ(st.crc, crc);
  zip_close(za);
  if (runs("unzip -v")) {
    EXPECT_EQ(std::system(("unzip -tq '" + (dest.root() / "NUVEK-v.zip").string() + "' >/dev/null").c_str()), 0);
  }
}

TEST_F(Export, AVersionWithoutFilesGivesAnEmptyArchiveAndDisabledVersionsExportToo) {
  const std::string id = repo_test::store_version(root(), {});
  // Another version becomes current, and then the file-less one is disabled; the export must still
  // accept it.
  ASSERT_TRUE(engine::cursor::write_current(root(), repo_test::store_version(root(), {{"x", "x"}})).ok());
  ASSERT_TRUE(repo::cmd_set_commit_disabled(root(), id, repo::DisabledState::Disabled).ok());
  auto written = repo::cmd_export_version(root(), id, dest.root(), "");
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_TRUE(read_archive(*written).empty());
  auto again = repo::cmd_export_version(root(), id, dest.root(), "");
  ASSERT_TRUE(again.ok());
  // The first export took NUVEK-version.zip, so the second one gets the -1 suffix.
  EXPECT_EQ(*again, (dest.root() / "NUVEK-version-1.zip").string());
}

TEST_F(Export, ConcurrentExportsNeverShareAName) {
  const std::string id = repo_test::store_version(root(), {{"a", "a"}});
  constexpr int k_each = 8;
  std::vector<std::string> paths[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < k_each; ++i) {
        auto written = repo::cmd_export_version(root(), id, dest.root(), "same");
        // Failures are kept as their messages so they still land in the set; read_archive would
        // then fail on them, since a message is not an archive path.
        paths[t].push_back(written.ok() ? *written : written.error().message());
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::set<std::string> all(paths[0].begin(), paths[0].end());
  all.insert(paths[1].begin(), paths[1].end());
  // Sixteen distinct results mean no two exports, even on different threads, were given the same
  // file.
  EXPECT_EQ(all.size(), 2u * k_each);
  for (const std::string& path : all) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read_archive(path).size(), 1u);
  }
}

TEST_F(Export, FailuresWriteNoArchive) {
  const std::string blob = repo_test::put_object(root(), engine::ObjectType::Blob, "x");
  // A tree entry named ".." makes this version invalid, and it must be refused before anything is
  // written.
  const std::string unsafe = repo_test::store_version_of_tree(
      root(), repo_test::put_object(root(), engine::ObjectType::Tree, "blob " + blob + " ..\n"));
  const struct {
    std::string spec, message;
  } cases[] = {
      {"HEAD", "no commits yet"},
      {"ab", "hash prefix too short (need >= 4 chars): ab"},
      {blob, "not a commit: " + blob + " (is blob)"},
      {unsafe, "invalid object format: unsafe entry name \"..\" in tree "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    auto written = repo::cmd_export_version(root(), c.spec, dest.root() / "out", "v");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message().substr(0, c.message.size()), c.message);
    // The destination folder must not even be created when the version cannot be resolved or read.
    EXPECT_FALSE(fs::exists(dest.root() / "out"));
  }
  TempProject bare;
  // A folder without a repository fails before any version lookup.
  EXPECT_EQ(repo::cmd_export_version(bare.root(), "HEAD", dest.root(), "v").error().message(),
            "not a lirn repository (.lirn/ not found)");
}

TEST_F(Export, AMissingBlobEndsTheExportWithTheReadError) {
  const std::string id = repo_test::store_version_of_tree(
      root(), repo_test::put_object(root(), engine::ObjectType::Tree, "blob " + std::string(64, 'e') + " gone\n"));
  auto written = repo::cmd_export_version(root(), id, dest.root(), "v");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "object not found: " + std::string(64, 'e'));
}

// A failure while the archive is being written removes the archive this export created, and
// nothing else: a file that already had the plain name stays as it was.
TEST_F(Export, AFailureMidWayRemovesTheArchiveItCreated) {
  const std::string good = repo_test::put_object(root(), engine::ObjectType::Blob, "fine");
  const std::string damaged = repo_test::put_object(root(), engine::ObjectType::Blob, "to be damaged");
  // Overwrites the stored object with bytes that are not a zlib stream.
  lirn_test::write_file(engine::store::object_path(root(), damaged), "not zlib at all");
  const std::string missing(64, 'e');
  // A large file whose object breaks off half-way: it fails while its pieces are being deflated.
  const std::string cut = repo_test::put_object(root(), engine::ObjectType::Blob, random_bytes(3'000'000, 5));
  const std::string cut_bytes = lirn_test::read_file(engine::store::object_path(root(), cut));
  // Keeps only the first half of the stored object, so decompression breaks off mid-stream.
  lirn_test::write_file(engine::store::object_path(root(), cut), cut_bytes.substr(0, cut_bytes.size() / 2));
  const struct {
    const char* name;
    std::string blob;
    std::string message;
  } cases[] = {
      {"missing blob", missing, "object not found: " + missing},
      {"damaged blob", damaged, "decompress failed: "},
      {"large blob cut short", cut, "decompress failed: corrupt deflate stream"},
  };
  // The bad file among many good ones, with every thread waiting for memory or not.
  std::string good_files;
  // Thirty good files, a10.txt to a39.txt, come before the bad b.txt, and one good c.txt follows
  // it. The failure therefore happens while other entries are in flight or still to come.
  for (int i = 0; i < 30; ++i) {
    good_files += "blob " + good + " a" + std::to_string(10 + i) + ".txt\n";
  }
  for (const auto& c : cases) {
    for (const repo::ExportLimits& limits : {k_small_limits, crowded_limits()}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(limits.workers) + " threads");
      TempProject out;
      // The plain name is taken, so the export writes NUVEK-v-1.zip and must remove exactly that
      // file when it fails.
      out.write("NUVEK-v.zip", "an earlier export");
      const std::string id = repo_test::store_version_of_tree(
          root(), repo_test::put_object(root(), engine::ObjectType::Tree,
                                        good_files + "blob " + c.blob + " b.txt\nblob " + good + " c.txt\n"));
      auto written = repo::cmd_export_version(root(), id, out.root(), "v", limits);
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error().message().substr(0, c.message.size()), c.message);
      EXPECT_FALSE(out.exists("NUVEK-v-1.zip"));
      EXPECT_EQ(out.read("NUVEK-v.zip"), "an earlier export");
      // Only the earlier file remains, with no leftover archive or temporary file.
      EXPECT_EQ(std::distance(fs::directory_iterator(out.root()), fs::directory_iterator()), 1);
    }
  }
}

TEST_F(Export, AFileWhereTheFolderShouldBeIsAnIoError) {
  const std::string id = repo_test::store_version(root(), {{"a", "a"}});
  dest.write("file", "x");
  // Creating a folder below a regular file fails, and the failure must come back as an IO error.
  auto written = repo::cmd_export_version(root(), id, dest.root() / "file" / "sub", "v");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message().substr(0, 10), "IO error: ");
}

}  // namespace

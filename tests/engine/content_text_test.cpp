/*
 * Checks the engine's content helpers against fixed case tables and random inputs: UTF-8 error
 * location and its text, base64 encoding, path extensions and the binary and picture extension
 * lists, control-character scanning, the text-or-base64 preview split, counting and locating
 * differing bytes, where a binary head starts, and when a binary side is summarised. Most tests
 * loop over a local table under SCOPED_TRACE, so a failing case is named in the output. The UTF-8
 * tests cross-check find_utf8_error against is_valid_utf8, and the difference counter is checked
 * against a byte-by-byte loop.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/content_text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine {
namespace {

using namespace std::string_literals;

// Each expected Utf8Error holds the index where the failing sequence starts and the number of
// bytes read before the failure showed: the third-byte case fails after two bytes, so its length
// is 2. The length is empty only when the input ends before the sequence can be judged, and a bad
// second byte is still reported with length 1 even when the input then ends.
TEST(Utf8, FindsTheFirstBadSequenceAndItsLength) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<Utf8Error> error;
  } cases[] = {
      {"empty", "", std::nullopt},
      {"ascii", "plain text\n", std::nullopt},
      {"two-byte", "caf\xC3\xA9", std::nullopt},
      {"three-byte", "\xE4\xB8\xAD\xE6\x96\x87", std::nullopt},
      {"four-byte", "\xF0\x9F\x98\x80", std::nullopt},
      {"highest code point", "\xF4\x8F\xBF\xBF", std::nullopt},
      {"last before surrogates", "\xED\x9F\xBF", std::nullopt},
      {"NUL is valid", "a\0b"s, std::nullopt},
      {"first byte 0xFF", "\xFF", Utf8Error{0, 1}},
      {"lone continuation", "ab\x80", Utf8Error{2, 1}},
      {"overlong two-byte", "\xC0\xAF", Utf8Error{0, 1}},
      {"overlong three-byte", "\xE0\x80\xAF", Utf8Error{0, 1}},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", Utf8Error{0, 1}},
      {"surrogate", "x\xED\xA0\x80", Utf8Error{1, 1}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Utf8Error{0, 1}},
      {"lead byte F5", "\xF5\x80\x80\x80", Utf8Error{0, 1}},
      {"second byte not a continuation", "\xE2\x41\x41", Utf8Error{0, 1}},
      {"third byte not a continuation", "\xE2\x82\x41", Utf8Error{0, 2}},
      {"fourth byte not a continuation", "\xF0\x9F\x98\x41", Utf8Error{0, 3}},
      {"ends after a lead byte", "ok\xC3", Utf8Error{2, std::nullopt}},
      {"ends inside three bytes", "\xE2\x82", Utf8Error{0, std::nullopt}},
      {"ends inside four bytes", "\xF0\x9F\x98", Utf8Error{0, std::nullopt}},
      {"bad second byte wins over the end", "\xE0\x80", Utf8Error{0, 1}},
      {"after a long ASCII run", std::string(1000, 'a') + "\xFE" + std::string(20, 'b'), Utf8Error{1000, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_utf8_error(c.bytes), c.error);
    EXPECT_EQ(is_valid_utf8(c.bytes), !c.error.has_value()) << "the store's validator disagrees";
  }
}

// Random byte strings made mostly of UTF-8 boundary bytes: the locator and the store's
// validator agree, and the reported index always starts a sequence that fails.
TEST(Utf8, AgreesWithTheStoreValidatorOnRandomBytes) {
  const unsigned char pool[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  // A fixed seed makes any failing string come back on every run.
  std::mt19937 rng(99);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    // Lengths run from 0 to 9 bytes, so empty strings and cut-off four-byte sequences both occur.
    for (std::size_t i = rng() % 10; i > 0; --i) {
      bytes += static_cast<char>(pool[rng() % std::size(pool)]);
    }
    SCOPED_TRACE(testing::PrintToString(bytes));
    const std::optional<Utf8Error> error = find_utf8_error(bytes);
    ASSERT_EQ(is_valid_utf8(bytes), !error.has_value());
    if (error) {
      // Everything before the reported index must validate on its own, which shows the locator
      // reports the first failing sequence and not a later one.
      ASSERT_TRUE(is_valid_utf8(std::string_view(bytes).substr(0, error->index)));
    }
  }
}

// A known length gives the sequence form and a missing length, where the input ended mid-sequence,
// gives the incomplete form; the number is printed as is, so a length of 1 reads "1 bytes".
TEST(Utf8, DescribesTheErrorInTheTwoForms) {
  EXPECT_EQ(describe_utf8_error({0, 1}), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(describe_utf8_error({12, 3}), "invalid utf-8 sequence of 3 bytes from index 12");
  EXPECT_EQ(describe_utf8_error({5, std::nullopt}), "incomplete utf-8 byte sequence from index 5");
}

// Every three input bytes become four characters, and a final one or two bytes become two or three
// characters padded with '=' to four, so "f" gives "Zg==" and "fo" gives "Zm8=". The two-byte case
// reaches the '+' and '/' characters, and the three-NUL case shows that zero bytes are encoded
// rather than ending the input.
TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
  const struct {
    std::string bytes;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
      {"\x00\x00\x00"s, "AAAA"},
      {"\x89PNG\r\n\x1A\n", "iVBORw0KGgo="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(encode_base64(c.bytes), c.encoded);
  }
}

// Only the last path component is looked at, and a dot that starts the name does not begin an
// extension: ".bin" has none while "..bin" has "bin". A trailing dot gives an empty extension,
// which the test keeps apart from having none.
TEST(PathExtension, IsTheTextAfterTheLastDotOfTheFileName) {
  const struct {
    const char* path;
    std::optional<std::string_view> extension;
  } cases[] = {
      {"a.txt", "txt"},
      {"dir/notes.DAT", "DAT"},
      {"archive.tar.gz", "gz"},
      {"dir.zip/readme", std::nullopt},
      {"Makefile", std::nullopt},
      {".bin", std::nullopt},
      {"dir/.bin", std::nullopt},
      {"..bin", "bin"},
      {"name.", ""},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_extension(c.path), c.extension);
  }
}

// Each of the forty listed extensions is checked behind a folder prefix. The cases then show that
// matching folds only ASCII case, needs the whole extension (so "bins" and "sqlite3" miss), and
// ignores dot files, bare names and dots in folder names.
TEST(BinaryExtension, MatchesTheFortyExtensionsInAsciiLowerCase) {
  const char* const listed[] = {"a",   "o",   "so",  "db",  "7z",  "gz",   "bin",  "exe",  "dll",  "dat",
                                "pak", "zip", "rar", "tar", "pdf", "doc",  "xls",  "ppt",  "jar",  "pyc",
                                "obj", "lib", "mp3", "wav", "mp4", "mov",  "avi",  "ttf",  "otf",  "psd",
                                "iso", "wasm", "docx", "xlsx", "pptx", "woff", "dylib", "class", "woff2", "sqlite"};
  for (const char* extension : listed) {
    SCOPED_TRACE(extension);
    EXPECT_TRUE(has_binary_extension("dir/file."s + extension));
  }
  const struct {
    const char* path;
    bool binary;
  } cases[] = {
      {"report.PDF", true},
      {"notes.DaT", true},
      {"lib/libz.So", true},
      {"logo.png", false},
      {"photo.jpg", false},
      {"readme.txt", false},
      {".bin", false},
      {"name.", false},
      {"file.bins", false},
      {"file.sqlite3", false},
      {"zip", false},
      {"archive.zip/inner.txt", false},
      {"file.\xC3\x89XE", false},  // only ASCII letters are folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(has_binary_extension(c.path), c.binary);
  }
}

// Tab, CR and LF are allowed. C0 controls, DEL and the two-byte C1 range U+0080 to U+009F count,
// while U+00A0, just past that range, and other multibyte text do not.
TEST(ControlCharacter, CountsControlsOtherThanTabAndLineBreaks) {
  const struct {
    const char* name;
    std::string text;
    bool found;
  } cases[] = {
      {"empty", "", false},
      {"tab and line breaks", "a\tb\r\nc\rd\n", false},
      {"NUL", "a\0b"s, true},
      {"form feed", "page\x0C", true},
      {"vertical tab", "\x0B", true},
      {"escape", "\x1B[0m", true},
      {"DEL", "\x7F", true},
      {"U+0080", "\xC2\x80", true},
      {"U+0085 next line", "x\xC2\x85y", true},
      {"U+009F", "\xC2\x9F", true},
      {"U+00A0 no-break space", "\xC2\xA0", false},
      {"Chinese text", "\xE4\xB8\xAD\xE6\x96\x87\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_control_character_near_start(c.text), c.found);
  }
}

// The window is 4096 characters, not bytes. After 4095 two-byte characters (8190 bytes) a control
// is still found, but after 4096 it is not, and in ASCII text the cut falls between character 4096
// and character 4097.
TEST(ControlCharacter, LooksAtTheFirst4096CharactersNotBytes) {
  const std::string two_byte = "\xC3\xA9";  // é
  std::string wide_4095;
  std::string wide_4096;
  for (int i = 0; i < 4095; ++i) {
    wide_4095 += two_byte;
  }
  wide_4096 = wide_4095 + two_byte;
  const struct {
    const char* name;
    std::string text;
    bool found;
  } cases[] = {
      {"NUL as character 4096", std::string(4095, 'a') + "\0"s, true},
      {"NUL as character 4097", std::string(4096, 'a') + "\0"s, false},
      {"U+0085 as character 4096", std::string(4095, 'a') + "\xC2\x85", true},
      {"after 4095 two-byte characters", wide_4095 + "\x01", true},
      {"after 4096 two-byte characters", wide_4096 + "\x01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_control_character_near_start(c.text), c.found);
  }
}

// A listed binary extension sends the bytes to base64 even when they are valid UTF-8, and an empty
// file with such an extension gives an empty base64 string rather than empty text. Otherwise valid
// UTF-8 stays text, even with a NUL, and invalid bytes go to base64. A dot file, or a listed name
// on a folder, does not count as an extension.
TEST(PreviewContent, GivesTextForUtf8AndBase64Otherwise) {
  const struct {
    const char* name;
    std::string path;
    std::string bytes;
    PreviewContent expected;
  } cases[] = {
      {"text file", "src/main.cpp", "int main() {}\n", {"int main() {}\n", std::nullopt}},
      {"empty text file", "empty.txt", "", {"", std::nullopt}},
      {"text with NUL stays text", "a.txt", "a\0b"s, {"a\0b"s, std::nullopt}},
      {"image by its bytes", "logo.PNG", "\x89PNG\r\n\x1A\n", {std::nullopt, "iVBORw0KGgo="}},
      {"UTF-8 text with a listed extension", "notes.DAT", "foobar", {std::nullopt, "Zm9vYmFy"}},
      {"empty file with a listed extension", "empty.bin", "", {std::nullopt, ""}},
      {"dot file without extension", ".bin", "foo", {"foo", std::nullopt}},
      {"listed name in a folder only", "out.zip/readme", "foo", {"foo", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_preview_content_for_path(c.path, c.bytes), c.expected);
  }
  // The form without a path decides by the bytes alone.
  EXPECT_EQ(split_preview_content("foobar"), (PreviewContent{"foobar", std::nullopt}));
  EXPECT_EQ(split_preview_content("\xFF"), (PreviewContent{std::nullopt, "/w=="}));
}

// Counted against a byte-by-byte loop on runs long enough to pass the block and word steps, with
// changes at the ends of blocks and words.
TEST(DifferingBytes, CountsEveryPositionThatDiffers) {
  // a is three full 4096-byte blocks plus 13 bytes, so its last block is partial. Since 13 = 8 +
  // 5, a five-byte tail is left after the last whole word, and the tail case lands in it at
  // a.size() - 5 and a.size() - 3.
  std::mt19937 rng(11);
  std::string a(3 * 4096 + 13, '\0');
  for (char& c : a) {
    c = static_cast<char>(rng() & 0xFF);
  }
  const auto naive = [](std::string_view x, std::string_view y) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      n += x[i] != y[i] ? 1 : 0;
    }
    return n;
  };
  const struct {
    const char* what;
    std::vector<std::size_t> places;
  } cases[] = {
      {"equal", {}},
      {"first and last", {0, a.size() - 1}},
      {"around block ends", {4095, 4096, 8191, 8192}},
      {"a word's every byte", {16, 17, 18, 19, 20, 21, 22, 23}},
      {"in the tail after the last word", {a.size() - 5, a.size() - 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = a;
    for (const std::size_t at : c.places) {
      // XOR with 0x80 always changes the byte, and the places within each case are distinct, so
      // the expected count is the number of places.
      b[at] = static_cast<char>(b[at] ^ 0x80);
    }
    EXPECT_EQ(count_differing_bytes(a, b), c.places.size());
    EXPECT_EQ(count_differing_bytes(a, b), naive(a, b));
  }
  std::string other(a.size(), '\0');
  for (char& c : other) {
    c = static_cast<char>(rng() & 0xFF);
  }
  // Two unrelated random strings differ at many positions, so whole differing words and blocks are
  // counted too.
  EXPECT_EQ(count_differing_bytes(a, other), naive(a, other));
  EXPECT_EQ(count_differing_bytes("", ""), 0u);
}

// memcmp passes over equal blocks, so a difference just before, at and after a block's end, and
// in a last partial block, must each be found where it is.
TEST(FirstDifferingByte, IsFoundOnEitherSideOfABlockEnd) {
  // The 10000 bytes make two full 4096-byte blocks and a last partial block of 1808 bytes.
  const std::string a(10'000, 'q');
  const struct {
    const char* what;
    std::vector<std::size_t> places;
    std::optional<std::size_t> first;
  } cases[] = {
      {"equal", {}, std::nullopt},
      {"first byte", {0, 9000}, 0},
      {"a block's last byte", {4095, 4096}, 4095},
      {"a block's first byte", {4096}, 4096},
      {"in the last partial block", {9999}, 9999},
  };
  // In "first byte" the second change at 9000 must not be reported, and in "a block's last byte"
  // the change at 4095 wins over the one at 4096 in the next block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = a;
    for (const std::size_t at : c.places) {
      b[at] = 'r';
    }
    EXPECT_EQ(first_differing_byte(a, b), c.first);
  }
  EXPECT_EQ(first_differing_byte("", ""), std::nullopt);
}

// The heads start four 16-byte rows before the row of the first difference, except when that lies
// within the first head, which then travels as it always has.
TEST(BinaryHeadOffset, StartsFourRowsBeforeTheRowOfTheFirstDifference) {
  // The expected offset is the start of the first difference's 16-byte row minus 64, clamped at 0,
  // or 0 when the difference lies within the first head_bytes. 4112 starts its own row, giving
  // 4048, while 4111 rounds down to 4096, giving 4032. With 16-byte heads, 40 rounds down to 32
  // and 32 - 64 clamps to 0, while 80 gives 16. The 5'000'000'000 case needs 64-bit arithmetic.
  const struct {
    std::uint64_t first_difference;
    std::size_t head_bytes;
    std::uint64_t head_offset;
  } cases[] = {
      {0, 4096, 0},
      {4095, 4096, 0},
      {4096, 4096, 4032},
      {4111, 4096, 4032},
      {4112, 4096, 4048},
      {20u << 20, 4096, (20u << 20) - 64},
      {(20u << 20) + 15, 4096, (20u << 20) - 64},
      {5'000'000'000ULL, 4096, 4'999'999'936ULL},
      {40, 16, 0},  // a head smaller than four rows never begins before 0
      {80, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_difference);
    EXPECT_EQ(binary_head_offset(c.first_difference, c.head_bytes), c.head_offset);
  }
}

// A multibyte sequence cut off by the piece's end is not held against the piece unless is_whole
// says the piece ends the side, in which case the same bytes count as binary. A bad byte or a
// control character before the cut still makes the piece binary.
TEST(BinaryPieces, TellABinaryStartWithoutCountingACutSequence) {
  const struct {
    const char* what;
    std::string piece;
    bool is_whole;
    bool binary;
  } cases[] = {
      {"text", "plain\ttext\r\n", false, false},
      {"a bad byte", "plain\xFFtext", false, true},
      {"a sequence cut by the piece's end", "plain \xE4\xB8", false, false},
      {"the same at the side's end", "plain \xE4\xB8", true, true},
      {"a control character", "plain\x0C", false, true},
      {"a control character before a cut sequence", "a\x01\xE4", false, true},
      {"a C1 control character", "a\xC2\x85", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(piece_counts_as_binary(c.piece, c.is_whole), c.binary);
  }
}

TEST(BinarySummaries, AreForSidesOverTheLimitExceptPicturesWithinTheirs) {
  // In these cases, ordinary files are summarised once their present sizes add up to more than 100
  // (50 + 51 = 101, or a lone 101). Picture files pass with each side up to 300 and are summarised
  // when a side goes past it, as 301 does. Neither svg nor a bare "gif" is a picture, so both fall
  // under the 100 limit.
  const BinaryLimits limits{100, 16, 300, 32};
  const struct {
    const char* path;
    std::optional<std::uint64_t> old_size;
    std::optional<std::uint64_t> new_size;
    bool summarised;
  } cases[] = {
      {"a.bin", 50, 50, false},
      {"a.bin", 50, 51, true},
      {"a.bin", std::nullopt, 101, true},
      {"a.bin", 100, std::nullopt, false},
      {"a.png", 300, 300, false},
      {"a.JPEG", std::nullopt, 300, false},
      {"a.webp", 301, 10, true},
      {"a.svg", 150, 150, true},
      {"gif", 150, 150, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(summarised_when_binary(c.path, c.old_size, c.new_size, limits), c.summarised);
  }
  // Picture extensions match regardless of case, with jpg and jpeg both included, while svg, tiff,
  // a bare name and a folder's extension are not pictures.
  for (const char* path : {"x.png", "x.JPG", "x.jpeg", "x.gif", "x.webp", "x.bmp", "x.ico"}) {
    EXPECT_TRUE(has_picture_extension(path)) << path;
  }
  for (const char* path : {"x.svg", "png", "x.png/y", "x.tiff"}) {
    EXPECT_FALSE(has_picture_extension(path)) << path;
  }
}

}  // namespace
}  // namespace lirn_gui_lib::engine

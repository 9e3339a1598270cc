// Whether a stored side is text, learnt from pieces: characters split between pieces, and a read
// that stops at the first byte that is not UTF-8.
#include "engine/merge/side_scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/utf8.hpp"
#include "merge_test_util.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;
using engine::merge::KeepWhole;
using engine::merge::scan_side;
using engine::merge::Utf8Stream;

// Every way of cutting each text into two or three pieces agrees with the whole-text check.
TEST(Utf8Stream, AgreesWithTheWholeTextCheckWhereverThePiecesAreCut) {
  const std::string texts[] = {
      "plain ascii",
      "a\xc3\xa9z",                  // two-byte character
      "\xe4\xb8\xad\xe6\x96\x87",    // two three-byte characters
      "x\xf0\x9f\x98\x80y",          // four-byte character
      "\xc3",                        // ends inside a character
      "\xe4\xb8",                    // the same, two bytes in
      "a\xc3z",                      // a lead byte without its continuation
      "\xe0\x80\x80",                // overlong
      "\xed\xa0\x80",                // surrogate
      "\xf4\x90\x80\x80",            // above U+10FFFF
      "\xff",
      "ok\xf0\x9f\x98",              // four-byte character cut short at the end
  };
  for (const std::string& text : texts) {
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        SCOPED_TRACE(testing::PrintToString(text) + " cut at " + std::to_string(a) + "," + std::to_string(b));
        Utf8Stream stream;
        stream.feed(std::string_view(text).substr(0, a));
        stream.feed(std::string_view(text).substr(a, b - a));
        stream.feed(std::string_view(text).substr(b));
        EXPECT_EQ(stream.finish(), engine::is_valid_utf8(text));
      }
    }
  }
}

// A side that is not text is known by its first piece: the rest of it, damaged in the store
// here, is never read.
TEST(ScanSide, StopsAtTheFirstByteThatIsNotText) {
  merge_test::MergeRepo repo;
  // Random bytes (they do not compress, so half the object file holds about half of them).
  std::mt19937 random(11);
  std::string content(2u << 20, '\0');
  for (char& byte : content) {
    byte = static_cast<char>(random());
  }
  const std::string id = repo.put(engine::ObjectType::Blob, content);
  const auto file = engine::store::object_path(repo.root(), id);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);

  auto scanned = scan_side(repo.root(), id, KeepWhole::Yes, 64);
  ASSERT_TRUE(scanned.ok()) << scanned.error().message();
  EXPECT_FALSE(scanned->text);
  EXPECT_EQ(scanned->size, content.size());
  EXPECT_EQ(scanned->whole, std::nullopt);
  EXPECT_TRUE(scanned->head.empty());
}

TEST(ScanSide, KeepsTheHeadOrTheWholeOfAText) {
  merge_test::MergeRepo repo;
  const std::string content = "line one\nline \xc3\xa9two\n";
  const std::string id = repo.put(engine::ObjectType::Blob, content);
  auto head = scan_side(repo.root(), id, KeepWhole::No, 12);
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_TRUE(head->text);
  EXPECT_EQ(head->size, content.size());
  EXPECT_EQ(head->head, content.substr(0, 12));
  EXPECT_EQ(head->whole, std::nullopt);
  const std::string split = std::string((256u << 10) - 1, 'x') + "\xc3\xa9 may fall between two pieces";
  for (const std::string& text : {content, std::string(), split}) {
    auto whole = scan_side(repo.root(), repo.put(engine::ObjectType::Blob, text), KeepWhole::Yes, 12);
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    EXPECT_TRUE(whole->text);
    EXPECT_EQ(whole->whole, text);
    EXPECT_EQ(whole->head, text.substr(0, 12));
  }
  auto late = scan_side(repo.root(), repo.put(engine::ObjectType::Blob, std::string(300'000, 'x') + "\xff"),
                        KeepWhole::Yes, 12);
  ASSERT_TRUE(late.ok()) << late.error().message();
  EXPECT_FALSE(late->text);
  EXPECT_EQ(late->whole, std::nullopt);
}

}  // namespace

#include <gtest/gtest.h>

#include <random>

#include "engine/store/store.hpp"
#include "engine/store/zlib_codec.hpp"

namespace lirn_gui_lib::engine::store {
namespace {

using namespace std::string_literals;

// Bytes deflate cannot shrink, so that a small object makes a file longer than the peek reads.
std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) {
    c = static_cast<char>(random());
  }
  return out;
}

// Peeking once must tell what peeking and then reading the framing from the whole file tell.
TEST(PeekObjectStart, AgreesWithThePeekAndTheFramingReadApart) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"small tree", *zlib_compress("tree 12\0blob x y z\n"s)},
      {"small commit", *zlib_compress("commit 3\0abc"s)},
      {"blob", *zlib_compress("blob 5\0hello"s)},
      {"long incompressible commit", *zlib_compress("commit 5000\0"s + noise(5000))},
      {"long header without a zero", *zlib_compress("commit " + std::string(200, '1'))},
      {"length not a number", *zlib_compress("tree x\0"s)},
      {"word only", *zlib_compress("tree")},
      {"broken after the header", zlib_compress("commit 100\0"s + noise(5000))->substr(0, 30)},
      {"broken long file", zlib_compress("tree 5000\0"s + noise(5000))->substr(0, 3000)},
      {"not zlib", "plain text, not an object"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto framing_text = [](const Result<StatedHead>& head) {
      return head ? std::to_string(static_cast<int>(head->type)) + "/" + std::to_string(head->content_size) + "/" +
                        std::to_string(head->header_size)
                  : head.error().message();
    };
    // Told the whole file, and told only its start (the first 4096 bytes, as a reader sees them).
    for (const bool whole : {true, false}) {
      const std::string_view bytes = whole ? std::string_view(c.file) : std::string_view(c.file).substr(0, 4096);
      const ObjectStart start = peek_object_start(bytes, whole);
      EXPECT_EQ(start.type, peek_object_type_of(c.file));
      if (start.framing) {
        EXPECT_EQ(framing_text(*start.framing), framing_text(read_stated_head(c.file)));
      } else {
        EXPECT_FALSE(whole && c.file.size() <= 1024) << "a whole small file always tells its framing";
      }
    }
  }
}

}  // namespace
}  // namespace lirn_gui_lib::engine::store

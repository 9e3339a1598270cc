/*
 * Checks that BlobStream reads stored blobs back piece by piece. It covers a blob stored whole,
 * one stored as a delta on a base, and an empty one, each read at three piece sizes. A second case
 * checks that a damaged object is reported when a read reaches it. Objects are written with the
 * store's write functions into a temporary project first.
 */
#include "engine/store/blob_stream.hpp"

#include <gtest/gtest.h>

#include <random>

#include "engine/store/delta.hpp"
#include "engine/store/object.hpp"
#include "support/temp_project.hpp"

namespace lirn_gui_lib::engine::store {
namespace {

using lirn_test::TempProject;

// A seeded mt19937 gives the same bytes on each run. Each char keeps the low byte of one draw.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) {
    c = static_cast<char>(rng());
  }
  return out;
}

// Whatever the piece size, a blob stored whole and one stored as a delta read back as their
// contents, at their stated sizes, in pieces that are full until the end.
TEST(BlobStream, ReadsWholeAndDeltaBlobsInFullPieces) {
  TempProject p;
  const std::string big = random_bytes(300'000, 3);  // several of the reader's own pieces
  const std::string base = random_bytes(5'000, 4);
  std::string changed = base;
  changed.replace(2'000, 3, "xyz");
  auto base_id = write_object(p.root(), ObjectType::Blob, base);
  ASSERT_TRUE(base_id.ok());
  // The delta object is stored under the hash of the blob it rebuilds. Its payload is the base id,
  // a NUL byte, then the encoded delta.
  const std::string delta_id = object::hash_object(ObjectType::Blob, changed);
  ASSERT_TRUE(write_raw_object(p.root(), ObjectType::Delta, delta_id,
                               *base_id + '\0' + delta::encode_delta(base, changed))
                  .ok());
  auto big_id = write_object(p.root(), ObjectType::Blob, big);
  auto empty_id = write_object(p.root(), ObjectType::Blob, "");
  ASSERT_TRUE(big_id.ok() && empty_id.ok());
  const struct {
    const char* what;
    std::string id;
    const std::string& content;
  } rows[] = {{"stored whole", *big_id, big}, {"a delta", delta_id, changed}, {"empty", *empty_id, ""}};
  for (const auto& row : rows) {
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{65'536}, std::size_t{1'000'000}}) {
      SCOPED_TRACE(std::string(row.what) + ", pieces of " + std::to_string(piece));
      auto stream = BlobStream::open(p.root(), row.id);
      ASSERT_TRUE(stream.ok()) << stream.error().message();
      EXPECT_EQ(stream->size(), row.content.size());
      std::string read;
      std::string buffer(piece, '\0');
      for (;;) {
        auto n = stream->fill(buffer.data(), piece);
        ASSERT_TRUE(n.ok()) << n.error().message();
        read.append(buffer, 0, *n);
        // A short piece ends the loop. For example, 300'000 bytes in pieces of 1000 gives 300 full
        // pieces, then a fill returning 0. So every piece before the end must be full.
        if (*n < piece) {
          break;
        }
      }
      EXPECT_EQ(read, row.content);
    }
  }
}

TEST(BlobStream, ReportsADamagedObjectWhenReadingReachesIt) {
  TempProject p;
  auto id = write_object(p.root(), ObjectType::Blob, random_bytes(300'000, 5));
  ASSERT_TRUE(id.ok());
  const fs::path file = object_path(p.root(), *id);
  // Halving the compressed file leaves the header readable but cuts the deflate stream.
  fs::resize_file(file, fs::file_size(file) / 2);
  // Opening must still succeed. The damage shows only once fill reaches the cut.
  auto stream = BlobStream::open(p.root(), *id);
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  std::string buffer(400'000, '\0');
  auto n = stream->fill(buffer.data(), buffer.size());
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "decompress failed: corrupt deflate stream");
}

}  // namespace
}  // namespace lirn_gui_lib::engine::store

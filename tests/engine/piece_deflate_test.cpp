#include "engine/piece_deflate.hpp"
#include "support/random_bytes.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

namespace {

namespace zip = lirn_gui_lib::engine::zip;

// What a plain inflater makes of a raw deflate stream, and where its blocks end.
struct Inflated {
  std::string bytes;
  std::set<std::size_t> block_ends;  // offsets in the inflated bytes
  bool complete = false;             // ended with a final block, no bytes left over
};

Inflated inflate_raw(const std::string& deflated) {
  Inflated result;
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  char buffer[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_BLOCK);
    result.bytes.append(buffer, sizeof buffer - z.avail_out);
    if ((z.data_type & 128) != 0) {
      result.block_ends.insert(result.bytes.size());
    }
    if (rc == Z_STREAM_END) {
      result.complete = z.avail_in == 0;
      break;
    }
    if (rc != Z_OK) {
      break;
    }
  }
  inflateEnd(&z);
  return result;
}

// Hands out input in reads of at most `step` bytes, as a reader of a stream may.
zip::PieceReader reader_of(const std::string& input, std::size_t step, std::size_t& at) {
  return [&input, step, &at](char* out, std::size_t len) -> lirn_gui_lib::Result<std::size_t> {
    const std::size_t n = std::min({len, step, input.size() - at});
    std::memcpy(out, input.data() + at, n);
    at += n;
    return n;
  };
}

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct Deflated {
  std::string bytes;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Deflates the whole input with the deflater given.
Deflated drain(zip::PieceDeflater& deflater, const std::string& input, std::size_t read_step = 1 << 30) {
  std::size_t at = 0;
  const zip::PieceReader read = reader_of(input, read_step, at);
  deflater.start(read);
  Deflated out;
  for (;;) {
    auto piece = deflater.next();
    EXPECT_TRUE(piece.ok());
    if (!piece || piece->empty()) {
      break;
    }
    out.bytes += *piece;
  }
  EXPECT_TRUE(deflater.next()->empty());  // stays at its end
  out.size = deflater.size();
  out.crc = deflater.crc();
  deflater.stop();
  return out;
}

Deflated deflate_in_pieces(const std::string& input, std::size_t piece_size, std::size_t read_step = 1 << 30) {
  zip::PieceDeflater deflater(piece_size);
  return drain(deflater, input, read_step);
}

std::string text(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr const char* k_words[] = {"alpha ", "beta ", "gamma\n", "delta ", "(x) ", "42 ", "epsilon; "};
  std::string out;
  while (out.size() < bytes) {
    out += k_words[rng() % std::size(k_words)];
  }
  out.resize(bytes);
  return out;
}

using lirn_test::random_bytes;

// Text and random bytes in turns, so a piece holds blocks of both kinds.
std::string mixed(std::size_t bytes, std::uint64_t seed) {
  std::string out;
  for (std::uint64_t i = 0; out.size() < bytes; ++i) {
    out += i % 2 == 0 ? text(150'000, seed + i) : random_bytes(40'000, seed + i);
  }
  out.resize(bytes);
  return out;
}

TEST(PieceDeflater, PiecesJoinIntoOneStreamThatInflatesToTheInput) {
  const std::string run = std::string(5'000, 'a') + std::string(90'000, 'a');
  std::string pattern_run;
  while (pattern_run.size() < 100'000) {
    pattern_run += "0123456789abcdefghi\n";
  }
  const struct {
    const char* name;
    std::string input;
    std::size_t piece_size;
    std::size_t read_step;
  } cases[] = {
      {"empty", "", 1000, 1 << 30},
      {"one byte", "x", 1000, 1 << 30},
      {"exactly three pieces: the last one is empty", text(3 * 4096, 1), 4096, 1 << 30},
      {"one byte past three pieces", text(3 * 4096 + 1, 2), 4096, 1 << 30},
      {"pieces of one byte", text(3000, 3), 1, 1 << 30},
      {"short reads inside pieces", text(200'000, 4), 10'000, 777},
      {"incompressible: stored blocks", random_bytes(300'000, 5), 64 * 1024, 1 << 30},
      {"a boundary inside a long run of one byte", run, 7000, 1 << 30},
      {"a boundary inside a long repeated pattern", pattern_run, 7001, 4096},
      {"many pieces of text", text(3'000'000, 6), 64 * 1024, 1 << 30},
      {"pieces of several blocks, some stored", mixed(3'000'000, 10), 1 << 20, 100'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Deflated deflated = deflate_in_pieces(c.input, c.piece_size, c.read_step);
    const Inflated inflated = inflate_raw(deflated.bytes);
    EXPECT_TRUE(inflated.complete);
    EXPECT_TRUE(inflated.bytes == c.input);
    EXPECT_EQ(deflated.size, c.input.size());
    EXPECT_EQ(deflated.crc, crc_of(c.input));
    // Every piece ends its blocks where it ends, so that the next one can start on its own.
    for (std::size_t end = c.piece_size; end < c.input.size() && end < 50 * c.piece_size; end += c.piece_size) {
      EXPECT_EQ(inflated.block_ends.count(end), 1u) << end;
    }
    // The same input always gives the same bytes, however the threads ran.
    EXPECT_TRUE(deflate_in_pieces(c.input, c.piece_size, c.read_step).bytes == deflated.bytes);
  }
}

// A piece's deflated bits may end anywhere in their last byte; small pieces of varied sizes end
// at every position.
TEST(PieceDeflater, PiecesJoinWhereverTheirBitsEnd) {
  const std::string input = text(3'000, 11) + random_bytes(500, 12) + text(1'000, 13);
  for (const std::size_t piece_size : {2, 3, 5, 7, 11, 13, 17, 64, 100, 333, 1000}) {
    SCOPED_TRACE(piece_size);
    const Inflated inflated = inflate_raw(deflate_in_pieces(input, piece_size).bytes);
    EXPECT_TRUE(inflated.complete);
    EXPECT_TRUE(inflated.bytes == input);
  }
}

// Level 6, as the archive's other entries: the pieces of a text come out about as small as the
// text deflated in one pass at that level, and clearly smaller than at the fastest level.
TEST(PieceDeflater, PiecesCostLittleAgainstOnePass) {
  const std::string input = text(2'000'000, 8);
  const auto one_pass = [&](int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(compressor, input.size()), '\0');
    const std::size_t n = libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return n;
  };
  const std::size_t pieces = deflate_in_pieces(input, 256 * 1024).bytes.size();
  EXPECT_LT(pieces, one_pass(6) + one_pass(6) / 100);
  EXPECT_LT(pieces, one_pass(1) - one_pass(1) / 20);
}

// One deflater serves the large entries of an archive one after the other, also after one that
// was given up half-way.
TEST(PieceDeflater, OneDeflaterTakesInputAfterInput) {
  const std::string first = text(700'000, 14);
  const std::string second = random_bytes(300'000, 15);
  zip::PieceDeflater deflater(50'000);
  const Deflated a = drain(deflater, first);
  {
    const std::string given_up = text(900'000, 16);
    std::size_t at = 0;
    const zip::PieceReader read = reader_of(given_up, 1 << 30, at);
    deflater.start(read);
    ASSERT_TRUE(deflater.next().ok());
    deflater.stop();
    EXPECT_TRUE(deflater.next()->empty());
  }
  const Deflated b = drain(deflater, second);
  EXPECT_TRUE(a.bytes == deflate_in_pieces(first, 50'000).bytes);
  EXPECT_TRUE(b.bytes == deflate_in_pieces(second, 50'000).bytes);
  EXPECT_TRUE(inflate_raw(b.bytes).bytes == second);
  EXPECT_EQ(b.size, second.size());
  EXPECT_EQ(b.crc, crc_of(second));
}

TEST(PieceDeflater, AFailedReadIsReturnedAsItIs) {
  const std::string input = text(100'000, 9);
  std::size_t calls = 0;
  const zip::PieceReader read = [&](char* out, std::size_t len) -> lirn_gui_lib::Result<std::size_t> {
    if (++calls == 5) {
      return lirn_gui_lib::LirnError::other("the disk went away");
    }
    const std::size_t n = std::min<std::size_t>(len, 1000);
    std::memcpy(out, input.data(), n);
    return n;
  };
  // The pieces read before the failure may still come out; then the failure does.
  zip::PieceDeflater deflater(1000);
  deflater.start(read);
  for (int piece = 0;; ++piece) {
    auto next = deflater.next();
    if (!next) {
      EXPECT_EQ(next.error().message(), "the disk went away");
      EXPECT_LE(piece, 4);
      break;
    }
    ASSERT_FALSE(next->empty());
  }
}

}  // namespace

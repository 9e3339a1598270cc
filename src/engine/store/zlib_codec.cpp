#include "engine/store/zlib_codec.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::store {

namespace {

constexpr int k_compression_level = 6;
// Deflate cannot expand data by more than this factor, so a larger output means bad data.
constexpr std::size_t k_max_inflate_ratio = 1032;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One per thread: allocating a compressor costs more than compressing a small object.
libdeflate_compressor* thread_compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(k_compression_level));
  return compressor.get();
}

libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

}  // namespace

Result<Bytes> zlib_compress(std::string_view bytes) {
  libdeflate_compressor* compressor = thread_compressor();
  if (compressor == nullptr) {
    return LirnError::other("zlib compress: cannot allocate the compressor");
  }
  Bytes out(libdeflate_zlib_compress_bound(compressor, bytes.size()), '\0');
  const std::size_t written =
      libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size());
  if (written == 0) {
    return LirnError::other("zlib compress: compressed data does not fit the output buffer");
  }
  out.resize(written);
  return out;
}

Result<Bytes> zlib_decompress(std::string_view bytes) {
  libdeflate_decompressor* decompressor = thread_decompressor();
  if (decompressor == nullptr) {
    return LirnError::decompress("cannot allocate the decompressor");
  }
  // The inflated size is unknown: guess, and grow while the output does not fit.
  const std::size_t limit = bytes.size() * k_max_inflate_ratio + 64;
  std::size_t capacity = bytes.size() * 4 + 256;
  Bytes out;
  for (;;) {
    out.resize(capacity);
    std::size_t in_used = 0;
    std::size_t produced = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(
        decompressor, bytes.data(), bytes.size(), out.data(), out.size(), &in_used, &produced);
    if (rc == LIBDEFLATE_SUCCESS) {
      out.resize(produced);
      return out;
    }
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= limit) {
      return LirnError::decompress("corrupt deflate stream");
    }
    capacity = std::min(capacity * 2, limit);
  }
}

Bytes inflate_head(std::string_view compressed, std::size_t max_out) {
  // One stream per thread, reset between uses: setting one up allocates its state and window,
  // which costs more than inflating the few bytes of a peek (a graph peeks every object).
  struct StreamHolder {
    z_stream stream{};
    bool ready = false;
    ~StreamHolder() {
      if (ready) {
        inflateEnd(&stream);
      }
    }
  };
  thread_local StreamHolder holder;
  if (!holder.ready) {
    holder.stream = z_stream{};
    if (inflateInit(&holder.stream) != Z_OK) {
      return {};
    }
    holder.ready = true;
  } else if (inflateReset(&holder.stream) != Z_OK) {
    return {};
  }
  z_stream& stream = holder.stream;
  Bytes out(max_out, '\0');
  // zlib's interface is not const-correct; it never writes through next_in.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_NO_FLUSH);
  const std::size_t produced = out.size() - stream.avail_out;
  if (rc != Z_OK && rc != Z_STREAM_END) {
    return {};
  }
  out.resize(produced);
  return out;
}

}  // namespace lirn_gui_lib::engine::store

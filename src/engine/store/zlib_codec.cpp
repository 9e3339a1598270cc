#include "engine/store/zlib_codec.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <charconv>
#include <memory>
#include <optional>

#include "engine/bytes_overwrite.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "engine/utf8.hpp"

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

LirnError corrupt() { return LirnError::decompress("corrupt deflate stream"); }

// True when content_size could not come out of compressed_size bytes of deflate data.
bool beyond_deflate_ratio(std::uint64_t content_size, std::size_t compressed_size) {
  return content_size / k_max_inflate_ratio > compressed_size;
}

// Piece sizes of the streaming inflate: large enough that the per-call cost does not show.
constexpr std::size_t k_stream_in = 256 * 1024;
constexpr std::size_t k_stream_out = 256 * 1024;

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

Bytes inflate_head(std::string_view compressed, std::size_t max_out, bool* ended) {
  if (ended != nullptr) {
    *ended = false;
  }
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
  if (ended != nullptr) {
    *ended = rc == Z_STREAM_END;
  }
  out.resize(produced);
  return out;
}

Result<StatedHead> read_stated_head(std::string_view compressed) {
  bool ended = false;
  const Bytes first = inflate_head(compressed, k_stated_head_bytes, &ended);
  return stated_head_of(first, ended);
}

Result<StatedHead> stated_head_of(std::string_view first, bool ended) {
  // Fewer bytes than asked for without the stream's end: the stream broke.
  if (first.empty() || (first.size() < k_stated_head_bytes && !ended)) {
    return corrupt();
  }
  return parse_stated_head(first, ended && first.size() < k_stated_head_bytes);
}

Result<StatedHead> parse_stated_head(std::string_view first, bool whole) {
  const std::size_t nul = first.find('\0');
  if (nul == std::string_view::npos && whole) {
    return LirnError::invalid_object("no null byte found");
  }
  // Without a zero byte in the first bytes the header is longer than any well-formed one: it
  // fails below as malformed whatever follows.
  const std::string_view header = first.substr(0, nul);
  LIRN_ASSIGN_OR_RETURN(const auto typed, object::parse_header_type(header));
  const auto [type, blank] = typed;
  const std::string_view length = header.substr(blank + 1);
  std::uint64_t size = 0;
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), size);
  if (nul == std::string_view::npos || length.empty() || ec != std::errc() ||
      end != length.data() + length.size()) {
    return LirnError::invalid_object("invalid header: " + std::string(header));
  }
  return StatedHead{type, size, nul + 1};
}

Status inflate_object_into(std::string_view compressed, const StatedHead& head, char* out) {
  if (beyond_deflate_ratio(head.content_size, compressed.size())) {
    return corrupt();
  }
  libdeflate_decompressor* decompressor = thread_decompressor();
  if (decompressor == nullptr) {
    return LirnError::decompress("cannot allocate the decompressor");
  }
  const std::size_t framed = head.header_size + static_cast<std::size_t>(head.content_size);
  std::size_t in_used = 0;
  std::size_t produced = 0;
  // With room for exactly the stated size, more data ends the inflate as soon as it does not
  // fit (INSUFFICIENT_SPACE); less ends it with fewer bytes produced.
  const libdeflate_result rc = libdeflate_zlib_decompress_ex(decompressor, compressed.data(), compressed.size(),
                                                             out, framed, &in_used, &produced);
  if (rc != LIBDEFLATE_SUCCESS || produced != framed) {
    return corrupt();
  }
  return {};
}

bool inflate_whole_within(std::string_view compressed, std::size_t limit, Bytes& out) {
  libdeflate_decompressor* decompressor = thread_decompressor();
  if (decompressor == nullptr) {
    return false;
  }
  resize_for_overwrite(out, limit);
  std::size_t in_used = 0;
  std::size_t produced = 0;
  const libdeflate_result rc = libdeflate_zlib_decompress_ex(decompressor, compressed.data(), compressed.size(),
                                                             out.data(), out.size(), &in_used, &produced);
  if (rc != LIBDEFLATE_SUCCESS) {
    return false;
  }
  out.resize(produced);
  return true;
}

Result<Bytes> inflate_object(std::string_view compressed, StatedHead& head) {
  LIRN_ASSIGN_OR_RETURN(head, read_stated_head(compressed));
  Bytes out;
  LIRN_TRY(inflate_object_to(compressed, head, out));
  return out;
}

Status inflate_object_to(std::string_view compressed, const StatedHead& head, Bytes& out) {
  if (beyond_deflate_ratio(head.content_size, compressed.size())) {
    return corrupt();
  }
  resize_for_overwrite(out, head.header_size + static_cast<std::size_t>(head.content_size));
  return inflate_object_into(compressed, head, out.data());
}

std::optional<std::pair<StatedHead, Bytes>> inflate_small_object(std::string_view compressed) {
  // Trees, commits and small files: inflating the framing on its own first (as inflate_object
  // does, to size the buffer) costs as much again as inflating the whole object.
  constexpr std::size_t k_small_object = 64 * 1024;
  thread_local Bytes scratch;
  if (!inflate_whole_within(compressed, k_small_object, scratch)) {
    return std::nullopt;
  }
  const std::string_view inflated(scratch.data(), scratch.size());
  const std::size_t produced = inflated.size();
  // The framing as read_stated_head finds it in the stream's first bytes.
  auto head = parse_stated_head(inflated.substr(0, k_stated_head_bytes), produced < k_stated_head_bytes);
  if (!head || head->header_size > produced || produced - head->header_size != head->content_size) {
    return std::nullopt;
  }
  return std::make_pair(*head, Bytes(inflated.substr(head->header_size)));
}

Result<StatedHead> inflate_object_stream(const InputSource& input, const ContentSink& on_content) {
  struct Stream {
    z_stream z{};
    bool ready = false;
    ~Stream() {
      if (ready) {
        inflateEnd(&z);
      }
    }
  } stream;
  if (inflateInit(&stream.z) != Z_OK) {
    return LirnError::decompress("cannot allocate the decompressor");
  }
  stream.ready = true;
  z_stream& z = stream.z;
  // Not zero-filled: inflate writes each byte before it is read.
  const std::unique_ptr<char[]> out(new char[k_stream_out]);
  Bytes head_bytes;  // the first inflated bytes, until the header is read
  std::optional<StatedHead> head;
  std::uint64_t content_seen = 0;
  bool input_ended = false;

  // Passes freshly inflated bytes on; false (with failure set) when they break the framing.
  std::optional<LirnError> failure;
  bool stopped = false;
  auto take = [&](std::string_view bytes) {
    if (!head) {
      const std::size_t want = k_stated_head_bytes - head_bytes.size();
      head_bytes.append(bytes.substr(0, want));
      bytes.remove_prefix(std::min(want, bytes.size()));
      if (head_bytes.find('\0') == Bytes::npos && head_bytes.size() < k_stated_head_bytes) {
        return true;  // the header may still end in the next piece
      }
      auto parsed = parse_stated_head(head_bytes, false);
      if (!parsed) {
        failure = parsed.error();
        return false;
      }
      head = *parsed;
      // Content that came with the header's bytes.
      const std::string_view early = std::string_view(head_bytes).substr(head->header_size);
      content_seen += early.size();
      if (content_seen > head->content_size) {
        failure = corrupt();
        return false;
      }
      if (!early.empty() && !on_content(early)) {
        stopped = true;
        return false;
      }
    }
    if (bytes.empty()) {
      return true;
    }
    content_seen += bytes.size();
    if (content_seen > head->content_size) {
      failure = corrupt();  // inflates past its stated size: damaged, and nothing more is inflated
      return false;
    }
    if (!on_content(bytes)) {
      stopped = true;
      return false;
    }
    return true;
  };

  for (;;) {
    if (z.avail_in == 0 && !input_ended) {
      LIRN_ASSIGN_OR_RETURN(const std::string_view piece, input());
      if (piece.empty()) {
        input_ended = true;
      }
      // zlib's interface is not const-correct; it never writes through next_in.
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      z.avail_in = static_cast<uInt>(piece.size());
    }
    z.next_out = reinterpret_cast<Bytef*>(out.get());
    z.avail_out = static_cast<uInt>(k_stream_out);
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = k_stream_out - z.avail_out;
    if (produced > 0 && !take(std::string_view(out.get(), produced))) {
      if (stopped) {
        return *head;
      }
      return *failure;
    }
    if (rc == Z_STREAM_END) {
      break;
    }
    // A buffer error only means "more input needed" while there is more input.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && !input_ended)) {
      return corrupt();
    }
  }
  if (!head) {
    LIRN_ASSIGN_OR_RETURN(head, parse_stated_head(head_bytes, true));
    if (head_bytes.size() - head->header_size > head->content_size) {
      return corrupt();
    }
    content_seen = head_bytes.size() - head->header_size;
    const std::string_view early = std::string_view(head_bytes).substr(head->header_size);
    if (!early.empty() && !on_content(early)) {
      return *head;
    }
  }
  if (content_seen != head->content_size) {
    return corrupt();  // ends short of its stated size
  }
  return *head;
}

}  // namespace lirn_gui_lib::engine::store

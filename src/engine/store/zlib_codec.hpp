// The streaming side of zlib, and inflating object files into buffers of the size their framing
// states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string_view>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::store {

// Inflates compressed as a zlib stream in one step and returns at most max_out of the first
// inflated bytes; the empty text when the stream is broken before anything came out. ended, when
// given, tells whether the stream ended within those bytes.
Bytes inflate_head(std::string_view compressed, std::size_t max_out, bool* ended = nullptr);

// What an object's framing says about it.
struct StatedHead {
  ObjectType type = ObjectType::Blob;
  std::uint64_t content_size = 0;  // the length field
  std::size_t header_size = 0;     // the header with its zero byte
};

// Inflated bytes enough to hold any well-formed header ("commit", a blank, 20 digits, a zero).
inline constexpr std::size_t k_stated_head_bytes = 64;

// Reads the framing from the first inflated bytes of an object (first holds at most
// k_stated_head_bytes; whole is true when they are all the object holds). The texts are those of
// parse_raw_header; a length field that is not a decimal number is "invalid header: {}", since
// the stated size is what bounds the inflate.
Result<StatedHead> parse_stated_head(std::string_view first, bool whole);

// The framing of an object file from its first inflated bytes; a stream that breaks before the
// header is out is "decompress failed: corrupt deflate stream".
Result<StatedHead> read_stated_head(std::string_view compressed);
// The same from what inflate_head gave for k_stated_head_bytes of the same stream, and whether
// the stream ended within them, for a caller that inflated them already.
Result<StatedHead> stated_head_of(std::string_view first, bool ended);

// Inflates a whole object file (zlib of the framed bytes) into one buffer of exactly the framed
// size, without filling it first. An object that inflates past or short of its stated size, or
// states more than its compressed bytes could hold, is damaged: "decompress failed: corrupt
// deflate stream", found before anything past the stated size is inflated.
Result<Bytes> inflate_object(std::string_view compressed, StatedHead& head);
// The same into out, which has room for the framed size that head (read_stated_head of the same
// bytes) states.
Status inflate_object_into(std::string_view compressed, const StatedHead& head, char* out);
// The same into out, sized to the framed size here (a buffer a caller keeps spares allocating).
Status inflate_object_to(std::string_view compressed, const StatedHead& head, Bytes& out);

// Inflates the whole zlib stream in compressed in one step into out, when it holds at most
// `limit` bytes; false (out then unspecified) when it is broken or larger. Bytes after the
// stream's end are passed over, as inflate_object_into passes them over.
bool inflate_whole_within(std::string_view compressed, std::size_t limit, Bytes& out);

// A small object file inflated in one pass into a buffer each thread keeps, its framing read from
// what came out: the framing and the content after it, exactly as inflate_object gives them.
// Absent whenever that pass alone cannot tell (an object larger than the buffer, damage of any
// kind): inflate_object then decides, and words any failure.
std::optional<std::pair<StatedHead, Bytes>> inflate_small_object(std::string_view compressed);

// Supplies the next piece of compressed input; an empty piece means the input has ended.
using InputSource = std::function<Result<std::string_view>()>;
// Receives the next piece of inflated content (never the header); false stops the inflate early.
using ContentSink = std::function<bool(std::string_view)>;

// The same checks as inflate_object, inflating piece by piece so that memory stays bounded
// whatever the object's size: the content goes to on_content as it comes out. An object that
// inflates past its stated size is reported at once. Stopped early by the sink, the rest is
// neither inflated nor checked.
Result<StatedHead> inflate_object_stream(const InputSource& input, const ContentSink& on_content);

}  // namespace lirn_gui_lib::engine::store

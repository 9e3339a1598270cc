// Delta payloads and their varints as a damaged or crafted store may hold them. The first byte
// splits the input into a base and a delta.
#include <cstdint>
#include <cstdlib>

#include "engine/store/delta.hpp"
#include "fuzz/fuzz_support.hpp"

namespace delta = lirn_gui_lib::engine::delta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = lirn_fuzz::as_view(data, size);
  std::string_view cursor = input;
  while (!cursor.empty()) {
    const std::size_t before = cursor.size();
    if (!delta::read_varint(cursor).ok() || cursor.size() >= before) {
      break;
    }
  }
  if (input.empty()) {
    return 0;
  }
  const std::size_t base_size = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  const std::string_view base = input.substr(1, base_size);
  const std::string_view payload = input.substr(1 + base_size);
  auto rebuilt = delta::apply_delta(base, payload);
  // What the encoder makes of a base and the rebuilt content must rebuild it exactly.
  const std::string_view content = rebuilt.ok() ? std::string_view(*rebuilt) : payload;
  auto round = delta::apply_delta(base, delta::encode_delta(base, content));
  if (!round.ok() || *round != content) {
    std::abort();
  }
  std::string value_bytes;
  delta::write_varint(value_bytes, static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ull);
  std::string_view value_cursor = value_bytes;
  auto value = delta::read_varint(value_cursor);
  if (!value.ok() || *value != static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ull || !value_cursor.empty()) {
    std::abort();
  }
  return 0;
}

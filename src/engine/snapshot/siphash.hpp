// SipHash-1-3 over a byte stream, fed in pieces. Hand-written: no library here offers the 1-3
// round variant, which the working-folder fingerprint is defined with.
#pragma once

#include <cstdint>
#include <string_view>

namespace lirn_gui_lib::engine::snapshot {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  void write(std::string_view bytes);
  void write_u8(std::uint8_t value);
  void write_u64_le(std::uint64_t value);
  void write_u128_le(unsigned __int128 value);
  // The hash of everything written so far; the state is left as it was.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t m_v0;
  std::uint64_t m_v1;
  std::uint64_t m_v2;
  std::uint64_t m_v3;
  std::uint64_t m_tail = 0;       // bytes not yet forming a whole 8-byte word, little-endian
  unsigned m_tail_len = 0;
  std::uint64_t m_length = 0;     // total bytes written (only its low byte reaches the result)
};

}  // namespace lirn_gui_lib::engine::snapshot

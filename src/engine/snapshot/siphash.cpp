/*
 * Streaming SipHash-1-3: write packs bytes into 8-byte little-endian words and compresses each
 * with one round, holding up to seven leftover bytes in the tail. finish works on a copy of the
 * state: it folds in the tail and the low byte of the length, then runs three more rounds, so
 * writing may go on afterwards.
 */
#include "engine/snapshot/siphash.hpp"


namespace lirn_gui_lib::engine::snapshot {

namespace {

// b must lie in 1..63, since a shift by 64 is undefined; the rounds pass only 13, 16, 17, 21 and
// 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// Little-endian whatever the host: bytes 01 02 … 08 give 0x0807060504030201.
inline std::uint64_t load_le64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  }
  return v;
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : m_v0(k0 ^ 0x736f6d6570736575ULL),
      m_v1(k1 ^ 0x646f72616e646f6dULL),
      m_v2(k0 ^ 0x6c7967656e657261ULL),
      m_v3(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t m) {
  m_v3 ^= m;
  sip_round(m_v0, m_v1, m_v2, m_v3);
  m_v0 ^= m;
}

void SipHasher13::write(std::string_view bytes) {
  m_length += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // A partial tail is filled first, so words line up across calls: a tail of 5 bytes takes 3 more,
  // then compresses.
  while (m_tail_len != 0 && n != 0) {
    m_tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(*p)) << (8 * m_tail_len);
    ++p;
    --n;
    if (++m_tail_len == 8) {
      compress(m_tail);
      m_tail = 0;
      m_tail_len = 0;
    }
  }
  while (n >= 8) {
    compress(load_le64(p));
    p += 8;
    n -= 8;
  }
  for (std::size_t i = 0; i < n; ++i) {
    m_tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * m_tail_len);
    ++m_tail_len;
  }
}

void SipHasher13::write_u8(std::uint8_t value) {
  const char b = static_cast<char>(value);
  write(std::string_view(&b, 1));
}

void SipHasher13::write_u64_le(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  write(std::string_view(bytes, 8));
}

void SipHasher13::write_u128_le(unsigned __int128 value) {
  write_u64_le(static_cast<std::uint64_t>(value));
  write_u64_le(static_cast<std::uint64_t>(value >> 64));
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t v0 = m_v0;
  std::uint64_t v1 = m_v1;
  std::uint64_t v2 = m_v2;
  std::uint64_t v3 = m_v3;
  // With 11 bytes written, 3 remain in the tail, so b is 0x0B << 56 with those 3 bytes in its low
  // end.
  const std::uint64_t b = ((m_length & 0xFF) << 56) | m_tail;
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xFF;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace lirn_gui_lib::engine::snapshot

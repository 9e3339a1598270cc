// Bytes that no compressor can shrink, the same for the same seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace lirn_test {

inline std::string random_bytes(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(bytes, '\0');
  for (char& c : out) {
    c = static_cast<char>(rng());
  }
  return out;
}

}  // namespace lirn_test

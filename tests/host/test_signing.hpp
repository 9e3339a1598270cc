// A throw-away signing key for tests: made fresh on every run, never stored. It writes the
// public-key and signature files in the form the updater reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lirn_gui_lib::host::testing {

enum class SignMode { Legacy, Prehashed };

class TestSigningKey {
 public:
  TestSigningKey();  // a new random key pair and key id

  // Base64 of the two-line public-key file, as the program's configuration carries it.
  std::string public_key_config() const;
  // The signature file's text over `message`.
  std::string signature_file(std::string_view message, SignMode mode = SignMode::Prehashed,
                             std::string_view trusted_comment = "timestamp:1700000000") const;
  // The same, base64-encoded, as the update manifest carries it.
  std::string signature_base64(std::string_view message, SignMode mode = SignMode::Prehashed) const;

 private:
  std::array<std::uint8_t, 8> m_key_id{};
  std::array<std::uint8_t, 32> m_public{};
  std::array<std::uint8_t, 64> m_secret{};
};

std::string base64(std::string_view bytes);

}  // namespace lirn_gui_lib::host::testing

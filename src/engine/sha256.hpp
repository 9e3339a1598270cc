// SHA-256 as a value: feed bytes, read the digest as often as needed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lirn_gui_lib::engine {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Throws std::bad_alloc only when OpenSSL cannot allocate its context, like any allocation.
  Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  Sha256(Sha256&&) noexcept = default;
  Sha256& operator=(Sha256&&) noexcept = default;
  ~Sha256() = default;

  Sha256& update(std::string_view bytes);
  // The digest of everything fed so far; the state is left as it was, so feeding may go on.
  Digest digest() const;
  // The digest as 64 lowercase hexadecimal characters.
  std::string hex_digest() const;

  static std::string hex_of(std::string_view bytes);

  // The digest of everything fed so far, after which the state starts afresh: one context serves
  // many inputs in turn without a copy or an allocation per input.
  Digest finish_and_reset();

 private:
  struct ContextDeleter {
    void operator()(void* ctx) const;
  };
  std::unique_ptr<void, ContextDeleter> m_ctx;  // EVP_MD_CTX, kept out of this header
};

// Lowercase hexadecimal text of the bytes.
std::string to_hex(const std::uint8_t* bytes, std::size_t size);

}  // namespace lirn_gui_lib::engine

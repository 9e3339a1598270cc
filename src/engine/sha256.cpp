/*
 * Computes SHA-256 through an OpenSSL digest context that each Sha256 owns and its deleter frees.
 * update feeds bytes; digest reads the result from a copy so hashing can go on, while
 * finish_and_reset finalises in place and starts over.
 */
#include "engine/sha256.hpp"

#include <openssl/evp.h>

#include <new>

namespace lirn_gui_lib::engine {

namespace {

// Fetched once: OpenSSL 3 would otherwise look the algorithm up again on every init.
const EVP_MD* sha256_md() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // If the fetch fails, the built-in SHA-256 method is used instead.
  return md != nullptr ? md : EVP_sha256();
}

EVP_MD_CTX* ctx_of(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

void Sha256::ContextDeleter::operator()(void* ctx) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx)); }

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx || EVP_DigestInit_ex(ctx_of(m_ctx.get()), sha256_md(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

// Copies the running state, so both objects go on independently from the same bytes.
Sha256::Sha256(const Sha256& other) : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx || EVP_MD_CTX_copy_ex(ctx_of(m_ctx.get()), ctx_of(other.m_ctx.get())) != 1) {
    throw std::bad_alloc();
  }
}

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) {
    Sha256 copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Sha256& Sha256::update(std::string_view bytes) {
  // Cannot fail for a digest context that was initialised successfully.
  EVP_DigestUpdate(ctx_of(m_ctx.get()), bytes.data(), bytes.size());
  return *this;
}

Sha256::Digest Sha256::digest() const {
  // Finalising a copy leaves this context open for more bytes.
  Sha256 copy(*this);
  Digest out{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_of(copy.m_ctx.get()), out.data(), &size);
  return out;
}

std::string Sha256::hex_digest() const {
  const Digest d = digest();
  return to_hex(d.data(), d.size());
}

Sha256::Digest Sha256::finish_and_reset() {
  Digest out{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_of(m_ctx.get()), out.data(), &size);
  // Reuses the context for the next input instead of allocating another.
  if (EVP_DigestInit_ex(ctx_of(m_ctx.get()), sha256_md(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  return out;
}

std::string Sha256::hex_of(std::string_view bytes) { return Sha256().update(bytes).hex_digest(); }

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char k_digits[] = "0123456789abcdef";
  std::string out(size * 2, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: byte 0xa5 gives "a5", so the text is twice the byte count.
    out[2 * i] = k_digits[bytes[i] >> 4];
    out[2 * i + 1] = k_digits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace lirn_gui_lib::engine

/*
 * Builds minisign-form public-key and signature files with libsodium for the tests. The
 * constructor makes one random key pair and key id, and every file method shares them.
 * signature_file signs the message, or its 64-byte BLAKE2b hash in prehashed mode. It then signs
 * that signature together with the trusted comment, which is what lets a verifier catch an edited
 * comment.
 */
#include "test_signing.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace lirn_gui_lib::host::testing {

std::string base64(std::string_view bytes) {
  // sodium_base64_encoded_len counts the terminating zero that sodium_bin2base64 writes. For 3
  // bytes it gives 5: four characters plus the zero, which the resize below trims.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // drop the terminating zero
  return out;
}

TestSigningKey::TestSigningKey() {
  // sodium_init must succeed before any other libsodium call. If it fails, the constructor throws
  // instead of making a key.
  if (sodium_init() < 0) {
    throw std::runtime_error("libsodium unusable");
  }
  crypto_sign_keypair(m_public.data(), m_secret.data());
  randombytes_buf(m_key_id.data(), m_key_id.size());
}

std::string TestSigningKey::public_key_config() const {
  // The blob is "Ed", the 8-byte key id and the 32-byte key, 42 bytes in all. It is base64-encoded
  // into the file's second line, and the whole two-line file is then encoded again.
  std::string blob = "Ed";
  blob.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
  blob.append(reinterpret_cast<const char*>(m_public.data()), m_public.size());
  return base64("untrusted comment: test public key\n" + base64(blob) + "\n");
}

std::string TestSigningKey::signature_file(std::string_view message, SignMode mode,
                                           std::string_view trusted_comment) const {
  std::vector<unsigned char> signed_data(message.begin(), message.end());
  if (mode == SignMode::Prehashed) {
    // Prehashed mode replaces the message with its unkeyed 64-byte generic hash and signs that
    // instead.
    signed_data.assign(64, 0);
    crypto_generichash(signed_data.data(), 64, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
  }
  std::array<unsigned char, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, signed_data.data(), signed_data.size(), m_secret.data());
  // "ED" marks a signature over the hash, "Ed" one over the raw message. The tag, key id and
  // signature make a 74-byte blob.
  std::string blob = mode == SignMode::Prehashed ? "ED" : "Ed";
  blob.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
  blob.append(reinterpret_cast<const char*>(sig.data()), sig.size());

  // The global signature covers the 64-byte signature followed by the bytes of the trusted
  // comment.
  std::vector<unsigned char> global(sig.begin(), sig.end());
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<unsigned char, 64> global_sig{};
  crypto_sign_detached(global_sig.data(), nullptr, global.data(), global.size(), m_secret.data());
  return "untrusted comment: signature from test key\n" + base64(blob) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global_sig.data()), 64)) + "\n";
}

std::string TestSigningKey::signature_base64(std::string_view message, SignMode mode) const {
  return base64(signature_file(message, mode));
}

}  // namespace lirn_gui_lib::host::testing

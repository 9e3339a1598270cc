// Verification of minisign-kind Ed25519 signatures (public key and signature files as text).
// No Qt: the self-update code and its tests call it directly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::host {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // covers signature || trusted_comment
};

// Reads a public key given as base64 of the whole two-line key file (a comment line, then the
// key line), which is how the program's configuration carries it. Fails with a text saying what
// is wrong.
Result<MinisignPublicKey, std::string> parse_public_key(std::string_view config_base64);

// Reads a signature file: untrusted comment, signature line, trusted comment, global signature.
// `text` is the file's text, not base64 of it.
Result<MinisignSignature, std::string> parse_signature(std::string_view text);

// Same, for the signature as the update manifest carries it: base64 of the file's text.
Result<MinisignSignature, std::string> parse_signature_base64(std::string_view base64);

// Checks `signature` over the bytes of the file at `path` with `key`: key ids must match, the
// file signature must verify, and so must the global signature over the trusted comment.
// Returns Unit on success, else the reason.
Result<Unit, std::string> verify_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                      const std::filesystem::path& path);

// Same check over bytes in memory.
Result<Unit, std::string> verify_bytes(const MinisignPublicKey& key, const MinisignSignature& signature,
                                       std::string_view message);

}  // namespace lirn_gui_lib::host

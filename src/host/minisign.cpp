/*
 * Parses minisign-style public keys and signature files and checks Ed25519 signatures with
 * libsodium. Both parsers split the text into lines, then base64-decode the binary line into a
 * blob of a two-byte algorithm tag, an eight-byte key id and the key or signature, and copy those
 * parts into fixed arrays. Verification compares the key ids first. It then checks the signature
 * over either the raw bytes or their BLAKE2b-512 digest. Last, it checks the global signature over
 * the signature plus the trusted comment. The first step that fails names the error.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace lirn_gui_lib::host {
namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";
// Tag, key id and Ed25519 public key: 42 bytes, the only blob length parse_public_key accepts.
constexpr std::size_t k_key_blob_size = 2 + 8 + 32;
// Tag, key id and Ed25519 signature: 74 bytes, the only length parse_signature accepts.
constexpr std::size_t k_sig_blob_size = 2 + 8 + 64;

bool ensure_sodium() {
  // sodium_init is safe to call repeatedly and from several threads; < 0 means unusable.
  return sodium_init() >= 0;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Room for the decoded bytes with slack: 56 characters give 56 / 4 * 3 + 3 = 45 bytes, and
  // sodium_base642bin reports the real count in len.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are ignored, and `end` must reach the end of the input, so whitespace or
  // trailing text after valid base64 rejects the whole string instead of being cut off.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Splits into lines on "\n", dropping a "\r" before it; a final newline ends the last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a\r\nb\n" gives {"a", "b"}, while "a\n\nb" keeps the empty middle line and so
  // changes the line count the parsers check.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (nl == std::string_view::npos) {
      break;
    }
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

Result<MinisignPublicKey, std::string> parse_public_key(std::string_view config_base64) {
  if (!ensure_sodium()) {
    return std::string("the signature library could not be initialised");
  }
  // The configuration holds the whole key file in base64, so decoding happens twice: once here for
  // the file's text, and once for the key line inside it.
  const auto file = decode_base64(config_base64);
  if (!file) {
    return std::string("the update public key is not valid base64");
  }
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = split_lines(text);
  // Exactly two lines are required; a trailing newline is allowed because split_lines adds no
  // empty last line.
  if (lines.size() != 2 || lines[0].substr(0, k_untrusted_prefix.size()) != k_untrusted_prefix) {
    return std::string("the update public key is not a two-line public-key file");
  }
  const auto blob = decode_base64(lines[1]);
  // The tag must be "Ed"; the key id sits at bytes 2 to 9 and the key at bytes 10 to 41.
  if (!blob || blob->size() != k_key_blob_size || (*blob)[0] != 'E' || (*blob)[1] != 'd') {
    return std::string("the update public key is not an Ed25519 key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.key.data(), blob->data() + 10, 32);
  return key;
}

Result<MinisignSignature, std::string> parse_signature(std::string_view text) {
  const auto lines = split_lines(text);
  // The untrusted comment's text is never kept; only its prefix is checked.
  if (lines.size() != 4 || lines[0].substr(0, k_untrusted_prefix.size()) != k_untrusted_prefix ||
      lines[2].substr(0, k_trusted_prefix.size()) != k_trusted_prefix) {
    return std::string("the signature is not a four-line signature file");
  }
  const auto blob = decode_base64(lines[1]);
  // Tag "Ed" signs the data itself and "ED" signs its digest; prehashed records which of the two
  // verify_bytes and verify_file must check.
  if (!blob || blob->size() != k_sig_blob_size || (*blob)[0] != 'E' ||
      ((*blob)[1] != 'd' && (*blob)[1] != 'D')) {
    return std::string("the signature line is not an Ed25519 signature");
  }
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) {
    return std::string("the signature's trusted comment has no valid signature");
  }
  MinisignSignature sig;
  sig.prehashed = (*blob)[1] == 'D';
  std::memcpy(sig.key_id.data(), blob->data() + 2, 8);
  std::memcpy(sig.signature.data(), blob->data() + 10, 64);
  // Stored without the prefix; check_signatures appends exactly this text to the signature to
  // rebuild the globally signed message.
  sig.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<MinisignSignature, std::string> parse_signature_base64(std::string_view base64) {
  const auto file = decode_base64(base64);
  if (!file) {
    return std::string("the signature is not valid base64");
  }
  return parse_signature(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

namespace {

Result<Unit, std::string> check_signatures(const MinisignPublicKey& key,
                                           const MinisignSignature& sig,
                                           const std::uint8_t* signed_data, std::size_t size) {
  // A key-id mismatch is reported before any cryptographic check, and each later step returns on
  // its first failure.
  if (sig.key_id != key.key_id) {
    return std::string("the package was signed with a different key");
  }
  if (crypto_sign_verify_detached(sig.signature.data(), signed_data, size, key.key.data()) != 0) {
    return std::string("the package's signature does not match its content");
  }
  // The global message is the 64 signature bytes followed by the trusted comment, so a comment
  // changed in transit fails here even when the data signature holds.
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(),
                        sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return std::string("the signature's trusted comment has been altered");
  }
  return Unit{};
}

}  // namespace

Result<Unit, std::string> verify_bytes(const MinisignPublicKey& key, const MinisignSignature& sig,
                                       std::string_view message) {
  if (!ensure_sodium()) {
    return std::string("the signature library could not be initialised");
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(message.data());
  if (!sig.prehashed) {
    return check_signatures(key, sig, data, message.size());
  }
  // Unkeyed 64-byte generic hash, the digest an "ED" signature was made over.
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash(digest.data(), digest.size(), data, message.size(), nullptr, 0);
  return check_signatures(key, sig, digest.data(), digest.size());
}

Result<Unit, std::string> verify_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                                      const std::filesystem::path& path) {
  if (!ensure_sodium()) {
    return std::string("the signature library could not be initialised");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "cannot read the downloaded package " + path.string();
  }
  if (!sig.prehashed) {
    // The legacy form signs the whole file, so it has to be in memory at once.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      return "cannot read the downloaded package " + path.string();
    }
    return verify_bytes(key, sig, bytes);
  }
  // Prehashed files are streamed through the hash in 64 KiB chunks instead; a 100000-byte file is
  // read as 65536 and then 34464 bytes.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<char> buffer(1 << 16);
  // The last read hits end of file and sets the fail bit, which ends the loop; gcount still
  // reports the partial chunk, so that chunk is hashed first.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  // End of file leaves bad() false, so only a real read error reaches this message.
  if (in.bad()) {
    return "cannot read the downloaded package " + path.string();
  }
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check_signatures(key, sig, digest.data(), digest.size());
}

}  // namespace lirn_gui_lib::host

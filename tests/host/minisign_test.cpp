/*
 * Tests the minisign reader and verifier against keys and signature files made fresh by
 * TestSigningKey on each run. parse_public_key and parse_signature, or the base64 form of the
 * latter, turn text into a key and a signature. verify_bytes or verify_file then check the package
 * content and the trusted comment against them. Each failure gives a fixed error text, which the
 * tests compare word for word. The release key that app_config carries is only checked for its
 * length and that it parses.
 */
#include "minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app_config.hpp"
#include "support/temp_project.hpp"
#include "test_signing.hpp"

namespace lirn_gui_lib::host {
namespace {

using testing::base64;
using testing::SignMode;
using testing::TestSigningKey;

const std::string k_package = "#!/bin/sh\necho new program\n";

// Parses the signer's base64 public-key configuration. If it does not read, the test is marked
// failed.
MinisignPublicKey key_of(const TestSigningKey& signer) {
  auto key = parse_public_key(signer.public_key_config());
  EXPECT_TRUE(key.ok());
  return *key;
}

TEST(Minisign, ReleaseKeyReads) {
  // The shipped key must be exactly 152 characters long and must parse.
  EXPECT_EQ(app_config().updater.pubkey.size(), 152u);
  EXPECT_TRUE(parse_public_key(app_config().updater.pubkey).ok());
}

TEST(Minisign, AcceptsBothSignatureKinds) {
  const TestSigningKey signer;
  for (const auto mode : {SignMode::Legacy, SignMode::Prehashed}) {
    // The trace names the tag the blob starts with: "Ed" for a signature over the raw bytes, "ED"
    // for a signature over their hash.
    SCOPED_TRACE(mode == SignMode::Legacy ? "Ed" : "ED");
    auto sig = parse_signature(signer.signature_file(k_package, mode));
    ASSERT_TRUE(sig.ok()) << sig.error();
    // The prehashed flag is read from that tag, and the trusted comment is the one TestSigningKey
    // writes by default.
    EXPECT_EQ(sig->prehashed, mode == SignMode::Prehashed);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000");
    EXPECT_TRUE(verify_bytes(key_of(signer), *sig, k_package).ok());
  }
}

TEST(Minisign, VerifiesAFileOnDisk) {
  const TestSigningKey signer;
  lirn_test::TempProject dir;
  const auto path = dir.root() / "package";
  std::ofstream(path, std::ios::binary) << k_package;
  for (const auto mode : {SignMode::Legacy, SignMode::Prehashed}) {
    // parse_signature_base64 takes the whole signature file as base64, the form the update
    // manifest carries.
    auto sig = parse_signature_base64(signer.signature_base64(k_package, mode));
    ASSERT_TRUE(sig.ok());
    EXPECT_TRUE(verify_file(key_of(signer), *sig, path).ok());
  }
  // A signature over other bytes must fail against the file with the content-mismatch text. A path
  // that does not exist must also fail.
  auto sig = parse_signature_base64(signer.signature_base64("other bytes"));
  ASSERT_TRUE(sig.ok());
  const auto result = verify_file(key_of(signer), *sig, path);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the package's signature does not match its content");
  EXPECT_FALSE(verify_file(key_of(signer), *sig, dir.root() / "missing").ok());
}

TEST(Minisign, RejectsTamperingWithClearTexts) {
  const TestSigningKey signer;
  const TestSigningKey stranger;
  const std::string good = signer.signature_file(k_package);

  std::string altered_comment = good;
  // 20 is the length of "timestamp:1700000000". Only the comment line changes, so the signature
  // line still verifies. Only the global signature, made over the signature plus the comment, can
  // reveal the edit.
  altered_comment.replace(altered_comment.find("timestamp:1700000000"), 20, "timestamp:1800000000");

  const struct {
    const char* name;
    MinisignPublicKey key;
    std::string signature;
    std::string message;
    const char* error;
  } cases[] = {
      {"changed content", key_of(signer), good, k_package + "x",
       "the package's signature does not match its content"},
      {"other key", key_of(stranger), good, k_package, "the package was signed with a different key"},
      {"altered trusted comment", key_of(signer), altered_comment, k_package,
       "the signature's trusted comment has been altered"},
  };
  // Every case parses cleanly and fails only at verify_bytes, each with its own text. The stranger
  // has its own random key pair and its own random key id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = parse_signature(c.signature);
    ASSERT_TRUE(sig.ok());
    const auto result = verify_bytes(c.key, *sig, c.message);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(Minisign, SameKeyIdButOtherKeyFails) {
  const TestSigningKey signer;
  auto key = key_of(signer);
  // Flipping one bit of the public key keeps the key id that the signature names. The failure must
  // therefore come from the Ed25519 check itself.
  key.key[0] ^= 1;
  auto sig = parse_signature(signer.signature_file(k_package));
  ASSERT_TRUE(sig.ok());
  EXPECT_FALSE(verify_bytes(key, *sig, k_package).ok());
}

TEST(Minisign, RejectsMalformedFiles) {
  const TestSigningKey signer;
  const std::string good = signer.signature_file(k_package);
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
      start = good.find('\n', start) + 1;
    }
    return good.substr(start, good.find('\n', start) - start);
  };
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "the signature is not a four-line signature file"},
      {"three lines", line(0) + "\n" + line(1) + "\n" + line(2) + "\n",
       "the signature is not a four-line signature file"},
      {"no untrusted comment", "hello\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature is not a four-line signature file"},
      {"signature not base64", line(0) + "\n!!!\n" + line(2) + "\n" + line(3) + "\n",
       "the signature line is not an Ed25519 signature"},
      {"short signature", line(0) + "\n" + base64("EDxx") + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature line is not an Ed25519 signature"},
      {"global signature short", line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + base64("x") + "\n",
       "the signature's trusted comment has no valid signature"},
  };
  // "short signature" has the right "ED" tag but only four bytes in all. TestSigningKey writes 74:
  // a 2-byte tag, an 8-byte key id and a 64-byte signature. A first line that is not an untrusted
  // comment counts as a malformed file, just as three lines do.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sig = parse_signature(c.text);
    ASSERT_FALSE(sig.ok());
    EXPECT_EQ(sig.error(), c.error);
  }
  // The outer base64 layer has its own error text, separate from the file-format errors.
  EXPECT_EQ(parse_signature_base64("not base64!").error(), "the signature is not valid base64");

  const struct {
    const char* name;
    std::string config;
    const char* error;
  } keys[] = {
      {"not base64", "%%%", "the update public key is not valid base64"},
      {"one line", base64("untrusted comment: x\n"), "the update public key is not a two-line public-key file"},
      {"short key", base64("untrusted comment: x\n" + base64("Edabc") + "\n"),
       "the update public key is not an Ed25519 key"},
  };
  // A key configuration is base64 of a two-line file whose second line is base64 of "Ed", the key
  // id and the key. "short key" holds only "Ed" plus three bytes, so it fails as not an Ed25519
  // key.
  for (const auto& c : keys) {
    SCOPED_TRACE(c.name);
    const auto key = parse_public_key(c.config);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), c.error);
  }
}

}  // namespace
}  // namespace lirn_gui_lib::host

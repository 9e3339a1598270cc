/*
 * Checks the Sha256 hasher against fixed digests and shows how one context behaves. hex_digest can
 * be read between updates without disturbing the running state. A copied context goes on
 * independently of the original. finish_and_reset returns the digest and leaves the context ready
 * for an unrelated input.
 */
#include "engine/sha256.hpp"

#include <gtest/gtest.h>

namespace lirn_gui_lib::engine {
namespace {

TEST(Sha256, GivesKnownDigests) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Only the first 16 characters go into the trace, so the million-byte case does not flood a
    // failure message.
    SCOPED_TRACE(c.input.substr(0, 16));
    EXPECT_EQ(Sha256::hex_of(c.input), c.hex);
  }
}

TEST(Sha256, DigestLeavesTheStateAlone) {
  Sha256 hash;
  hash.update("a");
  const std::string after_a = hash.hex_digest();
  EXPECT_EQ(hash.hex_digest(), after_a);
  hash.update("bc");
  EXPECT_EQ(hash.hex_digest(), Sha256::hex_of("abc"));
  // The copy carries the "abc" state; updating it must leave the original untouched.
  Sha256 copy = hash;
  copy.update("d");
  EXPECT_EQ(hash.hex_digest(), Sha256::hex_of("abc"));
  EXPECT_EQ(copy.hex_digest(), Sha256::hex_of("abcd"));
}

// One context hashes many inputs in turn: nothing of one input reaches the next.
TEST(Sha256, FinishAndResetStartsAfresh) {
  Sha256 hash;
  hash.update("ab").update("c");
  const Sha256::Digest first = hash.finish_and_reset();
  EXPECT_EQ(to_hex(first.data(), first.size()), Sha256::hex_of("abc"));
  // Finishing straight after a reset gives the digest of the empty input.
  const Sha256::Digest empty = hash.finish_and_reset();
  EXPECT_EQ(to_hex(empty.data(), empty.size()), Sha256::hex_of(""));
  hash.update("abcd");
  EXPECT_EQ(hash.hex_digest(), Sha256::hex_of("abcd"));
}

}  // namespace
}  // namespace lirn_gui_lib::engine

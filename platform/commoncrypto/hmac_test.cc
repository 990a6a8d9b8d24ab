/*
 * Checks each vector twice, through the one-shot function and through a running MAC fed in pieces,
 * so the two ways must agree with the published tag and with each other.
 */
#include "platform/commoncrypto/hmac.h"

#include "corelib/strings/escaping.h"

#include <doctest/doctest.h>

#include <string>
#include <string_view>

namespace kvt_hmac_test {

std::string HexOf(const platform::commoncrypto::SHA1Digest& digest) {
  return KVTx_corex::BytesToHexString(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

TEST_CASE("HMAC-SHA1 follows the published test vectors, in one run or in pieces") {
  struct Case {
    std::string key;
    std::string_view message;
    const char* tag;
  };
  // The 80-byte key exceeds SHA-1's 64-byte block; the 20-byte and 3-byte keys take the ordinary
  // path, where a short key is padded with zeros.
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"key", "The quick brown fox jumps over the lazy dog",
       "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"},
      // A key longer than the hash block is hashed first.
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.message);
    CHECK(HexOf(platform::commoncrypto::HMACSHA1Digest(c.key.data(), c.key.size(), c.message.data(),
                                                       c.message.size())) == c.tag);
    platform::commoncrypto::HMACSHA1 mac(c.key.data(), c.key.size());
    // Splits the message after three bytes, as "Hi " and "There", with an empty null run between
    // them that must leave the tag unchanged.
    mac.Update(c.message.data(), 3);
    mac.Update(nullptr, 0);
    mac.Update(c.message.data() + 3, c.message.size() - 3);
    CHECK(HexOf(mac.Final()) == c.tag);
  }
}

}  // namespace kvt_hmac_test

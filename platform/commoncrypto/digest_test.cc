/*
 * Checks both digests against published vectors, comparing lowercase hex text so that a failure
 * prints readably, and checks that a null pointer with zero length hashes as the empty input.
 */
#include "platform/commoncrypto/digest.h"

#include "corelib/strings/escaping.h"

#include <doctest/doctest.h>

#include <string>
#include <string_view>

namespace {

std::string Hex(const auto& digest) {
  return KVTx_corex::BytesToHexString(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

TEST_CASE("digests follow the published SHA-256 and MD5 test vectors") {
  struct Case {
    std::string_view input;
    const char* sha256;
    const char* md5;
  };
  // The 56-byte input is there for the padding: with one marker byte and an 8-byte length it needs
  // 65 bytes, one more than a 64-byte block, so both algorithms must process a second block.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "900150983cd24fb0d6963f7d28e17f72"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "8215ef0796a20bcaaae116d3876c664a"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.input);
    CHECK(Hex(platform::commoncrypto::SHA256(c.input.data(), c.input.size())) == c.sha256);
    CHECK(Hex(platform::commoncrypto::MD5(c.input.data(), c.input.size())) == c.md5);
  }
  // A null pointer with no bytes is the empty input.
  CHECK(Hex(platform::commoncrypto::SHA256(nullptr, 0)) == cases[0].sha256);
  CHECK(Hex(platform::commoncrypto::MD5(nullptr, 0)) == cases[0].md5);
}

}  // namespace

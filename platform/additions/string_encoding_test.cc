/*
 * Tests the encodings against the coreutils programs where they are installed, and against short
 * literals that can be worked out by hand. The Encode and Decode helpers turn results into plain
 * strings: Encode ends the test case on failure, while Decode hands the failure back as an empty
 * optional. Configuration calls change the encoding object itself, so each case makes its own
 * through the factories and nothing leaks into the next one.
 */
#include "platform/additions/string_encoding.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::foundation::Data;
using platform::foundation::Error;

using Factory = std::shared_ptr<KVTx_HBXStringEncoding> (*)();

std::string Encode(const KVTx_HBXStringEncoding& encoding, const std::string& bytes) {
  const auto text = encoding.encode(*Data::create(bytes), nullptr);
  REQUIRE(text.has_value());
  return *text;
}

// The bytes are copied out because `data` is released on return and a view would outlive it.
std::optional<std::string> Decode(const KVTx_HBXStringEncoding& encoding, const std::string& text,
                                  std::optional<Error>* error = nullptr) {
  const auto data = encoding.decode(text, error);
  if (data == nullptr) return std::nullopt;
  return std::string(data->view());
}

TEST_CASE("the ready-made encodings agree with the coreutils tools on random data") {
  struct Tool {
    Factory factory;
    std::vector<std::string> argv;
  };
  // -w0 turns off line wrapping in the tools; a line break in their output would not match ours.
  const Tool tools[] = {
      {KVTx_HBXStringEncoding::rfc4648Base64StringEncoding, {"base64", "-w0"}},
      {KVTx_HBXStringEncoding::rfc4648Base32StringEncoding, {"base32", "-w0"}},
      {KVTx_HBXStringEncoding::rfc4648Base64WebsafeStringEncoding,
       {"basenc", "--base64url", "-w0"}},
      {KVTx_HBXStringEncoding::rfc4648Base32HexStringEncoding, {"basenc", "--base32hex", "-w0"}},
      {KVTx_HBXStringEncoding::hexStringEncoding, {"basenc", "--base16", "-w0"}},
      {KVTx_HBXStringEncoding::binaryStringEncoding, {"basenc", "--base2msbf", "-w0"}},
  };
  std::mt19937 random(7);
  for (const Tool& tool : tools) {
    // Programs that are not installed are skipped before any bytes are drawn, so the data a later
    // tool gets depends on which ones are present.
    if (!kvt_testing::HaveProgram(tool.argv[0])) continue;
    const auto encoding = tool.factory();
    // The sizes from 1 to 11 go through each possible remainder of a base64 block (3 bytes) and a
    // base32 block (5 bytes) at least twice.
    for (const size_t size : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 64, 1001}) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      CAPTURE(tool.argv[1]);
      CAPTURE(size);
      const auto expected = kvt_testing::RunProgram(tool.argv, {}, bytes);
      REQUIRE(expected.exit_code == 0);
      CHECK(Encode(*encoding, bytes) == expected.out);
      // Decodes the tool's text, so the decoder is measured against an outside source too.
      CHECK(Decode(*encoding, expected.out) == bytes);
    }
  }
}

TEST_CASE("encoding lengths, padding and alphabets") {
  const auto base64 = KVTx_HBXStringEncoding::rfc4648Base64StringEncoding();
  const auto websafe = KVTx_HBXStringEncoding::rfc4648Base64WebsafeStringEncoding();
  CHECK(Encode(*base64, "abc") == "YWJj");
  CHECK(Encode(*base64, "\xff") == "/w==");
  // FF starts with the digit 63, one of the two on which the base64 alphabets differ.
  CHECK(Encode(*websafe, "\xff") == "_w==");
  // Only the output changes: the padding character stays set, so '=' is still accepted when
  // decoding.
  base64->setDoPad(false);
  CHECK_FALSE(base64->doPad());
  CHECK(Encode(*base64, "abc") == "YWJj");
  CHECK(Encode(*base64, "\xff") == "/w");
  // 'f' is 01100110, which splits into 01100 (12, M) and 110 filled up to 11000 (24, Y); six
  // padding characters complete the block of eight.
  CHECK(Encode(*KVTx_HBXStringEncoding::rfc4648Base32StringEncoding(), "f") == "MY======");
  CHECK(Encode(*KVTx_HBXStringEncoding::hexStringEncoding(), "\x0a\xff") == "0AFF");
  CHECK(Encode(*base64, "") == "");
  CHECK(Decode(*base64, "") == "");

  // Base 128: seven bits a character; eight characters make a padded block of seven bytes.
  std::string alphabet;
  // Each character's code is also its digit value, and 128 is the largest alphabet accepted.
  for (int c = 0; c < 128; ++c) alphabet.push_back(static_cast<char>(c));
  const auto base128 = KVTx_HBXStringEncoding::stringEncodingWithString(alphabet);
  REQUIRE(base128 != nullptr);
  // The length is given because the data contains a zero byte, at which the literal would
  // otherwise end.
  const std::string bytes("\x01\x80\xff\x00\x7f\x55", 6);
  // 48 bits need seven characters of 7 bits, the last one completed with a single zero bit.
  CHECK(Encode(*base128, bytes).size() == 7);
  CHECK(Decode(*base128, Encode(*base128, bytes)) == bytes);
}

TEST_CASE("decoding accepts synonyms, ignored characters and any padding") {
  const auto hex = KVTx_HBXStringEncoding::hexStringEncoding();
  CHECK(Decode(*hex, "0aff") == std::string("\x0a\xff"));
  CHECK(Decode(*hex, "0AFF") == std::string("\x0a\xff"));

  const auto crockford = KVTx_HBXStringEncoding::crockfordBase32StringEncoding();
  const std::string canonical = Encode(*crockford, "crockford");
  std::string lower = canonical;
  // Digits are left alone by tolower, so only the letters test the synonyms.
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  CHECK(Decode(*crockford, lower) == "crockford");
  CHECK(Decode(*crockford, "o0") == Decode(*crockford, "00"));
  CHECK(Decode(*crockford, "iIlL") == Decode(*crockford, "1111"));

  const auto base64 = KVTx_HBXStringEncoding::rfc4648Base64StringEncoding();
  base64->ignoreCharacters(" \n");
  CHECK(Decode(*base64, "YW Jj\nZA") == "abcd");
  CHECK(Decode(*base64, "YWJjZA==") == "abcd");
  // The number of padding characters is not compared with the block size.
  CHECK(Decode(*base64, "YWJjZA=====") == "abcd");
  // Two characters carry 12 bits: one byte and four zero bits, which are dropped.
  CHECK(Decode(*base64, "QQ") == "A");
}

TEST_CASE("decoding errors carry their code and the offending position") {
  const auto base64 = KVTx_HBXStringEncoding::rfc4648Base64StringEncoding();
  const auto hex = KVTx_HBXStringEncoding::hexStringEncoding();
  const auto crockford = KVTx_HBXStringEncoding::crockfordBase32StringEncoding();
  struct Case {
    // A plain pointer, valid because the shared pointers above live until the end of the case.
    const KVTx_HBXStringEncoding* encoding;
    std::string text;
    int code;
    int index;  // -1: no index in the user info
  };
  // Positions count from zero over the whole text. Hex has no padding character, so '=' is unknown
  // there. Text that is not ASCII is refused before the first digit is looked at, hence no index.
  // The last text has an explicit length to keep its zero byte.
  const Case cases[] = {
      {base64.get(), "QQ=A", kHBXStringEncodingErrorDataAfterPadding, 3},
      {base64.get(), "QQ*=", kHBXStringEncodingErrorUnknownCharacter, 2},
      {base64.get(), "QR", kHBXStringEncodingErrorIncompleteTrailingData, -1},
      {base64.get(), "QQ\xc3\xa9", kHBXStringEncodingErrorNotASCII, -1},
      {hex.get(), "0A=", kHBXStringEncodingErrorUnknownCharacter, 2},
      {crockford.get(), "01U", kHBXStringEncodingErrorUnknownCharacter, 2},
      {base64.get(), std::string("QQ\0=", 4), kHBXStringEncodingErrorUnknownCharacter, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    std::optional<Error> error;
    CHECK(c.encoding->decode(c.text, &error) == nullptr);
    REQUIRE(error.has_value());
    CHECK(error->domain() == kHBXStringEncodingErrorDomain);
    CHECK(error->code() == c.code);
    const auto* index = error->userInfoValue(kHBXStringEncodingBadCharacterIndexKey);
    if (c.index < 0) {
      CHECK(index == nullptr);
    } else {
      REQUIRE(index != nullptr);
      CHECK(*index->getIf<uint64_t>() == static_cast<uint64_t>(c.index));
    }
  }
}

TEST_CASE("unusable alphabets are refused") {
  // In order: too short, not a power of two, too long, a repeated 'a' in an otherwise good length
  // of 16, and a character outside ASCII.
  for (const std::string& alphabet :
       std::vector<std::string>{"0", "012", std::string(129, 'a'), std::string("0123456789abcdea"),
                                std::string("0\xc3")}) {
    CAPTURE(alphabet);
    CHECK(KVTx_HBXStringEncoding::initWithString(alphabet) == nullptr);
  }
  // The shortest alphabet allowed, showing that the refusals above are not blanket ones.
  CHECK(KVTx_HBXStringEncoding::initWithString("01") != nullptr);
}

TEST_CASE("strings are encoded as UTF-8 and decoded back only when valid") {
  const auto base64 = KVTx_HBXStringEncoding::rfc4648Base64StringEncoding();
  std::optional<Error> error;
  // The bytes 68 C3 A9 split into 26, 12, 14 and 41, which are a, M, O and p.
  CHECK(base64->encodeString("h\xc3\xa9", &error) == "aMOp");
  CHECK(base64->stringByDecoding("aMOp", &error) == "h\xc3\xa9");
  CHECK_FALSE(error.has_value());
  // C3 opens a two-byte sequence that does not continue, so the text is refused before encoding.
  CHECK_FALSE(base64->encodeString("\xc3", &error).has_value());
  REQUIRE(error.has_value());
  CHECK(error->code() == kHBXStringEncodingErrorNotUTF8);
  // Cleared so that the last check can show that bytes which decode but are not UTF-8 leave no
  // error.
  error.reset();
  CHECK_FALSE(base64->stringByDecoding(Encode(*base64, "\xff\xfe"), &error).has_value());
  CHECK_FALSE(error.has_value());
}

TEST_CASE("padding needs an ASCII padding character") {
  const auto hex = KVTx_HBXStringEncoding::hexStringEncoding();
  hex->setDoPad(true);  // no padding character: nothing to pad with
  const auto base32 = KVTx_HBXStringEncoding::rfc4648Base32StringEncoding();
  // The setter accepts this character; the failure appears only when encoding has to write it.
  base32->setPaddingChar('\xa7');
  std::optional<Error> error;
  CHECK_FALSE(base32->encode(*Data::create(std::string("f")), &error).has_value());
  REQUIRE(error.has_value());
  CHECK(error->code() == kHBXStringEncodingErrorNotASCII);
  CHECK(Encode(*base32, "fooba") == "MZXW6YTB");  // a whole block needs no padding
  CHECK(Decode(*base32, "MY======") == "f");      // '=' still decodes as padding
  CHECK(Encode(*hex, "\x0a") == "0A");
}

// The alphabet is printed as hexadecimal bytes in groups of four: 41 is 'A', and 3031 stands for
// the characters '0' and '1'.
TEST_CASE("description names the base and shows the alphabet") {
  CHECK(KVTx_HBXStringEncoding::rfc4648Base64StringEncoding()->description() ==
        "<Base64 StringEncoder: <41424344 45464748 494a4b4c 4d4e4f50 51525354 55565758 595a6162 "
        "63646566 6768696a 6b6c6d6e 6f707172 73747576 7778797a 30313233 34353637 38392b2f>>");
  CHECK(KVTx_HBXStringEncoding::binaryStringEncoding()->description() ==
        "<Base2 StringEncoder: <3031>>");
}

}  // namespace

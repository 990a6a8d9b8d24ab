/*
 * Pins the varint and prefix varint codecs to exact bytes, lengths and end positions, and checks
 * which inputs they refuse. Expected bytes are written as hex text and compared through Hex, while
 * malformed inputs are built with Bytes. Most tests encode a value, then parse the same buffer and
 * expect the parser to stop exactly where the encoder did. The backward tests walk a stream from
 * its end, and the last test chains 2000 values so that one misplaced end would upset those after
 * it.
 */
#include "util/coding/coder.h"
#include "util/coding/varint.h"

#include <doctest/doctest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The 64-bit one keeps shifts above 31 valid; n must stay within 0 to 63.
constexpr uint64_t kBit(int n) {
  return uint64_t{1} << n;
}

std::string Hex(const char* begin, const char* end) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char* p = begin; p != end; ++p) {
    if (!text.empty()) text.push_back(' ');
    // Where char is signed, a byte such as 0xAC would be negative and shift to a negative index;
    // as uint8_t it gives digits 10 and 12, "AC".
    const auto b = static_cast<uint8_t>(*p);
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

// Takes ints because values above 127 would be a narrowing error in a list of signed chars. Zero
// bytes are kept, as the string carries its own length.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Reads a varint the way callers do: the single-byte case inline, else the fallback.
const char* Parse64(const char* p, uint64_t* out) {
  // A clear top bit means the value ends in this byte. The fallback gets p still at the first
  // byte, not past it.
  if (static_cast<uint8_t>(*p) < 0x80) {
    *out = static_cast<uint8_t>(*p);
    return p + 1;
  }
  return Varint::Parse64Fallback(p, out);
}

TEST_CASE("varint bytes of the boundary values") {
  struct Case {
    uint64_t value;
    const char* hex;
  };
  // Seven value bits go in each byte, lowest first, with the top bit set on all but the last. 2^28
  // - 1 fills four bytes exactly, 2^28 needs a fifth, and 4294967295 leaves four bits for its
  // fifth byte, 0x0F.
  const Case cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7F"},
      {128, "80 01"},
      {300, "AC 02"},
      {16384, "80 80 01"},
      {kBit(28) - 1, "FF FF FF 7F"},
      {kBit(28), "80 80 80 80 01"},
      {4294967295, "FF FF FF FF 0F"},
      {kBit(35) - 1, "FF FF FF FF 7F"},
      {kBit(35), "80 80 80 80 80 01"},
      {kBit(63), "80 80 80 80 80 80 80 80 80 01"},
      {~uint64_t{0}, "FF FF FF FF FF FF FF FF FF 01"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.value);
    char buffer[Varint::kMax64];
    const char* end = Varint::KVTx_Encode64(buffer, c.value);
    CHECK(Hex(buffer, end) == c.hex);
    CHECK(KVTx_Encoder::varint64_length(c.value) == end - buffer);

    uint64_t parsed = 0;
    CHECK(Parse64(buffer, &parsed) == end);
    CHECK(parsed == c.value);
    parsed = 0;
    CHECK(Varint::KVTx_Parse64WithLimit(buffer, end, &parsed) == end);  // exact room
    CHECK(parsed == c.value);

    // Starting from a non-empty string shows that the append keeps what was there.
    std::string appended = "x";
    Varint::Append64Slow(&appended, c.value);
    CHECK(appended == "x" + std::string(+buffer, end - buffer));

    if (c.value <= UINT32_MAX) {
      const auto v32 = static_cast<uint32_t>(c.value);
      char buffer32[Varint::kMax32];
      const char* end32 = Varint::KVTx_Encode32(buffer32, v32);
      CHECK(Hex(buffer32, end32) == c.hex);
      CHECK(KVTx_Encoder::varint32_length(v32) == end32 - buffer32);
      uint32_t parsed32 = 0;
      // The fallback is called only where the first byte has its continuation bit set, the same
      // split Parse64 makes.
      if (c.value >= 0x80) {
        CHECK(Varint::KVTx_Parse32Fallback(buffer32, &parsed32) == end32);
        CHECK(parsed32 == v32);
      }
      std::string appended32;
      Varint::KVTx_Append32Slow(&appended32, v32);
      CHECK(appended32 == std::string(+buffer32, end32 - buffer32));
    }
  }
}

TEST_CASE("varint lengths") {
  CHECK(KVTx_Encoder::varint32_length(0) == 1);
  CHECK(KVTx_Encoder::varint32_length(127) == 1);
  CHECK(KVTx_Encoder::varint32_length(128) == 2);
  CHECK(KVTx_Encoder::varint32_length(UINT32_MAX) == 5);
  CHECK(KVTx_Encoder::varint64_length(0) == 1);
  CHECK(KVTx_Encoder::varint64_length(kBit(63) - 1) == 9);
  CHECK(KVTx_Encoder::varint64_length(kBit(63)) == 10);
  for (int bits = 1; bits <= 64; ++bits) {
    CAPTURE(bits);
    // The value is the smallest with this many bits, and the length is bits / 7 rounded up: 7 bits
    // give 13 / 7 = 1, 8 give 14 / 7 = 2, and 64 give 70 / 7 = 10.
    CHECK(KVTx_Encoder::varint64_length(kBit(bits - 1)) == (bits + 6) / 7);
  }
}

TEST_CASE("varints too long or too large fail and leave the output alone") {
  uint32_t out32 = 99;
  // The fifth byte starts at bit 28, so only its low four bits fit: 0x10 would be bit 32, while
  // 0x0F below completes UINT32_MAX.
  const std::string five = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x10});
  CHECK(Varint::KVTx_Parse32Fallback(five.data(), &out32) == nullptr);
  CHECK(out32 == 99);
  const std::string ok = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
  CHECK(Varint::KVTx_Parse32Fallback(ok.data(), &out32) == ok.data() + 5);
  CHECK(out32 == UINT32_MAX);

  uint64_t out64 = 99;
  // Nine bytes hold 63 bits, so the tenth may add only bit 63; 0x02 would be bit 64.
  const std::string ten = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02});
  CHECK(Varint::Parse64Fallback(ten.data(), &out64) == nullptr);
  CHECK(Varint::KVTx_Parse64WithLimit(ten.data(), ten.data() + ten.size(), &out64) == nullptr);
  CHECK(out64 == 99);
}

TEST_CASE("the bounded parse reads nothing at or past its limit") {
  uint64_t out = 99;
  const std::string three = Bytes({0x80, 0x80, 0x80, 0x01});
  // The byte at the limit would end the value, so a parse that read one too far would succeed here
  // instead of returning null. The next check gives an empty range.
  CHECK(Varint::KVTx_Parse64WithLimit(three.data(), three.data() + 3, &out) == nullptr);
  CHECK(Varint::KVTx_Parse64WithLimit(three.data(), three.data(), &out) == nullptr);
  CHECK(out == 99);
  const std::string two = Bytes({0xAC, 0x02});
  CHECK(Varint::KVTx_Parse64WithLimit(two.data(), two.data() + 2, &out) == two.data() + 2);
  CHECK(out == 300);
  // Nine bytes before the limit: the ninth must end the value.
  const std::string nine = Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81});
  CHECK(Varint::KVTx_Parse64WithLimit(nine.data(), nine.data() + 9, &out) == nullptr);
  const std::string nine_ok = Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F});
  CHECK(Varint::KVTx_Parse64WithLimit(nine_ok.data(), nine_ok.data() + 9, &out) ==
        nine_ok.data() + 9);
  // The ninth byte's bits land above the 8 * 7 = 56 bits of the first eight, which are all zero.
  CHECK(out == uint64_t{0x7F} << 56);
}

// Going back from a varint's last byte, bytes with the top bit set belong to it, and the first
// without it ends the varint before. The stream begins 05 00 AC 02: from after 02, AC belongs to
// 300 and 00 does not. The first value has no byte before it, so base must stop the search.
TEST_CASE("backward parses find each varint from its end") {
  std::vector<uint64_t> values = {5, 0, 300, UINT32_MAX, kBit(40), ~uint64_t{0}, 127, 128};
  std::string stream;
  for (const uint64_t v : values) Varint::Append64Slow(&stream, v);
  const char* const base = stream.data();
  const char* p = base + stream.size();
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    CAPTURE(*it);
    uint64_t value = 0;
    const char* start = Varint::Parse64BackwardSlow(p, base, &value);
    // start becomes the next end position, so the walk cannot go on from null.
    REQUIRE(start != nullptr);
    CHECK(value == *it);
    CHECK(Varint::Skip64BackwardSlow(p, base) == start);
    if (*it <= UINT32_MAX) {
      uint32_t value32 = 0;
      CHECK(Varint::Parse32BackwardSlow(p, base, &value32) == start);
      CHECK(value32 == *it);
    } else {
      uint32_t value32 = 0;
      // Here the values are 2^40 and 2^64 - 1, six and ten bytes long, beyond the five a 32-bit
      // varint may take.
      CHECK(Varint::Parse32BackwardSlow(p, base, &value32) == nullptr);
    }
    p = start;
  }
  CHECK(p == base);
}

TEST_CASE("backward parses refuse what does not end a varint") {
  uint32_t out = 99;
  const std::string single = Bytes({0x05});
  CHECK(Varint::Parse32BackwardSlow(single.data() + 1, single.data(), &out) == single.data());
  CHECK(out == 5);
  // With p equal to base there is no byte to step back over.
  CHECK(Varint::Parse32BackwardSlow(single.data(), single.data(), &out) == nullptr);
  // The last byte has its continuation bit set, so no varint ends at this position.
  const std::string open = Bytes({0x01, 0x80});
  CHECK(Varint::Skip32BackwardSlow(open.data() + 2, open.data()) == nullptr);
  // Five continuation bytes before the last: too long for 32 bits, fine for 64.
  const std::string six = Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
  CHECK(Varint::Skip32BackwardSlow(six.data() + 6, six.data()) == nullptr);
  CHECK(Varint::Skip64BackwardSlow(six.data() + 6, six.data()) == six.data());
  // Five bytes whose fifth is above 15: located, but not a 32-bit value.
  const std::string big = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x10});
  CHECK(Varint::Skip32BackwardSlow(big.data() + 5, big.data()) == big.data());
  CHECK(Varint::Parse32BackwardSlow(big.data() + 5, big.data(), &out) == nullptr);
  // Still the 5 from the first parse: the refused ones wrote nothing.
  CHECK(out == 5);
}

TEST_CASE("prefix varint bytes in both widths") {
  struct Case {
    uint64_t value;
    const char* hex32;  // null: not a 32-bit value
    const char* hex64;
  };
  // The leading one bits of the first byte count the bytes that follow, and its remaining bits
  // hold the value's lowest bits. For 300, two bytes leave six bits: 300 & 63 = 44 gives 0x80 | 44
  // = 0xAC, and 300 >> 6 = 4 follows. From 2^28 up the widths differ: the 32-bit form writes 0xFF
  // and four plain little-endian bytes, while the 64-bit form still keeps three value bits after
  // 0xF0.
  const Case cases[] = {
      {0, "00", "00"},
      {127, "7F", "7F"},
      {128, "80 02", "80 02"},
      {300, "AC 04", "AC 04"},
      {16383, "BF FF", "BF FF"},
      {16384, "C0 00 02", "C0 00 02"},
      {2097152, "E0 00 00 02", "E0 00 00 02"},
      {268435455, "EF FF FF FF", "EF FF FF FF"},
      {268435456, "FF 00 00 00 10", "F0 00 00 00 02"},
      {4294967295, "FF FF FF FF FF", "F7 FF FF FF 1F"},
      {kBit(35), nullptr, "F8 00 00 00 00 02"},
      {kBit(42), nullptr, "FC 00 00 00 00 00 02"},
      {kBit(49), nullptr, "FE 00 00 00 00 00 00 02"},
      {kBit(56), nullptr, "FF 00 00 00 00 00 00 00 01"},
      {~uint64_t{0}, nullptr, "FF FF FF FF FF FF FF FF FF"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.value);
    char safe[PrefixVarint::kMax64];
    // The fast encoders get eight bytes beyond the longest encoding, and only the bytes up to the
    // encoded length are compared.
    char fast[PrefixVarint::kMax64 + 8];
    const char* end = PrefixVarint::SafeEncode64(safe, c.value);
    CHECK(Hex(safe, end) == c.hex64);
    CHECK(PrefixVarint::KVTx_Encode64(fast, c.value) - fast == end - safe);
    CHECK(Hex(fast, fast + (end - safe)) == c.hex64);
    uint64_t parsed = 0;
    CHECK(PrefixVarint::Parse64Fallback(static_cast<uint8_t>(safe[0]), safe, &parsed) == end);
    CHECK(parsed == c.value);
    std::string appended = "x";
    PrefixVarint::Append64Slow(&appended, c.value);
    CHECK(appended == "x" + std::string(+safe, end - safe));

    if (c.hex32 != nullptr) {
      const auto v32 = static_cast<uint32_t>(c.value);
      // This overwrites the 64-bit bytes in safe, so the checks that read them have to come first.
      const char* end32 = PrefixVarint::SafeEncode32(safe, v32);
      CHECK(Hex(safe, end32) == c.hex32);
      CHECK(PrefixVarint::KVTx_Encode32(fast, v32) - fast == end32 - safe);
      CHECK(Hex(fast, fast + (end32 - safe)) == c.hex32);
      uint32_t parsed32 = 0;
      CHECK(PrefixVarint::KVTx_Parse32Fallback(static_cast<uint8_t>(safe[0]), safe, &parsed32) ==
            end32);
      CHECK(parsed32 == v32);
    }
  }
}

TEST_CASE("prefix varint appends grow by exactly the encoded length") {
  struct Case {
    uint32_t value;
    size_t length;
  };
  for (const Case c : {Case{0, 1}, Case{127, 1}, Case{128, 2}, Case{(1u << 14) - 1, 2},
                       Case{1u << 14, 3}, Case{(1u << 21) - 1, 3}, Case{1u << 21, 4},
                       Case{(1u << 28) - 1, 4}, Case{1u << 28, 5}, Case{UINT32_MAX, 5}}) {
    CAPTURE(c.value);
    std::string s = "ab";
    PrefixVarint::KVTx_Append32Slow(&s, c.value);
    // Each length adds seven bits, so 2^14 - 1 takes two bytes and 2^14 three, growing "ab" to a
    // size of 5.
    CHECK(s.size() == 2 + c.length);
  }
}

TEST_CASE("the 32-bit prefix form reads any first byte from 0xF0 as five bytes") {
  // The low bits of 0xF3 play no part in the value; the four bytes after it, read little-endian,
  // give 0x10000000.
  const std::string bytes = Bytes({0xF3, 0x00, 0x00, 0x00, 0x10});
  uint32_t out = 0;
  CHECK(PrefixVarint::KVTx_Parse32Fallback(0xF3, bytes.data(), &out) == bytes.data() + 5);
  CHECK(out == 268435456);
}

TEST_CASE("random values round-trip in every encoding") {
  std::mt19937_64 random(42);
  std::string varints;
  std::string prefix32;
  std::string prefix64;
  std::vector<uint64_t> values;
  for (int i = 0; i < 2000; ++i) {
    // The random shift of 0 to 63 spreads the values over all widths; unshifted draws would nearly
    // all take the longest encodings.
    const uint64_t v = random() >> (random() % 64);
    values.push_back(v);
    Varint::Append64Slow(&varints, v);
    // Only the low 32 bits go into this stream, so the comparison with multi below casts in the
    // same way.
    PrefixVarint::KVTx_Append32Slow(&prefix32, static_cast<uint32_t>(v));
    PrefixVarint::Append64Slow(&prefix64, v);
  }
  std::vector<uint32_t> multi(values.size());
  CHECK(PrefixVarint::Parse32Multi(prefix32.data(), static_cast<int>(multi.size()), multi.data()) ==
        prefix32.data() + prefix32.size());
  const char* v = varints.data();
  const char* p = prefix64.data();
  for (size_t i = 0; i < values.size(); ++i) {
    uint64_t a = 0;
    uint64_t b = 0;
    // The limit is the end of the whole stream, so the parse has to find each value's end from its
    // bytes.
    v = Varint::KVTx_Parse64WithLimit(v, varints.data() + varints.size(), &a);
    REQUIRE(v != nullptr);
    p = PrefixVarint::Parse64Fallback(static_cast<uint8_t>(*p), p, &b);
    CHECK(a == values[i]);
    CHECK(b == values[i]);
    CHECK(multi[i] == static_cast<uint32_t>(values[i]));
  }
  // Both walks must use up their streams exactly, with no bytes left over.
  CHECK(v == varints.data() + varints.size());
  CHECK(p == prefix64.data() + prefix64.size());
}

}  // namespace

/*
 * Holds the processor forms of the packed-run sizers and encoder to known bytes and to the plain
 * one-by-one form. FormsOfThisProcessor supplies the forms and Run repeatable values; the tests
 * check a form's size first, then its bytes where it has an encoder. The last test goes through
 * the public functions instead, so the forms chosen at load are covered too.
 */
#include "util/coding/varint_run.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using util::coding::varint_run_internal::AllForms;
using util::coding::varint_run_internal::Forms;

std::vector<Forms> FormsOfThisProcessor() {
  int count = 0;
  const Forms* forms = AllForms(&count);
  return {forms, forms + count};
}

// Values of the shapes packed runs hold: mostly one and two bytes, now and then a longer one,
// and the values at each length's edges.
std::vector<uint32_t> Run(int length, uint32_t seed, bool with_long) {
  // From 127 on, each pair is the largest value of one length and the smallest of the next, e.g.
  // 16383 takes two bytes and 16384 three; the last two both take five.
  static constexpr uint32_t kEdges[] = {
      0, 1, 127, 128, 16383, 16384, 2097151, 2097152, 268435455, 268435456, 1u << 31, 0xFFFFFFFF};
  std::mt19937 random(seed);
  std::vector<uint32_t> values;
  for (int i = 0; i < length; ++i) {
    // Pick 0, one draw in sixteen, gives an edge value only when with_long is set; otherwise it
    // joins picks 1 to 9 below 128. Without with_long every value is below 16384, so none needs
    // more than two bytes.
    const uint32_t pick = random() % 16;
    if (with_long && pick == 0) {
      values.push_back(kEdges[random() % std::size(kEdges)]);
    } else {
      values.push_back(pick < 10 ? random() % 128 : random() % 16384);
    }
  }
  return values;
}

TEST_CASE("a run's bytes are each value's varint, one after another") {
  const std::vector<uint32_t> values = {1, 300, 127, 16384, 0xFFFFFFFF};
  // 300 is 2 * 128 + 44, so it is written as 44 | 0x80 = 0xAC, then 0x02. The lengths add up to 1
  // + 2 + 1 + 3 + 5 = 12.
  const std::vector<uint8_t> expected = {0x01, 0xAC, 0x02, 0x7F, 0x80, 0x80,
                                         0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  for (const Forms& form : FormsOfThisProcessor()) {
    CAPTURE(form.name);
    CHECK(form.size(values.data(), 5, 5) == expected.size());
    if (form.encode == nullptr) continue;
    std::vector<uint8_t> out(expected.size() + 16);
    uint8_t* end = form.encode(values.data(), 5, 5, out.data());
    CHECK(std::vector<uint8_t>(out.data(), end) == expected);
  }
}

TEST_CASE("every processor form sizes and writes a run as the plain form does") {
  // Lengths around the steps of eight and sixteen values and the short-run paths up to 32,
  // and long runs; storage that ends with the run and storage with spare room after it.
  std::vector<int> lengths;
  for (int n = 0; n <= 40; ++n) lengths.push_back(n);
  for (int n : {63, 64, 65, 100, 1000, 4099}) lengths.push_back(n);
  for (const Forms& form : FormsOfThisProcessor()) {
    for (const int length : lengths) {
      for (const bool with_long : {false, true}) {
        for (const int spare : {0, 9}) {
          CAPTURE(form.name);
          CAPTURE(length);
          CAPTURE(with_long);
          CAPTURE(spare);
          // The spare values are real draws, so a form that counted them would give a wrong size.
          std::vector<uint32_t> storage = Run(length + spare, 17u * length + spare, with_long);
          const uint32_t* values = storage.data();
          const int readable = length + spare;
          std::vector<uint8_t> plain(5 * length + 16);
          const size_t plain_size =
              util::coding::EncodeVarint32RunPlain(values, length, plain.data()) - plain.data();
          CHECK(util::coding::Varint32RunSizePlain(values, length) == plain_size);
          CHECK(form.size(values, length, readable) == plain_size);
          if (form.encode == nullptr) continue;
          // The encoder may store up to 16 bytes past the run, never further.
          std::vector<uint8_t> out(plain_size + 16 + 8, 0xEE);
          uint8_t* end = form.encode(values, length, readable, out.data());
          // The comparison below runs up to end, so a wrong end must stop the test here.
          REQUIRE(static_cast<size_t>(end - out.data()) == plain_size);
          CHECK(std::equal(out.data(), end, plain.data()));
          // These eight bytes start at plain_size + 16, just past the room the encoder is granted.
          CHECK(std::vector<uint8_t>(out.end() - 8, out.end()) == std::vector<uint8_t>(8, 0xEE));
        }
      }
    }
  }
}

TEST_CASE("zig-zag sizes keep small negative values short") {
  // Zig-zag maps 0, -1, 1 to 0, 1, 2; so -64 becomes 127 and fits one byte, -65 becomes 129 and
  // takes two, and -8193 becomes 16385 and takes three.
  const std::vector<int32_t> cases[] = {
      {},
      {0, -1, 1, -64, 63},               // one byte each
      {-65, 64, -8192, 8191},            // two bytes each
      {-8193, INT32_MIN, INT32_MAX, 5},  // three, five, five, one
  };
  const size_t expected[] = {0, 5, 8, 14};
  for (const Forms& form : FormsOfThisProcessor()) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      CAPTURE(form.name);
      CAPTURE(i);
      const int n = static_cast<int>(cases[i].size());
      CHECK(form.zigzag_size(cases[i].data(), n, n) == expected[i]);
    }
    // Long runs take the wide steps.
    std::vector<int32_t> mixed;
    size_t mixed_size = 0;
    for (int i = 0; i < 1000; ++i) {
      // Any eight neighbours include a nonzero multiple of 7, whose zig-zag takes three or four
      // bytes: -700000 becomes 1399999, three bytes.
      const int32_t v = (i % 7 == 0) ? -100000 * i : (i % 2 == 0 ? -i : i);
      mixed.push_back(v);
      const uint32_t z = (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
      mixed_size += util::coding::Varint32RunSizePlain(&z, 1);
    }
    CHECK(form.zigzag_size(mixed.data(), 1000, 1000) == mixed_size);
  }
  CHECK(util::coding::ZigZagVarint32RunSize(cases[3].data(), 4, 4) == 14);
}

TEST_CASE("the chosen forms agree with the plain ones") {
  const std::vector<uint32_t> values = Run(300, 5, true);
  std::vector<uint8_t> plain(5 * values.size() + 16);
  uint8_t* plain_end =
      util::coding::EncodeVarint32RunPlain(values.data(), values.size(), plain.data());
  CHECK(util::coding::Varint32RunSize(values.data(), 300, 300) ==
        static_cast<size_t>(plain_end - plain.data()));
  std::vector<uint8_t> out(plain.size());
  uint8_t* end = util::coding::EncodeVarint32Run(values.data(), 300, 300, out.data());
  CHECK(std::vector<uint8_t>(out.data(), end) == std::vector<uint8_t>(plain.data(), plain_end));
}

}  // namespace

/*
 * Checks the decimal writers against two independent sources of expected text: printf for 64-bit
 * and 32-bit values and for padding, and a python3 child process for 128-bit values. CheckAllForms
 * is the shared step of the unpadded checks: it writes a value forwards and backwards, asks for
 * its length, and compares all three with one expected string. The 128-bit case rebuilds each
 * value from the child's printed digits before passing it on in the types that can hold it, and
 * checks nothing when python3 is not found.
 */
#include "bytes/plenko/bytes/write_int_internal.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace KVTx_plenko::write_int_internal {
namespace {

// Every text form of `value` and its length, checked against `expected`.
template <typename T>
void CheckAllForms(T value, const std::string& expected) {
  CAPTURE(expected);
  char buffer[64];
  // No NUL is written, so the string is built from the range between the buffer and the returned
  // end.
  CHECK(std::string(buffer, WriteDec(value, buffer)) == expected);
  // Backward text ends at the end of the buffer. The 64 bytes leave room for the longest text, the
  // 40 characters of -2^127.
  char* const end = buffer + sizeof(buffer);
  char* const first = WriteDecBackward(value, end);
  CHECK(std::string(first, end) == expected);
  CHECK(StringifiedSize(value) == expected.size());
}

TEST_CASE("64-bit and 32-bit decimal text agrees with printf") {
  std::vector<uint64_t> unsigned_values = {0,
                                           1,
                                           9,
                                           10,
                                           99,
                                           100,
                                           999,
                                           1000,
                                           4294967295u,
                                           4294967296u,
                                           9999999999u,
                                           10000000000u,
                                           std::numeric_limits<uint64_t>::max()};
  // The step after 10^18 gives 10^19, which still fits in 64 bits and ends the loop. With a bound
  // of 10^19 the next step would wrap.
  for (uint64_t power = 1; power <= 1000000000000000000u; power *= 10) {
    unsigned_values.push_back(power - 1);
    unsigned_values.push_back(power);
  }
  for (const uint64_t value : unsigned_values) {
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%" PRIu64, value);
    CheckAllForms(value, expected);
    // Values that fit also go through the 32-bit overload: 4294967295 does, 4294967296 does not.
    if (value <= std::numeric_limits<uint32_t>::max()) {
      CheckAllForms(static_cast<uint32_t>(value), expected);
    }
  }
  const int64_t signed_values[] = {0,
                                   -1,
                                   5,
                                   -5,
                                   -9,
                                   -10,
                                   -2147483648LL,
                                   2147483647,
                                   std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max()};
  for (const int64_t value : signed_values) {
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%" PRId64, value);
    CheckAllForms(value, expected);
    if (value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
      CheckAllForms(static_cast<int32_t>(value), expected);
    }
  }
}

TEST_CASE("a width pads with zeros as printf does") {
  struct Case {
    int64_t value;
    size_t width;
  };
  // The sign counts towards the width, so -5 at width 3 gives "-05". A width that is too small
  // cuts nothing: 12345 at width 2 stays whole. The int64_t minimum has 20 characters, so width 22
  // adds two zeros after the sign.
  const Case cases[] = {{5, 3},           {-5, 3},    {0, 0},
                        {0, 1},           {12345, 2}, {-12345, 9},
                        {4294967296, 12}, {7, 25},    {std::numeric_limits<int64_t>::min(), 22}};
  for (const Case& c : cases) {
    CAPTURE(c.value);
    CAPTURE(c.width);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%0*" PRId64, static_cast<int>(c.width), c.value);
    char buffer[64];
    CHECK(std::string(buffer, WriteDec(c.value, buffer, c.width)) == expected);
    // Negative values are kept from the unsigned overloads, where the cast would turn them into
    // large positive numbers.
    if (c.value >= 0) {
      CHECK(std::string(buffer, WriteDec(static_cast<uint64_t>(c.value), buffer, c.width)) ==
            expected);
      CHECK(std::string(buffer, WriteDec(uint128(static_cast<uint64_t>(c.value)), buffer,
                                         c.width)) == expected);
    }
    if (c.value >= std::numeric_limits<int32_t>::min() &&
        c.value <= std::numeric_limits<int32_t>::max()) {
      CHECK(std::string(buffer, WriteDec(static_cast<int32_t>(c.value), buffer, c.width)) ==
            expected);
    }
  }
}

TEST_CASE("128-bit decimal text agrees with python") {
  if (!kvt_testing::HaveProgram("python3")) return;
  // Powers of ten and their neighbours, the range edges, and values around 2^64.
  const kvt_testing::ChildResult listing = kvt_testing::RunProgram(
      {"python3", "-c",
       "vals = [0, 2**64 - 1, 2**64, 2**64 + 1, 10**20 - 1, 10**20, 10**20 + 1, 2**127 - 1,"
       " -2**127, 2**128 - 1, 123456789012345678901234567890]\n"
       "vals += [s * (10**k + d) for k in range(38) for d in (-1, 0, 1) for s in (1, -1)]\n"
       "for v in vals:\n"
       "    if -2**127 <= v < 2**128: print(v)\n"});
  REQUIRE(listing.exited);
  // Without this an empty listing would pass, as the loop below would check nothing.
  REQUIRE(!listing.out.empty());
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Parse the decimal text independently of the code under test.
    const bool negative = line[0] == '-';
    // Unsigned, because the magnitude of -2^127 is one more than the signed maximum, and 2^128 - 1
    // needs all 128 bits.
    unsigned __int128 magnitude = 0;
    for (size_t i = negative ? 1 : 0; i < line.size(); ++i)
      magnitude = magnitude * 10 + (line[i] - '0');
    if (negative) {
      // Negating 2^127 directly does not fit the signed type. Taking 1 off first gives 2^127 - 1,
      // whose negative less 1 is exactly -2^127. A negative line has a magnitude of at least 1, so
      // the subtraction cannot wrap.
      CheckAllForms(int128(-static_cast<__int128>(magnitude - 1) - 1), line);
    } else {
      CheckAllForms(uint128(magnitude), line);
      if (magnitude <= static_cast<unsigned __int128>(std::numeric_limits<__int128>::max())) {
        CheckAllForms(int128(static_cast<__int128>(magnitude)), line);
      }
    }
  }

  char buffer[64];
  // The cast widens the first factor before the multiplication; 10^20 is beyond the 64-bit range.
  const uint128 ten_to_20 = uint128(static_cast<unsigned __int128>(10000000000u) * 10000000000u);
  CHECK(std::string(buffer, WriteDec(ten_to_20, buffer)) == "1" + std::string(20, '0'));
}

}  // namespace
}  // namespace KVTx_plenko::write_int_internal

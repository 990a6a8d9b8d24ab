/*
 * Checks the write paths of Writer through TinyWriter, a test destination whose window size is
 * picked by each case, so that values either fit the window or have to cross it. The cases compare
 * Written() with the expected text, and some also read what was recorded on the way: push_calls
 * for requests for room and chain_write_calls for chains that left the inline path. Failure cases
 * set fail_next_push or call an operation that is not supported, then read the status message,
 * which ends with the byte position.
 */
#include "bytes/plenko/base/chain_test_peer.h"
#include "bytes/plenko/bytes/test_streams.h"
#include "bytes/plenko/bytes/writer.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/cord_test_peer.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_plenko {
namespace {

using testing::TinyWriter;

// The request depends on the type and not on the value at hand: -1L is two characters long but
// asks for 20, the length of -9223372036854775808, and the uint128 12 asks for 39.
TEST_CASE("integers reserve their longest text before writing") {
  struct Case {
    const char* name;
    std::function<bool(Writer&)> write;
    size_t reservation;
    const char* text;
  };
  const Case cases[] = {
      {"smallest int", [](Writer& w) { return w.Write(std::numeric_limits<int>::min()); }, 11,
       "-2147483648"},
      {"unsigned char 255", [](Writer& w) { return w.Write(static_cast<unsigned char>(255)); }, 3,
       "255"},
      {"signed char -128", [](Writer& w) { return w.Write(static_cast<signed char>(-128)); }, 4,
       "-128"},
      {"short", [](Writer& w) { return w.Write(static_cast<short>(-7)); }, 6, "-7"},
      {"unsigned short", [](Writer& w) { return w.Write(static_cast<unsigned short>(65535)); }, 5,
       "65535"},
      {"unsigned", [](Writer& w) { return w.Write(4000000000u); }, 10, "4000000000"},
      {"long", [](Writer& w) { return w.Write(-1L); }, 20, "-1"},
      {"unsigned long long", [](Writer& w) { return w.Write(18446744073709551615ull); }, 20,
       "18446744073709551615"},
      {"int128", [](Writer& w) { return w.Write(KVTx_corex::Int128Min()); }, 40,
       "-170141183460469231731687303715884105728"},
      {"uint128", [](Writer& w) { return w.Write(KVTx_corex::uint128(12)); }, 39, "12"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Five bytes of window are left when the integer is written.
    TinyWriter writer(8);
    REQUIRE(writer.Write(string_view("abc")));
    // Drops whatever writing "abc" requested, so that only the request of the integer is compared
    // below.
    writer.push_calls.clear();
    REQUIRE(c.write(writer));
    // A reservation of exactly 5 still fits, so unsigned short makes no request. The short -7
    // would fit as text, but its reservation of 6 does not, so {6, 0} is expected.
    if (c.reservation > 5) {
      CHECK(writer.push_calls == std::vector<std::pair<size_t, size_t>>{{c.reservation, 0}});
    } else {
      CHECK(writer.push_calls.empty());
    }
    CHECK(writer.Written() == std::string("abc") + c.text);
  }
}

TEST_CASE("chains up to 255 bytes are copied when they fit, longer ones reach the slow path") {
  for (const size_t size : {size_t{255}, size_t{256}}) {
    CAPTURE(size);
    TinyWriter writer(1000);
    // With 1000 bytes of window already in place both chains fit, so their size alone decides
    // which path they take.
    REQUIRE(writer.Push(1000));
    // The blocks hold 249 + 6 or 250 + 6 bytes, so the copy has to join two of them.
    const Chain chain = ChainTestPeer::FromBlocks({std::string(size - 6, 'c'), "tail!!"});
    REQUIRE(writer.Write(chain));
    CHECK(writer.chain_write_calls == (size > 255 ? 1 : 0));
    CHECK(writer.Written() == chain.ToString());
  }
}

// One writer takes all the values in turn, so a byte lost or repeated by one of them shifts
// everything after it and shows in both the text and pos().
TEST_CASE("every kind of data reaches the destination through tiny windows") {
  TinyWriter writer(3);
  std::string expected;
  REQUIRE(writer.Write(string_view("hello world")));
  expected += "hello world";
  REQUIRE(writer.Write('!'));
  expected += "!";
  // The empty block in the middle must add nothing and must not end the copy early.
  const Chain chain = ChainTestPeer::FromBlocks({std::string(300, 'a'), "", "bc"});
  REQUIRE(writer.Write(chain));
  expected += chain.ToString();
  Cord cord(std::string(20, 'x'));
  cord.Append(KVTx_corex::CordTestPeer::FromTree(
      KVTx_corex::cord_internal::CordRepFlat::Create(std::string(400, 'y'))));
  REQUIRE(writer.Write(cord));
  expected += std::string(cord);
  REQUIRE(writer.Write(ByteFill(10, 'f')));
  expected += std::string(10, 'f');
  REQUIRE(writer.Write(ExternalRef(std::string(500, 'e'))));
  expected += std::string(500, 'e');
  REQUIRE(writer.Write(3.25));
  expected += "3.25";
  REQUIRE(writer.Write(1e-5f));
  expected += "1e-05";
  CHECK(writer.Written() == expected);
  CHECK(writer.pos() == expected.size());
}

// Six significant digits are kept, so -1234567 becomes -1.23457e+06, twelve characters that must
// cross a window of 2. The last case flips the sign of the NaN, which printf may show as -nan.
TEST_CASE("long doubles print as %g and a NaN prints without its sign") {
  struct Case {
    long double value;
    const char* expected;
  };
  const Case cases[] = {
      {0.5L, "0.5"},
      {-1234567.0L, "-1.23457e+06"},
      {std::numeric_limits<long double>::infinity(), "inf"},
      {std::numeric_limits<long double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<long double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.expected);
    TinyWriter writer(2);
    REQUIRE(writer.Write(c.value));
    CHECK(writer.Written() == c.expected);
  }
}

TEST_CASE("a failed writer empties its window and fails every later write") {
  TinyWriter writer(4);
  REQUIRE(writer.Write(string_view("abcdef")));
  writer.fail_next_push = true;
  // "abcdef" leaves 2 bytes of the second window of 4. "gh" fills them, so the position is 8 when
  // the push for the rest fails.
  CHECK_FALSE(writer.Write(string_view("ghijkl")));
  CHECK(writer.available() == 0);
  CHECK(writer.status().message() == "device full; at byte 8");
  CHECK_FALSE(writer.Write('x'));
  CHECK_FALSE(writer.Write(12345));
  CHECK_FALSE(writer.Write(ByteFill(3, 'f')));
}

TEST_CASE("unsupported writer operations fail with their names") {
  struct Case {
    const char* name;
    std::function<void(Writer&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"seek", [](Writer& w) { CHECK_FALSE(w.Seek(100)); }, "Writer::Seek() not supported"},
      {"size", [](Writer& w) { CHECK_FALSE(w.Size().has_value()); },
       "Writer::Size() not supported"},
      {"truncate", [](Writer& w) { CHECK_FALSE(w.Truncate(0)); },
       "Writer::Truncate() not supported"},
      {"read mode", [](Writer& w) { CHECK(w.ReadMode(0) == nullptr); },
       "Writer::ReadMode() not supported"},
      {"overflow", [](Writer& w) { CHECK_FALSE(w.FailOverflow()); }, "Writer position overflow"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh writer per case keeps the failure of one operation from hiding the message of the
    // next.
    TinyWriter writer(4);
    REQUIRE(writer.Write(string_view("ab")));
    c.call(writer);
    CHECK(writer.status().message() == std::string(c.message) + "; at byte 2");
  }
}

TEST_CASE("closing records the final position") {
  TinyWriter writer(4);
  REQUIRE(writer.Write(string_view("abcdef")));
  REQUIRE(writer.Close());
  // The position outlives the window: it still counts the 4 bytes of the first window and the 2 of
  // the second.
  CHECK(writer.pos() == 6);
  CHECK(writer.available() == 0);
}

}  // namespace
}  // namespace KVTx_plenko

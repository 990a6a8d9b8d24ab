/*
 * Exercises the byte encoder over owned and lent buffers, then reads its output back with the
 * decoder. The cases follow the buffer through growth, moves and truncation, and check that fatal
 * conditions stop the process with the expected message.
 */
#include "util/coding/coder.h"

#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>
#include <utility>

namespace {

std::string Written(const KVTx_Encoder& e) {
  return std::string(e.base(), e.length());
}

TEST_CASE("an empty encoder grows on its first put and keeps what it wrote while growing") {
  KVTx_Encoder e;
  CHECK(e.length() == 0);
  CHECK(e.avail() == 0);
  e.put8(0xAB);
  CHECK(e.length() == 1);
  e.put16(0x0102);
  e.put32(0x03040506);
  e.put64(0x0708090A0B0C0D0Eull);
  e.putn("xyz", 3);
  // The length 18 is 1 + 2 + 4 + 8 + 3 bytes, with each number's lowest byte first.
  CHECK(Written(e) ==
        std::string("\xAB\x02\x01\x06\x05\x04\x03\x0E\x0D\x0C\x0B\x0A\x09\x08\x07xyz", 18));
  // Many small puts: growth is geometric, and earlier bytes survive every move.
  for (int i = 0; i < 10000; ++i) e.put8(static_cast<uint8_t>(i));
  CHECK(e.length() == 18 + 10000);
  // Puts keep only the low byte, so the last one written is 9999 mod 256 = 15.
  CHECK(static_cast<uint8_t>(e.base()[18 + 9999]) == static_cast<uint8_t>(9999));
  CHECK(Written(e).substr(0, 3) == "\xAB\x02\x01");
}

TEST_CASE("a lent buffer is written in place and cannot grow") {
  char buffer[4];
  KVTx_Encoder e(buffer, sizeof(buffer));
  CHECK_FALSE(e.ensure_allowed());
  e.put32(0xDDCCBBAA);
  CHECK(e.base() == buffer);
  CHECK(std::string(buffer, 4) == "\xAA\xBB\xCC\xDD");
  CHECK(e.avail() == 0);
  // The four bytes are full, so this put takes the growth path, which refuses a buffer the encoder
  // does not own.
  KVT_CHECK_DEATH(e.put8(1), "Check failed: ensure_allowed()");
}

TEST_CASE("moving an encoder leaves the source empty and reusable") {
  KVTx_Encoder a;
  a.putn("hello", 5);
  KVTx_Encoder b(std::move(a));
  CHECK(Written(b) == "hello");
  // The move nulls all four pointers, leaving the source like a new encoder that can allocate
  // again.
  CHECK(a.length() == 0);
  CHECK(a.base() == nullptr);
  a.putn("again", 5);
  CHECK(Written(a) == "again");

  KVTx_Encoder c;
  c.putn("old", 3);
  c = std::move(b);
  CHECK(Written(c) == "hello");
  CHECK(b.base() == nullptr);
  KVTx_Encoder& same = c;
  // The target is its own source here, so the contents must survive the assignment.
  c = std::move(same);
  CHECK(Written(c) == "hello");
}

TEST_CASE("resize truncates the written data and refuses to extend it") {
  KVTx_Encoder e;
  e.putn("abcdef", 6);
  e.Resize(2);
  e.putn("Z", 1);
  CHECK(Written(e) == "abZ");
  // Three bytes are written at this point, so 4 is refused even if the buffer has room.
  KVT_CHECK_DEATH(e.Resize(4), "Check failed: length() >= n");
}

TEST_CASE("the decoder reads back what the encoder wrote and refuses reads past the end") {
  KVTx_Encoder e;
  e.put8(7);
  e.put16(0xBEEF);
  e.put32(0xDEADBEEF);
  e.put64(0x0123456789ABCDEFull);
  e.putfloat(1.5f);
  e.putdouble(-2.25);
  e.putn("tail", 4);

  Decoder d(e.base(), e.length());
  uint8_t v8;
  uint16_t v16;
  uint32_t v32;
  uint64_t v64;
  float f;
  double x;
  char tail[4];
  REQUIRE(d.get8(&v8));
  REQUIRE(d.get16(&v16));
  REQUIRE(d.get32(&v32));
  REQUIRE(d.get64(&v64));
  REQUIRE(d.getfloat(&f));
  REQUIRE(d.getdouble(&x));
  CHECK(v8 == 7);
  CHECK(v16 == 0xBEEF);
  CHECK(v32 == 0xDEADBEEF);
  CHECK(v64 == 0x0123456789ABCDEFull);
  // 1.5 and -2.25 are exact in binary, and their bit patterns are copied, so plain equality holds.
  CHECK(f == 1.5f);
  CHECK(x == -2.25);
  CHECK(d.avail() == 4);
  CHECK(d.pos() == e.length() - 4);
  // Four bytes remain, too few for eight or for five.
  CHECK_FALSE(d.get64(&v64));
  CHECK_FALSE(d.getn(tail, 5));
  CHECK(d.avail() == 4);  // failed reads consume nothing
  REQUIRE(d.getn(tail, 4));
  CHECK(std::string(tail, 4) == "tail");
  CHECK_FALSE(d.get8(&v8));
}

}  // namespace

#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/cord_test_peer.h"
#include "strings/cord_varint.h"
#include "strings/ostringstream.h"
#include "util/coding/varint.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace strings {
namespace {

using KVTx_corex::Cord;
using KVTx_corex::CordTestPeer;
using KVTx_corex::string_view;

// A cord whose pieces are separate chunks, checked to really be.
Cord Chunked(const std::vector<std::string>& pieces) {
  Cord c;
  for (const std::string& piece : pieces) {
    Cord part = CordTestPeer::FromTree(KVTx_corex::cord_internal::CordRepFlat::Create(piece));
    part.Prepend(c);
    c = part;
  }
  std::vector<std::string> chunks;
  for (string_view chunk : c.Chunks()) chunks.emplace_back(chunk);
  REQUIRE(chunks == pieces);
  return c;
}

TEST_CASE("a 32-bit varint split across chunks reads whole and leaves the reader after it") {
  const Cord cord = Chunked({"\x80\x80", std::string("\x01\x7f", 2)});
  KVTx_CordReader reader(cord);
  uint32_t value = 0;
  REQUIRE(CordReaderReadVarint(&reader, &value));
  CHECK(value == 16384);
  CHECK(reader.Available() == 1);
  REQUIRE(CordReaderReadVarint(&reader, &value));
  CHECK(value == 127);
  CHECK_FALSE(CordReaderReadVarint(&reader, &value));  // at the very end
  CHECK(value == 127);
}

TEST_CASE("varint reads over every split of the encoded bytes") {
  const uint64_t kValues[] = {
      0, 1, 127, 128, 300, 16384, 0xFFFFFFFFull, 1ull << 35, 0xFFFFFFFFFFFFFFFFull};
  for (const uint64_t v : kValues) {
    char buffer[Varint::kMax64];
    const std::string bytes(buffer, Varint::KVTx_Encode64(buffer, v));
    for (size_t split = 0; split <= bytes.size(); ++split) {
      CAPTURE(v);
      CAPTURE(split);
      std::vector<std::string> pieces = {"z", bytes.substr(0, split), bytes.substr(split), "!"};
      pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
      const Cord cord = Chunked(pieces);
      KVTx_CordReader reader(cord);
      reader.Skip(1);
      uint64_t v64 = 0;
      REQUIRE(CordReaderReadVarint(&reader, &v64));
      CHECK(v64 == v);
      CHECK(reader.Available() == 1);

      KVTx_CordReader reader32(cord);
      reader32.Skip(1);
      uint32_t v32 = 0;
      CHECK(CordReaderReadVarint(&reader32, &v32) == (v <= 0xFFFFFFFFull));
      if (v <= 0xFFFFFFFFull) CHECK(v32 == v);
    }
  }
}

TEST_CASE("invalid and truncated varints fail without touching the value") {
  const struct {
    std::vector<std::string> pieces;
    bool ok32, ok64;
    uint64_t value;
  } kCases[] = {
      {{"\xff\xff\xff\xff\x10"}, false, true, 0x10FFFFFFFull},
      {{"\xff\xff", "\xff\xff\x10"}, false, true, 0x10FFFFFFFull},
      {{"\xff\xff\xff\xff\x0f"}, true, true, 4294967295u},
      {{"\xff\xff\xff", "\xff\x0f"}, true, true, 4294967295u},
      {{"\x80\x80"}, false, false, 0},
      {{"\x80", "\x80"}, false, false, 0},
      {{"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02"}, false, false, 0},
      {{"\xff\xff\xff\xff\xff", "\xff\xff\xff\xff\x01"}, false, true, 0xFFFFFFFFFFFFFFFFull},
  };
  for (const auto& c : kCases) {
    const Cord cord = Chunked(c.pieces);
    KVTx_CordReader r32(cord);
    uint32_t v32 = 42;
    CHECK(CordReaderReadVarint(&r32, &v32) == c.ok32);
    CHECK(v32 == (c.ok32 ? c.value : 42));
    KVTx_CordReader r64(cord);
    uint64_t v64 = 42;
    CHECK(CordReaderReadVarint(&r64, &v64) == c.ok64);
    CHECK(v64 == (c.ok64 ? c.value : 42));
  }
  // A cord that ends inside the value leaves the reader at the end.
  const Cord truncated = Chunked({"\x80\x80"});
  KVTx_CordReader reader(truncated);
  uint64_t v = 0;
  CHECK_FALSE(CordReaderReadVarint(&reader, &v));
  CHECK(reader.Available() == 0);
}

TEST_CASE("prefix varints read within a chunk and across chunks") {
  const Cord two = Chunked({"\x80\x80"});
  KVTx_CordReader reader(two);
  uint32_t v32 = 0;
  REQUIRE(CordReaderReadPrefixVarint(&reader, &v32));
  CHECK(v32 == 8192);
  CHECK_FALSE(CordReaderReadPrefixVarint(&reader, &v32));

  for (const uint64_t v : {uint64_t{5}, uint64_t{200}, uint64_t{1} << 20, uint64_t{1} << 30,
                           uint64_t{0xFFFFFFFF}, uint64_t{1} << 50, ~uint64_t{0}}) {
    Cord appended;
    CordAppendPrefixVarint64(v, &appended);
    const std::string bytes(appended);
    CHECK(bytes.size() == static_cast<size_t>(PrefixVarint::Length64(v)));
    for (size_t split = 1; split <= bytes.size(); ++split) {
      CAPTURE(v);
      CAPTURE(split);
      std::vector<std::string> pieces = {bytes.substr(0, split), bytes.substr(split)};
      if (pieces.back().empty()) pieces.pop_back();
      const Cord cord = Chunked(pieces);
      KVTx_CordReader r(cord);
      uint64_t got = 0;
      REQUIRE(CordReaderReadPrefixVarint(&r, &got));
      CHECK(got == v);
      CHECK(r.Available() == 0);
    }
    if (bytes.size() > 1) {  // cut short by one byte, the read fails
      const Cord cut = Chunked({bytes.substr(0, bytes.size() - 1)});
      KVTx_CordReader r(cut);
      uint64_t untouched = 7;
      CHECK_FALSE(CordReaderReadPrefixVarint(&r, &untouched));
      CHECK(untouched == 7);
      CHECK(r.Available() == 0);
    }
  }
  for (const uint32_t v : {0u, 127u, 128u, 1u << 14, 1u << 21, 1u << 28, 0xFFFFFFFFu}) {
    Cord appended;
    CordAppendPrefixVarint32(v, &appended);
    KVTx_CordReader r(appended);
    uint32_t got = 0;
    REQUIRE(CordReaderReadPrefixVarint(&r, &got));
    CHECK(got == v);
    CHECK(std::string(appended).size() == static_cast<size_t>(PrefixVarint::Length32(v)));
  }
}

TEST_CASE("appending a varint adds its bytes") {
  Cord cord("x");
  KVTx_CordAppendVarint(300, &cord);
  CHECK(std::string(cord) == "x\xac\x02");
}

TEST_CASE("the string stream appends to its target in order") {
  std::string target = "start:";
  {
    KVTx_OStringStream stream(&target);
    stream << "ab";
    stream.put('c');
    stream << 12;
  }
  CHECK(target == "start:abc12");
}

}  // namespace
}  // namespace strings

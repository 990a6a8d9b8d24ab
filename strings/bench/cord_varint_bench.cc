// Reading varints from a cord reader, across chunks of 4 KiB, against parsing the same bytes
// from a flat string (the lower bound: no chunk boundaries, no reader).

#include "corelib/strings/cord.h"
#include "corelib/strings/cord_reader.h"
#include "strings/cord_varint.h"
#include "util/coding/varint.h"

#include <catch2/catch.hpp>

#include <random>
#include <string>

namespace {

constexpr int kValues = 100000;

TEST_CASE("varints from a cord") {
  std::mt19937_64 rng(3);
  std::string flat;
  KVTx_corex::Cord cord;
  std::string piece;
  for (int i = 0; i < kValues; ++i) {
    // Mostly small values, as tags and lengths are.
    const uint64_t v = rng() >> (rng() % 64);
    char buffer[Varint::kMax64];
    const char* end = Varint::KVTx_Encode64(buffer, v);
    flat.append(buffer, static_cast<size_t>(end - buffer));
    piece.append(buffer, static_cast<size_t>(end - buffer));
    if (piece.size() >= 4096) {
      cord.Append(KVTx_corex::Cord(piece));
      piece.clear();
    }
  }
  cord.Append(KVTx_corex::Cord(piece));
  REQUIRE(std::string(cord) == flat);

  BENCHMARK("CordReaderReadVarint, 100000 values") {
    KVTx_CordReader reader(cord);
    uint64_t sum = 0;
    uint64_t v;
    while (strings::CordReaderReadVarint(&reader, &v)) sum += v;
    return sum;
  };
  BENCHMARK("flat string, 100000 values") {
    const char* p = flat.data();
    const char* limit = flat.data() + flat.size();
    uint64_t sum = 0;
    uint64_t v;
    while (p < limit && (p = Varint::KVTx_Parse64WithLimit(p, limit, &v)) != nullptr) sum += v;
    return sum;
  };
}

}  // namespace

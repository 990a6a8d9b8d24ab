// Message hashing and equality on the deterministic serialisation, against the plain way of
// serialising into strings and hashing or comparing those (which allocates every time).

#include "corelib/hash/hash.h"
#include "util/zvk/pb_hash.h"
#include "util/zvk/sample_message_for_test.h"

#include <catch2/catch.hpp>

#include <string>

namespace {

using zvk::testing::Sample;

void Fill(Sample* m, size_t payload) {
  m->set_id(77).set_payload(std::string(payload, 'p'));
  for (uint32_t k = 0; k < 8; ++k) m->add_entry(8 - k, k * 1000);
}

std::string Serialize(const Sample& m) {
  return zvk::internal_message_hasher::SerializeDeterministically(m);
}

void Compare(size_t payload) {
  Sample a;
  Sample b;
  Fill(&a, payload);
  Fill(&b, payload);
  REQUIRE(zvk::pb_equals(a, b));
  const std::string name = std::to_string(Serialize(a).size()) + " bytes";
  BENCHMARK("pb_hash, " + name) { return zvk::pb_hash(a); };
  BENCHMARK("serialise to a string and hash it, " + name) {
    return KVTx_corex::Hash<std::string>{}(Serialize(a));
  };
  BENCHMARK("pb_equals, " + name) { return zvk::pb_equals(a, b); };
  BENCHMARK("serialise both to strings and compare, " + name) {
    return Serialize(a) == Serialize(b);
  };
}

TEST_CASE("message hashing and equality, small message") {
  Compare(100);
}

TEST_CASE("message hashing and equality, large message") {
  Compare(20000);
}

}  // namespace

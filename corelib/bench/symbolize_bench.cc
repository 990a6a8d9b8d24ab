// Symbolisation of return addresses spread over this program, as a stack dump does it: the
// indexed lookup against a scan of the whole symbol table for each address (what every lookup
// cost before the index, and still the way for an object whose index is being built).

#include "corelib/debugging/symbolize.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <vector>

namespace {

__attribute__((noinline)) int Anchor(int x) {
  asm volatile("" ::: "memory");
  return x + 1;
}

std::vector<const void*> Addresses() {
  std::vector<const void*> addresses;
  const auto code = reinterpret_cast<uintptr_t>(&Anchor);
  for (uintptr_t offset = 0; offset < (uintptr_t{1} << 18); offset += 4099) {
    addresses.push_back(reinterpret_cast<const void*>(code + offset));
  }
  return addresses;
}

TEST_CASE("Symbolize") {
  const std::vector<const void*> addresses = Addresses();
  char name[1024];
  // The first lookup builds the index; it is not part of the comparison.
  REQUIRE(KVTx_corex::Symbolize(addresses[0], name, sizeof(name)));
  BENCHMARK("Symbolize, indexed") {
    int found = 0;
    for (const void* pc : addresses) found += KVTx_corex::Symbolize(pc, name, sizeof(name));
    return found;
  };
  BENCHMARK("a scan of the symbol table per address") {
    int found = 0;
    for (const void* pc : addresses) {
      found += KVTx_corex::debugging_internal::SymbolizeByScan(pc, name, sizeof(name));
    }
    return found;
  };
}

}  // namespace

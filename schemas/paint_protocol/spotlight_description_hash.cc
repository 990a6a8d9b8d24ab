// The hash of a spotlight description. Tile coordinates hash their request parameters, and a
// description there stands for its search: the query alone decides the hash, so two
// descriptions of one query land in one bucket even when their display names differ (they
// still compare unequal). Without a query every description hashes alike.

#include "schemas/paint_protocol/spotlight_description.schema.platform.h"

#include <cstdint>
#include <functional>
#include <string_view>

uint64_t KVTx_KVTLSpotlightDescriptionHash(const KVTx_KVTLSpotlightDescription& message) {
  if (message.hasSearchParams() && message.searchParams()->hasQuery()) {
    // As the query's string object hashes.
    return std::hash<std::string_view>()(message.searchParams()->query());
  }
  return reinterpret_cast<uintptr_t>(&KVTx_KVTLSpotlightDescription::kZRCClass);
}

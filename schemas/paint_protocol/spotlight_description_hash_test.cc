// Spotlight descriptions as cache keys: their hash follows the search query alone.

#include "platform_messages/zrc_string.h"
#include "schemas/paint_protocol/spotlight_description.schema.platform.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>

namespace kvt_spotlight_description_hash_test {

// With std::nullopt the search parameters are never touched, so the result has none at all, which
// is a different state from parameters lacking a query.
ZRCRef<KVTx_KVTLSpotlightDescription> Description(std::optional<std::string> query,
                                                  const char* displayName, bool isNavIntent) {
  auto description = KVTx_KVTLSpotlightDescription::create();
  description->setDisplayName(displayName);
  description->setIsNavIntent(isNavIntent);
  if (query) description->searchParams()->setQuery(*query);
  return description;
}

TEST_CASE("spotlight descriptions hash by their query alone") {
  const auto cafes = Description("cafes", "Cafes", false);
  const auto cafesElsewhere = Description("cafes", "Coffee nearby", true);
  // The pair differs in display name and navigation intent, so equal hashes show that neither
  // field is mixed in.
  CHECK(cafes->hash() == cafesElsewhere->hash());
  CHECK_FALSE(cafes->isEqual(*cafesElsewhere));
  CHECK(cafes->hash() == ZRCString::create("cafes")->hash());
  // Here only the query differs from the first description, so the hash has to change with it.
  CHECK(cafes->hash() != Description("museums", "Cafes", false)->hash());

  // Without a query (no search parameters, or parameters without one) every description hashes
  // alike.
  const auto none = Description(std::nullopt, "A", false);
  auto emptyParams = Description(std::nullopt, "B", true);
  // Setting another field makes the parameters present while the query stays unset, which reaches
  // the hasQuery() half of the hash function's condition.
  emptyParams->searchParams()->setIsDense(true);
  CHECK(none->hash() == emptyParams->hash());
  CHECK(none->hash() == KVTx_KVTLSpotlightDescription::create()->hash());
  CHECK(none->hash() != cafes->hash());
}

}  // namespace kvt_spotlight_description_hash_test

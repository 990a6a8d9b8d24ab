/*
 * Checks the fixed tap class, the address-based identifiers and the identity match on two
 * providers built without a host.
 */
#include "Vector/KVTBubbleEntityProvider.h"

#include <doctest/doctest.h>

namespace bubble_provider_test {

TEST_CASE("bubble providers are tap class 40000 and name themselves apart for accessibility") {
  auto first = KVTBubbleEntityProvider::initWithOffscreenHost(nullptr);
  auto second = KVTBubbleEntityProvider::initWithOffscreenHost(nullptr);
  CHECK(first->tapOrdering().tapPriority.tapClass == 40000);
  CHECK(first->accessibilityIdentifier().starts_with("bubble_0x"));
  // Both providers are alive here, so their addresses, and with them the identifiers, must differ.
  CHECK(first->accessibilityIdentifier() != second->accessibilityIdentifier());
  CHECK_FALSE(first->hasBubble());
  CHECK(first->matchesTappableUIItem(*first));
  CHECK_FALSE(first->matchesTappableUIItem(*second));
}

}  // namespace bubble_provider_test

/*
 * Expects null or 0 from the three forwarders, so it relies on the weak defaults being linked.
 */
#include "base/census.h"

#include <doctest/doctest.h>

namespace {

TEST_CASE("census hooks answer nothing") {
  stats_census::weak::RootInfo info;
  CHECK(stats_census::weak::GetRootIdentifierSignalSafe(0) == nullptr);
  CHECK(stats_census::weak::KVTx_GetRootInfoSignalSafe(&info) == nullptr);
  CHECK(stats_census::weak::GetCensusHandleForMemoryStats() == 0);
}

}  // namespace

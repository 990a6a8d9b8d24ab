/*
 * Checks that AreaGroup::CreateGroups, given an empty range of areas, leaves the caller's list of
 * groups empty.
 */
#include "Vector/area_group.h"

#include "Vector/KVTArea.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <memory>
#include <vector>

namespace area_group_test {

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::AreaGroup;
using kvtcore::vector::FeatureGroup;

TEST_CASE("a bin without areas makes no area group") {
  std::vector<reffed_ptr<FeatureGroup>> groups;
  const std::vector<std::shared_ptr<KVTArea>> none;
  // Begin and end are the same pointer, so the range is empty whatever data() returns.
  AreaGroup::CreateGroups(none.data(), none.data(), KVTTileCoords::initWithZoom(15, 3, 4), nullptr,
                          nullptr, nullptr, 6, 0, nullptr, &groups);
  CHECK(groups.empty());
}

}  // namespace area_group_test

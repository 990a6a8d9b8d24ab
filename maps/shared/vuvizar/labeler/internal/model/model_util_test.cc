/*
 * Pins the exact results of the zoom window arithmetic and of reading fingerprints back out of map
 * element ids, mostly at the boundaries where a small change in comparison or rounding would show.
 */
#include "maps/shared/vuvizar/labeler/internal/model/model_util.h"
#include "schemas/dive_raved_client/map_element_id.schema.h"

#include <doctest/doctest.h>

namespace vuvizar {
namespace {

TEST_CASE("zoom windows of label operations") {
  using namespace model_util;
  CHECK(TileEdgeLength(0) == 1 << 30);
  CHECK(TileEdgeLength(14) == 1 << 16);
  CHECK(TileEdgeLength(32) == 1 << 30);            // the shift is taken modulo 32
  CHECK_FALSE(ShouldZoomRestrictLabel(5, 3, -1));  // no upper limit
  CHECK(ShouldZoomRestrictLabel(2.9f, 3, -1));
  // The upper end is exclusive, so zoom 10 already falls outside [3, 10) while 9.99 is still
  // inside.
  CHECK(ShouldZoomRestrictLabel(10, 3, 10));
  CHECK_FALSE(ShouldZoomRestrictLabel(9.99f, 3, 10));
  CHECK(ModelMaxZoomForRenderOp(10, 0) == 30);
  CHECK(ModelMaxZoomForRenderOp(10, 2) == 12);
  CHECK(ModelMaxZoomForRenderOp(0, 2) == 2);
  // A minimum of 0 on a relative operation means one level below its base: 10 + -1 = 9.
  CHECK(ModelMinZoomForRenderOp(10, 0) == 9);
  CHECK(ModelMinZoomForRenderOp(10, 1.5f) == 11.5f);
  CHECK(ModelMinZoomForRenderOp(0, 0) == 0);
  // Quarters round halves away from zero: 14.125 * 4 = 56.5 -> 57, -0.125 * 4 = -0.5 -> -1.
  CHECK(ModelZoomRangeFourthsForRenderOp(14, 0.125f, 0) == std::pair<int8_t, int8_t>{57, 120});
  CHECK(ModelZoomRangeFourthsForRenderOp(0, -0.125f, 1) == std::pair<int8_t, int8_t>{-1, 4});
}

TEST_CASE("a map element id gives its fingerprint only without a namespace") {
  using namespace map_element_id;
  const dive_raved_client::MapElementId id = FromFprint(0xFEEDull);
  CHECK(GetFprintOrZero(id) == 0xFEEDull);
  CHECK(GetFprintOrNullopt(id) == 0xFEEDull);
  dive_raved_client::MapElementId with_namespace = id;
  with_namespace.set_namespace_number(4);
  CHECK(GetFprintOrZero(with_namespace) == 0);
  CHECK_FALSE(GetFprintOrNullopt(with_namespace).has_value());
  dive_raved_client::MapElementId bytes;
  bytes.set_id_bytes("id");
  // An id of another type gives no fingerprint even though it names no namespace.
  CHECK_FALSE(GetFprintOrNullopt(bytes).has_value());
}

}  // namespace
}  // namespace vuvizar

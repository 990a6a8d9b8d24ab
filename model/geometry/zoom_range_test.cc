/*
 * Pins the zoom helpers at their special values and limits: zooms just outside 0..30, a negative
 * maximum, zero offsets and tile zoom 0. The values are exact in binary wherever results are
 * compared with ==.
 */
#include "model/geometry/zoom_range.h"

#include <doctest/doctest.h>

namespace {

TEST_CASE("tile edge length halves per zoom and is 0 outside 0..30") {
  struct Case {
    int32_t zoom, edge;
  };
  // Zoom 10 leaves a shift of 20, hence 2^20 = 1048576.
  const Case cases[] = {{0, 1073741824}, {10, 1048576}, {30, 1}, {31, 0}, {-1, 0}, {2147483647, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    CHECK(KVTTileEdgeLength(c.zoom) == c.edge);
  }
}

TEST_CASE("labels are restricted below the minimum and from a non-negative maximum") {
  CHECK(KVTShouldZoomRestrictLabel(5, 6, -1));
  CHECK_FALSE(KVTShouldZoomRestrictLabel(7, 6, -1));
  // The maximum is exclusive: 10 is already hidden, while 9.99 is still shown.
  CHECK(KVTShouldZoomRestrictLabel(10, 6, 10));
  CHECK_FALSE(KVTShouldZoomRestrictLabel(9.99f, 6, 10));
}

TEST_CASE("render operation zooms convert between offsets and absolute zooms") {
  CHECK(KVTModelMinZoomForRenderOp(14, 0) == 13);  // an offset of 0 counts as -1
  CHECK(KVTModelMinZoomForRenderOp(14, 1.5f) == 15.5f);
  CHECK(KVTModelMinZoomForRenderOp(0, 2) == 2);
  CHECK(KVTModelMaxZoomForRenderOp(14, 0) == 30);  // no maximum
  CHECK(KVTModelMaxZoomForRenderOp(14, 2) == 16);
  CHECK(KVTModelMaxZoomForRenderOp(0, 3) == 3);
  CHECK(KVTModelMinZoomExtra(14, 0) == 0);
  // Undoes the 14 + 1.5 above.
  CHECK(KVTModelMinZoomExtra(14, 15.5f) == 1.5f);
  CHECK(KVTModelMinZoomExtra(0, 4) == 4);
  CHECK(KVTModelMaxZoomExtra(14, 30) == 0);
  CHECK(KVTModelMaxZoomExtra(14, 16) == 2);
  CHECK(KVTModelMaxZoomExtra(0, 7) == 7);

  // The minimum is 14.125, and the zero maximum offset gives 30, or 120 quarters.
  const KVTZoomRangeFourths range = KVTModelZoomRangeFourthsForRenderOp(14, 0.125f, 0);
  CHECK(range.min == 57);  // 56.5 rounds away from zero
  CHECK(range.max == 120);
}

}  // namespace

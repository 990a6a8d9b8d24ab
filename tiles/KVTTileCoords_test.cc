/*
 * Checks tile coordinates against hand-computed world positions: conversion between world and
 * tile-local units, identity with and without request parameters, and the lookup of tiles from
 * points, boxes and wrapped rectangles. Columns wrap around the world while rows do not, and most
 * of the edge cases follow from that difference.
 */
#include "tiles/KVTTileCoords.h"

#include "model/geometry/wrapped_rectangle2d.h"

#include <doctest/doctest.h>

namespace kvt_tile_coords_test {

using kvtcore::model::Point2D;
using kvtcore::model::Point3D;
using kvtcore::model::Rectangle2D;
using kvtcore::model::WrappedRectangle2D;

// Half the world's width: x and y run from -2^29 to 2^29, so a tile of zoom z is 2^(30 - z) units
// wide.
constexpr int32_t kHalf = 1 << 29;

// Keeps the order of the list, so the cases also fix the west-to-east order of columns. No value
// and an empty list both come out empty here.
std::vector<std::pair<int32_t, int32_t>> Tiles(
    const std::optional<std::vector<KVTTileCoordsPtr>>& list) {
  std::vector<std::pair<int32_t, int32_t>> out;
  if (list.has_value()) {
    for (const auto& c : *list) out.emplace_back(c->x(), c->y());
  }
  return out;
}

TEST_CASE("corners, centres and local units") {
  const auto root = KVTTileCoords::initWithZoom(0, 0, 0);
  CHECK(root->southwestCorner() == Point2D(-kHalf, -kHalf));
  CHECK(root->bound2D().max_point() == Point2D(kHalf, kHalf));
  const auto z1 = KVTTileCoords::initWithZoom(1, 0, 0);
  // Rows count from the north, so row 0 of zoom 1 covers y from 0 to 2^29 and its south-west
  // corner lies on the equator.
  CHECK(z1->southwestCorner() == Point2D(-kHalf, 0));
  CHECK(z1->center2D() == Point2D(-kHalf / 2, kHalf / 2));

  // Zoom 18: local steps are world steps; zoom 20: world-to-local multiplies by 4.
  const auto z18 = KVTTileCoords::initWithZoom(18, 5, 7);
  const Point2D p(z18->southwestCorner().x() + 100, z18->southwestCorner().y() + 3);
  CHECK(z18->convertWorldPoint2DToLocal(p) == Point2D(100, 3));
  const auto z20 = KVTTileCoords::initWithZoom(20, 5, 7);
  const Point2D q(z20->southwestCorner().x() + 10, z20->southwestCorner().y() + 1);
  // A zoom 20 tile is 2^10 = 1024 units wide and has 4096 local steps, as at zoom 18, hence 10
  // becomes 40 and 1 becomes 4.
  CHECK(z20->convertWorldPoint2DToLocal(q) == Point2D(40, 4));
  CHECK(z20->convertLocalPoint2DToWorld(Point2D(40, 4)) == q);
  CHECK(z18->convertWorldPointToLocal(Point3D(p, 7)) == Point3D(100, 3, 7));

  // The south-west constructor finds the tile whose corner it is.
  const auto again = KVTTileCoords::initWithZoomSouthwest(20, z20->southwestCorner().x(),
                                                          z20->southwestCorner().y(), std::nullopt);
  CHECK(again->isEqualToCoords(*z20));
  // Outside input never overflows or divides by zero.
  CHECK(KVTTileCoords::initWithZoomSouthwest(40, 1, 1, std::nullopt)->x() == 0);
  CHECK(KVTTileCoords::initWithZoom(INT32_MIN, INT32_MAX, INT32_MIN)->stringValue() ==
        "[-2147483648,2147483647,-2147483648]");
}

TEST_CASE("equality, hash and order with and without request parameters") {
  const auto plain = KVTTileCoords::initWithZoom(10, 3, 4);
  const auto withParams = KVTTileCoords::initWithZoom(
      10, 3, 4, KVTTileRequestParams{{kKVTMapTileServiceCoordsSecondsIntoWeek, int64_t{60}}});
  CHECK_FALSE(plain->isEqual(withParams.get()));
  CHECK(plain->isEqualWithoutParams(withParams.get()));
  // The order ignores request parameters: compare gives 0 for two tiles that isEqual tells apart,
  // so a 0 must not be taken for equality.
  CHECK(plain->compare(*withParams) == 0);
  CHECK(plain->hash() == plain->hashWithoutParams());
  CHECK(plain->isEqual(KVTTileCoords::initWithZoom(10, 3, 4).get()));
  CHECK(withParams->hash() ==
        withParams->coordsWithRequestParams(withParams->requestParams())->hash());
  CHECK(withParams->stringValue() == "[10,3,4 (1 params)]");
  CHECK(plain->compare(*KVTTileCoords::initWithZoom(10, 3, 5)) == -1);
  // Zoom is compared before column: 10 beats 9 although column 3 is less than 30.
  CHECK(plain->compare(*KVTTileCoords::initWithZoom(9, 30, 5)) == 1);

  CHECK(plain->coordsForParentZoom(10) == plain);
  // A zoom finer than the tile's own has no parent to give, so the same object comes back.
  CHECK(plain->coordsForParentZoom(12) == plain);
  // Two zooms up divides by 4 and rounds down: column 3 becomes 0 and row 4 becomes 1. The
  // parameters go along to the parent.
  const auto parent = withParams->coordsForParentZoom(8);
  CHECK(parent->x() == 0);
  CHECK(parent->y() == 1);
  CHECK(parent->requestParams() == withParams->requestParams());

  const auto indoor = KVTTileCoords::initWithZoom(
      17, 1, 1, KVTTileRequestParams{{kKVTMapTileServiceCoordsIndoorLevelID, "0x1:0x2"}});
  CHECK(indoor->kvt_indoorID().cellID == 1);
  CHECK(indoor->kvt_indoorID().fprint == 2);
  // A tile without the level parameter gives the invalid id.
  CHECK(plain->kvt_indoorID().cellID == kKVTFeatureIDInvalid.cellID);
}

TEST_CASE("the tile at a point: containing, closest and unbounded") {
  // The east edge wraps to column 0; the south edge is outside.
  const auto east = KVTTileCoords::coordsContainingZoom(1, Point2D(kHalf, 0));
  REQUIRE(east);
  CHECK(east->x() == 0);
  // The south edge would be row 2 of rows 0 and 1. The containing lookup returns null for it,
  // while the closest lookup below clamps it to row 1.
  CHECK(KVTTileCoords::coordsContainingZoom(1, Point2D(0, -kHalf)) == nullptr);
  CHECK(KVTTileCoords::coordsContainingZoom(31, Point2D(0, 0)) == nullptr);
  CHECK(KVTTileCoords::coordsClosestToZoom(1, Point2D(0, -kHalf))->y() == 1);
  CHECK(KVTTileCoords::coordsClosestToZoom(0, Point2D(5, 5))->zoom() == 0);
  // Zoom 2 tiles are kHalf / 2 high, so a point that far above the north edge is in row -1, which
  // the unbounded lookup keeps.
  const auto beyond = KVTTileCoords::unboundedCoordsClosestToZoom(2, Point2D(0, kHalf + (kHalf / 2)));
  CHECK(beyond->y() == -1);
  // A small box fits a fine tile; an inverted one gives the whole world.
  const auto box = KVTTileCoords::coordsContainingBounds(Rectangle2D(0, 0, 1000, 500));
  // A zoom 20 tile is 1024 units wide and holds the 1000; at zoom 21 it would be 512, too narrow.
  CHECK(box->zoom() == 20);
  CHECK(KVTTileCoords::coordsContainingBounds(Rectangle2D(10, 0, 0, 10))->zoom() == 0);
}

TEST_CASE("tiles over a wrapped rectangle") {
  struct Case {
    const char* what;
    Rectangle2D rect;
    int32_t zoom;
    std::vector<std::pair<int32_t, int32_t>> tiles;
  };
  // One tile width at zoom 2.
  const int32_t quarter = kHalf / 2;
  const Case cases[] = {
      // West end in column 3, east end (past the antimeridian) in column 0.
      {"antimeridian", Rectangle2D(kHalf - 10, 10, kHalf + 10, 20), 2, {{3, 1}, {0, 1}}},
      {"plain", Rectangle2D(1, quarter + 1, quarter + 1, quarter + 5), 2, {{2, 0}, {3, 0}}},
      // More than half the world with both ends in one column: every column.
      {"wide", Rectangle2D(10, 10, (1 << 30) + 5, 20), 1, {{0, 0}, {1, 0}}},
      {"zoom 0", Rectangle2D(0, 0, 10, 10), 0, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const WrappedRectangle2D rect(c.rect);
    CHECK(Tiles(KVTTileCoords::coordsOverlappingWrappedRectangle2D(rect, c.zoom)) == c.tiles);
  }
  // One row times columns 3 and 0, counted across the antimeridian.
  CHECK(KVTTileCoords::countOfCoordsOverlappingWrappedRectangle2D(
            WrappedRectangle2D(Rectangle2D(kHalf - 10, 10, kHalf + 10, 20)), 2) == 2);
  // Rows beyond the north edge.
  const WrappedRectangle2D north(Rectangle2D(1, kHalf - 5, 5, kHalf + quarter));
  // The rectangle also touches row 0, but the result lists just the row outside the world; x from
  // 1 to 5 falls in column 2.
  CHECK(Tiles(KVTTileCoords::outOfBoundsCoordsOverlappingWrappedRectangle2D(north, 2)) ==
        std::vector<std::pair<int32_t, int32_t>>{{2, -1}});
  // A rectangle wholly inside the world gives no value, as opposed to an empty list.
  CHECK_FALSE(KVTTileCoords::outOfBoundsCoordsOverlappingWrappedRectangle2D(
                  WrappedRectangle2D(Rectangle2D(1, 1, 5, 5)), 2)
                  .has_value());
}

}  // namespace kvt_tile_coords_test

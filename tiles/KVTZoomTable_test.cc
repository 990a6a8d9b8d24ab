/*
 * Checks the zoom tables on their own and then the quad tree that chooses between them. The
 * helpers build small protos in memory, which the tree cases pass through the same factories as
 * real data. Where a case compares tables with ==, it compares shared pointers, so it asks for the
 * same object and not just equal contents.
 */
#include "tiles/KVTZoomTable.h"

#include "model/geometry/point2d.h"
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTZoomTableQuadTreeImpl.h"

#include <doctest/doctest.h>

namespace kvt_zoom_table_test {

using kvtcore::model::Point2D;

ZRCRef<KVTx_ZRCInt32Array> Ints(std::initializer_list<int32_t> values) {
  auto array = KVTx_ZRCInt32Array::arrayWithCapacity(values.size());
  for (int32_t v : values) array->addValue(v);
  return array;
}

// Makes a mapping with one region and one tile type. An empty zoom list leaves the array unset, so
// the table is then derived from the camera zoom range, which the caller has to set.
ZRCRef<KVTx_RNVRegionalZoomMappingProto> Mapping(std::initializer_list<int32_t> zooms,
                                                 int32_t region_zoom, int32_t x, int32_t y,
                                                 uint32_t flags) {
  auto mapping = KVTx_RNVRegionalZoomMappingProto::create();
  if (zooms.size() > 0) mapping->setTileZoomArray(Ints(zooms));
  auto region = KVTx_RNVMfeTileProto::create();
  region->setZoomLevel(region_zoom);
  region->setTileIndexX(x);
  region->setTileIndexY(y);
  // The array holds signed values; quadTreeWithProto casts each one back to unsigned before
  // looking up the type.
  region->setTileFlagsArray(Ints({static_cast<int32_t>(flags)}));
  auto regions = ZRCObjectArray::array();
  regions->addObject(ZRCMessageRef(region));
  mapping->setRegionArray(regions);
  return mapping;
}

// The supported zooms are stored unchecked, so a case can also pass a list that no table accepts.
ZRCRef<KVTx_LQVPaintRequestTemplate> Template(uint32_t paint_type,
                                              std::initializer_list<int32_t> zooms) {
  auto t = KVTx_LQVPaintRequestTemplate::create();
  t->setTileType(static_cast<LQVPaintRequestTemplateTileType>(paint_type));
  t->setSupportedTileZoomsArray(Ints(zooms));
  return t;
}

TEST_CASE("camera zoom maps to tile zoom with parents and children") {
  const auto& one = KVTZoomTable::oneToOneZoomTable();
  CHECK(one->tileZoomForCameraZoom(5.7f) == 5);
  // Rounding is downwards: -0.5 becomes -1 and lies before the first entry, where truncation would
  // have given entry 0.
  CHECK(one->tileZoomForCameraZoom(-0.5f) == -1);
  // Index 25 is past the 22 entries, so the last tile zoom is returned.
  CHECK(one->tileZoomForCameraZoom(25) == 21);
  CHECK(one->tileZoomForCameraZoom(NAN) == -1);

  const auto& empty = KVTZoomTable::emptyZoomTable();
  CHECK(empty->tileZoomForCameraZoom(21.9f) == -1);
  CHECK(empty->parentZoomForTileZoom(5) == -1);
  CHECK(empty->childZoomForTileZoom(5) == -1);

  // Entry 0 belongs to camera zoom 3. So 4.9 gives index 1 and tile zoom 3, 6 gives index 3 and
  // tile zoom 5, and 7 gives index 4, the last entry.
  const auto table = KVTZoomTable::initWithTileZooms({3, 3, 5, 5, 7}, 3, 1, 21);
  REQUIRE(table);
  CHECK(table->tileZoomForCameraZoom(4.9f) == 3);
  CHECK(table->tileZoomForCameraZoom(6) == 5);
  CHECK(table->tileZoomForCameraZoom(7) == 7);
  CHECK(table->tileZoomForCameraZoom(1e30f) == 7);
  CHECK(table->parentZoomForTileZoom(5) == 3);
  CHECK(table->childZoomForTileZoom(5) == 7);
  // Zoom 4 lies inside the neighbour arrays but is not used by the table, while 99 lies beyond
  // their eight slots; both must give -1.
  CHECK(table->parentZoomForTileZoom(4) == -1);
  CHECK(table->childZoomForTileZoom(99) == -1);
  CHECK(table->hasTileZoom(7));
  CHECK_FALSE(table->hasTileZoom(4));
  CHECK_FALSE(table->hasTileZoom(-3));
  CHECK(table->distinctZooms() == std::vector<int32_t>{3, 5, 7});
  CHECK(empty->distinctZooms().empty());

  // Lists the tables refuse.
  CHECK(KVTZoomTable::initWithTileZooms({}, 0, 1, 21) == nullptr);
  // One list for each rule: a decreasing pair, a zoom below 0 and a zoom above 30.
  CHECK(KVTZoomTable::initWithTileZooms({5, 3}, 0, 1, 21) == nullptr);
  CHECK(KVTZoomTable::initWithTileZooms({-1}, 0, 1, 21) == nullptr);
  CHECK(KVTZoomTable::initWithTileZooms({31}, 0, 1, 21) == nullptr);
}

TEST_CASE("supported zooms of a paint template make a table") {
  const int32_t ok[] = {2, 4, 6};
  const auto table = KVTZoomTable::tableWithSupportedZooms(ok, 3);
  REQUIRE(table);
  // 2 and 4 are each repeated twice to bridge the gap to the next zoom; the last zoom gets a
  // single entry.
  CHECK(table->tileZooms() == std::vector<int32_t>{2, 2, 4, 4, 6});
  CHECK(table->minActiveCameraZoom() == 2);
  // A repeated zoom is refused here although initWithTileZooms accepts it, because this list must
  // rise strictly. 23 is the first value above the limit of 22.
  const int32_t repeated[] = {4, 4};
  const int32_t too_fine[] = {2, 23};
  const int32_t negative[] = {-1, 2};
  CHECK(KVTZoomTable::tableWithSupportedZooms(repeated, 2) == nullptr);
  CHECK(KVTZoomTable::tableWithSupportedZooms(too_fine, 2) == nullptr);
  CHECK(KVTZoomTable::tableWithSupportedZooms(negative, 2) == nullptr);
}

TEST_CASE("the quad tree takes the shallowest region and caches per centre") {
  auto proto = KVTx_RNVTileZoomProgressionProto::create();
  auto mappings = ZRCObjectArray::array();
  const uint32_t base = KVTTileTypeBase()->tileFlags();
  // The two regions are nested: 128 >> 4 = 8, so tile (128, 128) at zoom 8 lies inside tile (8, 8)
  // at zoom 4. Their largest tile zooms, 4 and 8, tell which table was chosen.
  mappings->addObject(ZRCMessageRef(Mapping({4, 4, 4}, 4, 8, 8, base)));
  mappings->addObject(ZRCMessageRef(Mapping({8}, 8, 128, 128, base)));
  // Without a usable table: skipped.
  mappings->addObject(ZRCMessageRef(Mapping({40}, 0, 0, 0, base)));
  // No zoom list is set, and a range from 10 down to 5 yields no table.
  auto unusable = Mapping({}, 0, 0, 0, base);
  unusable->setMinActiveCameraZoom(10);
  unusable->setMaxCameraZoom(5);
  mappings->addObject(ZRCMessageRef(unusable));
  mappings->addObject(ZRCMessageRef(Mapping({9}, 99, 0, 0, base)));  // region beyond 30
  mappings->addObject(ZRCMessageRef(Mapping({12}, 0, 0, 0, 999999)));  // unknown type
  proto->setZoomMappingArray(mappings);

  const auto tree = KVTZoomTableQuadTreeImpl::quadTreeWithProto(proto.get());
  REQUIRE(tree);
  const auto inside_both = KVTTileCoords::initWithZoom(8, 128, 128)->center2D();
  const auto first = tree->zoomTableForCenterPoint(inside_both.point(), *KVTTileTypeBase());
  // The point lies in both regions, and 4 shows that the coarser one won; the deeper table would
  // give 8.
  CHECK(first->maxTileZoom() == 4);
  // Same centre and same type, so this answer comes from the cache.
  CHECK(tree->zoomTableForCenterPoint(inside_both.point(), *KVTTileTypeBase()) == first);
  // Tile (0, 0) at zoom 4 lies outside both regions. The mappings for zoom 0 were all skipped, so
  // the root has no table to offer and the search ends at the empty one.
  const Point2D elsewhere = KVTTileCoords::initWithZoom(4, 0, 0)->center2D();
  CHECK(tree->zoomTableForCenterPoint(elsewhere.point(), *KVTTileTypeBase()) ==
        KVTZoomTable::emptyZoomTable());
  // The tile's own zoom is the table's finest: the next multi-zoom is 21.
  CHECK(tree->nextMultiZoomForCenterOfTileCoords(*KVTTileCoords::initWithZoom(4, 8, 8),
                                                 *KVTTileTypeBaseRoutevo()) == 21);
  // Children are numbered 0 to 3, so 4 is the first index that throws.
  CHECK_THROWS_AS(tree->rootNode()->childAtIndex(4), KVTException);
  CHECK(KVTZoomTableQuadTreeImpl::quadTreeWithProto(nullptr) == nullptr);
}

TEST_CASE("paint zoom tables answer the types that use them") {
  auto templates = ZRCObjectArray::array();
  auto t = Template(KVTTileTypeBase()->paintTileType(), {2, 4, 6});
  // The override replaces the list {2, 4, 6} with {10, 12} inside tile (1, 0) at zoom 1. The
  // smallest tile zoom, 10 or 2, therefore tells which list answered.
  auto override_entry = KVTx_LQVZoomTableOverride::create();
  override_entry->setSupportedTileZoomsArray(Ints({10, 12}));
  auto covering = ZRCObjectArray::array();
  auto tile = ZJUTileCoordinateProto::create();
  tile->setZoom(1);
  tile->setX(1);
  tile->setY(0);
  covering->addObject(ZRCMessageRef(tile));
  override_entry->setCoveringTileArray(covering);
  auto overrides = ZRCObjectArray::array();
  overrides->addObject(ZRCMessageRef(override_entry));
  t->setSupportedTileZoomsRegionalOverrideArray(overrides);
  templates->addObject(ZRCMessageRef(t));

  const auto tree = KVTZoomTableQuadTreeImpl::quadTreeWithPaintTemplates(templates.get(), false);
  const auto paintType = KVTTileType::testTypeForPaintZoom();
  const Point2D north_east = KVTTileCoords::initWithZoom(1, 1, 0)->center2D();
  // Row numbers grow southwards, so x = 0, y = 1 is the south-western quarter, which the override
  // does not cover.
  const Point2D south_west = KVTTileCoords::initWithZoom(1, 0, 1)->center2D();
  CHECK(tree->zoomTableForCenterOfTileCoords(KVTTileCoords::initWithZoom(1, 1, 0).get(), *paintType)
            ->minTileZoom() == 10);
  CHECK(tree->zoomTableForCenterPoint(south_west.point(), *paintType)->minTileZoom() == 2);
  // A type that does not use paint tables gets the empty table from a paint-only tree.
  CHECK(tree->zoomTableForCenterPoint(north_east.point(), *KVTTileTypeSatellite()) ==
        KVTZoomTable::emptyZoomTable());
  tree->setUsePaintZoomTableForAllTypes(true);
  CHECK(tree->zoomTableForCenterPoint(north_east.point(), *KVTTileTypeSatellite()) ==
        KVTZoomTable::emptyZoomTable());  // no template for its paint type
  // The copy is returned as the interface type, so it is cast down to reach paintZoomTables().
  // Null templates remove the paint tables, while the flag set above is carried over.
  const auto copy = std::static_pointer_cast<KVTZoomTableQuadTreeImpl>(
      tree->copyWithPaintTemplates(nullptr));
  CHECK(copy->paintZoomTables() == nullptr);
  CHECK(copy->usePaintZoomTableForAllTypes());
}

}  // namespace kvt_zoom_table_test

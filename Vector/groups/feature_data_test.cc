/*
 * Tests how features are sorted into a FeatureData, which contents make a tile renderable, and
 * what the base group's update does. The routing tests build small features with empty geometry,
 * feed them through a parser bound to a FakeTile, and compare the outcome as one summary string.
 * Each row gets its own tile and data, so no counts carry over. The last test stands apart and
 * needs no parser.
 */
#include "Vector/groups/feature_data.h"

#include "Vector/groups/feature_group.h"
#include "Vector/groups/feature_ordering_test_util.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "model/geometry/indexed_triangle_list2d.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvtcore::vector::feature_data_test {

using detail::Feature;
using detail::FeatureData;
using detail::FeatureParser;
using ordering_test_util::LineOf;

// A tile whose answers are plain fields. By default it is not indoor, includes buildings and
// contributes labels, so a test sets only what it varies.
class FakeTile : public detail::FeatureParserTile {
 public:
  KVTFeatureID indoorID() const override { return indoor_id; }
  bool checkIndoorOverlapping3DBuildings() const override { return check_overlaps; }
  bool includeBuildings() const override { return include_buildings; }
  bool contributesLabels() const override { return contributes_labels; }
  bool shouldIncludeIndoorRelations() const override { return true; }
  std::vector<std::shared_ptr<LabelableFeature>>
  labelableFeaturesFromFeature(const Feature& feature, bool include_indoor_relations) override {
    // Packs type and flag into one number: a line, type 8, asked with indoor relations gives 8 *
    // 10 + 1 = 81. The feature is dereferenced, so it must not be null.
    asked.push_back(detail::FeatureTypeOf(*feature) * 10 + (include_indoor_relations ? 1 : 0));
    return {nullptr, nullptr};  // two opaque labelables
  }

  // The invalid id makes the parser treat this as an ordinary tile, where the level background
  // flag has no effect.
  KVTFeatureID indoor_id = kKVTFeatureIDInvalid;
  bool check_overlaps = false;
  bool include_buildings = true;
  bool contributes_labels = true;
  std::vector<uint32_t> asked;
};

// The null render op info leaves no metadata to find, so these areas never become footprints
// through the parser.
std::shared_ptr<KVTArea> AreaOf(int32_t attributes) {
  kvtcore::model::IndexedTriangleList2D triangles({}, {});
  std::vector<uint16_t> edges;
  return KVTArea::initWithRenderOpInfo(nullptr, kKVTFeatureIDInvalid, nullptr, triangles, edges,
                                       KVTModelFeatureStyle::invalidStyle(), attributes, nullptr);
}

std::shared_ptr<KVTBuilding> BuildingOf(int32_t attributes) {
  kvtcore::model::IndexedTriangleList2D triangles({}, {});
  std::vector<uint16_t> edges;
  return KVTBuilding::initWithRenderOpInfo(nullptr, triangles, edges, 0, 1,
                                           KVTModelFeatureStyle::invalidStyle(), nullptr,
                                           attributes, 0);
}

std::shared_ptr<KVTStripifiedMesh> MeshOf(uint32_t attributes) {
  return KVTStripifiedMesh::initWithRenderOpInfo(nullptr, {}, KVTModelFeatureStyle::invalidStyle(),
                                                 0, nullptr, attributes, 0);
}

// The attribute gives the line a nonzero clickability, which sends it to clickables as well as to
// the layered set.
std::shared_ptr<KVTLine> ClickableLine() {
  return KVTLine::initWithRenderOpInfo(nullptr, {}, KVTModelFeatureStyle::invalidStyle(), 0, 0,
                                       kKVTLineAttributeImageryCoverage);
}

// FeatureData looks at bit 4 alone; the other codes are set so that the set resembles a real
// tile's.
std::bitset<16> WithBuildings(bool buildings) {
  std::bitset<16> codes;
  for (int type : {3, 6, 7, 8, 11, 12, 13, 14}) codes.set(type);
  codes.set(4, buildings);
  return codes;
}

// "<buildings>/<meshes>(<smooth>)/<indoor buildings>/<indoor meshes>(<smooth>)/
// <backgrounds>/<footprints>/<clickables>/<labelables>/<layered types>".
std::string Summary(const FeatureData& data) {
  // A dash means the list was never made, while 0 means it exists but is empty.
  auto size = [](const auto& list) { return list != nullptr ? std::to_string(list->size()) : "-"; };
  std::string layered;
  // The multiset is walked in order, so the codes come out ascending whatever order the features
  // were parsed in.
  for (const auto& entry : data.layered.features()) layered += std::to_string(entry.type) + ",";
  return size(data.buildings) + "/" + size(data.meshes) + "(" +
         std::to_string(data.smooth_mesh_count) + ")/" + size(data.indoor_buildings) + "/" +
         size(data.indoor_meshes) + "(" + std::to_string(data.indoor_smooth_mesh_count) + ")/" +
         std::to_string(data.indoor_level_backgrounds.size()) + "/" +
         size(data.indoor_footprints) + "/" + size(data.clickables) + "/" +
         std::to_string(data.labelables.size()) + "/" + layered;
}

TEST_CASE("features are routed by type") {
  const int32_t background = kKVTAreaAttributeIndoorLevelBackground;
  const uint32_t indoor = kKVTVolumeAttributeHasIndoorData;
  const uint32_t smooth = kKVTVolumeAttributeSmoothShaded;
  struct Case {
    const char* name;
    std::vector<Feature> features;
    bool buildings_accepted = true;
    bool indoor_tile = false;
    bool include_buildings = true;
    std::string summary;
  };
  // In the second row one plain building, two plain meshes with one smooth, one indoor building
  // and one smooth indoor mesh give 1/2(1)/1/1(1), and nothing is layered. In the fourth row the
  // missing lists show as dashes, the smooth count stays 0 because the mesh was dropped, and the
  // line is still layered.
  const Case cases[] = {
      {"lines and points: clickables first, then layered",
       {ClickableLine(), LineOf(0, 0),
        KVTPointFeature::initWithRenderOpInfo(nullptr, {}, KVTModelFeatureStyle::invalidStyle())},
       true, false, true, "0/0(0)/0/0(0)/0/0/1/0/8,8,14,"},
      {"buildings and meshes, indoor or not",
       {BuildingOf(0), BuildingOf(static_cast<int32_t>(indoor)), MeshOf(smooth), MeshOf(0),
        MeshOf(indoor | smooth)},
       true, false, true, "1/2(1)/1/1(1)/0/0/0/0/"},
      {"buildings left out by the tile", {BuildingOf(0), MeshOf(smooth)}, true, false, false,
       "0/0(0)/0/0(0)/0/0/0/0/"},
      {"no building lists without the building type",
       {ClickableLine(), BuildingOf(0), MeshOf(smooth)}, false, false, true,
       "-/-(0)/-/-(0)/0/-/-/0/8,"},
      {"level backgrounds on an indoor tile", {AreaOf(background), AreaOf(0)}, true, true, true,
       "0/0(0)/0/0(0)/1/0/0/0/3,3,"},
      {"level background flag ignored elsewhere", {AreaOf(background)}, true, false, true,
       "0/0(0)/0/0(0)/0/0/0/0/3,"},
      {"null features are ignored", {nullptr}, true, false, true, "0/0(0)/0/0(0)/0/0/0/0/"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    FakeTile tile;
    tile.include_buildings = c.include_buildings;
    // Any valid id will do, since the parser checks only whether the id is valid.
    if (c.indoor_tile) tile.indoor_id = KVTFeatureIDMake(1, 2);
    FeatureData data(WithBuildings(c.buildings_accepted));
    FeatureParser parser(&data, &tile);
    for (const Feature& feature : c.features) parser.ParseFeature(feature);
    CHECK(Summary(data) == c.summary);
  }
}

TEST_CASE("labels are asked of the tile only when it contributes labels") {
  FakeTile tile;
  FeatureData data(WithBuildings(true));
  FeatureParser parser(&data, &tile);
  // Called directly, because ParseFeature sends lines to the layered set and never to the
  // labelables.
  parser.AddLabelableFeature(LineOf(0, 0), true);
  CHECK(tile.asked == std::vector<uint32_t>{81});
  CHECK(data.labelables.size() == 2);
  tile.contributes_labels = false;
  parser.AddLabelableFeature(LineOf(0, 0), false);
  // Still one entry: the second call returned before asking the tile.
  CHECK(tile.asked.size() == 1);
  // Nothing was layered here, so the labelables alone make the data renderable.
  CHECK(data.has_renderable_features());
}

TEST_CASE("typed ranges are runs of one type in tile order") {
  detail::LayeredFeatureGroup group;
  auto a = LineOf(0, 0);
  auto b = LineOf(1, 0);
  auto raster = KVTRaster::initWithRenderOpInfo(nullptr, 0, "", KVTModelFeatureStyle::invalidStyle(),
                                                0, nullptr);
  group.AddFeature(a);
  // The raster goes in between the two lines and the area comes later, so the runs checked below
  // come from sorting by type and not from insertion order. The set ends up as 3, 6, 8, 8.
  group.AddFeature(raster);
  group.AddFeature(AreaOf(0));
  group.AddFeature(b);
  auto count = [](auto range) { return std::distance(range.first, range.second); };
  auto lines = group.RangeForType(KVTFeatureTypeLine);
  REQUIRE(count(lines) == 2);
  CHECK(lines.first->feature == a);
  CHECK(std::next(lines.first)->feature == b);
  CHECK(lines.second == group.features().end());  // the highest type present ends at the end
  CHECK(count(group.RangeForType(KVTFeatureTypeRaster)) == 1);
  CHECK(count(group.RangeForType(KVTFeatureTypeArea)) == 1);
  // An absent type gives the end twice, so a loop over the range simply does nothing.
  auto none = group.RangeForType(KVTFeatureTypePointGeometry);
  CHECK((none.first == group.features().end() && none.second == group.features().end()));
}

TEST_CASE("only drawable content makes a tile renderable") {
  struct Case {
    const char* name;
    std::vector<Feature> features;
    bool check_overlaps;
    bool renderable;
  };
  // The meshes row shows that filled mesh lists, indoor or not, leave the tile without renderable
  // content, while a single building or raster is enough.
  const Case cases[] = {
      {"nothing", {}, false, false},
      {"meshes only", {MeshOf(0), MeshOf(kKVTVolumeAttributeHasIndoorData)}, false, false},
      {"a building", {BuildingOf(0)}, false, true},
      {"a raster", {KVTRaster::initWithRenderOpInfo(nullptr, 0, "",
                                                    KVTModelFeatureStyle::invalidStyle(), 0,
                                                    nullptr)},
       false, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    FakeTile tile;
    tile.check_overlaps = c.check_overlaps;
    FeatureData data(WithBuildings(true));
    FeatureParser parser(&data, &tile);
    for (const Feature& feature : c.features) parser.ParseFeature(feature);
    CHECK(data.has_renderable_features() == c.renderable);
  }
  // Footprints alone do not count either.
  FeatureData footprints(WithBuildings(true));
  // Pushed straight into the list, because the parser would not take an area without metadata as a
  // footprint and would also layer it, which does count.
  footprints.indoor_footprints->push_back(AreaOf(0));
  CHECK_FALSE(footprints.has_renderable_features());
}

TEST_CASE("diagnostic names of feature codes") {
  CHECK(detail::FeatureCodeToString(3) == "KVTFeatureTypeArea");
  CHECK(detail::FeatureCodeToString(14) == "KVTFeatureTypePointGeometry");
  // The parser routes code 12 as a mesh, but the name lookup has no case for it and takes the
  // default.
  CHECK(detail::FeatureCodeToString(12) == "Unknown: 12");
  // The code is above the signed 32-bit range, so this also shows that it is printed as unsigned.
  CHECK(detail::FeatureCodeToString(4000000000u) == "Unknown: 4000000000");
}

// The base group's defaults.
class PlainGroup : public FeatureGroup {
 public:
  // The overrides are empty so that the class can be instantiated; the update is left to the base,
  // which is what the test below calls.
  PlainGroup() : FeatureGroup(nullptr) {}
  void SetTransform(const math::Matrix4f&, const KVTx_base::reffed_ptr<Camera>&) override {}
  void AddEntitiesToRenderer(renderer::EntityRenderer*, renderer::Behavior*, bool) override {}
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer*, renderer::Behavior*) override {}
};

TEST_CASE("the base update reports no change and clears the caller's flag") {
  KVTx_base::reffed_ptr<PlainGroup> group(new PlainGroup, KVTx_base::kAdoptReference);
  // The null flag pointer must be accepted. The null renderer and behavior are fine too, as the
  // base update ignores them.
  CHECK_FALSE(group->UpdateEntitiesWithRenderer(nullptr, nullptr, true, false, true, nullptr));
  // Starts as true so that the clearing can be seen.
  bool needs_transform = true;
  CHECK_FALSE(
      group->UpdateEntitiesWithRenderer(nullptr, nullptr, true, false, true, &needs_transform));
  CHECK_FALSE(needs_transform);
}

}  // namespace kvtcore::vector::feature_data_test

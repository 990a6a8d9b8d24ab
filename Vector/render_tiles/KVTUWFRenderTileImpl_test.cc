/*
 * Checks how a render tile turns a vector tile's features into ordered groups, which passes and
 * stencils those groups draw with, and what they are told as offsets, fades and the focused level
 * change. TileFixture holds the inputs; its Make packs them into a vector tile and creates the
 * render tile from that. Tests that inspect entities or stencils then build the entities against a
 * recording Metal device before they update the renderer. A RecordingGroup appended by hand after
 * the build logs the later calls in order. The filter, cull and mesh-order rules are tested
 * directly as static or free functions, without a tile.
 */
#include "Vector/areas/area_group.h"
#include "Vector/areas/area_group_test_util.h"
#include "Vector/buildings/building_group.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/lines/stroke_layer_group.h"
#include "Vector/points/point_group.h"
#include "Vector/rasters/raster_group.h"
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "metrics/counterfactual/counterfactual_directive.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "metrics/counterfactual/tiles/feature_parse_cull.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/empty_style_table_test_util.h"
#include "model/style/stroke.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform_messages/object_array.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kvt_uwf_render_tile_test {

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::FeatureGroup;
using kvtcore::vector::StencilType;
using Feature = KVTUWFRenderTileImpl::Feature;

// The two levels share their first half and differ in the second (0x22 against 0x33), so a
// comparison that looked at the first half alone would take them for the same level and fail the
// filter and outline tests.
constexpr KVTFeatureID kLevel = {0x11, 0x22};
constexpr KVTFeatureID kOtherLevel = {0x11, 0x33};

// Records what the tile tells its groups.
class RecordingGroup final : public FeatureGroup {
 public:
  // The group has no entities of its own: adding and removing do nothing, so it can be updated
  // with a null renderer and needs no Metal resources.
  RecordingGroup() : FeatureGroup(nullptr) {}
  void SetTransform(const kvtcore::math::Matrix4f&,
                    const reffed_ptr<kvtcore::vector::Camera>&) override {}
  void AddEntitiesToRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                             bool) override {}
  void RemoveEntitiesFromRenderer(kvtcore::renderer::EntityRenderer*,
                                  kvtcore::renderer::Behavior*) override {}
  // Every call is appended, repeats included. A test that compares the whole vector therefore also
  // proves that no redundant stencil change was sent.
  void SetStencilType(StencilType type) override { stencils.push_back(type); }
  void SetFadeState(FadeState state) override { fades.push_back(state); }
  void SetFadeAlpha(float alpha) override { alphas.push_back(alpha); }

  std::vector<StencilType> stencils;
  std::vector<FadeState> fades;
  std::vector<float> alphas;

 private:
  // Private because the group is reference counted: it has to live on the heap and be held by a
  // reffed_ptr, and a local variable of this type would not compile.
  ~RecordingGroup() override = default;
};

// Named style 1: an opaque fill with a stroke, on every zoom.
std::shared_ptr<KVTStyleTableInternals> FilledTable() {
  kvt_area_testing::AreaStyleFixture fill;
  fill.fills = {0xFF336699};
  fill.strokes = {kvtcore::model::MakeSimpleStroke(0xFF000000, 8 * 2)};
  return std::make_shared<kvt_area_testing::AreaStyleTableInternals>(
      std::vector<kvt_area_testing::AreaStyleFixture>{fill});
}

// Wraps metadata in the render info a feature carries. The grade decides which area bin a feature
// falls into; the tests leave it at 0 where binning does not matter.
std::shared_ptr<const KVTRenderOpInfo> Info(ZRCRef<LQVRoutevoFeatureMetadata> metadata,
                                            int32_t grade = 0) {
  return KVTRenderOpInfo::initWithFeatureMetadata(std::move(metadata), nullptr, std::nullopt, grade,
                                                  0, 0, 0, nullptr);
}

// Metadata placing a feature on the given levels (none: an indoor relation without levels).
ZRCRef<LQVRoutevoFeatureMetadata> OnLevels(const std::vector<KVTFeatureID>& levels) {
  // The relation is set even when the list is empty, which gives three distinct inputs for the
  // filter: no relation at all, a relation naming no level, and a relation naming some.
  auto metadata = LQVRoutevoFeatureMetadata::create();
  auto relation = ZJINDIndoorRelationProto::create();
  for (const KVTFeatureID& level : levels) {
    auto reference = ZJINDIndoorLevelReference::create();
    reference->setFeatureId(KVTFeatureIDToString(level));
    relation->onLevelArray()->addObject(ZRCMessageRef(reference));
  }
  metadata->setIndoorRelationMetadata(relation);
  return metadata;
}

// Makes a one-triangle area covering half of the square from 0.1 to 0.9 of the tile. It uses named
// style 1, so it is painted when the table is FilledTable() and has nothing to paint with the
// empty table.
std::shared_ptr<KVTArea> Area(const KVTTileCoords& tile, int32_t grade = 0,
                              ZRCRef<LQVRoutevoFeatureMetadata> metadata = nullptr,
                              int32_t attributes = 0) {
  using kvt_building_testing::At;
  kvtcore::model::IndexedTriangleList2D triangles(
      {At(tile, 0.1, 0.1), At(tile, 0.9, 0.1), At(tile, 0.9, 0.9)}, {0, 1, 2});
  // Index pairs, one per side: 0-1, 1-2 and 2-0 close the triangle's outline.
  std::vector<uint16_t> edges{0, 1, 1, 2, 2, 0};
  return KVTArea::initWithRenderOpInfo(
      Info(std::move(metadata), grade), kKVTFeatureIDInvalid, nullptr, triangles, edges,
      KVTModelFeatureStyle::styleWithNamedStyle(1), attributes, nullptr);
}

// Makes a single two-point line. Its metadata is the part the tests vary, to place the line on an
// indoor level or leave it outdoors.
std::shared_ptr<KVTLine> Line(ZRCRef<LQVRoutevoFeatureMetadata> metadata = nullptr) {
  const KVTPoint2D points[] = {{0, 0}, {100, 100}};
  KVTPolylines lines{KVTPolyline2D::initWithPoints(points, 2)};
  return KVTLine::initWithRenderOpInfo(Info(std::move(metadata)), std::move(lines),
                                       KVTModelFeatureStyle::styleWithNamedStyle(1), 0, 0, 0);
}

// Inputs for one render tile, with defaults for a plain base tile at zoom 16. Fields can be
// changed between calls to Make, and each call builds a fresh vector tile and render tile from
// their current values.
struct TileFixture {
  std::shared_ptr<const KVTTileCoords> coords = KVTTileCoords::initWithZoom(16, 3, 4);
  const KVTTileType* type = KVTTileTypeBase();
  std::vector<Feature> features;
  std::vector<std::shared_ptr<KVTCounterfactualDirective>> directives;
  ZRCRef<ZRCObjectArray> annotations;
  uint32_t flags = 0;
  // Selects the indoor filter: 0 keeps everything, 1 drops features with an indoor relation, 2
  // keeps just those on the level below.
  int32_t filter = 0;
  // A valid ID makes this an indoor tile, which changes its passes and its stencil sequence as
  // well as what the filter compares against.
  KVTFeatureID level = kKVTFeatureIDInvalid;
  // At 0 the parse cull stays out of the way. It acts on a tile one zoom below this maximum, and
  // 16 is not one below 0, so features survive although the default table shows no style.
  int32_t maxZoom = 0;
  std::shared_ptr<KVTStyleTableInternals> table = KVTStyleTable::initEmpty();

  // Kept after Make returns so that a test can hand the same vector tile to another factory, such
  // as the hybrid roads one or the installed provider.
  std::shared_ptr<KVTVectorTile> vectorTile;

  std::shared_ptr<KVTUWFRenderTileImpl> Make() {
    KVTVectorTile::Contents contents;
    contents.coords = coords;
    contents.tileType = type;
    contents.features = features;
    contents.counterfactualDirectives = directives;
    contents.annotations = annotations;
    // The vector tile gets an empty table of its own; the table a test chooses goes to the render
    // tile through the arguments below.
    contents.styleTable = KVTStyleTable::initEmpty();
    vectorTile = KVTVectorTileImpl::initWithContents(std::move(contents));
    KVTVectorRenderTileArgs args;
    args.vectorTile = vectorTile;
    args.styleTable = table;
    args.flags = flags;
    args.filterFeatures = filter;
    args.indoorLevelID = level;
    args.tileMaxZoom = maxZoom;
    // One above the tile's own zoom, 17 for the default tile, so it follows coords when a test
    // moves the tile to another zoom.
    args.nextMultiZoom = coords->zoom() + 1;
    return KVTUWFRenderTileImpl::initWithVectorTile(args);
  }
};

// A tile type other than base that asks for overdraw protection, and one that does not.
const KVTTileType* OverdrawOverlayType() {
  // Searches for a type by its properties instead of naming one, so the tests keep working if one
  // of these types changes its overdraw setting. The null check allows for a type that is not
  // available.
  for (const KVTTileType* type :
       {KVTTileTypeMajorEvent(), KVTTileTypeDataDrivenStyling(), KVTTileTypeRestrictions()}) {
    if (type != nullptr && type->requestsOverdraw() && !type->isBaseOrLabelOnlyType()) return type;
  }
  // None of the types qualified. Callers must REQUIRE a non-null result before they use it.
  return nullptr;
}

std::shared_ptr<KVTEntityResources> RecordingMetal() {
  return kvt_building_testing::MetalBuildingResources(
      platform::metal::SystemDeviceKind::kRecording);
}

// Tests the group's dynamic type, so a null pointer or a group of another class gives false.
template <typename T>
bool Is(const reffed_ptr<FeatureGroup>& group) {
  return dynamic_cast<T*>(group.get()) != nullptr;
}

// The features are deliberately out of drawing order, with grade 2 ahead of grade 1 and the lines
// at both ends, so the expected order has to come from the build and not from the input.
TEST_CASE("a built tile holds its area bins, one stroke group, points and buildings, in order") {
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  TileFixture fixture;
  const auto& tile = *fixture.coords;
  fixture.features = {
      Line(),
      Area(tile, 2),
      KVTPointFeature::initWithRenderOpInfo(Info(nullptr), {5, 5},
                                            KVTModelFeatureStyle::styleWithNamedStyle(1)),
      Area(tile, 1),
      kvt_building_testing::Box(tile, 0.2, 0.2, 0.4, 0.4, 0.1),
      KVTRaster::initWithRenderOpInfo(Info(nullptr), 1, std::string(),
                                      KVTModelFeatureStyle::styleWithNamedStyle(1), 0, nullptr),
      Line()};
  auto renderTile = fixture.Make();
  REQUIRE(renderTile != nullptr);
  // Both lines are still separate features here; they share one stroke group after the build.
  CHECK(renderTile->getFeaturesForFeatureType(KVTFeatureTypeLine).size() == 2);
  renderTile->buildEntitiesWithEntityResources(resources, nullptr);
  const auto& groups = renderTile->layeredGroups();
  // Two area bins, then one group each for strokes, points, rasters and buildings: 2 + 1 + 1 + 1 +
  // 1 = 6.
  REQUIRE(groups.size() == 6);
  CHECK(Is<kvtcore::vector::AreaGroup>(groups[0]));  // grade 1
  CHECK(Is<kvtcore::vector::AreaGroup>(groups[1]));  // grade 2
  CHECK(Is<kvtcore::vector::StrokeLayerGroup>(groups[2]));
  CHECK(Is<kvtcore::vector::PointGroup>(groups[3]));
  CHECK(Is<kvtcore::vector::RasterGroup>(groups[4]));
  CHECK(Is<kvtcore::vector::BuildingGroup>(groups[5]));
  CHECK(renderTile->geometryPass() == 7);
  CHECK(renderTile->geometrySubPass() == 0);
}

TEST_CASE("tile types draw in their passes and sub-passes") {
  const KVTTileType* overlay = OverdrawOverlayType();
  REQUIRE(overlay != nullptr);
  struct Case {
    const char* name;
    const KVTTileType* type;
    KVTFeatureID level;
    kvtcore::renderer::KVTPassID mask_pass, geometry_pass;
    int32_t mask_sub, geometry_sub;
  };
  // Each type gets a pair of sub-passes inside the shared pass 12. A type value of 3 gives mask 6
  // and geometry 7, a value of 4 gives 8 and 9, so pairs never overlap and a tile's mask comes
  // just before the geometry it clips.
  const int32_t m = overlay->mapTileType();
  const Case cases[] = {
      {"base", KVTTileTypeBase(), kKVTFeatureIDInvalid, 6, 7, 0, 0},
      {"overlay", overlay, kKVTFeatureIDInvalid, 12, 12, 2 * m, 2 * m + 1},
      {"indoor overlay", overlay, kLevel, 6, 7, 0, 0},
  };
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  // The indoor overlay has the same type as the plain one and differs just in having a level. That
  // alone moves it from pass 12 to the base tile's passes 6 and 7, with both sub-passes 0.
  for (const Case& c : cases) {
    CAPTURE(c.name);
    TileFixture fixture;
    fixture.type = c.type;
    fixture.level = c.level;
    fixture.features = {Line()};
    auto tile = fixture.Make();
    tile->buildEntitiesWithEntityResources(resources, nullptr);
    CHECK(tile->tileMaskPass() == c.mask_pass);
    CHECK(tile->geometryPass() == c.geometry_pass);
    CHECK(tile->tileMaskSubPass() == c.mask_sub);
    CHECK(tile->geometrySubPass() == c.geometry_sub);
  }
}

TEST_CASE("an overdraw-protected tile clips its areas to its mask, not its points or rasters") {
  const KVTTileType* overlay = OverdrawOverlayType();
  REQUIRE(overlay != nullptr);
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  TileFixture fixture;
  fixture.type = overlay;
  // The area needs a style that paints something, or it would leave no entities whose stencil
  // could be compared.
  fixture.table = FilledTable();
  fixture.features = {Area(*fixture.coords),
                      KVTPointFeature::initWithRenderOpInfo(
                          Info(nullptr), {5, 5}, KVTModelFeatureStyle::styleWithNamedStyle(1))};
  auto tile = fixture.Make();
  CHECK(tile->needTileStencil());
  tile->buildEntitiesWithEntityResources(resources, nullptr);
  const auto pass = tile->geometryPass();
  const auto vector = resources->sharedResources()->metalVectorResources();
  // Reads the depth-stencil state an entity holds for one pass. The cast is unchecked and relies
  // on the entities having been built from Metal resources.
  const auto stencilOf = [&](const kvtcore::renderer::BaseEntity* entity,
                             kvtcore::renderer::KVTPassID in) {
    return static_cast<const kvtcore::renderer::MetalEntity*>(entity)->RenderState(
        kvtcore::renderer::MetalRenderState::kDepthStencil, in);
  };

  const auto& groups = tile->layeredGroups();
  // The area group, the stroke group, which is present although the tile has no lines, and the
  // point group. That is why the points are at index 2.
  REQUIRE(groups.size() == 3);
  auto* areas = dynamic_cast<kvtcore::vector::AreaGroup*>(groups[0].get());
  REQUIRE(areas != nullptr);
  // Without this the loop below would pass on an empty group and prove nothing.
  REQUIRE_FALSE(areas->entities().empty());
  // The states are compared by pointer, so the resources have to hand back the same state object
  // for the same stencil type and tile coordinates.
  for (const auto& entity : areas->entities()) {
    CHECK(stencilOf(entity.get(), pass) ==
          vector->stencilStateForType(StencilType::kStencilTypeCheckTile, *fixture.coords));
  }
  auto* points = dynamic_cast<kvtcore::vector::PointGroup*>(groups[2].get());
  REQUIRE(points != nullptr);
  for (const auto& entity : points->entities()) CHECK(stencilOf(entity.get(), pass) == nullptr);

  // The other half of the clip: the mask writes the tile's stencil in its own pass, and the area's
  // check state tests against what was written.
  REQUIRE(tile->tileMaskEntity() != nullptr);
  CHECK(tile->tileMaskEntity()->IsVisible(tile->tileMaskPass()));
  CHECK(stencilOf(tile->tileMaskEntity().get(), tile->tileMaskPass()) ==
        vector->stencilStateForType(StencilType::kStencilTypeWriteTile, *fixture.coords));
}

TEST_CASE("the vertical offset suspends and restores the tile stencil") {
  const KVTTileType* overlay = OverdrawOverlayType();
  REQUIRE(overlay != nullptr);
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  TileFixture fixture;
  fixture.type = overlay;
  fixture.features = {Line()};
  auto tile = fixture.Make();
  tile->buildEntitiesWithEntityResources(resources, nullptr);
  reffed_ptr<RecordingGroup> group(new RecordingGroup, kvtcore::KVTx_base::kAdoptReference);
  // Appended after the build, so the log starts empty and holds just what later updates send.
  tile->appendLayeredGroupForTesting(group);
  REQUIRE(tile->tileMaskEntity() != nullptr);
  const auto pass = tile->tileMaskPass();
  // The renderer and behaviour arguments are null; the stencil logic under test runs without them.
  const auto update = [&] {
    tile->updateRenderer(nullptr, nullptr, resources, 16, 0, kKVTFeatureIDInvalid, false);
  };

  // The build has already set up the tile stencil, so an update with nothing changed must send no
  // stencil at all.
  update();
  CHECK(group->stencils.empty());
  tile->setVerticalOffset(5);
  update();
  // While the tile is lifted its groups stop checking the stencil and the mask is hidden. The two
  // go together: a check against a mask that is no longer drawn would clip the geometry away.
  CHECK(group->stencils == std::vector<StencilType>{StencilType::kStencilTypeNone});
  CHECK_FALSE(tile->tileMaskEntity()->IsVisible(pass));
  tile->setVerticalOffset(0);
  update();
  // The log is not cleared between updates, so this is the full history: one None for the lift and
  // one CheckTile for the return to 0.
  CHECK(group->stencils == std::vector<StencilType>{StencilType::kStencilTypeNone,
                                                    StencilType::kStencilTypeCheckTile});
  CHECK(tile->tileMaskEntity()->IsVisible(pass));
  CHECK(static_cast<kvtcore::renderer::MetalEntity*>(tile->tileMaskEntity().get())
            ->RenderState(kvtcore::renderer::MetalRenderState::kDepthStencil, pass) ==
        resources->sharedResources()->metalVectorResources()->stencilStateForType(
            StencilType::kStencilTypeWriteTile, *fixture.coords));
}

TEST_CASE("indoor elevations follow their stencil sequences through an indoor animation") {
  const KVTTileType* overlay = OverdrawOverlayType();
  REQUIRE(overlay != nullptr);
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  using S = StencilType;
  struct Case {
    const char* name;
    uint32_t flags;
    bool need_tile, on_footprint;
    // Stencil calls expected in each of three phases: the first update, the start of a fade with a
    // lift, and the end of both. The log is cleared after each of the first two, so a list holds
    // one phase's calls alone.
    std::vector<S> at_rest, at_start, at_end;
  };
  // clang-format off
  const Case cases[] = {
      {"elevation 0", 0, true, true, {},
       {S::kStencilTypeNone, S::kStencilTypeCheckIndoorAnim},
       {S::kStencilTypeNone, S::kStencilTypeCheckTile}},
      {"elevation +1", kKVTRenderTileNeedsIndoorShadow, false, true, {},
       {S::kStencilTypeCheckIndoorAnim},
       {S::kStencilTypeNone}},
      // Underground at rest; the 5-unit lift leaves it below ground.
      {"elevation -1", kKVTRenderTileNeedsIndoorStencil, false, false,
       {S::kStencilTypeCheckIndoor},
       {S::kStencilTypeCheckIndoorAnim},
       {S::kStencilTypeNone}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The three elevations differ in their flags alone; type, level and area are the same. The
    // flags decide whether the tile needs its own stencil and whether it needs one on the indoor
    // footprint, while the animation stencil applies to all three.
    CAPTURE(c.name);
    TileFixture fixture;
    fixture.type = overlay;
    fixture.level = kLevel;
    fixture.flags = c.flags;
    fixture.features = {Area(*fixture.coords)};
    auto tile = fixture.Make();
    CHECK(tile->needTileStencil() == c.need_tile);
    CHECK(tile->needTileStencilOnIndoorFootprint() == c.on_footprint);
    CHECK(tile->needTileStencilOnIndoorAnimations());
    tile->buildEntitiesWithEntityResources(resources, nullptr);
    reffed_ptr<RecordingGroup> group(new RecordingGroup, kvtcore::KVTx_base::kAdoptReference);
    tile->appendLayeredGroupForTesting(group);
    const auto update = [&] {
      tile->updateRenderer(nullptr, nullptr, resources, 16, 0, kKVTFeatureIDInvalid, false);
    };
    update();  // the first update of an indoor tile always runs
    // Only the underground case is expected to change its stencil at rest. The other two must send
    // nothing on the first update.
    CHECK(group->stencils == c.at_rest);
    group->stencils.clear();

    tile->setFadeState(FeatureGroup::kFadeStateIn);
    tile->setVerticalOffset(5);
    update();
    // Both updates together may log just one call, so repeating the update must not send the same
    // stencil again. Elevation 0 instead logs two calls in a single update: None for the lift,
    // then the animation stencil for the fade.
    if (!c.need_tile) update();  // only the fade drives this tile's stencil
    CHECK(group->stencils == c.at_start);
    group->stencils.clear();

    tile->setFadeState(FeatureGroup::kFadeStateNone);
    tile->setVerticalOffset(0);
    update();
    if (!c.need_tile) update();
    // Elevation 0 goes back to checking its tile mask. The other two end on None, the underground
    // one included, although it checked the indoor stencil at rest.
    CHECK(group->stencils == c.at_end);
  }
}

TEST_CASE("a negative total z offset draws the tile inside the indoor stencil") {
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  TileFixture fixture;
  fixture.type = KVTTileTypeTransit();  // no overdraw protection: only the indoor stencil moves
  REQUIRE_FALSE(fixture.type->requestsOverdraw());
  fixture.flags = kKVTRenderTileNeedsIndoorStencil;
  fixture.features = {Line()};
  auto tile = fixture.Make();
  tile->buildEntitiesWithEntityResources(resources, nullptr);
  reffed_ptr<RecordingGroup> group(new RecordingGroup, kvtcore::KVTx_base::kAdoptReference);
  tile->appendLayeredGroupForTesting(group);
  // Read before any vertical offset is set, so it is the tile's own height, and the offsets below
  // can be worked out from it.
  const float below = tile->calculateZOffset();
  REQUIRE(below < 0);
  const auto update = [&] {
    tile->updateRenderer(nullptr, nullptr, resources, 16, 0, kKVTFeatureIDInvalid, false);
  };
  // Brings the total to -0.5. If the tile's own height is -1, the offset is 0.5 and -1 + 0.5 =
  // -0.5, still below ground although the offset itself is positive.
  tile->setVerticalOffset(-0.5f - below);
  update();
  CHECK(group->stencils == std::vector<StencilType>{StencilType::kStencilTypeCheckIndoor});
  // Brings the total to exactly 0, which counts as above ground: the indoor stencil is dropped at
  // the boundary and not just past it.
  tile->setVerticalOffset(-below);
  update();
  CHECK(group->stencils == std::vector<StencilType>{StencilType::kStencilTypeCheckIndoor,
                                                    StencilType::kStencilTypeNone});
}

TEST_CASE("an underground level draws inside the indoor stencil its level area writes") {
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  TileFixture fixture;
  fixture.type = KVTTileTypeTransit();
  fixture.level = kLevel;
  fixture.flags = kKVTRenderTileNeedsIndoorStencil;
  fixture.table = FilledTable();
  // The background attribute makes this one area serve twice: as the shape written into the indoor
  // stencil and as the level's visible fill.
  fixture.features = {Area(*fixture.coords, 0, nullptr, kKVTAreaAttributeIndoorLevelBackground)};
  auto tile = fixture.Make();
  tile->buildEntitiesWithEntityResources(resources, nullptr);
  REQUIRE(tile->stencilGroup() != nullptr);
  REQUIRE(tile->layeredGroups().size() == 2);  // the level's fill, the empty stroke group
  auto* fills = dynamic_cast<kvtcore::vector::AreaGroup*>(tile->layeredGroups()[0].get());
  REQUIRE(fills != nullptr);
  const auto vector = resources->sharedResources()->metalVectorResources();
  // Collects each entity's depth-stencil state for the geometry pass. It has to be called again
  // after every update, since it returns the states held at that moment.
  const auto stencils = [&](const kvtcore::vector::AreaGroup& group) {
    std::vector<std::shared_ptr<kvtcore::renderer::MetalRenderState>> out;
    for (const auto& entity : group.entities()) {
      out.push_back(static_cast<kvtcore::renderer::MetalEntity*>(entity.get())
                        ->RenderState(kvtcore::renderer::MetalRenderState::kDepthStencil,
                                      tile->geometryPass()));
    }
    return out;
  };
  // Guards the loops below against running over nothing. Just the number of entities matters here,
  // as no update has set the underground state yet.
  REQUIRE_FALSE(stencils(*tile->stencilGroup()).empty());
  REQUIRE_FALSE(stencils(*fills).empty());

  // The first update places the level one metre down: underground from the start.
  tile->updateRenderer(nullptr, nullptr, resources, 16, 0, kKVTFeatureIDInvalid, false);
  // The stencil group writes what the fills check. If both used the same state, nothing would mark
  // the area in which the level may draw.
  for (const auto& state : stencils(*tile->stencilGroup())) {
    CHECK(state ==
          vector->stencilStateForType(StencilType::kStencilTypeWriteIndoor, *fixture.coords));
  }
  for (const auto& state : stencils(*fills)) {
    CHECK(state ==
          vector->stencilStateForType(StencilType::kStencilTypeCheckIndoor, *fixture.coords));
  }
  // Cancels the tile's own height and adds 1. With a height of -1 the offset is 2 and the total is
  // 1, above ground, so the fills must lose their stencil state altogether.
  tile->setVerticalOffset(-tile->calculateZOffset() + 1);
  tile->updateRenderer(nullptr, nullptr, resources, 16, 0, kKVTFeatureIDInvalid, false);
  for (const auto& state : stencils(*fills)) CHECK(state == nullptr);
}

TEST_CASE("indoor level outlines exist from zoom 18, for the focused level only") {
  auto resources = RecordingMetal();
  REQUIRE(resources != nullptr);
  // The two zooms sit on either side of the threshold, with the same area and style, so the zoom
  // alone decides whether outlines are built.
  for (int32_t zoom : {17, 18}) {
    CAPTURE(zoom);
    TileFixture fixture;
    fixture.coords = KVTTileCoords::initWithZoom(zoom, 3, 4);
    fixture.level = kLevel;
    fixture.table = FilledTable();
    fixture.features = {Area(*fixture.coords, 0, nullptr, kKVTAreaAttributeIndoorLevelBackground)};
    auto tile = fixture.Make();
    // The level background is gathered at both zooms, so its missing outline at 17 comes from the
    // build and not from a lost feature.
    REQUIRE(tile->featureData()->indoor_level_backgrounds.size() == 1);
    tile->buildEntitiesWithEntityResources(resources, nullptr);
    CHECK(tile->indoorLevelOutlines().size() == (zoom >= 18 ? 1u : 0u));
    // Zoom 17 ends here, its lack of outlines already checked above.
    if (tile->indoorLevelOutlines().empty()) continue;
    auto* outlines =
        dynamic_cast<kvtcore::vector::StrokeLayerGroup*>(tile->indoorLevelOutlines()[0].get());
    REQUIRE(outlines != nullptr);
    // The outline is also the last layered group, the very same object, so it draws over the
    // level's other content and receives whatever the tile sends to its groups.
    CHECK(tile->layeredGroups().back() == tile->indoorLevelOutlines()[0]);
    // Lists, entity by entity over all stroke layers, whether each is visible in pass 9, the pass
    // this test reads outlines from.
    const auto visible = [&] {
      std::vector<bool> out;
      for (const auto& layer : outlines->layers()) {
        for (const auto& entity : layer->entities()) out.push_back(entity->IsVisible(9));
      }
      return out;
    };
    // The outlines are built whichever level is focused; the level passed to the update just
    // switches their visibility. The first call focuses another level and the second this tile's
    // own, with no rebuild between them.
    tile->updateRenderer(nullptr, nullptr, resources, 18, 0, kOtherLevel, false);
    const auto hidden = visible();
    tile->updateRenderer(nullptr, nullptr, resources, 18, 0, kLevel, false);
    const auto shown = visible();
    REQUIRE_FALSE(shown.empty());
    // No entity may be visible for the other level and none hidden for the tile's own. The check
    // that shown is not empty keeps both searches from passing on an empty list.
    CHECK(std::find(hidden.begin(), hidden.end(), true) == hidden.end());
    CHECK(std::find(shown.begin(), shown.end(), false) == shown.end());
  }
}

TEST_CASE("filtering by indoor level keeps the level's features") {
  struct Case {
    const char* name;
    int32_t option;
    bool has_relation;
    std::vector<KVTFeatureID> levels;
    bool skip;
  };
  // Option 1 drops any feature with an indoor relation, even one on the requested level. Option 2
  // needs the level in the feature's list, where one match is enough: kOtherLevel followed by
  // kLevel is kept. A relation with no levels matches nothing and is dropped.
  const Case cases[] = {
      {"no filter", 0, true, {kOtherLevel}, false},
      {"option 1 drops indoor features", 1, true, {kLevel}, true},
      {"option 1 keeps plain features", 1, false, {}, false},
      {"option 2 drops plain features", 2, false, {}, true},
      {"option 2 keeps the level", 2, true, {kOtherLevel, kLevel}, false},
      {"option 2 drops other levels", 2, true, {kOtherLevel}, true},
      {"option 2 drops an empty level list", 2, true, {}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Without a relation the metadata is still a real, empty object, so the plain cases test a
    // missing relation and not null metadata.
    auto metadata = c.has_relation ? OnLevels(c.levels) : LQVRoutevoFeatureMetadata::create();
    CHECK(KVTUWFRenderTileImpl::shouldSkipFeatureWithMetadata(metadata.get(), c.option, kLevel) ==
          c.skip);
  }
}

TEST_CASE("an indoor tile filtered to nothing is empty; option 2 drops the annotations") {
  TileFixture fixture;
  fixture.level = kLevel;
  fixture.filter = 2;
  // One line lies on another level and one has no indoor relation. Option 2 drops both, for
  // different reasons, which leaves the tile empty.
  fixture.features = {Line(OnLevels({kOtherLevel})), Line()};
  fixture.annotations = ZRCObjectArray::array();
  fixture.annotations->addObject(ZRCMessageRef(KVTx_LQVCRenderOpAnnotation::create()));
  auto empty = fixture.Make();
  CHECK(empty->isEmpty());
  CHECK(empty->annotations().empty());

  // Of the three lines now in the fixture just this one is on kLevel, so one remains and the tile
  // is no longer empty.
  fixture.features.push_back(Line(OnLevels({kLevel})));
  auto kept = fixture.Make();
  CHECK_FALSE(kept->isEmpty());
  CHECK(kept->getFeaturesForFeatureType(KVTFeatureTypeLine).size() == 1);

  // With the filter and the level both cleared, the same annotation comes through, so its absence
  // above was due to filtering.
  fixture.filter = 0;
  fixture.level = kKVTFeatureIDInvalid;
  CHECK(fixture.Make()->annotations().size() == 1);
}

TEST_CASE("a tile one zoom below the maximum skips features it would not draw") {
  TileFixture fixture;
  fixture.features = {Line(), Line()};
  // The tile is at zoom 16, so a maximum of 17 puts it one below and the cull applies; with 18 it
  // is two below and both lines stay, drawable or not.
  fixture.maxZoom = fixture.coords->zoom() + 1;  // the empty table shows no style anywhere
  CHECK(fixture.Make()->getFeaturesForFeatureType(KVTFeatureTypeLine).empty());
  fixture.maxZoom = fixture.coords->zoom() + 2;
  CHECK(fixture.Make()->getFeaturesForFeatureType(KVTFeatureTypeLine).size() == 2);
}

// A feature with a style and, when given, a different original style.
class CullFeature final : public KVTModelFeature {
 public:
  // An original of 0 stands for no original style and is stored as null, which keeps a feature
  // that was never restyled apart from one restyled from another style.
  CullFeature(int32_t style, int32_t original)
      : style_(KVTModelFeatureStyle::styleWithNamedStyle(style)),
        original_(original == 0 ? nullptr : KVTModelFeatureStyle::styleWithNamedStyle(original)) {}
  uint32_t type() const override { return KVTFeatureTypeLine; }
  const std::shared_ptr<const KVTRenderOpInfo>& renderOpInfo() const override { return info_; }
  int16_t rank() const override { return 0; }
  KVTModelFeatureStylePtr style() const override { return style_; }
  uint64_t clickability() const override { return 0; }
  int32_t clientStylerRevisionNum() const override { return 0; }
  void setClientStylerRevisionNum(int32_t) override {}
  // The cull can ask a feature whether it supports a method before calling it. Only the original
  // style is reported as supported, even when that style is null.
  bool implements(KVTModelFeatureMethod method) const override {
    return method == KVTModelFeatureMethod::originalStyle;
  }
  KVTModelFeatureStylePtr originalStyle() const override { return original_; }

 private:
  const KVTModelFeatureStylePtr style_, original_;
  // Left null: the cull is exercised on styles alone, so these features carry no render info.
  const std::shared_ptr<const KVTRenderOpInfo> info_;
};

// Named style 1 shows at every zoom; no other does.
class OneVisibleStyle final : public KVTEmptyStyleTable {
 public:
  // Ignores the zoom argument, so any difference between zooms in the cull test comes from the
  // cull's own zoom rule. A null style counts as not shown.
  bool isStyle(const KVTFeatureStylePtr& style, int32_t) const override {
    return style != nullptr && style->namedStyle() == 1;
  }
};

TEST_CASE("the parse cull skips only features hidden at the zoom below the maximum") {
  struct Case {
    const char* name;
    int32_t style, original, zoom;
    bool cull;
  };
  // The maximum is 16 for every case, so 15 is the zoom where the cull applies and 14 is left
  // alone even with a hidden style. At 15 a feature is dropped when neither its style nor its
  // original shows: style 2 with original 1 stays, style 2 with original 3 goes.
  const Case cases[] = {
      {"another zoom", 2, 0, 14, false},
      {"visible style", 1, 0, 15, false},
      {"hidden style", 2, 0, 15, true},
      {"visible original of a restyle", 2, 1, 15, false},
      {"hidden original of a restyle", 2, 3, 15, true},
      {"original equal to the style", 2, 2, 15, true},
  };
  const OneVisibleStyle table;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(KVTShouldCullFeatureParse(CullFeature(c.style, c.original), &table, c.zoom, 16) ==
          c.cull);
  }
  // Without a table nothing is known to be hidden, so the feature is kept. The same style and
  // zooms are culled when the table is given.
  CHECK_FALSE(KVTShouldCullFeatureParse(CullFeature(2, 0), nullptr, 15, 16));
}

TEST_CASE("hybrid roads tiles keep lines and labels of the outdoor map") {
  TileFixture fixture;
  fixture.features = {Area(*fixture.coords), Line(), Line(OnLevels({kLevel}))};
  fixture.Make();  // for its vector tile
  // No filter or level is set here, so the line on kLevel is dropped by the hybrid roads factory
  // itself and not by the ordinary indoor filter.
  KVTVectorRenderTileArgs args;
  args.vectorTile = fixture.vectorTile;
  args.styleTable = KVTStyleTable::initEmpty();
  for (bool labelsOnly : {false, true}) {
    CAPTURE(labelsOnly);
    args.useLabelsOnly = labelsOnly;
    auto tile = KVTUWFRenderTileImpl::initHybridRoadsTileWithVectorTile(args);
    REQUIRE(tile != nullptr);
    CHECK(tile->hybridRoadsMode());
    CHECK(tile->areas().empty());
    // Of the three features the area and the indoor line are always left out. The outdoor line
    // stays in the normal case, giving 1, and goes too when just labels are wanted, giving 0.
    CHECK(tile->getFeaturesForFeatureType(KVTFeatureTypeLine).size() == (labelsOnly ? 0u : 1u));
  }
}

TEST_CASE("meshes follow the buildings, flat ones first unless all are smooth") {
  const auto coords = kvt_building_testing::Tile();
  const auto mesh = [&](bool smooth) -> Feature {
    kvt_building_testing::MeshFixture fixture;
    fixture.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    fixture.strips = {{0, 1, 2}};
    fixture.smooth = smooth;
    return kvt_building_testing::Mesh(*coords, fixture);
  };
  // Smooth meshes are at indices 0 and 2, flat ones at 1, 3 and 4. They are interleaved so that a
  // reordering shows.
  const std::vector<Feature> meshes{mesh(true), mesh(false), mesh(true), mesh(false), mesh(false)};
  struct Case {
    int32_t num_smooth;
    std::vector<int> order;
  };
  // With 2 smooth out of 5 the flat meshes come first and each kind keeps its own order: 1, 3, 4,
  // then 0, 2. With 5 or 0 there is one kind and the input order stays. The passed count decides
  // this, not the meshes: the same mixed list is used for all three cases.
  const Case cases[] = {{2, {1, 3, 4, 0, 2}}, {5, {0, 1, 2, 3, 4}}, {0, {0, 1, 2, 3, 4}}};
  for (const Case& c : cases) {
    CAPTURE(c.num_smooth);
    const Feature building = kvt_building_testing::Box(*coords, 0, 0, 1, 1, 1);
    std::list<Feature> buildings{building};
    KVTUWFRenderTileImpl::addMeshes({meshes.begin(), meshes.end()}, &buildings, c.num_smooth);
    REQUIRE(buildings.size() == 6);
    auto it = buildings.begin();
    // The building that was already in the list stays in front; the meshes are added behind it,
    // which makes 1 + 5 = 6.
    CHECK(*it++ == building);
    for (int index : c.order) CHECK(*it++ == meshes[static_cast<size_t>(index)]);
  }
}

TEST_CASE("extruded buildings whose triangles touch an indoor footprint move to the indoor list") {
  TileFixture fixture;
  fixture.coords = KVTTileCoords::initWithZoom(17, 3, 4);  // overlaps are checked above zoom 16
  const auto& tile = *fixture.coords;
  using kvt_building_testing::At;
  auto metadata = LQVRoutevoFeatureMetadata::create();
  // This metadata is what makes the area an indoor footprint. The area's geometry and style are
  // ordinary.
  metadata->setIndoorBuildingMetadata(ZJINDIndoorBuildingProto::create());
  // A right triangle whose long side runs along x + y = 0.6. The first box reaches at most 0.25 +
  // 0.25 = 0.5 and lies inside. The second starts at 0.4 + 0.4 = 0.8, past the long side, though
  // it overlaps the bounding rectangle from 0.1 to 0.5.
  kvtcore::model::IndexedTriangleList2D triangles(
      {At(tile, 0.1, 0.1), At(tile, 0.5, 0.1), At(tile, 0.1, 0.5)}, {0, 1, 2});
  std::vector<uint16_t> edges;
  auto footprint =
      KVTArea::initWithRenderOpInfo(Info(metadata), kKVTFeatureIDInvalid, nullptr, triangles, edges,
                                    KVTModelFeatureStyle::styleWithNamedStyle(1), 0, nullptr);
  const Feature inside = kvt_building_testing::Box(tile, 0.15, 0.15, 0.25, 0.25, 0.1);
  // Inside the footprint's bounding rectangle, beyond its hypotenuse.
  const Feature beside = kvt_building_testing::Box(tile, 0.4, 0.4, 0.6, 0.6, 0.1);
  fixture.features = {footprint, inside, beside};
  auto renderTile = fixture.Make();
  const auto* data = renderTile->featureData();
  REQUIRE(data->indoor_footprints->size() == 1);
  // Each box ends up in exactly one list, so a building that moves to the indoor list is also
  // taken out of the ordinary one and is not drawn twice.
  CHECK(*data->buildings == std::list<Feature>{beside});
  CHECK(*data->indoor_buildings == std::list<Feature>{inside});
}

TEST_CASE("points of interest label in the passes of their kind") {
  struct Case {
    const char* name;
    bool ad, incident;
    int32_t attributes;
    kvtcore::vector::POILabelableFeature::PassIDs passes;
  };
  // The kinds affect different entries. An incident changes just the second pass, 22 to 27. A
  // search result changes the last three. When an ad is also a search result, the ad sets the
  // second, 29 instead of 30, and the search result still sets the other two, 32 and 31.
  const Case cases[] = {
      {"plain", false, false, 0, {21, 22, 24, 23}},
      {"search result", false, false, kKVTPOIAttributeSearchResult, {21, 30, 32, 31}},
      {"incident", false, true, 0, {21, 27, 24, 23}},
      {"ad before search result", true, false, kKVTPOIAttributeSearchResult, {21, 29, 32, 31}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto metadata = LQVRoutevoFeatureMetadata::create();
    if (c.ad) metadata->setAdMetadata(KVTLAdMetadata::create());
    if (c.incident) metadata->setIncidentMetadata(ZJRTCIncidentMetadata::create());
    KVTPointOfInterest::Properties properties;
    properties.renderOpInfo = Info(metadata);
    properties.attributes = c.attributes;
    TileFixture fixture;
    fixture.flags = kKVTRenderTileContributesLabels;
    fixture.features = {KVTPointOfInterest::initWithProperties(std::move(properties))};
    auto tile = fixture.Make();
    std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>> labelables;
    // The callback copies the list into a local that is read on the next line, so it must have run
    // before collectLabelableFeatures returns.
    tile->collectLabelableFeatures([&](const auto& features) { labelables = features; });
    REQUIRE(labelables.size() == 1);
    const auto* poi =
        dynamic_cast<const kvtcore::vector::POILabelableFeature*>(labelables[0].get());
    REQUIRE(poi != nullptr);
    CHECK(poi->pass_ids == c.passes);
  }
}

TEST_CASE("a point's labelable feature carries the point's labeling attributes and keys") {
  KVTPointOfInterest::Properties properties;
  properties.renderOpInfo = Info(LQVRoutevoFeatureMetadata::create());
  properties.rank = 42;
  properties.minZoomLevel = 9;
  properties.maxZoomLevel = 18;
  properties.location = {1000, 2000};
  properties.preferenceValue = 3;
  properties.representationTag = 5;
  properties.attributes = kKVTPOIAttributeRequired;
  struct Case {
    uint64_t fprint;
    const char* primary_key;
  };
  // Without a fingerprint the place is named by its multi-representation ID (0 until split).
  const Case cases[] = {{77, "f77,0,1"}, {0, "m0,0,1"}};
  // The two places differ in their fingerprint alone. With 77 the primary key starts with f and
  // the fingerprint; with 0 it falls back to m and the multi-representation ID. The rest of the
  // key is the same.
  for (const Case& c : cases) {
    CAPTURE(c.fprint);
    // Copied for each case because the copy is moved into the point below; moving the shared
    // properties would leave the second case without its values.
    KVTPointOfInterest::Properties p = properties;
    p.serverID = {1, c.fprint};
    TileFixture fixture;
    fixture.flags = kKVTRenderTileContributesLabels;
    fixture.features = {KVTPointOfInterest::initWithProperties(std::move(p))};
    auto tile = fixture.Make();
    std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>> labelables;
    tile->collectLabelableFeatures([&](const auto& features) { labelables = features; });
    REQUIRE(labelables.size() == 1);
    const kvtcore::vector::LabelableFeature& f = *labelables[0];
    CHECK(f.rank == 42);
    CHECK(f.min_zoom == 9);
    CHECK(f.max_zoom == 18);
    CHECK(f.center_point() == kvtcore::model::Point2D(1000, 2000));
    CHECK(f.fprint() == c.fprint);
    CHECK(f.is_point_feature());
    CHECK(f.preference_value() == 3);
    CHECK(f.GetLabelPropertiesForLabelingThread().is_required);
    CHECK(f.hysteresis_primary_key() == std::string(c.primary_key));
    // Built from the fingerprint of an invalid feature ID, as this point belongs to no level or
    // other feature, and the representation tag 5 set above.
    CHECK(f.hysteresis_secondary_key() == std::to_string(kKVTFeatureIDInvalid.fprint) + ",5");
  }
}

TEST_CASE("the counterfactual logger reads a render tile's directives") {
  TileFixture fixture;
  // At zoom 16 the first directive applies, as 16 lies between 10 and 20. The second starts at 17
  // and must not be logged.
  fixture.directives = {
      std::make_shared<KVTCounterfactualDirective>(7, 10, 20, std::vector<int32_t>{}),
      std::make_shared<KVTCounterfactualDirective>(8, 17, -1, std::vector<int32_t>{})};
  auto tile = fixture.Make();
  auto buffer = std::make_shared<KVTExperimentReferenceBuffer>(8);
  auto logger = KVTTileCounterfactualLogger::initWithExperimentReferenceBuffer(
      buffer, [] { return int64_t{500}; });
  logger->logCounterfactualsFromRenderTiles({tile}, 16.0f);
  CHECK(buffer->drain() == std::vector<KVTExperimentReferenceBuffer::Reference>{{7, 500}});
}

TEST_CASE("the vector provider installs the render tile maker") {
  // Clears the installed maker and keeps the old one. A maker found later in this test must
  // therefore have been put there by KVTInstallVectorProvider.
  const auto previous = KVTSetRenderTileProvider(nullptr);
  const auto previousVector = KVTInstalledVectorTileProvider();
  KVTInstallVectorProvider();
  TileFixture fixture;
  fixture.features = {Line()};
  fixture.Make();  // for its vector tile
  KVTVectorRenderTileArgs args;
  args.vectorTile = fixture.vectorTile;
  args.styleTable = KVTStyleTable::initEmpty();
  auto made = KVTInstalledRenderTileProvider()->renderTileWithVectorTile(args);
  // A CHECK and not a REQUIRE, so a failure here still reaches the two lines that put the previous
  // providers back. They are shared by the whole process, and later tests would otherwise run with
  // this test's providers.
  CHECK(std::dynamic_pointer_cast<KVTUWFRenderTileImpl>(made) != nullptr);
  KVTSetRenderTileProvider(previous);
  KVTSetVectorTileProvider(previousVector);
}

TEST_CASE("fades reach every group; an unchanged alpha does nothing; removal resets the fade") {
  TileFixture fixture;
  auto tile = fixture.Make();
  reffed_ptr<RecordingGroup> group(new RecordingGroup, kvtcore::KVTx_base::kAdoptReference);
  tile->appendLayeredGroupForTesting(group);
  // A new tile already has an alpha of 1, so setting 1 again must not reach the group.
  tile->setFadeAlpha(1);
  CHECK(group->alphas.empty());
  tile->setFadeAlpha(0.5f);
  tile->setFadeState(FeatureGroup::kFadeStateIn);
  CHECK(group->alphas == std::vector<float>{0.5f});
  kvtcore::renderer::EntityRenderer renderer;
  // Set so that there is something for the removal to reset; the check for 0 below would mean
  // nothing if the offset had never changed.
  tile->setVerticalOffset(3);
  tile->removeFromRenderer(&renderer, nullptr, false);
  // The second entry was not requested by the test: removal sends None to the groups, so a tile
  // that is added again does not resume an old fade.
  CHECK(group->fades == std::vector<FeatureGroup::FadeState>{FeatureGroup::kFadeStateIn,
                                                             FeatureGroup::kFadeStateNone});
  CHECK(tile->verticalOffset() == 0);
  CHECK(tile->updateWithRenderer(&renderer, nullptr, nullptr, false, false) == 0);
}

}  // namespace kvt_uwf_render_tile_test

/*
 * Checks how point features turn into drawable Metal data: vertices and style records in buffers,
 * index batches, fades, z-order bins, camera uniforms and finally a rendered frame. Helpers build
 * a style table, features and a group. The tests then copy the group's buffers back and compare
 * them with values worked out by hand. The recording Metal device serves the buffer tests, while
 * the last test needs a device that executes commands and compares pixels with a stored image.
 * Groups are built and their render states read under the same pass id, because the entities are
 * queried by pass.
 */
#include "Vector/base/kit_images_test_util.h"
#include "Vector/points/Metal/metal_point_uniform_state.h"
#include "Vector/points/point_group.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "platform/gles/display.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/system_default_device.h"
#include "platform_messages/message.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/camera_position.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace point_group_test {

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::MetalBufferRenderState;
using kvtcore::renderer::MetalEntity;
using kvtcore::renderer::MetalRenderState;
using kvtcore::vector::FeatureGroup;
using kvtcore::vector::PointGroup;
using kvtcore::vector::PointStyle;
using kvtcore::vector::PointVertex;
using kvtcore::vector::ZOrdering;

// Group() builds with this id and Buffers() and DrawRange() ask with it, so the two sides must
// stay equal. The golden test builds its own group for pass 1.
constexpr kvtcore::renderer::KVTPassID kPass = 12;

// The Metal branch uses the recording device, which is enough to inspect buffers and states. With
// false the group gets GL resources, for which PointGroup builds no entities.
std::shared_ptr<KVTEntityResources> Resources(bool metal) {
  return metal ? kvt_vector_text_entities_testing::MetalResources(
                     platform::metal::SystemDeviceKind::kRecording)
               : kvt_vector_text_entities_testing::GLResources();
}

// One row of a test style table. The defaults describe a visible point: opaque green, radius 16
// eighths = 2 units, no stroke, from zoom 0. A test therefore names only the fields it is about.
struct PointStyleRow {
  int32_t first_zoom = 0;  // no style below it
  int32_t radius_eighths = 16;
  std::vector<uint32_t> fills = {0xFF00FF00};
  std::vector<kvtcore::model::Stroke> strokes = {};
  bool has_radius = true;
  int32_t plane = 2;
};

// Rows are added in order to a builder with no base table, so a row's position is the style index
// that PointOf() takes: the third row is style 2.
std::shared_ptr<KVTStyleTableInternals> TableOf(const std::vector<PointStyleRow>& style_rows) {
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  for (const PointStyleRow& style_row : style_rows) {
    auto style = KVTModelStyleBuilder::init();
    style->setTileZoom(style_row.first_zoom);
    style->setRadiusEighths(style_row.radius_eighths);
    style->setZPlane(style_row.plane);
    // The setters take pointers, so these copies are kept alive until style->style() has been
    // called at the end of the iteration.
    std::vector<uint32_t> fills = style_row.fills;
    std::vector<kvtcore::model::Stroke> strokes = style_row.strokes;
    style->setFillColors(&fills);
    style->setStrokes(&strokes);
    // The flags say which components the style has, apart from their values. With has_radius false
    // the radius is still set to 16 but its flag is missing, which is a different case from a
    // present radius of 0.
    style->setComponentFlags(
        static_cast<uint8_t>(kKVTModelStyleComponentFill |
                             (style_row.strokes.empty() ? 0 : kKVTModelStyleComponentStroke) |
                             (style_row.has_radius ? kKVTModelStyleComponentRadius : 0)));
    builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles({style->style()}));
  }
  return builder->styleTable();
}

// The grade goes into the render op info and decides which z-grade bin the point falls in. The
// style index selects a row of TableOf().
std::shared_ptr<KVTPointFeature> PointOf(int32_t style_index, kvtcore::model::Point2D position,
                                         int32_t grade = 0) {
  const StyleIndex index{style_index};
  auto info = KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, grade, 0, 0,
                                                       0, nullptr);
  return KVTPointFeature::initWithRenderOpInfo(info, position,
                                               KVTModelFeatureStyle::styleWithStyleIndex(&index));
}

// Copies `count` elements from the very start of the buffer and ignores any binding offset. T must
// be trivially copyable, and the buffer must hold at least count x sizeof(T) bytes, since nothing
// here checks its length.
template <typename T>
std::vector<T> Contents(const std::shared_ptr<kvtcore::renderer::MetalBuffer>& buffer,
                        uint64_t count) {
  std::vector<T> out(count);
  std::memcpy(out.data(), buffer->buffer()->contents(), count * sizeof(T));
  return out;
}

// The casts are unchecked, so the entity must come from a group built with Metal resources. The
// returned reference outlives the local `state` and is valid only while the entity keeps that
// state.
const MetalBufferRenderState& Buffers(const reffed_ptr<kvtcore::renderer::BaseEntity>& entity) {
  auto* metal = static_cast<MetalEntity*>(entity.get());
  auto state = metal->RenderState(MetalRenderState::kBuffers, kPass);
  REQUIRE(state != nullptr);
  return static_cast<const MetalBufferRenderState&>(*state);
}

// The ordering's 15 matches the zoom of the tiles that the tests use. The new object already
// carries one reference, which kAdoptReference takes over instead of adding a second one that
// would never be released.
reffed_ptr<PointGroup> Group(const std::shared_ptr<const KVTTileCoords>& tile,
                             const std::vector<std::shared_ptr<KVTPointFeature>>& points,
                             const KVTStyleTableProtocol* table,
                             const std::shared_ptr<KVTEntityResources>& resources) {
  return reffed_ptr<PointGroup>(
      new PointGroup(tile, points, ZOrdering(0, 15, 0, 0, 0, 0), table, resources, kPass),
      kvtcore::KVTx_base::kAdoptReference);
}

// Four points use four different styles, so the style buffer holds four blocks of 23 records, one
// for each zoom from 0 to 22. The record of a style at a zoom is style x 23 + zoom.
TEST_CASE("points become four vertices and premultiplied style records per zoom") {
  kvt_vector_testing::KitImages kit;
  auto resources = Resources(true);
  const auto tile = KVTTileCoords::initWithZoom(15, 100, 200);
  // The tile's side in world units at zoom 15. Vertex positions are fractions of it, measured from
  // the southwest corner: edge / 2 gives 0.5 and edge / 4 gives 0.25.
  const int32_t edge = 1 << 15;
  const auto sw = tile->southwestCorner();
  const auto table = TableOf({
      {.fills = {0x80FF0000}, .strokes = {kvtcore::model::MakeSimpleStroke(0xFF0000FF, 16)}},
      {.first_zoom = 15, .radius_eighths = 8},  // nothing at 14
      {.radius_eighths = 0},                    // radius 0: no style
      {.has_radius = false},                    // no radius: no style
  });
  const std::vector<std::shared_ptr<KVTPointFeature>> points = {
      PointOf(0, {sw.x() + edge / 2, sw.y() + edge / 4}),
      PointOf(1, sw),
      PointOf(2, sw),
      PointOf(3, sw),
  };
  auto group = Group(tile, points, table.get(), resources);
  REQUIRE(group->entities().size() == 1);
  const auto& bindings = Buffers(group->entities()[0]).vertex_bindings();
  REQUIRE(bindings.size() == 2);
  CHECK(bindings[0].offset == 0);
  CHECK(bindings[0].index == 0);
  CHECK(bindings[1].index == 1);

  // Four points with four vertices each make 16. All vertices of a point repeat its position and
  // differ in `corner`, from which the quad can be spread out.
  const auto vertices = Contents<PointVertex>(bindings[0].buffer, 16);
  for (int corner = 0; corner < 4; ++corner) {
    CAPTURE(corner);
    CHECK(vertices[corner].corner == corner);
    CHECK(vertices[corner].position[0] == 0.5f);
    CHECK(vertices[corner].position[1] == 0.25f);
    CHECK(vertices[corner].style_index == 0);
    // Zoom extras 0 at tile zoom 15: from zoom 14 to no maximum (30).
    CHECK(vertices[corner].min_zoom_quarters == 56);
    CHECK(vertices[corner].max_zoom_quarters == 120);
  }
  // Vertex 4 is the first of point 1 and vertex 12 the first of point 3. A style that never shows
  // still takes its own block, so later indices do not shift.
  CHECK(vertices[4].style_index == 1);
  CHECK(vertices[12].style_index == 3);

  const auto records = Contents<PointStyle>(bindings[1].buffer, 4 * 23);
  // Record 15 is style 0 at zoom 15.
  const PointStyle& styled = records[15];
  // Sizes go from eighths to units to a fraction of a 256-unit tile: 16 / 8 = 2, then 2 / 256. The
  // stroke width of 16 follows the same path.
  CHECK(styled.radius == 2.0f / 256.0f);
  CHECK(styled.stroke_width == 2.0f / 256.0f);
  // The source colour is ARGB and the record is RGBA with alpha multiplied in: 0x80FF0000 has
  // alpha 128, so red becomes 255 x 128 / 255 = 128. The stroke is opaque and keeps its full blue.
  CHECK(std::vector<int>(styled.fill_color, styled.fill_color + 4) ==
        std::vector<int>{128, 0, 0, 128});
  CHECK(std::vector<int>(styled.stroke_color, styled.stroke_color + 4) ==
        std::vector<int>{0, 0, 255, 255});
  CHECK(styled.fill_visible == 1.0f);
  CHECK(styled.stroke_visible == 1.0f);

  // A record of zeros means that the style draws nothing at that zoom, so the cases below only ask
  // whether a record differs from this one.
  const PointStyle zero{};
  struct Case {
    const char* what;
    int record;
    bool styled;
  };
  // The record numbers are block start plus zoom: blocks begin at 0, 23, 46 and 69.
  const Case cases[] = {
      {"zoom 0 of a style from zoom 0", 0, true},
      {"zoom 13 of a style from zoom 15", 23 + 13, false},
      {"zoom 14 repeats the tile zoom's record", 23 + 14, true},
      {"zoom 15 of a style from zoom 15", 23 + 15, true},
      {"radius 0", 46 + 15, false},
      {"no radius component", 69 + 15, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK((std::memcmp(&records[c.record], &zero, sizeof zero) != 0) == c.styled);
  }
  // Style 1 starts at zoom 15, yet its points are allowed from zoom 14, one below the tile.
  // Copying the zoom 15 record down gives them something to draw there.
  CHECK(std::memcmp(&records[23 + 14], &records[23 + 15], sizeof(PointStyle)) == 0);
  CHECK(records[23 + 15].stroke_width == 0.0f);  // no strokes
}

// 16,384 quads need 65,536 vertices, more than one batch takes. A batch holds at most 16,383
// points, which is 65,532 vertices with indices 0 to 65,531, so the last point goes into a second
// entity.
TEST_CASE("16,384 points split into batches that keep indices below 65,532") {
  kvt_vector_testing::KitImages kit;
  auto resources = Resources(true);
  const auto tile = KVTTileCoords::initWithZoom(15, 100, 200);
  // A single row with all defaults.
  const auto table = TableOf({{}});
  std::vector<std::shared_ptr<KVTPointFeature>> points;
  for (int i = 0; i < 16384; ++i) points.push_back(PointOf(0, tile->southwestCorner()));
  auto group = Group(tile, points, table.get(), resources);
  REQUIRE(group->entities().size() == 2);
  auto* first = static_cast<MetalEntity*>(group->entities()[0].get());
  auto* second = static_cast<MetalEntity*>(group->entities()[1].get());
  // 16,383 points x 6 indices = 98,298.
  CHECK(first->DrawRange(kPass) == kvtcore::renderer::Range{0, 98298});
  // Both batches lie in one index buffer, so the second range starts where the first ends and
  // covers the 6 indices of one quad.
  CHECK(second->DrawRange(kPass) == kvtcore::renderer::Range{98298, 6});
  CHECK(Buffers(group->entities()[0]).vertex_bindings()[0].offset == 0);
  // The second batch skips the first one's vertices: 65,532 x 16 bytes = 1,048,512. With that
  // offset, its index 0 reaches the right vertex.
  CHECK(Buffers(group->entities()[1]).vertex_bindings()[0].offset == 1048512);
  // The second batch restarts at vertex 0.
  const auto indices = Contents<uint16_t>(first->IndexBuffer(kPass), 98304);
  // Two triangles, 0-1-2 and 2-1-3, share the edge between corners 1 and 2.
  CHECK(std::vector<uint16_t>(indices.begin(), indices.begin() + 6) ==
        std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
  // The last quad of the first batch begins at vertex 16,382 x 4 = 65,528. The six indices after
  // it belong to the second batch and start again from 0.
  CHECK(std::vector<uint16_t>(indices.end() - 12, indices.end()) ==
        std::vector<uint16_t>{65528, 65529, 65530, 65530, 65529, 65531, 0, 1, 2, 2, 1, 3});
  // One uniform state serves both entities, so a change to it, such as a fade, reaches every batch
  // at once.
  CHECK(first->UniformState(kPass) == second->UniformState(kPass));
  CHECK(first->Ordering() != nullptr);
}

// The first two points hold separate style objects with equal content, and the third refers to
// another row. Sharing goes by the feature style's value, not by its address.
TEST_CASE("equal feature styles share one block of records") {
  kvt_vector_testing::KitImages kit;
  auto resources = Resources(true);
  const auto tile = KVTTileCoords::initWithZoom(15, 100, 200);
  // The two rows have the same content but different indices, and they still get separate blocks.
  const auto table = TableOf({{}, {}});
  const StyleIndex zero{0};
  auto info =
      KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, 0, 0, 0, 0, nullptr);
  auto style = KVTModelFeatureStyle::styleWithStyleIndex(&zero);
  const std::vector<std::shared_ptr<KVTPointFeature>> points = {
      KVTPointFeature::initWithRenderOpInfo(info, tile->southwestCorner(), style),
      KVTPointFeature::initWithRenderOpInfo(info, tile->southwestCorner(), style->copy()),
      PointOf(1, tile->southwestCorner()),
  };
  auto group = Group(tile, points, table.get(), resources);
  REQUIRE(group->entities().size() == 1);
  const auto& bindings = Buffers(group->entities()[0]).vertex_bindings();
  const auto vertices = Contents<PointVertex>(bindings[0].buffer, 12);
  CHECK(vertices[0].style_index == vertices[4].style_index);
  CHECK(vertices[8].style_index != vertices[0].style_index);
  // Three points but two distinct feature styles, hence two blocks of 23 records.
  CHECK(bindings[1].buffer->buffer()->length() == 2 * 23 * sizeof(PointStyle));
}

TEST_CASE("fades set the fragment alpha; under GL nothing is built and nothing breaks") {
  kvt_vector_testing::KitImages kit;
  const auto tile = KVTTileCoords::initWithZoom(15, 100, 200);
  const auto table = TableOf({{}});
  const std::vector<std::shared_ptr<KVTPointFeature>> points = {
      PointOf(0, tile->southwestCorner())};
  auto group = Group(tile, points, table.get(), Resources(true));
  REQUIRE(group->uniform_state() != nullptr);
  struct Case {
    FeatureGroup::FadeState state;
    float alpha;
  };
  // Each state sets the alpha its fade starts from: 0 when fading in, 1 when fading out or not
  // fading. The second fade-in puts the alpha back to 0, so the final 1 must come from the
  // fade-out and cannot be left over.
  for (const Case& c :
       {Case{FeatureGroup::kFadeStateIn, 0.0f}, Case{FeatureGroup::kFadeStateNone, 1.0f},
        Case{FeatureGroup::kFadeStateIn, 0.0f}, Case{FeatureGroup::kFadeStateOut, 1.0f}}) {
    group->SetFadeState(c.state);
    CHECK(group->uniform_state()->fragment_block().alpha == c.alpha);
  }

  // Without Metal the group has neither entities nor a uniform state. The calls below pass a null
  // renderer and behavior, so they must return without using them.
  auto gl = Group(tile, points, table.get(), Resources(false));
  CHECK(gl->entities().empty());
  CHECK(gl->uniform_state() == nullptr);
  gl->SetFadeState(FeatureGroup::kFadeStateIn);
  gl->SetVisible(false);
  gl->AddEntitiesToRenderer(nullptr, nullptr, true);
  gl->RemoveEntitiesFromRenderer(nullptr, nullptr);
}

// Grades 3, 1, 3 give two bins, output in ascending key order and not in the order of the
// features.
TEST_CASE("one group per z-grade bin, ordered by the tile zoom and the bin's key") {
  kvt_vector_testing::KitImages kit;
  auto resources = Resources(true);
  const auto tile = KVTTileCoords::initWithZoom(15, 100, 200);
  const auto table = TableOf({{}});
  const std::vector<std::shared_ptr<KVTPointFeature>> points = {
      PointOf(0, tile->southwestCorner(), 3), PointOf(0, tile->southwestCorner(), 1),
      PointOf(0, tile->southwestCorner(), 3)};
  std::vector<reffed_ptr<FeatureGroup>> groups;
  PointGroup::CreateGroups(points.data(), points.data() + points.size(), tile, table.get(),
                           resources, kPass, 4, &groups);
  REQUIRE(groups.size() == 2);
  // Reads the ordering from the group's first entity, so the group must have at least one.
  auto ordering = [](const reffed_ptr<FeatureGroup>& group) {
    const auto* points = static_cast<PointGroup*>(group.get());
    return *static_cast<const ZOrdering*>(points->entities()[0]->Ordering());
  };
  // The values are sub-pass 4, tile zoom 15, plane 2 from the row's default, and grade 1.
  CHECK(ordering(groups[0]) == ZOrdering(4, 15, 2, 1, 0, 0));
  CHECK(ordering(groups[1]) == ZOrdering(4, 15, 2, 3, 0, 0));
  // Two points of grade 3 were gathered into one group although a grade 1 point stood between
  // them: 2 x 6 = 12 indices.
  CHECK(static_cast<MetalEntity*>(static_cast<PointGroup*>(groups[1].get())->entities()[0].get())
            ->DrawRange(kPass)
            .length == 12);
  // Cleared first, because CreateGroups appends. An empty range must then leave the output empty.
  groups.clear();
  PointGroup::CreateGroups(points.data(), points.data(), tile, table.get(), resources, kPass, 4,
                           &groups);
  CHECK(groups.empty());
}

TEST_CASE("point uniforms turn the quad with the camera and scale it to the tile zoom") {
  kvtcore::vector::PointUniformState state(2, 0, KVTTileCoords::initWithZoom(15, 1, 1));
  const float half_pi = static_cast<float>(M_PI / 2);
  state.UpdateVertexBlock(16.5f, half_pi, half_pi / 3);  // bearing 90, tilt 30 degrees
  const auto& block = state.vertex_block();
  CHECK(block.zoom == 16.5f);
  // The scale is 2^(tile zoom - camera zoom) = 2^(15 - 16.5), about 0.354.
  CHECK(block.tile_zoom_scale == doctest::Approx(std::exp2(-1.5)));
  CHECK(block.zoom_fraction == 0.5f);
  CHECK(block.floor_zoom == 16);
  CHECK(block.ceil_zoom == 17);
  // Listed by column, as the matrix stores them. Each inner triple is one column, with cos 30° =
  // 0.866 and sin 30° = 0.5.
  const float expected[3][3] = {
      {0, -1, 0}, {std::cos(half_pi / 3), 0, 0.5f}, {-0.5f, 0, std::cos(half_pi / 3)}};
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      CAPTURE(column);
      CAPTURE(row);
      CHECK(block.camera_rotation.columns[column][row] ==
            doctest::Approx(expected[column][row]).epsilon(1e-6));
    }
    CHECK(block.camera_rotation.columns[column][3] == 0.0f);
  }
  // Below zoom 0 the floor is held at 0 instead of going to -1, and the fraction is taken from
  // that floor: -0.25 - 0 = -0.25. Both zooms thus remain usable as record numbers.
  state.UpdateVertexBlock(-0.25f, 0, 0);
  CHECK(state.vertex_block().zoom_fraction == -0.25f);
  CHECK(state.vertex_block().floor_zoom == 0);
  CHECK(state.vertex_block().ceil_zoom == 0);
}

// The initialiser is run for its side effect during static initialisation, so the software
// renderer is chosen before the test cases run.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

namespace scene = kvtcore::renderer::testing;

TEST_CASE("points match their golden frame on the executing Metal device") {
  kvt_vector_testing::KitImages kit;
  auto resources = kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kExecuting);
  // The test ends early without failing where no such device can be made, so a pass does not
  // always mean that pixels were compared.
  if (resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const auto shared = resources->sharedResources()->metalResources();
  // At camera zoom 15.5 a tile of zoom 15 spans 192 pixels, so a style's tile units scale by
  // 192 x 2^-0.5 on screen: radius 205 eighths (0.1 units) is about 13.6 pixels.
  const auto tile = KVTTileCoords::initWithZoom(15, 100, 200);
  const auto table = TableOf({
      {.radius_eighths = 205, .fills = {0xFFE53935}},  // fill only
      {.radius_eighths = 205,
       .fills = {0x80FFFFFF},
       .strokes = {kvtcore::model::MakeSimpleStroke(0xFF1B5E20, 82)}},  // ring 0.04 units
      {.radius_eighths = 410, .fills = {0xFFFFEB3B}},
  });
  const int32_t edge = 1 << 15;
  const auto sw = tile->southwestCorner();
  // Turns fractions of the tile, from its southwest corner, into world coordinates.
  auto at = [&](float u, float v) {
    return kvtcore::model::Point2D(sw.x() + static_cast<int32_t>(u * edge),
                                   sw.y() + static_cast<int32_t>(v * edge));
  };
  // The large yellow point sits in the middle of the tile but appears only from zoom 16. The
  // camera is at 15.5, so yellow in the frame would mean that the zoom limit failed.
  const StyleIndex big{2};
  // Shown only from zoom 16.
  auto later =
      KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, 0, 0, 1, 0, nullptr);
  const std::vector<std::shared_ptr<KVTPointFeature>> points = {
      PointOf(0, at(0.25f, 0.75f)), PointOf(1, at(0.75f, 0.75f)), PointOf(0, at(0.5f, 0.25f)),
      KVTPointFeature::initWithRenderOpInfo(later, at(0.5f, 0.5f),
                                            KVTModelFeatureStyle::styleWithStyleIndex(&big))};
  auto group = reffed_ptr<PointGroup>(
      new PointGroup(tile, points, ZOrdering(0, 15, 0, 0, 0, 0), table.get(), resources, 1),
      kvtcore::KVTx_base::kAdoptReference);
  // Points of different styles still share one entity, since each vertex carries its own style
  // index.
  REQUIRE(group->entities().size() == 1);
  group->entities()[0]->SetDrawsInScreenPlane(true);
  group->SetTransform(kvt_vector_metal_frame_testing::TileOnScreen(), nullptr);
  const kvtcore::vector::CameraPosition position(sw, 15.5f, 0, 0, 0, 0, M_PI / 6, 0, 0);
  // The callback captures `position` by reference and makes the camera for the target it is
  // handed.
  const scene::ScenePixels pixels = kvt_vector_metal_frame_testing::DrawMetalFrame(
      shared,
      [&position](reffed_ptr<kvtcore::renderer::RenderTarget> target) {
        return reffed_ptr<kvtcore::renderer::Camera3D>(
            new kvtcore::vector::Camera(target, position, {1}),
            kvtcore::KVTx_base::kAdoptReference);
      },
      *group);
  scene::MatchGoldenFile(pixels, std::string(KVT_VECTOR_GOLDEN_DIR) + "/points_metal.png");
}

}  // namespace point_group_test

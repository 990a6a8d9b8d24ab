// Area groups on the recording Metal device: subsets, style slots and records, zoom ranges, and
// fills that wait for texture downloads.

#include "Vector/areas/area_group.h"
#include "Vector/areas/area_group_test_util.h"
#include "Vector/base/kit_images_test_util.h"
#include "Vector/groups/Metal/metal_area_uniform_state.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "platform/metal/buffer.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace metal_area_group_test {

using kvt_area_testing::AreaStyleFixture;
using kvt_area_testing::AreaStyleTable;
using kvt_area_testing::AreaWithVertices;
using kvt_area_testing::Rect;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::MetalBufferRenderState;
using kvtcore::renderer::MetalEntity;
using kvtcore::renderer::MetalRenderState;
using kvtcore::vector::AreaGroup;
using kvtcore::vector::AreaVertex;
using kvtcore::vector::ColoredAreaStyle;
using kvtcore::vector::TexturedAreaStyle;
using kvtcore::vector::ZOrdering;
using Areas = std::vector<std::shared_ptr<KVTArea>>;

constexpr kvtcore::renderer::KVTPassID kPass = 7;
const std::string kTextureURL = "https://textures.test/grass.png";

// The zoom of 15 matters to the tests: it is the zoom whose record is repeated at 14 and the base
// that zoom extras are added to.
std::shared_ptr<const KVTTileCoords> Tile() {
  return KVTTileCoords::initWithZoom(15, 5, 7);
}

// Recording-device resources, whose buffers the tests can read back. REQUIRE ends the test case at
// once instead of letting it run on with null resources.
std::shared_ptr<KVTEntityResources> Recording() {
  auto resources =
      kvt_building_testing::MetalBuildingResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  return resources;
}

// Builds a group on the fixed tile with the given styles. By default there is no resource manager,
// so textures are not downloaded, and zoom ranges count from the tile zoom.
reffed_ptr<AreaGroup> Group(const Areas& areas, const std::vector<AreaStyleFixture>& styles,
                            const std::shared_ptr<KVTEntityResources>& resources,
                            std::shared_ptr<KVTServerResourceSource> manager = nullptr,
                            bool absolute_zoom_ranges = false) {
  return reffed_ptr<AreaGroup>(new AreaGroup(Tile(), areas, ZOrdering(0, 15, 1, 2, 0, 0),
                                             std::make_shared<AreaStyleTable>(styles), resources,
                                             std::move(manager), kPass, nullptr,
                                             absolute_zoom_ranges),
                               kAdoptReference);
}

// An unchecked cast, valid because the groups here are built on Metal resources.
MetalEntity* Metal(const reffed_ptr<kvtcore::renderer::BaseEntity>& entity) {
  return static_cast<MetalEntity*>(entity.get());
}

// Returns a reference into the state owned by the entity, so the entity must stay alive while the
// result is used.
const MetalBufferRenderState& Buffers(const reffed_ptr<kvtcore::renderer::BaseEntity>& entity) {
  auto state = Metal(entity)->RenderState(MetalRenderState::kBuffers, kPass);
  REQUIRE(state != nullptr);
  return static_cast<const MetalBufferRenderState&>(*state);
}

// The number of elements, not of bytes. The dynamic cast makes a buffer of another kind fail the
// test.
uint64_t Count(const std::shared_ptr<kvtcore::renderer::MetalBuffer>& buffer) {
  const auto* elements = dynamic_cast<const kvtcore::renderer::MetalBufferObject*>(buffer.get());
  REQUIRE(elements != nullptr);
  return elements->count();
}

// Copies the whole buffer out as values of T, from its start and regardless of the offset at which
// an entity binds it. T must be the type the buffer was written with, as nothing here checks it.
template <typename T>
std::vector<T> Contents(const std::shared_ptr<kvtcore::renderer::MetalBuffer>& buffer) {
  std::vector<T> out(Count(buffer));
  std::memcpy(out.data(), buffer->buffer()->contents(), out.size() * sizeof(T));
  return out;
}

AreaStyleFixture Textured(uint32_t fill, std::string url = kTextureURL) {
  return {.fills = {fill}, .texture = kvt_area_testing::AreaTextureFixture{.url = std::move(url)}};
}

// The vertex counts force the splits: 40000 and 40001 do not fit together, the rectangle's 4 fit
// beside the 40001, and 40002 no longer do. The rectangle has the coloured style but lands in the
// textured subset.
TEST_CASE("coloured, textured and coloured subsets share the buffers at their own offsets") {
  kvt_vector_testing::KitImages kit;
  auto resources = Recording();
  const auto tile = Tile();
  // Style 0 coloured, style 1 textured (its image unknown: not pending, default entries).
  const std::vector<AreaStyleFixture> styles = {{.fills = {0xFF336699}}, Textured(0xFF808080)};
  // Two areas too large to share a subset with each other surround the mixed one, so that the
  // kinds alternate and a wrong running offset would show in the third entity.
  auto group = Group({AreaWithVertices(*tile, 40000, 0), AreaWithVertices(*tile, 40001, 1),
                      Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0), AreaWithVertices(*tile, 40002, 0)},
                     styles, resources);
  REQUIRE(group->entities().size() == 3);
  CHECK(group->placeholder_count() == 0);
  struct Expected {
    uint64_t vertex_offset;
    uint64_t first_index;
    uint64_t index_count;
    bool textured;
  };
  // Offsets are in bytes at 16 per vertex. The large areas have 3 indices and the rectangle 6, so
  // the second range starts at 3 and holds 9, and the third starts at 12.
  const Expected expected[] = {
      {0, 0, 3, false},
      {16 * 40000, 3, 3 + 6, true},
      {16 * (40000 + 40001 + 4), 3 + 9, 3, false},
  };
  for (size_t i = 0; i < 3; ++i) {
    CAPTURE(i);
    const auto& bindings = Buffers(group->entities()[i]).vertex_bindings();
    REQUIRE(bindings.size() == 2);
    CHECK(bindings[0].index == 0);
    CHECK(bindings[0].offset == expected[i].vertex_offset);
    CHECK(bindings[1].index == 1);
    // The style buffer is bound from its start for every subset, as the slots count over the whole
    // buffer.
    CHECK(bindings[1].offset == 0);
    CHECK(Metal(group->entities()[i])->DrawRange(kPass) ==
          kvtcore::renderer::Range{expected[i].first_index, expected[i].index_count});
    // The texture state is present exactly on the middle entity, although the image itself is not
    // known.
    CHECK((Metal(group->entities()[i])->RenderState(MetalRenderState::kTextures, kPass) !=
           nullptr) == expected[i].textured);
    CHECK(Metal(group->entities()[i])->UniformState(kPass) == group->uniform_state());
  }
  // One vertex and index buffer for all; the coloured style has one slot in each kind.
  const auto& coloured = Buffers(group->entities()[0]).vertex_bindings();
  const auto& textured = Buffers(group->entities()[1]).vertex_bindings();
  CHECK(coloured[0].buffer == textured[0].buffer);
  // The two coloured subsets share one style buffer as well.
  CHECK(coloured[1].buffer == Buffers(group->entities()[2]).vertex_bindings()[1].buffer);
  // One style with 23 zooms in the coloured buffer; the textured one has two, since the
  // rectangle's coloured style was added to it.
  CHECK(Count(coloured[1].buffer) == 23);
  CHECK(Count(textured[1].buffer) == 2 * 23);
  // Read from the start of the shared buffer, so the positions below are sums of the preceding
  // areas' vertex counts.
  const auto vertices = Contents<AreaVertex>(coloured[0].buffer);
  REQUIRE(vertices.size() == 40000 + 40001 + 4 + 40002);
  CHECK(vertices[0].style_index == 0);
  CHECK(vertices[40000].style_index == 0);          // the textured style, textured slot 0
  CHECK(vertices[40000 + 40001].style_index == 1);  // the coloured style, textured slot 1
  CHECK(vertices.back().style_index == 0);
  // Positions are stored as fractions of the tile, so the rectangle's left edge at 0.1 comes back
  // as 0.1.
  CHECK(vertices[40000 + 40001].x == doctest::Approx(0.1f));
}

// Three styles in four rectangles: one half transparent, one that starts at the tile zoom and one
// whose fill stops at 18. The record of slot s at zoom z is number 23 * s + z.
TEST_CASE("style records per zoom: premultiplied, switched off, and repeated below the tile zoom") {
  kvt_vector_testing::KitImages kit;
  auto resources = Recording();
  const auto tile = Tile();
  const std::vector<AreaStyleFixture> styles = {
      {.fills = {0x80FF4000}},
      {.fills = {0xFF00FF00}, .first_zoom = 15},
      {.fills = {0xFF0000FF}, .fill_off_from = 18},
  };
  auto group = Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0), Rect(*tile, 0.3, 0.1, 0.4, 0.2, 1),
                      Rect(*tile, 0.5, 0.1, 0.6, 0.2, 0), Rect(*tile, 0.7, 0.1, 0.8, 0.2, 2)},
                     styles, resources);
  REQUIRE(group->entities().size() == 1);
  const auto& bindings = Buffers(group->entities()[0]).vertex_bindings();
  const auto vertices = Contents<AreaVertex>(bindings[0].buffer);
  // Four rectangles of 4 vertices, so vertices 0, 4, 8 and 12 are the first of each.
  REQUIRE(vertices.size() == 16);
  // Equal feature styles share a slot.
  CHECK(vertices[0].style_index == 0);
  // Slots follow the order in which the styles first appear among the areas, and the repeated
  // style 0 takes no new one.
  CHECK(vertices[4].style_index == 1);
  CHECK(vertices[8].style_index == 0);
  CHECK(vertices[12].style_index == 2);

  const auto records = Contents<ColoredAreaStyle>(bindings[1].buffer);
  REQUIRE(records.size() == 3 * 23);
  struct Case {
    const char* what;
    int record;
    std::vector<int> color;
    float visible;
  };
  // The first colour has alpha 128: red 255 becomes 128, green 64 becomes 32 and blue stays 0. In
  // the second style zoom 13 keeps the zero record while 14 copies 15. In the third, zoom 18 loses
  // its visible flag but not its colour.
  const Case cases[] = {
      {"premultiplied and rounded", 10, {128, 32, 0, 128}, 1.0f},
      {"zoom 13 of a style from zoom 15: default", 23 + 13, {0, 0, 0, 0}, 0.0f},
      {"zoom 14 repeats the tile zoom's record", 23 + 14, {0, 255, 0, 255}, 1.0f},
      {"zoom 22 of a style from zoom 15", 23 + 22, {0, 255, 0, 255}, 1.0f},
      {"fill on at zoom 17", 46 + 17, {0, 0, 255, 255}, 1.0f},
      {"fill switched off from zoom 18", 46 + 18, {0, 0, 255, 255}, 0.0f},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const ColoredAreaStyle& record = records[static_cast<size_t>(c.record)];
    // Compared as integers, so that a failure prints numbers and not characters.
    CHECK(std::vector<int>(record.color, record.color + 4) == c.color);
    CHECK(record.visible == c.visible);
  }
}

// The same triangle is built both ways. Its extras of 3 and 5 give zooms 18 to 20 on the zoom 15
// tile, and 3 to 5 when taken as absolute; the vertices hold them times four.
TEST_CASE("zoom ranges count from the tile zoom, or from zoom 0 for client areas") {
  kvt_vector_testing::KitImages kit;
  auto resources = Recording();
  const auto tile = Tile();
  auto area = kvt_area_testing::AreaOf(
      {kvt_building_testing::At(*tile, 0.1, 0.1), kvt_building_testing::At(*tile, 0.2, 0.1),
       kvt_building_testing::At(*tile, 0.2, 0.2)},
      {0, 1, 2}, {}, 0, /*min_zoom_extra=*/3, /*max_zoom_extra=*/5);
  struct Case {
    bool absolute;
    int min_quarters;
    int max_quarters;
  };
  const Case cases[] = {{false, 4 * 18, 4 * 20}, {true, 4 * 3, 4 * 5}};
  for (const Case& c : cases) {
    CAPTURE(c.absolute);
    auto group = Group({area}, {{.fills = {0xFF336699}}}, resources, nullptr, c.absolute);
    REQUIRE(group->entities().size() == 1);
    const auto vertices =
        Contents<AreaVertex>(Buffers(group->entities()[0]).vertex_bindings()[0].buffer);
    CHECK(vertices[0].min_zoom_quarters == c.min_quarters);
    CHECK(vertices[0].max_zoom_quarters == c.max_quarters);
  }
}

// Client parameters whose vector-maps group switches textured areas on or off.
class TexturedAreasParameters final : public KVTCoreClientParameters {
 public:
  explicit TexturedAreasParameters(Private key) : KVTCoreClientParameters(key) {}
  // Sends the switch through the ordinary update of a parameter group, so the field is present and
  // explicitly set even for false. The update has to be accepted, or the test would run with the
  // default.
  static std::shared_ptr<TexturedAreasParameters> make(bool enabled) {
    auto params = makeWithStoragePath<TexturedAreasParameters>(std::nullopt);
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(RNVParameterGroupProto_Type_VectorMaps);
    group->vectorMaps()->setEnableTexturedAreas(enabled);
    REQUIRE(params->updateTypedParamGroup(group.get()));
    return params;
  }
};

// The same textured area is built with the switch on and off, and the presence of a texture state
// tells which kind of fill it became.
TEST_CASE("with textured areas switched off, textured styles fill with their colour") {
  kvt_vector_testing::KitImages kit;
  // Client parameters reach for the map-data connection, its user agent and the tiles'
  // expiration tables.
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  KVTScopedTilesProvider tiles;
  registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                        std::make_shared<KVTTestDASHConnection>());
  registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API,
                        std::make_shared<KVTTestNetworkMonitor>());
  const auto metal = Recording();
  const auto tile = Tile();
  for (const bool enabled : {true, false}) {
    CAPTURE(enabled);
    // New entity resources around the same shared Metal resources, so the two runs differ in their
    // client parameters alone.
    auto resources = KVTEntityResources::initWithSharedResources(
        metal->sharedResources(), nullptr, nullptr, nullptr, nullptr,
        TexturedAreasParameters::make(enabled));
    auto group = Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0)}, {Textured(0x80FF0000)}, resources);
    REQUIRE(group->entities().size() == 1);
    // With no resource manager the image never loads, yet the enabled run still has the texture
    // state, which refers to the atlas and not to the image.
    CHECK((Metal(group->entities()[0])->RenderState(MetalRenderState::kTextures, kPass) !=
           nullptr) == enabled);
    if (!enabled) {
      const auto records =
          Contents<ColoredAreaStyle>(Buffers(group->entities()[0]).vertex_bindings()[1].buffer);
      REQUIRE(records.size() == 23);
      // Record 15 is the tile zoom of the single style, and its colour 0x80FF0000 is premultiplied
      // as for a plainly coloured area.
      CHECK(std::vector<int>(records[15].color, records[15].color + 4) ==
            std::vector<int>{128, 0, 0, 128});
    }
  }
}

// Waits (pumping nothing: callbacks run on a utility queue) until the group's late build is
// ready, at most a few seconds.
bool WaitForLateBuild(const AreaGroup& group) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!group.late_entities_ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Follows one group from its placeholder through the download and the late build to the swap. The
// swap belongs to an update that may add entities, not to the arrival of the texture.
TEST_CASE("a downloading texture draws placeholders until the first update allowed to add") {
  kvt_vector_testing::KitImages kit;
  auto resources = Recording();
  auto manager = std::make_shared<KVTInProcessResourceManager>();
  // The image can be served but is not delivered until Complete is called, so the group is certain
  // to be built while the texture is pending.
  manager->Serve(kTextureURL, kvt_icon_test_images::Solid(16, 8, {0, 128, 0, 255}));
  const auto tile = Tile();
  // The coloured rectangle fits into the same subset as the textured one and therefore waits with
  // it.
  auto group = Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0), Rect(*tile, 0.3, 0.3, 0.4, 0.4, 1)},
                     {{.fills = {0xFF336699}}, Textured(0xFF808080)}, resources, manager);
  // One subset, textured, waiting.
  REQUIRE(group->entities().size() == 1);
  CHECK(group->placeholder_count() == 1);
  const auto placeholder = group->entities()[0];
  const auto placeholder_records =
      Contents<TexturedAreaStyle>(Buffers(placeholder).vertex_bindings()[1].buffer);
  // Slot 1 at zoom 15. The size of 1 is the fallback's and shows that the image was not there yet.
  CHECK(placeholder_records[23 + 15].texture_size[0] == 1);

  kvtcore::renderer::EntityRenderer renderer;
  group->AddEntitiesToRenderer(&renderer, nullptr, false);
  // Set while the late entities do not exist yet; the check after the swap shows that the type
  // reaches them too.
  group->SetStencilType(kvtcore::vector::kStencilTypeCheckTile);
  // One download is finished, but the rebuild runs on another queue, hence the wait on the next
  // line.
  REQUIRE(manager->Complete() == 1);
  REQUIRE(WaitForLateBuild(*group));

  bool needs_transform = false;
  // The late build is ready, but this update may not add entities, so the placeholder stays and no
  // transform is asked for.
  group->UpdateEntitiesWithRenderer(&renderer, nullptr, false, false, false, &needs_transform);
  CHECK(group->entities()[0] == placeholder);
  CHECK_FALSE(needs_transform);

  // With adding allowed, the placeholder is replaced and the new entity asks for a transform.
  group->UpdateEntitiesWithRenderer(&renderer, nullptr, false, false, true, &needs_transform);
  CHECK(needs_transform);
  CHECK(group->placeholder_count() == 0);
  // The swap uses the late build up, so later updates do not repeat it.
  CHECK_FALSE(group->late_entities_ready());
  REQUIRE(group->entities().size() == 1);
  const auto late = group->entities()[0];
  CHECK(late != placeholder);
  CHECK(Metal(late)->RenderState(MetalRenderState::kDepthStencil, kPass) != nullptr);
  // The late build has its own buffers, with the image's size in its records.
  CHECK(Buffers(late).vertex_bindings()[0].buffer !=
        Buffers(placeholder).vertex_bindings()[0].buffer);
  const auto records = Contents<TexturedAreaStyle>(Buffers(late).vertex_bindings()[1].buffer);
  REQUIRE(records.size() == 2 * 23);
  // Texture images go into the atlas at a quarter of the screen scale: 16 x 8 at scale 1.
  CHECK(records[23 + 15].texture_size[0] == 4);
  CHECK(records[23 + 15].texture_size[1] == 2);
  // The fixture's texture is a repeating pattern, and this flag must survive into the late
  // records.
  CHECK(records[23 + 15].is_pattern == 1);
  CHECK(Metal(late)->UniformState(kPass) == group->uniform_state());
  // Done while the renderer is still alive, as it is a local of this test.
  group->RemoveEntitiesFromRenderer(&renderer, nullptr);
}

// The three ends a texture request can come to besides an ordinary late arrival; the subcases
// share one textured style.
TEST_CASE("textures already cached, never arriving, or arriving after the group is gone") {
  kvt_vector_testing::KitImages kit;
  auto resources = Recording();
  const auto tile = Tile();
  const std::vector<AreaStyleFixture> styles = {Textured(0xFF808080)};

  SUBCASE("a cached texture is final at once") {
    auto manager = std::make_shared<KVTInProcessResourceManager>();
    // Put into the manager before the group is built, so the first build finds the image and makes
    // no request.
    manager->Cache(KVTInProcessResourceManager::ImageResource(
        kTextureURL, kvt_icon_test_images::Solid(4, 4, {255, 0, 0, 255})));
    auto group = Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0)}, styles, resources, manager);
    CHECK(group->entities().size() == 1);
    CHECK(group->placeholder_count() == 0);
    CHECK(manager->RequestCount(kTextureURL) == 0);
  }
  SUBCASE("a texture that never arrives keeps its placeholders") {
    // Nothing is served for the URL, so the group has no event that would start the late build.
    auto manager = std::make_shared<KVTInProcessResourceManager>();
    auto group = Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0)}, styles, resources, manager);
    kvtcore::renderer::EntityRenderer renderer;
    group->AddEntitiesToRenderer(&renderer, nullptr, false);
    bool needs_transform = false;
    // These updates are allowed to add entities, so what holds the swap back is the missing
    // texture and not the flag.
    for (int frame = 0; frame < 3; ++frame) {
      group->UpdateEntitiesWithRenderer(&renderer, nullptr, false, false, true, &needs_transform);
    }
    CHECK(group->placeholder_count() == 1);
    CHECK_FALSE(needs_transform);
    group->RemoveEntitiesFromRenderer(&renderer, nullptr);
  }
  SUBCASE("a download finishing after the group is gone does nothing") {
    auto manager = std::make_shared<KVTInProcessResourceManager>();
    manager->Serve(kTextureURL, kvt_icon_test_images::Solid(4, 4, {255, 0, 0, 255}));
    // The returned group is a temporary and is destroyed at the end of this statement, with the
    // download still open.
    Group({Rect(*tile, 0.1, 0.1, 0.2, 0.2, 0)}, styles, resources, manager);
    // The manager still completes the request; it is the group's callback that has to find nothing
    // left to call.
    CHECK(manager->Complete() == 1);
    // The callback runs on a utility queue; give it time to find no group.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace metal_area_group_test

// The first base map: the local map-data service's tile z3 x4 y3 and its style table, unpacked,
// built into a render tile and drawn by the entity renderer with the camera on 5°N 20°E at the
// tile's zoom, 256 x 256, into a target set up as the map view sets up its own. On GL the groups
// are built in a pooled context on another thread, as the tile loader builds them; the frame
// matches data/golden/vector/base_map_gl.png within 2, the executing Metal device's frame
// base_map_metal.png (KVT_UPDATE_GOLDENS=1 rewrites them); the two agree within 2 wherever no
// stroke comes within 3 pixels, and at the strokes within the tolerance stated there.
//
// Inland, tile z6 x35 y31 (Central Africa, land to every edge, the Congo and the Ubangi over it
// as the lakes of wide rivers): the land area, clipped by the service to the tile's bounds,
// paints the whole tile, so the full-coverage water under it is left out of the frame; the
// pictures match base_map_inland_gl.png and base_map_inland_metal.png, which the water under
// the land would not change.

#include "Vector/base/entity_orderings.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "Vector/tiles/testdata/served_tiles_test_util.h"
#include "model/geometry/point2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "platform/foundation/bundle.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "testing/mapserver.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvt_base_map_golden_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
constexpr int32_t kZoom = 3;
constexpr int32_t kTileX = 4;
constexpr int32_t kTileY = 3;
// The service's style ids for water, land, coastlines and country borders.
constexpr int64_t kWaterStyle = 1;
constexpr int64_t kLandStyle = 2;
constexpr int64_t kCoastlineStyle = 3;
constexpr int64_t kBorderStyle = 4;

const kvtcore::model::Point2D kCenter = kvtcore::model::Point2D::MakeWithLatLong(5, 20);

// The served style table, the global map style the tiles were made for.
std::shared_ptr<KVTStyleTable> ServedStyleTable() {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  if (server == nullptr) return nullptr;
  const auto reply = server->request("GET", "/styles/roadmap");
  if (reply.status != 200) return nullptr;
  std::optional<platform::foundation::Error> error;
  auto lazy = KVTLazyMultiZoomStyleTable::tableFromData(reply.body, 1, &error);
  if (lazy == nullptr) return nullptr;
  return KVTStyleTable::initWithLazyStyleTable(lazy, 8, nullptr, nullptr, nullptr, std::nullopt);
}

std::shared_ptr<KVTModelStyle> StyleOf(const KVTStyleTable& table, int64_t id) {
  const StyleID style{id};
  return table.styleForFeatureStyle(KVTModelFeatureStyle::styleWithStyleID(&style), kZoom);
}

// ARGB to (r, g, b).
std::vector<int> Rgb(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}

struct ServedTile {
  std::shared_ptr<KVTStyleTable> table;
  std::shared_ptr<KVTUWFRenderTileImpl> tile;
};

// A served tile, the camera's target (at the centre of the scene) and zoom.
struct Fixture {
  int32_t zoom, x, y;
  kvtcore::model::Point2D center;
  float camera_zoom;
};
const Fixture kCoast = {kZoom, kTileX, kTileY, kCenter, kZoom};
const Fixture kInland = {6, 35, 31, kvtcore::model::Point2D::MakeWithLatLong(2.8, 19.7), 6};
// A zoom further in: the tile's square holds the scene with about 128 pixels to spare.
const Fixture kInlandZoomed = {6, 35, 31, kInland.center, 7};

ServedTile Unpack(const Fixture& fixture = kCoast) {
  ServedTile out;
  out.table = ServedStyleTable();
  REQUIRE(out.table != nullptr);
  const auto tiles = kvt_vector_testdata::ServedBaseTiles({{fixture.zoom, fixture.x, fixture.y}});
  REQUIRE(tiles.size() == 1);
  auto vectorTile = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      KVTTileCoords::initWithZoom(fixture.zoom, fixture.x, fixture.y), nullptr, tiles[0],
      KVTTileDecodeOptionsForWireData(), 0, KVTTileTypeBase(), 1, std::nullopt, nullptr);
  REQUIRE(vectorTile != nullptr);
  KVTVectorRenderTileArgs args;
  args.vectorTile = vectorTile;
  args.styleTable = out.table;
  args.nextMultiZoom = fixture.zoom + 1;
  out.tile = KVTUWFRenderTileImpl::initWithVectorTile(args);
  REQUIRE(out.tile != nullptr);
  REQUIRE_FALSE(out.tile->isEmpty());
  return out;
}

bool ByZOrdering(const kvtcore::renderer::BaseEntity* a, const kvtcore::renderer::BaseEntity* b) {
  return kvtcore::vector::ZOrdering::Compare(
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(a)),
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(b)));
}

// The tile mask pass and the geometry pass of a base tile as the map view sorts them: by the
// entities' z-orderings (one tile zoom, so the geometry pass's per-zoom levels are one bin).
std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins(const KVTUWFRenderTileImpl& tile) {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(
      std::make_unique<kvtcore::renderer::SortedRenderBin>(tile.tileMaskPass(), ByZOrdering));
  bins.push_back(
      std::make_unique<kvtcore::renderer::SortedRenderBin>(tile.geometryPass(), ByZOrdering));
  return bins;
}

reffed_ptr<kvtcore::vector::Camera> MakeCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target,
                                               const KVTUWFRenderTileImpl& tile,
                                               const Fixture& fixture) {
  const kvtcore::vector::CameraPosition position(fixture.center, fixture.camera_zoom, 0, 0, 0, 0,
                                                 0.5235987901687622, 0, 0);
  return reffed_ptr<kvtcore::vector::Camera>(
      new kvtcore::vector::Camera(
          std::move(target), position,
          std::vector<kvtcore::renderer::KVTPassID>{tile.tileMaskPass(), tile.geometryPass()}),
      kAdoptReference);
}

// The map view draws flat tiles with neither culling nor depth test.
void AsMapView(kvtcore::renderer::RenderTarget& target) {
  target.set_culling_mode(kvtcore::renderer::RenderTarget::kCullingNone);
  target.set_depth_test_enabled(false);
}

// How the tile is shown: at rest, or fading in (at full alpha, which paints what rest does);
// with its mask, or without it as the tile updater leaves it out for a tile alone in view whose
// square holds the view.
enum class Fade { kNone, kIn };
struct Shown {
  Fade fade = Fade::kNone;
  bool mask_needed = true;
};

// One frame of the tile as the tile updater drives it: added, updated, transformed, drawn.
// Returns the frame's draws.
uint32_t DrawTile(kvtcore::renderer::EntityRenderer& renderer, KVTUWFRenderTileImpl& tile,
                  const std::shared_ptr<KVTEntityResources>& resources,
                  const reffed_ptr<kvtcore::vector::Camera>& camera, Shown shown) {
  renderer.AddCamera(camera);
  tile.addToRenderer(&renderer, nullptr, false);
  tile.updateRenderer(&renderer, nullptr, resources, static_cast<float>(tile.coords()->zoom()), 0,
                      kKVTFeatureIDInvalid, false);
  tile.applyTransform(kvt_building_testing::TileTransform(*tile.coords(), *camera), camera.get());
  tile.setMaskNeeded(shown.mask_needed, resources);
  if (shown.fade == Fade::kIn) {
    // As a fade-in goes, from transparent to its last step.
    tile.setFadeState(kvtcore::vector::FeatureGroup::kFadeStateIn);
    tile.setFadeAlpha(0);
    tile.setFadeAlpha(1);
  }
  tile.updateWithRenderer(&renderer, nullptr, camera.get(), false, false);
  REQUIRE(renderer.Draw(true, false));
  return renderer.last_frame_stats().draws;
}

ScenePixels DrawGL(ServedTile& served, const Fixture& fixture = kCoast, Shown shown = {},
                   uint32_t* draws = nullptr) {
  // The road mask that shapes a stroke's edges, as the started kit finds it: without it every
  // GL stroke samples an empty texture, opaque across its whole width.
  kvtcore::renderer::testing::ScopedKitResourceDirectory images(
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle");
  kvtcore::renderer::GLTestContext context;
  auto resources = kvt_building_testing::GLBuildingResources(context);
  // Built where the loader builds tiles: off the rendering thread, in a context of the pool.
  std::thread builder([&] {
    kvtcore::renderer::GLScopedContextFromPool pooled(false);
    served.tile->buildEntitiesWithEntityResources(resources, nullptr);
  });
  builder.join();
  reffed_ptr<kvtcore::renderer::FBORenderTarget> target(
      new kvtcore::renderer::FBORenderTarget(kSceneSize, kSceneSize, 1.0f, 1.0f), kAdoptReference);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  AsMapView(*target);
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, Bins(*served.tile));
  auto camera = MakeCamera(target, *served.tile, fixture);
  const uint32_t drawn = DrawTile(renderer, *served.tile, resources, camera, shown);
  if (draws != nullptr) *draws = drawn;
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  served.tile->removeFromRenderer(&renderer, nullptr, false);
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal(ServedTile& served, const Fixture& fixture = kCoast, Shown shown = {},
                      uint32_t* draws = nullptr) {
  namespace scene = kvtcore::renderer::testing;
  // The Metal stroke cache draws its antialias masks from the kit's own images.
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  auto resources =
      kvt_building_testing::MetalBuildingResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  served.tile->buildEntitiesWithEntityResources(resources, nullptr);
  // What the shared resources' upload behaviour does at the start of a frame.
  resources->sharedResources()->metalVectorResources()->strokeTextureCache()->UpdateOnGPUIfNeeded();
  const auto shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  AsMapView(*target);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, Bins(*served.tile));
  const uint32_t drawn =
      DrawTile(renderer, *served.tile, resources, MakeCamera(target, *served.tile, fixture), shown);
  if (draws != nullptr) *draws = drawn;
  command_buffer->waitUntilCompleted();
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  served.tile->removeFromRenderer(&renderer, nullptr, false);
  return pixels;
}

// Screen pixel (column, row) of a world point: north up, the tile's zoom drawing a tile of
// the scene's size, the camera's target at the centre.
struct Pixel {
  double x, y;
};
Pixel ToPixel(const kvtcore::model::Point2D& p) {
  const auto bounds = KVTTileCoords::initWithZoom(kZoom, kTileX, kTileY)->bound2D();
  const double per_pixel =
      (static_cast<double>(bounds.max_point().x()) - bounds.min_point().x()) / kSceneSize;
  return {kSceneSize / 2.0 + (static_cast<double>(p.x()) - kCenter.x()) / per_pixel,
          kSceneSize / 2.0 - (static_cast<double>(p.y()) - kCenter.y()) / per_pixel};
}

bool Near(const std::vector<int>& a, const std::vector<int>& b, int tolerance) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

constexpr int64_t kAnyStyle = -1;

// Points along the tile's lines of `style` (or of any), one per pixel of their length.
std::vector<Pixel> LinePixels(const KVTUWFRenderTileImpl& tile, int64_t style) {
  std::vector<Pixel> out;
  for (const auto& feature : tile.getFeaturesForFeatureType(KVTFeatureTypeLine)) {
    const auto* line = dynamic_cast<const KVTLine*>(feature.get());
    if (line == nullptr || line->style() == nullptr) continue;
    if (style != kAnyStyle && line->style()->styleID() != style) continue;
    for (const auto& polyline : line->lines()) {
      for (size_t i = 0; i + 1 < polyline->numberOfVertices(); ++i) {
        const Pixel a = ToPixel(polyline->pointAtIndex(i));
        const Pixel b = ToPixel(polyline->pointAtIndex(i + 1));
        const int steps = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y)));
        for (int s = 0; s < steps; ++s) {
          const double t = static_cast<double>(s) / steps;
          out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
      }
    }
  }
  return out;
}

bool OnScreen(int x, int y) {
  return x >= 0 && y >= 0 && x < kSceneSize && y < kSceneSize;
}

// The scene pixels within `radius` of any stroke of the tile.
std::vector<bool> NearStrokes(const KVTUWFRenderTileImpl& tile, int radius) {
  std::vector<bool> near(kSceneSize * kSceneSize, false);
  for (const Pixel& p : LinePixels(tile, kAnyStyle)) {
    for (int dy = -radius - 1; dy <= radius + 1; ++dy) {
      for (int dx = -radius - 1; dx <= radius + 1; ++dx) {
        const int x = static_cast<int>(std::floor(p.x)) + dx;
        const int y = static_cast<int>(std::floor(p.y)) + dy;
        if (OnScreen(x, y)) near[static_cast<size_t>(y * kSceneSize + x)] = true;
      }
    }
  }
  return near;
}

// The pixel nearest to (latitude, longitude) that no stroke comes within `radius` of: at this
// zoom a country border can pass right through a spot that is land.
std::vector<int> FillAt(const ScenePixels& pixels, const std::vector<bool>& near_strokes,
                        double latitude, double longitude) {
  const Pixel p = ToPixel(kvtcore::model::Point2D::MakeWithLatLong(latitude, longitude));
  const int cx = static_cast<int>(p.x);
  const int cy = static_cast<int>(p.y);
  for (int r = 0; r < 16; ++r) {
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
        const int x = cx + dx;
        const int y = cy + dy;
        if (OnScreen(x, y) && !near_strokes[static_cast<size_t>(y * kSceneSize + x)]) {
          return pixels.At(x, y);
        }
      }
    }
  }
  FAIL("no pixel clear of strokes near " << latitude << ", " << longitude);
  return {};
}

// Land and water show their fill colours from the served style table.
void CheckFills(const ServedTile& served, const ScenePixels& pixels,
                const std::vector<bool>& near_strokes) {
  const auto land = StyleOf(*served.table, kLandStyle);
  const auto water = StyleOf(*served.table, kWaterStyle);
  REQUIRE(land != nullptr);
  REQUIRE(water != nullptr);
  REQUIRE_FALSE(land->fillColors().empty());
  REQUIRE_FALSE(water->fillColors().empty());
  struct Case {
    const char* what;
    double latitude, longitude;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"land", 5, 20, Rgb(land->fillColors()[0])},
      {"water", 2, 5, Rgb(water->fillColors()[0])},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(Near(FillAt(pixels, near_strokes, c.latitude, c.longitude), c.expected, 1));
  }
}

// The border is dashed: some pixel under it shows the stroke colour of the served style.
void CheckBorder(const ServedTile& served, const ScenePixels& pixels) {
  const auto border = StyleOf(*served.table, kBorderStyle);
  REQUIRE(border != nullptr);
  REQUIRE_FALSE(border->strokes().empty());
  const auto stroke = Rgb(border->strokes()[0].color());
  bool found = false;
  size_t visible = 0;
  for (const Pixel& p : LinePixels(*served.tile, kBorderStyle)) {
    const int x = static_cast<int>(p.x);
    const int y = static_cast<int>(p.y);
    if (!OnScreen(x, y)) continue;
    ++visible;
    found = found || Near(pixels.At(x, y), stroke, 4);
  }
  REQUIRE(visible > 0);
  CHECK(found);
}

// Where the strokes lie (`near_strokes`), the back ends' pictures compared: the pixels whose
// colours differ by more than `tolerance` per channel, and the pixels each back end paints
// in a stroke's own colour (within 2) for each of `styles`.
struct StrokeEdges {
  int compared = 0;
  int differing = 0;
  std::vector<int> gl_solid;
  std::vector<int> metal_solid;
};

StrokeEdges CompareStrokeEdges(const ServedTile& served, const ScenePixels& gl,
                               const ScenePixels& metal, const std::vector<bool>& near_strokes,
                               const std::vector<int64_t>& styles, int tolerance) {
  std::vector<std::vector<int>> colours;
  for (int64_t id : styles) {
    const auto style = StyleOf(*served.table, id);
    REQUIRE(style != nullptr);
    REQUIRE_FALSE(style->strokes().empty());
    colours.push_back(Rgb(style->strokes()[0].color()));
  }
  StrokeEdges edges;
  edges.gl_solid.assign(colours.size(), 0);
  edges.metal_solid.assign(colours.size(), 0);
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      if (!near_strokes[static_cast<size_t>(y * kSceneSize + x)]) continue;
      const auto a = gl.At(x, y);
      const auto b = metal.At(x, y);
      ++edges.compared;
      if (!Near(a, b, tolerance)) ++edges.differing;
      for (size_t i = 0; i < colours.size(); ++i) {
        edges.gl_solid[i] += Near(a, colours[i], 2) ? 1 : 0;
        edges.metal_solid[i] += Near(b, colours[i], 2) ? 1 : 0;
      }
    }
  }
  return edges;
}

TEST_CASE("the service's tile z3 x4 y3 draws its land, water and borders on GL") {
  ServedTile served = Unpack();
  const ScenePixels gl = DrawGL(served);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/base_map_gl.png");
  const auto near_strokes = NearStrokes(*served.tile, 3);
  CheckFills(served, gl, near_strokes);
  CheckBorder(served, gl);
}

TEST_CASE("on the executing Metal device the tile draws its land, water and borders like GL") {
  ServedTile gl_tile = Unpack();
  const ScenePixels gl = DrawGL(gl_tile);
  ServedTile metal_tile = Unpack();
  const ScenePixels metal = DrawMetal(metal_tile);
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/base_map_metal.png");
  const auto near_strokes = NearStrokes(*gl_tile.tile, 3);
  CheckFills(metal_tile, metal, near_strokes);
  CheckBorder(metal_tile, metal);
  int differing = 0;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      if (near_strokes[static_cast<size_t>(y * kSceneSize + x)]) continue;
      if (Near(gl.At(x, y), metal.At(x, y), 2)) continue;
      if (differing++ == 0) {
        CAPTURE(x);
        CAPTURE(y);
        CHECK(gl.At(x, y) == metal.At(x, y));
      }
    }
  }
  CHECK(differing == 0);

  // At the strokes themselves: both back ends fade a stroke's edges from the same mask, so a
  // stroke is painted solid across about the same part of its width on both. Their widths
  // still differ a little (GL widens thin lines by 1 point, Metal by 0.75 at 1.0667 times the
  // pixel size) and GL's vertices are fixed point, so an edge pixel may move: at most 6% of
  // the pixels near strokes may differ by more than 12 per channel, and the solid pixels of
  // each stroke style may differ in number by at most 20%. A stroke drawn without its faded
  // edges paints about 1.7 times as many solid pixels as Metal's.
  constexpr int kEdgeTolerance = 12;
  constexpr double kEdgeShare = 0.06;
  constexpr double kSolidShare = 0.20;
  const std::vector<int64_t> stroke_styles = {kCoastlineStyle, kBorderStyle};
  const StrokeEdges edges =
      CompareStrokeEdges(metal_tile, gl, metal, near_strokes, stroke_styles, kEdgeTolerance);
  REQUIRE(edges.compared > 0);
  CAPTURE(edges.differing);
  CAPTURE(edges.compared);
  CHECK(edges.differing <= kEdgeShare * edges.compared);
  for (size_t i = 0; i < stroke_styles.size(); ++i) {
    CAPTURE(stroke_styles[i]);
    CAPTURE(edges.gl_solid[i]);
    CAPTURE(edges.metal_solid[i]);
    CHECK(edges.metal_solid[i] > 0);
    CHECK(std::abs(edges.gl_solid[i] - edges.metal_solid[i]) <=
          kSolidShare * std::max(edges.gl_solid[i], edges.metal_solid[i]));
  }
}

// A fill drawn wholly under a later opaque fill is left out while the tile is at rest: one draw
// fewer inland, the same picture; on the coast, where the land covers part of the tile, and
// while a tile fades, the water is drawn.
TEST_CASE("the water under an inland tile's land is left out, and the picture stays") {
  struct Case {
    std::string name;
    Fixture fixture;
    const char* golden;  // "" for the coast, whose goldens the cases above match
    uint32_t left_out;
  };
  const Case cases[] = {
      {"inland", kInland, "base_map_inland", 1},
      {"on the coast", kCoast, "", 0},
  };
  for (const Case& c : cases) {
    for (const bool metal : {false, true}) {
      CAPTURE(c.name);
      CAPTURE(metal);
      const auto draw = [&](Fade fade, uint32_t* draws) {
        ServedTile served = Unpack(c.fixture);
        return metal ? DrawMetal(served, c.fixture, {.fade = fade}, draws)
                     : DrawGL(served, c.fixture, {.fade = fade}, draws);
      };
      uint32_t at_rest = 0, fading = 0;
      const ScenePixels rest = draw(Fade::kNone, &at_rest);
      const ScenePixels faded = draw(Fade::kIn, &fading);
      CHECK(at_rest + c.left_out == fading);
      if (*c.golden != '\0') {
        const std::string golden = kGoldenDir + "/" + c.golden + (metal ? "_metal.png" : "_gl.png");
        kvtcore::renderer::testing::MatchGoldenFile(rest, golden);
        kvtcore::renderer::testing::MatchGoldenFile(faded, golden);
      }
    }
  }
}

// A tile alone in view whose square holds the view leaves its mask out: one draw fewer, the
// same picture as with the mask (base_map_inland_zoomed_*.png, made with it).
TEST_CASE("a tile whose square holds the view draws the same picture without its mask") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    const auto draw = [&](bool mask_needed, uint32_t* draws) {
      ServedTile served = Unpack(kInlandZoomed);
      return metal ? DrawMetal(served, kInlandZoomed, {.mask_needed = mask_needed}, draws)
                   : DrawGL(served, kInlandZoomed, {.mask_needed = mask_needed}, draws);
    };
    uint32_t masked = 0, unmasked = 0;
    const ScenePixels with_mask = draw(true, &masked);
    const std::string golden = kGoldenDir + (metal ? "/base_map_inland_zoomed_metal.png"
                                                   : "/base_map_inland_zoomed_gl.png");
    kvtcore::renderer::testing::MatchGoldenFile(with_mask, golden);
    const ScenePixels without = draw(false, &unmasked);
    CHECK(unmasked + 1 == masked);
    kvtcore::renderer::testing::MatchGoldenFile(without, golden);
  }
}

}  // namespace kvt_base_map_golden_test

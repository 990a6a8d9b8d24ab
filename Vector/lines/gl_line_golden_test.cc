// The line scene (line_golden_scene_test_util.h) drawn through GL stroke layers: each case a
// layer of one line, seen by a map camera straight above the tile at the tile's zoom, into a
// 256 x 256 framebuffer set up as the map view sets its target, compared with
// data/golden/vector/gl_line_{solid,dashed,stamped,capped}.png (RGBA, top row first; rewritten
// only when KVT_UPDATE_GOLDENS=1) within 2 per channel.
//
// Both back ends place the road on the same pixels, colour it from the same strokes and repeat
// its dashes and stamps at the same lengths, so on the road's centre line every case shows the
// Metal golden frame's colours (within kCentreTolerance), but where a pattern's edge crosses it.
// Across the line they differ: GL widens lines by a point on a low-resolution target and by 16/15
// for its pixel size, where the Metal frames draw one point per pixel.
//
// The same set-up then draws animated stamps at several clock times, and shows which textures
// a textured slot binds.

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/lines/Metal/line_golden_scene_test_util.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/foundation/thread.h"
#include "platform/gles/display.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/render_bin.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvt_gl_line_golden_test {
using namespace kvt_line_golden_scene;
using namespace kvtcore::vector;
using kvt_metal_lines_testing::MakeStroke;
using kvt_metal_lines_testing::ZoomStyleTable;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

constexpr int kPass = 2;
const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
// Per channel, at the road's centre line, against the Metal frames.
constexpr int kCentreTolerance = 2;

struct GLScene {
  GLScene() {
    shared->completeInitialization();
    REQUIRE(shared->roadTextureState() != nullptr);
    auto* cache = atlases->stroke_cache().get();
    REQUIRE(cache->AddIconForName(kStampURL, StampImage(), false) != nullptr);
    REQUIRE(cache->AddIconForName(kCapURL, CapImage(), true) != nullptr);
    // Layers take the atlases' textures when they are made: the atlases exist by then.
    cache->UploadTextureAtlases();
  }

  // One frame of a layer of `lines`, the camera above the tile's centre; with a clock, the
  // layer's animations advanced to its time first.
  ScenePixels Draw(GLStrokeLayer::Lines lines, kvtcore::renderer::Time* clock = nullptr) {
    auto layer = Layer(std::move(lines));
    REQUIRE(layer->NeedsToAddEntities());
    reffed_ptr<kvtcore::renderer::FBORenderTarget> target(
        new kvtcore::renderer::FBORenderTarget(kSceneSize, kSceneSize, 1.0f, 1.0f),
        kAdoptReference);
    target->SetClearColor({kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]});
    // As the map view sets its target: line triangles turn either way, and the strokes of a
    // line lie in one plane, each drawn over the one before.
    target->set_culling_mode(kvtcore::renderer::RenderTarget::kCullingNone);
    target->set_depth_test_enabled(false);
    EntityRenderer renderer(nullptr, clock, true, {});
    const CameraPosition position(At(*tile, 0.5, 0.5), kTileZoom, 0, 0, 0, 0, 0.5235987901687622, 0,
                                  0);
    reffed_ptr<Camera> camera(
        new Camera(target, position, std::vector<kvtcore::renderer::KVTPassID>{kPass}),
        kAdoptReference);
    renderer.AddCamera(camera);
    // The view's behaviours: what the layer drew into the stroke atlases is uploaded before
    // the bins draw.
    atlases->AddBehaviors(&renderer);
    layer->AddEntitiesToRenderer(&renderer, nullptr);
    layer->SetTransform(TileTransform(*camera, *tile), camera);
    if (clock != nullptr) {
      CHECK(layer->UpdateEntitiesWithRenderer(&renderer, nullptr, true, false, true, nullptr) ==
            StrokeLayer::kUpdateNeedsRedraw);
    }
    REQUIRE(renderer.Draw(true, false));
    std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
    target->SnapshotToMemory(bottom_up.data());
    layer->RemoveEntitiesFromRenderer(&renderer, nullptr);
    atlases->RemoveBehaviors();
    return kvtcore::renderer::testing::FlipRows(bottom_up);
  }

  std::shared_ptr<GLStrokeLayer> Layer(GLStrokeLayer::Lines lines) {
    StrokeLayer::Options options;
    options.shader_clip = true;
    return GLStrokeLayer::Create(tile, kTileZoom + 1, ZOrdering(0, kTileZoom, 0, 0, 0, 0),
                                 std::move(lines), table, resources, nullptr, kPass, options);
  }

  // The kit's images (the antialias masks of the road texture) from the bundle the build packed.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  kvtcore::renderer::GLTestContext gl;
  std::shared_ptr<KVTVectorMapSharedResources> shared =
      KVTVectorMapSharedResources::initWithMetalActive(false);
  reffed_ptr<TextureAtlasesContext> atlases{new TextureAtlasesContext(nullptr, 1.0),
                                            kAdoptReference};
  std::shared_ptr<KVTEntityResources> resources = KVTEntityResources::initWithSharedResources(
      shared, nullptr, nullptr,
      KVTVectorMapResources::initWithEntityRenderingViewContext(
          gl.context(), platform::foundation::Thread::current()),
      atlases, nullptr);
  std::shared_ptr<ZoomStyleTable> table = std::make_shared<ZoomStyleTable>();
  std::shared_ptr<const KVTTileCoords> tile = Tile();
};

TEST_CASE("solid, dashed, stamped and capped lines match their golden frames on GL") {
  GLScene scene;
  for (const LineCase& c : Cases()) {
    CAPTURE(c.name);
    scene.table->Set(c.style, 0, 22, c.strokes);
    const ScenePixels pixels = scene.Draw({LineOf(c, *scene.tile)});
    CHECK(InkedShare(pixels) > c.min_inked_share);
    kvtcore::renderer::testing::MatchGoldenFile(pixels, kGoldenDir + "/gl_line_" + c.name + ".png");

    // The same colours as the Metal frame of the case along the road's centre line: the back
    // ends also lay dashes and stamps out at the same lengths and phases. Where a dash or stripe
    // edge crosses a sample the pixel blends two colours, and the edge may lie a fraction of a
    // pixel apart on the two (each carries the distance across the line from its own joint
    // vertices): such a sample, a blend unlike each of its four neighbours, is not compared.
    const ScenePixels metal =
        kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/metal_line_" + c.name + ".png");
    const auto near = [](const std::vector<int>& a, const std::vector<int>& b) {
      for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(a[channel] - b[channel]) > kCentreTolerance) return false;
      }
      return true;
    };
    size_t compared = 0;
    const std::vector<Sample> samples = CentreSamples();
    for (const Sample& s : samples) {
      CAPTURE(s.x);
      CAPTURE(s.y);
      const std::vector<int> gl = pixels.At(s.x, s.y);
      const bool on_edge = !near(gl, pixels.At(s.x - 1, s.y)) &&
                           !near(gl, pixels.At(s.x + 1, s.y)) &&
                           !near(gl, pixels.At(s.x, s.y - 1)) && !near(gl, pixels.At(s.x, s.y + 1));
      if (on_edge) continue;
      ++compared;
      const std::vector<int> expected = metal.At(s.x, s.y);
      for (int channel = 0; channel < 3; ++channel) {
        CHECK(std::abs(gl[channel] - expected[channel]) <= kCentreTolerance);
      }
    }
    // Most of the road's centre is away from any edge.
    CHECK(compared * 2 > samples.size());
  }
}

class StoppedClock : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 0;
};

// One row of pixels along a line, as RGB.
std::vector<std::vector<int>> Row(const ScenePixels& pixels, int y, int from, int to) {
  std::vector<std::vector<int>> row;
  for (int x = from; x < to; ++x) {
    std::vector<int> p = pixels.At(x, y);
    p.resize(3);
    row.push_back(std::move(p));
  }
  return row;
}

bool Near(const std::vector<int>& a, const std::vector<int>& b, int tolerance) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

TEST_CASE("an animated stamp runs along the line by its phase, a whole cycle bringing it back") {
  GLScene scene;
  const KVTTileCoords& t = *scene.tile;
  // A level line through the centre of pixel row 127, its stamps animated over one second.
  scene.table->Set(5, 0, 22, {MakeStroke(0xFF2E7D32, 96, {}, kStampURL, {}, {}, 1.0f)});
  const double centre = 1 - 127.5 / kSceneSize;
  const auto line = [&] {
    return kvt_metal_lines_testing::Line(5, {{At(t, 0.1, centre), At(t, 0.9, centre)}});
  };
  StoppedClock clock;
  const auto row_at = [&](double seconds) {
    clock.now = seconds;
    return Row(scene.Draw({line()}, &clock), 127, 64, 192);
  };
  const auto start = row_at(0);
  const auto moved = row_at(0.2);
  CHECK(row_at(1.0) == start);
  CHECK(row_at(7.0) == start);

  // The moved stamps are the first ones shifted forward (towards the line's end) by a few
  // pixels: a fifth of a repetition of the image.
  CHECK(moved != start);
  int shift = 0;
  for (int k = 1; k < 16 && shift == 0; ++k) {
    bool matches = true;
    for (size_t x = static_cast<size_t>(k); x < moved.size() && matches; ++x) {
      matches = Near(moved[x], start[x - static_cast<size_t>(k)], 2);
    }
    if (matches) shift = k;
  }
  CHECK(shift > 0);
}

TEST_CASE("only a layer with dash patterns binds a dash texture to its textured slots") {
  GLScene scene;
  struct Case {
    std::vector<int16_t> dashes;
    bool dash_state;
  };
  for (const Case& c : {Case{{}, false}, Case{{40, 24}, true}}) {
    CAPTURE(c.dash_state);
    scene.table->Set(6, 0, 22, {MakeStroke(0xFF2E7D32, 96, c.dashes, kStampURL)});
    auto layer = scene.Layer({kvt_metal_lines_testing::Line(6, Road(*scene.tile))});
    REQUIRE(layer->entities().size() == 1);
    auto* entity = static_cast<kvtcore::renderer::GLEntity*>(layer->entities()[0].get());
    // Without patterns the group has no dash texture, and a state without one would only be
    // refused, and reported, at every draw.
    const auto state = entity->State(1, kPass);
    CHECK((state != nullptr) == c.dash_state);
    if (state != nullptr) {
      CHECK(static_cast<kvtcore::renderer::TextureState*>(state.get())->texture() != 0);
    }
  }
}

}  // namespace kvt_gl_line_golden_test

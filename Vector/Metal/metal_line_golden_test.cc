// Lines drawn whole on the executing Metal device: a solid, a dashed, a stamped and a capped
// line, each a stroke layer over a 256 x 256 target that shows its tile, compared with the
// golden images in data/golden/vector/ (RGBA, top row first; rewritten only when
// KVT_UPDATE_GOLDENS=1) within 2 per channel.

#include "Vector/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/Metal/metal_line_style_buffer.h"
#include "Vector/Metal/metal_line_vertices.h"
#include "Vector/Metal/metal_lines_test_util.h"
#include "Vector/Metal/metal_stroke_layer.h"
#include "Vector/Metal/metal_stroke_texture_cache.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"
#include "sdk/testing/scoped_test_registry.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_metal_line_golden_test {
using namespace kvt_metal_lines_testing;
using namespace kvtcore::vector;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::Camera3D;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::FromBGRA;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;
namespace cg = platform::coregraphics;

// Exists for the side effect of its initialiser, which selects the software renderer during static
// initialisation, ahead of the test cases.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// Given to both the layer and the camera in Draw; the two must name the same pass for the camera
// to draw the layer's entities.
constexpr int kPass = 2;
constexpr int kTileZoom = 16;
const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;

// Adopts the reference a new object starts with; taking another one would keep the object alive
// for good.
template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kvtcore::KVTx_base::kAdoptReference);
}

// A point at (fx, fy) of the tile, in world units.
Point2D At(const KVTTileCoords& tile, double fx, double fy) {
  // At zoom 16 a tile is 2^30 >> 16 = 16384 world units wide, so fx = 0.1 lands 1638 units east of
  // the south-west corner, the fraction being cut off. fy grows northwards.
  const double size = static_cast<double>((1 << 30) >> kTileZoom);
  return Point2D(tile.southwestCorner().x() + static_cast<int32_t>(fx * size),
                 tile.southwestCorner().y() + static_cast<int32_t>(fy * size));
}

std::shared_ptr<const cg::Image> Pattern(int width, int height, bool stripes) {
  std::string bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bands of four rows: with stripes, rows 0-3 and 8-11 of a 16-row image are white, the
      // others quarter-strength red.
      const bool on = !stripes || (y / 4) % 2 == 0;
      // The brace lists give four bytes each, zeros included; a plain string literal would end at
      // its first zero. Red equals alpha in the second colour because the image is declared
      // premultiplied.
      bytes += on ? std::string{'\xff', '\xff', '\xff', '\xff'} : std::string{'\x40', 0, 0, '\x40'};
    }
  }
  return cg::Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                           cg::ColorSpace::deviceRGB(),
                           cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                           platform::foundation::Data::create(std::move(bytes)));
}

// One scene serves every draw of the test case, so styles and cached stroke images added earlier
// remain available to later draws. That is why each line kind uses a style number of its own.
struct Scene {
  Scene() : resources(MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting)) {
    REQUIRE(resources != nullptr);
    table = std::make_shared<ZoomStyleTable>();
    tile = KVTTileCoords::initWithZoom(kTileZoom, 100, 200);
  }

  // Draws the lines through a fresh layer, command buffer, target and renderer, and returns the
  // finished pixels. A Metal command buffer can be committed only once, so it cannot be kept
  // between calls.
  ScenePixels Draw(MetalLines lines) {
    StrokeLayer::Options options;
    options.shader_clip = true;
    auto layer = MetalStrokeLayer::Create(tile, kTileZoom - 1, kTileZoom + 1,
                                          ZOrdering(0, kTileZoom, 0, 0, 0, 0), std::move(lines),
                                          table, resources, nullptr, kPass, options, nullptr);
    REQUIRE(layer->NeedsToAddEntities());
    // The tile fills the target: tile units to pixels around the centre, in front of the eye.
    kvtcore::math::Matrix4f transform = kvtcore::math::Matrix4f::Identity();
    // With a scene of 256 pixels, tile x 0 goes to -128, 0.5 to 0 and 1 to 128. The depth of -10
    // lies within the 1 to 100 passed to the camera below.
    transform(0, 0) = kSceneSize;
    transform(1, 1) = kSceneSize;
    transform(0, 3) = -kSceneSize / 2.0f;
    transform(1, 3) = -kSceneSize / 2.0f;
    transform(2, 3) = -10;
    layer->SetTransform(transform, nullptr);
    // One pixel is 1/256 of the tile under the transform above; change the two together.
    for (const auto& state : layer->uniform_states()) {
      state->vertex_block.pixel_size = 1.0f / kSceneSize;
    }
    auto vector = shared().vector_resources;
    // Must come before the draw, so that images the test case has just added to the cache are on
    // the GPU when the layer samples them.
    vector->strokeTextureCache()->UpdateOnGPUIfNeeded();

    auto metal = vector->resources();
    auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(metal->commandQueue());
    auto target = New<kvtcore::renderer::MetalRenderTarget>(
        nullptr, command_buffer, metal, platform::metal::PixelFormat::kBGRA8Unorm,
        platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8,
        kSceneSize, kSceneSize, 1.0f, 1.0f, nullptr, nullptr);
    // Opaque, so the whole frame has one known background, which InkedShare takes from a corner
    // pixel.
    target->SetClearColor({0.95f, 0.95f, 0.9f, 1.0f});
    EntityRenderer renderer(command_buffer, nullptr, true, {});
    renderer.AddCamera(New<Camera3D>(target, std::vector<kvtcore::renderer::KVTPassID>{kPass}, 1.0f,
                                     100.0f, 0.0f));
    layer->AddEntitiesToRenderer(&renderer, nullptr);
    REQUIRE(renderer.Draw(true, false));
    // The GPU works asynchronously; without this wait the status check and the read-back could see
    // an unfinished frame.
    command_buffer->waitUntilCompleted();
    CHECK(command_buffer->commandBuffer()->status() ==
          platform::metal::CommandBufferStatus::kCompleted);
    const auto data = target->GetColorAttachmentData();
    REQUIRE(data != nullptr);
    // The target stores blue first while the golden images are RGBA, hence the conversion.
    ScenePixels pixels = FromBGRA(data->bytes());
    // The renderer and the layer are both locals, so the entities are taken out while both still
    // exist.
    layer->RemoveEntitiesFromRenderer(&renderer, nullptr);
    return pixels;
  }

  MetalLineSharedResources shared() const {
    return MetalLineSharedResourcesOf(resources->sharedResources());
  }

  // Declared before `resources`, so it is constructed before MetalEntityResources injects its
  // configuration and destroyed after the resources are gone.
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<ZoomStyleTable> table;
  std::shared_ptr<const KVTTileCoords> tile;
};

// The share of pixels that differ from the background, and the pixel at a line's centre.
double InkedShare(const ScenePixels& pixels) {
  // Pixel (0, 0) stands for the background, so no line may reach the top left corner. The
  // comparison is exact, so faint edge pixels count too. A share of 0.02 is about 1311 of the
  // 65536 pixels.
  int inked = 0;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      if (pixels.At(x, y) != pixels.At(0, 0)) ++inked;
    }
  }
  return static_cast<double>(inked) / (kSceneSize * kSceneSize);
}

TEST_CASE("solid, dashed, stamped and capped lines match their golden frames on Metal") {
  Scene scene;
  const KVTTileCoords& t = *scene.tile;
  // A bent road across the tile, 12 points wide, with a mitred and a bevelled joint.
  const std::vector<std::vector<Point2D>> road = {
      {At(t, 0.1, 0.2), At(t, 0.5, 0.3), At(t, 0.6, 0.8), At(t, 0.9, 0.85)}};

  // Widths are in eighths of a point: 96 is the 12-point road and 48 a 6-point inner stroke. The
  // leading 1 is the style number that Line repeats, and the range 0 to 22 includes the tile's
  // zoom of 16.
  scene.table->Set(1, 0, 22, {MakeStroke(0xFF1565C0, 96), MakeStroke(0xFFFFFFFF, 48)});
  const ScenePixels solid = scene.Draw({Line(1, road, 1, 1, 1)});
  CHECK(InkedShare(solid) > 0.02);
  // The white inner stroke is drawn over the blue one at the road's centre.
  const auto centre = solid.At(static_cast<int>(0.3 * kSceneSize), kSceneSize - 1 - 64);
  // Red is 255 in the white stroke but only 0x15 = 21 in the blue one, so a blue pixel here fails.
  CHECK(centre[0] > 200);
  kvtcore::renderer::testing::MatchGoldenFile(solid, kGoldenDir + "/metal_line_solid.png");

  scene.table->Set(2, 0, 22, {MakeStroke(0xFFC62828, 64, {40, 24})});
  const ScenePixels dashed = scene.Draw({Line(2, road, 0, 0, 0)});
  CHECK(InkedShare(dashed) > 0.01);
  // Style 1 is still in the table, so this draws the solid road again as an upper bound. It is
  // also the wider one, 96 against 64.
  CHECK(InkedShare(dashed) < InkedShare(scene.Draw({Line(1, road, 0, 0, 0)})));
  kvtcore::renderer::testing::MatchGoldenFile(dashed, kGoldenDir + "/metal_line_dashed.png");

  auto* cache = scene.shared().vector_resources->strokeTextureCache();
  const std::string stamp = "https://example.invalid/stripes.png";
  // The image is put into the cache by hand under the same string the stroke names below; the two
  // must match for the layer to find it.
  REQUIRE(cache->AddElementForKey(stamp, Pattern(16, 16, true), MetalStrokeTextureCache::kColor) !=
          nullptr);
  scene.table->Set(3, 0, 22, {MakeStroke(0xFF2E7D32, 96, {}, stamp)});
  const ScenePixels stamped = scene.Draw({Line(3, road, 0, 0, 2)});
  CHECK(InkedShare(stamped) > 0.02);
  kvtcore::renderer::testing::MatchGoldenFile(stamped, kGoldenDir + "/metal_line_stamped.png");

  const std::string cap = "https://example.invalid/cap.png";
  REQUIRE(cache->AddElementForKey(cap, Pattern(16, 16, false), MetalStrokeTextureCache::kAlpha) !=
          nullptr);
  // Empty dash and stamp arguments leave a plain coloured line, and the one cap image serves both
  // cap arguments. Its pattern has no stripes, so its alpha is 255 throughout.
  scene.table->Set(4, 0, 22, {MakeStroke(0xFF6A1B9A, 96, {}, {}, cap, cap)});
  const ScenePixels capped = scene.Draw({Line(4, road, 4, 4, 1)});
  CHECK(InkedShare(capped) > 0.02);
  kvtcore::renderer::testing::MatchGoldenFile(capped, kGoldenDir + "/metal_line_capped.png");
}

}  // namespace kvt_metal_line_golden_test

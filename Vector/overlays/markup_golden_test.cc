#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "Vector/lines/Metal/metal_markup_stroke_run.h"
#include "Vector/lines/markup_stroke_run.h"
#include "Vector/markup/KVTIconDrawStyle.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/overlays/markup_behavior.h"
#include "Vector/overlays/markup_instance.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "model/polyline/KVTPolylineDrawStyle.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/foundation/thread.h"
#include "platform/gles/driver_uploads.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace markup_golden_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;

constexpr int64_t kPass = 17;
constexpr int32_t kHalfWorld = 1 << 29;
const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
const KVTEntityTapPriority kTapPriority{32000, 1};

// The scenes are drawn at zoom 10 around the antimeridian: one pixel is 4,096 world units.
constexpr float kZoom = 10;
constexpr int32_t kPixel = 4096;

// The world point at scene pixel (x, y), y down, the scene centred on the antimeridian.
Point2D At(double x, double y) {
  const int64_t wx = kHalfWorld + static_cast<int64_t>((x - kSceneSize / 2.0) * kPixel);
  const int64_t wrapped =
      ((wx + kHalfWorld) % (int64_t{1} << 30) + (int64_t{1} << 30)) % (int64_t{1} << 30) -
      kHalfWorld;
  return Point2D(static_cast<int32_t>(wrapped),
                 static_cast<int32_t>((kSceneSize / 2.0 - y) * kPixel));
}

// Left half red, right half green: a seam or a mirror would show.
std::shared_ptr<platform::uikit::Image> TwoColourImage() {
  std::string bytes;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      bytes += x < 4 ? std::string{'\xff', 0, 0, '\xff'} : std::string{0, '\xff', 0, '\xff'};
    }
  }
  return platform::uikit::Image::imageWithCGImage(platform::coregraphics::Image::create(
      8, 4, 8, 32, 32, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::move(bytes))));
}

std::shared_ptr<KVTPolygon2D> Circle(double cx, double cy, double r) {
  std::vector<KVTPoint2D> ring;
  for (int i = 0; i < 100; ++i) {
    const double a = 2 * M_PI * i / 100;
    ring.push_back(At(cx + r * std::cos(a), cy + r * std::sin(a)).point());
  }
  return KVTPolygon2D::polygonForPoints(ring.data(), ring.size());
}

std::vector<KVTPoint2D> Ring(double x0, double y0, double x1, double y1) {
  return {At(x0, y1).point(), At(x1, y1).point(), At(x1, y0).point(), At(x0, y0).point()};
}

// The overlays of the scene: a ground overlay across the antimeridian, a polygon with an
// outline and a hole, a circle and a polyline. GL draws the polyline in colour spans; Metal, as
// the map view does there, as a styled markup line of the same colour and width.
void AddOverlays(KVTMarkupProvider& provider, bool metal) {
  const auto overlay = KVTIconDrawStyle::styleWithIcon(TwoColourImage(), {0.5, 0.5}, 0, 1);
  // Unwrapped bounds: from 32 pixels west of the antimeridian to 32 pixels east of it.
  const kvtcore::model::WrappedRectangle2D bounds(kvtcore::model::Rectangle2D(
      kHalfWorld - 32 * kPixel, At(0, 64).y(), kHalfWorld + 32 * kPixel, At(0, 16).y()));
  provider.setIcon(bounds, overlay, false, 4, 0, "across", kTapPriority);

  const auto outer = Ring(16, 80, 104, 168);
  const auto orange = platform::uikit::Color::colorWithRed(1, 0.5, 0, 1);
  const auto outline = KVTPolylineDrawStyle::styleWithStrokeWidth(
      2, platform::uikit::Color::colorWithRed(0.2, 0.1, 0, 1), 0);
  provider.setPolygon(
      KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), {Ring(44, 108, 76, 140)}),
      KVTPolygonDrawStyle::styleWithFillColor(orange, outline), false, 0, 1, 0, kTapPriority);
  provider.setPolygon(Circle(184, 124, 40),
                      KVTPolygonDrawStyle::styleWithFillColor(
                          platform::uikit::Color::colorWithRed(0.1, 0.7, 0.3, 1), nullptr),
                      false, 0, 2, 0, kTapPriority);

  // The host's polylines arrive unwrapped: east of the antimeridian continues past 2^29.
  auto unwrapped = [](double x, double y) {
    const Point2D p = At(x, y);
    return Point2D(p.x() < 0 ? p.x() + (1 << 30) : p.x(), p.y());
  };
  const auto line =
      KVTPolyline2D::initWithVector({unwrapped(16, 224), unwrapped(128, 200), unwrapped(240, 224)});
  if (metal) {
    provider.setPolyline(line, {},
                         KVTPolylineDrawStyle::styleWithStrokeWidth(
                             6, platform::uikit::Color::colorWithRed(0.8, 0, 0.6, 1), 0),
                         nullptr, 0, 0, {}, false, 0, 3, 0, kTapPriority);
  } else {
    provider.setPolyline(line, {{0xFF9900CC, 0xFF9900CC, 2}}, nullptr, 6, {}, false, 3, 0,
                         kTapPriority);
  }
}

// An overlay 0.95 of a world wide, leaving a gap of 0.05 around the prime meridian: a view of
// the gap sees the overlay's east end to the west and, one world on, its west end to the east.
void AddWorldOverlay(KVTMarkupProvider& provider) {
  constexpr int64_t kWorld = int64_t{1} << 30;
  const auto west = static_cast<int32_t>(kWorld / 40);
  const auto east = static_cast<int32_t>(kWorld - kWorld / 40);
  provider.setIcon(kvtcore::model::WrappedRectangle2D(
                       kvtcore::model::Rectangle2D(west, -(1 << 24), east, 1 << 24)),
                   KVTIconDrawStyle::styleWithIcon(TwoColourImage(), {0.5, 0.5}, 0, 1), false, 0, 0,
                   "world", kTapPriority);
}

// A round stamp of 16 x 16 pixels: a disc of the colour (premultiplied bytes), clear corners.
std::shared_ptr<const platform::coregraphics::Image> Stamp(uint8_t r, uint8_t g, uint8_t b) {
  std::string bytes;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5;
      bytes += dx * dx + dy * dy <= 49 ? std::string{static_cast<char>(r), static_cast<char>(g),
                                                     static_cast<char>(b), '\xff'}
                                       : std::string(4, '\0');
    }
  }
  return platform::coregraphics::Image::create(
      16, 16, 8, 32, 64, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::move(bytes)));
}

// The breadcrumb scene: one line of round stamps 16 points wide, from (32, 160) up to
// (128, 112) and down to (224, 160); the first half of it is consumed (drawn with the blue
// stamp) and only three quarters of it revealed.
constexpr double kBreadcrumbLength = 2 * 107.33126;  // pixels: twice the hypotenuse of 96 x 48
const std::string kCrumb = "breadcrumb-orange";
const std::string kCrumbConsumed = "breadcrumb-blue";
void AddBreadcrumb(KVTMarkupProvider& provider) {
  auto unwrapped = [](double x, double y) {
    const Point2D p = At(x, y);
    return Point2D(p.x() < 0 ? p.x() + (1 << 30) : p.x(), p.y());
  };
  const auto line =
      KVTPolyline2D::initWithVector({unwrapped(32, 160), unwrapped(128, 112), unwrapped(224, 160)});
  const uint64_t id = provider.setPolyline(
      line, {}, KVTPolylineDrawStyle::styleWithStrokeWidth(16, kCrumb, kCrumbConsumed, 0), nullptr,
      0, 0, {}, false, 0, 0, 0, kTapPriority);
  REQUIRE(id != 0);
  provider.setConsumedDistance(kBreadcrumbLength * 0.5 * kPixel, id);
  provider.setRevealedDistance(kBreadcrumbLength * 0.75 * kPixel, id);
}

std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::EntityProxySortedRenderBin>(kPass));
  return bins;
}

reffed_ptr<Camera> MakeCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target, Point2D centre,
                              float zoom) {
  const CameraPosition position(centre, zoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(
      new Camera(std::move(target), position, std::vector<kvtcore::renderer::KVTPassID>{kPass}),
      kAdoptReference);
}

struct View {
  Point2D centre;
  float zoom;
  bool overlay_only;
  bool breadcrumb = false;
};

ScenePixels DrawGL(const View& view) {
  kvt_vector_gl_scene_testing::GLOverlayScene gl_scene;
  const auto& atlases = gl_scene.atlases;
  const auto& resources = gl_scene.resources;
  const auto& target = gl_scene.target;
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, Bins());
  auto camera = MakeCamera(target, view.centre, view.zoom);
  renderer.AddCamera(camera);
  atlases->AddBehaviors(&renderer);
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  if (view.breadcrumb) {
    atlases->stroke_cache()->AddIconForName(kCrumb, Stamp(255, 128, 0), false);
    atlases->stroke_cache()->AddIconForName(kCrumbConsumed, Stamp(0, 0, 255), false);
    AddBreadcrumb(*provider);
  } else if (view.overlay_only) {
    AddWorldOverlay(*provider);
  } else {
    AddOverlays(*provider, false);
  }
  provider->didCreateRenderer(&renderer, resources, camera);
  REQUIRE(renderer.Draw(true, false));
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  provider->willDestroyRenderer(&renderer);
  renderer.Draw(true, false);
  atlases->RemoveBehaviors();
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal(const View& view) {
  // The kit's images: the stroke caches' antialias masks.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  const auto& shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, Bins());
  auto camera = MakeCamera(target, view.centre, view.zoom);
  renderer.AddCamera(camera);
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  if (view.breadcrumb) {
    auto* strokes = resources->sharedResources()->metalVectorResources()->strokeTextureCache();
    strokes->AddElementForKey(kCrumb, Stamp(255, 128, 0),
                              kvtcore::vector::MetalStrokeTextureCache::kColor);
    strokes->AddElementForKey(kCrumbConsumed, Stamp(0, 0, 255),
                              kvtcore::vector::MetalStrokeTextureCache::kColor);
    AddBreadcrumb(*provider);
  } else if (view.overlay_only) {
    AddWorldOverlay(*provider);
  } else {
    AddOverlays(*provider, true);
  }
  provider->didCreateRenderer(&renderer, resources, camera);
  // The first frame builds the entities (and draws the client image into its atlas); the second
  // draws them with the atlas on the GPU, as the view's upload behaviour would.
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  const auto vector_resources = resources->sharedResources()->metalVectorResources();
  vector_resources->userTextureCache()->UpdateOnGPUIfNeeded();
  vector_resources->strokeTextureCache()->UpdateOnGPUIfNeeded();
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  provider->willDestroyRenderer(&renderer);
  return pixels;
}

using kvt_vector_metal_frame_testing::Rgb;

TEST_CASE("overlays draw their golden frames on GL and Metal, continuous across the antimeridian") {
  const View near{Point2D(kHalfWorld - 1, 0), kZoom, false};
  const ScenePixels gl = DrawGL(near);
  const ScenePixels metal = DrawMetal(near);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/markup_overlays_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/markup_overlays_metal.png");

  struct Case {
    const char* what;
    int x;
    int y;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"ground overlay west of the antimeridian, the image's left half", 104, 40, {255, 0, 0}},
      {"ground overlay east of it, the right half", 152, 40, {0, 255, 0}},
      {"polygon fill", 24, 150, {255, 128, 0}},
      {"the polygon's hole shows the background", 60, 124, {51, 102, 153}},
      {"circle", 184, 124, {26, 179, 77}},
      {"outside the circle", 184, 80, {51, 102, 153}},
      {"the polyline's joint", 128, 201, {204, 0, 153}},
      {"the polygon's outline, west side", 16, 120, {51, 25, 0}},
      {"the polygon's outline, north side", 60, 80, {51, 25, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const ScenePixels* pixels : {&gl, &metal}) {
      const std::vector<int> p = Rgb(*pixels, c.x, c.y);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(p[i] - c.expected[i]) <= 3);
    }
  }
}

TEST_CASE("a ground overlay is drawn twice when the view spans more than a world") {
  // At zoom 2 the view and the overlay together span more than a world: the view of the gap
  // shows the overlay's east end on the left and the next copy's west end on the right.
  const View world{Point2D(0, 0), 2, true};
  const ScenePixels gl = DrawGL(world);
  const ScenePixels metal = DrawMetal(world);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/markup_overlay_world_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal,
                                              kGoldenDir + "/markup_overlay_world_metal.png");
  for (const ScenePixels* pixels : {&gl, &metal}) {
    CHECK(Rgb(*pixels, 2, 128) == std::vector<int>{0, 255, 0});
    CHECK(Rgb(*pixels, 253, 128) == std::vector<int>{255, 0, 0});
  }
  // The gap between the copies. GL's sprite quad also covers the atlas border around the
  // image, which this stretch (a hundredfold) spreads over the gap; Metal's quad is the image.
  CHECK(Rgb(metal, 128, 128) == std::vector<int>{51, 102, 153});
}

TEST_CASE("a breadcrumb line draws its stamps, consumed and unrevealed stretches on GL and Metal") {
  const View view{Point2D(kHalfWorld - 1, 0), kZoom, false, true};
  const ScenePixels gl = DrawGL(view);
  const ScenePixels metal = DrawMetal(view);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/markup_breadcrumb_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/markup_breadcrumb_metal.png");
  // Stamps lie a full width apart, so probes run along the line's centre: a stretch shows a
  // colour when some pixel of it has it.
  const auto line_y = [](int x) { return x <= 128 ? 160 - (x - 32) / 2 : 112 + (x - 128) / 2; };
  const auto near = [](const std::vector<int>& p, const std::vector<int>& colour) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(p[i] - colour[i]) > 3) return false;
    }
    return true;
  };
  // Metal draws the consumed part with the consumed stamp; GL's distance shader greys the line
  // stamp instead (0.86 of the way to its grey value).
  const std::vector<int> orange{255, 128, 0}, background{51, 102, 153};
  struct Case {
    const char* what;
    int from;
    int to;
    bool consumed;
    bool orange;
  };
  const Case cases[] = {
      {"the consumed first half draws the consumed stamp", 40, 110, true, false},
      {"the rest of the revealed line draws the line stamp", 140, 164, false, true},
      {"the unrevealed last quarter is not drawn", 192, 232, false, false},
  };
  for (const ScenePixels* pixels : {&gl, &metal}) {
    CAPTURE(pixels == &gl ? "GL" : "Metal");
    const std::vector<int> consumed =
        pixels == &gl ? std::vector<int>{166, 149, 131} : std::vector<int>{0, 0, 255};
    for (const Case& c : cases) {
      CAPTURE(c.what);
      bool saw_consumed = false, saw_orange = false, all_background = true;
      for (int x = c.from; x <= c.to; ++x) {
        const std::vector<int> p = Rgb(*pixels, x, line_y(x));
        saw_consumed = saw_consumed || near(p, consumed);
        saw_orange = saw_orange || near(p, orange);
        all_background = all_background && near(p, background);
      }
      CHECK(saw_consumed == c.consumed);
      CHECK(saw_orange == c.orange);
      if (!c.consumed && !c.orange) CHECK(all_background);
    }
    // Half a stroke width beside the line is outside every stamp.
    CHECK(near(Rgb(*pixels, 128, 124), background));
  }
}

// 1,000 host polylines of 50 points each, in cells of 10 x 6 pixels (40 rows of 25), each a
// zigzag of its own translucent colour that reaches into the next cell, so that the order in
// which neighbours blend shows. Styled markup lines (as Metal draws a host's lines), colour-span
// lines (as GL does), or breadcrumb lines of the orange stamp 4 points wide (the stroke cache
// holding kCrumb), their second half consumed.
enum class LineKind { kStyled, kColourSpans, kBreadcrumbs };
class PolylineGrid {
 public:
  static constexpr int kLines = 1000;

  PolylineGrid(KVTMarkupProvider& provider, LineKind kind) : provider_(provider), kind_(kind) {
    for (int i = 0; i < kLines; ++i) ids_.push_back(Set(i, 0, 0));
  }

  // Draws line `i` again, moved by (dx, dy) pixels and recoloured.
  void Change(int i, double dx, double dy) { Set(i, dx, dy, ids_[static_cast<size_t>(i)], true); }
  // Takes line `i` off the map, and puts it back as it was.
  void Remove(int i) { provider_.removeItemWithID(ids_[static_cast<size_t>(i)]); }
  void Restore(int i) { ids_[static_cast<size_t>(i)] = Set(i, 0, 0); }

 private:
  uint64_t Set(int i, double dx, double dy, uint64_t id = 0, bool recolour = false) {
    const double x0 = 3 + (i % 25) * 10 + dx, y0 = 8 + (i / 25) * 6 + dy;
    std::vector<Point2D> points;
    for (int k = 0; k < 50; ++k) {
      const Point2D p = At(x0 + k * 0.26, y0 + (k % 2 == 0 ? 0 : 4) + k * 0.05);
      points.emplace_back(p.x() < 0 ? p.x() + (1 << 30) : p.x(), p.y());
    }
    const int shade = recolour ? 7 : i % 7;
    const double red = shade == 7 ? 1 : 0.15 * shade, green = shade == 7 ? 1 : 0.9 - 0.1 * shade,
                 blue = shade == 7 ? 1 : (i % 3) * 0.4;
    // Neighbours differ in width, as a host's lines come: widths travel in the vertices, so
    // they still share their draws.
    const double width = 1.5 + i % 3;
    const auto line = KVTPolyline2D::initWithVector(points);
    if (kind_ == LineKind::kBreadcrumbs) {
      const uint64_t line_id = provider_.setPolyline(
          line, {}, KVTPolylineDrawStyle::styleWithStrokeWidth(4, kCrumb, kCrumbConsumed, 0),
          nullptr, 0, 0, {}, false, 0, 0, id, kTapPriority);
      provider_.setConsumedDistance(line->length() * 0.5, line_id);
      return line_id;
    }
    if (kind_ == LineKind::kColourSpans) {
      const auto byte = [](double v) { return static_cast<uint32_t>(v * 255 + 0.5); };
      const uint32_t argb = 0xBF000000 | byte(red) << 16 | byte(green) << 8 | byte(blue);
      return provider_.setPolyline(line, {{argb, argb, 49}}, nullptr, static_cast<float>(width), {},
                                   false, 0, id, kTapPriority);
    }
    return provider_.setPolyline(
        line, {},
        KVTPolylineDrawStyle::styleWithStrokeWidth(
            width, platform::uikit::Color::colorWithRed(red, green, blue, 0.75), 0),
        nullptr, 0, 0, {}, false, 0, 0, id, kTapPriority);
  }

  KVTMarkupProvider& provider_;
  const LineKind kind_;
  std::vector<uint64_t> ids_;
};

// Frames of the markup pass on either back end: a renderer with one camera on a scene target
// at `centre` and `zoom`, each frame drawn to the end (on Metal, with the stroke caches' images
// on the GPU from the second frame on, as the view's upload behaviour would put them).
class Frames {
 public:
  Frames(bool metal, Point2D centre, float zoom) {
    if (metal) {
      kit_.emplace(std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle");
      resources_ =
          kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
      REQUIRE(resources_ != nullptr);
      const auto& shared = resources_->sharedResources()->metalResources();
      command_buffer_ = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
      metal_target_ = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer_);
      target_ = metal_target_;
    } else {
      gl_.emplace();
      resources_ = gl_->resources;
      target_ = gl_->target;
    }
    renderer_ = std::make_unique<kvtcore::renderer::EntityRenderer>(command_buffer_, nullptr, false,
                                                                    Bins());
    camera_ = MakeCamera(target_, centre, zoom);
    renderer_->AddCamera(camera_);
    if (gl_.has_value()) gl_->atlases->AddBehaviors(renderer_.get());
  }
  ~Frames() {
    renderer_->Draw(true, false);
    if (command_buffer_ != nullptr) command_buffer_->waitUntilCompleted();
    if (gl_.has_value()) gl_->atlases->RemoveBehaviors();
  }

  kvtcore::renderer::EntityRenderer& renderer() { return *renderer_; }
  const reffed_ptr<Camera>& camera() const { return camera_; }

  // Puts a colour image in the back end's stroke cache, as a style's stamp.
  void AddStamp(const std::string& key,
                const std::shared_ptr<const platform::coregraphics::Image>& image) {
    if (gl_.has_value()) {
      gl_->atlases->stroke_cache()->AddIconForName(key, image, false);
      return;
    }
    resources_->sharedResources()->metalVectorResources()->strokeTextureCache()->AddElementForKey(
        key, image, kvtcore::vector::MetalStrokeTextureCache::kColor);
  }
  const std::shared_ptr<KVTEntityResources>& resources() const { return resources_; }

  const kvtcore::renderer::FrameStats& Draw() {
    REQUIRE(renderer_->Draw(true, false));
    if (command_buffer_ != nullptr) {
      command_buffer_->waitUntilCompleted();
      resources_->sharedResources()
          ->metalVectorResources()
          ->strokeTextureCache()
          ->UpdateOnGPUIfNeeded();
    }
    return renderer_->last_frame_stats();
  }

  ScenePixels Pixels() {
    if (metal_target_ != nullptr)
      return kvt_vector_metal_frame_testing::ReadSceneTarget(*metal_target_);
    std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
    gl_->target->SnapshotToMemory(bottom_up.data());
    return kvtcore::renderer::testing::FlipRows(bottom_up);
  }

 private:
  std::optional<kvtcore::renderer::testing::ScopedKitResourceDirectory> kit_;
  std::optional<kvt_vector_gl_scene_testing::GLOverlayScene> gl_;
  std::shared_ptr<KVTEntityResources> resources_;
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer_;
  reffed_ptr<kvtcore::renderer::MetalRenderTarget> metal_target_;
  reffed_ptr<kvtcore::renderer::RenderTarget> target_;
  std::unique_ptr<kvtcore::renderer::EntityRenderer> renderer_;
  reffed_ptr<Camera> camera_;
};

// The markup provider's frames on either back end, from a camera at the scene's centre.
class MarkupScene {
 public:
  explicit MarkupScene(bool metal)
      : frames_(metal, kCentre, kZoom),
        provider_(KVTMarkupProvider::initWithPassID(kPass, nullptr)) {}
  ~MarkupScene() {
    if (started_) provider_->willDestroyRenderer(&frames_.renderer());
  }

  KVTMarkupProvider& provider() { return *provider_; }
  Frames& frames() { return frames_; }

  // Draws a frame (the first hands the provider the renderer) and answers its statistics.
  kvtcore::renderer::FrameStats Frame() {
    if (!started_) {
      provider_->didCreateRenderer(&frames_.renderer(), frames_.resources(), frames_.camera());
      started_ = true;
    }
    return frames_.Draw();
  }

  // Frames until one uploads no vertex (every shape has joined its run; on Metal, each of the
  // run's copies of its streams); the vertices the frames before it uploaded.
  uint64_t Settle() {
    uint64_t uploaded = 0;
    for (int frame = 0; frame < 10; ++frame) {
      const kvtcore::renderer::FrameStats stats = Frame();
      if (stats.vertices_uploaded == 0 && frame > 0) return uploaded;
      uploaded += stats.vertices_uploaded;
    }
    FAIL("the frames keep uploading vertices");
    return uploaded;
  }

  ScenePixels Pixels() { return frames_.Pixels(); }

  void PanBy(int pixels) {
    frames_.camera()->SetCameraPosition(
        CameraPosition(Point2D(kCentre.x() - pixels * kPixel, kCentre.y()), kZoom, 0, 0, 0, 0,
                       0.5235987901687622, 0, 0));
  }
  // The camera at the scene's centre at `zoom` (a pinch).
  void ZoomTo(float zoom) {
    frames_.camera()->SetCameraPosition(
        CameraPosition(kCentre, zoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0));
  }

  static inline const Point2D kCentre{kHalfWorld - 1, 0};

 private:
  Frames frames_;
  std::shared_ptr<KVTMarkupProvider> provider_;
  bool started_ = false;
};

TEST_CASE(
    "host polylines draw in runs as they draw one by one; only a changed one's vertices go up") {
  struct Kind {
    const char* what;
    bool metal;
    LineKind lines;
    const char* golden;
  };
  const Kind kinds[] = {
      {"styled markup lines on GL", false, LineKind::kStyled, "/markup_polyline_runs_gl.png"},
      {"colour-span lines on GL", false, LineKind::kColourSpans,
       "/markup_colored_polyline_runs_gl.png"},
      {"styled markup lines on Metal", true, LineKind::kStyled, "/markup_polyline_runs_metal.png"},
      {"breadcrumb lines on GL", false, LineKind::kBreadcrumbs, "/markup_breadcrumb_runs_gl.png"},
      {"breadcrumb lines on Metal", true, LineKind::kBreadcrumbs,
       "/markup_breadcrumb_runs_metal.png"},
  };
  for (const Kind& kind : kinds) {
    const std::string what = kind.what;
    CAPTURE(what);
    MarkupScene scene(kind.metal);
    if (kind.lines == LineKind::kBreadcrumbs) {
      scene.frames().AddStamp(kCrumb, Stamp(255, 128, 0));
      scene.frames().AddStamp(kCrumbConsumed, Stamp(0, 0, 255));
    }
    PolylineGrid grid(scene.provider(), kind.lines);

    const uint64_t all_lines = scene.Settle();
    REQUIRE(all_lines > 0);
    const kvtcore::renderer::FrameStats steady = scene.frames().renderer().last_frame_stats();
    // GL: 128 lines a call where the device holds that many matrices, a few dozen at worst;
    // Metal: a call per page.
    CHECK(steady.draws >= 1);
    CHECK(steady.draws <= 100);
    // Made with each line drawn alone.
    kvtcore::renderer::testing::MatchGoldenFile(scene.Pixels(), kGoldenDir + kind.golden);

    // A pan moves only matrices.
    scene.PanBy(3);
    CHECK(scene.Frame().vertices_uploaded == 0);
    CHECK(scene.frames().renderer().last_frame_stats().draws == steady.draws);

    // A moved and recoloured line uploads its own vertices only.
    grid.Change(500, 1, 1);
    const uint64_t changed = scene.Settle();
    CHECK(changed > 0);
    // Every line has about as many vertices as another.
    CHECK(changed * PolylineGrid::kLines <= 2 * all_lines);
    CHECK(scene.frames().renderer().last_frame_stats().draws == steady.draws);

    // Lines that leave and come back (as lines cut by the view's edge do) keep the run's
    // draws: they take the room others left, and a run whose pages end up interleaved along
    // its order places its members again. (Breadcrumb lines draw apart where their consumed
    // distances differ, and lines put back come with new neighbours.)
    if (kind.lines == LineKind::kBreadcrumbs) continue;
    for (int i = 0; i < PolylineGrid::kLines; i += 3) grid.Remove(i);
    scene.Settle();
    for (int i = 0; i < PolylineGrid::kLines; i += 3) grid.Restore(i);
    scene.Settle();
    CHECK(scene.frames().renderer().last_frame_stats().draws <= steady.draws + 1);
  }
}

TEST_CASE("a polyline of a million points draws whole, in calls of at most a page of vertices") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    MarkupScene scene(metal);
    // The worst shape for simplification: a zigzag of 16 pixels, every point a peak, over 200
    // pixels from x = 28 to x = 228.
    constexpr int kPoints = 1000000;
    std::vector<Point2D> points;
    points.reserve(kPoints);
    for (int k = 0; k < kPoints; ++k) {
      const Point2D p = At(28 + 200.0 * k / kPoints, k % 2 == 0 ? 120 : 136);
      points.emplace_back(p.x() < 0 ? p.x() + (1 << 30) : p.x(), p.y());
    }
    scene.provider().setPolyline(KVTPolyline2D::initWithVector(points), {},
                                 KVTPolylineDrawStyle::styleWithStrokeWidth(
                                     2, platform::uikit::Color::colorWithRed(1, 1, 0, 1), 0),
                                 nullptr, 0, 0, {}, false, 0, 0, 0, kTapPriority);
    kvtcore::renderer::FrameStats stats;
    for (int frame = 0; frame < 4; ++frame) stats = scene.Frame();
    const ScenePixels pixels = scene.Pixels();
    // Several calls (a million points make millions of vertices): on GL of at most 65,536
    // vertices, on Metal of at most a page.
    CHECK(stats.draws > 1);
    CHECK(stats.draws <= (metal ? 20 : 500));
    // The band is there from its first point to its last, and nothing beyond.
    for (const int x : {30, 128, 226}) {
      CAPTURE(x);
      CHECK(Rgb(pixels, x, 128) == std::vector<int>{255, 255, 0});
    }
    CHECK(Rgb(pixels, 128, 100) == std::vector<int>{51, 102, 153});
    CHECK(Rgb(pixels, 240, 128) == std::vector<int>{51, 102, 153});
  }
}

// A polygon of `ring` at z-index `z`: a fill of (r, g, b, a) under an outline of `outline`
// width (none for 0) in a darker shade of the fill.
uint64_t SetPolygon(KVTMarkupProvider& provider, const std::vector<KVTPoint2D>& ring, double r,
                    double g, double b, double a, double outline, uint32_t z, uint64_t id = 0) {
  const auto fill = platform::uikit::Color::colorWithRed(r, g, b, a);
  const auto stroke =
      outline > 0 ? KVTPolylineDrawStyle::styleWithStrokeWidth(
                        outline, platform::uikit::Color::colorWithRed(r / 3, g / 3, b / 3, 1), 0)
                  : nullptr;
  return provider.setPolygon(KVTPolygon2D::polygonForPoints(ring.data(), ring.size()),
                             KVTPolygonDrawStyle::styleWithFillColor(fill, stroke), false, 0, z, id,
                             kTapPriority);
}

// 1,000 host polygons, hexagons 4.5 pixels wide in cells of 8 (32 to a row), each with its own
// translucent fill and an outline of 1 pixel (or none): neighbours do not touch.
class PolygonGrid {
 public:
  static constexpr int kPolygons = 1000;

  PolygonGrid(KVTMarkupProvider& provider, bool outlines)
      : provider_(provider), outline_(outlines ? 1 : 0) {
    for (int i = 0; i < kPolygons; ++i) ids_.push_back(Set(i, 0, false));
  }

  // Draws polygon `i` again, a quarter pixel to the right (still apart from its neighbours) and
  // white.
  void Change(int i) { Set(i, 0.25, true, ids_[static_cast<size_t>(i)]); }
  // A scene pixel inside polygon `i`.
  static std::pair<int, int> Inside(int i) {
    return {static_cast<int>(X0(i) + 2.25), static_cast<int>(Y0(i) + 2.25)};
  }

 private:
  static double X0(int i) { return 2.3 + (i % 32) * 8; }
  static double Y0(int i) { return 2.6 + (i / 32) * 8; }

  uint64_t Set(int i, double dx, bool white, uint64_t id = 0) {
    const double x = X0(i) + dx, y = Y0(i);
    const std::vector<KVTPoint2D> ring = {
        At(x + 1, y).point(),         At(x + 3.5, y).point(),     At(x + 4.5, y + 2.25).point(),
        At(x + 3.5, y + 4.5).point(), At(x + 1, y + 4.5).point(), At(x, y + 2.25).point()};
    const int shade = i % 7;
    if (white) return SetPolygon(provider_, ring, 1, 1, 1, 0.8, outline_, 0, id);
    return SetPolygon(provider_, ring, 0.15 * shade, 0.9 - 0.1 * shade, (i % 3) * 0.4, 0.6,
                      outline_, 0, id);
  }

  KVTMarkupProvider& provider_;
  const double outline_;
  std::vector<uint64_t> ids_;
};

TEST_CASE("host polygons draw in runs as they draw one by one; only a changed one's vertices go "
          "up") {
  struct Kind {
    const char* what;
    bool metal;
    bool outlines;
    uint64_t max_draws;
    const char* golden;
  };
  const Kind kinds[] = {
      {"GL, fills and outlines", false, true, 100, "/markup_polygon_runs_gl.png"},
      {"Metal, fills", true, false, 100, "/markup_polygon_fill_runs_metal.png"},
      {"Metal, fills and outlines", true, true, 100, "/markup_polygon_runs_metal.png"},
  };
  for (const Kind& kind : kinds) {
    CAPTURE(kind.what);
    MarkupScene scene(kind.metal);
    PolygonGrid grid(scene.provider(), kind.outlines);
    const uint64_t all = scene.Settle();
    const kvtcore::renderer::FrameStats steady = scene.Frame();
    // Made with each polygon drawn alone; the same bytes.
    const ScenePixels pixels = scene.Pixels();
    kvtcore::renderer::testing::MatchGoldenFile(pixels, kGoldenDir + kind.golden);
    kvtcore::renderer::testing::CheckPixelsNear(
        pixels, kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + kind.golden), 0);
    CHECK(all > 0);
    CHECK(steady.draws >= 1);
    CHECK(steady.draws <= kind.max_draws);

    // A pan moves only matrices.
    scene.PanBy(3);
    CHECK(scene.Frame().vertices_uploaded == 0);
    scene.PanBy(0);

    // A moved and recoloured polygon uploads about its own vertices, and shows.
    grid.Change(500);
    const uint64_t changed = scene.Settle();
    CHECK(changed * 50 <= all);
    CHECK(scene.Frame().draws == steady.draws);
    const auto [x, y] = PolygonGrid::Inside(500);
    for (const int channel : Rgb(scene.Pixels(), x, y)) CHECK(channel >= 200);
  }
}

TEST_CASE("a polygon over an earlier one still draws over it, on GL and Metal") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    MarkupScene scene(metal);
    KVTMarkupProvider& provider = scene.provider();
    // At z 1, added first: the one at z 0 added after it draws under it.
    SetPolygon(provider, Ring(20, 170, 70, 230), 1, 1, 0, 0.5, 2, 1);
    // At z 0: B over A, C beside them, D over C, E beside all (none crosses the antimeridian
    // at x = 128).
    SetPolygon(provider, Ring(10, 20, 70, 100), 1, 0, 0, 0.5, 2, 0);
    SetPolygon(provider, Ring(40, 60, 110, 140), 0, 0, 1, 0.5, 2, 0);
    SetPolygon(provider, Ring(140, 20, 200, 80), 0, 1, 0, 0.5, 2, 0);
    SetPolygon(provider, Ring(150, 60, 240, 130), 1, 0, 1, 0.5, 2, 0);
    SetPolygon(provider, Ring(40, 190, 110, 250), 0, 1, 1, 0.5, 2, 0);
    SetPolygon(provider, Ring(150, 170, 230, 240), 1, 1, 1, 0.5, 2, 0);
    scene.Settle();
    const ScenePixels pixels = scene.Pixels();
    kvtcore::renderer::testing::MatchGoldenFile(
        pixels,
        kGoldenDir + (metal ? "/markup_polygon_order_metal.png" : "/markup_polygon_order_gl.png"));
    // Colours of half opacity, each over what lies under it.
    const auto over = [](std::vector<double> top, std::vector<double> under) {
      for (size_t i = 0; i < 3; ++i) under[i] = top[i] * 127.5 + under[i] * 0.5;
      return under;
    };
    const std::vector<double> background{51, 102, 153};
    struct Probe {
      const char* what;
      int x;
      int y;
      std::vector<double> expected;
    };
    const std::vector<double> a = over({1, 0, 0}, background), c = over({0, 1, 0}, background);
    const std::vector<double> b = over({0, 0, 1}, a);
    const Probe probes[] = {
        {"A alone", 20, 30, a},
        {"B over A", 60, 80, b},
        {"D over C", 170, 70, over({1, 0, 1}, c)},
        {"D alone", 220, 110, over({1, 0, 1}, background)},
        {"the z 1 polygon over the later one of z 0", 55, 210,
         over({1, 1, 0}, over({0, 1, 1}, background))},
    };
    for (const Probe& probe : probes) {
      CAPTURE(probe.what);
      const std::vector<int> p = Rgb(pixels, probe.x, probe.y);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(p[i] - probe.expected[i]) <= 3);
    }
  }
}

TEST_CASE("polygons of many points draw whole, in calls of at most 65,536 vertices") {
  // Three discs of 40,000 points apart from each other: their fills of 40,000 vertices each
  // cannot share a call.
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    MarkupScene scene(metal);
    const double centres[][2] = {{50, 60}, {200, 70}, {80, 190}};
    for (const auto& centre : centres) {
      std::vector<KVTPoint2D> ring;
      for (int i = 0; i < 40000; ++i) {
        const double a = 2 * M_PI * i / 40000;
        ring.push_back(At(centre[0] + 30 * std::cos(a), centre[1] + 30 * std::sin(a)).point());
      }
      SetPolygon(scene.provider(), ring, 1, 1, 0, 1, 0, 0);
    }
    scene.Settle();
    CHECK(scene.Frame().draws == 3);
    const ScenePixels pixels = scene.Pixels();
    for (const auto& centre : centres) {
      CAPTURE(centre[0]);
      CHECK(Rgb(pixels, static_cast<int>(centre[0]), static_cast<int>(centre[1])) ==
            std::vector<int>{255, 255, 0});
    }
    CHECK(Rgb(pixels, 128, 128) == std::vector<int>{51, 102, 153});
  }
}

// 60 host lines of 20 points in rows across the scene: zigzags 12 pixels high, each fifth step
// only a pixel long (too short at these zooms for the offsets of its ends: the inner sides
// shrink), 2 to 6 pixels wide, colour-span lines in three spans of which the second blends (so
// the colour changes blend over 1.6 pixels where the line is wide). Their simplification holds
// from zoom 10 down past 9.4.
void AddZigzags(KVTMarkupProvider& provider, bool colour_spans) {
  for (int i = 0; i < 60; ++i) {
    const double x0 = 8 + (i % 3) * 82, y0 = 6 + (i / 3) * 12.5;
    std::vector<Point2D> points;
    double x = x0;
    for (int k = 0; k < 20; ++k) {
      const Point2D p = At(x, y0 + (k % 2 == 0 ? 0 : 8));
      points.emplace_back(p.x() < 0 ? p.x() + (1 << 30) : p.x(), p.y());
      x += k % 5 == 4 ? 1 : 4;
    }
    const auto line = KVTPolyline2D::initWithVector(points);
    const double width = 2 + i % 5;
    const double shade = (i % 7) / 7.0;
    if (colour_spans) {
      const uint32_t first = 0xFF000000 | static_cast<uint32_t>(255 * shade) << 16 | 0x40C0;
      const uint32_t last = 0xFFE0A000 | static_cast<uint32_t>(255 * shade);
      provider.setPolyline(line, {{first, first, 6}, {first, last, 7}, {last, last, 6}}, nullptr,
                           static_cast<float>(width), {}, false, 0, 0, kTapPriority);
    } else {
      provider.setPolyline(
          line, {},
          KVTPolylineDrawStyle::styleWithStrokeWidth(
              width, platform::uikit::Color::colorWithRed(shade, 0.75, 0.25, 1), 0),
          nullptr, 0, 0, {}, false, 0, 0, 0, kTapPriority);
    }
  }
}

// Every entity of every overlay of the scene, in item order.
std::vector<reffed_ptr<kvtcore::renderer::BaseEntity>> EntitiesOf(MarkupScene& scene) {
  std::vector<reffed_ptr<kvtcore::renderer::BaseEntity>> entities;
  for (const auto& instance : scene.provider().behavior()->GetInstances()) {
    for (const auto& entity : instance->GetEntitiesForTesting()) entities.push_back(entity);
  }
  return entities;
}

struct LineBackEnd {
  const char* what;
  bool metal;
  bool colour_spans;
};
const LineBackEnd kLineBackEnds[] = {
    {"colour-span lines on GL", false, true},
    {"styled markup lines on GL", false, false},
    {"styled markup lines on Metal", true, false},
};

TEST_CASE("host lines pinched draw every zoom from the meshes they have, as lines built at that "
          "zoom draw, and send the driver nothing") {
  constexpr float kPinch[] = {kZoom - 0.13f, kZoom - 0.26f, kZoom - 0.39f, kZoom - 0.52f,
                              kZoom - 0.39f};
  for (const LineBackEnd& kind : kLineBackEnds) {
    const std::string what = kind.what;
    CAPTURE(what);
    // One scene at a time: each GL scene has a context of its own.
    ScenePixels pinched_pixels;
    {
      MarkupScene pinched(kind.metal);
      AddZigzags(pinched.provider(), kind.colour_spans);
      pinched.Settle();
      const auto built = EntitiesOf(pinched);
      REQUIRE(!built.empty());
      for (const float zoom : kPinch) {
        CAPTURE(zoom);
        pinched.ZoomTo(zoom);
        const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
        pinched.Frame();
        CHECK((platform::gles::DriverUploadsSoFar() - before).bytes == 0);
      }
      CHECK(EntitiesOf(pinched) == built);
      pinched_pixels = pinched.Pixels();
    }
    MarkupScene fresh(kind.metal);
    fresh.ZoomTo(kPinch[std::size(kPinch) - 1]);
    AddZigzags(fresh.provider(), kind.colour_spans);
    fresh.Settle();
    kvtcore::renderer::testing::CheckPixelsNear(pinched_pixels, fresh.Pixels(), 0);
  }
}

TEST_CASE("a colour-span line drawn alone is placed for each zoom on the CPU as a run places it "
          "in its vertex stage") {
  constexpr float kOut = kZoom - 0.39f;
  ScenePixels alone_pixels;
  {
    MarkupScene alone(false);
    AddZigzags(alone.provider(), true);
    alone.Settle();
    // A colour mask that writes every channel changes no pixel, and no run takes an entity
    // with a state of that slot: each line draws on its own.
    const reffed_ptr<kvtcore::renderer::EntityState> every_channel(
        new kvtcore::renderer::ColorMaskState(true, true, true, true), kAdoptReference);
    for (const auto& entity : EntitiesOf(alone)) {
      static_cast<kvtcore::renderer::GLEntity*>(entity.get())->SetState(every_channel, kPass);
    }
    // Placed first for the zoom it was built at, then again for the pinch's.
    CHECK(alone.Frame().draws >= 60);
    alone.ZoomTo(kOut);
    alone.Frame();
    CHECK(alone.Frame().draws >= 60);
    alone_pixels = alone.Pixels();
  }
  MarkupScene runs(false);
  runs.ZoomTo(kOut);
  AddZigzags(runs.provider(), true);
  runs.Settle();
  CHECK(runs.Frame().draws < 10);
  kvtcore::renderer::testing::CheckPixelsNear(alone_pixels, runs.Pixels(), 0);
}

TEST_CASE("host polygons' outlines drawn alone make their vertex data when they first do, and "
          "draw the picture their runs draw") {
  MarkupScene scene(false);
  PolygonGrid grid(scene.provider(), true);
  scene.Settle();
  std::vector<kvtcore::renderer::GLEntity*> outlines;
  for (const auto& entity : EntitiesOf(scene)) {
    auto* outline = dynamic_cast<kvtcore::vector::MarkupStrokeEntity*>(entity.get());
    if (outline == nullptr) continue;
    // Drawn in runs only so far: no vertex data of its own.
    CHECK(outline->GetVertexData(kPass) == nullptr);
    outlines.push_back(outline);
  }
  REQUIRE(outlines.size() == PolygonGrid::kPolygons);
  // A colour mask that writes every channel changes no pixel, and no run takes an entity with a
  // state of that slot: each outline (and fill) draws on its own.
  const reffed_ptr<kvtcore::renderer::EntityState> every_channel(
      new kvtcore::renderer::ColorMaskState(true, true, true, true), kAdoptReference);
  for (const auto& entity : EntitiesOf(scene)) {
    static_cast<kvtcore::renderer::GLEntity*>(entity.get())->SetState(every_channel, kPass);
  }
  CHECK(scene.Frame().draws >= 2 * PolygonGrid::kPolygons);
  for (kvtcore::renderer::GLEntity* outline : outlines) {
    CHECK(outline->GetVertexData(kPass) != nullptr);
  }
  // The golden was made with each polygon drawn alone.
  kvtcore::renderer::testing::CheckPixelsNear(
      scene.Pixels(),
      kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/markup_polygon_runs_gl.png"), 0);
}

TEST_CASE("Metal polygon outlines that draw in runs hold no vertex buffer of their own; drawn "
          "alone they make one when they first do, and draw the picture their runs draw") {
  MarkupScene scene(true);
  PolygonGrid grid(scene.provider(), true);
  scene.Settle();
  std::vector<kvtcore::vector::MetalMarkupStrokeEntity*> outlines;
  for (const auto& entity : EntitiesOf(scene)) {
    auto* outline = dynamic_cast<kvtcore::vector::MetalMarkupStrokeEntity*>(entity.get());
    if (outline == nullptr) continue;
    // Drawn in runs only so far: the run's page holds its vertices, nothing else does.
    CHECK(outline->vertices()->held() == nullptr);
    outlines.push_back(outline);
  }
  REQUIRE(outlines.size() == PolygonGrid::kPolygons);
  // No culling changes no pixel, and no run takes a stroke with a culling state: each outline
  // draws on its own.
  const auto no_culling = std::make_shared<kvtcore::renderer::MetalCullingWindingRenderState>();
  for (kvtcore::vector::MetalMarkupStrokeEntity* outline : outlines) {
    outline->SetRenderState(no_culling, kPass);
  }
  CHECK(scene.Frame().draws >= PolygonGrid::kPolygons);
  for (kvtcore::vector::MetalMarkupStrokeEntity* outline : outlines) {
    REQUIRE(outline->vertices()->held() != nullptr);
    CHECK(outline->vertices()->held()->count() == outline->RunVertexCount());
  }
  // The golden was made with each polygon drawn alone.
  kvtcore::renderer::testing::CheckPixelsNear(
      scene.Pixels(),
      kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/markup_polygon_runs_metal.png"), 0);
  // Back in runs, from the vertices they now hold: the same picture.
  for (kvtcore::vector::MetalMarkupStrokeEntity* outline : outlines) {
    outline->ClearRenderState(kvtcore::renderer::MetalRenderState::kCullingAndWindingOrder, kPass);
  }
  CHECK(scene.Frame().draws <= 100);
  kvtcore::renderer::testing::CheckPixelsNear(
      scene.Pixels(),
      kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + "/markup_polygon_runs_metal.png"), 0);
}

TEST_CASE("Metal outlines of one style share one style table in their run") {
  // The same squares outlined in one colour, then each in its own: only the tables differ.
  constexpr int kSquares = 200;
  auto uploaded = [](bool one_style) {
    MarkupScene scene(true);
    for (int i = 0; i < kSquares; ++i) {
      const double x = 4 + (i % 20) * 12, y = 4 + (i / 20) * 12;
      // Apart by more than a byte's step in the outline's shade (a third of the fill's).
      const double r = one_style ? 0.5 : (i % 20) / 19.0, g = one_style ? 0.6 : (i / 20) / 9.0;
      SetPolygon(scene.provider(), Ring(x, y, x + 8, y + 8), r, g, 0.3, 0.5, 1, 0);
    }
    uint64_t bytes = 0;
    for (int frame = 0; frame < 10; ++frame) bytes += scene.Frame().bytes_uploaded;
    return bytes;
  };
  const uint64_t shared = uploaded(true);
  const uint64_t own = uploaded(false);
  // Each outline's table is that of one stroke of one feature style.
  const uint64_t table = kvtcore::vector::MetalLineStyleBuffer::LengthForStyleTypeAndCounts(
      kvtcore::vector::MetalLineStyleBuffer::kStyleTypeMarkup, 1, 1);
  // Outlines of one style share one table in each run they draw in (the fills between them
  // cut the bin into a few): most of the outlines' tables are not uploaded at all.
  CHECK(own - shared >= kSquares / 2 * table);
  CHECK(own - shared < kSquares * table);
}

TEST_CASE("a pinch across the simplification of a thousand host lines rebuilds them a budget of "
          "points a frame, and ends as lines built at that zoom draw") {
  // The grid's zigzags thin out a zoom and a half further out: most lines simplify otherwise.
  constexpr float kOut = kZoom - 1.5f;
  // A rebuilt line's mesh has at most four vertices a kept point and its two ends' pairs.
  constexpr uint64_t kMostVertices = 4 * (kvtcore::vector::ZoomRebuildBudget::kPointsPerFrame + 50);
  for (const LineBackEnd& kind : kLineBackEnds) {
    const std::string what = kind.what;
    CAPTURE(what);
    const LineKind lines = kind.colour_spans ? LineKind::kColourSpans : LineKind::kStyled;
    ScenePixels pinched_pixels;
    {
      MarkupScene pinched(kind.metal);
      PolylineGrid grid(pinched.provider(), lines);
      pinched.Settle();
      uint64_t all_vertices = 0;
      pinched.ZoomTo(kOut);
      int last_rebuild = -1;
      for (int frame = 0; frame < 40; ++frame) {
        CAPTURE(frame);
        const uint64_t vertices = pinched.Frame().vertices_uploaded;
        CHECK(vertices <= kMostVertices);
        all_vertices += vertices;
        if (vertices > 0) last_rebuild = frame;
      }
      // The rebuilds ended, the colour-span lines' over several frames.
      CHECK(last_rebuild >= 0);
      CHECK(last_rebuild < 30);
      if (kind.colour_spans) CHECK(all_vertices > kMostVertices);
      pinched_pixels = pinched.Pixels();
    }
    MarkupScene fresh(kind.metal);
    fresh.ZoomTo(kOut);
    PolylineGrid grid(fresh.provider(), lines);
    fresh.Settle();
    kvtcore::renderer::testing::CheckPixelsNear(pinched_pixels, fresh.Pixels(), 0);
  }
}

}  // namespace markup_golden_test

#pragma once

// What the markup golden tests share: the scene's zoom and pixel around the antimeridian, the
// overlays, ground overlay and breadcrumb they draw on GL and Metal, the grids of host polylines
// and polygons, and the markup scene that draws them frame by frame.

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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
inline Point2D At(double x, double y) {
  const int64_t wx = kHalfWorld + static_cast<int64_t>((x - kSceneSize / 2.0) * kPixel);
  const int64_t wrapped =
      ((wx + kHalfWorld) % (int64_t{1} << 30) + (int64_t{1} << 30)) % (int64_t{1} << 30) -
      kHalfWorld;
  return Point2D(static_cast<int32_t>(wrapped),
                 static_cast<int32_t>((kSceneSize / 2.0 - y) * kPixel));
}

// Left half red, right half green: a seam or a mirror would show.
inline std::shared_ptr<platform::uikit::Image> TwoColourImage() {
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

inline std::shared_ptr<KVTPolygon2D> Circle(double cx, double cy, double r) {
  std::vector<KVTPoint2D> ring;
  for (int i = 0; i < 100; ++i) {
    const double a = 2 * M_PI * i / 100;
    ring.push_back(At(cx + r * std::cos(a), cy + r * std::sin(a)).point());
  }
  return KVTPolygon2D::polygonForPoints(ring.data(), ring.size());
}

inline std::vector<KVTPoint2D> Ring(double x0, double y0, double x1, double y1) {
  return {At(x0, y1).point(), At(x1, y1).point(), At(x1, y0).point(), At(x0, y0).point()};
}

// The overlays of the scene: a ground overlay across the antimeridian, a polygon with an
// outline and a hole, a circle and a polyline. GL draws the polyline in colour spans; Metal, as
// the map view does there, as a styled markup line of the same colour and width.
inline void AddOverlays(KVTMarkupProvider& provider, bool metal) {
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
inline void AddWorldOverlay(KVTMarkupProvider& provider) {
  constexpr int64_t kWorld = int64_t{1} << 30;
  const auto west = static_cast<int32_t>(kWorld / 40);
  const auto east = static_cast<int32_t>(kWorld - kWorld / 40);
  provider.setIcon(kvtcore::model::WrappedRectangle2D(
                       kvtcore::model::Rectangle2D(west, -(1 << 24), east, 1 << 24)),
                   KVTIconDrawStyle::styleWithIcon(TwoColourImage(), {0.5, 0.5}, 0, 1), false, 0, 0,
                   "world", kTapPriority);
}

// A round stamp of 16 x 16 pixels: a disc of the colour (premultiplied bytes), clear corners.
inline std::shared_ptr<const platform::coregraphics::Image> Stamp(uint8_t r, uint8_t g, uint8_t b) {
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
inline void AddBreadcrumb(KVTMarkupProvider& provider) {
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

inline std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::EntityProxySortedRenderBin>(kPass));
  return bins;
}

inline reffed_ptr<Camera> MakeCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target,
                                     Point2D centre, float zoom) {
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

inline ScenePixels DrawGL(const View& view) {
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

inline ScenePixels DrawMetal(const View& view) {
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

  // Frames until every instance has entities, at most 60 s (a line or a fill past a frame's work
  // is made off the rendering thread); whether they came.
  bool FramesUntilDrawn() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      Frame();
      const auto instances = provider_->behavior()->GetInstances();
      const bool drawn = std::all_of(instances.begin(), instances.end(), [](const auto& instance) {
        return !instance->GetEntitiesForTesting().empty();
      });
      if (drawn) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

// A polygon of `ring` at z-index `z`: a fill of (r, g, b, a) under an outline of `outline`
// width (none for 0) in a darker shade of the fill.
inline uint64_t SetPolygon(KVTMarkupProvider& provider, const std::vector<KVTPoint2D>& ring,
                           double r, double g, double b, double a, double outline, uint32_t z,
                           uint64_t id = 0) {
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
  // Takes polygon `i` off the map.
  void Remove(int i) { provider_.removeItemWithID(ids_[static_cast<size_t>(i)]); }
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

}  // namespace markup_golden_test

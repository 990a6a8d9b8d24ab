// The renderer behind `api::Renderer`: the photo cache, tile selection and drawing of photos A
// and B through the platform's rendering device.

#include "geo/imagery/viewer/render/api/renderer.h"

#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/render/api/performance_metrics.h"
#include "geo/imagery/viewer/render/core/icon_manager.h"
#include "geo/imagery/viewer/render/core/photo_cache.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"
#include "geo/imagery/viewer/render/core/ui_manager.h"
#include "vizeduv/core/monitor/monitor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace geo_imagery_viewer {

namespace core {
namespace {

// Draws photos A and B with navigation arrows, road labels, a tap ring and icons over them.
// CreatePhoto refuses unusable photos and hands the rest to the cache, SetPhotos chooses what is
// shown, and Render collects arrived tiles, requests the ones the view needs, draws and evicts.
// Render draws nothing until OnSurfaceCreated has supplied a device. FindClickTarget uses the same
// chevrons and the same clamped camera as the drawing, so a tap hits what is on the screen.
bool Finite(const maps_shared::geom::Camera& camera) {
  const auto& r = camera.rotation();
  const auto& l = camera.location();
  // NaN compares false with every bound, so a later range check could let it through; it has to be
  // caught by name here.
  return std::isfinite(r.heading()) && std::isfinite(r.tilt()) && std::isfinite(r.roll()) &&
         std::isfinite(camera.field_of_view_y()) && std::isfinite(l.latitude()) &&
         std::isfinite(l.longitude()) && std::isfinite(l.altitude());
}

// Within what every frame walks: see kMaxNavArrows and kMaxRoadLabels.
bool WithinFrameBounds(const api::Photo& photo) {
  if (photo.nav_arrows_size() > api::kMaxNavArrows ||
      photo.road_labels_size() > api::kMaxRoadLabels) {
    return false;
  }
  for (const api::NavArrow& arrow : photo.nav_arrows()) {
    if (arrow.id().id().size() > api::kMaxPhotoIdBytes) return false;
  }
  for (const api::RoadLabel& label : photo.road_labels()) {
    if (label.text().size() > api::kMaxRoadLabelTextBytes) return false;
  }
  return true;
}

// Callers multiply the matrices in double and narrow only the product. At an earth radius in
// metres, about 6.4 million, neighbouring floats are 0.5 apart, so large translations have to
// cancel before this.
std::array<float, 16> ToFloat(const math::Matrix4d& m) {
  std::array<float, 16> out;
  for (int k = 0; k < 16; ++k) out[k] = static_cast<float>(m.m[k]);
  return out;
}

class RendererImpl final : public api::Renderer {
 public:
  // Only the context's pointer is kept, so the context must outlive the renderer. monitor_ is
  // declared before the two measurements that take its address, and so is built before them and
  // destroyed after them.
  explicit RendererImpl(api::PlatformContext* context)
      : context_(context),
        cache_(context->GetTileService(), kDefaultMaxPhotos, kDefaultMaxTileBytes), icons_(context),
        frame_(&monitor_, "frame_duration"), frame_render_(&monitor_, "frame_render_duration") {}

  ~RendererImpl() override {
    cache_.ReleaseAll(device_);
    icons_.ReleaseTextures(device_);
    if (white_ != 0) device_->ReleaseTexture(white_);
  }

  // The ids held by the cache and white_ are dropped without a release call, while the icons
  // release theirs through the new device, so device_ has to be replaced before that last step.
  void OnSurfaceCreated() override {
    cache_.ForgetTextures();
    white_ = 0;
    device_ = context_->GetRenderingDevice();
    icons_.ReleaseTextures(device_);
  }

  api::RenderResult Render(const maps_shared::geom::Camera& camera,
                           const api::RenderOptions& options) override;

  // An empty frame reads only the screen size. It leaves the cache and both duration measurements
  // alone, so no tiles are collected or requested by it.
  void RenderBlank(const maps_shared::geom::Camera& camera) override {
    if (device_ == nullptr) return;
    device_->BeginFrame(camera.screen_size().width(), camera.screen_size().height());
    device_->EndFrame();
  }

  int SetPhotos(const api::PhotoHandle& a) override { return SetPhotos(a, {}); }
  // Returns one bit for each photo not ready: 1 for A, 2 for B, 3 for both. An empty handle counts
  // as ready. A photo that is not ready still becomes current, and Render draws it once it is.
  int SetPhotos(const api::PhotoHandle& a, const api::PhotoHandle& b) override {
    // Road labels of the photos no longer shown.
    if (!SamePhoto(a, a_) || !SamePhoto(b, b_)) icons_.ReleaseUnusedAfterNextFrame();
    a_ = a;
    b_ = b;
    cache_.SetCurrent(a, b);
    return (NotReady(a) ? 1 : 0) | (NotReady(b) ? 2 : 0);
  }

  // The callback is either completed before this returns, with code 3 and a handle made from the
  // given id, or moved into the cache; no path does both.
  void CreatePhoto(const api::Photo& photo, std::unique_ptr<api::Callback> callback) override {
    const auto& size = photo.original_size();
    if (!photo.id().has_id() || photo.id().id().empty() || size.width() <= 0 ||
        size.height() <= 0 || !WithinFrameBounds(photo)) {
      callback->OnComplete(3, api::PhotoHandle{photo.id()});
      return;
    }
    auto metadata = std::make_shared<const pano::Metadata>(photo);
    // The tile pyramid comes from a server reply: one no server cuts would flood the tile
    // service and the frame with tiles.
    if (!metadata->tile_spec.IsServable()) {
      callback->OnComplete(3, api::PhotoHandle{photo.id()});
      return;
    }
    cache_.Add(std::move(metadata), std::move(callback));
  }

  void SetRouteArrow(double incoming, double outgoing) override {
    route_ = std::array<double, 2>{incoming, outgoing};
  }
  void ClearRouteArrow() override { route_.reset(); }
  api::ClickResult FindClickTarget(const maps_shared::geom::Camera& camera, float x, float y,
                                   int mask, const api::RenderOptions& options) override;
  // The camera is stored with the pixel because the view may turn while the ring grows: this
  // camera finds the tapped spot, and the camera of each frame projects it.
  void SetTapFeedbackCenter(const maps_shared::geom::Camera& camera, float x, float y) override {
    tap_ = TapCenter{camera, x, y};
  }
  void RemoveTapFeedback() override { tap_.reset(); }
  void SetWireframeRendering(bool wireframe) override { wireframe_ = wireframe; }
  void ClearCache() override {
    cache_.Clear(device_);
    icons_.ReleaseUnused(device_);
    if (device_ == nullptr) return;
    // The rest of the overlays make their textures again when next drawn.
    icons_.ReleaseTextures(device_);
    if (white_ != 0) device_->ReleaseTexture(white_);
    // Zero makes White() create the texture again; keeping the old id would draw with a released
    // texture.
    white_ = 0;
  }
  void AbandonPendingCallbacks() override { cache_.AbandonCallbacks(); }
  // A frame_ sample runs from one Render to the next, so without this the pause of a skipped frame
  // would count as one long frame.
  void DidSkipFrame() override { frame_.DiscardSample(); }
  api::IconManager* GetIconManager() override { return &icons_; }
  api::PavoraPerformance GetPavoraPerformance() override {
    return api::PerformanceMetrics::GetPerformanceReport(&monitor_);
  }

 private:
  bool NotReady(const api::PhotoHandle& handle) {
    if (handle.empty()) return false;
    const CachedPhoto* photo = cache_.Find(handle);
    return photo == nullptr || photo->status != 0;
  }

  // Photo A's metadata once it is ready; null before.
  const pano::Metadata* ReadyA() {
    const CachedPhoto* photo = cache_.Find(a_);
    return photo != nullptr && photo->status == 0 ? photo->metadata.get() : nullptr;
  }
  // Route chevrons go after those of the navigation arrows. Drawing and picking both build their
  // list here, so they agree on which chevrons exist.
  std::vector<Chevron> Chevrons(const pano::Metadata& metadata) const {
    std::vector<Chevron> chevrons = UiManager::NavArrows(metadata);
    if (route_) {
      for (Chevron& c : UiManager::RouteArrow(metadata, (*route_)[0], (*route_)[1])) {
        chevrons.push_back(std::move(c));
      }
    }
    return chevrons;
  }
  static bool ArrowsShown(const api::RenderOptions& options) {
    return options.ui_nav_arrow_opacity() > 0 && !options.hide_nav_arrows();
  }
  // Draws the chevrons and the tap ring over photo A.
  void DrawOverlays(const pano::Metadata& metadata, const maps_shared::geom::Camera& camera,
                    const api::RenderOptions& options, api::RenderResult* result);
  // One opaque white pixel lets untextured shapes use the same textured draw call as tiles. It
  // needs a device, and is made on first use and again whenever white_ has been reset to 0.
  uint32_t White() {
    if (white_ == 0) {
      api::Image white;
      white.width = 1;
      white.height = 1;
      white.pixels = {255, 255, 255, 255};
      white_ = device_->CreateTexture(white);
    }
    return white_;
  }

  // Requests the tiles the view needs and draws the photo; true while some are still arriving.
  bool DrawPhoto(const api::PhotoHandle& handle, const model::Camera& camera, float opacity,
                 bool hi_res_disabled);

  api::PlatformContext* const context_;
  api::RenderingDevice* device_ = nullptr;
  PhotoCache cache_;
  IconManagerImpl icons_;
  api::PhotoHandle a_;
  api::PhotoHandle b_;
  bool wireframe_ = false;
  uint32_t white_ = 0;  // the overlays' texture
  std::optional<std::array<double, 2>> route_;
  struct TapCenter {
    maps_shared::geom::Camera camera;
    float x;
    float y;
  };
  std::optional<TapCenter> tap_;
  KVTx_imp::Monitor monitor_;
  KVTx_imp::DurationMeasurement frame_;
  KVTx_imp::DurationMeasurement frame_render_;
};

api::RenderResult RendererImpl::Render(const maps_shared::geom::Camera& message,
                                       const api::RenderOptions& options) {
  api::RenderResult result;
  if (device_ == nullptr || !message.has_location() || !Finite(message)) return result;
  // Closes the sample opened by the previous Render and opens the next, which measures the time
  // between frames; frame_render_ covers the work of this call alone.
  frame_.EndSample();
  frame_.BeginSample();
  frame_render_.BeginSample();
  // Answers are taken before drawing so that tiles which have just arrived appear in this frame.
  // Eviction waits until after EndFrame, when the tiles drawn have been touched.
  cache_.BeginFrame();
  cache_.TakeAnswers(device_);
  const model::Camera camera(message);
  device_->BeginFrame(camera.width(), camera.height());
  bool more =
      DrawPhoto(a_, camera, options.photo_a_opacity(), options.photo_a_hi_res_fetch_disabled());
  // The call must run whatever photo A returned, because it also requests and draws B's tiles; a
  // short-circuiting || would skip it.
  more |= DrawPhoto(b_, camera, options.photo_b_opacity(), options.photo_b_hi_res_fetch_disabled());
  if (const pano::Metadata* a = ReadyA()) DrawOverlays(*a, message, options, &result);
  if (icons_.Draw(device_, message, options.display_density())) result.set_icons_rendered(true);
  // A frame the surface dropped leaves the last one on screen: draw again.
  if (!device_->EndFrame()) more = true;
  cache_.Evict(device_);
  frame_render_.EndSample();
  result.set_frame_rendered(true);
  if (more) result.set_needs_more_frames(true);
  return result;
}

void RendererImpl::DrawOverlays(const pano::Metadata& metadata,
                                const maps_shared::geom::Camera& message,
                                const api::RenderOptions& options, api::RenderResult* result) {
  if (ArrowsShown(options)) {
    std::vector<api::MeshVertex> mesh;
    for (const Chevron& chevron : Chevrons(metadata)) {
      mesh.insert(mesh.end(), chevron.mesh.begin(), chevron.mesh.end());
    }
    if (!mesh.empty()) {
      // Arrows are drawn with the tilt limited to what the photo's projection allows, while labels
      // and the ring use the camera as given. For a linear photo a tilt of 10 becomes 45. Picking
      // has to clamp in the same way, or taps would miss the arrows.
      const model::Camera clamped(
          UiManager::ClampCameraForNavArrows(message, metadata.overlay_config));
      device_->DrawTriangles(
          White(), mesh,
          ToFloat(clamped.matrix_clip_from_world() * metadata.pose.matrix_world_from_pmc()),
          options.ui_nav_arrow_opacity(), false);
      result->set_nav_arrows_rendered(true);
    }
  }
  if (options.road_label_opacity() > 0) {
    const std::array<float, 16> clip_from_model = ToFloat(
        model::Camera(message).matrix_clip_from_world() * metadata.pose.matrix_world_from_pmc());
    for (const api::RoadLabel& label : metadata.photo().road_labels()) {
      api::Text text;
      text.set_text(label.text());
      ImageRequest<api::Text>* image = icons_.TextImage(text);
      const uint32_t texture = image->Texture(device_);
      // A label without a texture is left out of this frame. Past this point the image has
      // arrived, which the dereference of Settle() below relies on.
      if (texture == 0) continue;
      const api::Image& pixels = *image->Settle();
      // The aspect ratio keeps the text unstretched: a 40 x 10 image gives 4. Without the cast, 30
      // x 20 would give 1 instead of 1.5.
      const std::vector<api::MeshVertex> quad = UiManager::RoadLabel(
          metadata, label.heading(), static_cast<double>(pixels.width) / pixels.height);
      if (!quad.empty()) {
        device_->DrawTriangles(texture, quad, clip_from_model, options.road_label_opacity(), false);
      }
    }
  }
  if (tap_ && tap_->camera.has_location() && Finite(tap_->camera)) {
    const auto& feedback = options.tap_feedback();
    // With radii of 20 and 100 pixels, a progress of 0.25 gives 20 + 80 * 0.25 = 40 pixels at
    // opacity 0.75. At 1 the ring has faded out and is not drawn.
    const float progress = std::clamp(feedback.progress(), 0.f, 1.f);
    const double radius =
        feedback.min_radius_px() + (feedback.max_radius_px() - feedback.min_radius_px()) * progress;
    const std::vector<api::MeshVertex> ring =
        UiManager::TapRing(metadata, model::Camera(tap_->camera), tap_->x, tap_->y, radius);
    if (!ring.empty() && progress < 1) {
      const model::Camera camera(message);
      device_->DrawTriangles(
          White(), ring,
          ToFloat(camera.matrix_clip_from_world() * metadata.pose.matrix_world_from_pmc()),
          1 - progress, false);
    }
  }
}

api::ClickResult RendererImpl::FindClickTarget(const maps_shared::geom::Camera& message, float x,
                                               float y, int mask,
                                               const api::RenderOptions& options) {
  api::ClickResult result;
  const pano::Metadata* metadata = ReadyA();
  if (metadata == nullptr || !message.has_location() || !Finite(message)) return result;
  if ((mask & api::INTERSECT_ARROWS) != 0 && ArrowsShown(options)) {
    const std::vector<Chevron> chevrons = Chevrons(*metadata);
    const model::Camera clamped(
        UiManager::ClampCameraForNavArrows(message, metadata->overlay_config));
    // A negative index means no chevron lies under the pixel. A hit on a route chevron falls
    // through to the click-to-go map below, so the route arrow does not block it.
    const int hit = UiManager::PickChevron(chevrons, *metadata, clamped, x, y);
    // The route arrow's chevrons lead nowhere.
    if (hit >= 0 && chevrons[hit].id.has_id()) {
      result.set_intersection(api::INTERSECT_ARROWS);
      *result.mutable_id() = chevrons[hit].id;
      // The result is a whole camera: the caller's rotation and field of view at the arrow's
      // location, so the direction of view can be kept after the move.
      maps_shared::geom::Camera* there = result.mutable_location();
      *there = message;
      *there->mutable_location() = chevrons[hit].location;
      return result;
    }
  }
  if ((mask & api::INTERSECT_PANO_MAP) != 0) {
    const api::PhotoId target = metadata->IntersectPanoMap(
        UiManager::PixelDirectionPmc(*metadata, model::Camera(message), x, y));
    if (target.has_id()) {
      result.set_intersection(api::INTERSECT_PANO_MAP);
      *result.mutable_id() = target;
    }
  }
  return result;
}

bool RendererImpl::DrawPhoto(const api::PhotoHandle& handle, const model::Camera& camera,
                             float opacity, bool hi_res_disabled) {
  if (handle.empty()) return false;
  CachedPhoto* photo = cache_.Find(handle);
  if (photo == nullptr) return false;
  // A preparing photo asks for another frame. One that failed or is not in the cache does not,
  // since drawing again would not bring it.
  if (photo->preparing()) return true;
  if (photo->status != 0) return false;
  const pano::Metadata& metadata = *photo->metadata;
  // A frame's tiles of one photo fit the cache's budget: what it draws is never evicted.
  const std::vector<pano::TileCoord> wanted =
      SelectTiles(metadata, camera, hi_res_disabled, kDefaultMaxTileBytes);
  std::vector<CachedTile*> tiles;
  tiles.reserve(wanted.size());
  bool more = false;
  for (const pano::TileCoord& coord : wanted) {
    CachedTile* tile = cache_.RequestTile(photo, coord);
    // Not asked for yet (too many requests out), or asked for and still arriving.
    more |= tile == nullptr || tile->request != nullptr;
    // Null entries are pushed too: tiles[k] has to stay the entry for wanted[k] in the loop below.
    tiles.push_back(tile);
  }
  // Tested after the requests, so an invisible photo still loads its tiles before it fades in.
  if (opacity <= 0) return more;
  const std::array<float, 16> clip_from_model =
      ToFloat(camera.matrix_clip_from_world() * metadata.pose.matrix_world_from_pmc());
  // Each part of the view is drawn once: by its fine tile, or by the finest loaded tile above
  // it standing in, so that a translucent photo does not show its own coarse tile through the
  // fine one.
  const bool fine = wanted.size() > 1;
  for (size_t k = fine ? 1 : 0; k < wanted.size(); ++k) {
    CachedTile* tile = tiles[k];
    if (tile != nullptr && tile->loaded()) {
      cache_.Touch(photo, tile);
      device_->DrawTriangles(tile->texture, tile->mesh, clip_from_model, opacity, wireframe_);
      continue;
    }
    CachedTile* above = nullptr;
    pano::TileCoord stand_in = wanted[k];
    // Climbs one level at a time and passes over entries that are not loaded. For a wanted tile at
    // zoom 3 with only zoom 1 loaded, it tries 2, then stops at 1. If zoom 0 is not loaded either,
    // this part stays undrawn.
    while (stand_in.zoom > 0 && above == nullptr) {
      stand_in = Parent(stand_in);
      above = photo->FindTile(stand_in);
      if (above != nullptr && !above->loaded()) above = nullptr;
    }
    if (above == nullptr) continue;
    cache_.Touch(photo, above);
    if (tile == nullptr) {
      // No entry to keep the stand-in in until the tile is asked for: made for this frame.
      device_->DrawTriangles(above->texture, BuildTileMesh(metadata, wanted[k], stand_in),
                             clip_from_model, opacity, wireframe_);
      continue;
    }
    cache_.Touch(photo, tile);
    // The mesh maps the wanted tile onto one particular ancestor's texture, so it is rebuilt when
    // a finer ancestor arrives and reused from frame to frame otherwise.
    if (!(tile->stand_in == stand_in) || tile->stand_in_mesh.empty()) {
      tile->stand_in = stand_in;
      tile->stand_in_mesh = BuildTileMesh(metadata, wanted[k], stand_in);
    }
    device_->DrawTriangles(above->texture, tile->stand_in_mesh, clip_from_model, opacity,
                           wireframe_);
  }
  if (tiles.front() != nullptr) cache_.Touch(photo, tiles.front());
  return more;
}

}  // namespace
}  // namespace core

namespace api {

// The renderer starts without a device, so Render returns an empty result until OnSurfaceCreated
// is called.
std::unique_ptr<Renderer> Renderer::CreateRendererWithDefaults(PlatformContext* context,
                                                               bool /*overlay_flag*/) {
  return std::make_unique<core::RendererImpl>(context);
}

maps_shared::geom::Camera
Renderer::ComputeRelativeOrientation(const maps_shared::geom::Camera& camera,
                                     const maps_shared::geom::Location& location) {
  maps_shared::geom::Camera out = camera;
  const auto& from = camera.location();
  const math::Vector3d eye =
      math::GlobeFromLngLatAlt({from.longitude(), from.latitude(), from.altitude()});
  const math::Vector3d target =
      math::GlobeFromLngLatAlt({location.longitude(), location.latitude(), location.altitude()});
  const math::Vector3d to = (target - eye).Normalized();
  const double heading = math::HeadingFromLatLng(from.latitude(), from.longitude(),
                                                 location.latitude(), location.longitude());
  // Tilt 0 looks straight down, 90 at the horizon.
  const double up = std::clamp(to.Dot(eye.Normalized()), -1.0, 1.0);
  // A target straight below has up = -1 and tilt 0, a level one up = 0 and tilt 90, one overhead
  // up = 1 and tilt 180. The clamp stops rounding from pushing acos out of its domain. Coinciding
  // points have no direction and get the horizon.
  const double tilt = to.Norm() == 0 ? 90 : std::acos(-up) * 180 / std::numbers::pi;
  auto* rotation = out.mutable_rotation();
  // When no heading can be computed, the camera keeps its own.
  if (!std::isnan(heading)) rotation->set_heading(static_cast<float>(heading));
  rotation->set_tilt(static_cast<float>(tilt));
  return out;
}

}  // namespace api
}  // namespace geo_imagery_viewer

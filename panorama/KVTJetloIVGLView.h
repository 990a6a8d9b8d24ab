#pragma once

// KVTJetloIVGLView: the engine view as the public panorama view uses it. On top of the engine it
// draws the host's markers as engine icons (and lets taps on tappable ones reach the host),
// zooms by pinch and by a one-finger tap-drag (a zoom factor, not the field of view), reports
// when rendering starts and finishes from the tile service's pending counts, hides navigation
// arrows and road labels on request, and draws blank frames while no panorama is set.
//
// Rendering events: idle → rendering (a start event, at the first pending tile) → draining (no
// tile pending, three checks) → idle (a finish event). A new request while draining goes back to
// rendering without a second start event.
//
// KVTJetloIVCameraLayer adds the public maximum field of view ("fov") and zoom ("zoom") to the
// camera layer, and a pitch ("pitch", tilt − 90); the vertical field of view the engine gets
// follows from them, the view's shape and the street-level camera's limits.
//
// Threads: main thread only.

#include "panorama/IVGLView.h"
#include "panorama/street_camera.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class KVTJetloIconServiceHolder;
class KVTJetloIconService;
class KVTJetloTileService;
class KVTMarker;
class KVTPanoramaView;

namespace platform::uikit {
class LongPressGestureRecognizer;
}  // namespace platform::uikit

// The keys of the bridge camera layer that animate and display.
const std::set<std::string, std::less<>>& KVTJetloIVCameraLayerPropertyKeys();

class KVTJetloIVCameraLayer final : public IVCameraLayer {
 public:
  static std::shared_ptr<KVTJetloIVCameraLayer>
  initWithCamera(maps_shared::geom::Camera* camera, std::weak_ptr<IVCameraLayerDelegate> delegate);

  // Degrees.
  double fov() const { return valueForKey("fov").toNumber(); }
  void setFov(double v) { setValueForKey("fov", platform::quartzcore::LayerValue::number(v)); }
  float zoom() const { return static_cast<float>(valueForKey("zoom").toNumber()); }
  void setZoom(float v) { setValueForKey("zoom", platform::quartzcore::LayerValue::number(v)); }
  double pitch() const { return tilt() - 90; }
  void setPitch(double v) { setTilt(v + 90); }
  // The street-level position these values make (limits applied), sized for the screen.
  kvtcore::pavora::CameraPosition position() const;

  const std::set<std::string, std::less<>>& animatedPropertyKeys() const override;
  // "fovY" is the vertical field of view shown; "pitch" reads the tilt.
  platform::quartzcore::LayerValue valueForKey(std::string_view key) const override;
  platform::quartzcore::LayerValue defaultValueForKey(std::string_view key) const override;
  void setValueForKey(std::string_view key, const platform::quartzcore::LayerValue& value) override;
  // Limits a basic animation's ends to what the camera can show.
  void addAnimation(const std::shared_ptr<platform::quartzcore::Animation>& animation,
                    std::string_view key) override;
  void copyToProto(maps_shared::geom::Camera* camera) override;

 protected:
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;
};

class KVTJetloIVGLView;

// The bridge's render layer: every display, once the shown values are written, the bridge
// view's hiding rules clamp the options' navigation-arrow and road-label opacities, and the view
// is asked for a frame. Presentation copies do not display. Threads: main thread only.
class KVTJetloIVRenderLayer final : public IVRenderLayer {
 public:
  // The options are the engine view's, borrowed.
  static std::shared_ptr<KVTJetloIVRenderLayer>
  initWithRenderer(geo_imagery_viewer::api::Renderer* renderer,
                   geo_imagery_viewer::api::RenderOptions* renderOptions);

  // The bridge view; without one the options keep what the layer wrote.
  std::shared_ptr<KVTJetloIVGLView> renderLayerDelegate() const {
    return renderLayerDelegate_.lock();
  }
  void setRenderLayerDelegate(std::weak_ptr<KVTJetloIVGLView> delegate) {
    renderLayerDelegate_ = std::move(delegate);
  }
  void display() override;

 protected:
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;

 private:
  geo_imagery_viewer::api::RenderOptions* renderOptions_ = nullptr;
  std::weak_ptr<KVTJetloIVGLView> renderLayerDelegate_;
};

// One marker drawn as an engine icon.
struct KVTMarkerRenderInfo {
  std::shared_ptr<KVTJetloIconServiceHolder> iconHolder;  // keeps the image registered
  geo_imagery_viewer::api::IconHandle iconHandle = nullptr;
  std::shared_ptr<KVTMarker> marker;
  double cameraDistance = 0;  // metres, when the icon was made
};

class KVTJetloIVGLViewDelegate {
 public:
  virtual ~KVTJetloIVGLViewDelegate() = default;
  virtual void jetloIVGLViewDidStartRendering(KVTJetloIVGLView& view) { (void)view; }
  virtual void jetloIVGLViewDidFinishRendering(KVTJetloIVGLView& view) { (void)view; }
  // Only called for tappable markers; the engine never sees such a tap, whatever the answer.
  virtual bool jetloIVGLViewDidTapMarker(KVTJetloIVGLView& view,
                                         const std::shared_ptr<KVTMarker>& marker) {
    (void)view, (void)marker;
    return false;
  }
};

class KVTJetloIVGLView : public IVGLView {
 public:
  // Markers farther than this from the camera are not drawn.
  static constexpr double kMarkerMaxDistanceMeters = 200;

  explicit KVTJetloIVGLView(const Rect& frame) : IVGLView(frame) {}
  ~KVTJetloIVGLView() override;

  static std::shared_ptr<KVTJetloIVGLView>
  initWithFrame(const Rect& frame, const PhotoId& photoID,
                std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
                const std::shared_ptr<const IVGLViewOptions>& options);

  // Called once right after creation.
  void setUp();

  std::shared_ptr<KVTJetloIVGLViewDelegate> jetloIVGLViewDelegate() const {
    return jetloDelegate_.lock();
  }
  void setJetloIVGLViewDelegate(std::weak_ptr<KVTJetloIVGLViewDelegate> d) {
    jetloDelegate_ = std::move(d);
  }
  KVTJetloIVCameraLayer& camera() const;

  // The public view this view sits in: markers naming it belong here.
  void setOwnerPanoramaView(const KVTPanoramaView* owner) { owner_ = owner; }
  void addOrUpdateMarker(const std::shared_ptr<KVTMarker>& marker);
  void clearMarkers();
  size_t numberOfRenderedMarkers() const { return markerRenderInfos_.size(); }
  const std::set<std::shared_ptr<KVTMarker>>& markers() const { return markers_; }
  void setBlankScreen(bool blank);
  bool isScreenBlank() const { return isScreenBlank_; }
  void checkTileEvents();
  // The tile service's pending counts changed.
  void handlePendingLoad(const platform::foundation::Notification& notification);
  // One check with the tile service's pending root and non-root request counts.
  void checkTileEventsWithCounts(int32_t root, int32_t nonRoot);
  KVTJetloTileService* tileService();
  bool hidesNavArrows() const { return hidesNavArrows_; }
  void setHidesNavArrows(bool hides);
  bool hidesRoadLabels() const { return hidesRoadLabels_; }
  void setHidesRoadLabels(bool hides);
  float clampedNavArrowOpacity(float opacity) const;
  float clampedRoadLabelOpacity(float opacity) const;

  void drawFrame() override;
  void onPinchGesture(platform::uikit::GestureRecognizer& recognizer) override;
  void onTapDragGesture(platform::uikit::GestureRecognizer& recognizer);
  void setGestures(uint64_t gestures) override;
  void removeOrientationAnimations() override;
  void clearRendererCache() override { IVGLView::clearRendererCache(); }
  void layoutSubviews() override;
  const std::shared_ptr<platform::uikit::LongPressGestureRecognizer>&
  tapDragGestureRecognizer() const {
    return tapDragGestureRecognizer_;
  }

 protected:
  std::shared_ptr<IVCameraLayer> camerLayerWithCamera(Camera* camera) override;
  std::shared_ptr<IVRenderLayer>
  renderLayerWithRenderer(geo_imagery_viewer::api::Renderer* renderer,
                          geo_imagery_viewer::api::RenderOptions* options) override;
  void onTapPoint(Point point) override;
  void enableRecognizersWithGestures(uint64_t gestures) override;
  void finalizePanoTransition() override;

 private:
  void updateMarkersIfNecessary();
  void updateMarkerIfNecessary(const std::shared_ptr<KVTMarker>& marker);
  void renderInfoForMarker(const std::shared_ptr<KVTMarker>& marker, double distance);
  void removeMarkerFromRendering(const KVTMarker* marker);
  float startZoom() const;

  float gestureStartZoom_ = 1;
  bool isScreenBlank_ = false;
  KVTJetloTileService* tileService_ = nullptr;
  bool hadPendingNonRootTileRequests_ = false;
  bool isRenderingTiles_ = false;
  bool canRaiseDidFinishRenderingEvent_ = false;
  int32_t tilesRenderedFrameCount_ = 0;
  geo_imagery_viewer::api::IconManager* engineIconManager_ = nullptr;
  std::set<std::shared_ptr<KVTMarker>> markers_;
  std::map<const KVTMarker*, KVTMarkerRenderInfo> markerRenderInfos_;
  KVTJetloIconService* iconService_ = nullptr;
  std::shared_ptr<platform::uikit::LongPressGestureRecognizer> tapDragGestureRecognizer_;
  Point tapDragStartPoint_;
  bool shouldBlockTapDrag_ = false;
  bool isInTapDragGesture_ = false;
  bool hidesNavArrows_ = false;
  bool hidesRoadLabels_ = false;
  std::weak_ptr<KVTJetloIVGLViewDelegate> jetloDelegate_;
  const KVTPanoramaView* owner_ = nullptr;  // compared only
  std::optional<platform::foundation::NotificationCenter::Token> pendingLoadToken_;
};

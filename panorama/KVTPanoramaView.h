#pragma once

// KVTPanoramaView: the host's street-level panorama view. A view made with initWithFrame owns
// the bridge engine view and the copyright overlay inside its view tree (`view()`, whose layer
// forwards the camera keys to the engine's camera layer), looks panoramas up near a coordinate
// or by ID (only the latest request lands), shows them, and reports to its delegate.
//
// Markers, in a library below this folder, reach the view through the call that init() installs
// (sdk/api/overlays/marker_panorama_link.h). It keeps the set of markers that name it and counts
// what it asks of the engine (markers whose drawing was dropped, redraws scheduled); a view with
// an engine also hands each change to the engine view. `init()` makes a view without an engine,
// which keeps the set only.
//
// Threads: main thread only.

#include "platform/coregraphics/geometry.h"
#include "sdk/api/overlays/KVTMarker.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KVTCopyrightOverlay;
class KVTJetloIVGLView;
class KVTPanorama;
class KVTPanoramaCamera;
class KVTPanoramaCameraUpdate;
class KVTPanoramaService;
class KVTPanoramaView;
class KVTServices;
struct KVTPanoramaCoordinate;

namespace platform::foundation {
class Error;
}  // namespace platform::foundation

namespace platform::uikit {
class ActivityIndicatorView;
class Button;
class View;
}  // namespace platform::uikit

// The rendering-latency report's milliseconds: -1 for a clock that went back, at most the
// largest 32-bit value.
int32_t KVTPanoramaRenderingLatencyMillis(int64_t startMillis, int64_t nowMillis);

// What the panorama view tells its host; every method is optional.
class KVTPanoramaViewDelegate {
 public:
  virtual ~KVTPanoramaViewDelegate() = default;
  virtual void panoramaViewWillMoveToPanoramaID(KVTPanoramaView&, const std::string&) {}
  // Null: no panorama.
  virtual void panoramaViewDidMoveToPanorama(KVTPanoramaView&,
                                             const std::shared_ptr<KVTPanorama>&) {}
  // Right after the previous call, for a near-coordinate request.
  virtual void panoramaViewDidMoveToPanoramaNearCoordinate(KVTPanoramaView&,
                                                           const std::shared_ptr<KVTPanorama>&,
                                                           double latitude, double longitude) {}
  virtual void panoramaViewErrorOnMoveNearCoordinate(KVTPanoramaView&,
                                                     const platform::foundation::Error&,
                                                     double latitude, double longitude) {}
  virtual void panoramaViewErrorOnMoveToPanoramaID(KVTPanoramaView&,
                                                   const platform::foundation::Error&,
                                                   const std::string&) {}
  virtual void panoramaViewDidMoveCamera(KVTPanoramaView&,
                                         const std::shared_ptr<KVTPanoramaCamera>&) {}
  virtual void panoramaViewDidTap(KVTPanoramaView&, platform::coregraphics::Point) {}
  virtual bool panoramaViewDidTapMarker(KVTPanoramaView&, const std::shared_ptr<KVTMarker>&) {
    return false;
  }
  virtual void panoramaViewDidStartRendering(KVTPanoramaView&) {}
  virtual void panoramaViewDidFinishRendering(KVTPanoramaView&) {}
};

class KVTPanoramaView : public std::enable_shared_from_this<KVTPanoramaView> {
  struct Private {};

 public:
  explicit KVTPanoramaView(Private) {}
  virtual ~KVTPanoramaView() = default;

  // Without an engine: it keeps its markers only.
  static std::shared_ptr<KVTPanoramaView> init();
  // With the given services (null: the shared ones, made now if need be) and the engine view.
  static std::shared_ptr<KVTPanoramaView>
  initWithFrame(const platform::coregraphics::Rect& frame,
                std::shared_ptr<KVTServices> services = nullptr);
  // The same with the panorama lookups given (tests answer them).
  static std::shared_ptr<KVTPanoramaView>
  initWithFrame(const platform::coregraphics::Rect& frame, std::shared_ptr<KVTServices> services,
                std::shared_ptr<KVTPanoramaService> panoramaService);

  // A marker naming this view (or one in the set that names no view any more) has its drawing
  // dropped, to be rebuilt on the next frame; then a marker naming this view joins the set
  // (once) and one naming none leaves it, and a redraw is scheduled. Markers naming another
  // view are ignored.
  virtual void updateMarker(const std::shared_ptr<KVTMarker>& marker) {
    if (marker == nullptr) return;
    const std::shared_ptr<KVTPanoramaView> named = marker->panoramaView();
    if (named != nullptr && named.get() != this) return;
    const auto it = std::find(markers_.begin(), markers_.end(), marker);
    const bool known = it != markers_.end();
    if (named == nullptr && !known) return;
    ++dropped_drawings_;
    if (named != nullptr) {
      if (!known) markers_.push_back(marker);
    } else {
      markers_.erase(it);
    }
    needs_redraw_ = true;
    if (engineMarkers_) engineMarkers_(marker);
  }

  // In the order they joined.
  const std::vector<std::shared_ptr<KVTMarker>>& markers() const { return markers_; }
  // How many times a marker's drawing was dropped, and whether a redraw is pending.
  uint64_t droppedMarkerDrawings() const { return dropped_drawings_; }
  bool needsRedraw() const { return needs_redraw_; }
  // The frame that rebuilds the dropped drawings.
  void didDrawFrame() { needs_redraw_ = false; }

  // --- The view with an engine (all of these do nothing, or answer empty, without one).
  struct State;
  // The view tree the host adds to its own.
  std::shared_ptr<platform::uikit::View> view() const;
  const std::shared_ptr<KVTJetloIVGLView>& ivglView() const;
  // Opens the maps at the panorama shown when tapped.
  const std::shared_ptr<platform::uikit::Button>& logo() const;
  const std::shared_ptr<KVTCopyrightOverlay>& copyright() const;
  // Spinning until the first finished render, failed request or nil panorama; null afterwards.
  const std::shared_ptr<platform::uikit::ActivityIndicatorView>& loadingIndicator() const;
  std::shared_ptr<KVTPanoramaViewDelegate> delegate() const;
  void setDelegate(std::weak_ptr<KVTPanoramaViewDelegate> delegate);

  // A view that, once the main queue runs, moves near the coordinate unless the host has
  // started a move of its own by then.
  static std::shared_ptr<KVTPanoramaView>
  panoramaWithFrame(const platform::coregraphics::Rect& frame, double latitude, double longitude,
                    uint64_t radius = 50, uint64_t source = 0);
  // What those constructors do after making the view.
  void moveNearCoordinateUnlessMoved(double latitude, double longitude, uint64_t radius,
                                     uint64_t source);
  // Opens the page that reports a problem with the panorama shown (nothing without one).
  void reportPavoraProblem();

  // Radius in metres; source 0 any imagery, 1 outdoor only.
  void moveNearCoordinate(double latitude, double longitude, uint64_t radius = 50,
                          uint64_t source = 0);
  void moveToPanoramaID(const std::string& panoramaID);
  const std::shared_ptr<KVTPanorama>& panorama() const;
  void setPanorama(const std::shared_ptr<KVTPanorama>& panorama);

  // The camera shown (during an animation, as on screen).
  std::shared_ptr<KVTPanoramaCamera> camera() const;
  void setCamera(const std::shared_ptr<KVTPanoramaCamera>& camera);
  void animateToCamera(const std::shared_ptr<KVTPanoramaCamera>& camera, double duration);
  void updateCamera(const KVTPanoramaCameraUpdate* update, double duration);
  // View points of directions (heading, pitch in degrees) and back; NaNs when unreachable.
  platform::coregraphics::Point pointForOrientation(std::pair<double, double> orientation) const;
  std::pair<double, double> orientationForPoint(platform::coregraphics::Point point) const;

  bool orientationGestures() const;
  void setOrientationGestures(bool enabled);
  bool zoomGestures() const;
  void setZoomGestures(bool enabled);
  bool navigationGestures() const;
  void setNavigationGestures(bool enabled);
  void setAllGesturesEnabled(bool enabled);
  bool navigationLinksHidden() const;
  void setNavigationLinksHidden(bool hidden);
  bool streetNamesHidden() const;
  void setStreetNamesHidden(bool hidden);
  // True after a finished render, false again when a new one starts.
  bool areTilesRendered() const;
  // A display-link tick: the engine view decides whether to draw.
  void displayLinkFired();
  static constexpr int kPreferredFrameRate = 60;

  // Tell the delegate that rendering started or finished, as the engine view's callbacks do.
  void raisePanoramaViewDidStartRendering();
  void raisePanoramaViewDidFinishRendering();
  // A camera looking `tilt` degrees up from straight down (pitch = tilt - 90), and back.
  static std::shared_ptr<KVTPanoramaCamera> cameraFromFov(double fov, double heading, double tilt,
                                                          double zoom);
  static void convertCamera(const KVTPanoramaCamera& camera, double* fov, double* heading,
                            double* tilt, double* zoom);

 private:
  // Sets or clears one gesture bit of the engine view; nothing without one.
  void setGestureFlag(uint64_t flag, bool enabled) const;

  std::shared_ptr<State> state_;
  std::function<void(const std::shared_ptr<KVTMarker>&)> engineMarkers_;
  std::vector<std::shared_ptr<KVTMarker>> markers_;
  uint64_t dropped_drawings_ = 0;
  bool needs_redraw_ = false;
};

#pragma once

// What an engine view tells its owner. Every method is optional: the default bodies do nothing,
// so an owner overrides only what it listens to. Calls arrive on the main thread; failure
// reports arrive asynchronously, after the call that caused them returned.

#include "platform/coregraphics/geometry.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class GPSImageKey;
class IVAssociatedFeature;
class IVGLView;

namespace geo_imagery_viewer::api {
class RenderResult;
}  // namespace geo_imagery_viewer::api

namespace maps_shared::geom {
class Camera;
}  // namespace maps_shared::geom

class IVPavoraDelegate {
 public:
  virtual ~IVPavoraDelegate() = default;

  // Every drawn frame once a panorama has been announced.
  virtual void cameraDidChange(const maps_shared::geom::Camera* camera) { (void)camera; }
  virtual void pavoraViewWillMoveToCamera(IVGLView& view, const maps_shared::geom::Camera& camera) {
    (void)view, (void)camera;
  }
  virtual void cameraPanGestureDidEnd(IVGLView& view) { (void)view; }
  // 1 when the pinch zoomed in, 0 otherwise.
  virtual void pavoraViewDidPerformPinchGestureWithType(IVGLView& view, int type) {
    (void)view, (void)type;
  }
  // Points of the view.
  virtual void pavoraViewDidTap(IVGLView& view, platform::coregraphics::Point point) {
    (void)view, (void)point;
  }
  virtual void pavoraViewDidDoubleTap(IVGLView& view, platform::coregraphics::Point point) {
    (void)view, (void)point;
  }
  // `kind` is a click-intersection value; the key is the photo shown, not the target's.
  virtual void pavoraViewInteractedWithTarget(IVGLView& view, int kind,
                                              const ZRCRef<GPSImageKey>& pano) {
    (void)view, (void)kind, (void)pano;
  }
  virtual void pavoraViewWillChangeToPano(IVGLView& view, const ZRCRef<GPSImageKey>& pano) {
    (void)view, (void)pano;
  }
  virtual void pavoraViewDidChangeToPano(IVGLView& view, const ZRCRef<GPSImageKey>& pano) {
    (void)view, (void)pano;
  }
  virtual void pavoraViewDidFailToLoadPano(IVGLView& view, const ZRCRef<GPSImageKey>& pano) {
    (void)view, (void)pano;
  }
  // Return true when the report was taken; otherwise the view reports the empty result as a
  // failure to load.
  virtual bool pavoraViewDidPanoLoadReturnEmpty(IVGLView& view) {
    (void)view;
    return false;
  }
  virtual void pavoraViewPanDidBegin(IVGLView& view) { (void)view; }
  virtual void
  pavoraViewLoadedFeatures(IVGLView& view,
                           const std::vector<std::shared_ptr<IVAssociatedFeature>>& features,
                           const ZRCRef<GPSImageKey>& pano) {
    (void)view, (void)features, (void)pano;
  }
  // A null feature: the selection was cleared. `changeType` says why (see IVGLView).
  virtual void pavoraViewDidSelectFeature(IVGLView& view,
                                          const std::shared_ptr<IVAssociatedFeature>& feature,
                                          const ZRCRef<GPSImageKey>& pano, bool animated,
                                          uint64_t changeType) {
    (void)view, (void)feature, (void)pano, (void)animated, (void)changeType;
  }
  virtual void pavoraViewDidRenderFrameWithResult(IVGLView& view,
                                                  const geo_imagery_viewer::api::RenderResult* r) {
    (void)view, (void)r;
  }

  // Owners written for other engine views implement these; this view never sends them.
  virtual void didRequestReloadOfPanoramaForPavoraView(IVGLView& view) { (void)view; }
  virtual void pavoraViewDidUpdateLabelingState(IVGLView& view, int state) {
    (void)view, (void)state;
  }
  virtual void pavoraViewDidOpenURL(IVGLView& view, std::string_view url) { (void)view, (void)url; }
};

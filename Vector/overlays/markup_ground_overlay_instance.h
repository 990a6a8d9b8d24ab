#pragma once

// kvtcore::vector::KVTMarkupGroundOverlayInstance: a ground overlay's image as one sprite (two,
// one world apart, when the view and the overlay together span more than a world). Placed by
// bounds, the image stretches over the bounds whatever its own aspect ratio, turned clockwise
// by the bearing about its anchor, and is drawn continuously across the antimeridian. Placed
// at a point, it keeps its own pixel size on screen. It is never clipped to the view.
//
// An image without pixels, or other values it cannot draw, give no entities. An image no atlas
// or texture has room for gives none either, reported once; it is tried again (not at every
// frame: an idle map draws no frames for it) only when room may have come free in the cache
// that refused it, at a zoom change or when forced.
//
// Thread safety: rendering thread only, apart from construction.

#include "Vector/overlays/markup_instance.h"
#include "model/geometry/vector2f.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "platform/coregraphics/geometry.h"

#include <memory>
#include <string>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvtcore::vector {

class TextureAtlasElement;

class KVTMarkupGroundOverlayInstance final : public KVTMarkupInstance {
 public:
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  KVTMarkupGroundOverlayInstance(const model::WrappedRectangle2D& bounds, ImagePtr image,
                                 platform::coregraphics::Point anchor, double bearing,
                                 float opacity, std::shared_ptr<KVTMarkupTapItem> tap_item,
                                 uint32_t priority, uint64_t item_id, std::string name);
  KVTMarkupGroundOverlayInstance(const model::Point2D& position, ImagePtr image,
                                 platform::coregraphics::Point anchor, double bearing,
                                 float opacity, std::shared_ptr<KVTMarkupTapItem> tap_item,
                                 uint32_t priority, uint64_t item_id, std::string name);

  void UpdateEntities(float zoom, const CameraPtr& camera, renderer::EntityRenderer* renderer,
                      const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                      renderer::Behavior* behavior, renderer::KVTPassID pass, bool force) override;
  void UpdateTransform(const CameraPtr& camera) override;
  bool NeedsUpdate(bool zoomChanged, bool force, const CameraPtr& camera) const override;

  // The anchor relative to the image's centre in atlas pixels (x right, y up).
  static math::Vector2f
  CalculateAnchorOffset(const KVTx_base::reffed_ptr<TextureAtlasElement>& element,
                        const platform::coregraphics::Point& anchor);
  // The anchor's world point within the bounds (wrapped into the world).
  static model::Point2D PointWithinRect(const model::WrappedRectangle2D& bounds,
                                        const platform::coregraphics::Point& anchor);

 private:
  ~KVTMarkupGroundOverlayInstance() override;

  const model::WrappedRectangle2D bounds_;
  const model::Point2D position_;
  const ImagePtr icon_;
  const platform::coregraphics::Point anchor_;
  const double bearing_;
  const float opacity_;
  const bool placed_at_point_;
  const std::string name_;
  KVTx_base::reffed_ptr<TextureAtlasElement> element_;
  // After a failed build: the resources it used and their cache's room generation then. A
  // failure that room cannot mend keeps no resources and is never retried by itself.
  bool failed_ = false;
  std::shared_ptr<KVTEntityResources> failed_resources_;
  uint64_t failed_room_generation_ = 0;
  bool reported_ = false;
};

}  // namespace kvtcore::vector

#pragma once

// KVTAdvancedMarker: a marker (type 2) that can take part in label collision, and that can be
// drawn by a host view living in the map view's native view container instead of a sticker.
//
// Collision works through a label of the marker's own: a point-of-interest label operation
// (clientVectorOps) that the label engine places with the map's labels. Behaviours:
//   0  no collision label; drawn as soon as added;
//   1  a collision label that always shows; drawn as soon as added;
//   2  optional: drawn only while its collision label is placed.
// A forced-visible optional marker (the selected one) counts as 1. The label operations are
// rebuilt whenever the behaviour in force, the icon's size, the anchor or the layer values
// change.
//
// Advanced markers are never shown on panorama views.
//
// Threads: main thread only.

#include "model/geometry/kvt_point2d.h"
#include "platform/coregraphics/affine_transform.h"
#include "sdk/api/overlays/KVTMarker.h"

#include <cstdint>
#include <functional>
#include <memory>

class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCMultiZoomStyleTable;

inline constexpr int64_t kKVTCollisionBehaviorRequired = 0;
inline constexpr int64_t kKVTCollisionBehaviorRequiredAndHidesOptional = 1;
inline constexpr int64_t kKVTCollisionBehaviorOptionalAndHidesLowerPriority = 2;

// What a marker's collision label is made of: the settings the point-of-interest builder takes
// for a placeholder label (a label with an empty element of the icon's size).
struct KVTMarkerPlaceholderLabel {
  // Never zero: an icon without a size counts as 1 x 1 and then takes no collision attributes.
  platform::coregraphics::Size placeholderSize;
  uint64_t placeholderId = 0;
  // 2 flat on the map, 1 facing the viewer.
  int64_t projection = 1;
  float rotation = 0;  // degrees
  KVTPoint2D location = {0, 0};
  int32_t anchorOffsetX = 0;
  int32_t anchorOffsetY = 0;
  uint32_t zWithinGrade = 0;
  // Attribute bits to clear and to set on the builder's defaults (0x1000 and 0x800 below).
  int32_t disabledAttributes = 0;
  int32_t enabledAttributes = 0;
};

// The collision-mode attribute bits of point-of-interest labels.
inline constexpr int32_t kKVTPOIAttributeCollisionModeA = 0x800;
inline constexpr int32_t kKVTPOIAttributeCollisionModeB = 0x1000;

// Makes the label render operation of a placeholder label, its styles appended to the table.
// Markers use the point-of-interest builder's maker unless another is set; with none (null)
// their label operations carry the operations message with its style table and no label.
using KVTPlaceholderLabelOpMaker = std::function<ZRCRef<KVTx_LQVCLabelRenderOp>(
    const KVTMarkerPlaceholderLabel& label, KVTx_LQVCMultiZoomStyleTable& inlineStyleTable)>;
void KVTSetPlaceholderLabelOpMaker(KVTPlaceholderLabelOpMaker maker);
// The point-of-interest builder's placeholder label: a transparent icon of the size that hides
// what it collides with, reported back to the map view by its placeholder id.
KVTPlaceholderLabelOpMaker KVTPointOfInterestPlaceholderLabelOpMaker();

class KVTAdvancedMarker : public KVTMarker {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTAdvancedMarker(Private);

  // A marker's init, then collision behaviour 0 (reporting its usage event).
  static std::shared_ptr<KVTAdvancedMarker> init();
  static std::shared_ptr<KVTAdvancedMarker> markerWithPosition(Coordinate position);

  // The label's placement offset in eighths of a point from the icon's centre, the opposite
  // way to the anchor: trunc((anchor - 0.5) · dimension · -8 + 0.5) in single precision.
  static int32_t anchorOffsetForCoordinate(double anchor, double dimension);

  uint32_t type() const override { return kKVTOverlayTypeAdvancedMarker; }

  int64_t collisionBehavior() const { return collision_behavior_; }
  void setCollisionBehavior(int64_t behavior);
  // Set by the map view for a marker that must stay visible (the selected one).
  bool isForcedVisibility() const { return forced_visibility_; }
  void setForcedVisibility(bool forced);
  int64_t actualCollisionBehavior() const { return actual_collision_behavior_; }
  // The map view keeps an optional marker pending until its label is placed.
  bool isOptional() const {
    return actual_collision_behavior_ == kKVTCollisionBehaviorOptionalAndHidesLowerPriority;
  }

  // The host's view (the pin view), shown by the native view container; it takes no touches.
  ViewPtr iconView() const override { return pin_view_; }
  void setIconView(ViewPtr view) override;
  const ViewPtr& pinView() const { return pin_view_; }
  // The view's transform when it was set (all zeros without a view); the container applies its
  // own transforms after it.
  const platform::coregraphics::AffineTransform& initialTransform() const {
    return initial_transform_;
  }

  // Does nothing: advanced markers are not shown on panoramas.
  void setPanoramaView(const std::shared_ptr<KVTPanoramaView>& view) override;
  // Rebuilds the label operations when asked.
  void preUpdateOnMap(bool sizeMayHaveChanged) override;
  // A placeholder style for a view (drawn by the container), else the marker's.
  std::shared_ptr<const KVTStickerDrawStyle>
  calculateStyleWithLayer(const KVTMarkerLayer& layer) override;
  // The view's own frame (the container keeps it at the marker), else the marker's frame.
  platform::coregraphics::Rect frameForCamera(const kvtcore::vector::Camera& camera) override;

  std::shared_ptr<KVTOverlay> copy() const override;

  // The collision label the marker asks for now (also without label operations).
  KVTMarkerPlaceholderLabel placeholderLabel() const;

 private:
  void updateActualCollisionBehavior();
  void updateClientVectorOps();
  ZRCRef<KVTx_LQVCClientVectorOps> buildClientVectorOps() const;

  ViewPtr pin_view_;
  platform::coregraphics::AffineTransform initial_transform_ =
      platform::coregraphics::AffineTransform::zero();
  bool forced_visibility_ = false;
  int64_t collision_behavior_ = 0;
  int64_t actual_collision_behavior_ = 0;
};

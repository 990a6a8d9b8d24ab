#pragma once

// Tap items of base-map features. A tap is resolved by the map view against one queue of tap
// items ordered by their tap ordering; these are the items of a tile's clickable areas, lines,
// point features and points of interest, of callouts, and of the placed labels of a stable label
// snapshot. Each reports a tap to its delegate with the callback of its kind; a client-injected
// point of interest and an unclickable feature get no item.
//
// Priorities are written as one number: class priority + preference x 65536 (so 139072 is class
// 8000 with preference 2). Base-map points, lines and areas share class 8000 (preference 1 for
// point features, 2 for the others); lines with an imagery coverage preference are class 7000
// with that preference, clamped to 0-65535; callouts are class 56000.
//
// A placed-label item points into the snapshot information its point of interest holds, so the
// two live together; a render label is shared with the label renderer and lives while an item
// holds it.
//
// Threads: main thread only (taps, accessibility and the tiles provider's updates).

#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/rectangle2f.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/object.h"
#include "renderer/math/matrix4f.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::vector {
class RenderLabel;
}  // namespace kvtcore::vector

class KVTModelFeatureEntityUIItem;

class KVTModelFeatureEntityUIItemDelegate {
 public:
  virtual ~KVTModelFeatureEntityUIItemDelegate() = default;
  virtual void
  entityUIItemPointOfInterestWasTapped(KVTModelFeatureEntityUIItem& item,
                                       const std::shared_ptr<platform::foundation::Object>&) {}
  virtual void entityUIItemCalloutWasTapped(KVTModelFeatureEntityUIItem& item,
                                            const std::shared_ptr<platform::foundation::Object>&) {}
  virtual void entityUIItemLineWasTapped(KVTModelFeatureEntityUIItem& item,
                                         const std::shared_ptr<platform::foundation::Object>&) {}
  virtual void entityUIItemAreaWasTapped(KVTModelFeatureEntityUIItem& item,
                                         const std::shared_ptr<platform::foundation::Object>&) {}
};

// The kinds of base-map tap items; each answers its own priority, tap callback and hit test.
enum class KVTModelFeatureItemKind {
  kFeature,          // the base class: no callback
  kPointOfInterest,  // type 7
  kCallout,          // type 50
  kLine,             // type 8
  kArea,             // type 3
  kPointFeature,     // type 14
  kPlacedLabel,      // a placed label of a label snapshot
};

// Accessible through the map as well: what it tells assistive technologies is whatever the
// labels that show it put there (nothing until then); the item is never an element on its own.
class KVTModelFeatureEntityUIItem : public platform::foundation::Object,
                                    public KVTEntityTappableUIItem,
                                    public KVTEntityAccessibleUIItem {
 public:
  using LabelSnapshotInfo = kvtcore::vector::LabelSnapshot::LabelSnapshotInfo;

  static const platform::foundation::ObjectClass kClass;
  // The class of the item's kind ("KVTPointOfInterestUIItem", "KVTCalloutEntityUIItem", ...).
  const platform::foundation::ObjectClass& objectClass() const override;

  // Null for an unclickable feature, a client-injected point of interest or another type.
  // Points of interest and callouts keep `label`; areas, lines and point features never have one.
  static std::shared_ptr<KVTModelFeatureEntityUIItem>
  itemWithFeature(const std::shared_ptr<platform::foundation::Object>& feature,
                  std::shared_ptr<kvtcore::vector::RenderLabel> label = nullptr);
  // A placed-label item for one label of a snapshot; null when the label is not clickable or
  // its type takes no taps. `pointLabelScalingBehavior` 1 scales the label with perspective.
  static std::shared_ptr<KVTModelFeatureEntityUIItem>
  itemWithSnapshot(const LabelSnapshotInfo& info, int32_t pointLabelScalingBehavior);
  // The class priority of the kind for the feature (see the header comment).
  static uint32_t tapPriorityForFeature(KVTModelFeatureItemKind kind,
                                        const platform::foundation::Object& feature);

  // An item of the kind for the feature, whatever its type and clickability; tap ordering from
  // the feature, or with a label from the label's labelable feature.
  static std::shared_ptr<KVTModelFeatureEntityUIItem>
  initWithFeature(KVTModelFeatureItemKind kind,
                  std::shared_ptr<platform::foundation::Object> feature,
                  std::shared_ptr<kvtcore::vector::RenderLabel> label = nullptr);
  // The same with the tap ordering given, for a caller that ordered the feature itself.
  static std::shared_ptr<KVTModelFeatureEntityUIItem> initWithFeature(
      KVTModelFeatureItemKind kind, std::shared_ptr<platform::foundation::Object> feature,
      std::shared_ptr<kvtcore::vector::RenderLabel> label, const KVTEntityTapOrdering& tapOrdering);
  // The placed-label item of `itemWithSnapshot`: null when the label is not clickable.
  static std::shared_ptr<KVTModelFeatureEntityUIItem>
  initWithSnapshot(const LabelSnapshotInfo& info, int32_t pointLabelScalingBehavior);

 protected:
  // Only the factories and item kinds of their own make items.
  struct Private {
    explicit Private() = default;
  };

 public:
  KVTModelFeatureEntityUIItem(Private, KVTModelFeatureItemKind kind,
                              std::shared_ptr<platform::foundation::Object> feature,
                              std::shared_ptr<kvtcore::vector::RenderLabel> label = nullptr);

  KVTEntityTapOrdering tapOrdering() const override { return tapOrdering_; }
  // Callouts stay where they are in the tap queue; everything else yields to the next item.
  bool shouldMoveToEndOnTap() const override { return kind_ != KVTModelFeatureItemKind::kCallout; }
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;
  // Sends the kind's callback to the delegate with the item and its feature.
  void wasTapped() override;
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override;
  // The feature's clickability.
  bool implementsIsEnabled() const override { return true; }
  bool isEnabled() const override;

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  // "<Class[0x...]: @(lat,lng)title feature>", the coordinate and title for points of interest.
  std::string description() const override;

  KVTModelFeatureItemKind kind() const { return kind_; }
  const std::shared_ptr<platform::foundation::Object>& feature() const { return feature_; }
  const std::shared_ptr<kvtcore::vector::RenderLabel>& label() const { return label_; }
  // Placed-label items only: the information their point of interest holds.
  const LabelSnapshotInfo* snapshotInfo() const { return snapshotInfo_; }
  int32_t pointLabelScalingBehavior() const { return pointLabelScalingBehavior_; }
  void setDelegate(std::weak_ptr<KVTModelFeatureEntityUIItemDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<KVTModelFeatureEntityUIItemDelegate> delegate() const { return delegate_.lock(); }
  bool isAccessibilityElement() const { return false; }
  // Passed on to the container as this item.
  void accessibilityElementDidBecomeFocused() override;
  void accessibilityElementDidLoseFocus() override;
  std::optional<std::string> accessibilityIdentifier() const override {
    return accessibilityIdentifier_;
  }
  void setAccessibilityIdentifier(std::optional<std::string> identifier) {
    accessibilityIdentifier_ = std::move(identifier);
  }
  std::optional<std::string> accessibilityLabel() const override { return accessibilityLabel_; }
  void setAccessibilityLabel(std::optional<std::string> label) {
    accessibilityLabel_ = std::move(label);
  }
  std::optional<std::string> accessibilityValue() const override { return accessibilityValue_; }
  void setAccessibilityValue(std::optional<std::string> value) {
    accessibilityValue_ = std::move(value);
  }
  uint64_t accessibilityTraits() const override { return accessibilityTraits_; }
  void setAccessibilityTraits(uint64_t traits) { accessibilityTraits_ = traits; }
  // In window coordinates, as placed by whoever shows the feature.
  platform::coregraphics::Rect accessibilityFrame() const override { return accessibilityFrame_; }
  void setAccessibilityFrame(const platform::coregraphics::Rect& frame) {
    accessibilityFrame_ = frame;
  }

  // Points of interest: the name, and the location (the invalid coordinate for other kinds).
  std::string placeTitle() const;
  platform::corelocation::LocationCoordinate2D placeCoordinate() const;

  // Areas: the bounds of the triangle list, computed on first use.
  const kvtcore::model::Rectangle2D& getAreaIndexedTriangleListBounds();

  // Placed labels: screen pixels per label unit at the label's anchor.
  float getScaleForCamera(const kvtcore::vector::Camera& camera) const;
  // Placed labels: the label's screen rotation; none for a label that is not turned.
  std::optional<kvtcore::math::Matrix4f>
  getRotationMatrix(const kvtcore::vector::Camera& camera) const;
  // Placed labels: the screen rectangles (pixels) a tap may land in, one per label element,
  // none when the scale is 0. None is smaller than a 44-point square.
  std::vector<kvtcore::model::Rectangle2f>
  getTappableBoundsForCamera(const kvtcore::vector::Camera& camera,
                             const kvtcore::math::Vector2f& screenAnchor, float scale,
                             const std::optional<kvtcore::math::Matrix4f>& rotationMatrix) const;

 private:
  bool isAreaHitByTap(const kvtcore::model::WrappedFrustum2D& frustum,
                      platform::coregraphics::Point coords, const kvtcore::vector::Camera& camera);
  bool isPlacedLabelHitByTap(const platform::coregraphics::Rect& rectanglePx,
                             const kvtcore::vector::Camera& camera) const;

  const KVTModelFeatureItemKind kind_;
  const std::shared_ptr<platform::foundation::Object> feature_;
  const std::shared_ptr<kvtcore::vector::RenderLabel> label_;
  const LabelSnapshotInfo* snapshotInfo_ = nullptr;
  int32_t pointLabelScalingBehavior_ = 0;
  std::weak_ptr<KVTModelFeatureEntityUIItemDelegate> delegate_;
  KVTEntityTapOrdering tapOrdering_;
  // Empty (min not below max) until first needed.
  kvtcore::model::Rectangle2D areaBounds_;
  std::optional<std::string> accessibilityIdentifier_;
  std::optional<std::string> accessibilityLabel_;
  std::optional<std::string> accessibilityValue_;
  uint64_t accessibilityTraits_ = 0;
  platform::coregraphics::Rect accessibilityFrame_;
};

// Orders tap items by address, except that items that match each other count as one.
struct TappableItemSetOrdering {
  bool operator()(const std::shared_ptr<KVTModelFeatureEntityUIItem>& a,
                  const std::shared_ptr<KVTModelFeatureEntityUIItem>& b) const {
    if (a == b) return false;
    if (a && b && a->matchesTappableUIItem(*b)) return false;
    return a.get() < b.get();
  }
};

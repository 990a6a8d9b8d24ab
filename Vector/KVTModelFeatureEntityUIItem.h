#pragma once

// Tap items of base-map features. A tap is resolved by the map view against one queue of tap
// items ordered by their tap ordering; these are the items of a tile's clickable areas, lines,
// point features and points of interest. Each reports a tap to its delegate with the callback of
// its kind; a client-injected point of interest and an unclickable feature get no item.
//
// Priorities are written as one number: class priority + preference x 65536 (so 139072 is class
// 8000 with preference 2). Base-map points, lines and areas share class 8000 (preference 1 for
// point features, 2 for the others); lines with an imagery coverage preference are class 7000
// with that preference, clamped to 0-65535.
//
// Threads: main thread only (taps, accessibility and the tiles provider's updates).

#include "Vector/KVTEntityUIHandler.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class KVTModelFeatureEntityUIItem;

class KVTModelFeatureEntityUIItemDelegate {
 public:
  virtual ~KVTModelFeatureEntityUIItemDelegate() = default;
  virtual void pointOfInterestWasTapped(KVTModelFeatureEntityUIItem& item,
                                        const std::shared_ptr<platform::foundation::Object>&) {}
  virtual void calloutWasTapped(KVTModelFeatureEntityUIItem& item,
                                const std::shared_ptr<platform::foundation::Object>&) {}
  virtual void lineWasTapped(KVTModelFeatureEntityUIItem& item,
                             const std::shared_ptr<platform::foundation::Object>&) {}
  virtual void areaWasTapped(KVTModelFeatureEntityUIItem& item,
                             const std::shared_ptr<platform::foundation::Object>&) {}
};

// The kinds of base-map tap items; each answers its own priority, tap callback and hit test.
enum class KVTModelFeatureItemKind {
  kFeature,          // the base class: no callback
  kPointOfInterest,  // type 7
  kLine,             // type 8
  kArea,             // type 3
  kPointFeature,     // type 14
};

class KVTModelFeatureEntityUIItem : public platform::foundation::Object,
                                    public KVTEntityTappableUIItem {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null for an unclickable feature, a client-injected point of interest or another type.
  static std::shared_ptr<KVTModelFeatureEntityUIItem>
  itemWithFeature(const std::shared_ptr<platform::foundation::Object>& feature);
  // The class priority of the kind for the feature (see the header comment).
  static uint32_t tapPriorityForFeature(KVTModelFeatureItemKind kind,
                                        const platform::foundation::Object& feature);

  KVTModelFeatureEntityUIItem(KVTModelFeatureItemKind kind,
                              std::shared_ptr<platform::foundation::Object> feature);

  KVTEntityTapOrdering tapOrdering() const override { return tapOrdering_; }
  bool shouldMoveToEndOnTap() const override { return true; }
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

  KVTModelFeatureItemKind kind() const { return kind_; }
  const std::shared_ptr<platform::foundation::Object>& feature() const { return feature_; }
  void setDelegate(std::weak_ptr<KVTModelFeatureEntityUIItemDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<KVTModelFeatureEntityUIItemDelegate> delegate() const { return delegate_.lock(); }
  bool isAccessibilityElement() const { return false; }

 private:
  const KVTModelFeatureItemKind kind_;
  const std::shared_ptr<platform::foundation::Object> feature_;
  std::weak_ptr<KVTModelFeatureEntityUIItemDelegate> delegate_;
  KVTEntityTapOrdering tapOrdering_;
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

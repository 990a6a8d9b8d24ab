#pragma once

// KVTBubbleEntityProvider: the info window of the selected marker, drawn as one screen-facing
// sprite above the marker. The host's view is rendered by the offscreen host, and the
// provider's bubble behaviour turns that picture into a sprite in pass 44 whose bottom centre
// sits on the marker's bubble anchor, keeping the view's size in points at every zoom and tilt.
// There is at most one bubble per map; a new view replaces the old one.
//
// While a bubble is shown the provider is also its tap target (tap class 40000) and its
// accessibility element, registered with the bound entity UI handler.
//
// Lifecycle of the picture: a new view is hosted offscreen and retried every frame until its
// snapshot is ready; a finished snapshot is cached and the view leaves the host, unless the
// marker style asks for a tracking bubble (`bubbleUpdating`), which is re-snapshotted every
// frame while shown.
//
// Threads: the provider's methods run on the main thread; the behaviour runs on the rendering
// thread (also the main thread) and shares the bubble state with the provider under its mutex.
// Atlas notifications may arrive on any thread.

#include "Vector/base/KVTEntityProvider.h"
#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "model/geometry/point2d.h"
#include "platform/coregraphics/geometry.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

class KVTBubbleEntityProvider;
class KVTOffscreenEntitiesHostView;
class KVTStickerDrawStyle;
namespace kvtcore::vector {
class BubbleBehavior;
class Camera;
}  // namespace kvtcore::vector
namespace platform::uikit {
class View;
}  // namespace platform::uikit

class KVTBubbleEntityProviderDelegate {
 public:
  virtual ~KVTBubbleEntityProviderDelegate() = default;
  // The shown bubble was tapped.
  virtual void didTapBubble() = 0;
};

class KVTBubbleEntityProvider final : public platform::foundation::Object,
                                      public KVTEntityProvider,
                                      public KVTEntityTappableUIItem,
                                      public KVTEntityAccessibleUIItem {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTBubbleEntityProvider>
  initWithOffscreenHost(std::shared_ptr<KVTOffscreenEntitiesHostView> host);
  KVTBubbleEntityProvider(Private, std::shared_ptr<KVTOffscreenEntitiesHostView> host);
  ~KVTBubbleEntityProvider() override;

  // Shows `view` for the marker drawn with `sticker` at `position`. Without a style or with an
  // invalid coordinate the bubble is cleared.
  void setBubbleView(std::shared_ptr<platform::uikit::View> view,
                     std::shared_ptr<const KVTStickerDrawStyle> sticker,
                     platform::corelocation::LocationCoordinate2D position,
                     const std::string& accessibilityLabel, const std::string& accessibilityValue);
  void clearBubble();
  // Whether a bubble is shown.
  bool hasBubble() const { return style_ != nullptr; }

  std::shared_ptr<KVTBubbleEntityProviderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTBubbleEntityProviderDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Whether the bubble's frame meets the tap square of kKVTStickerTapPadding centred on
  // `point` (points). False without a bubble.
  bool isHitByTapAt(platform::coregraphics::Point point, const kvtcore::vector::Camera& camera);
  // The bubble's frame on screen in points: the view's bottom centre on the bubble anchor.
  platform::coregraphics::Rect frameForCamera(const kvtcore::vector::Camera& camera) const;

  // KVTEntityProvider
  void didCreateRenderer(
      kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> behaviorCamera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;

  // KVTEntityTappableUIItem
  KVTEntityTapOrdering tapOrdering() const override { return tapOrdering_; }
  bool shouldMoveToEndOnTap() const override { return false; }
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;
  void wasTapped() override;
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override;

  // KVTEntityAccessibleUIItem
  void accessibilityElementDidBecomeFocused() override;
  void accessibilityElementDidLoseFocus() override;
  // "bubble_%p" of the provider.
  std::optional<std::string> accessibilityIdentifier() const override;
  std::optional<std::string> accessibilityLabel() const override { return accessibilityLabel_; }
  std::optional<std::string> accessibilityValue() const override { return accessibilityValue_; }
  platform::coregraphics::Rect accessibilityFrame() const override;
  uint64_t accessibilityTraits() const override { return 0; }

  // The behaviour, for tests.
  kvtcore::vector::BubbleBehavior* behaviorForTesting() const { return behavior_.get(); }

 private:
  std::shared_ptr<KVTBubbleEntityProvider> self();

  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::BubbleBehavior> behavior_;
  std::weak_ptr<KVTEntityUIHandler> uiHandler_;
  std::shared_ptr<platform::uikit::View> view_;
  std::shared_ptr<const KVTStickerDrawStyle> style_;
  kvtcore::model::Point2D position_;
  std::string accessibilityLabel_;
  std::string accessibilityValue_;
  KVTEntityTapOrdering tapOrdering_;
  std::weak_ptr<KVTBubbleEntityProviderDelegate> delegate_;
};

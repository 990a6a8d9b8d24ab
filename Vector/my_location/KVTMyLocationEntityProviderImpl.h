#pragma once

// KVTMyLocationEntityProviderImpl: the device's location on the map. The vector map view feeds
// it the fix and the presentation settings; its behaviour (update_my_location_behavior.h)
// exists only while the provider is enabled and a renderer exists, and is rebuilt with the
// stored state at every enable and renderer creation. Changes reach a live behaviour only as
// one-shot block behaviours run on the rendering thread before the next commit; without a
// live behaviour they are dropped, the stored values reaching the next one.
//
// The provider is also the dot's tap target (tap class 36000) while enabled and tappable.
//
// Main thread only (the rendering thread).

#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/base/KVTMapEntityProviders.h"
#include "Vector/my_location/update_my_location_behavior.h"
#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"

#include <functional>
#include <memory>
#include <vector>

class KVTMyLocationEntityProviderImpl;

class KVTMyLocationTappableUIItem final : public KVTEntityTappableUIItem {
 public:
  explicit KVTMyLocationTappableUIItem(std::weak_ptr<KVTMyLocationEntityProviderImpl> provider);

  KVTEntityTapOrdering tapOrdering() const override { return tapOrdering_; }
  bool shouldMoveToEndOnTap() const override { return true; }
  // Within tapRadiusPt of the dot on both axes, while the dot is enabled and tappable.
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                  const platform::coregraphics::Rect& rectanglePx,
                  platform::coregraphics::Point coords,
                  const kvtcore::vector::Camera& camera) override;
  void wasTapped() override;
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override {
    return &other == this;
  }

 private:
  std::weak_ptr<KVTMyLocationEntityProviderImpl> provider_;
  KVTEntityTapOrdering tapOrdering_;
};

class KVTMyLocationEntityProviderImpl final : public platform::foundation::Object,
                                              public KVTMyLocationEntityProvider {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Behavior = kvtcore::vector::UpdateMyLocationBehaviorInternal;
  using UpdateBlock = std::function<kvtcore::renderer::RenderUpdateFlags(
      kvtcore::renderer::EntityRenderer* renderer, Behavior& behavior)>;

  // Dot mode 2.
  static std::shared_ptr<KVTMyLocationEntityProviderImpl>
  initWithNavMapColors2Enabled(bool navMapColors2Enabled);
  KVTMyLocationEntityProviderImpl(Private, bool navMapColors2Enabled);
  ~KVTMyLocationEntityProviderImpl() override;

  // KVTMyLocationEntityProvider
  void setDelegate(std::weak_ptr<KVTMyLocationEntityProviderDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<KVTMyLocationEntityProviderDelegate> delegate() const { return delegate_.lock(); }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;
  bool tapEnabled() const { return tapEnabled_; }
  void setTapEnabled(bool enabled) override;
  bool darkMode() const { return darkMode_; }
  void setDarkMode(bool dark) override;
  bool reducedAccuracyEnabled() const { return reducedAccuracyEnabled_; }
  void setReducedAccuracyEnabled(bool enabled) override;
  void setLocationDotMode(int mode) override;
  int locationDotMode() const override { return static_cast<int>(locationDotMode_); }
  // Points; 0 without a live behaviour.
  double tapRadiusPt() const override;
  kvtcore::model::Point2D location() const override { return location_; }
  // Ignored when all five equal the stored values.
  void setLocation(const kvtcore::model::Point2D& location, double locationAccuracy, double bearing,
                   double bearingAccuracy, bool bearingCalibrated) override;

  void pushLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator)
      override;
  void removeLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator)
      override;

  void runBehaviorUpdateBlock(UpdateBlock block);
  // `identifier` must be static text: behaviour names compare by address.
  void runBehaviorUpdateWithIdentifier(const char* identifier, UpdateBlock block);

  // KVTEntityProvider
  void didCreateRenderer(
      kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> behaviorCamera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;

  // The live behaviour, or null.
  Behavior* behavior() const { return behavior_.get(); }
  const std::shared_ptr<KVTMyLocationTappableUIItem>& tappableItem() const { return tappableItem_; }

 private:
  void addBehaviorToRenderer();
  void removeBehaviorFromRenderer();
  void addOrRemoveTapEntitiesIfNeeded();
  std::shared_ptr<KVTMyLocationTappableUIItem> makeTappableItem();

  kvtcore::renderer::EntityRenderer* renderer_ = nullptr;
  std::shared_ptr<KVTEntityResources> resources_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> behaviorCamera_;
  std::weak_ptr<KVTEntityUIHandler> uiHandler_;
  bool hasAddedBehaviorToRenderer_ = false;
  bool hasAddedTapEntities_ = false;
  kvtcore::model::Point2D location_;
  double bearing_ = kvtcore::vector::kKVTAngleInvalid;
  double bearingAccuracy_ = 0;
  bool bearingCalibrated_ = false;
  double accuracy_ = 0;
  std::vector<kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>>
      locationIndicators_;
  kvtcore::KVTx_base::reffed_ptr<Behavior> behavior_;
  std::shared_ptr<KVTMyLocationTappableUIItem> tappableItem_;
  const bool navMapColors2Enabled_;
  bool enabled_ = false;
  bool tapEnabled_ = false;
  bool reducedAccuracyEnabled_ = false;
  bool darkMode_ = false;
  uint64_t locationDotMode_ = 2;
  std::weak_ptr<KVTMyLocationEntityProviderDelegate> delegate_;
};

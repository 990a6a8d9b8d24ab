#pragma once

// KVTCallout: one callout, a picture bubble the map places next to a ground point. It owns the
// content source that draws its pictures, the strategy that places it, its model, caches of
// layouts and images per arrow position (0 to 5) and size, its last strategy result and its
// listeners. Whoever shows callouts creates them; the kit creates none.
//
// A callout has exactly six pictures per size: an arrow outside 0..5 gets an empty layout and
// no image, and a strategy result naming such an arrow is taken as invalid (hidden), whatever
// rank it claims.
//
// Threads: the labeling thread asks for layouts, images and visibility and delivers results;
// the main thread adds listeners. Caches and visibility are guarded by the content lock,
// listeners by the listener lock; the last result is copied whole under its own lock.
// Listeners are told outside every lock, on the thread that delivered the result.

#include "Vector/labels/callout_strategy.h"
#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KVTServerResourceSource;
class KVTStyleTable;
namespace kvtcore::renderer::ios {
class CFDataImageData;
}  // namespace kvtcore::renderer::ios
namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

class KVTCallout;

// Draws a callout's pictures.
class KVTCalloutContentSource {
 public:
  virtual ~KVTCalloutContentSource() = default;
  virtual kvtcore::vector::CalloutImageLayout
  layoutForArrowPosition(kvtcore::vector::CalloutArrowPosition arrow, int32_t zoomLevel,
                         bool smallSize, const std::shared_ptr<KVTStyleTable>& globalStyleTable,
                         const std::shared_ptr<KVTServerResourceSource>& resourceManager) = 0;
  virtual std::shared_ptr<const platform::coregraphics::Image>
  imageWithArrowPosition(kvtcore::vector::CalloutArrowPosition arrow, int32_t zoomLevel,
                         bool smallSize, const std::shared_ptr<KVTStyleTable>& globalStyleTable,
                         const std::shared_ptr<KVTServerResourceSource>& resourceManager) = 0;
  virtual bool isVisible() = 0;
  // False once the content changed and the pictures were not drawn again: the callout then
  // drops its caches.
  virtual bool hasRenderedSinceContentUpdate() = 0;
};

// What a callout stands for. The optional answers are empty when the model has none.
class KVTCalloutModel {
 public:
  virtual ~KVTCalloutModel() = default;
  virtual int32_t modelType() const = 0;
  virtual std::optional<std::string> debugDescription() const { return std::nullopt; }
  virtual std::optional<int16_t> rank() const { return std::nullopt; }
  virtual std::optional<uint64_t> labelingIdentifier() const { return std::nullopt; }
  virtual std::optional<std::string> vehicleToken() const { return std::nullopt; }
};

class KVTCalloutListener {
 public:
  virtual ~KVTCalloutListener() = default;
  virtual void calloutDidChangeLastStrategyResult(
      KVTCallout* callout, const kvtcore::vector::CalloutStrategy::StrategyResult& result) = 0;
};

class KVTCallout : public platform::foundation::Object {
 public:
  using StrategyResult = kvtcore::vector::CalloutStrategy::StrategyResult;
  using CalloutArrowPosition = kvtcore::vector::CalloutArrowPosition;
  using ImageDataRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::ios::CFDataImageData>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // With no rank of its own and no dependent, a callout ranks just below the top.
  static constexpr int16_t kDefaultRank = 32766;

  static std::shared_ptr<KVTCallout>
  initWithContentSource(std::shared_ptr<KVTCalloutContentSource> contentSource,
                        kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::CalloutStrategy> strategy,
                        std::shared_ptr<KVTCalloutModel> model,
                        const std::shared_ptr<KVTCallout>& dependentCallout = nullptr,
                        double revealDelay = 0, bool ignoreStrategyGroundPosition = false);

  kvtcore::vector::CalloutImageLayout
  layoutForArrowPosition(CalloutArrowPosition arrow, int32_t zoomLevel, bool smallSize,
                         const std::shared_ptr<KVTStyleTable>& globalStyleTable,
                         const std::shared_ptr<KVTServerResourceSource>& resourceManager);
  ImageDataRef rendererImageDataWithArrowPosition(
      CalloutArrowPosition arrow, int32_t zoomLevel, bool smallSize,
      const std::shared_ptr<KVTStyleTable>& globalStyleTable,
      const std::shared_ptr<KVTServerResourceSource>& resourceManager);
  bool isImageValidForPosition(CalloutArrowPosition arrow, bool smallSize);
  // The content's visibility; with a dependent callout, also whether that one is placed.
  bool isVisible();

  void updateDependentCallout(const std::shared_ptr<KVTCallout>& dependent);
  // Keeps the result (an arrow outside 0..5 makes it invalid) and tells the listeners when
  // anything but its frames changed.
  void labelerDidFinishWithStrategyResult(const StrategyResult& result);
  StrategyResult lastStrategyResult() const;
  void setLastStrategyResult(const StrategyResult& result);
  void addListener(const std::shared_ptr<KVTCalloutListener>& listener);
  void removeListener(const std::shared_ptr<KVTCalloutListener>& listener);
  void notifyListenersOfLastStrategyResultChange(const StrategyResult& result);
  void checkForImageContentUpdate();
  std::string debugDescription() const;

  const std::shared_ptr<KVTCalloutContentSource>& contentSource() const { return contentSource_; }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::CalloutStrategy>& strategy() const {
    return strategy_;
  }
  const std::shared_ptr<KVTCalloutModel>& model() const { return model_; }
  std::shared_ptr<KVTCallout> dependentCallout() const { return dependentCallout_.lock(); }
  double revealDelay() const { return revealDelay_; }
  bool ignoreStrategyGroundPosition() const { return ignoreStrategyGroundPosition_; }
  int16_t rank() const { return rank_; }
  int32_t clientStylerRevisionNum() const { return clientStylerRevisionNum_; }
  void setClientStylerRevisionNum(int32_t revision) { clientStylerRevisionNum_ = revision; }

  // Use initWithContentSource.
  KVTCallout(std::shared_ptr<KVTCalloutContentSource> contentSource,
             kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::CalloutStrategy> strategy,
             std::shared_ptr<KVTCalloutModel> model, double revealDelay,
             bool ignoreStrategyGroundPosition);
  ~KVTCallout() override;

 private:
  static constexpr size_t kCacheSize = 2 * kvtcore::vector::kCalloutArrowPositionCount;
  static size_t CacheIndex(CalloutArrowPosition arrow, bool smallSize);
  void DropCachesLocked();

  const std::shared_ptr<KVTCalloutContentSource> contentSource_;
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::CalloutStrategy> strategy_;
  const std::shared_ptr<KVTCalloutModel> model_;
  std::weak_ptr<KVTCallout> dependentCallout_;
  const double revealDelay_;
  const bool ignoreStrategyGroundPosition_;
  int16_t rank_ = kDefaultRank;
  int32_t clientStylerRevisionNum_ = 0;

  std::mutex contentMutex_;
  std::array<kvtcore::vector::CalloutImageLayout, kCacheSize> layouts_;
  std::array<ImageDataRef, kCacheSize> images_;

  mutable std::mutex resultMutex_;
  StrategyResult lastStrategyResult_;

  std::mutex listenerMutex_;
  std::vector<std::weak_ptr<KVTCalloutListener>> listeners_;
};

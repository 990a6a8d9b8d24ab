/*
 * Caches a callout's pictures and layouts and holds its latest placement, passing changes of that
 * placement on to listeners. Requests for a layout or image first ask the content source whether
 * its content changed, drop stale entries, then fill the one entry they need. Results from the
 * labeler take a separate path: they are checked, swapped in under the result lock and compared
 * with the previous one. A callout that depends on another takes its rank from it and shows only
 * while that one's last result is valid.
 */
#include "Vector/labels/KVTCallout.h"

#include "Vector/labels/callout_rank_calculator.h"
#include "platform/coregraphics/image.h"
#include "renderer/ios/cg_image_image_data.h"

#include <cstdio>

using kvtcore::vector::CalloutImageLayout;
using kvtcore::vector::IsValidCalloutArrowPosition;

const platform::foundation::ObjectClass KVTCallout::kClass = {
    "KVTCallout", &platform::foundation::Object::kClass};

// The dependent is linked after construction because updateDependentCallout also works out the
// rank. A callout built by the constructor alone keeps kDefaultRank, even when its model has a
// rank.
std::shared_ptr<KVTCallout> KVTCallout::initWithContentSource(
    std::shared_ptr<KVTCalloutContentSource> contentSource,
    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::CalloutStrategy> strategy,
    std::shared_ptr<KVTCalloutModel> model, const std::shared_ptr<KVTCallout>& dependentCallout,
    double revealDelay, bool ignoreStrategyGroundPosition) {
  auto callout =
      std::make_shared<KVTCallout>(std::move(contentSource), std::move(strategy), std::move(model),
                                   revealDelay, ignoreStrategyGroundPosition);
  callout->updateDependentCallout(dependentCallout);
  return callout;
}

KVTCallout::KVTCallout(std::shared_ptr<KVTCalloutContentSource> contentSource,
                       kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::CalloutStrategy> strategy,
                       std::shared_ptr<KVTCalloutModel> model, double revealDelay,
                       bool ignoreStrategyGroundPosition)
    : contentSource_(std::move(contentSource)), strategy_(std::move(strategy)),
      model_(std::move(model)), revealDelay_(revealDelay),
      ignoreStrategyGroundPosition_(ignoreStrategyGroundPosition) {}

KVTCallout::~KVTCallout() = default;

// Gives each arrow two neighbouring slots, normal size first: arrow 3 maps to 6, or to 7 when
// small, and arrow 5 small to 11, the last slot. Callers must check the arrow beforehand, since
// the arrays are indexed without a bounds check.
size_t KVTCallout::CacheIndex(CalloutArrowPosition arrow, bool smallSize) {
  return static_cast<size_t>(arrow) * 2 + (smallSize ? 1 : 0);
}

// The caller must hold contentMutex_. Locking here would deadlock, as the mutex is not recursive.
// Both sizes of every arrow go at once, because a content change is not tracked per picture.
void KVTCallout::DropCachesLocked() {
  layouts_.fill(CalloutImageLayout());
  images_.fill(nullptr);
}

// Only empties the caches; the next layout or image request fills its own entry again.
void KVTCallout::checkForImageContentUpdate() {
  if (contentSource_ == nullptr) return;
  std::lock_guard<std::mutex> lock(contentMutex_);
  if (!contentSource_->hasRenderedSinceContentUpdate()) DropCachesLocked();
}

CalloutImageLayout KVTCallout::layoutForArrowPosition(
    CalloutArrowPosition arrow, int32_t zoomLevel, bool smallSize,
    const std::shared_ptr<KVTStyleTable>& globalStyleTable,
    const std::shared_ptr<KVTServerResourceSource>& resourceManager) {
  // Six pictures per size: any other arrow has none.
  if (!IsValidCalloutArrowPosition(arrow) || contentSource_ == nullptr) return {};
  std::lock_guard<std::mutex> lock(contentMutex_);
  // While the source reports that it has not rendered since the change, each call drops the caches
  // again, so entries last only once it reports true. The source is called with contentMutex_ held
  // and must not call back into this callout's layout, image or visibility methods.
  if (!contentSource_->hasRenderedSinceContentUpdate()) DropCachesLocked();
  CalloutImageLayout& entry = layouts_[CacheIndex(arrow, smallSize)];
  // A width of zero marks an entry as not yet computed, so an empty layout from the source is
  // asked for again next time. Zoom level and style table are not part of the index: an entry made
  // at zoom 12 also answers a call at zoom 15 until the caches are dropped.
  if (entry.width == 0) {
    entry = contentSource_->layoutForArrowPosition(arrow, zoomLevel, smallSize, globalStyleTable,
                                                   resourceManager);
  }
  return entry;
}

KVTCallout::ImageDataRef KVTCallout::rendererImageDataWithArrowPosition(
    CalloutArrowPosition arrow, int32_t zoomLevel, bool smallSize,
    const std::shared_ptr<KVTStyleTable>& globalStyleTable,
    const std::shared_ptr<KVTServerResourceSource>& resourceManager) {
  if (!IsValidCalloutArrowPosition(arrow) || contentSource_ == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(contentMutex_);
  if (!contentSource_->hasRenderedSinceContentUpdate()) DropCachesLocked();
  ImageDataRef& entry = images_[CacheIndex(arrow, smallSize)];
  if (entry == nullptr) {
    const std::shared_ptr<const platform::coregraphics::Image> image =
        contentSource_->imageWithArrowPosition(arrow, zoomLevel, smallSize, globalStyleTable,
                                               resourceManager);
    // A null image leaves the entry null, so a picture that cannot be had yet is tried again on
    // the next request rather than remembered as a failure.
    if (image != nullptr) {
      entry = kvtcore::renderer::ios::CGImageImageData::CreateFromCGImage(
          image, kvtcore::renderer::ios::kFormatConversionNone, false);
    }
  }
  return entry;
}

// Looks only in the image cache and never draws. A cached layout does not count, and after a
// content change the answer is false until rendererImageDataWithArrowPosition has made the picture
// again.
bool KVTCallout::isImageValidForPosition(CalloutArrowPosition arrow, bool smallSize) {
  if (!IsValidCalloutArrowPosition(arrow) || contentSource_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(contentMutex_);
  if (!contentSource_->hasRenderedSinceContentUpdate()) DropCachesLocked();
  return images_[CacheIndex(arrow, smallSize)] != nullptr;
}

bool KVTCallout::isVisible() {
  bool visible = false;
  if (contentSource_ != nullptr) {
    // The lock covers only the question to the source. It is released before the dependent's
    // result lock is taken, so the two are never held together here.
    std::lock_guard<std::mutex> lock(contentMutex_);
    visible = contentSource_->isVisible();
  }
  const std::shared_ptr<KVTCallout> dependent = dependentCallout_.lock();
  // A dependent that has been destroyed counts as none, leaving the content's own visibility to
  // decide.
  if (dependent == nullptr || !visible) return visible;
  return dependent->lastStrategyResult().valid;
}

void KVTCallout::updateDependentCallout(const std::shared_ptr<KVTCallout>& dependent) {
  if (dependent != nullptr) {
    // Ranks one below the dependent: 32766 there gives 32765 here. The value is taken once, so a
    // later change of the dependent's rank arrives only through another call.
    rank_ = static_cast<int16_t>(dependent->rank() - 1);
  } else {
    const std::optional<int16_t> own = model_ != nullptr ? model_->rank() : std::nullopt;
    // Only a missing rank falls back to the default; a model rank of 0 stays 0.
    rank_ = own.value_or(kDefaultRank);
  }
  dependentCallout_ = dependent;
}

void KVTCallout::labelerDidFinishWithStrategyResult(const StrategyResult& delivered) {
  StrategyResult result = delivered;
  // No picture exists for such an arrow, so it can never be shown.
  if (!IsValidCalloutArrowPosition(result.arrow_position)) {
    result.valid = false;
    result.rank = kvtcore::vector::CalloutStrategy::kUnplaceableRank;
  }
  StrategyResult previous;
  {
    // Reading the old result and storing the new one under a single lock makes each delivery
    // compare with the one directly before it. The comparison and the listener calls then work on
    // local copies, without the lock.
    std::lock_guard<std::mutex> lock(resultMutex_);
    previous = lastStrategyResult_;
    lastStrategyResult_ = result;
  }
  // The corrected result is compared, not the delivered one. A second delivery with the same bad
  // arrow and otherwise equal fields is therefore silent, while going from arrow 7 to arrow 9
  // still notifies, though both are invalid.
  if (previous.ground_point != result.ground_point ||
      previous.arrow_position != result.arrow_position || previous.rank != result.rank ||
      previous.valid != result.valid || previous.small_size != result.small_size ||
      previous.variant != result.variant) {
    notifyListenersOfLastStrategyResultChange(result);
  }
}

KVTCallout::StrategyResult KVTCallout::lastStrategyResult() const {
  std::lock_guard<std::mutex> lock(resultMutex_);
  return lastStrategyResult_;
}

// Stores the result as given, without the arrow check and without telling listeners. The next
// delivery is compared with this value.
void KVTCallout::setLastStrategyResult(const StrategyResult& result) {
  std::lock_guard<std::mutex> lock(resultMutex_);
  lastStrategyResult_ = result;
}

// Listeners are held weakly, so whoever adds one must keep it alive. Adding the same one twice has
// no effect, and it is told once per change.
void KVTCallout::addListener(const std::shared_ptr<KVTCalloutListener>& listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::mutex> lock(listenerMutex_);
  for (const auto& held : listeners_) {
    if (held.lock() == listener) return;
  }
  listeners_.push_back(listener);
}

void KVTCallout::removeListener(const std::shared_ptr<KVTCalloutListener>& listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::mutex> lock(listenerMutex_);
  // Entries whose listener has died are swept out in the same pass.
  std::erase_if(listeners_, [&](const std::weak_ptr<KVTCalloutListener>& held) {
    const auto strong = held.lock();
    return strong == nullptr || strong == listener;
  });
}

void KVTCallout::notifyListenersOfLastStrategyResultChange(const StrategyResult& result) {
  // Strong references keep the listeners alive through the loop, and calling them after the lock
  // is released lets a callback add or remove listeners without deadlock. One removed meanwhile
  // may still get this call.
  std::vector<std::shared_ptr<KVTCalloutListener>> snapshot;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    for (const auto& held : listeners_) {
      if (auto strong = held.lock()) snapshot.push_back(std::move(strong));
    }
  }
  for (const auto& listener : snapshot) listener->calloutDidChangeLastStrategyResult(this, result);
}

std::string KVTCallout::debugDescription() const {
  const std::optional<std::string> description =
      model_ != nullptr ? model_->debugDescription() : std::nullopt;
  // One copy supplies both fields below, so they belong to the same result. "visible" here means
  // that the result is valid; unlike isVisible, it asks neither the content source nor the
  // dependent.
  const StrategyResult last = lastStrategyResult();
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(this));
  return std::string("Callout @") + address +
         ", type: " + std::to_string(model_ != nullptr ? model_->modelType() : 0) +
         ", description: " + description.value_or("N/A") +
         ", visible: " + (last.valid ? "YES" : "NO") +
         ", rank: " + kvtcore::vector::CalloutRankCalculator::rankToString(last.rank);
}

#include "Vector/KVTModelFeature.h"

#include "model/style/KVTModelFeatureStyle.h"
#include "tiles/KVTRenderOpInfo.h"

#include <thread>

void KVTFeatureStyleSlot::lock() const {
  while (locked_.test_and_set(std::memory_order_acquire)) {
    // Another thread is mid-copy of one pointer; give it the core rather than burn it.
    while (locked_.test(std::memory_order_relaxed)) std::this_thread::yield();
  }
}

KVTModelFeatureStylePtr KVTFeatureStyleSlot::load() const {
  lock();
  KVTModelFeatureStylePtr copy = style_;
  unlock();
  return copy;
}

bool KVTFeatureStyleSlot::holdsEqualStyle(const KVTModelFeatureStyle& style) const {
  lock();
  // A comparison of three fields: as short a hold as a copy's.
  const bool equal = style_ != nullptr && style.isEqualToModelFeatureStyle(style_.get());
  unlock();
  return equal;
}

void KVTFeatureStyleSlot::store(KVTModelFeatureStylePtr style) {
  lock();
  style_.swap(style);
  unlock();
  // The old style, now in `style`, is released here, outside the lock.
}

KVTModelFeatureBase::KVTModelFeatureBase(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                                         KVTModelFeatureStylePtr style)
    : renderOpInfo_(std::move(renderOpInfo)), originalStyle_(style), style_(std::move(style)) {}

KVTModelFeatureBase::~KVTModelFeatureBase() = default;

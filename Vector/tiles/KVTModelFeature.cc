/*
 * Keeps a feature's style readable from several threads. A store swaps the pointer under a spin
 * lock and then republishes the style's identifying members under a sequence count, so key() can
 * compare styles without the lock while load() takes it to copy the pointer. A reader that meets
 * an odd or changed count waits on that same lock and tries again.
 */
#include "Vector/tiles/KVTModelFeature.h"

#include "model/style/KVTModelFeatureStyle.h"
#include "tiles/KVTRenderOpInfo.h"

#include <thread>
#include <utility>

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

KVTFeatureStyleSlot::KVTFeatureStyleSlot(KVTModelFeatureStylePtr style) : style_(std::move(style)) {
  // No lock is needed, as no other thread can reach the slot during construction.
  publishMembers();
}

void KVTFeatureStyleSlot::publishMembers() {
  // From 0 the count goes to 1 while the members change and ends at 2. The fence keeps the member
  // writes from being seen ahead of the odd count; without it a reader could accept a half-written
  // mix.
  const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const KVTModelFeatureStyle* style = style_.get();
  present_.store(style != nullptr, std::memory_order_relaxed);
  style_id_.store(style != nullptr ? style->styleID() : 0, std::memory_order_relaxed);
  style_index_.store(style != nullptr ? style->styleIndex() : 0, std::memory_order_relaxed);
  named_style_.store(style != nullptr ? style->namedStyle() : 0, std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

KVTFeatureStyleKey KVTFeatureStyleKey::Of(const KVTModelFeatureStyle* style) {
  if (style == nullptr) return {};
  return {style->styleID(), style->styleIndex(), style->namedStyle(), true};
}

void KVTFeatureStyleSlot::waitForStore() const {
  lock();
  unlock();
}

bool KVTFeatureStyleSlot::holdsEqualStyle(const KVTModelFeatureStyle& style) const {
  return key() == KVTFeatureStyleKey::Of(&style);
}

void KVTFeatureStyleSlot::store(KVTModelFeatureStylePtr style) {
  lock();
  style_.swap(style);
  publishMembers();
  unlock();
  // The old style, now in `style`, is released here, outside the lock.
}

KVTModelFeatureBase::KVTModelFeatureBase(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                                         KVTModelFeatureStylePtr style)
    : renderOpInfo_(std::move(renderOpInfo)), originalStyle_(style), style_(std::move(style)) {}

KVTModelFeatureBase::~KVTModelFeatureBase() = default;

/*
 * Reads the text size category and the reduce-motion setting once at construction and then keeps
 * both current through two notifications. The mutex guards the category and the motion flag. The
 * text multiplier derived from the category is atomic, so it can be read without the lock.
 */
#include "mapview/accessibility/KVTAccessibilityMonitor.h"

#include "platform/uikit/accessibility.h"

#include <string_view>

using platform::foundation::MutexLock;

KVTAccessibilityMonitor& KVTAccessibilityMonitor::sharedInstance() {
  // Lives for the whole process: label styling may ask during static teardown.
  static KVTAccessibilityMonitor* monitor = new KVTAccessibilityMonitor();
  return *monitor;
}

KVTAccessibilityMonitor::KVTAccessibilityMonitor() {
  {
    // The lock ends with this block, before the observers are added, so their handlers can take
    // the mutex.
    MutexLock lock(mutex_);
    sizeCategory_ = platform::uikit::PreferredContentSizeCategory();
    normalMultiplier_.store(normalDynamicTextMultiplierWithSizeCategory(sizeCategory_),
                            std::memory_order_relaxed);
    reduceMotionEnabled_ = platform::uikit::IsReduceMotionEnabled();
  }
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  sizeToken_ = center->addObserver(platform::uikit::kContentSizeCategoryDidChangeNotification,
                                   nullptr, [this](const platform::foundation::Notification& n) {
                                     auto it = n.userInfo.find(
                                         platform::uikit::kContentSizeCategoryNewValueKey);
                                     // Without a new value, or with one that is not a string, the
                                     // last known category stays.
                                     if (it == n.userInfo.end()) return;
                                     if (const auto* category = it->second.getIf<std::string>())
                                       setSizeCategory(*category);
                                   });
  motionToken_ =
      center->addObserver(platform::uikit::kAccessibilityReduceMotionStatusDidChangeNotification,
                          nullptr, [this](const platform::foundation::Notification&) {
                            // The system is asked before locking, so the mutex is held for the
                            // assignment alone.
                            const bool enabled = platform::uikit::IsReduceMotionEnabled();
                            MutexLock lock(mutex_);
                            reduceMotionEnabled_ = enabled;
                          });
}

KVTAccessibilityMonitor::~KVTAccessibilityMonitor() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // Both handlers capture `this`, so they must be gone before the object is.
  center->removeObserver(sizeToken_);
  center->removeObserver(motionToken_);
}

float KVTAccessibilityMonitor::normalDynamicTextMultiplierWithSizeCategory(
    const std::string& category) {
  namespace ui = platform::uikit;
  if (category == ui::kContentSizeCategoryExtraLarge) return 1.3f;
  if (category == ui::kContentSizeCategoryExtraExtraLarge) return 1.6f;
  if (category == ui::kContentSizeCategoryExtraExtraExtraLarge) return 2.0f;
  // Every other category with this word in its name gets 2.0, the same as the largest ordinary
  // size; whatever remains gets 1.0.
  if (std::string_view(category).find("Accessibility") != std::string_view::npos) return 2.0f;
  return 1.0f;
}

float KVTAccessibilityMonitor::dynamicTextMultiplierWithMode(int mode) const {
  // Mode 1 opts out of scaling: with a stored multiplier of 1.6 it still yields 1.0, while other
  // modes yield 1.6.
  if (mode == 1) return 1.0f;
  // Relaxed order is enough because no other data is read on the strength of this value.
  return normalMultiplier_.load(std::memory_order_relaxed);
}

bool KVTAccessibilityMonitor::isReduceMotionEnabled() const {
  MutexLock lock(mutex_);
  return reduceMotionEnabled_;
}

std::string KVTAccessibilityMonitor::sizeCategory() const {
  MutexLock lock(mutex_);
  return sizeCategory_;
}

void KVTAccessibilityMonitor::setSizeCategory(const std::string& category) {
  // One lock spans both writes, so concurrent calls cannot leave the category of one beside the
  // multiplier of another.
  MutexLock lock(mutex_);
  sizeCategory_ = category;
  normalMultiplier_.store(normalDynamicTextMultiplierWithSizeCategory(category),
                          std::memory_order_relaxed);
}

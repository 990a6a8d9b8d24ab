#pragma once

// KVTAccessibilityMonitor: the process's view of the user's text size and Reduce Motion
// settings, for label styling and overlay drawing that scale their text. One shared instance,
// made on first use; it follows the settings' change notifications from then on.
//
// Any thread: the state is read under the monitor's lock, except the text multiplier, which
// label styling asks for in every frame and reads without one.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"

#include <atomic>
#include <memory>
#include <string>

class KVTAccessibilityMonitor {
 public:
  static KVTAccessibilityMonitor& sharedInstance();

  // The text multiplier of a dynamic-text mode: 1 for mode 1 (dynamic text off), else the
  // current category's.
  float dynamicTextMultiplierWithMode(int mode) const;
  // 1.0 up to large, 1.3 extra large, 1.6 extra extra large, 2.0 extra extra extra large and
  // every accessibility size, 1.0 for anything else.
  static float normalDynamicTextMultiplierWithSizeCategory(const std::string& category);
  bool isReduceMotionEnabled() const;
  std::string sizeCategory() const;
  void setSizeCategory(const std::string& category);

  KVTAccessibilityMonitor();
  ~KVTAccessibilityMonitor();

 private:
  mutable platform::foundation::Mutex mutex_;
  std::string sizeCategory_ GUARDED_BY(mutex_);
  bool reduceMotionEnabled_ GUARDED_BY(mutex_) = false;
  // sizeCategory_'s multiplier, stored with it.
  std::atomic<float> normalMultiplier_{1.0f};
  platform::foundation::NotificationCenter::Token sizeToken_;
  platform::foundation::NotificationCenter::Token motionToken_;
};

/*
 * Holds the process-wide accessibility settings behind one mutex and announces changes on the
 * default notification centre. Getters copy a value out under the lock; setters store it, release
 * the lock and then post, so an observer can read the setting back without deadlocking and finds
 * it already updated. The focused element is the exception: it changes without a notification.
 */
#include "platform/uikit/accessibility.h"

#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"

#include <iterator>

namespace platform::uikit {

namespace {

// One mutex guards every field, and `GUARDED_BY` lets Clang's thread safety analysis check that.
struct Settings {
  foundation::Mutex mutex;
  std::string category GUARDED_BY(mutex) = kContentSizeCategoryLarge;
  bool reduceMotion GUARDED_BY(mutex) = false;
  bool screenReader GUARDED_BY(mutex) = false;
  bool boldText GUARDED_BY(mutex) = false;
  const void* focused GUARDED_BY(mutex) = nullptr;
};

// Created on first use and never destroyed, so the settings stay usable during static destruction.
Settings& TheSettings() {
  static Settings* settings = new Settings();
  return *settings;
}

}  // namespace

namespace {

// The position in this table is the numeric value of the enum, in both directions:
// `kContentSizeCategoryLarge` at index 4 stands for the enumerator with value 4. Reordering either
// one alone would silently change the mapping.
constexpr const char* kCategoryNames[] = {
    "",
    kContentSizeCategoryExtraSmall,
    kContentSizeCategorySmall,
    kContentSizeCategoryMedium,
    kContentSizeCategoryLarge,
    kContentSizeCategoryExtraLarge,
    kContentSizeCategoryExtraExtraLarge,
    kContentSizeCategoryExtraExtraExtraLarge,
    kContentSizeCategoryAccessibilityMedium,
    kContentSizeCategoryAccessibilityLarge,
    kContentSizeCategoryAccessibilityExtraLarge,
    kContentSizeCategoryAccessibilityExtraExtraLarge,
    kContentSizeCategoryAccessibilityExtraExtraExtraLarge,
};

}  // namespace

ContentSizeCategory ContentSizeCategoryFromName(const std::string& name) {
  // Starts at 1, so an empty name reaches the fallback below like any unknown one. The match is
  // exact, including case.
  for (int i = 1; i < static_cast<int>(std::size(kCategoryNames)); ++i) {
    if (name == kCategoryNames[i]) return static_cast<ContentSizeCategory>(i);
  }
  return ContentSizeCategory::kUnspecified;
}

std::string ContentSizeCategoryName(ContentSizeCategory category) {
  const int index = static_cast<int>(category);
  // Guards against values cast from outside the enum: with 13 entries, -1 and 13 both give an
  // empty name.
  if (index < 0 || index >= static_cast<int>(std::size(kCategoryNames))) return "";
  return kCategoryNames[index];
}

std::string PreferredContentSizeCategory() {
  Settings& s = TheSettings();
  foundation::MutexLock lock(s.mutex);
  return s.category;
}

void SetPreferredContentSizeCategory(const std::string& category) {
  Settings& s = TheSettings();
  {
    foundation::MutexLock lock(s.mutex);
    // Stored as given, without checking it against the table. The notification follows even when
    // the value is unchanged.
    s.category = category;
  }
  foundation::Dictionary info;
  info[kContentSizeCategoryNewValueKey] = category;
  foundation::NotificationCenter::defaultCenter()->postNotification(
      {kContentSizeCategoryDidChangeNotification, nullptr, std::move(info)});
}

bool IsReduceMotionEnabled() {
  Settings& s = TheSettings();
  foundation::MutexLock lock(s.mutex);
  return s.reduceMotion;
}

void SetReduceMotionEnabled(bool enabled) {
  Settings& s = TheSettings();
  {
    foundation::MutexLock lock(s.mutex);
    s.reduceMotion = enabled;
  }
  // Carries no value; observers ask `IsReduceMotionEnabled` for the new state.
  foundation::NotificationCenter::defaultCenter()->postNotification(
      {kAccessibilityReduceMotionStatusDidChangeNotification, nullptr, {}});
}

bool IsBoldTextEnabled() {
  Settings& s = TheSettings();
  foundation::MutexLock lock(s.mutex);
  return s.boldText;
}

void SetBoldTextEnabled(bool enabled) {
  Settings& s = TheSettings();
  {
    foundation::MutexLock lock(s.mutex);
    s.boldText = enabled;
  }
  foundation::NotificationCenter::defaultCenter()->postNotification(
      {kAccessibilityBoldTextStatusDidChangeNotification, nullptr, {}});
}

bool IsScreenReaderRunning() {
  Settings& s = TheSettings();
  foundation::MutexLock lock(s.mutex);
  return s.screenReader;
}

void SetScreenReaderRunning(bool running) {
  Settings& s = TheSettings();
  {
    foundation::MutexLock lock(s.mutex);
    s.screenReader = running;
  }
  foundation::NotificationCenter::defaultCenter()->postNotification(
      {kAccessibilityVoiceOverStatusDidChangeNotification, nullptr, {}});
}

const void* FocusedAccessibilityElement() {
  Settings& s = TheSettings();
  foundation::MutexLock lock(s.mutex);
  return s.focused;
}

void SetFocusedAccessibilityElement(const void* element) {
  Settings& s = TheSettings();
  foundation::MutexLock lock(s.mutex);
  s.focused = element;
}

// Nothing is stored: the text exists only in the notification, so an observer registered later
// does not get it.
void PostAccessibilityAnnouncement(const std::string& text) {
  foundation::Dictionary info;
  info[kAccessibilityAnnouncementTextKey] = text;
  foundation::NotificationCenter::defaultCenter()->postNotification(
      {kAccessibilityAnnouncementNotification, nullptr, std::move(info)});
}

void AccessibilityPostNotification(const char* notification, std::shared_ptr<void> argument) {
  foundation::NotificationCenter::defaultCenter()->postNotification(notification,
                                                                    std::move(argument));
}

}  // namespace platform::uikit

#pragma once

// The host's accessibility settings the kit follows: the preferred content size category (how
// large the user wants text) and Reduce Motion. Both are settable, as the user changes them in
// the system settings; each change is posted on the default notification centre, on the
// calling thread.
//
// Any thread.

#include "platform/uikit/trait_collection.h"

#include <memory>
#include <string>

namespace platform::uikit {

// Between the category names above and the trait's values; an unknown name is kUnspecified,
// and kUnspecified has the empty name.
ContentSizeCategory ContentSizeCategoryFromName(const std::string& name);
std::string ContentSizeCategoryName(ContentSizeCategory category);

// Content size categories, smallest first; the accessibility ones contain "Accessibility".
inline constexpr char kContentSizeCategoryExtraSmall[] = "ContentSizeCategoryExtraSmall";
inline constexpr char kContentSizeCategorySmall[] = "ContentSizeCategorySmall";
inline constexpr char kContentSizeCategoryMedium[] = "ContentSizeCategoryMedium";
inline constexpr char kContentSizeCategoryLarge[] = "ContentSizeCategoryLarge";
inline constexpr char kContentSizeCategoryExtraLarge[] = "ContentSizeCategoryExtraLarge";
inline constexpr char kContentSizeCategoryExtraExtraLarge[] = "ContentSizeCategoryExtraExtraLarge";
inline constexpr char kContentSizeCategoryExtraExtraExtraLarge[] =
    "ContentSizeCategoryExtraExtraExtraLarge";
inline constexpr char kContentSizeCategoryAccessibilityMedium[] =
    "ContentSizeCategoryAccessibilityMedium";
inline constexpr char kContentSizeCategoryAccessibilityLarge[] =
    "ContentSizeCategoryAccessibilityLarge";
inline constexpr char kContentSizeCategoryAccessibilityExtraLarge[] =
    "ContentSizeCategoryAccessibilityExtraLarge";
inline constexpr char kContentSizeCategoryAccessibilityExtraExtraLarge[] =
    "ContentSizeCategoryAccessibilityExtraExtraLarge";
inline constexpr char kContentSizeCategoryAccessibilityExtraExtraExtraLarge[] =
    "ContentSizeCategoryAccessibilityExtraExtraExtraLarge";

// Posted with the new category under kContentSizeCategoryNewValueKey.
inline constexpr char kContentSizeCategoryDidChangeNotification[] =
    "ContentSizeCategoryDidChangeNotification";
inline constexpr char kContentSizeCategoryNewValueKey[] = "ContentSizeCategoryNewValueKey";
inline constexpr char kAccessibilityReduceMotionStatusDidChangeNotification[] =
    "AccessibilityReduceMotionStatusDidChangeNotification";
// Posted when bold text is switched on or off.
inline constexpr char kAccessibilityBoldTextStatusDidChangeNotification[] =
    "AccessibilityBoldTextStatusDidChangeNotification";
// Posted when the screen reader is switched on or off.
inline constexpr char kAccessibilityVoiceOverStatusDidChangeNotification[] =
    "AccessibilityVoiceOverStatusDidChangeNotification";

// An announcement for the screen reader to speak; headless, it is posted on the default
// notification centre with the text under kAccessibilityAnnouncementTextKey.
inline constexpr char kAccessibilityAnnouncementNotification[] =
    "AccessibilityAnnouncementNotification";
inline constexpr char kAccessibilityAnnouncementTextKey[] = "AccessibilityAnnouncementText";

// Told to assistive technologies when the elements on screen changed; the argument is the
// element that should keep the focus. Delivered on the default notification centre under this
// name with the argument as the object, on the calling thread.
inline constexpr char kAccessibilityLayoutChangedNotification[] =
    "AccessibilityLayoutChangedNotification";

void AccessibilityPostNotification(const char* notification, std::shared_ptr<void> argument);

// Large by default.
std::string PreferredContentSizeCategory();
void SetPreferredContentSizeCategory(const std::string& category);
// Off by default.
bool IsReduceMotionEnabled();
void SetReduceMotionEnabled(bool enabled);

// Whether the user asked for bold text; off by default. Setting it posts
// kAccessibilityBoldTextStatusDidChangeNotification.
bool IsBoldTextEnabled();
void SetBoldTextEnabled(bool enabled);

// Whether the screen reader runs; off by default. Setting it posts
// kAccessibilityVoiceOverStatusDidChangeNotification.
bool IsScreenReaderRunning();
void SetScreenReaderRunning(bool running);
// The element the screen reader has focused (an address naming it, never dereferenced); null
// for none.
const void* FocusedAccessibilityElement();
void SetFocusedAccessibilityElement(const void* element);

void PostAccessibilityAnnouncement(const std::string& text);

}  // namespace platform::uikit

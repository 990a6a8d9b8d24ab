/*
 * Sets the text size and Reduce Motion through the platform's accessibility calls and checks that
 * the shared monitor reports the new value as soon as each call returns. Both cases use the one
 * process-wide instance, so a setting left changed here would be seen by whatever runs after it.
 */
#include "mapview/accessibility/KVTAccessibilityMonitor.h"
#include "platform/uikit/accessibility.h"

#include <doctest/doctest.h>

namespace kvt_accessibility_monitor_test {

namespace ui = platform::uikit;

TEST_CASE("the text multiplier follows the content size category; mode 1 keeps text as is") {
  struct Case {
    const char* category;
    float multiplier;
  };
  const Case cases[] = {
      {ui::kContentSizeCategoryExtraSmall, 1.0f},
      {ui::kContentSizeCategoryLarge, 1.0f},
      {ui::kContentSizeCategoryExtraLarge, 1.3f},
      {ui::kContentSizeCategoryExtraExtraLarge, 1.6f},
      {ui::kContentSizeCategoryExtraExtraExtraLarge, 2.0f},
      {ui::kContentSizeCategoryAccessibilityMedium, 2.0f},
      {"SomethingElse", 1.0f},
  };
  auto& monitor = KVTAccessibilityMonitor::sharedInstance();
  // The setting outlives this case, so its value is kept and put back after the loop. CHECK does
  // not stop a case, so a failed row still reaches that line.
  const std::string before = monitor.sizeCategory();
  for (const Case& c : cases) {
    CAPTURE(c.category);
    ui::SetPreferredContentSizeCategory(c.category);
    CHECK(monitor.sizeCategory() == c.category);
    CHECK(monitor.dynamicTextMultiplierWithMode(0) == doctest::Approx(c.multiplier));
    CHECK(monitor.dynamicTextMultiplierWithMode(1) == 1.0f);
  }
  ui::SetPreferredContentSizeCategory(before);
}

TEST_CASE("the monitor follows Reduce Motion as the user switches it") {
  auto& monitor = KVTAccessibilityMonitor::sharedInstance();
  ui::SetReduceMotionEnabled(true);
  CHECK(monitor.isReduceMotionEnabled());
  ui::SetReduceMotionEnabled(false);
  CHECK_FALSE(monitor.isReduceMotionEnabled());
}

}  // namespace kvt_accessibility_monitor_test

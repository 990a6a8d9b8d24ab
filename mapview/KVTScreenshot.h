#pragma once

// KVTScreenshot captures what the application shows on a screen: the view trees of its
// visible windows on that screen, in window order, drawn at their frames into one image of the
// screen's size and scale. Parts no window covers stay transparent. The image carries the
// status bar's orientation, so that a landscape or upside-down capture displays upright.
//
// Main thread only (view drawing).

#include <memory>

namespace platform::uikit {
class Image;
class Screen;
}  // namespace platform::uikit

class KVTScreenshot {
 public:
  // With `waitForUpdates`, pending layer changes are committed first. Null only when the
  // screen's size cannot be drawn (no pixels, or larger than a bitmap may be).
  static std::shared_ptr<platform::uikit::Image>
  screenshotOfMainScreenWaitForUpdates(bool waitForUpdates);
  static std::shared_ptr<platform::uikit::Image> screenshotOfScreen(platform::uikit::Screen& screen,
                                                                    bool waitForUpdates);
};

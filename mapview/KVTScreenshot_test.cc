#include "mapview/KVTScreenshot.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/window.h"

#include <doctest/doctest.h>

#include <array>

namespace kvt_screenshot_test {

using platform::uikit::Screen;

// A small main screen for the test's duration.
struct SmallScreen {
  SmallScreen() {
    Screen& screen = Screen::mainScreen();
    oldBounds = screen.bounds();
    oldScale = screen.scale();
    screen.setBounds({40, 30});
    screen.setScale(2);
  }
  ~SmallScreen() {
    Screen::mainScreen().setBounds(oldBounds);
    Screen::mainScreen().setScale(oldScale);
  }
  platform::uikit::ScreenSize oldBounds;
  double oldScale;
};

std::array<uint8_t, 4> PixelAt(const platform::coregraphics::Image& image, int x, int y) {
  const uint8_t* p = image.data()->bytes() + y * image.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_CASE("a screenshot draws the visible windows at their frames over a transparent screen") {
  SmallScreen small;
  auto empty = KVTScreenshot::screenshotOfMainScreenWaitForUpdates(true);
  REQUIRE(empty != nullptr);
  CHECK(empty->CGImage()->width() == 80);
  CHECK(empty->CGImage()->height() == 60);
  CHECK(empty->scale() == 2);
  CHECK(PixelAt(*empty->CGImage(), 40, 30)[3] == 0);

  auto window = platform::uikit::Window::initWithFrame({{10, 5}, {20, 10}});
  window->setBackgroundColor(platform::uikit::Color::colorWithRed(1, 0, 0, 1));
  auto hidden = platform::uikit::Window::initWithFrame({{0, 0}, {40, 30}});
  hidden->setBackgroundColor(platform::uikit::Color::colorWithRed(0, 0, 1, 1));
  window->makeKeyAndVisible();
  auto shot = KVTScreenshot::screenshotOfMainScreenWaitForUpdates(true);
  REQUIRE(shot != nullptr);
  const auto& image = *shot->CGImage();
  CHECK(PixelAt(image, 2 * 15, 2 * 10) == std::array<uint8_t, 4>{255, 0, 0, 255});
  CHECK(PixelAt(image, 2 * 5, 2 * 10)[3] == 0);   // left of the window
  CHECK(PixelAt(image, 2 * 15, 2 * 20)[3] == 0);  // below it
}

TEST_CASE("a screenshot carries the status bar's orientation so that it displays upright") {
  using platform::uikit::InterfaceOrientation;
  SmallScreen small;
  auto application = platform::uikit::Application::sharedApplication();
  const InterfaceOrientation old = application->statusBarOrientation();
  // Value in, orientation out: status bar 2 turns the image down (1), 3 left (2), 4 right (3);
  // anything else leaves it up (0).
  struct Case {
    int statusBar;
    int image;
  };
  const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 0}, {9, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.statusBar);
    application->setStatusBarOrientation(InterfaceOrientation{c.statusBar});
    auto shot = KVTScreenshot::screenshotOfMainScreenWaitForUpdates(false);
    REQUIRE(shot != nullptr);
    CHECK(static_cast<int>(shot->imageOrientation()) == c.image);
    // The bitmap itself stays in the screen's coordinates.
    CHECK(shot->CGImage()->width() == 80);
    CHECK(shot->CGImage()->height() == 60);
  }
  application->setStatusBarOrientation(old);
}

}  // namespace kvt_screenshot_test

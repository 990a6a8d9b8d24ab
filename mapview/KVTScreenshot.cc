#include "mapview/KVTScreenshot.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/window.h"

namespace {

platform::uikit::ImageOrientation ImageOrientationFor(platform::uikit::InterfaceOrientation o) {
  using platform::uikit::ImageOrientation;
  using platform::uikit::InterfaceOrientation;
  // The bitmap is drawn in the screen's own coordinates; the orientation tells a viewer how to
  // turn it so that it reads as the user sees the interface.
  switch (o) {
  case InterfaceOrientation::kPortraitUpsideDown:
    return ImageOrientation::kDown;
  case InterfaceOrientation::kLandscapeLeft:
    return ImageOrientation::kLeft;
  case InterfaceOrientation::kLandscapeRight:
    return ImageOrientation::kRight;
  case InterfaceOrientation::kUnknown:
  case InterfaceOrientation::kPortrait:
    break;
  }
  return ImageOrientation::kUp;
}

}  // namespace

std::shared_ptr<platform::uikit::Image>
KVTScreenshot::screenshotOfMainScreenWaitForUpdates(bool waitForUpdates) {
  return screenshotOfScreen(platform::uikit::Screen::mainScreen(), waitForUpdates);
}

std::shared_ptr<platform::uikit::Image>
KVTScreenshot::screenshotOfScreen(platform::uikit::Screen& screen, bool waitForUpdates) {
  if (waitForUpdates) platform::quartzcore::Transaction::flush();
  const platform::uikit::ScreenSize size = screen.bounds();
  auto renderer = platform::uikit::GraphicsImageContext::begin({size.width, size.height},
                                                               /*opaque=*/false, screen.scale());
  if (renderer == nullptr) return nullptr;
  platform::coregraphics::BitmapContext& context = renderer->context();
  for (const auto& window : platform::uikit::Window::windows()) {
    if (&window->screen() != &screen) continue;
    const auto& layer = window->layer();
    const platform::coregraphics::Rect frame = layer->frame();
    const platform::coregraphics::Rect bounds = layer->bounds();
    context.saveGState();
    context.translateCTM(frame.origin.x - bounds.origin.x, frame.origin.y - bounds.origin.y);
    layer->renderInContext(context);
    context.restoreGState();
  }
  return platform::uikit::Image::imageWithCGImage(
      context.createImage(), screen.scale(),
      ImageOrientationFor(
          platform::uikit::Application::sharedApplication()->statusBarOrientation()));
}

#include "platform/uikit/window.h"

#include "platform/coregraphics/image.h"
#include "platform/uikit/device.h"

namespace platform::uikit {

std::shared_ptr<Window> Window::init() {
  const ScreenSize size = Screen::mainScreen().bounds();
  return initWithFrame({{0, 0}, {size.width, size.height}});
}
std::shared_ptr<Window> Window::initWithFrame(const Rect& frame) {
  return std::make_shared<Window>(frame);
}
Window::Window(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer)
    : View(frame, std::move(layer)) {}
Window::~Window() = default;
Screen& Window::screen() const { return Screen::mainScreen(); }
void Window::makeKeyAndVisible() {}
bool Window::isKeyWindow() const { return false; }
std::shared_ptr<Window> Window::keyWindow() { return nullptr; }
std::vector<std::shared_ptr<Window>> Window::windows() { return {}; }
void Window::setSafeAreaInsets(const EdgeInsets& insets) { safe_area_ = insets; }
void Window::setTraitOverrides(std::shared_ptr<const TraitCollection> overrides) {
  overrides_ = std::move(overrides);
}
std::shared_ptr<const TraitCollection> Window::traitCollection() const {
  return TraitCollection::traitCollection();
}
std::shared_ptr<const coregraphics::Image> Window::renderImage(double) { return nullptr; }
void Window::notifySafeArea(View&) {}

}  // namespace platform::uikit

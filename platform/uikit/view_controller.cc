/*
 * Builds the view lazily, storing it before viewDidLoad runs, so that a view() call from that hook
 * returns the stored view instead of loading a second one.
 */
#include "platform/uikit/view_controller.h"

#include "platform/uikit/device.h"

namespace platform::uikit {

const std::shared_ptr<View>& ViewController::view() {
  if (view_ == nullptr) {
    loadView();
    if (view_ == nullptr) view_ = View::initWithFrame({});
    view_->setViewController(weak_from_this());
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  const auto screen = Screen::mainScreen().bounds();
  view_ = View::initWithFrame({{0, 0}, {screen.width, screen.height}});
}

}  // namespace platform::uikit

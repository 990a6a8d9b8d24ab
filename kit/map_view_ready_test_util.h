#pragma once

// What the kit's map view loopback tests wait for: the map reporting itself ready for a
// snapshot (its tiles and labels drawn, nothing pending).

#include "kit/kit_loopback_test_util.h"
#include "platform/uikit/window.h"
#include "sdk/api/mapview/KVTMapView.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>

namespace kvt_kit_testing {

class SnapshotReady final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override { return method == Method::kMapViewSnapshotReady; }
  void mapViewSnapshotReady(KVTMapView&) override { ready = true; }
  bool ready = false;
};

// A map view of `width` by `height` points in a window of its own, as a host makes one, with its
// camera at `camera` and its elements offered to assistive technology, once it reported itself
// ready for a snapshot (required within 90 s). The window holds the view.
struct ReadyMapView {
  std::shared_ptr<platform::uikit::Window> window;
  std::shared_ptr<KVTMapView> view;
};
inline ReadyMapView ShowMapViewUntilReady(double width, double height,
                                          const std::shared_ptr<KVTCameraPosition>& camera,
                                          bool metal) {
  ReadyMapView shown;
  shown.window = platform::uikit::Window::initWithFrame({{0, 0}, {width, height}});
  shown.window->makeKeyAndVisible();
  auto options = KVTMapViewOptions::init();
  options->setFrame({{0, 0}, {width, height}});
  options->setCamera(camera);
  shown.view = KVTMapView::initWithOptions(options);
  REQUIRE(shown.view != nullptr);
  REQUIRE(shown.view->isMetalActive() == metal);
  auto delegate = std::make_shared<SnapshotReady>();
  shown.view->setDelegate(delegate);
  shown.window->addSubview(shown.view);
  shown.view->layoutIfNeeded();
  shown.view->setAccessibilityElementsHidden(false);
  REQUIRE(PumpMainLoopUntil([&] { return delegate->ready; }, std::chrono::seconds(90)));
  return shown;
}
// A square one, `side` points on each side.
inline ReadyMapView
ShowMapViewUntilReady(double side, const std::shared_ptr<KVTCameraPosition>& camera, bool metal) {
  return ShowMapViewUntilReady(side, side, camera, metal);
}

}  // namespace kvt_kit_testing

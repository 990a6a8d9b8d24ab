// A map view against the local service in its label fixture mode: the tile that holds the view's
// centre carries labels of unknown styles, a label without a name, one whose point lies outside
// its tile, and 5,000 small labels packed together. On each back end the map settles, its
// labels (as a screen reader finds them) keep apart, and nothing breaks.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "platform/uikit/window.h"
#include "sdk/api/mapview/KVTMapView.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_bad_labels_test {

constexpr double kSide = 256;
// The padding the labels provider adds around a label's own frame, which placement keeps apart.
constexpr double kLabelPadding = 8;

using kvt_kit_testing::SnapshotReady;

void CollectReadings(platform::uikit::View& view,
                     std::vector<platform::uikit::View::AccessibilityElementReading>& out) {
  const size_t count = view.accessibilityElementCount();
  for (size_t i = 0; i < count; ++i) {
    if (auto reading = view.accessibilityElementReadingAtIndex(i)) out.push_back(*reading);
  }
  for (const auto& subview : view.subviews()) CollectReadings(*subview, out);
}

void ShowBadLabels(bool metal) {
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
  window->makeKeyAndVisible();
  auto options = KVTMapViewOptions::init();
  options->setFrame({{0, 0}, {kSide, kSide}});
  // The fixture's tile is the one of zoom 7 that holds Lisbon.
  options->setCamera(KVTCameraPosition::cameraWithLatitude(38.7223, -9.1393, 7));
  auto view = KVTMapView::initWithOptions(options);
  REQUIRE(view != nullptr);
  REQUIRE(view->isMetalActive() == metal);
  auto delegate = std::make_shared<SnapshotReady>();
  view->setDelegate(delegate);
  window->addSubview(view);
  view->layoutIfNeeded();
  view->setAccessibilityElementsHidden(false);
  // Ready means the labels were placed and drawn and the labeler has settled.
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return delegate->ready; },
                                             std::chrono::seconds(90)));
  // Placed labels reach the view's elements through the main queue, later on a busy machine:
  // read until named ones have come (elements without a name may come first, and a list of
  // those alone can hold still) and the list held still for half a second.
  std::vector<platform::uikit::View::AccessibilityElementReading> readings;
  size_t last = 0;
  int still = 0;
  kvt_kit_testing::PumpMainLoopUntil(
      [&] {
        readings.clear();
        CollectReadings(*view, readings);
        still = readings.size() == last ? still + 1 : 0;
        last = readings.size();
        const bool named = std::any_of(readings.begin(), readings.end(),
                                       [](const auto& reading) { return !reading.label.empty(); });
        return named && still >= 50;
      },
      std::chrono::seconds(30));

  std::vector<platform::uikit::View::AccessibilityElementReading> labels;
  for (const auto& reading : readings) {
    if (!reading.label.empty()) labels.push_back(reading);
  }
  std::vector<std::string> names;
  std::string listed;
  for (const auto& label : labels) {
    names.push_back(label.label);
    listed += label.label + "; ";
  }
  CAPTURE(listed);
  // The city keeps its name beside the packed small labels; some of those fit around it.
  CHECK(std::count(names.begin(), names.end(), "Lisbon") == 1);
  const auto packed = [](const std::string& n) {
    return n.size() > 1 && n[0] == 'P' &&
           std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  CHECK(std::count_if(names.begin(), names.end(), packed) >= 5);
  // No label of an unknown style, and the one outside its tile shows nowhere near the view.
  CHECK(std::count(names.begin(), names.end(), "Unknown style") == 0);
  CHECK(std::count(names.begin(), names.end(), "Outside its tile") == 0);
  // Placed labels keep apart: their own frames (the padding taken off) never overlap.
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto& a = labels[i].frame;
    for (size_t j = i + 1; j < labels.size(); ++j) {
      const auto& b = labels[j].frame;
      CAPTURE(labels[i].label);
      CAPTURE(labels[j].label);
      const bool apart = a.origin.x + a.size.width - kLabelPadding <= b.origin.x + kLabelPadding ||
                         b.origin.x + b.size.width - kLabelPadding <= a.origin.x + kLabelPadding ||
                         a.origin.y + a.size.height - kLabelPadding <= b.origin.y + kLabelPadding ||
                         b.origin.y + b.size.height - kLabelPadding <= a.origin.y + kLabelPadding;
      CHECK(apart);
    }
  }
  view->removeFromSuperview();
}

constexpr char kBadLabelsTest[] =
    "a map of bad and packed labels settles on each back end with its labels apart";
TEST_CASE(kBadLabelsTest) {
  kvt_kit_testing::RunOnEachBackEnd(kBadLabelsTest, ShowBadLabels, {"--label-fixture", "bad"});
}

}  // namespace kvt_map_view_bad_labels_test

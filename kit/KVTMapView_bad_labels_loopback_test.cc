// A map view against the local service in its label fixture mode: the tile that holds the view's
// centre carries labels of unknown styles, a label without a name, one whose point lies outside
// its tile, and 5,000 small labels packed together. On each back end the map settles, its
// labels (as a screen reader finds them) keep apart, and nothing breaks.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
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
// The height of a row of a label's text (its icons are no taller), and how far a row's frame
// reaches past its icon above and below it: an icon is up to 4 points shorter than the text
// beside it, so another label may stand over the ends of a row's frame without touching it.
constexpr double kRowHeight = 20;
constexpr double kRowSlack = 2;

void ShowBadLabels(bool metal) {
  // The fixture's tile is the one of zoom 7 that holds Lisbon. Ready means the labels were
  // placed and drawn and the labeler has settled.
  const auto shown = kvt_kit_testing::ShowMapViewUntilReady(
      kSide, KVTCameraPosition::cameraWithLatitude(38.7223, -9.1393, 7), metal);
  const auto& view = shown.view;
  const std::vector<platform::uikit::View::AccessibilityElementReading> labels =
      kvt_kit_testing::ReadNamedElements(*view);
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
  // Placed labels keep apart: their own frames (the padding taken off) never overlap. A frame
  // is nearly a label's own box only when the label is one row (a name beside its icon, or a
  // name alone): one whose name sits above or below its icon holds empty corners beside the
  // icon, where another label may stand without touching it.
  const auto ownBox = [](const platform::uikit::Rect& frame) {
    return platform::uikit::Rect{
        {frame.origin.x + kLabelPadding, frame.origin.y + kLabelPadding},
        {frame.size.width - 2 * kLabelPadding, frame.size.height - 2 * kLabelPadding}};
  };
  const auto oneRow = [](const platform::uikit::Rect& box) {
    return std::min(box.size.width, box.size.height) <= kRowHeight;
  };
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto a = ownBox(labels[i].frame);
    if (!oneRow(a)) continue;
    for (size_t j = i + 1; j < labels.size(); ++j) {
      const auto b = ownBox(labels[j].frame);
      if (!oneRow(b)) continue;
      CAPTURE(labels[i].label);
      CAPTURE(labels[j].label);
      const double wide = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) -
                          std::max(a.origin.x, b.origin.x);
      const double high = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) -
                          std::max(a.origin.y, b.origin.y);
      CAPTURE(wide);
      CAPTURE(high);
      CHECK((wide <= kRowSlack || high <= kRowSlack));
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

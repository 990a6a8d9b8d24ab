/*
 * Runs callouts through the tracker and the measurer together, with a real style tracker fed by
 * hand-made text sizes. The fixture registers styles and one text size, and each test then adds
 * callouts and measures repeatedly. The measurer remembers its last job, so the steps within a
 * test depend on their order.
 */
#include "maps/shared/vuvizar/labeler/internal/callout_measurement.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_text_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelStyle;
using dive_raved_client::MultiZoomStyle;

// Callouts 1 and 2 show the text "Cafe" in inline style 0; "Bar" is measured only on request.
struct CalloutFixture {
  CalloutFixture() {
    LabelStyle text;
    text.mutable_font()->set_text_size(14);
    // Kept because a text size is requested by text and font, so the request must use the font of
    // the style.
    font = text.font();
    *styles.emplace_back().add_key_zoom()->mutable_label_style() = text;
    for (CalloutCandidateId id : {CalloutCandidateId(1), CalloutCandidateId(2)}) {
      tracker.RecordAddedCandidate(id, std::nullopt, zvk::AnySpan<const MultiZoomStyle>(styles));
    }
    // Requested through callout 1 only, yet the tests expect callout 2 to lay out from the same
    // size.
    Measure("Cafe");
  }
  // Plays the host's side of a text measurement: takes the request, then answers under its id with
  // a fixed size of 30 by 10.
  void Measure(const std::string& s) {
    const auto request =
        tracker.CollectText(CalloutCandidateId(1), CreateTextMeasurementKey(s, font));
    REQUIRE(request.has_value());
    MeasureTextResponse response;
    response.set_request_id(request->request_id());
    response.mutable_size()->set_x(30);
    response.mutable_size()->set_y(10);
    tracker.InsertTextMeasurement(response);
  }
  // The caller must keep the returned message in a variable while it is registered, since the
  // tracker stores only its address.
  static CalloutCandidate Callout(const std::string& text) {
    CalloutCandidate callout;
    auto* element = callout.mutable_callout()->mutable_primary()->add_element();
    element->set_text(text);
    element->set_multi_zoom_style_index(0);
    callout.mutable_callout()->set_z_grade(3);
    callout.mutable_callout()->set_min_additional_zoom_eighths(12);
    return callout;
  }
  // One full round: the zoom goes to the tracker, whose job goes to the measurer. Calls on one
  // fixture share the measurer's memory.
  MeasuredCalloutUpdate Measure(float zoom, int32_t config_set_id = 0, bool force = false) {
    callouts.UpdateViewportZoom(zoom);
    return measurer.MeasureCallouts(callouts.GenerateCalloutMeasurementJob(config_set_id, force));
  }

  // Members are initialized in this order, and the tracker and callouts below take the address of
  // options, so it comes first. The id source captures this, which ties the fixture to its place
  // in memory.
  LabelerOptions options;
  StyleTracker tracker{&options, false};
  dive_raved_client::FontStyle font;
  std::vector<MultiZoomStyle> styles;
  uint64_t next_placed_label_id = 50;
  CalloutStateTracker callouts{&options, &tracker,
                               [this] { return PlacedLabelId(next_placed_label_id++); }};
  CalloutMeasurer measurer;
};

std::vector<uint64_t> MeasuredIds(const MeasuredCalloutUpdate& update) {
  std::vector<uint64_t> ids;
  for (const auto& m : update.measured_callouts()) ids.push_back(m.callout_candidate_id());
  // Entries follow the hash map's order, which is not fixed, so the ids are sorted before
  // comparing.
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_CASE("callouts are measured again only for a new zoom floor, config set or a forced job") {
  CalloutFixture f;
  const CalloutCandidate cafe = CalloutFixture::Callout("Cafe");
  f.callouts.AddCalloutCandidate(CalloutCandidateId(1), cafe);
  f.callouts.AddCalloutCandidate(CalloutCandidateId(2), cafe);
  struct Step {
    float zoom;
    int32_t config_set_id;
    bool force;
    size_t measured;
  };
  // Each step is judged against the one before it. 13.0 and 13.5 share the floor 13, so the fourth
  // step measures because of the config set alone, and the last one shows that forcing does not
  // carry over.
  const Step steps[] = {
      {12.2f, 0, false, 2},  // first job: all
      {12.9f, 0, false, 0},  // same floor
      {13.0f, 0, false, 2},  // new floor
      {13.5f, 4, false, 2},  // new config set
      {13.5f, 4, true, 2},   // forced
      {13.5f, 4, false, 0},
  };
  for (const Step& s : steps) {
    CAPTURE(s.zoom);
    const MeasuredCalloutUpdate update = f.Measure(s.zoom, s.config_set_id, s.force);
    CHECK(static_cast<size_t>(update.measured_callouts_size()) == s.measured);
    // Skipped callouts still count as present, so a step that measures nothing must not list them
    // as removed.
    CHECK(update.removed_callout_ids_size() == 0);
  }
}

TEST_CASE("a measured callout has one placement per anchor point, in the fixed order") {
  CalloutFixture f;
  const CalloutCandidate plain = CalloutFixture::Callout("Cafe");
  CalloutCandidate offset = plain;
  auto* entry = offset.add_anchor_offsets();
  entry->set_anchor(static_cast<AnchorPoint>(3));
  // The y offset is left unset, so only x can move.
  entry->set_offset_x(100);
  f.callouts.AddCalloutCandidate(CalloutCandidateId(1), offset);
  f.callouts.AddCalloutCandidate(CalloutCandidateId(2), plain);
  const MeasuredCalloutUpdate update = f.Measure(14);
  REQUIRE(MeasuredIds(update) == std::vector<uint64_t>{1, 2});
  // Either callout may come first in the update, so they are told apart by id.
  const bool first_is_1 = update.measured_callouts(0).callout_candidate_id() == 1;
  const MeasuredCallout& with_offset = update.measured_callouts(first_is_1 ? 0 : 1);
  const MeasuredCallout& without = update.measured_callouts(first_is_1 ? 1 : 0);
  // Callout 1 was added first and so drew the first id, 50.
  CHECK(with_offset.placed_label_id() == 50);
  const int expected_anchors[] = {7, 8, 9, 2, 3, 4, 5, 6};
  REQUIRE(with_offset.placements_size() == 8);
  REQUIRE(without.placements_size() == 8);
  for (int i = 0; i < 8; ++i) {
    CAPTURE(i);
    const PlacedLabel& label = with_offset.placements(i).placed_label();
    CHECK(with_offset.placements(i).anchor_point() == expected_anchors[i]);
    CHECK(label.id() == 50);
    CHECK(label.z_grade() == 3);
    // 12 eighths from the fixture's callout are 1.5 zoom levels.
    CHECK(label.cull_below_zoom() == 1.5f);
    CHECK(label.elements_size() == 1);
    REQUIRE(label.tap_collision_bounds_size() == 1);
    // Only anchor point 3 (the fifth) moves by its offset.
    const float dx = label.tap_collision_bounds(0).top_left().x() -
                     without.placements(i).placed_label().tap_collision_bounds(0).top_left().x();
    // Compares the size of the shift only; its direction is not pinned.
    CHECK(std::abs(dx) == (expected_anchors[i] == 3 ? 100.0f : 0.0f));
  }
}

TEST_CASE("a removed callout is listed once in the next update; an unmeasured one is retried") {
  CalloutFixture f;
  const CalloutCandidate cafe = CalloutFixture::Callout("Cafe");
  const CalloutCandidate bar = CalloutFixture::Callout("Bar");
  f.callouts.AddCalloutCandidate(CalloutCandidateId(1), cafe);
  f.callouts.AddCalloutCandidate(CalloutCandidateId(2), bar);
  // "Bar" has no size yet: no layout at any anchor point, so no entry.
  CHECK(MeasuredIds(f.Measure(14)) == std::vector<uint64_t>{1});

  // Supplies the missing size. The request goes through callout 1, although the text is shown by
  // callout 2.
  f.Measure("Bar");
  f.callouts.RemoveCalloutCandidate(CalloutCandidateId(1));
  // The zoom is unchanged, so callout 2 is measured only because its last attempt was incomplete,
  // while callout 1 is missing from the job and is listed as removed.
  const MeasuredCalloutUpdate update = f.Measure(14);
  CHECK(MeasuredIds(update) == std::vector<uint64_t>{2});
  REQUIRE(update.removed_callout_ids_size() == 1);
  CHECK(update.removed_callout_ids(0) == 1);
  // The previous call already dropped callout 1 from the measurer's memory, so it is not listed
  // again.
  CHECK(f.Measure(14).removed_callout_ids_size() == 0);
}

TEST_CASE("adding a known callout again keeps its placed-label id but draws one") {
  CalloutFixture f;
  const CalloutCandidate cafe = CalloutFixture::Callout("Cafe");
  f.callouts.AddCalloutCandidate(CalloutCandidateId(1), cafe);
  f.callouts.AddCalloutCandidate(CalloutCandidateId(1), cafe);
  f.callouts.RemoveCalloutCandidate(CalloutCandidateId(7));  // unknown: ignored
  // The active list is filled only by this call, so it has to come before the checks.
  f.callouts.PrepareCalloutCandidates();
  REQUIRE(f.callouts.GetActiveCalloutCandidateIds().size() == 1);
  CHECK(f.callouts.GetActiveCalloutCandidateIds()[0].placed_label_id == PlacedLabelId(50));
  // The first add drew 50 and kept it; the second drew 51, which no entry uses.
  CHECK(f.next_placed_label_id == 52);
}

}  // namespace
}  // namespace vuvizar::labeler

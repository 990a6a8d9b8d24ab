/*
 * Checks the horizon maths, the box test and both culling passes with small tables of cases and a
 * fake projection, under which the cases read world x and y as pixels. Views are 400 by 300 pixels
 * and come from one helper, while a stub candidate supplies the centre and box that the first pass
 * tests. The second pass gets a new candidate for each row, so most of its rows can change one
 * rule's input at a time.
 */
#include "maps/shared/vuvizar/labeler/internal/candidate_culling.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_fakes.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"

#include <doctest/doctest.h>

#include <memory>
#include <vector>

namespace vuvizar::labeler {
namespace {

using Vec2f = KVTx_lumen::math::TVec2<float>;
using Vec3d = KVTx_lumen::math::TVec3<double>;
using WorldBox = vuvizar::Bounds<Vec3d>;

// A candidate at a world point, with an optional world box.
class PlacedAt : public TestLabelCandidate {
 public:
  // Both overrides answer from the stored values, so a test can put the centre in view and the box
  // somewhere else.
  PlacedAt(const LabelerOptions* options, RenderOpInfo info, Vec3d centre,
           std::optional<WorldBox> bounds = std::nullopt)
      : TestLabelCandidate(options, LabelCandidateId(1), std::move(info)), centre_(centre),
        bounds_(bounds) {}
  Vec3d GetCenterWorldPoint() const override { return centre_; }
  std::optional<WorldBox> GetWorldBounds() const override { return bounds_; }

 private:
  Vec3d centre_;
  std::optional<WorldBox> bounds_;
};

// The distance goes in as the camera's altitude, which is what EffectiveViewport hands to
// HorizonAngle. The culling frustum is left at its default.
ViewportUpdate View(float tilt, float fov, double distance, float zoom = 14) {
  ViewportUpdate v;
  auto* camera = v.mutable_camera();
  camera->mutable_screen_size()->set_width(400);
  camera->mutable_screen_size()->set_height(300);
  camera->mutable_rotation()->set_tilt(tilt);
  camera->set_field_of_view_y(fov);
  camera->mutable_location()->set_altitude(distance);
  v.set_zoom(zoom);
  return v;
}

TEST_CASE("Horizon angle and the effective viewport") {
  // Expected values from python3, rounding each step to single precision as the engine does.
  struct Case {
    double distance;
    float angle;
  };
  // 67847.8515625 is the last float before the threshold, as floats of this size are 1/128 apart,
  // so the third and fourth rows take different branches.
  const Case angles[] = {{0, 1.5707963705062866f},
                         {65536, 1.3181160688400269f},
                         {67847.8515625, std::acos(67847.8515625f * 0x1p-18f)},
                         {67847.859375, 1.3089969158172607f},
                         {1e6, 1.3089969158172607f}};
  for (const Case& c : angles) {
    CAPTURE(c.distance);
    // doctest scales epsilon by one plus the larger value, so near 1.3 this allows about 2.3e-7, a
    // little under two float steps.
    CHECK(HorizonAngle(c.distance) == doctest::Approx(c.angle).epsilon(1e-7));
  }

  struct Top {
    float tilt;
    double distance;
    float top;
  };
  // Flat views see the whole screen; tilted ones lose the band above the horizon.
  const Top tops[] = {{0, 1e6, 0}, {60, 1e6, 80.384765625f}, {60, 65536, 77.83914184570312f}};
  for (const Top& t : tops) {
    CAPTURE(t.tilt);
    const auto r = EffectiveViewport(View(t.tilt, 60, t.distance));
    CHECK(r.min().y == doctest::Approx(t.top).epsilon(1e-5));
    CHECK(r.max() == Vec2f(400, 300));
  }
}

TEST_CASE("World boxes against the viewport") {
  FakeProjection projection;
  const Rectangle<Vec2f> viewport({0, 0}, {400, 300});
  struct Case {
    const char* name;
    WorldBox box;
    bool outside;
  };
  // The edge row is in view because the corner (400, 300) counts as inside. The covering row has
  // no corner in view and depends on the overlap of the pixel box.
  const Case cases[] = {
      {"inside", {{10, 10, 0}, {20, 20, 0}}, false},
      {"one corner on the edge", {{400, 300, 0}, {450, 350, 0}}, false},
      {"covers the view", {{-10, -10, 0}, {500, 500, 0}}, false},
      {"right of it", {{401, 10, 0}, {450, 20, 0}}, true},
      {"below it", {{10, 301, 0}, {20, 320, 5}}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(AreBoundsOutsideOfViewport(c.box, viewport, projection) == c.outside);
  }
  // A corner that cannot be projected before one lands inside puts the box outside.
  projection.min_x = 15;
  // The same box was inside above. Now its first corner, at x = 10, falls below min_x and fails
  // before the corners at x = 20 are tried.
  CHECK(AreBoundsOutsideOfViewport({{10, 10, 0}, {20, 20, 0}}, viewport, projection));
}

TEST_CASE("Initial culling: frustum, world box and filters") {
  LabelerOptions options;
  FakeProjection projection;
  auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
  PlacedAt in_view(&options, RenderOpInfo(TestLabelCandidate::Facts(op)), {100, 100, 0});
  // Its centre is in view, so only the box test can drop it; far_away has no box, so only its
  // centre can.
  PlacedAt off_screen_box(&options, RenderOpInfo(TestLabelCandidate::Facts(op)), {100, 100, 0},
                          WorldBox{{500, 10, 0}, {600, 20, 0}});
  PlacedAt far_away(&options, RenderOpInfo(TestLabelCandidate::Facts(op)), {5000, 100, 0});
  // The culling takes its list by value, so this one can be passed again, unchanged, to each call
  // below.
  const std::vector<LabelCandidate*> all = {&in_view, &off_screen_box, &far_away};

  ViewportUpdate view = View(0, 60, 1e6);
  view.set_culling_frustum(static_cast<ViewportUpdate_CullingFrustum>(0));
  // By the projection's own frustum (the fake's holds every point): only the box counts.
  CHECK(DoInitialLabelCandidateCulling(all, options, view, projection, std::nullopt, std::nullopt,
                                       {}) == std::vector<LabelCandidate*>{&in_view, &far_away});

  // By the wrapped ground footprint of the screen's pixels plus a 128-pixel band (the default).
  view.set_culling_frustum(static_cast<ViewportUpdate_CullingFrustum>(2));
  // The footprint ends 128 pixels beyond the 400-pixel width, at 528, so a centre at x = 5000 is
  // out.
  CHECK(DoInitialLabelCandidateCulling(all, options, view, projection, std::nullopt, std::nullopt,
                                       {}) == std::vector<LabelCandidate*>{&in_view});
  const std::vector<CandidateFilter> refuse_all = {[](const LabelCandidate&) { return false; }};
  CHECK(DoInitialLabelCandidateCulling(all, options, view, projection, std::nullopt, std::nullopt,
                                       refuse_all)
            .empty());
  // A world narrower than the view is all in view, whether the ground projects or not.
  projection.ground = false;
  // Zoom 0.5 makes the world 512 pixels wide against 656, so the footprint is built without
  // un-projecting a corner. far_away is now in, while off_screen_box still fails the box test.
  CHECK(DoInitialLabelCandidateCulling(all, options, View(0, 60, 1e6, 0.5f), projection,
                                       std::nullopt, std::nullopt,
                                       {}) == std::vector<LabelCandidate*>{&in_view, &far_away});
  // A corner that cannot be un-projected culls everything.
  CHECK(
      DoInitialLabelCandidateCulling(all, options, view, projection, std::nullopt, std::nullopt, {})
          .empty());
}

TEST_CASE("Final culling: tilt flag, zoom window, cutoff, styles; the selected label stays") {
  LabelerOptions options;
  StyleTracker tracker(&options, false);
  // Inline styles of bundle 0: index 0 visible, index 1 switched off.
  std::vector<dive_raved_client::MultiZoomStyle> styles(2);
  styles[0].add_key_zoom()->mutable_label_style()->set_text_color(1);
  styles[1].add_key_zoom()->mutable_label_style()->set_off(true);
  tracker.RecordAddedCandidate(LabelCandidateBundleId(0), std::nullopt,
                               zvk::AnySpan<const dive_raved_client::MultiZoomStyle>(styles));
  FakeProjection projection;

  struct Case {
    const char* name;
    int32_t flags;
    float tilt;
    float min_zoom, max_zoom;
    std::optional<int32_t> cutoff;
    int style_index;  // -1: no primary element
    bool selected;
    bool kept;
  };
  // The rows run at zoom 14. A maximum of -1 leaves the window open, while 0 is a real end. The
  // last row breaks the tilt, window, cutoff and style rules together and is kept by the selection
  // alone.
  const Case cases[] = {
      {"plain", 0, 0, 0, -1, std::nullopt, 0, false, true},
      {"tilt flag, 19 degrees", 0x04, 19, 0, -1, std::nullopt, 0, false, true},
      {"tilt flag, 21 degrees", 0x04, 21, 0, -1, std::nullopt, 0, false, false},
      {"tilt flag, -21 degrees", 0x04, -21, 0, -1, std::nullopt, 0, false, false},
      {"open window above", 0, 0, 10, -1, std::nullopt, 0, false, true},
      {"window ends at 0", 0, 0, 0, 0, std::nullopt, 0, false, false},
      {"starts above the zoom", 0, 0, 15, -1, std::nullopt, 0, false, false},
      {"cutoff 12, minimum 12", 0, 0, 12, -1, 12, 0, false, false},
      {"cutoff 12, minimum 11", 0, 0, 11, -1, 12, 0, false, true},
      {"cutoff -1", 0, 0, 12, -1, -1, 0, false, true},
      {"style off", 0, 0, 0, -1, std::nullopt, 1, false, false},
      {"no primary element", 0, 0, 0, -1, std::nullopt, -1, false, false},
      {"selected, flagged and off", 0x04, 30, 15, -1, 12, 1, true, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
    if (c.style_index >= 0) {
      op->mutable_primary()->add_element()->set_multi_zoom_style_index(c.style_index);
    }
    RenderOpInfo::Params p = TestLabelCandidate::Facts(op);
    p.label_flags = c.flags;
    p.zoom_range = {c.min_zoom, c.max_zoom};
    p.zoom_cutoff = c.cutoff;
    PlacedAt candidate(&options, RenderOpInfo(std::move(p)), {100, 100, 0});
    std::optional<SelectedLabel> selected;
    // Selected rows pass a fallback label together with bundle 0; the others pass neither. The
    // reference made below points at this local, which therefore has to outlive the call.
    if (c.selected) selected.emplace().mutable_fallback_label();
    const auto kept = DoFinalLabelCandidateCulling(
        {&candidate}, View(c.tilt, 60, 1e6), projection,
        selected ? zvk::optional_ref<const SelectedLabel>(*selected) : std::nullopt,
        c.selected ? std::optional(LabelCandidateBundleId(0)) : std::nullopt, tracker, 2, options);
    CHECK(kept.size() == (c.kept ? 1u : 0u));
  }
}

}  // namespace
}  // namespace vuvizar::labeler

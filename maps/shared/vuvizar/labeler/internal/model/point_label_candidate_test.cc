/*
 * Checks how a point label's candidate turns an op, a style and a camera into screen bounds,
 * secondary positions, emitted labels and drape moves. A fixture builds candidates around fake
 * layout nodes of fixed size and a fake projection, so the expected polygons can be worked out by
 * hand. Tests shape the op or the fixture first, then create a candidate, prepare it with fresh
 * pass parameters, and read back bounds, flags or the emitted label. The drape tests also run
 * request and answer pairs through a real cache, and one of them counts tree builds to tell a new
 * layout from a kept one.
 */
#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_cache.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_bounds.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_fakes.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::LabelStyle;
using dive_raved_client::MultiZoomStyle;

// The style tracker, the op facts and the drape cache are keyed by this one id, so styles and
// answers recorded under it are found again by the candidate.
const LabelCandidateBundleId kBundle(1);

// Owns what candidates and pass parameters point back to: both hold the address of the options,
// the parameters that of the tracker, and the node builder captures the fixture itself. It
// therefore has to outlive them and must not be moved or copied while they exist.
struct PointFixture {
  PointFixture() {
    // Inline style 0 lists one secondary position of its own.
    LabelStyle style;
    auto* position = style.add_secondary_group_positions();
    position->set_justification(static_cast<dive_raved_client::LabelGroup_Justification>(3));
    position->set_secondary_tie_point(
        static_cast<dive_raved_client::LabelRenderOp_TiePointPosition>(3));
    *styles.emplace_back().add_key_zoom()->mutable_label_style() = style;
    // Recorded under the bundle id that Candidate() gives its op facts. The list holds one style,
    // so the StyleIndex(0) used there refers to it.
    tracker.RecordAddedCandidate(kBundle, std::nullopt, zvk::AnySpan<const MultiZoomStyle>(styles));
  }

  // The projection is copied on the call, so a test that changes a projection flag has to ask for
  // new parameters before the change shows. The camera's 200 x 100 screen matches the viewport
  // rectangle passed below.
  LabelingParams Params(float zoom, float bearing = 0) {
    maps_shared::geom::Camera camera;
    camera.mutable_rotation()->set_heading(bearing);
    camera.mutable_screen_size()->set_width(200);
    camera.mutable_screen_size()->set_height(100);
    return LabelingParams(zoom, camera, std::make_unique<FakeProjection>(projection),
                          ScreenRectangle({0, 0}, {200, 100}), {}, {}, true, scaling,
                          LineLabelFlipStrategy{}, &tracker, 0, std::nullopt, selected, &options,
                          1.0f, false, false);
  }

  // A 20 x 10 primary group centred on the point; a 6 x 4 secondary group when the op has one.
  std::unique_ptr<PointLabelCandidate> Candidate(std::shared_ptr<LabelRenderOp> op,
                                                 Vec3d world = Vec3d(50, -40, 0)) {
    // Touching the field is enough to make it present, so ops built here count as having an
    // absolute position. The drape tests rely on that: their coordinates are read as map
    // coordinates, not as Earth-centred ones.
    op->mutable_point_position();
    op->set_multi_zoom_style_index(0);
    RenderOpInfo::Params p;
    // The group pointers reach into the op. They stay valid because the parameters take shared
    // ownership of that same op below; moving the shared pointer does not move the op.
    p.primary_group = &op->primary();
    if (op->has_secondary()) p.secondary_group = &op->secondary();
    p.label_candidate_bundle_id = kBundle;
    p.position = world;
    // Copied now, so a test sets the orientation before it calls Candidate(). The world_aligned
    // flag differs: the builder reads it when a tree is built.
    p.orientation = orientation;
    p.label_flags = op->attributes();
    p.style_reference = StyleIndex(0);
    // Comes last because the lines above still read the op through this pointer, which is null
    // after the move.
    p.label_render_op = std::move(op);
    PointLabelCandidate::Options o;
    o.label_node_builder = [this](const RenderOpInfo& info, const LabelingParams&,
                                  const EpochResourcesIdentifier&, bool has_secondary,
                                  const Alignment&) {
      // Counts layouts. The node sizes do not depend on the parameters, so a rebuilt tree has the
      // same rectangles and this counter is what reveals the rebuild.
      ++builds;
      return std::make_unique<LabelNodeLabel>(
          std::make_unique<FixedSizeNode>(Vec2f(20, 10)),
          has_secondary ? std::make_unique<FixedSizeNode>(Vec2f(6, 4)) : nullptr,
          dive_raved_client::AbsoluteLabelPosition_AnchorPoint_Center, Vec2f(0, 0),
          info.GetSecondaryRelativePosition(), 0, world_aligned, std::nullopt, nullptr, nullptr);
    };
    return std::make_unique<PointLabelCandidate>(&options, LabelCandidateId(3), PlacedLabelId(8),
                                                 RenderOpInfo(std::move(p)), std::move(o));
  }

  // Declared ahead of the tracker, which is given its address on construction; members are built
  // in declaration order and destroyed in reverse.
  LabelerOptions options;
  StyleTracker tracker{&options, false};
  std::vector<MultiZoomStyle> styles;
  // With the y sign turned, the default world point (50, -40) lands on screen at (50, 40). A 20 x
  // 10 box centred there spans (40, 35) to (60, 45), the numbers that recur in the tests.
  FakeProjection projection = [] {
    FakeProjection p;
    p.y_sign = -1;
    return p;
  }();
  ViewportUpdate_LabelScalingBehavior scaling =
      ViewportUpdate_LabelScalingBehavior_LABEL_SCALING_BEHAVIOR_DEFAULT;
  std::optional<SelectedStateBundle> selected;
  std::optional<Quatd> orientation;
  bool world_aligned = false;
  int builds = 0;
};

// Keeps the polygon's own order, so comparing the result checks the starting corner and the
// winding as well as the shape. A missing region ends the test before it is dereferenced.
std::vector<Vec2f> Vertices(const LabelCandidate::ScreenRegion* region) {
  REQUIRE(region != nullptr);
  std::vector<Vec2f> out;
  for (size_t i = 0; i < region->NumberOfVertices(); ++i) out.push_back(region->VertexAtIndex(i));
  return out;
}

TEST_CASE("screen bounds round to the nearest half pixel, halves away from zero") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rounding works on twice the value: 10.25 gives 20.5, which goes to 21 and back to 10.5, while
  // 10.2 gives 20.4, then 20, then 10. The entries of 3e9 are beyond the range of a 32-bit integer
  // and have to come back unchanged.
  const struct {
    float in, out;
  } cases[] = {{10.25f, 10.5f}, {-10.25f, -10.5f}, {10.2f, 10.0f}, {10.7f, 10.5f},
               {0.0f, 0.0f},    {-0.2f, 0.0f},     {3e9f, 3e9f},   {-3e9f, -3e9f}};
  for (const auto& c : cases) {
    CAPTURE(c.in);
    CHECK(RoundScreenBounds(Vec2f(c.in, 0)).x == c.out);
  }
  // NaN is unequal to itself, so it cannot go through the equality check of the table.
  CHECK(std::isnan(RoundScreenBounds(Vec2f(nan, 1)).x));
  CHECK(std::isinf(RoundScreenBounds(Vec2f(std::numeric_limits<float>::infinity(), 1)).x));
}

TEST_CASE("a rotated label flips when it would read upside down, and reports its rotation") {
  // Rotations are in tenths of a degree. 900 is exactly 90 degrees from bearing 0 and stays; 901
  // is past it, so half a turn is added: 90.1 + 180 = 270.1. With bearing 180 a rotation of 180
  // degrees reads upright and stays. Angles are not wrapped, hence 360 and -90 in the results.
  const struct {
    int32_t rotation;
    float bearing;
    bool flipped;
    float emitted;
  } cases[] = {
      {1800, 0, true, 360},    {900, 0, false, 90},   {901, 0, true, 270.1f},
      {1800, 180, false, 180}, {-900, 0, false, -90},
  };
  for (const auto& c : cases) {
    CAPTURE(c.rotation);
    CAPTURE(c.bearing);
    // A new fixture and candidate for each case, because the flip status persists from pass to
    // pass and the check on the changed flag needs an unflipped start.
    PointFixture f;
    auto op = std::make_shared<LabelRenderOp>();
    op->mutable_point_position()->set_rotation(c.rotation);
    auto candidate = f.Candidate(op);
    bool changed = false;
    REQUIRE(candidate->PrepareLabelingBounds(f.Params(14, c.bearing), std::nullopt, {}, &changed));
    CHECK(candidate->is_flipped() == c.flipped);
    CHECK(changed == c.flipped);  // the first pass starts unflipped
    PlacedLabel label;
    candidate->EmitPlacedLabel({}, {}, label);
    CHECK(label.rotation_angle() == doctest::Approx(c.emitted));
  }
}

TEST_CASE("a label that may not flip is turned upside down in the screen plane") {
  PointFixture f;
  auto op = std::make_shared<LabelRenderOp>();
  op->mutable_point_position()->set_rotation(1800);
  // The same rotation at bearing 0 flips in the test above, where this bit is not set. Here the
  // half turn has to show up in the polygon instead.
  op->set_attributes(0x08);
  auto candidate = f.Candidate(op);
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
  CHECK_FALSE(candidate->is_flipped());
  // Half a turn about the anchor at (50, 40): the 20 x 10 box turns onto itself.
  CHECK(Vertices(candidate->PrimaryGroupBounds()) ==
        std::vector<Vec2f>{{40, 45}, {40, 35}, {60, 35}, {60, 45}});
}

TEST_CASE("the tree is rebuilt for a new integer zoom, not within one") {
  PointFixture f;
  auto candidate = f.Candidate(std::make_shared<LabelRenderOp>());
  // Starts as true so that the check below proves the call writes false, rather than leaving the
  // variable alone.
  bool changed = true;
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14.2f), std::nullopt, {}, &changed));
  CHECK_FALSE(changed);  // the first tree replaces nothing
  CHECK(f.builds == 1);
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14.9f), std::nullopt, {}, &changed));
  CHECK_FALSE(changed);
  CHECK(f.builds == 1);
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(15.0f), std::nullopt, {}, &changed));
  CHECK(changed);
  CHECK(f.builds == 2);
  // Zoom and style are the same as in the pass before, so the third build can come from the icon
  // alone.
  candidate->SetPendingIconReady(true);
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(15.0f), std::nullopt, {}, &changed));
  CHECK(changed);
  CHECK(f.builds == 3);

  CHECK(Vertices(candidate->PrimaryGroupBounds()) ==
        std::vector<Vec2f>{{60, 35}, {60, 45}, {40, 45}, {40, 35}});
  CHECK(candidate->BoundingBox() == Rectangle<Vec2f>(Vec2f(40, 35), Vec2f(60, 45)));
}

TEST_CASE("secondary positions are tried in order after the initial one, then refused") {
  PointFixture f;
  auto op = std::make_shared<LabelRenderOp>();
  op->mutable_secondary()->set_justification(
      static_cast<dive_raved_client::LabelGroup_Justification>(1));
  op->set_secondary_relative_position(
      static_cast<dive_raved_client::LabelRenderOp_TiePointPosition>(9));
  auto candidate = f.Candidate(op);
  const LabelingParams params = f.Params(14);
  REQUIRE_FALSE(candidate->HasBoundsForLabeling());
  // Three positions are on offer: the preferred one passed here, the op's own pair of 1 and 9, and
  // the pair of 3 and 3 from the fixture's style.
  candidate->PrepareLabelingBounds(params, Alignment(21), {}, nullptr);
  // A copy, not a reference, because a later preparation rebuilds the tree and the list is
  // compared with this one afterwards.
  const std::vector<Alignment> list = candidate->secondary_alignments();
  REQUIRE(list.size() == 3);
  // The secondary group starts out hidden. It is switched on before the first position is
  // selected, so that Bounds() reports two regions, primary and secondary.
  candidate->SetSecondaryGroupVisible(true);
  REQUIRE(candidate->SelectFirstCandidate(params, false));
  CHECK(candidate->HasBoundsForLabeling());
  CHECK(candidate->Bounds().size() == 2);
  CHECK(candidate->GetCurrentSecondaryAlignment() == list[0]);
  for (size_t i : {1, 2}) {
    CHECK(candidate->HasAnotherAlternateSecondaryPosition());
    REQUIRE(candidate->TryAlternateSecondaryPosition(params));
    CHECK(candidate->GetCurrentSecondaryAlignment() == list[i]);
  }
  // The search does not wrap round: after the last entry it refuses, and the reset below is what
  // brings back the initial position.
  CHECK_FALSE(candidate->HasAnotherAlternateSecondaryPosition());
  CHECK_FALSE(candidate->TryAlternateSecondaryPosition(params));
  candidate->ResetToInitialSecondaryAlignment(params);
  CHECK(candidate->GetCurrentSecondaryAlignment() == list[0]);

  // A rebuild with the same list keeps the search where it was.
  CHECK(candidate->PrepareLabelingBounds(f.Params(15), Alignment(21), {}, nullptr));
  CHECK(candidate->secondary_alignments() == list);
  CHECK(candidate->GetCurrentSecondaryAlignment() == list[0]);

  PlacedLabel label;
  // A hidden secondary group is still written to the emitted label; the visibility value, not a
  // missing group, tells that it is hidden.
  candidate->SetSecondaryGroupVisible(false);
  candidate->EmitPlacedLabel({}, {}, label);
  CHECK(label.label_visibility() == 2);
  CHECK(label.has_secondary_group());
}

TEST_CASE("projection failures: kept bounds, empty splats, no bounds when facing away") {
  // doctest runs the test case again from the top for each subcase, so flags set on the fixture in
  // one do not reach the next.
  PointFixture f;
  SUBCASE("an unprojectable point keeps the previous bounds") {
    auto candidate = f.Candidate(std::make_shared<LabelRenderOp>());
    REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
    f.projection.project = false;
    // A false result does not mean the label has no bounds: those of the previous pass remain, and
    // HasBoundsForLabeling() still says yes.
    CHECK_FALSE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
    CHECK(candidate->HasBoundsForLabeling());
    CHECK(candidate->BoundingBox() == Rectangle<Vec2f>(Vec2f(40, 35), Vec2f(60, 45)));
  }
  SUBCASE("a splatted label lies flat, and without ground under it has an empty outline") {
    f.world_aligned = true;
    auto candidate = f.Candidate(std::make_shared<LabelRenderOp>());
    REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
    CHECK(Vertices(candidate->PrimaryGroupBounds()) ==
          std::vector<Vec2f>{{60, 35}, {60, 45}, {40, 45}, {40, 35}});
    f.projection.ground = false;
    // Unlike a failed projection of the point, missing ground counts as success. The region exists
    // but has no vertices, so a non-null pointer does not promise an outline.
    CHECK(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
    CHECK(candidate->PrimaryGroupBounds()->NumberOfVertices() == 0);
  }
  SUBCASE("an oriented label follows its rotation and has no bounds facing away") {
    // The components are in the order x, y, z, w, so this is the identity rotation. The corners
    // come out in another order than for a label without an orientation.
    f.orientation = Quatd{0, 0, 0, 1};
    auto facing = f.Candidate(std::make_shared<LabelRenderOp>());
    REQUIRE(facing->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
    CHECK(Vertices(facing->PrimaryGroupBounds()) ==
          std::vector<Vec2f>{{40, 45}, {60, 45}, {60, 35}, {40, 35}});
    PlacedLabel label;
    facing->EmitPlacedLabel({}, {}, label);
    // An oriented label reports its rotation as a quaternion on the anchor, and the plain angle
    // stays unset.
    CHECK(label.anchor_world_position().rotation().quaternion_size() == 4);
    CHECK_FALSE(label.has_rotation_angle());

    f.orientation = Quatd{1, 0, 0, 0};  // half a turn about x: the face points down
    // Needs a candidate of its own, since the first one took its copy of the orientation when it
    // was created.
    auto away = f.Candidate(std::make_shared<LabelRenderOp>());
    CHECK_FALSE(away->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
    CHECK_FALSE(away->HasBoundsForLabeling());
    CHECK(away->Bounds().empty());
  }
  SUBCASE("a NaN projection gives an inverted box, which is not emitted") {
    auto candidate = f.Candidate(std::make_shared<LabelRenderOp>());
    f.projection.nan = true;
    candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr);
    PlacedLabel label;
    candidate->EmitPlacedLabel({}, {}, label);
    // Leaving out the bounds does not drop the label: the rest is still filled in, as the id
    // shows.
    CHECK_FALSE(label.has_screen_space_bounds());
    CHECK(label.id() == 8);
  }
}

TEST_CASE("with perspective scaling, rotated corners are scaled before the anchor is added") {
  PointFixture f;
  f.scaling = static_cast<ViewportUpdate_LabelScalingBehavior>(1);
  f.projection.perspective_scale = 0.5f;
  auto op = std::make_shared<LabelRenderOp>();
  op->mutable_point_position()->set_rotation(900);
  op->set_attributes(0x08);
  auto candidate = f.Candidate(op);
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
  // A quarter turn of (-10, -5)-(10, 5), halved: x in [-2.5, 2.5], y in [-5, 5].
  const vuvizar::Bounds<Vec2f> b = candidate->PrimaryGroupBounds()->BoundingBox();
  // The quarter turn makes the half extents 5 by 10, the scale makes them 2.5 by 5, and the anchor
  // (50, 40) is added last. Scaling after the anchor was added would have centred the box on (25,
  // 20).
  CHECK(b.min == Vec2f(47.5f, 35));
  CHECK(b.max == Vec2f(52.5f, 45));
}

TEST_CASE("alternate representations share the placed-label id; a missing tag is an error") {
  PointFixture f;
  auto op = std::make_shared<LabelRenderOp>();
  auto* zooms = op->add_representation_placement_instruction();
  // The placement entry and the alternate representation below carry the same tag, 2, which is
  // also the one asked for.
  zooms->set_representation_tag(2);
  zooms->set_min_zoom_eighths(8);
  op->add_alternate_representation()->set_representation_tag(2);
  auto candidate = f.Candidate(op);
  int next = 20;
  auto alternate =
      candidate->CreateAlternateRepresentation(2, [&] { return LabelCandidateId(next++); });
  REQUIRE(alternate.ok());
  CHECK((*alternate)->GetId() == LabelCandidateId(20));
  // The alternate gets a new candidate id from the callback but names the original, id 3, as its
  // primary. Sharing placed-label id 8 marks both as forms of one label.
  CHECK((*alternate)->GetPrimaryRepresentationId() == LabelCandidateId(3));
  CHECK((*alternate)->GetPlacedLabelId() == PlacedLabelId(8));
  CHECK((*alternate)->IsMultiRepresentation());
  auto missing =
      candidate->CreateAlternateRepresentation(7, [&] { return LabelCandidateId(next++); });
  CHECK(missing.status().message() == "Failed to find alternate representation for tag 7");
}

TEST_CASE("drape keys: a map point by its Mercator place, an Earth-centred one with its height") {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kEquatorAt90East = 6378137.0 + 10;  // 10 m above latitude 0, longitude 90
  // Key angles are degrees times 10^7 and heights are metres times 100, so 10 m is 1000. A map is
  // 2^30 units wide: 2^28 units east is a quarter of 360 degrees, and 2^28 units north is latitude
  // 66.5132604 in Mercator. In the Y-up rows north is -z and height is y. Map points get no height
  // in their key, even when they have one.
  const struct Case {
    const char* name;
    bool map_point;   // an absolute position; else local coordinates
    int snap;         // snap strategy; -1: a projection of strategy 1 instead
    bool ecef_field;  // geometry description field 3 present
    bool y_up;
    bool keys_from_ecef;  // options field 55
    Vec3d p;
    bool made;
    int32_t lat_e7, lng_e7;
    std::optional<int32_t> altitude_centi;
  } cases[] = {
      {"map point", true, 1, false, false, true, {1 << 28, 0, 0}, true, 0, 900000000, {}},
      {"map point north", true, 1, false, false, true, {0, 1 << 28, 5}, true, 665132604, 0, {}},
      {"map point, Y-up", true, 1, false, true, true, {0, 5, -(1 << 28)}, true, 665132604, 0, {}},
      {"no snap strategy", true, 0, false, false, true, {1 << 28, 0, 0}, false, 0, 0, {}},
      {"map point off the map", true, 1, false, false, true, {kNaN, 0, 0}, false, 0, 0, {}},
      {"local point",
       false,
       -1,
       false,
       false,
       true,
       {0, kEquatorAt90East, 0},
       true,
       0,
       900000000,
       1000},
      {"Earth-centred, no height",
       false,
       1,
       true,
       false,
       true,
       {0, kEquatorAt90East, 0},
       true,
       0,
       900000000,
       {}},
      {"Earth-centred keys off",
       false,
       1,
       true,
       false,
       false,
       {0, kEquatorAt90East, 0},
       true,
       0,
       900000000,
       1000},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LabelerOptions options;
    // The height is left out of an Earth-centred key when this option is on and the op has the
    // Earth-centred field. With either one missing, the last two local rows and the plain local
    // row show the height kept or dropped accordingly.
    options.set_ecef_drape_keys(c.keys_from_ecef);
    if (c.y_up) {
      options.set_unpacker_coordinate_frame(
          LabelerOptions_UnpackerCoordinateFrame_UNPACKER_COORDINATE_FRAME_2);
    }
    auto op = std::make_shared<LabelRenderOp>();
    if (c.map_point) op->mutable_point_position();
    if (!c.map_point) {
      // Presence is what counts here: the key is worked out from the position given to the op
      // facts, not from the values 1, 2 and 3.
      for (float v : {1.0f, 2.0f, 3.0f}) op->mutable_geometry_description()->add_local_point_xyz(v);
    }
    if (c.ecef_field) op->mutable_geometry_description()->add_ecef_point_xyz(1);
    // Strategy 0 still creates the snap message, which shows that a message without a strategy
    // does not make a label draped.
    if (c.snap >= 0) {
      op->mutable_geometry_snap_parameters()->set_strategy(
          static_cast<dive_raved_client::GeometrySnapParameters_Strategy>(c.snap));
      op->mutable_geometry_snap_parameters()->set_data(
          static_cast<dive_raved_client::GeometrySnapParameters_Data>(2));
    } else {
      op->mutable_geometry_projection_parameters()->set_strategy(
          static_cast<dive_raved_client::GeometryProjectionParameters_Strategy>(1));
    }
    RenderOpInfo::Params p;
    p.primary_group = &op->primary();
    p.label_render_op = op;
    p.position = c.p;
    p.label_candidate_bundle_id = kBundle;
    const std::unique_ptr<DrapeState> state =
        PointLabelCandidate::CreateDrapeState(&options, RenderOpInfo(std::move(p)));
    // Must stop the test on a mismatch, as the checks below dereference the state.
    REQUIRE((state != nullptr) == c.made);
    if (!c.made) continue;
    CHECK(state->key.lat_e7 == c.lat_e7);
    CHECK(state->key.lng_e7 == c.lng_e7);
    CHECK(state->key.altitude_centi == c.altitude_centi);
    CHECK(state->key.bundle_id == kBundle);
    CHECK(state->key.snap_strategy == (c.snap > 0 ? c.snap : 0));
    CHECK(state->key.snap_data == (c.snap > 0 ? 2 : 0));
    CHECK(state->key.projection_strategy == (c.snap < 0 ? 1 : 0));
    CHECK(state->undraped_world_point == c.p);
    CHECK_FALSE(state->last_drape_value.has_value());
    CHECK_FALSE(state->label_node_needs_update);
  }
}

TEST_CASE("draping moves a label to its answer and lays it out again, past the tolerance only") {
  PointFixture f;
  f.options.set_drape_tolerance(1);
  auto op = std::make_shared<LabelRenderOp>();
  op->mutable_geometry_snap_parameters()->set_strategy(
      static_cast<dive_raved_client::GeometrySnapParameters_Strategy>(1));
  const Vec3d undraped(1 << 28, 0, 0);  // latitude 0, longitude 90
  auto candidate = f.Candidate(op, undraped);
  REQUIRE(candidate->drape_state() != nullptr);
  // Copied from the candidate, so that the answers are filed under exactly the key that Drape
  // looks up.
  const DrapePointKey key = candidate->drape_state()->key;
  DrapePointCache cache;
  cache.RecordAdded(kBundle, key);
  // Plays the host: the key is registered above, a request is drawn for it, and the response
  // carries that request's id so that the cache can match the two.
  auto answer = [&](auto fill) {
    DrapePointResponse r;
    r.set_request_id(cache.NextRequest(key, std::nullopt).request_id());
    fill(r);
    cache.Insert(r);
  };
  auto height = [&](float h) { answer([h](DrapePointResponse& r) { r.set_altitude(h); }); };
  auto point = [&](Vec3d p) {
    answer([p](DrapePointResponse& r) {
      r.mutable_world_point()->set_x(p.x);
      r.mutable_world_point()->set_y(p.y);
      r.mutable_world_point()->set_z(p.z);
    });
  };
  auto where = [&] { return *candidate->GetRenderOpInfo().WorldPointPosition(); };
  // The tolerance is relative: at about 6.4 million metres it allows a few micrometres, so a
  // wrongly applied half metre would fail the check.
  auto earth_y = [&] { return doctest::Approx(where().y).epsilon(1e-12); };

  CHECK_FALSE(candidate->Drape(cache));  // not answered yet
  CHECK(where() == undraped);
  bool changed = false;
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, &changed));
  CHECK(f.builds == 1);

  // The answer takes the label from map coordinates to Earth-centred ones: latitude 0 and
  // longitude 90 lie on the y axis, at the Earth's radius plus the height.
  height(5);
  CHECK(candidate->Drape(cache));
  CHECK(earth_y() == 6378137.0 + 5);
  CHECK(std::abs(where().x) < 1e-6);
  CHECK(candidate->ShouldUpdateLabelNodeForDraping());
  // The zoom is still 14, so the rebuild comes from draping alone. The preparation also uses up
  // the request for a new layout.
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, &changed));
  CHECK(changed);
  CHECK(f.builds == 2);

  height(5.5f);  // within the tolerance of 1
  CHECK(candidate->Drape(cache));
  CHECK(earth_y() == 6378137.0 + 5);
  CHECK_FALSE(candidate->ShouldUpdateLabelNodeForDraping());
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, &changed));
  CHECK_FALSE(changed);
  CHECK(f.builds == 2);

  // Measured against 5, the height last applied, not against the ignored 5.5. The difference of 2
  // exceeds the tolerance of 1.
  height(7);
  CHECK(candidate->Drape(cache));
  CHECK(earth_y() == 6378137.0 + 7);
  // A response with no field set is a real answer, unlike having no response, for which Drape
  // returns false.
  answer([](DrapePointResponse&) {});  // answered: not draped, so back where it started
  CHECK(candidate->Drape(cache));
  CHECK(where() == undraped);
  CHECK(candidate->ShouldUpdateLabelNodeForDraping());

  // A world point has no height: a new point moves the label, the same one does not.
  point({1, 2, 3});
  CHECK(candidate->Drape(cache));
  CHECK(where() == Vec3d(1, 2, 3));
  CHECK(candidate->ShouldUpdateLabelNodeForDraping());
  // No preparation runs between the two calls, so the flag speaks for the latest Drape alone:
  // repeating an answer clears it.
  CHECK(candidate->Drape(cache));
  CHECK_FALSE(candidate->ShouldUpdateLabelNodeForDraping());
  point({4, 5, 6});
  CHECK(candidate->Drape(cache));
  CHECK(where() == Vec3d(4, 5, 6));
  CHECK(candidate->ShouldUpdateLabelNodeForDraping());

  // Answers that are not numbers leave the label where it is.
  height(std::numeric_limits<float>::quiet_NaN());
  // Returns true because an answer exists, even though it is not applied.
  CHECK(candidate->Drape(cache));
  CHECK(where() == Vec3d(4, 5, 6));
  CHECK_FALSE(candidate->ShouldUpdateLabelNodeForDraping());

  // Labels that are not draped are always ready.
  auto plain = f.Candidate(std::make_shared<LabelRenderOp>());
  CHECK(plain->drape_state() == nullptr);
  CHECK(plain->Drape(cache));
  CHECK_FALSE(plain->ShouldUpdateLabelNodeForDraping());
}

TEST_CASE("a height answer in the Y-up frame lands on the Y-up Earth") {
  PointFixture f;
  f.options.set_unpacker_coordinate_frame(
      LabelerOptions_UnpackerCoordinateFrame_UNPACKER_COORDINATE_FRAME_2);
  auto op = std::make_shared<LabelRenderOp>();
  op->mutable_geometry_snap_parameters()->set_strategy(
      static_cast<dive_raved_client::GeometrySnapParameters_Strategy>(1));
  auto candidate = f.Candidate(op, Vec3d(1 << 28, 0, 0));
  REQUIRE(candidate->drape_state() != nullptr);
  // Calls the derivation directly, with no cache; it computes a place and does not move the label.
  // Exact equality holds because the stored point is handed back as it was.
  CHECK(candidate->DeriveDrapePointGeometry(std::monostate()) == Vec3d(1 << 28, 0, 0));
  const Vec3d p = candidate->DeriveDrapePointGeometry(3.0f);
  CHECK(std::abs(p.x) < 1e-6);
  CHECK(std::abs(p.y) < 1e-6);
  // In this frame the Earth-centred y axis becomes -z, so the point at longitude 90 that lies at y
  // = radius + 3 in the other frame is found at z = -(radius + 3).
  CHECK(p.z == doctest::Approx(-(6378137.0 + 3)).epsilon(1e-12));
}

}  // namespace
}  // namespace vuvizar::labeler

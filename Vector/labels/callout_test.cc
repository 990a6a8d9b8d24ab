/*
 * Checks callout placement from ranking a single position up to drawing the chosen picture.
 * RankFixture drives the rank calculator directly, while StrategyFixture runs whole searches
 * through a callout's strategy. In both, the camera, screen rectangle and obstacles live in a
 * shared state, and a new update pass is started with a higher number before a search or a fixture
 * ranking. Later tests hand results to a callout as the labeler would, watching visibility,
 * listeners and caches. The last ones build image labels on Metal and GL and step their fades with
 * a hand-set clock.
 */
#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/callout_rank_calculator.h"
#include "Vector/labels/callout_shared_state.h"
#include "Vector/labels/callout_strategy.h"
#include "Vector/labels/callout_test_util.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/labels/render_image_label.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "base/report_error.h"
#include "platform/foundation/bundle.h"
#include "platform/gles/display.h"
#include "renderer/entity_state.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/time.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <limits>
#include <memory>
#include <vector>

namespace kvt_callout_test {

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2f;
using kvtcore::vector::CalloutImageLabelState;
using kvtcore::vector::CalloutRankCalculator;
using kvtcore::vector::CalloutSharedState;
using kvtcore::vector::RenderCalloutParams;
using kvtcore::vector::RenderImageLabel;
using StrategyResult = CalloutStrategy::StrategyResult;

// Makes a label with no camera and no entity resources. That is enough for tests that only set and
// read its state; the tests that expect a quad create theirs with both.
std::shared_ptr<RenderImageLabel> ImageLabel() {
  return RenderImageLabel::CreateLabel(nullptr, nullptr, nullptr);
}

// The arrow fills the low byte and the two flags take the bits 0x100 and 0x200, so arrow 3 with
// both flags set gives 0x303. The ground point is not part of the number.
TEST_CASE("a label's image identifier packs the arrow and the size and variant flags") {
  CalloutImageLabelState state;
  state.arrow_position = 3;
  state.small_size = true;
  state.variant = true;
  state.ground_point = Point2D(7, 9);
  CHECK(state.LabelImageIdentifier() == 0x303);

  // The way back needs two things from the label: the identifier yields the arrow and flags, and
  // the ground position yields the point. Both have to be set before CreateFromLabel can restore
  // the whole state.
  auto label = ImageLabel();
  label->set_image_identifier(state.LabelImageIdentifier());
  kvtcore::model::AbsolutePosition position;
  position.position = Point2D(7, 9);
  label->set_ground_position(position);
  const CalloutImageLabelState back = CalloutImageLabelState::CreateFromLabel(*label);
  CHECK(back.valid);
  CHECK(back.arrow_position == 3);
  CHECK(back.small_size);
  CHECK(back.variant);
  CHECK_FALSE(back.third_flag);
  CHECK(back.ground_point == Point2D(7, 9));

  // Validity hangs on the low byte: 0x106 holds arrow 6 and 0xFF holds arrow 255, both past the
  // last arrow, 5. 0x405 holds arrow 5 and stays valid even with a higher bit set.
  struct Case {
    int32_t identifier;
    bool valid;
  };
  // The invalid identifier, and arrows the callout has no picture for.
  for (const Case& c :
       {Case{-1, false}, Case{0x106, false}, Case{0xFF, false}, Case{0x405, true}}) {
    CAPTURE(c.identifier);
    label->set_image_identifier(c.identifier);
    const CalloutImageLabelState read = CalloutImageLabelState::CreateFromLabel(*label);
    CHECK(read.valid == c.valid);
    // An unreadable identifier does not leave its bad arrow in the state: the arrow falls back to
    // 2, so callers must test `valid` and not the arrow.
    if (!c.valid) CHECK(read.arrow_position == 2);
  }
}

// The margin keeps a callout from hopping between places of nearly equal rank. Lower is better:
// against a held 100, a candidate of 49 wins by 51 and is taken, while 50 wins by exactly 50 and
// is not.
TEST_CASE("a candidate must beat a held placeable rank by more than 50") {
  struct Case {
    int32_t held, candidate;
    bool accepted;
  };
  // From 1000 upward the held rank is a failure, so the margin no longer applies: 999 replaces
  // 1000 although it is better by only 1. A candidate of 1000 is itself a failure and replaces
  // nothing.
  for (const Case& c : {Case{40, 0, false}, Case{100, 49, true}, Case{100, 50, false},
                        Case{1000, 999, true}, Case{1000, 1000, false}, Case{1005, 999, true}}) {
    CAPTURE(c.held);
    CAPTURE(c.candidate);
    CHECK(CalloutStrategy::AcceptsCandidate(c.held, c.candidate) == c.accepted);
  }
  // The result covers only arrows 0 to 3, in ascending order, although arrows 4 and 5 are also
  // valid for pictures.
  CHECK(MakeStrategy()->AllArrowPositionsExcept(1) == std::vector<CalloutArrowPosition>{0, 2, 3});
}

// 999 is the last rank that counts as placed, and 1000 is the first failure code. Numbers without
// a code, such as 1010 or the negative -1, give "Unknown" instead of failing.
TEST_CASE("rank codes have names") {
  struct Case {
    int32_t rank;
    const char* name;
  };
  for (const Case& c :
       {Case{0, "Placed, rank: 0"}, Case{999, "Placed, rank: 999"}, Case{1000, "BadRank"},
        Case{1001, "GroundPositionOutOfScreenBounds"}, Case{1002, "OverlapsCallouts"},
        Case{1003, "OverlapsExcludedAreas"}, Case{1004, "TooCloseToPolylines"},
        Case{1005, "FrameOutOfScreenBounds"}, Case{1006, "OverlapsMainPolyline"},
        Case{1007, "OverlapsOtherPolylines"}, Case{1010, "Unknown"}, Case{-1, "Unknown"}}) {
    CHECK(CalloutRankCalculator::rankToString(c.rank) == c.name);
  }
}

// Holds one camera and one shared state for direct ranking. The members are declared below the
// functions but are initialised before the constructor body runs, so the first pass can already
// use both.
struct RankFixture {
  RankFixture() {
    state->set_screen_rectangle(Rectangle2f(0, 0, 800, 600));
    state->StartCalloutUpdatePass(1, *camera);
  }
  // Ranks one position in a pass of its own. The pass number is raised before use, so it never
  // repeats the constructor's 1. The protected rectangle is empty, and tests that need a real one
  // call the calculator themselves.
  int32_t Rank(const CalloutOptions& options, CalloutImageLayout layout = BubbleLayout(),
               Point2D point = Point2D(kCenter, kCenter), CalloutArrowPosition arrow = 0) {
    state->StartCalloutUpdatePass(++pass, *camera);
    return CalloutRankCalculator(state)
        .RankForCalloutPosition(point, arrow, layout, *camera, Rectangle2f(0, 0, 0, 0), options,
                                false, false)
        .rank;
  }

  reffed_ptr<kvtcore::vector::Camera> camera = MakeCamera();
  std::shared_ptr<CalloutSharedState> state = std::make_shared<CalloutSharedState>();
  uint32_t pass = 1;
};

TEST_CASE("a placement ranks by what its frame covers") {
  // With the default layout the point lands at pixel (400, 300) and the anchor is (50, 80), so the
  // frame covers x 350 to 450 and y 220 to 300. The obstacles in the subcases are placed against
  // these numbers.
  RankFixture f;
  CalloutOptions options;
  // The bubble sits above the screen's centre, wholly on screen: a perfect place.
  CHECK(f.Rank(options) == 0);
  // At zoom 15 a pixel covers 64 ground units, so 60,000 units is about 937 pixels to the right of
  // the centre, well past the 400 pixels left on that side.
  CHECK(f.Rank(options, BubbleLayout(), Point2D(kCenter + 60000, kCenter)) ==
        CalloutRankCalculator::kGroundPositionOutOfScreenBounds);

  // The frame moved so that its right half leaves the screen (x 750 .. 850).
  CalloutImageLayout half_off = BubbleLayout();
  // With the anchor at 0 the frame starts 350 pixels right of the ground point: 400 + 350 = 750.
  // The point itself stays on screen, so only the frame check can fail.
  half_off.anchor_x = 0;
  half_off.frame_x = 350;
  CHECK(f.Rank(options, half_off) == CalloutRankCalculator::kFrameOutOfScreenBounds);
  // The same frame gets three answers: a failure by default, a placeable 250 when the bounds are
  // relaxed, and 0 when they are ignored. Relaxing turns the lost half into a cost and does not
  // waive it.
  CalloutOptions relaxed;
  relaxed.relaxed_screen_bounds = true;
  CHECK(f.Rank(relaxed, half_off) == 250);
  CalloutOptions ignoring;
  ignoring.ignore_screen_bounds = true;
  CHECK(f.Rank(ignoring, half_off) == 0);

  // doctest runs the test case again from the top for each subcase, so each one begins with a
  // fresh fixture and unchanged options.
  SUBCASE("placemarks under the frame") {
    CalloutOptions placemarks;
    placemarks.rank_placemark_overlap = true;
    struct Case {
      size_t count;
      int32_t rank;
    };
    // Each covered placemark adds 166 and the sum stops at 500: three give 498, and four would
    // give 664 but are held at 500. Placemarks alone therefore never make a place fail.
    for (const Case& c :
         {Case{0, 0}, Case{1, 166}, Case{2, 332}, Case{3, 498}, Case{4, 500}, Case{6, 500}}) {
      CAPTURE(c.count);
      // Inside the bubble, which sits above the point on screen.
      bool ok = false;
      const Point2D inside = f.camera->GetGroundPlaneCoordinatesPx({400, 260}, &ok);
      // All copies share one ground point and still count separately, so the cost depends on the
      // number of placemarks and not on distinct places.
      f.state->set_placemarks(std::vector<Point2D>(c.count, inside));
      CHECK(f.Rank(placemarks) == c.rank);
    }
  }
  SUBCASE("frames placed earlier, excluded areas and the protected square") {
    // Ranks inside the current pass, unlike RankFixture::Rank, which starts a new one. The frame
    // added further down thus belongs to the same pass as the rankings that must notice it.
    auto rank = [&](const CalloutOptions& o, const Rectangle2f& protected_rectangle) {
      return CalloutRankCalculator(f.state)
          .RankForCalloutPosition(Point2D(kCenter, kCenter), 0, BubbleLayout(), *f.camera,
                                  protected_rectangle, o, false, false)
          .rank;
    };
    f.state->set_excluded_areas({Rectangle2f(0, 0, 10, 10)});
    CHECK(f.Rank(options) == 0);
    // This area lies inside the bubble's frame (350 to 450 by 220 to 300), whereas the one before
    // it sat in the screen's corner and cost nothing.
    f.state->set_excluded_areas({Rectangle2f(390, 230, 410, 240)});
    CHECK(f.Rank(options) == CalloutRankCalculator::kOverlapsExcludedAreas);
    // The options build up from here on. The excluded area stays in the state and is merely
    // ignored, so each following check shows the effect of the next obstacle alone.
    options.ignore_excluded_areas = true;
    CHECK(f.Rank(options) == 0);
    const Rectangle2f protected_rectangle(395, 250, 405, 260);
    // The protected rectangle shares its failure code with excluded areas but has its own switch:
    // ignoring excluded areas does not lift it.
    CHECK(rank(options, protected_rectangle) == CalloutRankCalculator::kOverlapsExcludedAreas);
    options.ignore_protected_rectangle = true;
    CHECK(rank(options, protected_rectangle) == 0);
    // Overlaps the bubble only in its corner, x 350 to 360 and y 220 to 230. A partial overlap
    // with an earlier callout is enough to fail.
    f.state->add_callout_screen_frame(Rectangle2f(340, 200, 360, 230));
    CHECK(rank(options, protected_rectangle) == CalloutRankCalculator::kOverlapsCallouts);
    // Forcing outranks even the overlap with another callout, and the rank comes back as a perfect
    // 0, not as a lowered failure.
    options.force_placement = true;
    CHECK(rank(options, protected_rectangle) == 0);
  }
  SUBCASE("routes near the point and under the frame") {
    // One straight route, 1,000 units (about 16 pixels) off the centre. It is some 3,125 pixels
    // long, so it crosses the full width of the screen.
    const auto routes = reffed_ptr<kvtcore::vector::PolylineSpanCalculator>(
        new kvtcore::vector::PolylineSpanCalculator(
            {kvtcore::model::Polyline2D({Point2D(kCenter - 100000, kCenter + 1000),
                                         Point2D(kCenter + 100000, kCenter + 1000)})}),
        kAdoptReference);
    f.state->set_routes(routes, 0);
    CalloutOptions distance;
    // Names the routes whose distance to the ground point is checked. The limit of 30 points is 30
    // x 128 = 3,840 units, and this route is only 1,000 away.
    distance.polyline_indices = {0};
    // 30 points at 128 units a point: the route at 1,000 units is too close.
    CHECK(f.Rank(distance) == CalloutRankCalculator::kTooCloseToPolylines);
    // Any contact with the main route fails; the frame lies above the point, the route
    // through the frame's middle.
    // A frame across the route: the route through the point, the frame centred on it. The
    // failure codes are capped at BadRank in the placement's rank.
    CalloutImageLayout over_route = BubbleLayout();
    // Moves the anchor to the middle of the 80-pixel height, so the frame reaches 40 pixels to
    // both sides of the point and the route runs through it.
    over_route.anchor_y = 40;
    const Point2D on_route(kCenter, kCenter + 1000);
    CHECK(f.Rank(options, over_route, on_route) == CalloutRankCalculator::kBadRank);
    // Spans 40 pixels above and below the screen's centre, so a route 16 pixels off the centre
    // crosses it whichever side it is on.
    const Rectangle2f frame(350, 260, 450, 340);
    const auto ground = [&](const Rectangle2f& r) {
      return kvtcore::vector::GroundFrustumForScreenRect(r, *f.camera);
    };
    // Asked directly because the placement's rank flattens these codes to 1000; only here can
    // overlapping the main route be told from overlapping another.
    CalloutRankCalculator calculator(f.state);
    struct Case {
      int32_t main_index;
      bool relaxed;
      int32_t rank;
    };
    // The same route serves all three cases. With index 0 it is the main one; with -1 there is no
    // main route, so it counts as one of the others, where relaxing turns the failure into a cost
    // of 500.
    for (const Case& c :
         {Case{0, false, CalloutRankCalculator::kOverlapsMainPolyline},
          Case{-1, false, CalloutRankCalculator::kOverlapsOtherPolylines}, Case{-1, true, 500}}) {
      CAPTURE(c.main_index);
      f.state->set_routes(routes, c.main_index);
      f.state->StartCalloutUpdatePass(++f.pass, *f.camera);
      CalloutOptions o;
      o.relaxed_polyline_overlap = c.relaxed;
      CHECK(calculator.RankForPolylineIntersection(false, ground(frame), ground(frame), o) ==
            c.rank);
    }
    // A frame away from every route adds nothing.
    const Rectangle2f clear(0, 0, 100, 80);
    CHECK(calculator.RankForPolylineIntersection(false, ground(clear), ground(clear), options) ==
          0);
  }
}

// Kept at namespace scope because the report hook is a plain function and carries no state of its
// own. A test that uses it must clear it first.
std::vector<std::string> reports;
bool RecordReport(bool, const char*, const char*, long, const char*, const char* message) {
  reports.emplace_back(message);
  return true;
}

TEST_CASE("an arrow outside the six sides is reported and ranked on the frame itself") {
  RankFixture f;
  reports.clear();
  // The hooks are in place only around the one ranking. They are reset before the list is
  // compared, so reports from later tests do not end up in it.
  KVTx_base::SetReportHooks({&RecordReport, nullptr});
  CHECK(f.Rank(CalloutOptions(), BubbleLayout(), Point2D(kCenter, kCenter), 9) == 0);
  KVTx_base::SetReportHooks({});
  CHECK(reports == std::vector<std::string>{"Unexpected arrow position: 9"});
}

// Runs a strategy's whole search for a callout. The content source, model and shared state are
// reachable from the tests, which change them between searches to see how the next result differs.
struct StrategyFixture {
  // Each call builds a new strategy and stores it in the fixture, so `strategy` and its search
  // counter belong to the callout made last.
  std::shared_ptr<KVTCallout> Callout(CalloutOptions options = {}) {
    strategy = MakeStrategy(std::move(options));
    return KVTCallout::initWithContentSource(content, strategy, model);
  }
  // Searches in a new pass and asks the strategy the callout holds, so an older callout can still
  // be searched after a newer one is made. By default no earlier label state is given to start
  // from.
  StrategyResult Find(const std::shared_ptr<KVTCallout>& callout,
                      CalloutImageLabelState state = CalloutImageLabelState::CreateInvalidState()) {
    shared->StartCalloutUpdatePass(++pass, *params.camera);
    return callout->strategy()->FindCalloutPosition(callout, state, CalloutRankCalculator(shared),
                                                    shared, &params);
  }

  std::shared_ptr<TestContentSource> content = std::make_shared<TestContentSource>();
  std::shared_ptr<TestModel> model = std::make_shared<TestModel>();
  reffed_ptr<TestStrategy> strategy;
  std::shared_ptr<CalloutSharedState> shared = std::make_shared<CalloutSharedState>();
  RenderCalloutParams params;
  uint32_t pass = 0;

  StrategyFixture() {
    params.camera = MakeCamera();
    // The screen rectangle has to match the 800 x 600 pixels of the test camera, or the bounds
    // checks would measure against another screen.
    shared->set_screen_rectangle(Rectangle2f(0, 0, 800, 600));
  }
};

TEST_CASE("a strategy places a visible callout and hides the rest") {
  StrategyFixture f;
  auto callout = f.Callout();
  StrategyResult placed = f.Find(callout);
  CHECK(placed.valid);
  CHECK(placed.rank == 0);
  CHECK(placed.ground_point == Point2D(kCenter, kCenter));
  CHECK(placed.arrow_position == 0);
  CHECK(placed.frame == Rectangle2f(350, 220, 450, 300));

  f.content->visible = false;
  const StrategyResult hidden = f.Find(callout);
  CHECK_FALSE(hidden.valid);
  CHECK(hidden.rank == 1000);
  // The count is still 1 from the first search: an invisible callout is turned away before
  // ComputeStrategyResult is reached.
  CHECK(f.strategy->searches == 1);

  CalloutOptions forced;
  // The content is still invisible here, so a valid result shows that forcing overrides visibility
  // as well as rank.
  forced.force_placement = true;
  auto always = f.Callout(forced);
  CHECK(f.Find(always).valid);
}

// A callout that would cover the routes completely is hidden. Sizes are compared on the ground, so
// the outcome depends on zoom as well as on the picture.
TEST_CASE("the hide rule compares the callout's ground size with the routes' extent") {
  StrategyFixture f;
  auto callout = f.Callout();
  SUBCASE("no routes never hide") {
    CHECK(f.Find(callout).valid);
  }
  SUBCASE("routes smaller than the bubble on the ground hide it") {
    // The bubble is 100 pixels wide, 6,400 units at zoom 15.
    f.shared->set_routes(
        reffed_ptr<kvtcore::vector::PolylineSpanCalculator>(
            new kvtcore::vector::PolylineSpanCalculator({kvtcore::model::Polyline2D(
                {Point2D(kCenter, kCenter + 100), Point2D(kCenter + 3000, kCenter + 3100)})}),
            kAdoptReference),
        -1);
    CHECK_FALSE(f.Find(callout).valid);
    // The routes span 3,000 x 3,000 units against the bubble's 6,400, and the callout is rejected
    // before any search starts.
    CHECK(f.strategy->searches == 0);
  }
  // This route is 1,000 units wide, also less than the bubble, but all its points share one y. The
  // bounds have no height and count as empty, so the size rule does not apply.
  SUBCASE("routes along one line have empty bounds and never hide") {
    f.shared->set_routes(
        reffed_ptr<kvtcore::vector::PolylineSpanCalculator>(
            new kvtcore::vector::PolylineSpanCalculator({kvtcore::model::Polyline2D(
                {Point2D(kCenter, kCenter + 100000), Point2D(kCenter + 1000, kCenter + 100000)})}),
            kAdoptReference),
        -1);
    CHECK(f.Find(callout).valid);
  }
}

// Zoom 14 itself still gets the small picture, and 14.5 the large one. The search density changes
// with it, from 20 to 2.
TEST_CASE("the small picture is used up to zoom 14") {
  struct Case {
    float zoom;
    bool small;
    int32_t density;
  };
  for (const Case& c : {Case{14, true, 20}, Case{14.5f, false, 2}, Case{10, true, 20}}) {
    CAPTURE(c.zoom);
    // A new fixture for each zoom, so no layout cached for one picture size is carried into the
    // next case.
    StrategyFixture f;
    f.params.camera = MakeCamera(c.zoom);
    auto callout = f.Callout();
    const auto params = f.strategy->ConfigureParamsAndViewportBehavior(
        callout, CalloutImageLabelState(), CalloutRankCalculator(f.shared), f.shared, &f.params);
    CHECK(params.small_size == c.small);
    CHECK(params.search_density == c.density);
    CHECK(f.Find(callout).small_size == c.small);
  }
}

// Comparisons such as "at most 14" are false for NaN, which agrees with the large picture being
// reported. The rank must be a failure, so nothing is placed from meaningless coordinates.
TEST_CASE("a camera without a finite zoom places nothing and does not crash") {
  StrategyFixture f;
  f.params.camera = MakeCamera(std::numeric_limits<float>::quiet_NaN());
  auto callout = f.Callout();
  const StrategyResult result = f.Find(callout);
  CHECK(result.rank >= 1000);
  CHECK_FALSE(result.small_size);
}

// A callout with a dependent takes that callout's rank less one, here 10 - 1 = 9. With neither a
// dependent nor a model rank it gets 32766, one below the largest int16_t.
TEST_CASE("a callout's rank follows its dependent, else its model") {
  auto content = std::make_shared<TestContentSource>();
  auto ranked = std::make_shared<TestModel>();
  ranked->model_rank = 10;
  auto plain = std::make_shared<TestModel>();
  const auto parent = KVTCallout::initWithContentSource(content, MakeStrategy(), ranked);
  CHECK(parent->rank() == 10);
  CHECK(KVTCallout::initWithContentSource(content, MakeStrategy(), plain, parent)->rank() == 9);
  CHECK(KVTCallout::initWithContentSource(content, MakeStrategy(), plain)->rank() == 32766);
}

TEST_CASE("a callout whose dependent is not placed is not visible") {
  auto content = std::make_shared<TestContentSource>();
  auto model = std::make_shared<TestModel>();
  const auto parent = KVTCallout::initWithContentSource(content, MakeStrategy(), model);
  const auto child = KVTCallout::initWithContentSource(content, MakeStrategy(), model, parent);
  // The content is visible already; the child waits only because its parent has no valid result
  // yet.
  CHECK_FALSE(child->isVisible());
  StrategyResult placed;
  placed.valid = true;
  placed.rank = 0;
  parent->labelerDidFinishWithStrategyResult(placed);
  CHECK(child->isVisible());
  // Both callouts share this content source. The child goes invisible at once, without a new
  // result being delivered, so visibility is worked out when asked.
  content->visible = false;
  CHECK_FALSE(child->isVisible());
}

class CountingListener : public KVTCalloutListener {
 public:
  void calloutDidChangeLastStrategyResult(KVTCallout*, const StrategyResult& r) override {
    // Stores a copy, so a test can change and resend the same result object without altering what
    // was recorded.
    results.push_back(r);
  }
  std::vector<StrategyResult> results;
};

TEST_CASE("listeners hear of results that change more than their frames") {
  auto callout = KVTCallout::initWithContentSource(std::make_shared<TestContentSource>(),
                                                   MakeStrategy(), std::make_shared<TestModel>());
  auto listener = std::make_shared<CountingListener>();
  callout->addListener(listener);
  // A null listener must do no harm: the deliveries below still have to reach the real one.
  callout->addListener(nullptr);
  StrategyResult result;
  result.valid = true;
  result.rank = 5;
  callout->labelerDidFinishWithStrategyResult(result);
  CHECK(listener->results.size() == 1);
  // A frame moves whenever the map does, so a change in the frame alone is not announced; a
  // changed flag such as `variant` is.
  result.frame = Rectangle2f(1, 2, 3, 4);
  callout->labelerDidFinishWithStrategyResult(result);
  CHECK(listener->results.size() == 1);
  result.variant = true;
  callout->labelerDidFinishWithStrategyResult(result);
  CHECK(listener->results.size() == 2);
  callout->removeListener(listener);
  result.rank = 6;
  callout->labelerDidFinishWithStrategyResult(result);
  CHECK(listener->results.size() == 2);
  // The sixth rank was stored although no listener was left to hear of it. The type comes from the
  // test model, and its missing description prints as N/A.
  CHECK(callout->debugDescription().find(", type: 4, description: N/A, visible: YES, rank: "
                                         "Placed, rank: 6") != std::string::npos);
}

// Covers both sides of the valid range 0 to 5. A result that claims to be valid with such an arrow
// is not stored as given but replaced by a hidden one of rank 1000.
TEST_CASE("arrows outside the six sides have no picture and make a hidden result") {
  auto content = std::make_shared<TestContentSource>();
  auto callout =
      KVTCallout::initWithContentSource(content, MakeStrategy(), std::make_shared<TestModel>());
  for (CalloutArrowPosition arrow : {-1, 6, 255}) {
    CAPTURE(arrow);
    CHECK(callout->layoutForArrowPosition(arrow, 15, false, nullptr, nullptr) ==
          CalloutImageLayout());
    CHECK(callout->rendererImageDataWithArrowPosition(arrow, 15, false, nullptr, nullptr) ==
          nullptr);
    CHECK_FALSE(callout->isImageValidForPosition(arrow, false));
    StrategyResult claimed;
    claimed.valid = true;
    claimed.rank = 0;
    claimed.arrow_position = arrow;
    callout->labelerDidFinishWithStrategyResult(claimed);
    CHECK_FALSE(callout->lastStrategyResult().valid);
    CHECK(callout->lastStrategyResult().rank == 1000);
  }
  // The range check comes before the content source, so hosts are never asked for an arrow they
  // cannot draw.
  CHECK(content->layouts_asked == 0);
  CHECK(content->images_asked == 0);
}

TEST_CASE("pictures and layouts are cached per arrow and size until the content changes") {
  auto content = std::make_shared<TestContentSource>();
  auto callout =
      KVTCallout::initWithContentSource(content, MakeStrategy(), std::make_shared<TestModel>());
  // Asking about validity does not draw: before the first request there is simply no valid image.
  CHECK_FALSE(callout->isImageValidForPosition(5, true));
  const auto image = callout->rendererImageDataWithArrowPosition(5, 15, true, nullptr, nullptr);
  REQUIRE(image != nullptr);
  CHECK(image->GetWidth() == 100);
  // The same pointer comes back, so the second request is served from the cache. The large picture
  // of the same arrow is a separate entry and is still missing.
  CHECK(callout->rendererImageDataWithArrowPosition(5, 15, true, nullptr, nullptr) == image);
  CHECK(callout->isImageValidForPosition(5, true));
  CHECK_FALSE(callout->isImageValidForPosition(5, false));
  callout->layoutForArrowPosition(1, 15, false, nullptr, nullptr);
  callout->layoutForArrowPosition(1, 15, false, nullptr, nullptr);
  CHECK(content->images_asked == 1);
  CHECK(content->layouts_asked == 1);

  // Stands for content that changed after it was last drawn. The cached picture stops being valid
  // and the next layout request goes to the source again, raising its count to 2.
  content->rendered = false;
  CHECK_FALSE(callout->isImageValidForPosition(5, true));
  callout->layoutForArrowPosition(1, 15, false, nullptr, nullptr);
  CHECK(content->layouts_asked == 2);
}

TEST_CASE("an image label's quad puts the anchor on the ground point") {
  // Coordinates are relative to the ground point with y up. The right edge is 100 - 50 = 50, the
  // left -50, the top 40 and the bottom 40 - 40 = 0. The texture's v runs the other way, 0 at the
  // top.
  const auto corners = RenderImageLabel::QuadVertices(100, 40, {50, 40});
  using V = RenderImageLabel::QuadVertex;
  CHECK(corners[0] == V{50, 40, 1, 0});
  CHECK(corners[1] == V{-50, 40, 0, 0});
  CHECK(corners[2] == V{50, 0, 1, 1});
  CHECK(corners[3] == V{-50, 0, 0, 1});
}

TEST_CASE("an image label updates for its picture, anchor and place, not its identifier") {
  auto label = ImageLabel();
  const auto camera = MakeCamera();
  CHECK(label->label_type() == 2);
  CHECK(label->GetIconsPassID() == 43);
  // Without a picture nothing is drawn, and the label is not stable.
  CHECK_FALSE(label->PrepareToDraw(nullptr, *camera, true, nullptr));
  CHECK(label->entity_count() == 0);
  CHECK_FALSE(label->IsStable());

  // Taking the flag also clears it, which is why needs_to_update is false below after the
  // identifier and screen rectangle change. Neither of those alters the quad, so neither may cause
  // a rebuild.
  CHECK(label->TakeNeedsToUpdate());
  label->set_image_identifier(0x102);
  label->set_screen_rectangle(Rectangle2f(1, 1, 5, 5));
  CHECK_FALSE(label->needs_to_update());
  label->set_image_anchor_point({3, 4});
  CHECK(label->TakeNeedsToUpdate());
  label->set_ground_position(kvtcore::model::AbsolutePosition());
  CHECK(label->TakeNeedsToUpdate());
  label->set_image_data(kvtcore::renderer::ios::CGImageImageData::CreateFromCGImage(
      kvt_atlas_test::SolidImage(4, 4, 1, 2, 3), kvtcore::renderer::ios::kFormatConversionNone,
      false));
  CHECK(label->has_image_data());
  CHECK(label->TakeNeedsToUpdate());

  // A hidden label is never hit; a shown one is hit where its frame is.
  CHECK(label->IsHitByTap(Rectangle2f(4, 4, 6, 6)));
  CHECK_FALSE(label->IsHitByTap(Rectangle2f(6, 6, 8, 8)));
  label->set_should_hide(true);
  CHECK_FALSE(label->IsHitByTap(Rectangle2f(4, 4, 6, 6)));
  // Hiding affects only hits: the label keeps its bounds, which come from the screen rectangle set
  // earlier.
  REQUIRE(label->Bounds().size() == 1);
  CHECK(label->BoundingBox() == Rectangle2f(1, 1, 5, 5));
}

TEST_CASE("an image label's quad is built on Metal and placed at its ground point") {
  // Locals are destroyed in reverse order, so the registry, declared first, outlives the resources
  // and labels made under it. The resource bundle has to be injected before those resources are
  // created.
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  kvtcore::renderer::ReportRecorder reports;
  const auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto camera = MakeCamera();
  auto label = RenderImageLabel::CreateLabel(nullptr, camera.get(), resources);
  label->set_image_data(kvtcore::renderer::ios::CGImageImageData::CreateFromCGImage(
      kvt_atlas_test::SolidImage(100, 40, 1, 2, 3), kvtcore::renderer::ios::kFormatConversionNone,
      false));
  label->set_image_anchor_point({50, 40});
  kvtcore::model::AbsolutePosition at_center;
  at_center.position = Point2D(kCenter, kCenter);
  label->set_ground_position(at_center);

  CHECK(label->PrepareToDraw(nullptr, *camera, false, nullptr));
  REQUIRE(label->entity_count() == 1);
  const auto& entity = label->entities()[0];
  CHECK(entity->DrawsInScreenPlane());
  // The screen's centre, 400 x 300 pixels, with y turned up.
  const auto transform = entity->Transform();
  CHECK(transform(0, 3) == doctest::Approx(400));
  CHECK(transform(1, 3) == doctest::Approx(-300));
  CHECK(label->IsStable());
  // A still frame changes nothing; a hidden label draws nothing.
  CHECK_FALSE(label->PrepareToDraw(nullptr, *camera, false, nullptr));
  // The quad already exists at this point, yet hiding alone is enough for the label to ask for no
  // redraw.
  label->set_should_hide(true);
  CHECK_FALSE(label->PrepareToDraw(nullptr, *camera, true, nullptr));
}

// A clock the test moves by hand, in seconds, so fades can be checked at exact moments without
// waiting.
class FakeTime : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

TEST_CASE(
    "the placed-label renderer fades callouts in, fades hidden ones out and then drops them") {
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  kvtcore::renderer::ReportRecorder reports;
  const auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto camera = MakeCamera();
  // Declared before the renderer that receives its address, so it is still alive when the renderer
  // is destroyed.
  FakeTime time;
  kvtcore::vector::PlacedLabelRenderer renderer{nullptr, resources, camera, &time};
  const auto make_label = [&] {
    auto label = RenderImageLabel::CreateLabel(nullptr, camera.get(), resources);
    label->set_image_data(kvtcore::renderer::ios::CGImageImageData::CreateFromCGImage(
        kvt_atlas_test::SolidImage(8, 8, 1, 2, 3), kvtcore::renderer::ios::kFormatConversionNone,
        false));
    kvtcore::model::AbsolutePosition at_center;
    at_center.position = Point2D(kCenter, kCenter);
    label->set_ground_position(at_center);
    return label;
  };
  const auto label = make_label();
  // The quad's own opacity, which is what the fade must reach.
  const auto quad_fade = [&] {
    REQUIRE(label->entity_count() == 1);
    auto* metal = dynamic_cast<kvtcore::renderer::MetalEntity*>(label->entities()[0].get());
    REQUIRE(metal != nullptr);
    auto uniforms = std::dynamic_pointer_cast<kvtcore::renderer::MetalFadeUniformState>(
        metal->UniformState(RenderImageLabel::kIconsPass));
    REQUIRE(uniforms != nullptr);
    return uniforms->fade;
  };
  // A second callout under a held key is dropped.
  renderer.AddCallouts({label, label});
  CHECK(renderer.callouts().size() == 1);

  struct Frame {
    double now;
    float fade;
    kvtcore::vector::LabelRendererUpdateStatus status;
  };
  const auto play = [&](std::initializer_list<Frame> frames) {
    for (const Frame& frame : frames) {
      time.now = frame.now;
      CAPTURE(frame.now);
      CHECK(renderer.PrepareToDraw(false) == frame.status);
      CHECK(quad_fade() == doctest::Approx(frame.fade));
    }
  };
  // Fading in takes half a second: 0.5 at a quarter second and 1 at half. The status is 3 while
  // frames still change something and 0 once the label has settled.
  play({{100, 0, 3}, {100.25, 0.5, 3}, {100.5, 1, 3}, {100.6, 1, 0}});

  // Hidden by the labeling thread: it fades out, then leaves with its quad.
  label->set_should_hide(true);
  // The first two frames still show the quad at 1 with status 0; the change appears at 101.25 and
  // reaches 0 at 101.5.
  play({{101, 1, 0}, {101.1, 1, 0}, {101.25, 0.5, 3}, {101.5, 0, 3}});
  // At zero opacity the callout is still held. It is removed on the next frame, which again
  // reports 3 because the picture changed, and that frame is run outside `play` because the quad
  // is gone.
  CHECK(renderer.callouts().size() == 1);
  time.now = 101.6;
  CHECK(renderer.PrepareToDraw(false) == 3);
  CHECK(renderer.callouts().empty());

  // An update replaces a callout without any fade.
  const auto shown = make_label();
  renderer.UpdateCallouts({shown});
  // The alpha is 1 before any frame has been prepared, and no time has passed on the clock.
  CHECK(shown->alpha() == 1);
  CHECK(renderer.PrepareToDraw(false) == 3);
}

TEST_CASE("under GL an image label's quad is a vector-map entity with premultiplied blending") {
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  kvtcore::renderer::ReportRecorder reports;
  // The software renderer has to be chosen before the GL context is created on the next line.
  platform::gles::UseSoftwareRendererForTesting();
  kvtcore::renderer::GLTestContext gl;
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
  shared->completeInitialization();
  const auto resources = KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr,
                                                                     nullptr, nullptr, nullptr);
  const auto camera = MakeCamera();
  auto label = RenderImageLabel::CreateLabel(nullptr, camera.get(), resources);
  // Becomes the entity's order within its grade, checked below as 7.
  label->set_rank(7);
  label->set_image_data(kvtcore::renderer::ios::CGImageImageData::CreateFromCGImage(
      kvt_atlas_test::SolidImage(8, 4, 1, 2, 3), kvtcore::renderer::ios::kFormatConversionNone,
      false));
  CHECK(label->PrepareToDraw(nullptr, *camera, false, nullptr));
  REQUIRE(label->entity_count() == 1);
  auto* entity = dynamic_cast<kvtcore::vector::GLVectorMapEntity*>(label->entities()[0].get());
  REQUIRE(entity != nullptr);
  CHECK(entity->DrawsInScreenPlane());
  CHECK(entity->ordering.grade == 0);
  CHECK(entity->ordering.within_grade == 7);
  const auto* shader = dynamic_cast<kvtcore::renderer::AdjustableTextureShaderState*>(
      entity->State(kvtcore::renderer::EntityState::kShaderState, 43).get());
  REQUIRE(shader != nullptr);
  CHECK(shader->alpha() == 1);
  // Required first, because otherwise two null states would compare equal and the blending check
  // would pass without proving anything.
  REQUIRE(shared->premultipliedAlphaBlend() != nullptr);
  CHECK(entity->State(kvtcore::renderer::EntityState::kBlendState, 43) ==
        shared->premultipliedAlphaBlend());
}

}  // namespace kvt_callout_test

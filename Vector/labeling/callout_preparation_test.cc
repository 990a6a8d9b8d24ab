/*
 * Follows callouts from feature to drawn label at three depths. The first tests drive the facade
 * directly: a pass hands it the features, prepares them and reads the queued operations. The next
 * runs the same preparation between two frames of a real labeling behaviour and looks at what the
 * placed-label renderer holds. The last checks what the callout manager files with its provider.
 * No test waits for a labeling thread, so a change to a host takes effect at the next pass or
 * cycle that the test itself runs.
 */
#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/KVTLegacyCalloutManagerImpl.h"
#include "Vector/labeling/callout_labelable_feature.h"
#include "Vector/labeling/categorized_label_provider.h"
#include "Vector/labeling/label_change_op.h"
#include "Vector/labeling/recording_labeler_test_util.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "Vector/labels/callout_shared_state.h"
#include "Vector/labels/callout_test_util.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/labels/render_image_label.h"
#include "tiles/label_source.h"
#include "platform/foundation/thread.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"

#include <doctest/doctest.h>

#include <memory>
#include <vector>

namespace kvtcore::vector::callout_preparation_test {

using kvt_callout_test::kCenter;
using kvt_callout_test::MakeCamera;
using kvt_callout_test::MakeStrategy;
using kvt_callout_test::TestContentSource;
using kvt_callout_test::TestModel;
using kvt_callout_test::TestStrategy;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using model::Point2D;
using Kind = LabelChangeOp::Kind;

// One callout host: content, model and strategy the test steers.
struct Host {
  // The callout is built last because it takes the strategy made just before. It shares content,
  // strategy and model with the host, so a test steers a live callout by changing these members.
  explicit Host(uint64_t identifier, CalloutOptions options = {}) {
    model->identifier = identifier;
    strategy = MakeStrategy(std::move(options));
    callout = KVTCallout::initWithContentSource(content, strategy, model);
  }
  std::shared_ptr<TestContentSource> content = std::make_shared<TestContentSource>();
  std::shared_ptr<TestModel> model = std::make_shared<TestModel>();
  reffed_ptr<TestStrategy> strategy;
  std::shared_ptr<KVTCallout> callout;
};

// A facade with a recording labeler in place of the real one, together with the shared state and
// label source that its features are built on.
struct FacadeFixture {
  FacadeFixture() {
    // The shared state already exists here: default member initializers run before the
    // constructor's body, although the members are declared further down.
    shared->set_screen_rectangle(model::Rectangle2f(0, 0, 800, 600));
    SharedLabelerFacade::Context context;
    context.camera = MakeCamera();
    // The recording state is made once, when the lambda is created, so any labeler the facade asks
    // for writes to the same one.
    facade = SharedLabelerFacade::Make<kvt_labeling_testing::TestFacade>(
        std::move(context), vuvizar::labeler::LabelerOptions(), true,
        [s = std::make_shared<kvt_labeling_testing::RecordingLabeler::Shared>()](
            vuvizar::labeler::LabelerOptions) {
          return std::make_unique<kvt_labeling_testing::RecordingLabeler>(s);
        });
  }
  std::shared_ptr<CalloutLabelableFeature> Feature(const Host& host) {
    // Each call makes a new feature object, even for the same host. Tests that want an update must
    // reuse one feature; tests that want a replacement call this again.
    return std::make_shared<CalloutLabelableFeature>(host.callout, shared, source);
  }
  // One preparation pass over the features; answers the operations it queued.
  std::vector<std::shared_ptr<LabelChangeOp>>
  Pass(const std::vector<std::shared_ptr<CalloutLabelableFeature>>& features) {
    // The order matters: the list must be in place before the preparation reads it, and the
    // operations exist after it. A feature left out of the list counts as gone.
    facade->UpdateCallouts({features.begin(), features.end()});
    facade->PrepareCallouts();
    return facade->GetPendingCalloutOps();
  }

  std::shared_ptr<CalloutSharedState> shared = std::make_shared<CalloutSharedState>();
  std::shared_ptr<LabelSource> source = std::make_shared<LabelSource>("callouts", false);
  std::shared_ptr<kvt_labeling_testing::TestFacade> facade;
};

std::vector<Kind> Kinds(const std::vector<std::shared_ptr<LabelChangeOp>>& ops) {
  std::vector<Kind> kinds;
  for (const auto& op : ops) kinds.push_back(op->kind());
  return kinds;
}

// Null for an empty label as well as for one of another kind. The pointer does not own the label.
RenderImageLabel* Image(const std::shared_ptr<RenderLabel>& label) {
  return dynamic_cast<RenderImageLabel*>(label.get());
}

TEST_CASE("preparing callouts adds new labels, updates changed ones and removes gone ones") {
  FacadeFixture f;
  Host host(5);
  const auto feature = f.Feature(host);

  auto ops = f.Pass({feature});
  REQUIRE(Kinds(ops) == std::vector<Kind>{LabelChangeOp::kLabelChangeOpAdd});
  REQUIRE(ops[0]->labels().size() == 1);
  // Kept as a raw pointer to compare identity in later passes: an update must carry this very
  // label, and the removal must name it.
  RenderImageLabel* label = Image(ops[0]->labels()[0]);
  REQUIRE(label != nullptr);
  CHECK(label->visible());
  CHECK(label->should_fade_in_on_addition());
  CHECK(label->has_image_data());
  CHECK(label->ground_position().position == Point2D(kCenter, kCenter));
  CHECK(label->image_identifier() == 0);
  // Across, 350 to 450 is centred on 400, half of the 800 wide screen; down, 220 to 300 ends at
  // 300, half of its 600 height.
  CHECK(label->screen_rectangle() == model::Rectangle2f(350, 220, 450, 300));
  CHECK(label->labelable_feature() == feature.get());
  CHECK(host.callout->lastStrategyResult().valid);

  // Nothing changed: no operation at all.
  CHECK(f.Pass({feature}).empty());

  // Hidden by its content: an update, without fade.
  host.content->visible = false;
  // The feature and its callout are the same as before, so the label is changed in place instead
  // of being replaced.
  ops = f.Pass({feature});
  REQUIRE(Kinds(ops) == std::vector<Kind>{LabelChangeOp::kLabelChangeOpUpdate});
  CHECK(Image(ops[0]->labels()[0]) == label);
  CHECK(label->should_hide());
  CHECK_FALSE(label->should_fade_in_on_addition());

  // Gone from the list: removed by the label's identity.
  ops = f.Pass({});
  REQUIRE(Kinds(ops) == std::vector<Kind>{LabelChangeOp::kLabelChangeOpRemove});
  // The operation names the label by its address, so it can be matched without holding the label
  // itself.
  CHECK(ops[0]->identifiers() == LabelChangeOp::Identifiers{label});
  CHECK(f.Pass({}).empty());
}

TEST_CASE("a callout with a new feature object fades in only when its identifier is new") {
  FacadeFixture f;
  Host host(5);
  // Makes identifier 5 known to the facade before the cases run.
  f.Pass({f.Feature(host)});
  struct Case {
    uint64_t identifier;
    bool fades_in;
  };
  // The cases share one facade and depend on their order: 5 repeats the identifier of the label
  // just replaced, so there is no fade; 6 then differs from it and fades in.
  for (const Case& c : {Case{5, false}, Case{6, true}}) {
    CAPTURE(c.identifier);
    // Set before the pass because the feature asks the model for its identifier at each call and
    // keeps no copy.
    host.model->identifier = c.identifier;
    const auto ops = f.Pass({f.Feature(host)});
    // The removal comes first, so the new label is in ops[1].
    REQUIRE(Kinds(ops) == std::vector<Kind>{LabelChangeOp::kLabelChangeOpRemove,
                                            LabelChangeOp::kLabelChangeOpAdd});
    CHECK(Image(ops[1]->labels()[0])->should_fade_in_on_addition() == c.fades_in);
  }
}

// The two hosts have different identifiers, 5 and 6, so the vehicle token is what links them.
TEST_CASE("a new feature for the same vehicle starts where the old label was") {
  FacadeFixture f;
  Host first(5);
  first.model->vehicle = "bus 12";
  f.Pass({f.Feature(first)});

  Host second(6);
  second.model->vehicle = "bus 12";
  const Point2D elsewhere(kCenter + 3000, kCenter);
  second.strategy->points = {elsewhere};
  const auto ops = f.Pass({f.Feature(second)});
  REQUIRE(Kinds(ops) ==
          std::vector<Kind>{LabelChangeOp::kLabelChangeOpRemove, LabelChangeOp::kLabelChangeOpAdd});
  // The label begins at the old point while the strategy's result already names the new one, 3000
  // units away: the two are checked apart so that a jump straight to the target would fail.
  CHECK(Image(ops[1]->labels()[0])->ground_position().position == Point2D(kCenter, kCenter));
  CHECK(second.callout->lastStrategyResult().ground_point == elsewhere);
}

// In each case the change must be reported once, either during the movement or after it.
TEST_CASE("while the camera moves, changes wait unless the strategy or hiding allows them") {
  struct Case {
    const char* name;
    bool update_while_moving;
    bool hide;
    bool reported_while_moving;
  };
  for (const Case& c :
       {Case{"held back", false, false, false}, Case{"allowed by the strategy", true, false, true},
        Case{"hidden at once", false, true, true}}) {
    CAPTURE(c.name);
    // A new facade for each case, so that a change held back in one cannot show up in the next.
    FacadeFixture f;
    CalloutOptions options;
    options.update_while_camera_moves = c.update_while_moving;
    Host host(5, options);
    const auto feature = f.Feature(host);
    // The first pass adds the label while the camera is still; the passes after it then deal with
    // an existing label, which is where changes can be held back.
    f.Pass({feature});
    f.facade->SetCameraMoving(true);
    if (c.hide) {
      host.content->visible = false;
    } else {
      host.strategy->points = {Point2D(kCenter + 12800, kCenter)};
      host.strategy->forced_result.reset();
      // The label's own point is tried first: move it out of reach.
      f.shared->set_excluded_areas({model::Rectangle2f(390, 200, 410, 300)});
    }
    const auto moving = f.Pass({feature});
    // Both sides are booleans, so != reads as "reported exactly when expected": for the held-back
    // case, empty is true and the expectation false.
    CHECK(moving.empty() != c.reported_while_moving);
    f.facade->SetCameraMoving(false);
    // Nothing is changed between the two passes but the camera flag, so an operation here can come
    // from the held-back change alone.
    const auto stopped = f.Pass({feature});
    // Whatever was held back is reported by the first pass after the camera stops.
    CHECK(stopped.empty() == c.reported_while_moving);
  }
}

// The labeling behaviour of a map with one callout provider, on a facade whose thread stays
// parked: the test runs the callout preparation itself.
struct BehaviorFixture : FacadeFixture {
  // The placed-label renderer is kept by the fixture as well as given to the behaviour, so the
  // tests can look at what arrived there.
  BehaviorFixture() {
    labels = std::make_shared<PlacedLabelRenderer>();
    behavior = reffed_ptr<SharedLabelingBehavior>(
        new SharedLabelingBehavior(50, facade, labels, nullptr, MakeCamera()), kAdoptReference);
    // The renderer gets the addresses of draw_log and time. Both are declared before it, so they
    // are built earlier and destroyed later than the renderer.
    renderer = std::make_unique<renderer::EntityRenderer>(
        std::make_shared<renderer::testing::FakeCommandBuffer>(&draw_log), &time, false,
        std::vector<std::unique_ptr<renderer::RenderBin>>());
    renderer->AddBehavior(behavior);
    behavior->AddLabelProvider(&provider);
  }
  // Undoes the registrations in reverse order while all members are still alive; the behaviour was
  // given the provider by address.
  ~BehaviorFixture() {
    behavior->RemoveLabelProvider(&provider);
    renderer->RemoveBehavior(behavior);
  }
  void SetCallouts(std::vector<std::shared_ptr<LabelableFeature>> features) {
    provider.callouts = std::move(features);
    // The list alone tells the behaviour nothing: it is the changed state token that makes the
    // next frame fetch the callouts again.
    provider.state->mutate_state();
  }
  // A frame hands the features over, the labeling thread's preparation runs, and the next
  // frame drains its operations into the placed-label renderer.
  void Cycle() {
    renderer->Draw(false, false);
    facade->PrepareCallouts();
    renderer->Draw(false, false);
  }

  kvt_labeling_testing::TestProvider provider;
  std::shared_ptr<PlacedLabelRenderer> labels;
  reffed_ptr<SharedLabelingBehavior> behavior;
  renderer::testing::Log draw_log;
  renderer::testing::FakeTime time;
  std::unique_ptr<renderer::EntityRenderer> renderer;
};

TEST_CASE("a strategy's callout reaches the placed-label renderer as add, update and remove") {
  BehaviorFixture f;
  Host host(5);
  const auto feature = f.Feature(host);
  f.SetCallouts({feature});
  f.Cycle();
  REQUIRE(f.labels->callouts().size() == 1);
  const std::shared_ptr<RenderLabel> shown = f.labels->callouts()[0];
  CHECK(Image(shown)->visible());
  // The lookup by feature must lead to the very label that is drawn, since the callout manager
  // moves labels through such a lookup.
  CHECK(f.behavior->GetRenderedLabelForFeature(feature) == shown);

  host.content->visible = false;
  // SetCallouts is not needed here: the list is unchanged, and the preparation asks the content
  // again by itself.
  f.Cycle();
  // A hidden callout is still held by the renderer; it leaves when its feature does, as the next
  // step shows.
  REQUIRE(f.labels->callouts().size() == 1);
  CHECK(Image(f.labels->callouts()[0])->should_hide());

  f.SetCallouts({});
  f.Cycle();
  CHECK(f.labels->callouts().empty());
  CHECK(f.behavior->GetRenderedLabelForFeature(feature) == nullptr);
}

TEST_CASE("the callout manager files each callout once in the callout category") {
  auto provider = KVTLabelsEntityProviderImpl::initWithStyleTableService(
      nullptr, nullptr, 0, nullptr, nullptr, platform::foundation::Thread::mainThread());
  auto shared = std::make_shared<CalloutSharedState>();
  auto manager = KVTLegacyCalloutManagerImpl::initWithSharedState(shared, provider);
  CHECK(manager->labelSource()->name() == "legacy callout manager");
  // Gathers what the provider holds in its callout lists, so the checks see the filed features and
  // not the manager's own map.
  auto callouts = [&] {
    std::vector<std::shared_ptr<LabelableFeature>> held;
    provider->categorizedLabelProvider()->CollectCalloutLabelableFeatures(
        [&](const auto& list) { held.insert(held.end(), list.begin(), list.end()); });
    return held;
  };
  const auto state = [&] {
    // The token shows whether the provider was touched at all, which an unchanged list of callouts
    // could not.
    return provider->categorizedLabelProvider()->LabelProviderState()->get_state_token();
  };
  Host a(1);
  Host b(2);
  const int32_t before = state();
  // Both calls end with nothing to send, one for an empty list and one for a callout that was
  // never added, so the token must stay the same.
  manager->addCallouts({});
  manager->removeCallouts({b.callout});
  CHECK(state() == before);

  // The same callout is offered three times, twice within one list and once alone; the map lets
  // the first through and one feature is filed.
  manager->addCallouts({a.callout, a.callout});
  manager->addCallout(a.callout);
  REQUIRE(callouts().size() == 1);
  CHECK(callouts()[0] == manager->featureForCallout(a.callout));
  CHECK(callouts()[0]->feature() == a.callout);

  manager->addCallout(b.callout);
  // Removing a after adding b checks that the removal picks out the right feature and leaves the
  // other filed.
  manager->removeCallout(a.callout);
  REQUIRE(callouts().size() == 1);
  CHECK(callouts()[0]->feature() == b.callout);
  // Unknown callouts and callouts without a drawn label are left alone.
  manager->updateCallout(a.callout, Point2D(1, 2), *MakeCamera());
  // Here b is held by the manager, but no frame has drawn it, so the call gets past the map lookup
  // and ends at the missing label.
  manager->updateCallout(b.callout, Point2D(1, 2), *MakeCamera());
}

}  // namespace kvtcore::vector::callout_preparation_test

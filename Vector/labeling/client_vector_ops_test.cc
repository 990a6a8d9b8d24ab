/*
 * Checks how client operations messages are registered, replaced and removed, and what they
 * become: label batches held by the labels provider, and drawn groups held by the behaviour.
 * Registration answers at once, whereas groups and label batches are read only after a frame has
 * been drawn, so the tests draw one between a change and its check. Most tests go through a
 * fixture that joins both providers to a renderer without render bins. The tap target test instead
 * builds a group by hand and reads its handlers' calls after draining the main queue.
 */
#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"
#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/categorized_label_provider.h"
#include "Vector/labeling/client_vector_ops_behavior.h"
#include "Vector/labeling/labeling_services_test_util.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/labels/render_image_label.h"
#include "Vector/overlays/entity_ui_handler_test_util.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform_messages/object_array.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore::vector {

// Gives a group tap targets and labelable features, which only the group's features would
// otherwise make.
struct ClientVectorOpsGroupTestPeer {
  // Writes straight into the group's list and tells no handler, so an item has to be added before
  // the handler change that is meant to announce it.
  static void AddTappableItem(ClientVectorOpsGroup& group,
                              std::shared_ptr<KVTEntityTappableUIItem> item) {
    group.tappable_items_.push_back(std::move(item));
  }
  // The feature enters the group's list only. A test that expects the labels provider to hold it
  // as well must add it there itself.
  static void AddLabelableFeature(ClientVectorOpsGroup& group,
                                  std::shared_ptr<LabelableFeature> feature) {
    group.labelable_features_.push_back(std::move(feature));
  }
};

namespace client_vector_ops_test {

using Ops = ZRCRef<KVTx_LQVCClientVectorOps>;

// Operations with the given groups; a label group carries a little content so that it has
// bytes to convert.
Ops MakeOps(bool label, bool area, bool line = false, int32_t tag = 0) {
  auto ops = KVTx_LQVCClientVectorOps::create();
  if (label) {
    auto group = KVTx_LQVCLabelRenderOpGroup::create();
    group->setGeometryStats(KVTx_LQVCGeometryStats::create());
    ops->setLabelGroup(std::move(group));
  }
  if (area) ops->setAreaGroup(KVTx_LQVCAreaRenderOpGroup::create());
  if (line) ops->setLineGroup(KVTx_LQVCLineRenderOpGroup::create());
  // The tag serves to make messages differ: tags 3 and 4 give unequal messages, while two calls
  // with tag 3 give equal ones. Zero leaves the field unset.
  if (tag != 0) ops->setVertexEncoding(static_cast<LQVCWorldBasedVertexEncoding>(tag));
  return ops;
}

// Only the operations provider is told of the renderer here. A test that needs labels on screen
// introduces the labels provider to the renderer itself and has to part them again before the
// fixture goes.
struct Fixture {
  Fixture() {
    labels = KVTLabelsEntityProviderImpl::initWithStyleTableService(
        nullptr, nullptr, 0, nullptr, nullptr, platform::foundation::Thread::mainThread());
    provider =
        KVTClientVectorOpsEntityProviderImpl::initWithResourceManager(nullptr, nullptr, labels);
    // The list of render bins is empty, so a frame serves to run the behaviours and not to produce
    // pixels.
    renderer = std::make_unique<renderer::EntityRenderer>(
        std::make_shared<renderer::testing::FakeCommandBuffer>(&draw_log), &time, false,
        std::vector<std::unique_ptr<renderer::RenderBin>>());
    provider->didCreateRenderer(renderer.get(), nullptr, nullptr);
  }
  // The destructor's body runs before the members are destroyed, so the provider lets go of the
  // renderer while it still exists.
  ~Fixture() { provider->willDestroyRenderer(renderer.get()); }
  void Frame() { renderer->Draw(false, false); }
  size_t LabelBatches() {
    return labels->categorizedLabelProvider()->GetLabelCandidateBatchesToAddForTesting().size();
  }

  std::shared_ptr<KVTLabelsEntityProviderImpl> labels;
  std::shared_ptr<KVTClientVectorOpsEntityProviderImpl> provider;
  // The renderer is given pointers to the log and the clock. Members are destroyed in reverse
  // order, so both must stay declared ahead of the renderer to outlive it.
  renderer::testing::Log draw_log;
  renderer::testing::FakeTime time;
  std::unique_ptr<renderer::EntityRenderer> renderer;
};

TEST_CASE("registration ids count additions; removal goes by id or by an equal message") {
  Fixture f;
  const Ops a = MakeOps(true, false, false, 3);
  const Ops b = MakeOps(true, false, false, 4);
  const Ops c = MakeOps(true, false, false, 5);
  CHECK(f.provider->addClientVectorOps(a, {}) == std::optional<uint64_t>(0));
  // The overload with a pass configuration draws from the same count: b takes id 1, which is why c
  // gets 2.
  f.provider->addClientVectorOps(b, {}, KVTDefaultClientVectorOpsPassConfiguration());
  CHECK(f.provider->addClientVectorOps(c, {}) == std::optional<uint64_t>(2));
  CHECK(f.provider->registrationIDForOps(b) == std::optional<uint32_t>(1));

  // Id 7 was never given out, so removing it leaves all three registrations in place.
  f.provider->removeClientVectorOpsByRegistrationID(7);
  CHECK(f.provider->registeredOpsCount() == 3);
  f.provider->removeClientVectorOpsByRegistrationID(1);
  CHECK_FALSE(f.provider->registrationIDForOps(b).has_value());
  // An equal copy stands for the message that was added.
  f.provider->removeClientVectorOps(MakeOps(true, false, false, 3));
  CHECK(f.provider->registeredOpsCount() == 1);
  // With ids 0 and 1 gone, c keeps id 2: removal does not renumber what remains.
  CHECK(f.provider->registrationIDForOps(c) == std::optional<uint32_t>(2));
}

TEST_CASE("replacing under an id forgets the old operations") {
  Fixture f;
  const Ops first = MakeOps(true, false, false, 3);
  const Ops second = MakeOps(true, false, false, 4);
  const Ops third = MakeOps(true, false, false, 5);
  const uint64_t id = *f.provider->addClientVectorOps(first, {});
  // Adding returns a 64-bit id while replacing takes a 32-bit one, hence the cast. The new
  // operations take over the id, so the count stays at 1.
  f.provider->replaceClientVectorOps(second, static_cast<uint32_t>(id), {});
  CHECK_FALSE(f.provider->registrationIDForOps(first).has_value());
  CHECK(f.provider->registrationIDForOps(second) == std::optional<uint32_t>(id));
  CHECK(f.provider->registeredOpsCount() == 1);

  // Removing the old operations later must not take the id's entry, which names the new ones.
  f.provider->removeClientVectorOps(first);
  CHECK(f.provider->registrationIDForOps(second) == std::optional<uint32_t>(id));
  // So a later replacement under the id still removes what the id names.
  f.provider->replaceClientVectorOps(third, static_cast<uint32_t>(id), {});
  CHECK_FALSE(f.provider->registrationIDForOps(second).has_value());
  CHECK(f.provider->registrationIDForOps(third) == std::optional<uint32_t>(id));
  f.Frame();
  // Each replacement's removal reached the labels: only the last operations' batch is held.
  CHECK(f.LabelBatches() == 1);
}

TEST_CASE("labels go to the labels provider; only areas or lines make a drawn group") {
  struct Case {
    const char* name;
    bool label, area, line;
    size_t batches, groups;
  };
  for (const Case& c :
       {Case{"label only", true, false, false, 1, 0}, Case{"areas", false, true, false, 0, 1},
        Case{"lines and label", true, false, true, 1, 1},
        Case{"nothing", false, false, false, 0, 0}}) {
    CAPTURE(c.name);
    // A fresh fixture for each case starts both counts from zero.
    Fixture f;
    f.provider->addClientVectorOps(MakeOps(c.label, c.area, c.line), {});
    f.Frame();
    CHECK(f.LabelBatches() == c.batches);
    // The area and line groups made here hold no operations. Their presence in the message is
    // enough for a drawn group, as the next test but two also shows with an area that cannot be
    // decoded.
    CHECK(f.provider->behavior()->groups().size() == c.groups);
  }
}

TEST_CASE("the same message added twice draws twice and one removal takes both") {
  Fixture f;
  const Ops ops = MakeOps(true, true);
  // The calls go to the behaviour directly and so bypass the provider's registration ids.
  auto& behavior = *f.provider->behavior();
  behavior.AddClientVectorOps(ops, {}, KVTDefaultClientVectorOpsPassConfiguration());
  behavior.AddClientVectorOps(ops, {}, KVTDefaultClientVectorOpsPassConfiguration());
  // A null message is ignored: the frame below still finds two groups, not three.
  behavior.AddClientVectorOps(nullptr, {}, {});
  f.Frame();
  CHECK(behavior.groups().size() == 2);
  // The two additions share one message, so its labels are held once although it is drawn twice.
  CHECK(f.LabelBatches() == 1);
  behavior.RemoveClientVectorOps(ops);
  f.Frame();
  CHECK(behavior.groups().empty());
  CHECK(f.LabelBatches() == 0);
}

TEST_CASE("groups survive a renderer's departure and draw again with the next one") {
  Fixture f;
  f.provider->addClientVectorOps(MakeOps(false, true), {});
  f.Frame();
  // This is a copy of the list, so the comparisons below show that the very same group objects
  // stay, rather than equal ones built anew.
  const auto groups = f.provider->behavior()->groups();
  REQUIRE(groups.size() == 1);
  f.provider->willDestroyRenderer(f.renderer.get());
  CHECK(f.provider->behavior()->groups() == groups);
  // This also restores the state the fixture's destructor expects, which parts the provider from
  // the renderer once more.
  f.provider->didCreateRenderer(f.renderer.get(), nullptr, nullptr);
  f.Frame();
  CHECK(f.provider->behavior()->groups() == groups);
  CHECK(f.provider->behavior()->StringValue() == "<ClientVectorOpsBehavior>");
}

TEST_CASE("a group builds its areas, skipping area operations that do not decode") {
  Fixture f;
  auto ops = MakeOps(false, false);
  auto areas = KVTx_LQVCAreaRenderOpGroup::create();
  auto list = ZRCObjectArray::array();
  auto broken = KVTx_LQVCAreaRenderOp::create();
  // The polygon carries no vertices, which makes this the operation that does not decode.
  broken->setPolygon(KVTx_LQVCPolyPolygon::create());
  list->addObject(std::move(broken));
  // The body is empty on purpose: doctest runs the test once for each subcase, and in this run the
  // list keeps just the broken operation.
  SUBCASE("only undecodable operations: no area group") {}
  SUBCASE("with a full-coverage area") {
    auto full = KVTx_LQVCAreaRenderOp::create();
    full->setIsFullCoverage(true);
    list->addObject(std::move(full));
  }
  // Read before the list is moved away on the next line. The count is 2 only in the run that added
  // the full-coverage area.
  const bool decodable = list->count() == 2;
  areas->setAreaOpArray(std::move(list));
  ops->setAreaGroup(std::move(areas));
  f.provider->addClientVectorOps(ops, {});
  f.Frame();
  const auto groups = f.provider->behavior()->groups();
  REQUIRE(groups.size() == 1);
  CHECK(groups[0]->has_areas() == decodable);
  CHECK_FALSE(groups[0]->has_lines());
  CHECK(groups[0]->point_group_count() == 0);
}

// A target that no tap hits and that matches only itself, enough to follow which handler holds it.
class TapItem : public KVTEntityTappableUIItem {
 public:
  KVTEntityTapOrdering tapOrdering() const override { return {}; }
  bool shouldMoveToEndOnTap() const override { return false; }
  bool isHitByTap(const model::WrappedFrustum2D&, const platform::coregraphics::Rect&,
                  platform::coregraphics::Point, const Camera&) override {
    return false;
  }
  void wasTapped() override {}
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override {
    return &other == this;
  }
};

// Several handlers can write to one shared list, so the order of calls across them is recorded
// too. The list is not owned and must outlive the handlers.
class RecordingHandler : public kvt_vector_testing::TappableOnlyUIHandler {
 public:
  explicit RecordingHandler(std::string name, std::vector<std::string>* calls)
      : name_(std::move(name)), calls_(calls) {}
  void addTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&) override {
    calls_->push_back("add to " + name_);
  }
  void removeTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&) override {
    calls_->push_back("remove from " + name_);
  }
  void replaceTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&,
                             const std::shared_ptr<KVTEntityTappableUIItem>&) override {
    calls_->push_back("replace in " + name_);
  }

 private:
  std::string name_;
  std::vector<std::string>* calls_;
};

// Runs what has been dispatched to the main queue so far.
void DrainMain() {
  // The main queue runs its blocks in order, so once this marker has run, everything queued before
  // it has run as well. The time limit turns a stuck queue into a failure instead of a hang.
  bool ran = false;
  platform::dispatch::Queue::main()->async([&] { ran = true; });
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return ran; }, platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
}

TEST_CASE("a group's tap targets follow its handler and are withdrawn when it cleans up") {
  std::vector<std::string> calls;
  const auto first = std::make_shared<RecordingHandler>("first", &calls);
  const auto second = std::make_shared<RecordingHandler>("second", &calls);
  ClientVectorOpsGroup group(MakeOps(false, true), nullptr, {}, {}, {});
  ClientVectorOpsGroupTestPeer::AddTappableItem(group, std::make_shared<TapItem>());

  group.set_entity_ui_handler(first);
  group.set_entity_ui_handler(first);  // the same handler: nothing moves
  group.set_entity_ui_handler(second);
  group.Cleanup(nullptr);
  // Cleaned up, the group has no targets left to move.
  group.set_entity_ui_handler(first);
  group.set_entity_ui_handler({});
  DrainMain();
  // On a change of handler the old one loses the target before the new one gains it. The repeated
  // first handler and the two changes after the cleanup leave no entries.
  CHECK(calls == std::vector<std::string>{"add to first", "remove from first", "add to second",
                                          "remove from second"});
}

TEST_CASE("a group answers the labels shown for its features, and only those") {
  testing::LabelingServices services;
  Fixture f;
  KVTx_base::reffed_ptr<renderer::RenderTarget> target(new renderer::RenderTarget(400, 300, 2, 1),
                                                       KVTx_base::kAdoptReference);
  KVTx_base::reffed_ptr<Camera> camera(
      new Camera(target, CameraPosition(model::Point2D(1 << 29, 1 << 29), 12, 0, 0, 0, 0,
                                        0.5235987901687622, 0, 0)),
      KVTx_base::kAdoptReference);
  // Shared with the labeling behaviour made below, so the test can put labels on screen by hand
  // instead of waiting for labeling to place them.
  const auto placed = std::make_shared<PlacedLabelRenderer>();
  f.labels->setBehaviorMakerForTesting([&](std::shared_ptr<SharedLabelerFacade> facade) {
    return KVTx_base::reffed_ptr<LabelingBehavior>(
        new SharedLabelingBehavior(50, std::move(facade), placed, nullptr, camera),
        KVTx_base::kAdoptReference);
  });
  f.labels->didCreateRenderer(f.renderer.get(), nullptr, camera);
  const Ops ops = MakeOps(false, true);
  f.provider->addClientVectorOps(ops, {});
  f.Frame();
  REQUIRE(f.provider->behavior()->groups().size() == 1);
  const auto shown = std::make_shared<LabelableFeature>();
  const auto not_shown = std::make_shared<LabelableFeature>();
  const auto elsewhere = std::make_shared<LabelableFeature>();
  // The group exists only after the frame above, so its features are added here.
  ClientVectorOpsGroupTestPeer::AddLabelableFeature(*f.provider->behavior()->groups()[0], shown);
  ClientVectorOpsGroupTestPeer::AddLabelableFeature(*f.provider->behavior()->groups()[0],
                                                    not_shown);
  const std::shared_ptr<RenderLabel> label =
      RenderImageLabel::CreateLabel(shown, camera.get(), nullptr);
  // A label of a feature no group holds is not the group's.
  placed->AddCallouts({label, RenderImageLabel::CreateLabel(elsewhere, camera.get(), nullptr)});
  // Of the three features, one is in the group without a label and one has a label without being
  // in the group. Only the one with both is answered.
  CHECK(f.provider->getRenderedLabelsForClientVectorOps(ops) ==
        std::vector<std::shared_ptr<RenderLabel>>{label});
  // This message has the same content as the one drawn, yet it gets no labels. The lookup goes by
  // the message object itself, unlike removal through the provider, which accepts an equal copy.
  CHECK(f.provider->getRenderedLabelsForClientVectorOps(MakeOps(false, true)).empty());
  // The fixture's destructor parts only the operations provider from the renderer, so the labels
  // provider is parted here while the renderer still exists.
  f.labels->willDestroyRenderer(f.renderer.get());
}

TEST_CASE("a group's labelable features leave the labels provider when it cleans up") {
  Fixture f;
  const auto kept = std::make_shared<LabelableFeature>();
  const auto withdrawn = std::make_shared<LabelableFeature>();
  f.labels->addLabelableFeatures({kept, withdrawn});
  const Ops ops = MakeOps(false, true);
  f.provider->addClientVectorOps(ops, {});
  f.Frame();
  REQUIRE(f.provider->behavior()->groups().size() == 1);
  const auto group = f.provider->behavior()->groups()[0];
  ClientVectorOpsGroupTestPeer::AddLabelableFeature(*group, withdrawn);
  // No label is shown for the feature yet; operations no group draws have no labels at all.
  CHECK(f.provider->getRenderedLabelsForClientVectorOps(ops).empty());
  CHECK(f.provider->getRenderedLabelsForClientVectorOps(MakeOps(false, true)).empty());

  auto collected = [&] {
    std::vector<std::shared_ptr<LabelableFeature>> all;
    // The callback receives features in lists and may run more than once, so the results are
    // appended.
    f.labels->categorizedLabelProvider()->CollectLabelableFeatures(
        [&](const std::vector<std::shared_ptr<LabelableFeature>>& features) {
          all.insert(all.end(), features.begin(), features.end());
        });
    return all;
  };
  CHECK(collected().size() == 2);
  f.provider->removeClientVectorOps(ops);
  // The removal reaches the group with this frame, and its cleanup takes away just the feature the
  // group listed. The other one, added to the labels provider alone, stays.
  f.Frame();
  CHECK(collected() == std::vector<std::shared_ptr<LabelableFeature>>{kept});
}

}  // namespace client_vector_ops_test
}  // namespace kvtcore::vector

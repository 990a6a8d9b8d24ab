/*
 * Drives a real engine through its public calls, with a simulated clock and a scripted host, and
 * checks what RunTasks reports and what reaches the host. Inputs are only recorded until a Run, so
 * a test changes something, calls Run and then looks at the effects. The number of entries in
 * placed_updates stands for the number of passes that ran. With inline answers the host replies
 * during the request itself; with kLater the replies queue until AnswerPending, and a further Run
 * is needed to use them. Statuses are compared as plain integers, next to a delay where -1 means
 * that nothing is scheduled.
 */
#include "maps/shared/vuvizar/labeler/internal/labeler_impl.h"
#include "testing/labeler/scripted_labeler_host.h"
#include "util/time/simulated_clock.h"

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace {

using kvt_testing::ScriptedLabelerHost;
using Answers = ScriptedLabelerHost::Answers;

// The two switches leave a part of the viewport unset, so a test can tell a viewport that is
// absent from one that is incomplete. The defaults give a viewport a pass can run with, at zoom
// 14, the level the callout test starts from.
ViewportUpdate Viewport(bool camera = true, bool projection = true) {
  ViewportUpdate v;
  if (camera) {
    v.mutable_camera()->mutable_screen_size()->set_width(400);
    v.mutable_camera()->mutable_screen_size()->set_height(300);
  }
  // Calling the mutable accessor is enough to make the snapshot present; its fields stay at their
  // defaults.
  if (projection) v.mutable_projection_snapshot();
  v.set_zoom(14);
  return v;
}

EpochUpdate Epoch(int32_t epoch) {
  EpochUpdate u;
  u.mutable_epoch_resources_identifier()->set_epoch(epoch);
  return u;
}

// The id travels as the map style, and the engine's style table request carries the same number
// back to the host.
StyleUpdate ConfigSet(int32_t id) {
  StyleUpdate u;
  u.set_map_style(id);
  return u;
}

// One world-positioned label that names its epoch and a style id.
LabelCandidates Batch(int32_t epoch = 7) {
  LabelCandidates m;
  m.mutable_epoch_resources_identifier()->set_epoch(epoch);
  m.set_world_based_vertex_encoding(static_cast<dive_raved_client::WorldBasedVertexEncoding>(1));
  auto* op = m.mutable_label_group()->add_label_op();
  op->set_multi_zoom_style_id(3);
  return m;
}

// Time stands still at 1000 s unless a test advances the clock, so reported delays are exact
// numbers and not approximations.
struct Engine {
  explicit Engine(LabelerOptions options = {}, Answers answers = Answers::kInline)
      : clock(KVTx_corex::FromUnixSeconds(1000)), labeler(std::move(options), &clock),
        host(&labeler, answers) {}

  // Epoch, style and a full viewport: what every pass needs.
  void Ready() {
    // Epoch 7 is also the default of Batch, so the pass and its bundle share one epoch and ask for
    // its resources once. A batch with another epoch would change the request counts the tests
    // rely on.
    labeler.UpdateEpoch(Epoch(7));
    labeler.UpdateStyle(ConfigSet(2));
    labeler.UpdateViewport(Viewport());
  }
  // Unthrottled by default, so a minimum interval does not hold a due pass back; the interval
  // tests pass true.
  RunTasksResponse Run(bool throttle = false) { return labeler.RunTasks(&host, throttle); }
  // Ready, one batch, and the passes until nothing is due: resources that arrive while no
  // pass waits for them (inline answers) make the pass repeat once.
  LabelCandidateBundleId Settle() {
    Ready();
    const LabelCandidateBundleId id = labeler.AddLabelCandidates(Batch());
    Run();
    Run();
    // Dropping the updates of the settling passes lets a test count its own passes from 0. The
    // host's request counters are left as they are.
    host.placed_updates.clear();
    host.callout_updates.clear();
    return id;
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, so the clock exists before the labeler that keeps a pointer to it and outlives it,
  // and the labeler exists before the host is given its address.
  util::SimulatedClock clock;
  LabelerImpl labeler;
  ScriptedLabelerHost host;
};

TEST_CASE("Labeler status before and around a pass") {
  struct Case {
    const char* name;
    bool epoch, style, viewport, camera, projection;
    // Status 1 goes with an epoch, style or viewport that was never given, 5 with a viewport that
    // is there but lacks its camera or projection, and 2 with a complete set.
    int status;
  };
  const Case cases[] = {
      {"nothing", false, false, false, true, true, 1},
      {"no epoch", false, true, true, true, true, 1},
      {"no config set", true, false, true, true, true, 1},
      {"no viewport", true, true, false, true, true, 1},
      {"no camera", true, true, true, false, true, 5},
      {"no projection snapshot", true, true, true, true, false, 5},
      {"complete", true, true, true, true, true, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Engine e;
    // Every row has a label to place, so the status depends on the other inputs alone.
    e.labeler.AddLabelCandidates(Batch());
    if (c.epoch) e.labeler.UpdateEpoch(Epoch(7));
    if (c.style) e.labeler.UpdateStyle(ConfigSet(2));
    if (c.viewport) e.labeler.UpdateViewport(Viewport(c.camera, c.projection));
    const RunTasksResponse r = e.Run();
    CHECK(static_cast<int>(r.labeler_status()) == c.status);
    // The complete row reports 0 because the inline answers leave a repeat pass due at once. The
    // other rows report -1: calling again would not help until an input arrives.
    CHECK(r.next_pass_delay_ms() == (c.status == 2 ? 0 : -1));
    // Only a complete set of inputs lets a pass run (inline answers: at once).
    CHECK(e.host.placed_updates.size() == (c.status == 2 ? 1u : 0u));
  }
}

TEST_CASE("Labeler pass with inline answers, then idle; removal runs a pass") {
  Engine e;
  e.Ready();
  const LabelCandidateBundleId id = e.labeler.AddLabelCandidates(Batch());
  CHECK(id == LabelCandidateBundleId(0));
  // The epoch's resources arrived while the pass did not yet wait for them: one repeat pass.
  RunTasksResponse r = e.Run();
  CHECK(static_cast<int>(r.labeler_status()) == 2);
  CHECK(r.next_pass_delay_ms() == 0);
  REQUIRE(e.host.placed_updates.size() == 1);
  REQUIRE(e.host.callout_updates.size() == 1);
  // The pass's epoch, then the bundle's (the same one, asked once).
  REQUIRE(e.host.epoch_requests.size() == 1);
  CHECK(e.host.epoch_requests[0].epoch_resources_identifiers(0).epoch() == 7);
  REQUIRE(!e.host.style_table_requests.empty());
  CHECK(e.host.style_table_requests[0].map_style() == 2);
  CHECK(e.host.placed_updates[0].labeling_pass_metrics().has_timing_metrics());

  const RunTasksResponse again = e.Run();
  // This Run performs the repeat pass, which brings the count to 2, and status 3 with -1 then
  // means nothing is left to do. The Run after it must leave the count at 2.
  CHECK(static_cast<int>(again.labeler_status()) == 3);
  CHECK(again.next_pass_delay_ms() == -1);
  CHECK(e.host.placed_updates.size() == 2);
  // Everything is known now: no request is repeated.
  CHECK(e.host.epoch_requests.size() == 1);
  CHECK(e.Run().next_pass_delay_ms() == -1);
  CHECK(e.host.placed_updates.size() == 2);

  // The removal is only recorded here. The next Run applies it in a pass of its own, the third,
  // although no bundle is left to label afterwards.
  e.labeler.RemoveLabelCandidates(id);
  CHECK(static_cast<int>(e.Run().labeler_status()) == 3);
  CHECK(e.labeler.bundle_count() == 0);
  CHECK(e.host.placed_updates.size() == 3);
  // Unknown ids change nothing and request no pass.
  e.labeler.RemoveLabelCandidates(LabelCandidateBundleId(40));
  e.labeler.RemoveLabelingHint(LabelingHintBundleId(3));
  e.labeler.RemoveCalloutCandidate(CalloutCandidateId(5));
  CHECK(static_cast<int>(e.Run().labeler_status()) == 3);
  CHECK(e.host.placed_updates.size() == 3);
}

TEST_CASE("Labeler waits for late answers without spinning") {
  Engine e({}, Answers::kLater);
  e.Ready();
  e.labeler.AddLabelCandidates(Batch());
  RunTasksResponse r = e.Run();
  CHECK(static_cast<int>(r.labeler_status()) == 4);
  CHECK(r.next_pass_delay_ms() == -1);
  // The two pending requests are the epoch's resources and the style table.
  CHECK(e.host.pending_count() == 2);
  // Asking again repeats no request.
  r = e.Run();
  CHECK(static_cast<int>(r.labeler_status()) == 4);
  CHECK(e.host.pending_count() == 2);
  CHECK(e.host.placed_updates.empty());

  // The pass was already waiting for these answers, so it uses them and finishes: status 3 after
  // one pass, with no repeat as inline answers would cause.
  e.host.AnswerPending();
  r = e.Run();
  CHECK(static_cast<int>(r.labeler_status()) == 3);
  CHECK(e.host.placed_updates.size() == 1);
  // A duplicate answer of a request no longer outstanding only reaches the style tracker.
  EpochResourcesResponse duplicate;
  // Epoch 99 belongs neither to the pass nor to its bundle. This answer and the two after it match
  // no outstanding request, so they must be accepted without making a pass due.
  EpochResources* entry = duplicate.add_epoch_resources();
  entry->mutable_epoch_resources_identifier()->set_epoch(99);
  entry->set_status(EpochResources::STATUS_NO_STYLE_TABLE);
  e.labeler.ReportEpochResources(duplicate);
  e.labeler.ReportStyleTable(12345, "");
  e.labeler.ReportTextSize(MeasureTextResponse());
  CHECK(static_cast<int>(e.Run().labeler_status()) == 3);
}

TEST_CASE("Labeler refuses a RunTasks made from inside a callback") {
  Engine e;
  e.Ready();
  e.labeler.AddLabelCandidates(Batch());
  RunTasksResponse inner;
  // The host makes this call while the outer RunTasks is still on the stack. The nested call must
  // return at once with status 0 and -1 and start nothing; the single placed update at the end is
  // the outer pass's own.
  e.host.set_on_update([&] { inner = e.labeler.RunTasks(&e.host, false); });
  e.Run();
  CHECK(static_cast<int>(inner.labeler_status()) == 0);
  CHECK(inner.next_pass_delay_ms() == -1);
  CHECK(e.host.placed_updates.size() == 1);
}

TEST_CASE("Labeler minimum interval between passes") {
  LabelerOptions options;
  options.set_min_labeling_pass_interval_ms(500);
  Engine e(options);
  e.Settle();
  // The clock has not moved since the settling passes, so the whole 500 ms is still to wait. After
  // 200 ms the answer is 300, and after 300 more the pass runs.
  e.labeler.UpdateViewport(Viewport());
  RunTasksResponse r = e.Run(/*throttle=*/true);
  CHECK(r.next_pass_delay_ms() == 500);
  // Status 2 together with a positive delay means a pass is due but held back; with delay 0 it
  // means the host may call again at once.
  CHECK(static_cast<int>(r.labeler_status()) == 2);
  CHECK(e.host.placed_updates.empty());
  e.clock.AdvanceTime(KVTx_corex::Milliseconds(200));
  r = e.Run(true);
  CHECK(r.next_pass_delay_ms() == 300);
  CHECK(e.host.placed_updates.empty());
  e.clock.AdvanceTime(KVTx_corex::Milliseconds(300));
  r = e.Run(true);
  CHECK(e.host.placed_updates.size() == 1);
  CHECK(r.next_pass_delay_ms() == -1);

  // Without throttle a due pass starts at once, whatever the interval.
  e.labeler.UpdateViewport(Viewport());
  r = e.Run(false);
  CHECK(e.host.placed_updates.size() == 2);
  CHECK(r.next_pass_delay_ms() == -1);
}

TEST_CASE("Labeler waits at most the int32 range for an interval beyond it") {
  LabelerOptions options;
  // 3,000,000,000 ms does not fit the signed 32-bit delay. Wrapped, it would come out as
  // -1,294,967,296, a negative number the host could not take for a wait, so the delay stops at
  // 2,147,483,647.
  options.set_min_labeling_pass_interval_ms(3'000'000'000u);
  Engine e(options);
  e.Settle();
  e.labeler.UpdateViewport(Viewport());
  const RunTasksResponse r = e.Run(/*throttle=*/true);
  CHECK(r.next_pass_delay_ms() == 2147483647);
  CHECK(e.host.placed_updates.empty());
}

TEST_CASE("Labeler without an interval never asks the host to wait") {
  Engine e;
  e.Settle();
  for (int i = 0; i < 3; ++i) {
    e.labeler.UpdateViewport(Viewport());
    const RunTasksResponse r = e.Run(/*throttle=*/true);
    // Both 0 (another pass at once) and -1 (nothing due) are acceptable here; only a positive wait
    // would be wrong without an interval.
    CHECK(r.next_pass_delay_ms() <= 0);
  }
  CHECK(e.host.placed_updates.size() == 3);
}

TEST_CASE("Labeler inputs travel with the next pass") {
  Engine e;
  e.Ready();
  // There is nothing to label yet, so this Run starts no pass, and placed_updates can still be
  // empty below.
  e.Run();
  e.labeler.AddLabelerTags({4});
  MapLoadingStatus loading;
  loading.set_sequence(9);
  e.labeler.AddMapLoadingStatus(loading);
  // Tags alone request no pass; they wait for one.
  CHECK(static_cast<int>(e.Run().labeler_status()) == 3);
  CHECK(e.host.placed_updates.empty());

  // A callout does request a pass, and that pass carries the tag and the loading status recorded
  // earlier.
  const CalloutCandidateId callout = e.labeler.AddCalloutCandidate(CalloutCandidate());
  CHECK(callout == CalloutCandidateId(0));
  e.Run();
  REQUIRE(e.host.placed_updates.size() == 1);
  CHECK(std::vector<int>(e.host.placed_updates[0].labeler_tags().begin(),
                         e.host.placed_updates[0].labeler_tags().end()) == std::vector<int>{4});
  REQUIRE(e.host.placed_updates[0].map_loading_statuses_size() == 1);
  CHECK(e.host.placed_updates[0].map_loading_statuses(0).sequence() == 9);
  CHECK(e.host.callout_updates[0].removed_callout_ids_size() == 0);

  e.labeler.AddCalloutCandidate(CalloutCandidate());
  // This callout has already been through a pass, so the next one must name its id, 0, to the host
  // as removed.
  e.labeler.RemoveCalloutCandidate(callout);
  e.Run();
  REQUIRE(e.host.placed_updates.size() == 2);
  // Tags go out with one pass only; the first pass took tag 4, so the second carries none.
  CHECK(e.host.placed_updates[1].labeler_tags_size() == 0);
  REQUIRE(e.host.callout_updates.size() == 2);
  REQUIRE(e.host.callout_updates[1].removed_callout_ids_size() == 1);
  CHECK(e.host.callout_updates[1].removed_callout_ids(0) == 0u);
}

TEST_CASE("Labeler input changes that request no pass") {
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas below capture nothing and reach the engine only
    // through the argument.
    void (*change)(LabelerImpl&);
    bool pass;
  };
  const Case cases[] = {
      {"same config set", [](LabelerImpl& l) { l.UpdateStyle(ConfigSet(2)); }, false},
      {"same epoch", [](LabelerImpl& l) { l.UpdateEpoch(Epoch(7)); }, false},
      {"new consistency key",
       [](LabelerImpl& l) {
         // The epoch number is still 7. The consistency key is part of the identifier, so a new
         // key alone makes it a different epoch to the engine.
         EpochUpdate u = Epoch(7);
         u.mutable_epoch_resources_identifier()->set_consistency_key("k");
         l.UpdateEpoch(u);
       },
       true},
      {"text scale",
       [](LabelerImpl& l) {
         // The flag is set to false, yet giving it at all requests a pass.
         l.UpdateStyle([] {
           StyleUpdate u;
           u.set_text_scale_changed(false);
           return u;
         }());
       },
       true},
      {"selected by id only",
       [](LabelerImpl& l) {
         // Only an id is given, with no label operation to stand in for, so this selection brings
         // nothing new to place. The same call with a fallback label does lead to a pass.
         SelectedLabel s;
         s.set_fprint(5);
         l.UpdateSelectedLabel(s);
       },
       false},
      {"empty hovered label", [](LabelerImpl& l) { l.UpdateHoveredLabel(HoveredLabel()); }, false},
      {"add then remove a batch",
       [](LabelerImpl& l) { l.RemoveLabelCandidates(l.AddLabelCandidates(Batch())); }, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Engine e;
    // Settle leaves no pass due and the counts at 0, so an update seen after the change can only
    // come from it.
    e.Settle();
    c.change(e.labeler);
    e.Run();
    CHECK(e.host.placed_updates.size() == (c.pass ? 1u : 0u));
  }
}

TEST_CASE("Labeler takes new options with its next pass and keeps the switches it was made with") {
  LabelerOptions made;
  // Hysteresis is a switch fixed at construction, while the instance limit set further down is an
  // ordinary option. The test sends new values for both kinds and expects only the ordinary one to
  // change.
  made.set_enable_labeling_hysteresis(true);
  Engine e(made);
  e.Settle();
  // The job is built from the last pass's candidates, which is why the engine is settled first.
  // The limit is an optional and starts out empty.
  CHECK_FALSE(e.labeler.GenerateLabelingJob(Viewport()).params.max_instances_per_road_label);

  LabelerOptions update;
  update.set_max_instances_per_road_label(1);
  update.set_enable_labeling_hysteresis(false);
  update.set_placement_lookup(true);
  e.labeler.UpdateOptions(update);
  // Recorded until a pass takes it, as every input is.
  CHECK_FALSE(e.labeler.options().has_max_instances_per_road_label());
  e.Run();
  CHECK(e.host.placed_updates.size() == 1);
  CHECK(e.labeler.options().max_instances_per_road_label() == 1u);
  // The passes' own readers see it: the candidates' job carries the limit.
  CHECK(e.labeler.GenerateLabelingJob(Viewport()).params.max_instances_per_road_label == 1);
  // The placement runner and the lookup were made for the first options.
  CHECK(e.labeler.options().enable_labeling_hysteresis());
  CHECK_FALSE(e.labeler.options().has_placement_lookup());
  CHECK(e.labeler.placement_lookup() == nullptr);
}

TEST_CASE("Labeler stands a bundle in for a selected label's own operation") {
  Engine e;
  e.Ready();
  SelectedLabel selected;
  // The fallback label is the selected label's own operation. Its presence is what lets the engine
  // make a bundle for it without any AddLabelCandidates call.
  selected.mutable_fallback_label()->set_rank(3);
  e.labeler.UpdateSelectedLabel(selected);
  // Nothing else to label: the selected label's operation is enough for a pass.
  CHECK(static_cast<int>(e.labeler.RunTasks(&e.host, false).labeler_status()) == 2);
  CHECK(e.host.placed_updates.size() == 1);
  CHECK(e.labeler.bundle_count() == 1);
  // The stand-in takes the next bundle id.
  CHECK(e.labeler.AddLabelCandidates(Batch()) == LabelCandidateBundleId(1));
  e.Run();
  CHECK(e.labeler.bundle_count() == 2);

  e.labeler.UpdateSelectedLabel(SelectedLabel());
  e.Run();
  CHECK(e.labeler.bundle_count() == 1);
}

TEST_CASE("Labeler hands hints and the selection to its candidate tracker with the pass") {
  Engine e;
  e.Settle();
  dive_raved_client::LabelingHint hint;
  auto* zone = hint.add_exclusion_zones();
  zone->mutable_position()->mutable_ecef_point();
  zone->add_boxes();
  const LabelingHintBundleId id = e.labeler.AddLabelingHint(hint);
  // Recorded until a pass applies it.
  CHECK_FALSE(e.labeler.state_tracker().HasLabelingHint(id));
  e.Run();
  CHECK(e.labeler.state_tracker().HasLabelingHint(id));
  // Like the addition, the removal reaches the tracker only with the next Run.
  e.labeler.RemoveLabelingHint(id);
  e.Run();
  CHECK_FALSE(e.labeler.state_tracker().HasLabelingHint(id));

  SelectedLabel selected;
  selected.mutable_fallback_label()->set_rank(3);
  e.labeler.UpdateSelectedLabel(selected);
  e.Run();
  REQUIRE(e.labeler.state_tracker().GetSelectedLabel().has_value());
  CHECK(e.labeler.state_tracker().GetSelectedLabel()->fallback_label().rank() == 3);
  // After the pass the tracker must hold no selection at all, not a selected label with empty
  // contents.
  e.labeler.UpdateSelectedLabel(SelectedLabel());
  e.Run();
  CHECK_FALSE(e.labeler.state_tracker().GetSelectedLabel().has_value());
}

TEST_CASE("Labeler ids count per engine from 0") {
  Engine a;
  Engine b;
  CHECK(a.labeler.AddLabelCandidates(Batch()) == LabelCandidateBundleId(0));
  CHECK(a.labeler.AddLabelCandidates(Batch()) == LabelCandidateBundleId(1));
  // The second engine starts at 0 although the first has already handed out 0 and 1: the counters
  // belong to the instance.
  CHECK(b.labeler.AddLabelCandidates(Batch()) == LabelCandidateBundleId(0));
  // Hints have a counter of their own, so the first hint gets 0 after two bundles were added to
  // the same engine.
  CHECK(a.labeler.AddLabelingHint({}) == LabelingHintBundleId(0));
  CHECK(b.labeler.AddCalloutCandidate({}) == CalloutCandidateId(0));
  // Creation through the interface gives a working engine.
  std::unique_ptr<Labeler> created = CreateLabeler();
  ScriptedLabelerHost host(created.get(), Answers::kInline);
  // No epoch, style or viewport was given, so the expected status is 1, the same as from a
  // synchronous call.
  CHECK(static_cast<int>(created->RunTasksAsync(&host, false).Get()->labeler_status()) == 1);
}

// A callout showing "Cafe" in its own inline text style.
CalloutCandidate CafeCallout() {
  // One inline style with one key zoom, and one element that refers to it by index 0. The batching
  // test edits these same entries by index, so a change of shape here must be carried over there.
  CalloutCandidate c;
  c.add_inline_style()->add_key_zoom()->mutable_label_style()->mutable_font()->set_text_size(14);
  auto* element = c.mutable_callout()->mutable_primary()->add_element();
  element->set_text("Cafe");
  element->set_multi_zoom_style_index(0);
  return c;
}

TEST_CASE("Labeler measures a callout once its text is measured, again only on a new zoom floor") {
  Engine e({}, Answers::kLater);
  e.Ready();
  const CalloutCandidateId id = e.labeler.AddCalloutCandidate(CafeCallout());
  e.Run();  // the pass asks for its epoch and style table
  e.host.AnswerPending();
  // Then for the callout's text, and waits for it without spinning.
  const RunTasksResponse waiting = e.Run();
  CHECK(e.host.text_requests == 1);
  CHECK(static_cast<int>(waiting.labeler_status()) == 4);
  CHECK(waiting.next_pass_delay_ms() == -1);
  CHECK(e.host.callout_updates.empty());
  // The second round of answers: the text could be asked for only once the epoch and style table
  // were there, so a callout needs two waits before its first pass runs.
  e.host.AnswerPending();
  e.Run();
  REQUIRE(e.host.callout_updates.size() == 1);
  REQUIRE(e.host.callout_updates[0].measured_callouts_size() == 1);
  CHECK(e.host.callout_updates[0].measured_callouts(0).callout_candidate_id() == id.value());
  CHECK(e.host.callout_updates[0].measured_callouts(0).placements_size() == 8);

  struct Step {
    float zoom;
    int measured;
  };
  // The viewport starts at zoom 14. Zoom 14.5 has the same floor, so a pass runs but measures no
  // callout anew; 15.0 has floor 15, so the callout is measured once more.
  for (const Step& step : {Step{14.5f, 0}, Step{15.0f, 1}}) {
    CAPTURE(step.zoom);
    ViewportUpdate v = Viewport();
    v.set_zoom(step.zoom);
    e.labeler.UpdateViewport(v);
    e.host.callout_updates.clear();
    // Run, answer, Run covers both a pass that can run at once and one that first waits for an
    // answer. The check therefore reads the last update, not the first.
    e.Run();
    e.host.AnswerPending();
    e.Run();
    REQUIRE(!e.host.callout_updates.empty());
    CHECK(e.host.callout_updates.back().measured_callouts_size() == step.measured);
  }
  CHECK(e.host.text_requests == 1);  // measured once, then cached

  e.labeler.RemoveCalloutCandidate(id);
  e.host.callout_updates.clear();
  e.Run();
  e.host.AnswerPending();
  e.Run();
  REQUIRE(!e.host.callout_updates.empty());
  REQUIRE(e.host.callout_updates[0].removed_callout_ids_size() == 1);
  CHECK(e.host.callout_updates[0].removed_callout_ids(0) == id.value());
}

TEST_CASE("Labeler asks once for each text and icon its callouts show, singly or in batches") {
  struct Case {
    const char* name;
    int font_size;
    const char* icon;  // in both callouts; null: none
    bool style_off;
    bool batched;
    // The first two numbers count single texts and icons, whether or not they came in a batch; the
    // last two count the batches. Two texts sent singly give 2 and 0, the same two in one batch
    // give 2 and 1.
    int texts, icons, text_batches, icon_batches;
    float icon_scale = 1;
  };
  const Case cases[] = {
      {"two texts, singly", 14, nullptr, false, false, 2, 0, 0, 0},
      {"two texts in one batch", 14, nullptr, false, true, 2, 0, 1, 0},
      {"a font of size 0 is not measured", 0, nullptr, false, false, 0, 0, 0, 0},
      {"one icon shared by both", 14, "pin", false, true, 2, 1, 1, 1},
      {"an icon without a name", 14, "", false, false, 2, 0, 0, 0},
      {"a style that is off", 14, "pin", true, true, 0, 0, 0, 0},
      // A NaN never equals itself: its key could be neither answered nor released.
      {"an icon of no finite scale", 14, "pin", false, true, 2, 0, 1, 0, std::nanf("")},
      {"an icon of infinite scale", 14, "pin", false, true, 2, 0, 1, 0, INFINITY},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LabelerOptions options;
    options.set_batch_measurement_requests(c.batched);
    Engine e(options);
    e.Ready();
    // The texts differ, so they need two measurements. The icon and its scale are the same in both
    // callouts, so they share one key and one request.
    for (const char* text : {"Cafe", "Bar"}) {
      CalloutCandidate callout = CafeCallout();
      auto* style = callout.mutable_inline_style(0)->mutable_key_zoom(0)->mutable_label_style();
      style->mutable_font()->set_text_size(c.font_size);
      if (c.icon != nullptr) {
        auto* icon = style->add_icon();
        icon->set_icon_url(c.icon);
        icon->set_icon_scale_float(c.icon_scale);
      }
      // A style that is off silences the whole element: neither its text nor its icon is
      // requested.
      style->set_off(c.style_off);
      callout.mutable_callout()->mutable_primary()->mutable_element(0)->set_text(text);
      e.labeler.AddCalloutCandidate(callout);
    }
    // The second Run takes the repeat pass that inline answers leave due. It also shows that a
    // text or icon already answered is not asked for again, as the counts would otherwise double.
    e.Run();
    e.Run();
    CHECK(e.host.text_requests == c.texts);
    CHECK(e.host.icon_requests == c.icons);
    CHECK(e.host.text_batches == c.text_batches);
    CHECK(e.host.icon_batches == c.icon_batches);
  }
}

TEST_CASE("Labeler asks for draped points of operations that snap to the ground") {
  struct Case {
    const char* name;
    bool drape_option;
    bool snaps;
    std::optional<double> x;  // of the op's local point; none: no point
    int requests;
  };
  const Case cases[] = {
      {"snapping op", true, true, 6378137.0, 1},
      {"draping switched off", false, true, 6378137.0, 0},
      {"op that does not snap", true, false, 6378137.0, 0},
      {"op without a point", true, true, std::nullopt, 0},
      {"a point no latitude can be made of", true, true, NAN, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LabelerOptions options;
    options.set_request_drape_points(c.drape_option);
    Engine e(options);
    e.Ready();
    LabelCandidates batch = Batch();
    auto* op = batch.mutable_label_group()->mutable_label_op(0);
    if (c.snaps) {
      op->mutable_geometry_snap_parameters()->set_strategy(
          static_cast<dive_raved_client::GeometrySnapParameters_Strategy>(1));
    }
    if (c.x) {
      // Zero y and z put the point on the equatorial plane. With a NaN for x no position can be
      // worked out, so the operation is passed over like one without a point.
      for (double v : {*c.x, 0.0, 0.0}) op->mutable_geometry_description()->add_local_point_xyz(v);
    }
    e.labeler.AddLabelCandidates(batch);
    e.Run();
    // A count of 1 after two Runs means the draped point was asked for once and not again by the
    // later one.
    e.Run();
    CHECK(e.host.drape_requests == c.requests);
  }
}

TEST_CASE("Labeler asks about a draped point under the key its candidate looks the answer up by") {
  // Longitude 10.0000007500... degrees: radians × 180 × 10^7 / π rounds to 100000007, while
  // radians × (180 × 10^7 / π) rounds to 100000008, and the answer would never be found.
  const double y = 1124637.7258403576;
  LabelerOptions options;
  options.set_request_drape_points(true);
  Engine e(options);
  e.Ready();
  LabelCandidates batch = Batch();
  auto* op = batch.mutable_label_group()->mutable_label_op(0);
  op->mutable_geometry_snap_parameters()->set_strategy(
      static_cast<dive_raved_client::GeometrySnapParameters_Strategy>(1));
  // The local point is the origin; the bundle's transform (in double) puts it on the equator.
  for (float v : {0.0f, 0.0f, 0.0f}) op->mutable_geometry_description()->add_local_point_xyz(v);
  // A float near 1.12 million moves in steps of 0.125 m, while 1e-7 degree of longitude here is
  // about a centimetre. The y value decides between two neighbouring keys, so it has to travel in
  // double.
  for (double v : {6378137.0, y, 0.0}) batch.mutable_local_to_ecef_transform()->add_translation(v);
  e.labeler.AddLabelCandidates(batch);
  e.Run();
  REQUIRE(e.host.drape_points.size() == 1);
  // The request carries the rounded key turned back into radians: 100000007 units of 1e-7 degree,
  // or 10.0000007 degrees. The comparison is exact, so the engine must convert in this same order
  // of operations; another order could differ in the last bit.
  CHECK(e.host.drape_points[0].longitude_rad() == 100000007 * 1e-7 * std::numbers::pi / 180);
  CHECK(e.host.drape_points[0].latitude_rad() == 0);
}

}  // namespace
}  // namespace vuvizar::labeler

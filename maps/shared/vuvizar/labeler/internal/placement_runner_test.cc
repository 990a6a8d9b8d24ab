/*
 * Tests drive whole labeling passes through the runner and check two outputs: the update it
 * returns and the per-candidate results in its tracker. Fake candidates with fixed screen boxes
 * stand in for real labels, so each overlap can be worked out by hand from the coordinates. The
 * fixture turns those candidates and its own settings into a job, and its settings are read anew
 * for each job, so a test changes them between passes. Because an update holds just the difference
 * from the runner's previous pass, a test that expects a full set of labels starts with a new
 * runner.
 */
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/placement_runner.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vuvizar::labeler {
namespace {

// A label whose screen box is fixed: (x, y)-(x + w, y + h).
class BoxCandidate final : public TestLabelCandidate {
 public:
  // The one `id` becomes both the candidate id and the placed label id, so ids must differ within
  // a job. The corners go round the box in order: a box from (10, 10) to (30, 20) gives (10, 10),
  // (30, 10), (30, 20), (10, 20).
  BoxCandidate(const LabelerOptions* options, int id, RenderOpInfo info, Rectangle<Vec2f> box)
      : TestLabelCandidate(options, LabelCandidateId(id), std::move(info)),
        placed_id_(PlacedLabelId(id)), polygon_({box.min(), Vec2f(box.max().x, box.min().y),
                                                 box.max(), Vec2f(box.min().x, box.max().y)}) {}

  PlacedLabelId GetPlacedLabelId() const override { return placed_id_; }
  // Bounds are always reported as prepared and unchanged, since the box never moves. `changed` may
  // be null, hence the check before writing.
  bool PrepareLabelingBounds(const LabelingParams&, std::optional<Alignment>, TuningParameters,
                             bool* changed) override {
    if (changed != nullptr) *changed = false;
    ++prepares;
    return true;
  }
  bool HasBoundsForLabeling() const override { return true; }
  // The pointer refers to a member, so it is valid only while the candidate lives.
  std::vector<const ScreenRegion*> Bounds() const override { return {&polygon_}; }
  const ScreenRegion* PrimaryGroupBounds() const override { return &polygon_; }
  Rectangle<Vec2f> BoundingBox() const override { return Rectangle<Vec2f>(polygon_.BoundingBox()); }
  bool SelectFirstCandidate(const LabelingParams&, bool) override { return true; }
  // The culling zoom and the text colour are markers for the tests: a missing zoom or another
  // colour in the update shows that the runner altered the label after this call. The outline
  // colour is left unset, so it reads as 0 unless something adds it.
  void EmitPlacedLabel(const PlacedLabelContext&, zvk::optional_ref<const SelectedStateBundle>,
                       PlacedLabel& label) override {
    label.set_id(placed_id_.value());
    label.set_cull_below_zoom(3);
    label.add_elements()->mutable_text()->set_color(1);
  }

  int prepares = 0;

 private:
  PlacedLabelId placed_id_;
  Polygon<Vec2f> polygon_;
};

// A label with a primary box and secondary boxes tried in turn, keeping its search state as a
// point label does: a search starts at the position in use. `starts` lists where each began.
class SecondaryCandidate final : public TestLabelCandidate {
 public:
  // `secondaries` must not be empty: the secondary group starts out visible, and the bounds then
  // index the list at position 0.
  SecondaryCandidate(const LabelerOptions* options, int id, RenderOpInfo info,
                     Rectangle<Vec2f> primary, const std::vector<Rectangle<Vec2f>>& secondaries,
                     bool optional)
      : TestLabelCandidate(options, LabelCandidateId(id), std::move(info)),
        placed_id_(PlacedLabelId(id)), primary_(Corners(primary)), optional_(optional) {
    for (const auto& box : secondaries) secondaries_.push_back(Corners(box));
  }

  PlacedLabelId GetPlacedLabelId() const override { return placed_id_; }
  bool PrepareLabelingBounds(const LabelingParams&, std::optional<Alignment>, TuningParameters,
                             bool* changed) override {
    if (changed != nullptr) *changed = false;
    return true;
  }
  bool HasBoundsForLabeling() const override { return true; }
  // A hidden secondary group takes up no space, so only the primary box is returned. The list of
  // secondaries does not grow after construction, which keeps these pointers valid; what the
  // second one describes depends on the position current at the time of the call.
  std::vector<const ScreenRegion*> Bounds() const override {
    if (!visible_) return {&primary_};
    return {&primary_, &secondaries_[current_]};
  }
  const ScreenRegion* PrimaryGroupBounds() const override { return &primary_; }
  const ScreenRegion* SecondaryGroupBounds() const override {
    return visible_ ? &secondaries_[current_] : nullptr;
  }
  Rectangle<Vec2f> BoundingBox() const override { return Rectangle<Vec2f>(primary_.BoundingBox()); }
  bool HasSecondaryGroup() const override { return true; }
  bool IsSecondaryGroupOptional() const override { return optional_; }
  bool IsSecondaryGroupVisible() const override { return visible_; }
  void SetSecondaryGroupVisible(bool visible) override { visible_ = visible; }
  // Without `keep`, a new search begins at the position in use, or at 0 if the secondary group is
  // hidden, and the alternates are walked again from index 0. With `keep`, the start and the
  // progress of the search stay as they were. The start is recorded either way.
  bool SelectFirstCandidate(const LabelingParams&, bool keep) override {
    if (!keep) {
      initial_ = visible_ ? current_ : 0;
      next_ = 0;
    }
    starts.push_back(initial_);
    return true;
  }
  // Works out the index the next attempt would use, skipping the starting position, but leaves the
  // search state alone so that asking has no effect. Must agree with the skip in
  // TryAlternateSecondaryPosition.
  bool HasAnotherAlternateSecondaryPosition() const override {
    const size_t n = next_ == initial_ ? next_ + 1 : next_;
    return visible_ && n < secondaries_.size();
  }
  // Walks the list from index 0 and passes over the starting position, which has already had its
  // turn. With three boxes and a start of 1, successive calls select 0, then 2, then return false.
  // A failed call leaves `current_` at the last box tried, so going back to the start takes a
  // separate reset.
  bool TryAlternateSecondaryPosition(const LabelingParams&) override {
    size_t n = next_;
    if (n == initial_) next_ = ++n;
    if (n >= secondaries_.size()) return false;
    current_ = n;
    next_ = n + 1;
    return true;
  }
  // Restores the position but not `next_`, so the alternates already tried are not offered again
  // in the same search.
  void ResetToInitialSecondaryAlignment(const LabelingParams&) override { current_ = initial_; }
  void EmitPlacedLabel(const PlacedLabelContext&, zvk::optional_ref<const SelectedStateBundle>,
                       PlacedLabel& label) override {
    label.set_id(placed_id_.value());
  }

  std::vector<size_t> starts;

 private:
  static Polygon<Vec2f> Corners(const Rectangle<Vec2f>& box) {
    return Polygon<Vec2f>({box.min(), Vec2f(box.max().x, box.min().y), box.max(),
                           Vec2f(box.min().x, box.max().y)});
  }

  PlacedLabelId placed_id_;
  Polygon<Vec2f> primary_;
  std::vector<Polygon<Vec2f>> secondaries_;
  bool optional_;
  bool visible_ = true;
  size_t current_ = 0;
  // Index where the current search began; the alternates skip it and a reset returns to it.
  size_t initial_ = 0;
  // Next index to consider. It may equal `initial_`, in which case it is stepped over when used,
  // and it may run past the end of the list.
  size_t next_ = 0;
};

// Takes a corner and a size, not two corners: Box(20, 15) spans (20, 15) to (40, 25).
Rectangle<Vec2f> Box(float x, float y, float w = 20, float h = 10) {
  return Rectangle<Vec2f>(Vec2f(x, y), Vec2f(x + w, y + h));
}

// Candidates and the style tracker hold pointers to `options`, so the fixture must outlive them.
// `styles` points at the fixture's own tracker, so a copied fixture would still refer to the
// original's.
struct RunnerFixture {
  std::unique_ptr<BoxCandidate> Make(int id, Rectangle<Vec2f> box, int flags = 0, int bundle = 1) {
    auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
    RenderOpInfo::Params p = TestLabelCandidate::Facts(op);
    p.label_flags = flags;
    p.label_candidate_bundle_id = LabelCandidateBundleId(bundle);
    p.position = LabelCandidate::Vec3d(0, 0, 0);
    return std::make_unique<BoxCandidate>(&options, id, RenderOpInfo(std::move(p)), box);
  }
  // The order of `candidates` is the order of preference in the greedy placement. They are raw
  // pointers, so the caller keeps the labels alive through the pass. The screen rectangle runs
  // from (0, 0) to (200, 100), which decides what counts as off screen in the tests.
  LabelingJob Job(std::vector<LabelCandidate*> candidates) {
    return LabelingJob{
        std::move(candidates),
        LabelingParams(14, {}, nullptr, ScreenRectangle({0, 0}, {200, 100}), exclusion_zones, {},
                       true, ViewportUpdate_LabelScalingBehavior_LABEL_SCALING_BEHAVIOR_DEFAULT,
                       LineLabelFlipStrategy{}, styles, 0, hovered, selected, &options, 1.0f, false,
                       false),
        nullptr,
        {}};
  }

  std::unique_ptr<SecondaryCandidate> MakeWithSecondaries(
      int id, Rectangle<Vec2f> primary, const std::vector<Rectangle<Vec2f>>& secondaries,
      bool optional) {
    auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
    RenderOpInfo::Params p = TestLabelCandidate::Facts(op);
    p.label_candidate_bundle_id = LabelCandidateBundleId(1);
    p.position = LabelCandidate::Vec3d(0, 0, 0);
    return std::make_unique<SecondaryCandidate>(&options, id, RenderOpInfo(std::move(p)), primary,
                                                secondaries, optional);
  }

  LabelerOptions options;
  // Built from the address of `options`, which therefore has to be declared first.
  StyleTracker tracker{&options, false};
  const StyleTracker* styles = &tracker;
  std::vector<ScreenRectangle> exclusion_zones;
  std::optional<SelectedStateBundle> selected;
  std::optional<HoveredLabel> hovered;
};

// Sorted because the runner keeps its labels in hash containers, so the order within an update is
// not something to test.
std::vector<uint64_t> Ids(const KVTx_proto2::RepeatedPtrField<PlacedLabel>& labels) {
  std::vector<uint64_t> ids;
  for (const PlacedLabel& l : labels) ids.push_back(l.id());
  std::sort(ids.begin(), ids.end());
  return ids;
}

template <typename Field>
std::vector<int64_t> Sorted(const Field& field) {
  std::vector<int64_t> v(field.begin(), field.end());
  std::sort(v.begin(), v.end());
  return v;
}

TEST_CASE("greedy placement in order; an empty job removes every label of the last pass") {
  RunnerFixture f;
  auto a = f.Make(1, Box(10, 10));
  auto b = f.Make(2, Box(20, 15));  // overlaps a
  auto c = f.Make(3, Box(100, 50));
  PlacementRunner runner(false);
  PlacedLabelUpdate update = runner.RunLabelingPass(f.Job({a.get(), b.get(), c.get()}));
  // Label 1 covers (10, 10) to (30, 20) and label 2 covers (20, 15) to (40, 25). They share (20,
  // 15) to (30, 20), so the later one loses, while label 3 is clear of both.
  CHECK(Ids(update.placed_labels()) == std::vector<uint64_t>{1, 3});
  CHECK(runner.result_tracker().GetCurrResultForExactCandidate(*b) == kOverlapsLabel);
  CHECK(runner.emitted_label_count() == 2);

  // The same labels again: nothing new to send.
  update = runner.RunLabelingPass(f.Job({a.get(), b.get(), c.get()}));
  CHECK(update.placed_labels().empty());
  CHECK(update.removed_label_ids().empty());

  // With no candidates at all, the removals can come only from what the runner remembers of the
  // last pass.
  update = runner.RunLabelingPass(f.Job({}));
  CHECK(update.placed_labels().empty());
  CHECK(update.counterfactual_labels().empty());
  CHECK(Sorted(update.removed_label_ids()) == std::vector<int64_t>{1, 3});
  CHECK(runner.previous_placed_labels().empty());
}

TEST_CASE("a required label overlaps freely but not an exclusion zone; it never culls by zoom") {
  RunnerFixture f;
  auto required = f.Make(1, Box(10, 10), 0x01);
  auto blocker = f.Make(2, Box(12, 12), 0x01);
  PlacementRunner runner(false);
  PlacedLabelUpdate update = runner.RunLabelingPass(f.Job({required.get(), blocker.get()}));
  CHECK(Ids(update.placed_labels()) == std::vector<uint64_t>{1, 2});
  // Every BoxCandidate emits a culling zoom, so its absence here means the runner cleared it.
  for (const PlacedLabel& l : update.placed_labels()) CHECK_FALSE(l.has_cull_below_zoom());

  // Covers (0, 0) to (15, 15), which takes in the top-left corners of both labels at (10, 10) and
  // (12, 12).
  f.exclusion_zones.push_back(Box(0, 0, 15, 15));
  PlacementRunner fresh(false);
  update = fresh.RunLabelingPass(f.Job({required.get(), blocker.get()}));
  CHECK(fresh.result_tracker().GetCurrResultForExactCandidate(*required) == kExcluded);
  CHECK(fresh.result_tracker().GetCurrResultForExactCandidate(*blocker) == kExcluded);
  CHECK(update.placed_labels().empty());
}

TEST_CASE("the selected label is forced onto the map whatever it collides with") {
  RunnerFixture f;
  auto first = f.Make(1, Box(10, 10));
  auto selected = f.Make(2, Box(15, 12), 0, 77);
  f.selected = SelectedStateBundle{};
  f.selected->selected_bundle_id = LabelCandidateBundleId(77);
  PlacementRunner runner(false);
  PlacedLabelUpdate update = runner.RunLabelingPass(f.Job({first.get(), selected.get()}));
  // The tracker keeps the result of the ordinary attempt: the label did lose to the first one, and
  // forcing it onto the map afterwards does not rewrite that.
  CHECK(runner.result_tracker().GetCurrResultForExactCandidate(*selected) == kOverlapsLabel);
  CHECK(Ids(update.placed_labels()) == std::vector<uint64_t>{1, 2});
  for (const PlacedLabel& l : update.placed_labels()) {
    if (l.id() == 2) CHECK_FALSE(l.has_cull_below_zoom());
    if (l.id() == 1) CHECK(l.has_cull_below_zoom());
  }

  SUBCASE("not when the selected label asks not to be") {
    f.selected->selected_label.set_light_selection(true);
    // A new runner is needed: the earlier one already sent label 1, so its next update would not
    // list it again.
    PlacementRunner other(false);
    update = other.RunLabelingPass(f.Job({first.get(), selected.get()}));
    CHECK(Ids(update.placed_labels()) == std::vector<uint64_t>{1});
  }
}

TEST_CASE("the hovered label's texts take the colours of the epoch's named style 169") {
  // Named style 169 is style 40, whose text is drawn in 0x11 outlined in 0x22.
  class HoverStyles final : public StyleTracker {
   public:
    explicit HoverStyles(const LabelerOptions* options) : StyleTracker(options, false) {
      style_.style = std::make_unique<dive_raved_client::MultiZoomStyle>();
      auto* label_style = style_.style->add_key_zoom()->mutable_label_style();
      label_style->set_text_color(0x11);
      label_style->set_text_outline_color(0x22);
    }
    // Lookup takes two steps: the named style gives a style id here, and that id is then resolved
    // to the style itself below. Clearing `mapped` breaks the first step, as for an epoch that
    // lacks the named style.
    ResolvedNamedStyle GetResolvedNamedStyle(const EpochResourcesIdentifier&,
                                             int32_t named) const override {
      if (named != 169 || !mapped) return NamedStyleNotMapped{};
      return StyleId(40);
    }
    const ResolvedStyle* GetResolvedStyle(int32_t, const EpochResourcesIdentifier&,
                                          int64_t id) const override {
      return id == 40 ? &style_ : nullptr;
    }
    bool mapped = true;

   private:
    ResolvedStyle style_;
  };
  RunnerFixture f;
  HoverStyles styles(&f.options);
  f.styles = &styles;
  auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
  // The fingerprint ties the label to the hover: the same value 5 is set in the hovered label's
  // identifier further down.
  op->MutableExtension(dive_raved_client::interactivity_metadata_for_label)->set_fprint(5);
  RenderOpInfo::Params p = TestLabelCandidate::Facts(op);
  p.position = LabelCandidate::Vec3d(0, 0, 0);
  BoxCandidate hovered(&f.options, 1, RenderOpInfo(std::move(p)), Box(10, 10));
  auto other = f.Make(2, Box(100, 50));
  for (bool mapped : {true, false}) {
    CAPTURE(mapped);
    styles.mapped = mapped;
    // The first pass must run without a hover, so that the hover is the only difference the second
    // pass can report.
    f.hovered.reset();
    PlacementRunner runner(false);
    runner.RunLabelingPass(f.Job({&hovered, other.get()}));
    // Hovering sends the label again, restyled; the other label is not sent.
    f.hovered.emplace().mutable_label_identifier()->set_fprint(5);
    const PlacedLabelUpdate update = runner.RunLabelingPass(f.Job({&hovered, other.get()}));
    // Stops the test case if the count is wrong, since element 0 is read next.
    REQUIRE(update.placed_labels_size() == 1);
    const PlacedLabel& label = update.placed_labels(0);
    CHECK(label.id() == 1);
    // Without a mapping the label is still sent again, but with the colour it emitted itself and
    // no outline.
    CHECK(label.elements(0).text().color() == (mapped ? 0x11u : 1u));
    CHECK(label.elements(0).text().outline_color() == (mapped ? 0x22u : 0u));
  }
}

TEST_CASE("labels in the off-screen band block others but are not sent") {
  RunnerFixture f;
  f.options.set_skip_inflight_boundary_check(true);
  // Spans x from -60 to -40, wholly left of the screen but near it. The next label, from -55 to
  // -35, overlaps it, and the third, ending at -380, lies beyond the band.
  auto outside = f.Make(1, Box(-60, 10));
  auto behind = f.Make(2, Box(-55, 12));
  auto far = f.Make(3, Box(-400, 10));
  PlacementRunner runner(false);
  PlacedLabelUpdate update =
      runner.RunLabelingPass(f.Job({outside.get(), behind.get(), far.get()}));
  CHECK(update.placed_labels().empty());
  // kPlaced means the label won its space, not that it was sent; the update above is empty all the
  // same.
  CHECK(runner.result_tracker().GetCurrResultForExactCandidate(*outside) == kPlaced);
  CHECK(runner.result_tracker().GetCurrResultForExactCandidate(*behind) == kOverlapsLabel);
  CHECK(runner.result_tracker().GetCurrResultForExactCandidate(*far) == kOutsideViewport);
}

TEST_CASE("with hysteresis a label that lost stays hidden while the camera is still") {
  RunnerFixture f;
  auto a = f.Make(1, Box(10, 10));
  auto b = f.Make(2, Box(15, 12));
  PlacementRunner runner(true);
  runner.RunLabelingPass(f.Job({a.get(), b.get()}));
  // b now comes first, but a keeps its place.
  PlacedLabelUpdate update = runner.RunLabelingPass(f.Job({b.get(), a.get()}));
  CHECK(update.placed_labels().empty());
  CHECK(update.removed_label_ids().empty());
  CHECK(runner.result_tracker().GetCurrResultForExactCandidate(*b) == kHeldByHysteresis);
  CHECK(runner.previous_placed_labels().contains(LabelCandidateId(1)));
}

TEST_CASE("a label whose secondary positions all fail starts every pass's search where it began") {
  // Left at the last position tried, each failed search would begin the next one elsewhere, so
  // that where a label lands would follow how many passes ran before.
  struct Case {
    bool optional;
    CandidateLabelingResult result;
  };
  for (const Case c : {Case{true, kPlaced}, Case{false, kOverlapsLabel}}) {
    CAPTURE(c.optional);
    RunnerFixture f;
    // Covers (0, 40) to (100, 60), which contains all three secondary boxes, while the primary box
    // at (150, 10) stays clear. An optional secondary group can then be dropped and the label
    // still placed; a mandatory one makes the whole label fail.
    auto blocker = f.Make(1, Box(0, 40, 100, 20));
    auto label = f.MakeWithSecondaries(2, Box(150, 10),
                                       {Box(10, 45), Box(40, 45), Box(70, 45)}, c.optional);
    PlacementRunner runner(false);
    for (int pass = 0; pass < 3; ++pass) {
      runner.RunLabelingPass(f.Job({blocker.get(), label.get()}));
      CHECK(runner.result_tracker().GetCurrResultForExactCandidate(*label) == c.result);
    }
    // One search per pass, each from index 0. If the position were left where a failed search
    // ended and the group stayed visible, the first pass would end at 2, the second would start
    // there and end at 1, and the list would read 0, 2, 1.
    CHECK(label->starts == std::vector<size_t>{0, 0, 0});
  }
}

}  // namespace
}  // namespace vuvizar::labeler

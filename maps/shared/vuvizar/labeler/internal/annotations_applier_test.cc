/*
 * Runs annotation gathering, copy reuse and early filtering through a real applier and bundle
 * repository; only the boost table and the way candidates copy themselves are replaced.
 * AnnotationFixture holds what a test shares, and its Apply and Filter rebuild the annotation list
 * on each call, so a test changes its input by editing the fixture between calls. The tests own
 * the original candidates, while annotated copies live in the fixture's bundle. The build counter
 * tells a reused copy from a fresh one.
 */
#include "maps/shared/vuvizar/labeler/internal/annotations_applier.h"
#include "maps/shared/vuvizar/labeler/internal/early_filtering.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::LabelStyle;
using dive_raved_client::MultiZoomStyle;
using dive_raved_client::RenderOpAnnotation;

// Shared by the fixture's bundle and its candidates. The applier looks up a copy's bundle by this
// id and stops the process if there is none.
const LabelCandidateBundleId kAnnotatedBundle(3);
const EpochResourcesIdentifier kAnnotatedEpoch{5, std::nullopt};
// The default target of Annotation() and the default feature of Candidate(), so the two match
// unless a test changes one of them.
constexpr uint64_t kTargetFingerprint = 77;

// Boost amount 1 lowers a label's minimum zoom by `boost_offset` levels.
class BoostTracker final : public StyleTracker {
 public:
  explicit BoostTracker(const LabelerOptions* options) : StyleTracker(options, false) {}
  const KVTx_corex::flat_hash_map<int32_t, int32_t>&
  GetBoostAmountMap(const EpochResourcesIdentifier&) const override {
    return boost_amounts;
  }
  // Public, so that a case can change the offset after the fixture has already wired the tracker
  // into the applier.
  KVTx_corex::flat_hash_map<int32_t, int32_t> boost_amounts{{1, 2}};
};

// A candidate whose annotated copy is another candidate of this kind, carrying the hashes and
// the source id it was built with; counts the copies it builds.
class AnnotatableCandidate final : public TestLabelCandidate {
 public:
  // The base class gets a copy of `p` and is initialised before the members, so moving `p` into
  // `params_` afterwards is fine. An original leaves `source` empty.
  AnnotatableCandidate(const LabelerOptions* options, LabelCandidateId id, RenderOpInfo::Params p,
                       int* builds, std::optional<uint64_t> source = std::nullopt,
                       uint64_t considered = 0, uint64_t applied = 0)
      : TestLabelCandidate(options, id, RenderOpInfo(p)), params_(std::move(p)), builds_(builds),
        source_(source), considered_(considered), applied_(applied) {}

  std::optional<uint64_t> GetUnannotatedSourceId() const override { return source_; }
  std::optional<uint64_t> GetConsideredAnnotationHash() const override {
    // An original reports no hash at all, which cannot equal the one the applier compares with,
    // whereas a copy built with hash 0 still reports 0.
    return source_ ? std::optional(considered_) : std::nullopt;
  }
  std::optional<uint64_t> GetAppliedAnnotationHash() const override {
    return source_ ? std::optional(applied_) : std::nullopt;
  }
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  Annotate(const KVTx_corex::flat_hash_set<AnnotationOpInfo>&, const StyleTracker&, float, int32_t,
           uint64_t considered, uint64_t applied, IdCounter<LabelCandidateId>& ids) const override {
    // Fails before the counter and the id source are touched, so `builds` counts successful copies
    // only and a failure uses up no id.
    if (fail) return KVTx_corex::InvalidArgumentError("no copy");
    ++*builds_;
    // The copy gets the same parameters, hence the same bundle id, and this candidate's id as its
    // source, which is the key the applier finds it by in the next pass.
    return std::make_unique<AnnotatableCandidate>(&labeler_options(), ids.Next(), params_, builds_,
                                                  static_cast<uint64_t>(GetId().value()),
                                                  considered, applied);
  }
  bool fail = false;

 private:
  RenderOpInfo::Params params_;
  // Points at the fixture's counter and is passed on to copies, so originals and copies add to one
  // total. The fixture must outlive the candidates that build.
  int* builds_;
  std::optional<uint64_t> source_;
  uint64_t considered_;
  uint64_t applied_;
};

// Annotations and candidates of one test. Inline style 0 shows a label, style 1 hides it.
struct AnnotationFixture {
  AnnotationFixture() {
    // The bundle starts with no candidates of its own; it is there to take the annotated copies.
    repository.AddBundle(
        std::make_unique<LabelCandidateBundle>(LabelCandidates(), kAnnotatedBundle));
    LabelStyle off;
    off.set_off(true);
    // A style's position in `styles` is the index candidates refer to, so the order of this list
    // matters.
    for (const LabelStyle& s : {LabelStyle(), off}) {
      *styles.emplace_back().add_key_zoom()->mutable_label_style() = s;
    }
    tracker.RecordAddedCandidate(kAnnotatedBundle, std::nullopt,
                                 zvk::AnySpan<const MultiZoomStyle>(styles));
  }

  RenderOpAnnotation& Annotation(uint64_t fingerprint = kTargetFingerprint) {
    // Each annotation has its own allocation, so references returned earlier stay valid while the
    // vector grows; the gathering test holds several at once.
    RenderOpAnnotation& a = *annotations.emplace_back(std::make_unique<RenderOpAnnotation>());
    a.mutable_target()->set_fprint(fingerprint);
    return a;
  }
  std::vector<AnnotationOpInfo> Infos() const {
    std::vector<AnnotationOpInfo> infos;
    // The entries point into `annotations` and own nothing, so they must not be used after that
    // vector is cleared.
    for (const auto& a : annotations) infos.push_back({a.get(), 0});
    return infos;
  }
  // A label of the bundle, fingerprint 77, from a tile of zoom 14 unless `edit` says otherwise;
  // its primary group and element use inline styles `group_style` and `element_style` (-1:
  // none).
  std::unique_ptr<AnnotatableCandidate>
  Candidate(int64_t id, int group_style = -1, int element_style = 0,
            const std::function<void(LabelRenderOp&, RenderOpInfo::Params&)>& edit = {}) {
    auto op = std::make_shared<LabelRenderOp>();
    // Asking for the mutable submessage marks the position as present, though it stays empty.
    op->mutable_point_position();
    if (group_style >= 0) op->mutable_primary()->set_multi_zoom_style_index(group_style);
    auto* element = op->mutable_primary()->add_element();
    element->set_text("Cafe");
    if (element_style >= 0) element->set_multi_zoom_style_index(element_style);
    RenderOpInfo::Params p;
    p.label_candidate_bundle_id = kAnnotatedBundle;
    p.feature_id = {1, kTargetFingerprint};
    p.epoch_resources_identifier = kAnnotatedEpoch;
    p.tile_coord = TileCoord(14, 0, 0);
    // Runs after the defaults, so an edit can override any of them, and before the op is moved
    // into the parameters.
    if (edit) edit(*op, p);
    // Must come before the move, which leaves `op` null. The pointer stays good afterwards because
    // the message itself does not move, only its shared ownership.
    p.primary_group = &op->primary();
    p.label_render_op = std::move(op);
    return std::make_unique<AnnotatableCandidate>(&options, LabelCandidateId(id), std::move(p),
                                                  &builds);
  }
  std::vector<LabelCandidate*> Apply(std::vector<LabelCandidate*> candidates, float zoom) {
    const std::vector<AnnotationOpInfo> infos = Infos();
    return applier.ApplyAnnotations(std::move(candidates), infos, repository, experiments, zoom, 0,
                                    logged);
  }
  std::vector<LabelCandidate*> Filter(std::vector<LabelCandidate*> candidates, float zoom,
                                      bool selected = false) {
    const std::vector<AnnotationOpInfo> infos = Infos();
    // Declared outside the call because the optional_ref passed below refers to this object.
    std::optional<SelectedLabel> s;
    if (selected) s.emplace().mutable_fallback_label();
    return RunEarlyFiltering(std::move(candidates), infos, zoom, tracker,
                             s ? zvk::optional_ref<const SelectedLabel>(*s) : std::nullopt,
                             selected ? std::optional(kAnnotatedBundle) : std::nullopt, applier, 0);
  }
  // Counts by releasing the copies and adding them back one by one, so a later Apply still finds
  // them in the bundle.
  size_t AnnotatedInBundle() {
    auto released = repository.GetBundle(kAnnotatedBundle)->ReleaseAnnotatedLabelCandidates();
    const size_t n = released.size();
    for (auto& c : released)
      repository.GetBundle(kAnnotatedBundle)->AddAnnotatedLabelCandidate(std::move(c));
    return n;
  }

  LabelerOptions options;
  // Members are initialised in declaration order: the tracker takes the address of the options,
  // and the applier's constructor already asks the tracker for its epoch, so these must stay above
  // the applier.
  BoostTracker tracker{&options};
  std::vector<MultiZoomStyle> styles;
  LabelCandidateBundleRepository repository;
  AnnotationsApplier applier{
      &tracker, std::make_shared<IdCounter<LabelCandidateId>>(LabelCandidateId(1000)), &options};
  std::vector<std::unique_ptr<RenderOpAnnotation>> annotations;
  KVTx_corex::flat_hash_set<int32_t> experiments;
  std::vector<int32_t> logged;
  int builds = 0;
};

TEST_CASE("annotations are sorted by feature, place or predicate; repeated ids count once") {
  AnnotationFixture f;
  f.Annotation(5).set_fprint(9);
  f.Annotation(6).set_fprint(9);  // same id as the first: dropped
  f.Annotation(5);                // id 0 is never a repeat
  f.Annotation(5);
  RenderOpAnnotation& place = f.Annotation(0);
  place.mutable_target()->set_mid("/g/cafe");
  RenderOpAnnotation& in_force = f.Annotation(0);
  in_force.mutable_target()->mutable_predicate();
  RenderOpAnnotation& too_deep = f.Annotation(0);
  too_deep.mutable_target()->mutable_predicate();
  // 120 eighths are 15 levels, above the pass zoom of 12, so this predicate is not in force and is
  // left out.
  too_deep.set_min_additional_zoom_eighths(15 * 8);
  f.Annotation(0);  // targets nothing

  const std::vector<AnnotationOpInfo> infos = f.Infos();
  const TargetedAnnotations t = GatherTargetedAnnotations(infos, 12);
  // A single key shows that the annotation for feature 6 was dropped as a repeat of id 9.
  REQUIRE(t.by_feature.size() == 1);
  // The first entry with id 9 and the two without an id.
  CHECK(t.by_feature.at(5).size() == 3);
  CHECK(t.by_feature.at(5)[0].annotation->fprint() == 9);
  REQUIRE(t.by_place.size() == 1);
  CHECK(t.by_place.at("/g/cafe").size() == 1);
  REQUIRE(t.by_predicate.size() == 1);
  CHECK(t.by_predicate[0].annotation == &in_force);
  CHECK(GatherTargetedAnnotations({}, 12).empty());
}

TEST_CASE("an annotated copy is reused by the applied hash in the same epoch, by the considered "
          "hash in a new one") {
  struct Case {
    const char* name;
    bool new_epoch;
    float second_zoom;
    bool reused;
  };
  // Zoom 12.0 falls in eighth 96 and 12.5 in eighth 100. In the same epoch that does not matter,
  // because the applied hash is unchanged; in a new epoch the copy survives only if the eighth is
  // also the same.
  const Case cases[] = {
      {"nothing changed", false, 12.0f, true},
      {"zoom moved past an eighth, same epoch", false, 12.5f, true},
      {"new epoch, same viewport", true, 12.0f, true},
      {"new epoch and another zoom eighth", true, 12.5f, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    AnnotationFixture f;
    f.Annotation().mutable_content()->set_use_case(1);
    auto candidate = f.Candidate(1);
    const std::vector<LabelCandidate*> first = f.Apply({candidate.get()}, 12.0f);
    REQUIRE(first.size() == 1);
    REQUIRE(first[0] != candidate.get());
    // The fixture's counter starts at 1000, well away from the ids the tests give to originals, so
    // this is the first copy built.
    CHECK(first[0]->GetId() == LabelCandidateId(1000));
    CHECK(first[0]->GetUnannotatedSourceId() == 1);
    CHECK(f.builds == 1);

    // The candidate keeps its own epoch 5; only the tracker's current epoch changes, and that is
    // what the applier compares between passes.
    if (c.new_epoch) f.tracker.UpdateEpoch(EpochResourcesIdentifier{6, std::nullopt});
    const std::vector<LabelCandidate*> second = f.Apply({candidate.get()}, c.second_zoom);
    REQUIRE(second.size() == 1);
    CHECK((second[0] == first[0]) == c.reused);
    CHECK(f.builds == (c.reused ? 1 : 2));
    // Holds after a rebuild too: the old copy is destroyed, not kept next to the new one.
    CHECK(f.AnnotatedInBundle() == 1);
  }
}

TEST_CASE("candidates no annotation changes pass unchanged; without annotations the copies stay") {
  AnnotationFixture f;
  f.Annotation();
  auto targeted = f.Candidate(1);
  // Feature 8 is not the annotation's target 77, so nothing applies and the original is returned.
  auto other =
      f.Candidate(2, -1, 0, [](LabelRenderOp&, RenderOpInfo::Params& p) { p.feature_id = {1, 8}; });
  // Has the targeted feature, but its inline style index makes the applier pass it through.
  auto inline_styled = f.Candidate(
      3, -1, 0, [](LabelRenderOp&, RenderOpInfo::Params& p) { p.style_reference = StyleIndex(0); });
  // Is targeted as well, but its copy cannot be built, so the applier falls back to the original.
  auto failing = f.Candidate(4);
  failing->fail = true;
  const std::vector<LabelCandidate*> input = {targeted.get(), other.get(), inline_styled.get(),
                                              failing.get()};
  const std::vector<LabelCandidate*> out = f.Apply(input, 12);
  REQUIRE(out.size() == 4);
  CHECK(out[0] != targeted.get());
  CHECK(std::vector<LabelCandidate*>(out.begin() + 1, out.end()) ==
        std::vector<LabelCandidate*>(input.begin() + 1, input.end()));

  f.annotations.clear();
  // With no targets the input list comes back as it is, even though a copy of the first candidate
  // exists.
  CHECK(f.Apply(input, 12) == input);
  // The copy from the first pass is still there, because that call returned before emptying the
  // bundles.
  CHECK(f.AnnotatedInBundle() == 1);
}

TEST_CASE("early filtering drops labels below their minimum zoom unless a boost lifts them") {
  struct Case {
    const char* name;
    float zoom;
    std::function<void(LabelRenderOp&, RenderOpInfo::Params&)> edit;
    int boost_offset;  // 0: no boosting annotation
    bool kept;
  };
  // 16 eighths are two levels; on top of the tile's zoom 14 they put the minimum at 16, just above
  // the 15.9 used in the cases.
  const auto min_zoom_16 = [](LabelRenderOp& op, RenderOpInfo::Params&) {
    op.set_min_additional_zoom_eighths(16);
  };
  const Case cases[] = {
      {"a minimum at the tile's zoom shows one level earlier", 13.0f, {}, 0, true},
      {"just below that", 12.9f, {}, 0, false},
      {"two levels past the tile", 15.9f, min_zoom_16, 0, false},
      {"a representation shows earlier", 13.0f,
       [](LabelRenderOp& op, RenderOpInfo::Params&) {
         op.set_min_additional_zoom_eighths(16);
         // 104 eighths are zoom 13, the zoom of this case, although the label's own minimum is 16.
         op.add_representation_placement_instruction()->set_min_zoom_eighths(13 * 8);
       },
       0, true},
      {"no tile: the minimum is absolute", 1.9f,
       [](LabelRenderOp& op, RenderOpInfo::Params& p) {
         // Without a tile to add to, 16 eighths mean zoom 2, and 1.9 falls short of it.
         op.set_min_additional_zoom_eighths(16);
         p.tile_coord.reset();
       },
       0, false},
      {"boosted by its fingerprint", 15.9f, min_zoom_16, 2, true},
      {"a boost worth no zoom", 15.9f, min_zoom_16, -1, false},
      {"a boost needs the label's epoch", 15.9f,
       [](LabelRenderOp& op, RenderOpInfo::Params& p) {
         op.set_min_additional_zoom_eighths(16);
         p.epoch_resources_identifier.reset();
       },
       2, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    AnnotationFixture f;
    if (c.boost_offset != 0) {
      f.Annotation().mutable_content()->mutable_label_boost()->set_boost_amount(1);
      // A case value of -1 still adds the annotation but maps its amount to an offset of 0, so it
      // boosts nothing. With 2, the minimum of 16 drops to 14 and the label is kept at 15.9.
      f.tracker.boost_amounts[1] = std::max(c.boost_offset, 0);
    }
    auto candidate = f.Candidate(1, -1, 0, c.edit);
    CHECK(f.Filter({candidate.get()}, c.zoom).size() == (c.kept ? 1u : 0u));
    // The selected label stays whatever its zoom.
    CHECK(f.Filter({candidate.get()}, c.zoom, true).size() == 1);
  }
}

TEST_CASE("early filtering drops hidden labels unless a style modification in force targets them") {
  struct Case {
    const char* name;
    int group_style;
    int element_style;
    int style_modification;  // 0 none, 1 in force, 2 out of its zoom window
    bool kept;
  };
  // The default element style 0 is visible, so a group style of 1 hides the label on its own. The
  // last two rows keep that hidden label and differ only in the annotation's zoom window.
  const Case cases[] = {
      {"shown by its element", -1, 0, 0, true},
      {"the group's style is off", 1, 0, 0, false},
      {"the only element's style is off", -1, 1, 0, false},
      {"no element style at all", -1, -1, 0, false},
      {"hidden, restyled by an annotation", 1, 0, 1, true},
      {"hidden, the annotation not yet in force", 1, 0, 2, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    AnnotationFixture f;
    if (c.style_modification != 0) {
      RenderOpAnnotation& a = f.Annotation();
      a.mutable_content()->mutable_style_modification()->add_transform_tag(4);
      // 120 eighths are zoom 15, one level above the zoom 14 passed to Filter below.
      if (c.style_modification == 2) a.set_min_additional_zoom_eighths(15 * 8);
    }
    auto candidate = f.Candidate(1, c.group_style, c.element_style);
    // Zoom 14 is the tile's own zoom, where the minimum zoom does not drop a label, so only
    // visibility and the annotation decide these cases.
    const std::vector<LabelCandidate*> kept = f.Filter({candidate.get()}, 14);
    CHECK(kept.size() == (c.kept ? 1u : 0u));
  }
}

}  // namespace
}  // namespace vuvizar::labeler

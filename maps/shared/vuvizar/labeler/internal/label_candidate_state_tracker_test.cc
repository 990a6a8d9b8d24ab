#include "maps/shared/vuvizar/labeler/internal/label_candidate_state_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/vuvizar/position.schema.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace tracker_test {
namespace {

using dive_raved_client::LabelRenderOp;
using Log = std::vector<std::string>;

// An op of rank 99 fails to become a candidate.
constexpr int32_t kFailingRank = 99;

// A world batch of point ops with the given ranks; a friend id makes a unique identity.
LabelCandidates Batch(std::vector<std::pair<int32_t, uint64_t>> rank_and_friend) {
  LabelCandidates c;
  c.set_world_based_vertex_encoding(static_cast<dive_raved_client::WorldBasedVertexEncoding>(1));
  for (const auto& [rank, friend_id] : rank_and_friend) {
    LabelRenderOp* op = c.mutable_label_group()->add_label_op();
    op->mutable_point_position();
    op->set_rank(rank);
    if (friend_id != 0) {
      op->MutableExtension(interactivity_metadata)
          ->mutable_friend_label_metadata()
          ->set_friend_id(friend_id);
    }
  }
  return c;
}

CandidateCreationResult CreateWorldPoint(const LabelerOptions* options,
                                         IdCounter<LabelCandidateId>& ids,
                                         PlacedLabelIdTracker& placed_ids, WorldLabelOpBundle ops) {
  const LabelOpBundle& b = ops.bundle;
  if (b.render_op->rank() == kFailingRank) return KVTx_corex::InvalidArgumentError("rank");
  const LabelCandidateId id = ids.Next();
  RenderOpInfo info(b.render_op, 0, std::nullopt, b.data->bundle_id, b.index, id,
                    zvk::optional_ref<const TileCoord>(), std::nullopt,
                    RenderOpInfo::Vec3d(0, 0, 0), "", std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt);
  std::vector<std::unique_ptr<LabelCandidate>> out;
  out.push_back(
      std::make_unique<PointLabelCandidate>(options, id, placed_ids.GetNext(b.render_op.get()),
                                            std::move(info), PointLabelCandidate::Options{}));
  return out;
}

class LoggingResolver : public LabelResolver {
 public:
  LoggingResolver(std::shared_ptr<IdCounter<LabelCandidateId>> ids, const LabelerOptions* options,
                  Log* log)
      : LabelResolver(std::move(ids), options), log_(log) {}
  std::vector<LabelCandidate*>
  ResolveLabelCandidates(std::span<LabelCandidate* const> candidates,
                         std::optional<SelectedLabel> selected,
                         std::optional<LabelCandidateBundleId> selected_bundle,
                         LabelCandidateBundleRepository& repository) override {
    log_->push_back("resolve");
    return LabelResolver::ResolveLabelCandidates(candidates, std::move(selected), selected_bundle,
                                                 repository);
  }

 private:
  Log* log_;
};

// A tracker over its own repository whose stages only record that they ran.
struct Fixture {
  explicit Fixture(LabelerOptions o = LabelerOptions()) : options(std::move(o)) {
    LabelCandidateStateTracker::Dependencies d =
        LabelCandidateStateTracker::GetDefaultDependencies(&style_tracker, &options);
    d.label_resolver =
        std::make_unique<LoggingResolver>(d.label_candidate_id_counter, &options, &log);
    d.create_world_based_label_candidate_fn = CreateWorldPoint;
    d.do_initial_label_candidate_culling =
        [this](CandidateList c, const LabelerOptions&, const ViewportUpdate&,
               const camera::ProjectionCallbacks&, zvk::optional_ref<const SelectedLabel>,
               std::optional<LabelCandidateBundleId>, std::span<const CandidateFilter>) {
          log.push_back("initial");
          return c;
        };
    d.do_final_label_candidate_culling =
        [this](CandidateList c, const ViewportUpdate&, const camera::ProjectionCallbacks&,
               zvk::optional_ref<const SelectedLabel>, std::optional<LabelCandidateBundleId>,
               const StyleTracker&, int32_t, const LabelerOptions&) {
          log.push_back("final");
          return c;
        };
    d.run_early_filtering = [this](CandidateList c, std::span<const AnnotationOpInfo>, float,
                                   const StyleTracker&, zvk::optional_ref<const SelectedLabel>,
                                   std::optional<LabelCandidateBundleId>, int32_t) {
      log.push_back("early");
      return c;
    };
    d.split_multiple_representations = [this](CandidateList c, LabelCandidateBundleRepository&) {
      log.push_back("split");
      return c;
    };
    d.apply_annotations = [this](CandidateList c, std::span<const AnnotationOpInfo> a,
                                 LabelCandidateBundleRepository&,
                                 const KVTx_corex::flat_hash_set<int32_t>&, float, int32_t,
                                 std::vector<int32_t>& to_log) {
      log.push_back("annotate " + std::to_string(a.size()));
      to_log.push_back(42);
      return c;
    };
    tracker = std::make_unique<LabelCandidateStateTracker>(&options, &style_tracker, &buckets,
                                                           &repository, std::move(d));
  }

  LabelCandidateBundleId Add(LabelCandidates candidates) {
    const LabelCandidateBundleId id(next_id++);
    repository.AddBundle(std::make_unique<LabelCandidateBundle>(std::move(candidates), id));
    return id;
  }

  std::vector<int32_t> ActiveRanks() {
    std::vector<int32_t> out;
    for (LabelCandidate* c : tracker->GetActiveLabelCandidates()) {
      out.push_back(c->GetRenderOpInfo().Rank());
    }
    return out;
  }

  void Prepare() { tracker->PrepareLabelCandidates({}, 0, ViewportUpdate()); }

  LabelerOptions options;
  StyleTracker style_tracker{&options, false};
  BucketRestrictionsTracker buckets;
  LabelCandidateBundleRepository repository;
  Log log;
  std::unique_ptr<LabelCandidateStateTracker> tracker;
  uint64_t next_id = 1;
};

TEST_CASE("preparation builds each added bundle's candidates once, skipping failed and removed") {
  Fixture f;
  f.Add(Batch({{1, 0}, {kFailingRank, 0}, {2, 0}}));
  const LabelCandidateBundleId gone = f.Add(Batch({{7, 0}}));
  std::unique_ptr<LabelCandidateBundle> removed = f.repository.RemoveBundle(gone);
  f.Prepare();
  // Active lists each bundle's candidates from its last to its first.
  CHECK(f.ActiveRanks() == std::vector<int32_t>{2, 1});
  CHECK(f.tracker->total_label_candidate_count() == 2);

  f.tracker->OnLabelingPassDone();
  f.Prepare();
  CHECK(f.ActiveRanks() == std::vector<int32_t>{2, 1});
  CHECK(f.repository.GetBundle(LabelCandidateBundleId(1))->label_candidates_list().size() == 2);
}

TEST_CASE("a unique identity is kept once: lowest bundle, then the later candidate") {
  struct Case {
    int mode;
    std::vector<int32_t> active;
  };
  for (const Case& c : {Case{1, {3, 1}}, Case{0, {3, 2, 1, 4}}}) {
    CAPTURE(c.mode);
    LabelerOptions options;
    options.set_identity_key_mode(static_cast<decltype(options.identity_key_mode())>(c.mode));
    Fixture f(options);
    f.Add(Batch({{1, 0}, {2, 5}, {3, 5}}));
    f.Add(Batch({{4, 5}}));
    f.Prepare();
    CHECK(f.ActiveRanks() == c.active);
  }
}

TEST_CASE("preparation runs its stages in order; switches move or skip them") {
  struct Case {
    const char* name;
    bool late_resolution;
    bool split;
    bool annotations;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"default", false, false, false, {"initial", "early", "resolve", "final"}},
      {"split and annotations",
       false,
       true,
       true,
       {"initial", "early", "resolve", "split", "annotate 1", "final"}},
      {"resolution after final culling",
       true,
       false,
       false,
       {"initial", "early", "final", "resolve"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LabelerOptions options;
    options.set_resolve_duplicates_late(c.late_resolution);
    options.set_split_representations(c.split);
    Fixture f(options);
    LabelCandidates batch = Batch({{1, 0}});
    if (c.annotations) batch.mutable_annotation_group()->add_annotation();
    f.Add(std::move(batch));
    f.Prepare();
    CHECK(f.log == c.expected);
    const LabelingJob job = f.tracker->GenerateLabelingJob(0, ViewportUpdate(), false, false);
    CHECK(job.annotation_experiments_to_log ==
          (c.annotations ? std::vector<int32_t>{42} : std::vector<int32_t>{}));
    CHECK(job.candidates.size() == 1);
    // No bounds and no camera size: the empty rectangle at the origin.
    CHECK(job.params.viewport_rectangle.min() == ScreenPoint(0, 0));
    CHECK(job.params.viewport_rectangle.max() == ScreenPoint(0, 0));
  }
}

TEST_CASE("the fallback is injected only while no live bundle holds the selected label") {
  Fixture f;
  LabelCandidates holding = Batch({{1, 0}});
  holding.mutable_label_group()
      ->mutable_label_op(0)
      ->MutableExtension(dive_raved_client::interactivity_metadata_for_label)
      ->set_fprint(77);
  const LabelCandidateBundleId live = f.Add(std::move(holding));
  const LabelCandidateBundleId other = f.Add(Batch({{2, 0}}));
  f.Prepare();
  SelectedLabel selected;
  selected.set_fprint(77);
  CHECK_FALSE(f.tracker->ShouldInjectFallback(std::nullopt));  // nothing selected
  f.tracker->SetSelectedLabel(selected);
  CHECK_FALSE(f.tracker->ShouldInjectFallback(std::nullopt));  // no own operation
  selected.mutable_fallback_label();
  f.tracker->SetSelectedLabel(selected);
  CHECK_FALSE(f.tracker->ShouldInjectFallback(other));
  CHECK(f.tracker->ShouldInjectFallback(live));
  std::unique_ptr<LabelCandidateBundle> removed = f.repository.RemoveBundle(live);
  CHECK(f.tracker->ShouldInjectFallback(std::nullopt));
}

TEST_CASE("selected-state bundle: forced, with styles, or none until a style is known") {
  Fixture f;
  CHECK_FALSE(f.tracker->GetSelectedStateBundle().has_value());
  SelectedLabel selected;
  selected.mutable_fallback_label();
  f.tracker->SetSelectedLabel(selected);
  CHECK_FALSE(f.tracker->GetSelectedStateBundle().has_value());
  f.tracker->SetSelectedLabelStyle(SelectedStateStyle{1, 2, 3, 4, {}});
  REQUIRE(f.tracker->GetSelectedStateBundle().has_value());
  CHECK(f.tracker->GetSelectedStateBundle()->selected_state_style->overall == 4);

  selected.set_skip_selected_style(true);
  f.tracker->SetSelectedLabel(selected);
  REQUIRE(f.tracker->GetSelectedStateBundle().has_value());
  CHECK_FALSE(f.tracker->GetSelectedStateBundle()->selected_state_style.has_value());
}

TEST_CASE("labeling hints keep their usable halves") {
  Fixture f;
  dive_raved_client::LabelingHint zones_only;
  dive_raved_client::ExclusionZone* zone = zones_only.add_exclusion_zones();
  zone->mutable_position()->mutable_ecef_point()->set_x(1);
  auto* box = zone->add_boxes();
  box->mutable_size()->set_x(4);
  zones_only.add_exclusion_zones()->mutable_position();  // no boxes: not kept
  f.tracker->SetLabelingHint(LabelingHintBundleId(1), zones_only);
  CHECK(f.tracker->HasLabelingHint(LabelingHintBundleId(1)));

  dive_raved_client::LabelingHint unusable;
  unusable.add_exclusion_zones()->add_boxes();  // no position
  unusable.add_labeling_avoidance_polyline();  // no encoded points
  f.tracker->SetLabelingHint(LabelingHintBundleId(2), unusable);
  CHECK_FALSE(f.tracker->HasLabelingHint(LabelingHintBundleId(2)));

  // Replacing a hint by an unusable one forgets it.
  f.tracker->SetLabelingHint(LabelingHintBundleId(1), unusable);
  CHECK_FALSE(f.tracker->HasLabelingHint(LabelingHintBundleId(1)));
  f.tracker->SetLabelingHint(LabelingHintBundleId(1), zones_only);
  f.tracker->RemoveLabelingHint(LabelingHintBundleId(1));
  CHECK_FALSE(f.tracker->HasLabelingHint(LabelingHintBundleId(1)));
}

}  // namespace
}  // namespace tracker_test
}  // namespace vuvizar::labeler

/*
 * Runs the candidate state tracker against a real bundle repository, with recording stubs in place
 * of most placement stages. A Fixture owns the options, the repository, a shared log and the
 * tracker; tests add bundles of operations, call Prepare, then compare the log and the ranks of
 * the active candidates with expected lists. Ranks serve as names for candidates, so an expected
 * list shows both which ones survived and their order. Candidates are created during preparation,
 * so adding a bundle alone leaves the active list as it was. The last test also plugs in a family
 * builder that writes what it is given to a Record held outside the tracker.
 */
#include "maps/shared/vuvizar/labeler/internal/label_candidate_state_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/label_family_data_aggregator.h"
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
    // Called for its side effect: touching the submessage marks the op as having a point position,
    // though no coordinates are set.
    op->mutable_point_position();
    op->set_rank(rank);
    // Friend id 0 means "no identity": the extension is left off entirely, so such ops are not
    // merged with one another as duplicates.
    if (friend_id != 0) {
      op->MutableExtension(interactivity_metadata)
          ->mutable_friend_label_metadata()
          ->set_friend_id(friend_id);
    }
  }
  return c;
}

// A tile batch of point ops with the given ranks.
LabelCandidates TileBatch(std::vector<int32_t> ranks) {
  // These ops carry a rank and nothing else, neither position nor identity, so tests can tell them
  // apart by rank alone.
  LabelCandidates c;
  c.mutable_tile()->set_zoom(10);
  c.set_vertex_resolution(static_cast<decltype(c.vertex_resolution())>(1));
  c.set_vertex_encoding(static_cast<decltype(c.vertex_encoding())>(1));
  for (int32_t rank : ranks) c.mutable_label_group()->add_label_op()->set_rank(rank);
  return c;
}

// Builds one point candidate for an op. The id is drawn once and given to both the render-op info
// and the candidate, so the two agree. The bundle id stored in the info is what later decides
// which bundle a family member joins.
std::unique_ptr<LabelCandidate> PointOf(const LabelerOptions* options,
                                        IdCounter<LabelCandidateId>& ids,
                                        PlacedLabelIdTracker& placed_ids,
                                        std::shared_ptr<const dive_raved_client::LabelRenderOp> op,
                                        LabelCandidateBundleId bundle_id, int32_t index) {
  const LabelCandidateId id = ids.Next();
  // `op` is copied into the info, not moved, because op.get() is still needed below to draw the
  // placed-label id.
  RenderOpInfo info(op, 0, std::nullopt, bundle_id, index, id, zvk::optional_ref<const TileCoord>(),
                    std::nullopt, RenderOpInfo::Vec3d(0, 0, 0), "", std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt);
  return std::make_unique<PointLabelCandidate>(options, id, placed_ids.GetNext(op.get()),
                                               std::move(info), PointLabelCandidate::Options{});
}

template <typename Ops>
CandidateCreationResult CreatePoint(const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
                                    PlacedLabelIdTracker& placed_ids, Ops ops) {
  const LabelOpBundle& b = ops.bundle;
  // Returns before PointOf runs, so a failing op uses up neither a candidate id nor a placed-label
  // id.
  if (b.render_op->rank() == kFailingRank) return KVTx_corex::InvalidArgumentError("rank");
  std::vector<std::unique_ptr<LabelCandidate>> out;
  out.push_back(PointOf(options, ids, placed_ids, b.render_op, b.data->bundle_id, b.index));
  return out;
}

// Logs the call and then runs the real resolution. Unlike the pass-through stages in Fixture it
// can shorten the list, which the unique-identity test depends on.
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
  // The stage lambdas capture `this`, and the tracker keeps the addresses of several members, so a
  // Fixture must stay where it was constructed. Options are copied in here; changing the caller's
  // object afterwards has no effect on the tracker.
  explicit Fixture(LabelerOptions o = LabelerOptions(),
                   std::unique_ptr<LabelFamilyDataAggregator> aggregator = nullptr)
      : options(std::move(o)) {
    LabelCandidateStateTracker::Dependencies d =
        LabelCandidateStateTracker::GetDefaultDependencies(&style_tracker, &options);
    d.label_family_data_aggregator = std::move(aggregator);
    // The resolver shares the id counter that the tracker receives through the same Dependencies,
    // so both draw from one sequence. It has to be built before `d` is moved into the tracker.
    d.label_resolver =
        std::make_unique<LoggingResolver>(d.label_candidate_id_counter, &options, &log);
    d.create_world_based_label_candidate_fn = CreatePoint<WorldLabelOpBundle>;
    d.create_tile_based_label_candidate_fn = CreatePoint<TileLabelOpBundle>;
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
    // Logs how many annotations arrived, so one annotation reads "annotate 1". The 42 is a marker
    // that the stage test looks for in the finished job, showing that the appended list reaches
    // it.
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

  // Ids count up from 1 in order of addition, and some tests rely on that by naming the first
  // bundle LabelCandidateBundleId(1). The bundle's ops stay pending until the next Prepare.
  LabelCandidateBundleId Add(LabelCandidates candidates) {
    const LabelCandidateBundleId id(next_id++);
    repository.AddBundle(std::make_unique<LabelCandidateBundle>(std::move(candidates), id));
    return id;
  }

  // Keeps the tracker's order, so comparisons check ordering as well as content.
  std::vector<int32_t> ActiveRanks() {
    std::vector<int32_t> out;
    for (LabelCandidate* c : tracker->GetActiveLabelCandidates()) {
      out.push_back(c->GetRenderOpInfo().Rank());
    }
    return out;
  }

  // One preparation with no experiments, config set 0 and a default viewport. Without an argument
  // the family builder receives a null placement lookup.
  void Prepare(const LabelFamilyDataAggregator::PlacementLookup* placement_lookup = nullptr) {
    tracker->PrepareLabelCandidates({}, 0, ViewportUpdate(), placement_lookup);
  }

  // Order matters: style_tracker takes the address of options, and the tracker comes after
  // everything it points to, so it is destroyed before them, as its contract demands.
  LabelerOptions options;
  StyleTracker style_tracker{&options, false};
  BucketRestrictionsTracker buckets;
  LabelCandidateBundleRepository repository;
  Log log;
  std::unique_ptr<LabelCandidateStateTracker> tracker;
  uint64_t next_id = 1;
};

// Bundle 1 holds ranks 1, 99 and 2, and 99 fails, leaving two candidates. Bundle 2 is removed
// before the first preparation, so its rank 7 must never show up.
TEST_CASE("preparation builds each added bundle's candidates once, skipping failed and removed") {
  Fixture f;
  f.Add(Batch({{1, 0}, {kFailingRank, 0}, {2, 0}}));
  const LabelCandidateBundleId gone = f.Add(Batch({{7, 0}}));
  // The returned pointer keeps the removed bundle alive; the tracker may refer to it until
  // OnLabelingPassDone.
  std::unique_ptr<LabelCandidateBundle> removed = f.repository.RemoveBundle(gone);
  f.Prepare();
  // Active lists each bundle's candidates from its last to its first.
  CHECK(f.ActiveRanks() == std::vector<int32_t>{2, 1});
  CHECK(f.tracker->total_label_candidate_count() == 2);

  // A second pass without new bundles must reuse the candidates. If the ops were still pending,
  // bundle 1 would end up with four candidates instead of two.
  f.tracker->OnLabelingPassDone();
  f.Prepare();
  CHECK(f.ActiveRanks() == std::vector<int32_t>{2, 1});
  CHECK(f.repository.GetBundle(LabelCandidateBundleId(1))->label_candidates_list().size() == 2);
}

// Unmerged, the order is 3, 2, 1 from bundle 1 and then 4 from bundle 2. Ranks 2, 3 and 4 share
// friend id 5. In mode 1 bundle 1 beats bundle 2, which drops 4, and within bundle 1 the later op
// 3 beats 2, giving {3, 1}. Rank 1 has no identity and stays. Mode 0 keeps all four.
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
    // The annotation must be in the batch before the bundle is added, since the batch is moved
    // into the bundle.
    if (c.annotations) batch.mutable_annotation_group()->add_annotation();
    f.Add(std::move(batch));
    f.Prepare();
    CHECK(f.log == c.expected);
    // The job is built from the state the preparation left behind, so it has to follow Prepare.
    const LabelingJob job = f.tracker->GenerateLabelingJob(0, ViewportUpdate(), false, false);
    CHECK(job.annotation_experiments_to_log ==
          (c.annotations ? std::vector<int32_t>{42} : std::vector<int32_t>{}));
    CHECK(job.candidates.size() == 1);
    // No bounds and no camera size: the empty rectangle at the origin.
    CHECK(job.params.viewport_rectangle.min() == ScreenPoint(0, 0));
    CHECK(job.params.viewport_rectangle.max() == ScreenPoint(0, 0));
  }
}

// Fingerprint 77 links the selection to the op in `live`; `other` holds nothing matching.
TEST_CASE("the fallback is injected only while no live bundle holds the selected label") {
  Fixture f;
  LabelCandidates holding = Batch({{1, 0}});
  holding.mutable_label_group()
      ->mutable_label_op(0)
      ->MutableExtension(dive_raved_client::interactivity_metadata_for_label)
      ->set_fprint(77);
  const LabelCandidateBundleId live = f.Add(std::move(holding));
  const LabelCandidateBundleId other = f.Add(Batch({{2, 0}}));
  // Needed before the checks: the lookup is for candidates, and these do not exist until a
  // preparation has run.
  f.Prepare();
  SelectedLabel selected;
  selected.set_fprint(77);
  CHECK_FALSE(f.tracker->ShouldInjectFallback(std::nullopt));  // nothing selected
  f.tracker->SetSelectedLabel(selected);
  CHECK_FALSE(f.tracker->ShouldInjectFallback(std::nullopt));  // no own operation
  selected.mutable_fallback_label();
  // The tracker took its own copy of the selection, so the fallback added to the local object
  // counts only after it is set again.
  f.tracker->SetSelectedLabel(selected);
  // Excluding `other` changes nothing, as `live` still holds the label. Excluding `live` itself
  // leaves no holder, so the next check expects injection.
  CHECK_FALSE(f.tracker->ShouldInjectFallback(other));
  CHECK(f.tracker->ShouldInjectFallback(live));
  std::unique_ptr<LabelCandidateBundle> removed = f.repository.RemoveBundle(live);
  // The bundle object still exists in `removed`, but it has left the repository and no longer
  // counts as live, even though no pass has ended since.
  CHECK(f.tracker->ShouldInjectFallback(std::nullopt));
}

TEST_CASE("selected-state bundle: forced, with styles, or none until a style is known") {
  Fixture f;
  CHECK_FALSE(f.tracker->GetSelectedStateBundle().has_value());
  SelectedLabel selected;
  selected.mutable_fallback_label();
  f.tracker->SetSelectedLabel(selected);
  CHECK_FALSE(f.tracker->GetSelectedStateBundle().has_value());
  // The fourth value is the one read back below as `overall`.
  f.tracker->SetSelectedLabelStyle(SelectedStateStyle{1, 2, 3, 4, {}});
  REQUIRE(f.tracker->GetSelectedStateBundle().has_value());
  CHECK(f.tracker->GetSelectedStateBundle()->selected_state_style->overall == 4);

  selected.set_skip_selected_style(true);
  // Setting the selection also clears the styles given above, so the bundle now exists because of
  // the skip flag alone, and carries no styles.
  f.tracker->SetSelectedLabel(selected);
  REQUIRE(f.tracker->GetSelectedStateBundle().has_value());
  CHECK_FALSE(f.tracker->GetSelectedStateBundle()->selected_state_style.has_value());
}

TEST_CASE("labeling hints keep their usable halves") {
  Fixture f;
  // One usable zone, with a position and a box, is enough for the hint to be kept, even with no
  // avoidance polyline.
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
  unusable.add_labeling_avoidance_polyline();   // no encoded points
  f.tracker->SetLabelingHint(LabelingHintBundleId(2), unusable);
  CHECK_FALSE(f.tracker->HasLabelingHint(LabelingHintBundleId(2)));

  // Replacing a hint by an unusable one forgets it.
  f.tracker->SetLabelingHint(LabelingHintBundleId(1), unusable);
  CHECK_FALSE(f.tracker->HasLabelingHint(LabelingHintBundleId(1)));
  // Stored again first, because the unusable replacement had already forgotten id 1 and the
  // removal would otherwise prove nothing.
  f.tracker->SetLabelingHint(LabelingHintBundleId(1), zones_only);
  f.tracker->RemoveLabelingHint(LabelingHintBundleId(1));
  CHECK_FALSE(f.tracker->HasLabelingHint(LabelingHintBundleId(1)));
}

// A family builder that takes ops of rank 10, leaves those of rank 20 to the engine and refuses
// the others; each build makes one member of rank 500 + n for every bundle it was told of by
// its ops (n counting builds), and one for a bundle that does not exist.
class RecordingAggregator final : public LabelFamilyDataAggregator {
 public:
  // Lives outside the builder because the tracker takes ownership of the builder. The test
  // declares it before the Fixture so that it outlives the pointer kept here.
  struct Record {
    Log calls;
    std::vector<LabelCandidateBundleId> bundles;
    std::string style_answer;
    const PlacementLookup* placement_lookup = nullptr;
    size_t removed_members = 0;
    size_t previous_members = 0;
  };

  RecordingAggregator(Record* record, const LabelerOptions* options)
      : r_(record), options_(options) {}

  // The returned status decides the op's fate: OK means the builder has taken it, Unimplemented
  // hands it back to the engine to become a normal candidate, and another error drops it.
  KVTx_corex::Status AddTileLabelOpBundle(const TileLabelOpBundle& ops) override {
    const int32_t rank = ops.bundle.render_op->rank();
    r_->calls.push_back("add " + std::to_string(rank));
    if (rank == 10) {
      r_->bundles.push_back(ops.bundle.data->bundle_id);
      return KVTx_corex::OkStatus();
    }
    if (rank == 20) return KVTx_corex::UnimplementedError("not a family");
    return KVTx_corex::InvalidArgumentError("broken");
  }
  // Only logs; the id stays in `bundles`. Later builds therefore still make a member for the
  // removed bundle, and the tracker has to discard it.
  void RemoveLabelCandidateBundle(LabelCandidateBundleId id) override {
    r_->calls.push_back("remove " + std::to_string(id.value()));
  }
  std::vector<std::unique_ptr<LabelCandidate>>
  BuildLabelFamilyMembers(const StyleLookup& style_lookup, const camera::ProjectionCallbacks&,
                          const PlacementLookup* placement_lookup,
                          std::span<const LabelCandidate* const> removed_members,
                          std::vector<std::unique_ptr<LabelCandidate>> previous_members) override {
    r_->calls.push_back("build");
    // Asks with an empty line label candidate, so the lookup must fail. The error text is kept
    // because it identifies which lookup answered.
    r_->style_answer = std::string(
        style_lookup
            .GetStyleInfo(LabelFamilyKey{LineLabelCandidateId{}, std::nullopt},
                          LabelCandidateBundleId(1), dive_raved_client::LineLabelCandidate())
            .status()
            .message());
    r_->placement_lookup = placement_lookup;
    r_->removed_members = removed_members.size();
    // Only the count is kept; the previous members were passed by value and are destroyed with the
    // parameter, so the new ones replace them.
    r_->previous_members = previous_members.size();
    // Raised before use, so the first build makes rank 501 and the second 502, which tells fresh
    // members from old ones.
    ++builds_;
    std::vector<std::unique_ptr<LabelCandidate>> out;
    std::vector<LabelCandidateBundleId> to = r_->bundles;
    // No bundle in the test has id 99, so this member exercises the path for members without a
    // live bundle.
    to.push_back(LabelCandidateBundleId(99));
    for (LabelCandidateBundleId id : to) {
      auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
      op->set_rank(500 + builds_);
      out.push_back(PointOf(options_, ids_, placed_ids_, std::move(op), id, 0));
    }
    return out;
  }

 private:
  Record* r_;
  // Must stay above placed_ids_, whose initializer reads it.
  const LabelerOptions* options_;
  IdCounter<LabelCandidateId> ids_{LabelCandidateId(1000)};
  PlacedLabelIdTracker placed_ids_{options_};
  int builds_ = 0;
};

class NeverPlaced final : public LabelFamilyDataAggregator::PlacementLookup {
 public:
  bool WasPlacedInPreviousPass(const LabelCandidate&) const override { return false; }
};

TEST_CASE("a label family builder takes tile ops over and its members join their bundles") {
  RecordingAggregator::Record record;
  LabelerOptions options;
  Fixture f(options, std::make_unique<RecordingAggregator>(&record, &options));
  // One op for each answer: 10 is taken, 20 is handed back and 30 is refused.
  const LabelCandidateBundleId tiles = f.Add(TileBatch({10, 20, 30}));
  f.Add(Batch({{1, 0}}));  // world ops are never offered
  const NeverPlaced placement;
  f.Prepare(&placement);

  CHECK(record.calls == Log{"add 10", "add 20", "add 30", "build"});
  // The op left to the engine became a candidate; the taken and the refused ones did not.
  CHECK(f.repository.GetBundle(tiles)->label_candidates_list().size() == 1);
  // The builder asked the pass's styles through the engine's own lookup.
  CHECK(record.style_answer == "No LineLabelCandidate.multi_zoom_style_id");
  CHECK(record.placement_lookup == &placement);
  CHECK(record.previous_members == 0);
  // The member of the bundle that does not exist was dropped; the other one is active.
  CHECK(f.repository.GetBundle(tiles)->label_family_members().size() == 1);
  // Engine candidates come first, 20 from the tile bundle and 1 from the world bundle, followed by
  // the family member: 500 + build 1 = 501.
  CHECK(f.ActiveRanks() == std::vector<int32_t>{20, 1, 501});

  // The next preparation hands the members back and replaces them.
  f.tracker->OnLabelingPassDone();
  f.Prepare();
  // One, not two: the member made for bundle 99 was never stored, so it cannot come back.
  CHECK(record.previous_members == 1);
  CHECK(record.removed_members == 0);
  CHECK(record.placement_lookup == nullptr);
  // The taken op is not offered again, so `bundles` still names the tile bundle once and one new
  // member, 500 + 2, replaces 501.
  CHECK(f.ActiveRanks() == std::vector<int32_t>{20, 1, 502});

  // A removed bundle is reported with its members, which stay its own.
  f.tracker->OnLabelingPassDone();
  // Holding the bundle keeps its member alive while the builder is shown it through a plain
  // pointer in the next preparation.
  std::unique_ptr<LabelCandidateBundle> removed = f.repository.RemoveBundle(tiles);
  record.calls.clear();
  f.Prepare();
  // The removal is reported before the build, so a builder can drop the bundle's data before
  // making new members.
  CHECK(record.calls == Log{"remove " + std::to_string(tiles.value()), "build"});
  // The same member moves from the previous list to the removed list: the builder may look at it,
  // but ownership remains with the removed bundle.
  CHECK(record.removed_members == 1);
  CHECK(record.previous_members == 0);
  CHECK(removed->label_family_members().size() == 1);
  CHECK(f.ActiveRanks() == std::vector<int32_t>{1});
}

}  // namespace
}  // namespace tracker_test
}  // namespace vuvizar::labeler

/*
 * Runs whole ResolveLabelCandidates calls on small groups of point labels and checks which
 * candidate pointers come back. Each label starts as an empty point operation that a list of Edit
 * closures fills in, one fact per closure, before Fixture::Add wraps it in a candidate owned by
 * the fixture's bundle. The first and last cases pass the input candidates through or drop them;
 * the two in between also look inside the merged candidates. Repeated calls on one Fixture share
 * its bundle and id counter, which is how reuse and removal of merges are observed.
 */
#include "maps/shared/vuvizar/labeler/internal/label_resolver.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_protocol/incident_metadata.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vuvizar::labeler {
namespace resolver_test {
namespace {

using dive_raved_client::LabelRenderOp;
using Edit = std::function<void(LabelRenderOp&)>;

// The cell id is fixed at 1, so two labels made with this differ in feature only through `fprint`.
Edit Feature(uint64_t fprint) {
  return [fprint](LabelRenderOp& op) {
    auto* m = op.MutableExtension(dive_raved_client::interactivity_metadata_for_label);
    m->set_cell_id(1);
    m->set_fprint(fprint);
  };
}
Edit Incident(uint64_t id) {
  return [id](LabelRenderOp& op) {
    op.MutableExtension(dive_raved_client::incident_metadata)->set_incident_id(id);
  };
}
Edit Rank(int32_t rank) {
  return [rank](LabelRenderOp& op) { op.set_rank(rank); };
}
// Calling the mutable accessor is enough to make the submessage present; no field inside it is
// set. Promoted() marks its label the same way.
Edit Placemark() {
  return [](LabelRenderOp& op) {
    op.MutableExtension(interactivity_metadata)->mutable_placemark_metadata();
  };
}
Edit Promoted() {
  return [](LabelRenderOp& op) {
    op.MutableExtension(dive_raved_client::ad_metadata)->mutable_ad_ref();
  };
}
Edit Exclusive() {
  // The bit is or-ed in, so attributes set by an earlier edit survive.
  return [](LabelRenderOp& op) { op.set_attributes(op.attributes() | 0x01); };
}

// One tile bundle (id 1) in a repository, and a resolver whose new ids start at 100.
struct Fixture {
  Fixture() {
    // The resolver member is already constructed when this body runs, but it was given a pointer
    // to `options`, not a copy.
    options.set_required_ops_exclusive(true);
    bundle = &repository.AddBundle(
        std::make_unique<LabelCandidateBundle>(LabelCandidates(), LabelCandidateBundleId(1)));
  }

  // A point label at a world point of tile 14/1/2 (or of no tile) with the given facts.
  LabelCandidate* Add(int64_t id, uint64_t placed_id, std::vector<Edit> edits,
                      bool from_tile = true) {
    auto op = std::make_shared<LabelRenderOp>();
    // Creates an empty point position, which makes this a point operation even when `edits` is
    // empty.
    op->mutable_point_position();
    for (const Edit& edit : edits) edit(*op);
    const TileCoord tile(14, 1, 2);
    RenderOpInfo info(
        op, 0, std::nullopt, LabelCandidateBundleId(1),
        static_cast<int32_t>(bundle->label_candidates_list().size()), LabelCandidateId(id),
        from_tile ? zvk::optional_ref<const TileCoord>(tile) : zvk::optional_ref<const TileCoord>(),
        std::nullopt, RenderOpInfo::Vec3d(1, 2, 3), "", std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);
    // The info above took the list's size as its index, so it must be built before this push: the
    // first label gets index 0, the second 1.
    bundle->label_candidates_list().push_back(std::make_unique<PointLabelCandidate>(
        &options, LabelCandidateId(id), PlacedLabelId(placed_id), std::move(info),
        PointLabelCandidate::Options{}));
    // The list holds unique_ptrs, so this pointer stays valid when later calls make the list grow.
    return bundle->label_candidates_list().back().get();
  }

  std::vector<LabelCandidate*> Resolve(const std::vector<LabelCandidate*>& input) {
    return resolver.ResolveLabelCandidates(input, std::nullopt, std::nullopt, repository);
  }

  LabelerOptions options;
  // Shared with the resolver, so a test can draw the next id itself and see how many were used.
  std::shared_ptr<IdCounter<LabelCandidateId>> ids =
      std::make_shared<IdCounter<LabelCandidateId>>(LabelCandidateId(100));
  LabelCandidateBundleRepository repository;
  // Members are constructed in declaration order, so `ids` and `options` must stay declared above
  // this one.
  LabelResolver resolver{ids, &options};
  LabelCandidateBundle* bundle = nullptr;
};

// Compares by pointer and ignores order, as the result has none. A repeated pointer counts once,
// so the merge cases check size() too.
std::set<LabelCandidate*> AsSet(const std::vector<LabelCandidate*>& v) {
  return std::set<LabelCandidate*>(v.begin(), v.end());
}

TEST_CASE("duplicates: which of a group of one feature or incident go on") {
  struct Case {
    const char* name;
    // (placed id, edits) per candidate; `kept` lists the indexes expected back.
    std::vector<std::pair<uint64_t, std::vector<Edit>>> labels;
    std::vector<int> kept;
  };
  // In the exclusive row the third label has both a feature and an incident, and is still hidden
  // with feature 7's group. In the last row the best base-tile rank is max(3, 5) = 5; the promoted
  // label's 5 is not below it, so nothing is merged.
  const std::vector<Case> cases = {
      {"base-tile duplicates are all kept", {{1, {Feature(7)}}, {2, {Feature(7)}}}, {0, 1}},
      {"different features are not duplicates", {{1, {Feature(7)}}, {2, {Feature(8)}}}, {0, 1}},
      {"labels without a key are never grouped", {{1, {}}, {2, {}}}, {0, 1}},
      {"the incident of higher rank wins",
       {{1, {Incident(5), Rank(2)}}, {2, {Incident(5), Rank(9)}}},
       {1}},
      {"incidents of equal rank: the smaller placed-label id wins",
       {{4, {Incident(5), Rank(2)}}, {3, {Incident(5), Rank(2)}}},
       {1}},
      {"an exclusive label hides the rest of its group",
       {{1, {Feature(7)}}, {2, {Feature(7), Exclusive()}}, {3, {Feature(7), Incident(1)}}},
       {1}},
      {"a promoted label ranked at or above the base tile stays beside it",
       {{1, {Feature(7), Rank(3)}},
        {2, {Feature(7), Rank(5)}},
        {3, {Feature(7), Promoted(), Rank(5)}}},
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A new fixture for each row keeps bundles and merges of one row out of the next.
    Fixture f;
    std::vector<LabelCandidate*> input;
    for (size_t i = 0; i < c.labels.size(); ++i) {
      input.push_back(f.Add(static_cast<int64_t>(i + 1), c.labels[i].first, c.labels[i].second));
    }
    std::set<LabelCandidate*> expected;
    for (int i : c.kept) expected.insert(input[i]);
    CHECK(AsSet(f.Resolve(input)) == expected);
  }
}

TEST_CASE("a placemark merges into each base-tile duplicate, and the merges are reused") {
  Fixture f;
  LabelCandidate* base_a = f.Add(1, 10, {Feature(7), Rank(1)});
  LabelCandidate* base_b = f.Add(2, 11, {Feature(7), Rank(1)});
  // Rank 40 and z-grade 6 occur on the placemark alone, so finding them on a result shows that
  // they came from the donor.
  LabelCandidate* placemark = f.Add(
      3, 12, {Feature(7), Placemark(), Rank(40), [](LabelRenderOp& op) { op.set_z_grade(6); }});
  const std::vector<LabelCandidate*> input = {base_a, base_b, placemark};

  const std::vector<LabelCandidate*> first = f.Resolve(input);
  REQUIRE(first.size() == 2);
  std::set<uint64_t> placed;
  for (LabelCandidate* c : first) {
    CHECK(c != base_a);
    CHECK(c != base_b);
    CHECK(c != placemark);
    CHECK(c->GetRenderOpInfo().Rank() == 40);
    CHECK(c->GetRenderOpInfo().label_render_op()->z_grade() == 6);
    // Input ids are 1 to 3 and the counter starts at 100, so this tells a newly made candidate
    // from an input.
    CHECK(c->GetId().value() >= 100);
    placed.insert(c->GetPlacedLabelId().value());
  }
  // The placed-label ids are those of the base tiles, not the placemark's 12: each merge stands in
  // for one base-tile label.
  CHECK(placed == std::set<uint64_t>{10, 11});
  CHECK(f.bundle->synthesized_label_candidates().size() == 2);

  const std::vector<LabelCandidate*> second = f.Resolve(input);
  CHECK(AsSet(second) == AsSet(first));
  // The first call used ids 100 and 101. Getting 102 here shows that the second call drew none.
  CHECK(f.ids->Next() == LabelCandidateId(102));

  // Without the placemark the merges are not met again: they go, and the base tiles come back.
  CHECK(AsSet(f.Resolve({base_a, base_b})) == std::set<LabelCandidate*>{base_a, base_b});
  // The merges have left the bundle that kept them, so the pointers in `first` and `second` must
  // not be dereferenced from here on.
  CHECK(f.bundle->synthesized_label_candidates().empty());
}

TEST_CASE("a promoted label ranked below the base tile takes the best base-tile rank") {
  Fixture f;
  LabelCandidate* low = f.Add(1, 1, {Feature(7), Rank(3)});
  LabelCandidate* high = f.Add(2, 2, {Feature(7), Rank(8)});
  LabelCandidate* promoted = f.Add(3, 3, {Feature(7), Promoted(), Rank(1)});
  const std::vector<LabelCandidate*> out = f.Resolve({low, high, promoted});
  // Two untouched base tiles plus a single merge, unlike the placemark case, where each base tile
  // gets its own.
  REQUIRE(out.size() == 3);
  CHECK(AsSet(out).count(low) == 1);
  CHECK(AsSet(out).count(high) == 1);
  CHECK(AsSet(out).count(promoted) == 0);
  for (LabelCandidate* c : out) {
    if (c == low || c == high) continue;
    // The better of the base-tile ranks 3 and 8 replaces the promoted label's 1, while the
    // placed-label id remains the promoted label's 3.
    CHECK(c->GetRenderOpInfo().Rank() == 8);
    CHECK(c->GetPlacedLabelId() == PlacedLabelId(3));
  }
}

TEST_CASE("line and world candidates are never de-duplicated") {
  Fixture f;
  LabelCandidate* a = f.Add(1, 1, {Feature(7)}, /*from_tile=*/false);
  LabelCandidate* b = f.Add(2, 2, {Feature(7), Rank(5)}, /*from_tile=*/false);
  // Two base-tile labels of one feature would both be kept as well, so the check below says
  // something about world candidates only if this holds.
  REQUIRE(a->GetClassification() == kWorld);
  CHECK(AsSet(f.Resolve({a, b})) == std::set<LabelCandidate*>{a, b});
}

}  // namespace
}  // namespace resolver_test
}  // namespace vuvizar::labeler

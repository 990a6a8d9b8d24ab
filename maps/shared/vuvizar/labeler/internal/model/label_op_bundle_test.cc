/*
 * Builds small LabelCandidates messages, moves each into a LabelCandidateBundle and checks what
 * the bundle makes of them: which operations it keeps and how it numbers them, the facts its
 * candidates share, whether it needs the style table, and the transform matrix. The helpers set
 * groups of fields, so a case picks its kind of batch by the helpers it calls. Edits have to come
 * before construction, because the bundle takes the message over and sorts its contents there.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

namespace vuvizar::labeler {
namespace {

// A batch with two ops and three line sets, the second set without candidates.
LabelCandidates Batch() {
  // Ranks 1 and 2 tell the ops apart afterwards, and candidate counts 1, 0 and 2 do the same for
  // the line sets.
  LabelCandidates m;
  auto* group = m.mutable_label_group();
  group->add_label_op()->set_rank(1);
  group->add_label_op()->set_rank(2);
  for (int candidates : {1, 0, 2}) {
    auto* set = group->add_line_label_candidate_set();
    for (int i = 0; i < candidates; ++i) set->add_candidate();
  }
  return m;
}

// Without a zoom the tile message is still present, which separates "names a tile" from "has a
// usable tile coordinate".
void SetTile(LabelCandidates& m, bool with_zoom = true) {
  auto* tile = m.mutable_tile();
  if (with_zoom) tile->set_zoom(14);
  tile->set_x(3);
  tile->set_y(5);
}

// Sets both fields, since one alone does not make a tile batch.
void SetTileVertexFields(LabelCandidates& m) {
  m.set_vertex_resolution(static_cast<dive_raved_client::VertexResolution>(1));
  m.set_vertex_encoding(static_cast<dive_raved_client::VertexEncoding>(1));
}

void SetWorldEncoding(LabelCandidates& m) {
  m.set_world_based_vertex_encoding(static_cast<dive_raved_client::WorldBasedVertexEncoding>(1));
}

std::vector<int32_t> Indices(const std::vector<TileLabelOpBundle>& ops) {
  std::vector<int32_t> out;
  for (const auto& op : ops) out.push_back(op.bundle.index);
  return out;
}

TEST_CASE("a batch is tile-based, world-based or dropped by the fields it sets") {
  SUBCASE("tile with vertex fields wins over a world encoding") {
    LabelCandidates m = Batch();
    SetTile(m);
    SetTileVertexFields(m);
    SetWorldEncoding(m);
    LabelCandidateBundle bundle(std::move(m), LabelCandidateBundleId(4));
    const auto ops = bundle.GetTileLabelOps();
    // The empty set takes no index: ops get 0 and 1, the sets with one and two candidates get 2
    // and 3.
    CHECK(Indices(ops) == std::vector<int32_t>{0, 1, 2, 3});
    CHECK(ops[1].bundle.render_op->rank() == 2);
    CHECK(ops[2].bundle.line_label_candidate_set->candidate_size() == 1);
    CHECK(ops[3].bundle.line_label_candidate_set->candidate_size() == 2);
    // The ops point at the facts inside the bundle, so they must not outlive it.
    CHECK(ops[0].bundle.data == &bundle.data());
    CHECK(bundle.GetWorldLabelOps().empty());
    CHECK(bundle.tile_zoom() == 14);
    CHECK(bundle.GetTileCameraZoom() == 14);
    CHECK(bundle.world_bounds_2d().has_value());
    // The ops left the message; its group stays, empty.
    CHECK(bundle.label_candidates().has_label_group());
    CHECK(bundle.label_candidates().label_group().label_op_size() == 0);
  }
  SUBCASE("a tile message without a zoom still makes the batch tile-based") {
    LabelCandidates m = Batch();
    SetTile(m, /*with_zoom=*/false);
    SetTileVertexFields(m);
    LabelCandidateBundle bundle(std::move(m), LabelCandidateBundleId(4));
    CHECK_FALSE(bundle.data().tile.has_value());
    // Two ops plus the two line sets that have candidates.
    CHECK(bundle.GetTileLabelOps().size() == 4);
    CHECK_FALSE(bundle.has_world_bounds_2d());
    // With no tile coordinate the camera zoom falls back to 0 instead of failing.
    CHECK(bundle.GetTileCameraZoom() == 0);
  }
  SUBCASE("a tile without vertex fields but a world encoding: world-based, sets dropped") {
    LabelCandidates m = Batch();
    SetTile(m);
    SetWorldEncoding(m);
    LabelCandidateBundle bundle(std::move(m), LabelCandidateBundleId(4));
    CHECK(bundle.GetTileLabelOps().empty());
    CHECK(bundle.GetWorldLabelOps().size() == 2);
    CHECK(bundle.GetWorldLabelOps()[1].bundle.index == 1);
  }
  SUBCASE("neither: nothing to label") {
    LabelCandidates m = Batch();
    // The epoch is set so that the false result below comes from the dropped operations and not
    // from a missing epoch.
    m.mutable_epoch_resources_identifier()->set_epoch(3);
    LabelCandidateBundle bundle(std::move(m), LabelCandidateBundleId(4));
    CHECK(bundle.GetTileLabelOps().empty());
    CHECK(bundle.GetWorldLabelOps().empty());
    CHECK_FALSE(bundle.UsesEpochResource());
  }
}

TEST_CASE("batch facts: zoom cutoff, overlay, epoch") {
  // An absent and a negative cutoff both end as none, while 0 stays a real cutoff.
  const struct {
    std::optional<int32_t> field_12;
    std::optional<int32_t> cutoff;
  } cases[] = {{std::nullopt, std::nullopt}, {-1, std::nullopt}, {0, 0}, {9, 9}};
  for (const auto& c : cases) {
    LabelCandidates m;
    if (c.field_12) m.set_max_tile_zoom(*c.field_12);
    // Unlike the cutoff, a negative value here is kept and becomes the overlay id.
    m.set_paint_tile_type(-2);
    LabelCandidateBundle bundle(std::move(m), LabelCandidateBundleId(1));
    CHECK(bundle.data().zoom_cutoff == c.cutoff);
    CHECK(bundle.data().overlay_id == OverlayId(-2));
    CHECK_FALSE(bundle.data().epoch_resources_identifier.has_value());
  }
  // Counterpart of the batch that fits neither kind: with a world encoding the ops survive, so the
  // same epoch now counts.
  LabelCandidates m = Batch();
  SetWorldEncoding(m);
  m.mutable_epoch_resources_identifier()->set_epoch(3);
  LabelCandidateBundle bundle(std::move(m), LabelCandidateBundleId(1));
  CHECK(bundle.UsesEpochResource());
  CHECK(bundle.data().epoch_resources_identifier == EpochResourcesIdentifier{3, std::nullopt});
}

TEST_CASE("a batch needs the style table when an op, group or element names a style") {
  // The tile fields keep both ops and line sets in the batch, so the edit alone decides the
  // answer.
  const auto uses = [](auto&& edit) {
    LabelCandidates m = Batch();
    SetTile(m);
    SetTileVertexFields(m);
    edit(*m.mutable_label_group());
    return LabelCandidateBundle(std::move(m), LabelCandidateBundleId(1)).UsesStyleTable();
  };
  CHECK_FALSE(uses([](auto&) {}));
  CHECK(uses([](auto& g) { g.mutable_label_op(1)->set_multi_zoom_style_id(3); }));
  CHECK(uses(
      [](auto& g) { g.mutable_label_op(0)->mutable_secondary()->set_multi_zoom_style_id(3); }));
  CHECK(uses([](auto& g) {
    g.mutable_label_op(0)->mutable_primary()->add_element()->set_multi_zoom_style_id(3);
  }));
  // Style indices and a line candidate's own style id do not count; its element's does.
  CHECK_FALSE(uses([](auto& g) { g.mutable_label_op(0)->set_multi_zoom_style_index(0); }));
  CHECK_FALSE(uses([](auto& g) {
    g.mutable_line_label_candidate_set(0)->mutable_candidate(0)->set_multi_zoom_style_id(3);
  }));
  // Set 2 is the message's own numbering, in which the empty set still counts.
  CHECK(uses([](auto& g) {
    g.mutable_line_label_candidate_set(2)
        ->mutable_candidate(1)
        ->mutable_element()
        ->set_multi_zoom_style_id(3);
  }));
}

TEST_CASE("the local-to-ECEF transform takes only complete parts") {
  const auto matrix = [](std::vector<double> scale, std::vector<double> rotation,
                         std::vector<double> translation) {
    LabelCandidates m;
    auto* t = m.mutable_local_to_ecef_transform();
    for (double v : scale) t->add_scale(v);
    for (double v : rotation) t->add_rotation(v);
    for (double v : translation) t->add_translation(v);
    // The matrix is copied out before the temporary bundle is destroyed. The dereference also
    // relies on a transform being stored even when all its parts are incomplete.
    return *LabelCandidateBundle(std::move(m), LabelCandidateBundleId(1))
                .data()
                .local_to_ecef_transform;
  };
  // Two scale values are neither one uniform factor nor three axis factors, so the diagonal stays
  // 1.
  const auto two_scales = matrix({2, 3}, {}, {});
  CHECK(two_scales(0, 0) == 1);
  CHECK(two_scales(1, 1) == 1);
  // A single scale applies to all axes. Elements are read as (row, column), so the translation
  // sits in column 3.
  const auto uniform = matrix({2}, {}, {7, 8, 9});
  CHECK(uniform(2, 2) == 2);
  CHECK(uniform(0, 3) == 7);
  CHECK(uniform(2, 3) == 9);
  CHECK(uniform(3, 3) == 1);
  // A quarter turn about z, then scale (1, 2, 3): x goes to y, y (scaled 2) goes to -x.
  const double h = std::sqrt(0.5);
  // The rotation is a quaternion with its scalar part last. Scale comes first: y is doubled and
  // then turned, giving -2 at (0, 1). Were rotation first, (1, 0) would be 2 instead of 1.
  const auto turned = matrix({1, 2, 3}, {0, 0, h, h}, {});
  CHECK(turned(1, 0) == doctest::Approx(1));
  CHECK(turned(0, 1) == doctest::Approx(-2));
  CHECK(turned(2, 2) == doctest::Approx(3));
  CHECK(turned(3, 0) == 0);
}

}  // namespace
}  // namespace vuvizar::labeler

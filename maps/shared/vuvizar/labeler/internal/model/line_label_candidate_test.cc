/*
 * Checks how label candidates are made from render ops and from entries of line candidate sets.
 * The tile-based and world-based creators run over one shared table of ops, and the set-entry
 * creator over its own cases, with a fresh fixture per run that supplies options, an id counter, a
 * placed-label tracker and bundle data. The fixture's values are then read back through the
 * candidate's render op info. After a refusal the cases also draw from the id counter, since
 * whether an id was used up is part of the expected behaviour.
 */
#include "maps/shared/vuvizar/labeler/internal/model/candidate_rotation.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "maps/shared/vuvizar/labeler/internal/model/line_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/placed_label_id_tracker.h"
#include "schemas/dive_raved_client/geometry_description.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::LineLabelCandidateSet;
using KVTx_corex::StatusCode;

constexpr char kMissingPosition[] =
    "Failed to create label candidate. Label op is missing point or line position data.";
constexpr char kBadRotation[] =
    "Failed to create label candidate. local_q_label rotation quaternion has invalid size.";

// Tiles of zoom 22 around the world's centre: one tile pixel is one world unit, y flipped.
struct CreationFixture {
  CreationFixture() {
    data.bundle_id = LabelCandidateBundleId(9);
    data.epoch_resources_identifier = EpochResourcesIdentifier{4, "key"};
    data.overlay_id = OverlayId(3);
    data.geo_asset_id = "asset";
    // Zoom 22 has 1 << 22 tiles per axis, so index 1 << 21 is the halfway one and a corner of the
    // tile lies on the world's centre.
    data.tile = TileCoord(22, 1 << 21, 1 << 21);
    data.zoom_cutoff = 16;
    data.vertex_resolution = dive_raved_client::Resolution16ThPixel;
    data.vertex_encoding = dive_raved_client::EncodingSequentialVarint;
    data.world_based_vertex_encoding = dive_raved_client::WORLD_ENCODING_LAT_LNG_E7;
  }

  LabelerOptions options;
  // The first candidate made has to get 5, which leaves 6 as the next id; the cases use this to
  // tell whether an id was taken.
  IdCounter<LabelCandidateId> ids{LabelCandidateId(5)};
  // Takes a pointer to options, so options is declared above it and is constructed first.
  PlacedLabelIdTracker placed{&options};
  LabelCandidatesData data;
};

// The mutable_ accessors create the line position on first use, so a single call already makes the
// op carry a line, if one of one point.
void AddLinePoint(LabelRenderOp& op, float x, float y) {
  auto* point = op.mutable_line_position()->mutable_vertex()->add_points();
  point->set_x(x);
  point->set_y(y);
}

void SetFloatPoint(LabelRenderOp& op, float x, float y) {
  auto* point = op.mutable_point_position()->mutable_position()->mutable_point();
  point->set_x(x);
  point->set_y(y);
}

// The number of values decides the outcome: four are accepted as a rotation, three are refused.
void SetRotation(LabelRenderOp& op, const std::vector<float>& values) {
  for (float v : values) op.mutable_geometry_description()->add_local_q_label(v);
}

enum class Made { kPoint, kLine, kError };

// Tile and world outcomes are kept apart because they can differ: a line of one point is refused
// in a tile but becomes a line candidate when world-based.
struct OpCase {
  const char* name;
  std::function<void(LabelRenderOp&)> fill;
  Made tile;
  Made world;
  // Tile pixels turn y over; world-based float pairs are world units as they stand.
  Vec3d tile_anchor;
  Vec3d world_anchor;
  // Read only where an outcome is kError; the rotation cases replace it.
  const char* error = kMissingPosition;
};

const OpCase kOpCases[] = {
    {"absolute point", [](LabelRenderOp& op) { SetFloatPoint(op, 2, 3); }, Made::kPoint,
     Made::kPoint, Vec3d(2, -3, 0), Vec3d(2, 3, 0)},
    {"absolute point with a rotation of four values",
     [](LabelRenderOp& op) {
       SetFloatPoint(op, 2, 3);
       // The quaternion has length 2, so the w of 1 expected in the test shows that it is
       // normalised: 2 / 2 = 1.
       SetRotation(op, {0, 0, 0, 2});
     },
     Made::kPoint, Made::kPoint, Vec3d(2, -3, 0), Vec3d(2, 3, 0)},
    {"local point",
     [](LabelRenderOp& op) {
       // Local coordinates keep their y in a tile too, hence the same anchor of (1, 2, 3) in both
       // columns, unlike the absolute points.
       for (float v : {1.0f, 2.0f, 3.0f}) op.mutable_geometry_description()->add_local_point_xyz(v);
     },
     Made::kPoint, Made::kPoint, Vec3d(1, 2, 3), Vec3d(1, 2, 3)},
    {"a point wins over a line",
     [](LabelRenderOp& op) {
       // Had the line been used, the anchor would be its middle, (5, 0), and not this point.
       SetFloatPoint(op, 2, 3);
       AddLinePoint(op, 0, 0);
       AddLinePoint(op, 10, 0);
     },
     Made::kPoint, Made::kPoint, Vec3d(2, -3, 0), Vec3d(2, 3, 0)},
    // 20 units long: the middle is the corner.
    {"line",
     [](LabelRenderOp& op) {
       AddLinePoint(op, 0, 0);
       AddLinePoint(op, 10, 0);
       AddLinePoint(op, 10, 10);
     },
     Made::kLine, Made::kLine, Vec3d(10, 0, 0), Vec3d(10, 0, 0)},
    {"line of one point", [](LabelRenderOp& op) { AddLinePoint(op, 4, 4); }, Made::kError,
     Made::kLine, Vec3d(), Vec3d(4, 4, 0)},
    {"no position", [](LabelRenderOp&) {}, Made::kError, Made::kError, Vec3d(), Vec3d()},
    {"point with a rotation of three values",
     [](LabelRenderOp& op) {
       SetFloatPoint(op, 2, 3);
       SetRotation(op, {0, 0, 1});
     },
     Made::kError, Made::kError, Vec3d(), Vec3d(), kBadRotation},
    {"line with a rotation of three values",
     [](LabelRenderOp& op) {
       AddLinePoint(op, 0, 0);
       AddLinePoint(op, 10, 0);
       SetRotation(op, {0, 0, 1});
     },
     Made::kError, Made::kError, Vec3d(), Vec3d(), kBadRotation},
};

TEST_CASE("an op becomes a point or a line candidate by the position it carries") {
  for (const OpCase& c : kOpCases) {
    for (const bool world : {false, true}) {
      CAPTURE(c.name);
      CAPTURE(world);
      // A new fixture per run restarts both counters, which lets the same ids be expected each
      // time.
      CreationFixture f;
      auto op = std::make_shared<LabelRenderOp>();
      c.fill(*op);
      auto made = world ? CreateWorldBasedLabelCandidate(&f.options, f.ids, f.placed,
                                                         WorldLabelOpBundle(op, &f.data, 7))
                        : CreateTileBasedLabelCandidate(&f.options, f.ids, f.placed,
                                                        TileLabelOpBundle(op, &f.data, 7));
      const Made expected = world ? c.world : c.tile;
      if (expected == Made::kError) {
        CHECK(made.status().code() == StatusCode::kInvalidArgument);
        CHECK(made.status().message() == c.error);
        // Nothing was made, so no id was taken.
        CHECK(f.ids.Next() == LabelCandidateId(5));
        CHECK(f.placed.GetNextUnique() == PlacedLabelId(0));
        continue;
      }
      REQUIRE(made.ok());
      REQUIRE(made->size() == 1);
      const LabelCandidate& candidate = *made->front();
      CHECK(candidate.GetId() == LabelCandidateId(5));
      CHECK(candidate.GetPrimaryRepresentationId() == LabelCandidateId(5));
      CHECK(candidate.GetPlacedLabelId() == PlacedLabelId(0));
      CHECK(f.ids.Next() == LabelCandidateId(6));
      CHECK((candidate.AsPointLabelCandidate() != nullptr) == (expected == Made::kPoint));

      const RenderOpInfo& info = candidate.GetRenderOpInfo();
      // Compares the shared pointers, so the candidate must hold this very op and not an equal
      // copy.
      CHECK(info.label_render_op() == op);
      CHECK(info.label_candidate_bundle_id() == LabelCandidateBundleId(9));
      CHECK(info.GetLabelCandidateBundleIndex() == 7);
      CHECK(info.epoch_resources_identifier() == f.data.epoch_resources_identifier);
      CHECK(info.overlay_id() == OverlayId(3));
      CHECK(info.geo_asset_id() == "asset");
      // World-based candidates carry no tile, so the tile and its zoom cutoff stay empty although
      // the bundle data has both.
      CHECK(info.tile_coord() == (world ? std::nullopt : f.data.tile));
      CHECK(info.zoom_cutoff() == (world ? std::nullopt : std::optional<int32_t>(16)));
      CHECK_FALSE(info.close_label_threshold_padding().has_value());
      CHECK_FALSE(info.label_family_key().has_value());

      const Vec3d anchor = world ? c.world_anchor : c.tile_anchor;
      // The position variant holds a plain Vec3d for line candidates as well, where it is the
      // middle of the line.
      const auto* position = std::get_if<Vec3d>(&info.position());
      REQUIRE(position != nullptr);
      CHECK(*position == anchor);
      CHECK(info.SortCode() == LabelSortCode(anchor));
      if (op->geometry_description().local_q_label_size() == 4) {
        REQUIRE(info.orientation().has_value());
        CHECK(info.orientation()->w == 1);
      } else {
        CHECK_FALSE(info.orientation().has_value());
      }
      if (expected == Made::kLine) {
        CHECK(candidate.GetLineWorldPosition()->size() ==
              static_cast<size_t>(op->line_position().vertex().points_size()));
      }
    }
  }
}

// The op carries a friend id, and under this key mode two candidates made from it share one
// placed-label id, even though one is tile-based and the other world-based. Their candidate ids
// still differ.
TEST_CASE("op candidates take placed-label ids by identity; set entries always fresh ones") {
  CreationFixture f;
  f.options.set_identity_key_mode(LabelerOptions::IDENTITY_KEY_MODE_1);
  PlacedLabelIdTracker placed(&f.options);
  auto op = std::make_shared<LabelRenderOp>();
  SetFloatPoint(*op, 2, 3);
  op->MutableExtension(interactivity_metadata)->mutable_friend_label_metadata()->set_friend_id(5);
  auto first =
      CreateTileBasedLabelCandidate(&f.options, f.ids, placed, TileLabelOpBundle(op, &f.data, 0));
  auto again =
      CreateWorldBasedLabelCandidate(&f.options, f.ids, placed, WorldLabelOpBundle(op, &f.data, 1));
  REQUIRE(first.ok());
  REQUIRE(again.ok());
  CHECK(first->front()->GetPlacedLabelId() == again->front()->GetPlacedLabelId());
  CHECK(first->front()->GetId() != again->front()->GetId());

  auto set = std::make_shared<LineLabelCandidateSet>();
  set->add_candidate()->set_kind(dive_raved_client::LineLabelCandidate::Kind(1));
  const std::vector<Vec3d> line = {{0, 0, 0}, {10, 0, 0}};
  RenderOpInfo::SeedPoint seed;
  auto entry = CreateOneLineLabelCandidateFromSet(&f.options, f.ids, placed, f.data, 0, set, line,
                                                  0, seed, std::nullopt);
  REQUIRE(entry.ok());
  // The two op candidates used up only placed-label id 0 between them, so the set entry gets 1.
  CHECK((*entry)->GetPlacedLabelId() == PlacedLabelId(1));
}

// Kind 0 gives a point without orientation, kind 1 a line, and kind 2 a point rotated along the
// segment the seed names. Only kind 2 needs a valid segment: three vertices make two segments, so
// index 1 passes while 2 and -1 are refused. Kinds 0 and 1 accept index 2 as well.
TEST_CASE("a line set entry becomes a point, a line, or a point laid along its segment") {
  const std::vector<Vec3d> line = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  const struct {
    int kind;
    int32_t segment_index;
    Made made;
    bool rotated;
  } cases[] = {
      {0, 1, Made::kPoint, false}, {0, 2, Made::kPoint, false}, {1, 2, Made::kLine, false},
      {2, 1, Made::kPoint, true},  {2, 2, Made::kError, false}, {2, -1, Made::kError, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.kind);
    CAPTURE(c.segment_index);
    CreationFixture f;
    auto set = std::make_shared<LineLabelCandidateSet>();
    // The empty entry at index 0 makes the case fail if the creator ignores the index 1 it is
    // given.
    set->add_candidate();
    auto* entry = set->add_candidate();
    entry->mutable_element()->set_text("Ring Road");
    entry->set_kind(dive_raved_client::LineLabelCandidate::Kind(c.kind));
    RenderOpInfo::SeedPoint seed;
    seed.segment_index = c.segment_index;
    seed.world_position = Vec3d(10, 5, 0);
    LabelFamilyKey family{dive_raved_client::MapElementId(), std::nullopt};
    auto made = CreateOneLineLabelCandidateFromSet(&f.options, f.ids, f.placed, f.data, 4, set,
                                                   line, 1, seed, family);
    if (c.made == Made::kError) {
      CHECK(made.status().code() == StatusCode::kInvalidArgument);
      CHECK(made.status().message() ==
            "Invalid seed_point.segment_index=" + std::to_string(c.segment_index) +
                " for line_vertex_coordinates of size: 3");
      // The ids were taken before the seed was looked at.
      CHECK(f.ids.Next() == LabelCandidateId(6));
      CHECK(f.placed.GetNextUnique() == PlacedLabelId(1));
      continue;
    }
    REQUIRE(made.ok());
    const LabelCandidate& candidate = **made;
    CHECK(candidate.GetId() == LabelCandidateId(5));
    CHECK((candidate.AsPointLabelCandidate() != nullptr) == (c.made == Made::kPoint));
    const RenderOpInfo& info = candidate.GetRenderOpInfo();
    // The sort code follows the seed for lines too, not the middle of the line.
    CHECK(info.SortCode() == LabelSortCode(seed.world_position));
    CHECK(info.GetLabelCandidateBundleIndex() == 4);
    CHECK(info.tile_coord() == f.data.tile);
    CHECK(info.label_family_key().has_value());
    if (c.made == Made::kLine) {
      // Compares addresses: the info has to refer to the entry inside the set, not to a copy of
      // it.
      CHECK(info.line_label_candidate() == &set->candidate(1));
      CHECK(candidate.GetLineWorldPosition() == line);
      continue;
    }
    CHECK(info.WorldPointPosition() == seed.world_position);
    CHECK(info.GetPrimaryElements().size() == 1);
    CHECK(info.orientation().has_value() == c.rotated);
    if (c.rotated) {
      // The expected rotation comes from the helper for the same line and seed, so this checks
      // that the rotation is applied, not that its value is right.
      const Quatd expected = GetSplatRotationAt(line, seed);
      CHECK(info.orientation()->x == expected.x);
      CHECK(info.orientation()->w == expected.w);
    }
  }
}

// Both refusals come before an id is drawn, unlike the one for a bad segment index, so the counter
// still stands at 5 after three failed calls.
TEST_CASE("set entries: a short line or an index outside the set is refused") {
  CreationFixture f;
  auto set = std::make_shared<LineLabelCandidateSet>();
  set->add_candidate();
  const RenderOpInfo::SeedPoint seed;
  const std::vector<Vec3d> two = {{0, 0, 0}, {1, 0, 0}};
  auto short_line = CreateOneLineLabelCandidateFromSet(&f.options, f.ids, f.placed, f.data, 0, set,
                                                       {{0, 0, 0}}, 0, seed, std::nullopt);
  CHECK(short_line.status().message() == kMissingPosition);
  // The set has one entry, so -1 and 1 are the nearest indexes on either side of the valid 0.
  for (int32_t index : {-1, 1}) {
    auto outside = CreateOneLineLabelCandidateFromSet(&f.options, f.ids, f.placed, f.data, 0, set,
                                                      two, index, seed, std::nullopt);
    CHECK(outside.status().code() == StatusCode::kInvalidArgument);
    CHECK(outside.status().message() ==
          "Invalid candidate_index=" + std::to_string(index) + " for candidate list of size: 1");
  }
  CHECK(f.ids.Next() == LabelCandidateId(5));
}

TEST_CASE("a tile bundle's line set is used even beside an op, and sets are not unpacked") {
  CreationFixture f;
  auto set = std::make_shared<LineLabelCandidateSet>();
  set->add_candidate();
  TileLabelOpBundle bundle(set, &f.data, 0);
  auto op = std::make_shared<LabelRenderOp>();
  SetFloatPoint(*op, 2, 3);
  // The op alone would give a point candidate, so the unimplemented status shows that the set is
  // looked at first.
  bundle.bundle.render_op = op;
  auto made = CreateTileBasedLabelCandidate(&f.options, f.ids, f.placed, bundle);
  CHECK(made.status().code() == StatusCode::kUnimplemented);
  CHECK(made.status().message() ==
        "dive_raved_client.LineLabelCandidateSets are not implemented in this build; see flag "
        "EnableLineLabelCandidateSets");
  CHECK(f.ids.Next() == LabelCandidateId(5));
}

}  // namespace
}  // namespace vuvizar::labeler

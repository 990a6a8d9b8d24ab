/*
 * Checks the unpacking of an op's own quaternion and the rotation built for a label lying along a
 * line. Most results are checked by turning a unit axis and comparing where it lands, which does
 * not depend on the quaternion's sign, as q and -q are the same rotation. Only the table without a
 * local frame and the identity cases compare quaternions directly.
 */
#include "maps/shared/vuvizar/labeler/internal/model/candidate_rotation.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vuvizar::labeler {
namespace {

namespace lm = KVTx_lumen::math;

void CheckNear(const Vec3d& a, const Vec3d& b) {
  CAPTURE(a.x);
  CAPTURE(a.y);
  CAPTURE(a.z);
  CHECK(lm::Length(a - b) < 1e-9);
}

TEST_CASE("an op's rotation: four values or none, normalised, turned by the local frame") {
  // {0, 3, 0, 4} has length 5 and so becomes {0, 0.6, 0, 0.8}. Four zeros have no direction to
  // normalise and are expected to give the identity.
  const struct {
    std::vector<float> values;
    bool ok;
    std::optional<Quatd> expected;
  } cases[] = {
      {{}, true, std::nullopt},
      {{0, 0, 1}, false, std::nullopt},
      {{0, 0, 0, 1, 0}, false, std::nullopt},
      {{0, 0, 0, 2}, true, Quatd{0, 0, 0, 1}},
      {{0, 0, 0, 0}, true, Quatd{0, 0, 0, 1}},
      {{0, 3, 0, 4}, true, Quatd{0, 0.6, 0, 0.8}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.values.size());
    dive_raved_client::LabelRenderOp op;
    for (float v : c.values) op.mutable_geometry_description()->add_local_q_label(v);
    const auto q = UnpackRotationQuaternion(std::nullopt, op);
    REQUIRE(q.ok() == c.ok);
    if (!c.ok) {
      CHECK(q.status().code() == KVTx_corex::StatusCode::kInvalidArgument);
      continue;
    }
    // Presence is settled first because `**q` below goes through both the status and the optional.
    REQUIRE(q->has_value() == c.expected.has_value());
    if (!c.expected) continue;
    const Quatd& got = **q;
    CHECK(std::abs(got.x - c.expected->x) + std::abs(got.y - c.expected->y) +
              std::abs(got.z - c.expected->z) + std::abs(got.w - c.expected->w) <
          1e-12);
  }
  // A frame turned a quarter about z and scaled by 3 turns the label's +x onto +y.
  lm::TMat44<double> frame;
  // The first index of `m` picks the column: column 0 is (0, 3, 0), the image of +x.
  frame.m[0][0] = 0;
  frame.m[0][1] = 3;
  frame.m[1][0] = -3;
  frame.m[1][1] = 0;
  frame.m[2][2] = 3;
  dive_raved_client::LabelRenderOp op;
  // (0, 0, 0, 5) normalises to the identity, so the turn seen below comes from the frame alone.
  for (float v : {0.f, 0.f, 0.f, 5.f}) op.mutable_geometry_description()->add_local_q_label(v);
  const auto turned = UnpackRotationQuaternion(frame, op);
  REQUIRE(turned.ok());
  REQUIRE(turned->has_value());
  CheckNear((*turned)->Rotate(Vec3d(1, 0, 0)), Vec3d(0, 1, 0));
  CHECK(std::abs((*turned)->Norm2() - 1) < 1e-12);
}

TEST_CASE("a splatted label reads along its segment and faces up from the surface") {
  constexpr double kRadius = 6378137;
  RenderOpInfo::SeedPoint seed;
  seed.world_position = Vec3d(kRadius, 0, 0);  // on the equator: up is +x
  const struct {
    std::vector<Vec3d> line;
    int32_t segment;
    Vec3d along;
  } cases[] = {
      {{{kRadius, -5, 0}, {kRadius, 5, 0}}, 0, {0, 1, 0}},
      {{{kRadius, 0, 0}, {kRadius, 0, 0}, {kRadius, 0, 7}}, 1, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    seed.segment_index = c.segment;
    // In the second row segment 0 has no length; index 1 must pick the points 1 and 2, which run
    // along +z.
    const Quatd q = GetSplatRotationAt(c.line, seed);
    CheckNear(q.Rotate(Vec3d(1, 0, 0)), c.along);
    CheckNear(q.Rotate(Vec3d(0, 0, 1)), Vec3d(1, 0, 0));
  }
  // Straight up: another axis stands in for up, and the label still reads along the segment.
  seed.segment_index = 0;
  // The segment is parallel to up here, so the two alone do not fix a sideways axis.
  const Quatd vertical = GetSplatRotationAt({{kRadius, 0, 0}, {kRadius + 9, 0, 0}}, seed);
  CheckNear(vertical.Rotate(Vec3d(1, 0, 0)), Vec3d(1, 0, 0));
  // Segments outside the line.
  for (int32_t segment : {-1, 1, 5}) {
    // Two points make one segment, index 0, so 1 is already the first index past the end.
    seed.segment_index = segment;
    CHECK(GetSplatRotationAt({{0, 0, 0}, {1, 0, 0}}, seed) == Quatd{});
  }
}

}  // namespace
}  // namespace vuvizar::labeler

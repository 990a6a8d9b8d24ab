#include "maps/shared/vuvizar/labeler/internal/model/candidate_rotation.h"

#include "maps/shared/vuvizar/core/ecef_frames.h"

#include <cmath>
#include <numbers>

namespace vuvizar::labeler {
namespace {

namespace lm = KVTx_lumen::math;

// A zero quaternion has no direction: it stands for no rotation.
Quatd Normalised(const Quatd& q) {
  const double n = std::sqrt(q.Norm2());
  if (!(n > 0)) return Quatd{};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// The rotation part of a transform: its 3 x 3 block with the scale of each axis taken out.
Quatd RotationOf(const lm::TMat44<double>& m) {
  lm::TMat33<double> r;
  for (int c = 0; c < 3; ++c) {
    const Vec3d column(m.m[c][0], m.m[c][1], m.m[c][2]);
    const double length = lm::Length(column);
    for (int k = 0; k < 3; ++k) r.m[c][k] = length > 0 ? m.m[c][k] / length : 0;
  }
  return Normalised(lm::QuaternionFromRotationMatrix(r));
}

// Turns a label's own frame (facing +y, reading along +x) onto a splat's look-to frame.
const Quatd& SplatFrameCorrection() {
  static const Quatd kCorrection = Quatd::fromAxisAngle(Vec3d(1, 0, 0), -std::numbers::pi / 2) *
                                   Quatd::fromAxisAngle(Vec3d(0, 0, 1), std::numbers::pi / 2);
  return kCorrection;
}

}  // namespace

KVTx_corex::StatusOr<std::optional<Quatd>>
UnpackRotationQuaternion(const std::optional<lm::TMat44<double>>& local_to_ecef,
                         const dive_raved_client::LabelRenderOp& op) {
  const auto& values = op.geometry_description().local_q_label();
  if (values.empty()) return std::optional<Quatd>();
  if (values.size() != 4) {
    return KVTx_corex::InvalidArgumentError(
        "Failed to create label candidate. local_q_label rotation quaternion has invalid size.");
  }
  const Quatd q = Normalised({values[0], values[1], values[2], values[3]});
  if (!local_to_ecef) return std::optional<Quatd>(q);
  return std::optional<Quatd>(Normalised(RotationOf(*local_to_ecef) * q));
}

Quatd GetSplatRotationAt(const std::vector<Vec3d>& world_polyline,
                         const RenderOpInfo::SeedPoint& seed) {
  const int32_t i = seed.segment_index;
  if (i < 0 || static_cast<size_t>(i) + 1 >= world_polyline.size()) return Quatd{};
  const Vec3d d = lm::Normalize(world_polyline[i + 1] - world_polyline[i]);
  const Vec3d up =
      maps_util::coordinates::three_dim::KVTx_lumen::EcefNormalForPoint(seed.world_position);
  // Along the up vector the look-to frame is undefined: any other axis serves.
  const Vec3d u = std::abs(lm::Dot(d, up)) > 0.9999 ? Vec3d(up.z, up.x, up.y) : up;
  const Vec3d x = lm::Normalize(lm::Cross(d, u));
  const Vec3d y = lm::Cross(x, d);
  lm::TMat33<double> r;
  const Vec3d columns[3] = {x, y, Vec3d(-d.x, -d.y, -d.z)};
  for (int c = 0; c < 3; ++c) {
    r.m[c][0] = columns[c].x;
    r.m[c][1] = columns[c].y;
    r.m[c][2] = columns[c].z;
  }
  Quatd q = Normalised(lm::QuaternionFromRotationMatrix(r));
  if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  return q * SplatFrameCorrection();
}

}  // namespace vuvizar::labeler

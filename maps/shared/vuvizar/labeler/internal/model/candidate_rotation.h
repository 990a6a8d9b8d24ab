#pragma once

// Rotations of point labels that stand in the world: an op's own rotation quaternion, and the
// rotation of a label splatted flat along a line at one of its seed points.

#include "corelib/status/statusor.h"
#include "geometry/lumen/tmat.h"
#include "geometry/lumen/tquaternion.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"

#include <optional>
#include <vector>

namespace vuvizar::labeler {

using Quatd = KVTx_lumen::math::TQuaternion<double>;
using Vec3d = KVTx_lumen::math::TVec3<double>;

// The op's rotation (geometry description field 4), turned into the ECEF frame when the tile
// has a local frame; none without one. Four values or none: any other count is an error.
KVTx_corex::StatusOr<std::optional<Quatd>>
UnpackRotationQuaternion(const std::optional<KVTx_lumen::math::TMat44<double>>& local_to_ecef,
                         const dive_raved_client::LabelRenderOp& op);

// The rotation of a label lying along segment `seed.segment_index` of the world polyline, facing
// up from the earth's surface. The identity for a segment index outside the polyline.
Quatd GetSplatRotationAt(const std::vector<Vec3d>& world_polyline,
                         const RenderOpInfo::SeedPoint& seed);

}  // namespace vuvizar::labeler

#pragma once

// Label vertex unpacking: the place of a label operation (one point or a polyline, encoded in
// bytes or given as float pairs, in its tile's pixel grid or in world units) as world points:
// the Mercator square of 2^30 units centred on the origin, x east, y north, z up, or the
// Y-up form of that frame when the client asks for it (options field 7 = 2).
//
// Vertex bytes come from tiles and hosts and are trusted in nothing: unknown encodings and
// resolutions, missing data and misordered breaks give the invalid-argument or unimplemented
// statuses listed with each function, never a crash; memory stays in proportion to the input.
// A polyline whose bytes stop early is not an error: it is the points read so far.
//
// Free functions without state, safe on any thread.

#include "corelib/status/statusor.h"
#include "geometry/lumen/tmat.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/tile_coord.h"
#include "maps/shared/vuvizar/core/wgs84.h"
#include "util/zvk/optional_ref.h"

#include <vector>

namespace dive_raved_client {
class LabelRenderOp;
class LineLabelCandidateSet;
class PolyPolyline;
enum VertexResolution : int;
enum VertexEncoding : int;
enum WorldBasedVertexEncoding : int;
}  // namespace dive_raved_client
namespace vuvizar::labeler {
enum LabelerOptions_UnpackerCoordinateFrame : int;
}  // namespace vuvizar::labeler

namespace vuvizar::labeler {

using Vec3d = KVTx_lumen::math::TVec3<double>;

// Tile-based point: the first point of the encoded point data, else the float point. Encoded
// data needs a known encoding and resolution.
KVTx_corex::StatusOr<Vec3d> UnpackPointLabelVertex(const dive_raved_client::LabelRenderOp& op,
                                                   dive_raved_client::VertexResolution resolution,
                                                   dive_raved_client::VertexEncoding encoding,
                                                   const TileCoord& tile,
                                                   LabelerOptions_UnpackerCoordinateFrame frame);

// Tile-based polyline: every encoded point, else every float point. The encoding and the
// resolution must be known whatever form the vertices have.
KVTx_corex::StatusOr<std::vector<Vec3d>>
UnpackLineLabelVertices(const dive_raved_client::LabelRenderOp& op,
                        dive_raved_client::VertexResolution resolution,
                        dive_raved_client::VertexEncoding encoding, const TileCoord& tile,
                        LabelerOptions_UnpackerCoordinateFrame frame);

// World-based forms: points already in world units. Screen-space floats are not supported.
KVTx_corex::StatusOr<Vec3d>
UnpackWorldBasedPointLabelVertex(const dive_raved_client::LabelRenderOp& op,
                                 dive_raved_client::WorldBasedVertexEncoding encoding,
                                 LabelerOptions_UnpackerCoordinateFrame frame);
KVTx_corex::StatusOr<std::vector<Vec3d>>
UnpackWorldBasedLineLabelVertices(const dive_raved_client::LabelRenderOp& op,
                                  dive_raved_client::WorldBasedVertexEncoding encoding,
                                  LabelerOptions_UnpackerCoordinateFrame frame);

// The op's local point (exactly three values), through `transform` when given (the w of the
// product is dropped, not divided by).
KVTx_corex::StatusOr<Vec3d>
UnpackLocalPointXyzLabelVertex(const dive_raved_client::LabelRenderOp& op,
                               zvk::optional_ref<const KVTx_lumen::math::TMat44<double>> transform);

// Line-label candidate sets are not supported: always unimplemented.
KVTx_corex::StatusOr<std::vector<Vec3d>>
UnpackLineLabelVertices(const dive_raved_client::LineLabelCandidateSet& set,
                        zvk::optional_ref<const KVTx_lumen::math::TMat44<double>> transform);

// One encoded list of (E7 latitude, E7 longitude, altitude) split at the break indexes into
// polylines of latitude and longitude in radians. Breaks must rise strictly and stay below the
// number of points; no polyline is empty.
KVTx_corex::StatusOr<std::vector<std::vector<maps_util::coordinates::three_dim::core::Wgs84Point>>>
DecodeAndSplitPolyPolylineIntoLatLngAltPolylines(const dive_raved_client::PolyPolyline& pp);

}  // namespace vuvizar::labeler

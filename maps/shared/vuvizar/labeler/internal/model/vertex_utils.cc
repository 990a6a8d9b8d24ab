/*
 * Turns the positions in label render ops into points. Tile-based input is scaled from encoded
 * units to tile pixels and then to world coordinates, while world-based input is taken as it
 * stands; both end with an optional switch to the Y-up frame. Packed vertex data takes precedence
 * over plain points, and a position with neither gives an invalid argument error. Local XYZ points
 * and latitude, longitude and altitude polylines follow separate paths that use neither tiles nor
 * frames.
 */
#include "maps/shared/vuvizar/labeler/internal/model/vertex_utils.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "corelib/strings/str_format.h"
#include "maps/shared/vuvizar/core/ecef_frames.h"
#include "maps/shared/vuvizar/core/vertex_decoder.h"
#include "maps/shared/vuvizar/core/wire_context.h"
#include "schemas/dive_raved_client/geometry_description.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "util/task/status_builder.h"

#include <cmath>
#include <cstdint>

namespace vuvizar::labeler {
namespace {

using KVTx_corex::InvalidArgumentError;
using KVTx_corex::StatusOr;
using KVTx_corex::UnimplementedError;
using KVTx_lumen::math::TVec2;
using KVTx_lumen::math::TVec3;
using maps_util::coordinates::three_dim::core::Wgs84Point;
namespace three_dim = maps_util::coordinates::three_dim::KVTx_lumen;

constexpr char kUnknownEncoding[] =
    "Failed to unpack label vertex data. Unknown encoding specified.";
constexpr char kUnknownResolution[] =
    "Failed to unpack label vertex data. Unknown resolution specified.";
constexpr char kMissing[] = "Failed to unpack label vertex data. Vertex data is missing.";
constexpr char kScreenSpaceFloat[] =
    "Failed to unpack label vertex data. WorldBasedVertexEncoding::SCREEN_SPACE_FLOAT is not "
    "supported by this method.";

// Only frame 2 is Y-up. Any other value leaves points in the Z-up form in which they are computed.
bool IsYUp(LabelerOptions_UnpackerCoordinateFrame frame) {
  return frame == LabelerOptions_UnpackerCoordinateFrame_UNPACKER_COORDINATE_FRAME_2;
}

Vec3d InFrame(const Vec3d& p, LabelerOptions_UnpackerCoordinateFrame frame) {
  return IsYUp(frame) ? three_dim::ZUpToYUp(p) : p;
}

// Units of encoded tile coordinates per tile pixel.
double ConvertToResolutionScaleFactor(dive_raved_client::VertexResolution resolution) {
  // Switching on the number lets values 4 to 21 share one formula below.
  const int v = static_cast<int>(resolution);
  switch (v) {
  case 1:
    return 16;
  case 2:
    return 4;
  case 3:
    return 8;
  default:
    // Each step doubles the precision: 4 gives 2^5 = 32 units per pixel, and 21 gives 2^22 =
    // 4194304.
    if (v >= 4 && v <= 21) return std::ldexp(1.0, v + 1);
    // Values outside 1 to 21 are treated like 1. The unpackers reject an unknown resolution before
    // they get here with encoded data.
    return 16;
  }
}

// A tile pixel (256 per tile edge, y downward) as a world point.
Vec3d ToWorldPoint(const TileCoord& tile, float x, float y,
                   LabelerOptions_UnpackerCoordinateFrame frame) {
  // World units per tile pixel, for a world 2^30 units wide. At zoom 0 that is 4194304, and at
  // zoom 22 exactly 1.
  const double scale = 1073741824.0 / (std::pow(2.0, tile.zoom()) * 256.0);
  // The tile offsets are 32-bit products; tile coordinates from data may be anything, so the
  // product wraps instead of overflowing.
  const int32_t tile_x = static_cast<int32_t>(static_cast<uint32_t>(tile.x()) * 256u);
  const int32_t tile_y = static_cast<int32_t>(static_cast<uint32_t>(tile.y()) * 256u);
  // std::round rounds halves away from zero.
  const double wx = std::round((static_cast<double>(x) + tile_x) * scale - 536870912.0);
  // The world origin is the centre of the map and y grows upward, so y is subtracted where x is
  // added. At zoom 0, pixel (0, 0) becomes (-536870912, 536870912) and pixel (128, 128) becomes
  // (0, 0).
  const double wy = std::round(536870912.0 - (static_cast<double>(y) + tile_y) * scale);
  return InFrame(Vec3d{wx, wy, 0.0}, frame);
}

// Sets the tile encoding alone; the world-based one keeps its default. WorldContext does the
// reverse, so the decoder is told of one kind of encoding at a time.
overlay::WireContext TileContext(dive_raved_client::VertexEncoding encoding) {
  overlay::WireContext context;
  context.vertex_encoding = encoding;
  return context;
}

overlay::WireContext WorldContext(dive_raved_client::WorldBasedVertexEncoding encoding) {
  overlay::WireContext context;
  context.world_based_vertex_encoding = encoding;
  return context;
}

Vec3d TilePixel(const TileCoord& tile, const TVec2<int>& p, double factor,
                LabelerOptions_UnpackerCoordinateFrame frame) {
  // Divides in double, so fractions of a pixel survive, then narrows to float. With a factor of
  // 16, an encoded 2048 is pixel 128 and 2056 is pixel 128.5.
  return ToWorldPoint(tile, static_cast<float>(p.x / factor), static_cast<float>(p.y / factor),
                      frame);
}

// Shared by both world-based unpackers. An unknown encoding is the caller's error, whereas screen
// space floats are a valid encoding that these methods do not handle, hence the different status
// codes.
KVTx_corex::Status WorldEncodingError(dive_raved_client::WorldBasedVertexEncoding encoding) {
  if (encoding == dive_raved_client::WORLD_ENCODING_UNKNOWN) {
    return InvalidArgumentError(kUnknownEncoding);
  }
  if (encoding == dive_raved_client::SCREEN_SPACE_FLOAT)
    return UnimplementedError(kScreenSpaceFloat);
  return KVTx_corex::OkStatus();
}

}  // namespace

// Encoding and resolution are checked only when packed data is present, so a plain point unpacks
// even if both are unknown. The line version is stricter.
StatusOr<Vec3d> UnpackPointLabelVertex(const dive_raved_client::LabelRenderOp& op,
                                       dive_raved_client::VertexResolution resolution,
                                       dive_raved_client::VertexEncoding encoding,
                                       const TileCoord& tile,
                                       LabelerOptions_UnpackerCoordinateFrame frame) {
  const dive_raved_client::AbsolutePointPosition& p = op.point_position().position();
  if (p.has_point_data()) {
    if (encoding == dive_raved_client::EncodingUnknown)
      return InvalidArgumentError(kUnknownEncoding);
    if (resolution == dive_raved_client::ResolutionUnknown) {
      return InvalidArgumentError(kUnknownResolution);
    }
    overlay::VertexDecoder<TVec2<int>> decoder(KVTx_corex::Cord(p.point_data()),
                                               TileContext(encoding));
    // Data that is present but holds no point counts as missing.
    if (!decoder.HasNext()) return InvalidArgumentError(kMissing);
    // Only the first point is read; further ones in the data are ignored.
    return TilePixel(tile, decoder.ReadPoint(), ConvertToResolutionScaleFactor(resolution), frame);
  }
  if (p.has_point()) return ToWorldPoint(tile, p.point().x(), p.point().y(), frame);
  return InvalidArgumentError(kMissing);
}

StatusOr<std::vector<Vec3d>> UnpackLineLabelVertices(const dive_raved_client::LabelRenderOp& op,
                                                     dive_raved_client::VertexResolution resolution,
                                                     dive_raved_client::VertexEncoding encoding,
                                                     const TileCoord& tile,
                                                     LabelerOptions_UnpackerCoordinateFrame frame) {
  // Both checks come before the position is looked at, so they apply to plain vertices too,
  // although those need neither value.
  if (encoding == dive_raved_client::EncodingUnknown) return InvalidArgumentError(kUnknownEncoding);
  if (resolution == dive_raved_client::ResolutionUnknown) {
    return InvalidArgumentError(kUnknownResolution);
  }
  const double factor = ConvertToResolutionScaleFactor(resolution);
  const dive_raved_client::PolylineLabelPosition& pl = op.line_position();
  std::vector<Vec3d> points;
  if (pl.has_vertex_data()) {
    overlay::VertexDecoder<TVec2<int>> decoder(pl.vertex_data(), TileContext(encoding));
    // The decoder's count is at most the byte count, so this is bounded by the input.
    points.reserve(static_cast<size_t>(decoder.size()));
    while (decoder.HasNext()) points.push_back(TilePixel(tile, decoder.ReadPoint(), factor, frame));
    // Packed data without points gives an empty list and an OK status, unlike the point version,
    // so callers must be ready for zero vertices.
    return points;
  }
  if (pl.has_vertex()) {
    points.reserve(static_cast<size_t>(pl.vertex().points_size()));
    for (const auto& c : pl.vertex().points()) {
      points.push_back(ToWorldPoint(tile, c.x(), c.y(), frame));
    }
    return points;
  }
  return InvalidArgumentError(kMissing);
}

StatusOr<Vec3d>
UnpackWorldBasedPointLabelVertex(const dive_raved_client::LabelRenderOp& op,
                                 dive_raved_client::WorldBasedVertexEncoding encoding,
                                 LabelerOptions_UnpackerCoordinateFrame frame) {
  // Applies to plain points as well as packed data, because it runs before either is looked at.
  if (KVTx_corex::Status s = WorldEncodingError(encoding); !s.ok()) return s;
  const dive_raved_client::AbsolutePointPosition& p = op.point_position().position();
  if (p.has_point_data()) {
    overlay::VertexDecoder<TVec2<int>> decoder(KVTx_corex::Cord(p.point_data()),
                                               WorldContext(encoding));
    if (!decoder.HasNext()) return InvalidArgumentError(kMissing);
    // The decoded integers are already world coordinates, so no tile offset, scale or rounding is
    // applied.
    const TVec2<int> q = decoder.ReadPoint();
    return InFrame(Vec3d{static_cast<double>(q.x), static_cast<double>(q.y), 0.0}, frame);
  }
  if (p.has_point()) {
    return InFrame(Vec3d{p.point().x(), p.point().y(), 0.0}, frame);
  }
  return InvalidArgumentError(kMissing);
}

StatusOr<std::vector<Vec3d>>
UnpackWorldBasedLineLabelVertices(const dive_raved_client::LabelRenderOp& op,
                                  dive_raved_client::WorldBasedVertexEncoding encoding,
                                  LabelerOptions_UnpackerCoordinateFrame frame) {
  if (KVTx_corex::Status s = WorldEncodingError(encoding); !s.ok()) return s;
  const dive_raved_client::PolylineLabelPosition& pl = op.line_position();
  std::vector<Vec3d> points;
  // Same precedence as for tile lines: if packed data is set, plain vertices are not consulted,
  // even when the data decodes to nothing.
  if (pl.has_vertex_data()) {
    overlay::VertexDecoder<TVec2<int>> decoder(pl.vertex_data(), WorldContext(encoding));
    points.reserve(static_cast<size_t>(decoder.size()));
    while (decoder.HasNext()) {
      const TVec2<int> q = decoder.ReadPoint();
      points.push_back(
          InFrame(Vec3d{static_cast<double>(q.x), static_cast<double>(q.y), 0.0}, frame));
    }
    return points;
  }
  if (pl.has_vertex()) {
    points.reserve(static_cast<size_t>(pl.vertex().points_size()));
    for (const auto& c : pl.vertex().points()) {
      points.push_back(InFrame(Vec3d{c.x(), c.y(), 0.0}, frame));
    }
    return points;
  }
  return InvalidArgumentError(kMissing);
}

StatusOr<Vec3d> UnpackLocalPointXyzLabelVertex(
    const dive_raved_client::LabelRenderOp& op,
    zvk::optional_ref<const KVTx_lumen::math::TMat44<double>> transform) {
  const auto& xyz = op.geometry_description().local_point_xyz();
  // Exactly three values are required. An absent field has size 0 and so gives the same error as
  // one with a wrong count.
  if (xyz.size() != 3) return InvalidArgumentError(kMissing);
  const Vec3d v{xyz.Get(0), xyz.Get(1), xyz.Get(2)};
  // Without a transform the point is returned in its local coordinates.
  if (!transform) return v;
  const KVTx_lumen::math::TVec4<double> r =
      *transform * KVTx_lumen::math::TVec4<double>{v.x, v.y, v.z, 1.0};
  // The fourth input component is 1, so the translation part of the matrix takes effect. The
  // resulting w is dropped without a division, which suits affine transforms.
  return Vec3d{r.x, r.y, r.z};
}

// Ignores both arguments and always returns an unimplemented status, built so that it is not
// logged on each call.
StatusOr<std::vector<Vec3d>>
UnpackLineLabelVertices(const dive_raved_client::LineLabelCandidateSet&,
                        zvk::optional_ref<const KVTx_lumen::math::TMat44<double>>) {
  return util::UnimplementedErrorBuilder(KVTx_corex::SourceLocation::current()).SetNoLogging()
         << "dive_raved_client.LineLabelCandidateSets are not implemented in this "
         << "build; see flag EnableLineLabelCandidateSets";
}

// A break is the index of the first point of the next polyline. Five points with a single break at
// 2 give polylines of 2 and 3 points; with no breaks all points form one polyline. On an error the
// polylines built so far are discarded.
StatusOr<std::vector<std::vector<Wgs84Point>>>
DecodeAndSplitPolyPolylineIntoLatLngAltPolylines(const dive_raved_client::PolyPolyline& pp) {
  overlay::WireContext context;
  context.world_based_vertex_encoding_3d = overlay::kWorldEncoding3dLatLngE7AltFloat;
  overlay::VertexDecoder<TVec3<double>> decoder(pp.vertex_data(), context);
  if (!decoder.HasNext()) return InvalidArgumentError("There is no vertex data to decode.");
  const int total = decoder.size();
  const auto& breaks = pp.vertex_break();
  const int n = breaks.size();
  std::vector<std::vector<Wgs84Point>> polylines;
  // Breaks beyond the points fail below before any polyline is filled, so n + 1 is bounded by
  // the points plus one.
  polylines.reserve(static_cast<size_t>(std::min(n, total)) + 1);
  int prev = 0;
  // Runs once more than there are breaks, since the last polyline ends at the total and not at a
  // break.
  for (int i = 0; i <= n; ++i) {
    // A break equal to the total is refused too, as it would leave the last polyline empty.
    if (i < n && breaks.Get(i) >= total) {
      return InvalidArgumentError(KVTx_corex::StrCat(
          "Vertex break (", breaks.Get(i), ") exceeds the total number of points: (", total, ")."));
    }
    const int b = i < n ? breaks.Get(i) : total;
    // Breaks must increase strictly and start above 0, so a repeated, zero or negative break fails
    // and no polyline is empty. This also keeps the size reserved below positive.
    if (b <= prev) {
      return InvalidArgumentError(KVTx_corex::StrFormat(
          "The current break index (%d) must not be less than the previous break index (%d).", b,
          prev));
    }
    std::vector<Wgs84Point> line;
    line.reserve(static_cast<size_t>(b - prev));
    // The decoder moves forward only and is shared by all polylines, so k just counts points; each
    // polyline continues where the one before it stopped.
    for (int k = prev; k < b; ++k) {
      // Guards against the data ending before the count the decoder announced.
      if (!decoder.HasNext()) {
        return InvalidArgumentError("Vertex break exceeds the total number of points.");
      }
      const TVec3<double> q = decoder.ReadPoint();
      // Converts units of 1e-7 degrees to radians: 450000000 is 45 degrees, about 0.7854. The
      // altitude is passed through unchanged.
      line.push_back(
          Wgs84Point{q.x * 1e-7 * 0.017453292519943295, q.y * 1e-7 * 0.017453292519943295, q.z});
    }
    polylines.push_back(std::move(line));
    prev = b;
  }
  return polylines;
}

}  // namespace vuvizar::labeler

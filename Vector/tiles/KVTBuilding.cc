/*
 * Turns a volume operation into drawable features: one extruded building per usable footprint, or
 * a single triangle-strip mesh. Both paths take render info, style, fingerprint, attributes and
 * logging instruction from one shared unpacking step, then decode their own geometry. A footprint
 * is triangulated, given its outline edges and oriented before the factory takes its lists away,
 * and its heights are scaled to the tile on the way in. A mesh arrives as flat arrays, and its
 * strips are cut out at cumulative breaks. Once built, a feature keeps its geometry const.
 */
#include "Vector/tiles/KVTBuilding.h"

#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/feature_extensions.h"
#include "model/tile/label_unpacking.h"
#include "model/tile/poly_polygon_triangulation.h"
#include "model/tile/vertex_decoder.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kvt_building {

using TileExtensions = KVTx_LQVCClientVectorTileExtensionsRoot;

// The span borrows the array's storage and must not outlive the array. A null array and an empty
// one both give an empty span, so callers need no separate check for a missing field.
std::span<const int32_t> Values(const KVTx_ZRCInt32Array* array) {
  if (array == nullptr || array->count() == 0) return {};
  return std::span(reinterpret_cast<const int32_t*>(array->rawValues()), array->count());
}

// What every feature of one volume operation shares.
struct VolumeShared {
  std::shared_ptr<const KVTRenderOpInfo> renderOpInfo;
  KVTModelFeatureStylePtr style;
  // Stays 0 when the operation has no interactivity metadata.
  uint64_t fprint = 0;
  // Holds kKVTVolumeAttribute bits. The mesh path adds its shading bit after the shared step, and
  // the building path converts the value to int32_t.
  uint32_t attributes = 0;
  ZRCRef<KVTx_LQVCBatchLoggingInstruction> instruction;
};

VolumeShared UnpackVolumeShared(const KVTx_LQVCVolumeRenderOp& op, const KVTWireContext& context) {
  VolumeShared shared;
  shared.renderOpInfo = context.renderOpInfoFromProtoRenderOp(op);
  shared.style = kvtcore::model::UnpackStyleWithProtoRenderOp(
      op, KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForVolume(),
      context.styleTable().get());
  if (auto interactivity = KVTFeatureMessageExtension<KVTx_LQVCInteractivityMetadata>(
          op, TileExtensions::interactivityMetadataForVolume())) {
    shared.fprint = interactivity->fprint();
  }
  if (KVTFeatureFlagExtension(op, TileExtensions::hasIndoorContent())) {
    shared.attributes = kKVTVolumeAttributeHasIndoorData;
  }
  shared.instruction = KVTFeatureMessageExtension<KVTx_LQVCBatchLoggingInstruction>(
      op, TileExtensions::batchLoggingInstructionForVolume());
  return shared;
}

}  // namespace kvt_building

// A height of 100 becomes 400 with a shift of 2 and 25 with a shift of -2. Right shifts round
// towards negative infinity, so -5 with a shift of -1 gives -3.
int32_t KVTShiftedBuildingHeight(int32_t height, int32_t scaleShift) {
  // The shift is negated in 64 bits because the lowest int32_t has no positive counterpart in 32
  // bits.
  if (scaleShift < 0) {
    // An arithmetic shift by 31 already leaves only the sign.
    return height >> std::min(-int64_t{scaleShift}, int64_t{31});
  }
  // Up to a shift of 31 the product is at most 2^62 in magnitude, so it fits in 64 bits. From 32
  // on, every non-zero height is out of range and only its sign matters, while zero stays zero.
  // The clamp then does the saturating: 3 with a shift of 30 is 3221225472 and becomes 2147483647.
  const int64_t shifted = scaleShift >= 32
                              ? (height == 0 ? 0 : (height > 0 ? INT64_MAX : INT64_MIN))
                              : int64_t{height} * (int64_t{1} << scaleShift);
  return static_cast<int32_t>(std::clamp<int64_t>(shifted, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void KVTOrientFootprint(kvtcore::model::IndexedTriangleList2D* triangles,
                        std::vector<uint16_t>* edges) {
  const std::vector<kvtcore::model::Point2D>& points = triangles->vertices();
  // Twice the signed area of (a, b, c); in doubles, since products of 33-bit differences
  // overflow 64 bits. Only the sign is used.
  auto cross = [&](size_t a, size_t b, size_t c) {
    // Coordinates are converted before subtracting, so the difference of two far-apart points is
    // not taken in integers, where it could overflow.
    const double ux = double(points[b].x()) - points[a].x(),
                 uy = double(points[b].y()) - points[a].y();
    const double vx = double(points[c].x()) - points[a].x(),
                 vy = double(points[c].y()) - points[a].y();
    return ux * vy - uy * vx;
  };
  const std::vector<int32_t>& indices = triangles->indices();
  const size_t n = points.size();
  // Takes a 64-bit value so that one test serves both the signed roof indices, which may be
  // negative, and the 16-bit edge indices. Every index must pass it before cross() reads the
  // points.
  auto valid = [n](int64_t i) { return i >= 0 && static_cast<uint64_t>(i) < n; };
  bool clockwise_roof = false;
  // Only looks for the first clockwise triangle, so a roof that already turns the right way is not
  // copied or rebuilt. Writing the bound as t + 2 < size also keeps an empty list from wrapping
  // around.
  for (size_t t = 0; t + 2 < indices.size() && !clockwise_roof; t += 3) {
    if (valid(indices[t]) && valid(indices[t + 1]) && valid(indices[t + 2]) &&
        cross(size_t(indices[t]), size_t(indices[t + 1]), size_t(indices[t + 2])) < 0) {
      clockwise_roof = true;
    }
  }
  if (clockwise_roof) {
    // Triangles are judged one by one, so a roof with mixed winding comes out uniform. For points
    // (0,0), (0,1), (1,0) the cross product is -1, and indices 0, 1, 2 become 0, 2, 1. Zero-area
    // triangles and ones with invalid indices stay as they are. The points keep their order, so
    // the edge indices still refer to the same vertices.
    std::vector<int32_t> turned = indices;
    for (size_t t = 0; t + 2 < turned.size(); t += 3) {
      if (valid(turned[t]) && valid(turned[t + 1]) && valid(turned[t + 2]) &&
          cross(size_t(turned[t]), size_t(turned[t + 1]), size_t(turned[t + 2])) < 0) {
        std::swap(turned[t + 1], turned[t + 2]);
      }
    }
    *triangles = kvtcore::model::IndexedTriangleList2D(points, std::move(turned));
  }

  // Relative to one vertex of the outline, so that an outline missing its unstroked edges still
  // gives the sign of the loops it mostly is.
  std::vector<uint16_t>& e = *edges;
  double area = 0;
  // The value n means that no origin has been chosen yet; it can't clash with a real vertex, since
  // valid indices are below n.
  size_t origin = n;
  for (size_t k = 0; k + 1 < e.size(); k += 2) {
    if (!valid(e[k]) || !valid(e[k + 1])) continue;
    if (origin == n) origin = e[k];
    // Each edge adds twice the signed area of its triangle with the origin. The square (0,0),
    // (1,0), (1,1), (0,1), walked in that order, adds 0 + 1 + 1 + 0 = 2, so it turns
    // counter-clockwise and its edges are reversed.
    area += cross(origin, e[k], e[k + 1]);
  }
  // The decision is made for the outline as a whole, and all pairs are swapped together, which
  // keeps the walls consistent with each other. A total of zero, as with no edges, changes
  // nothing.
  if (area > 0) {
    for (size_t k = 0; k + 1 < e.size(); k += 2) std::swap(e[k], e[k + 1]);
  }
}

// Ten values with breaks 3, 2, 7 give strips of lengths 3, 4 and 3, the 2 being skipped. Repeated
// breaks, and breaks past the end, can give empty strips, so readers must accept a length of 0.
std::vector<std::shared_ptr<KVTInt32Array>>
KVTStripsFromStripData(std::span<const int32_t> data, std::span<const int32_t> breaks) {
  std::vector<std::shared_ptr<KVTInt32Array>> strips;
  size_t start = 0;
  for (const int32_t at : breaks) {
    // The negative test has to come before the cast, which would turn -1 into a huge offset that
    // is then clamped to the end of the data.
    if (at < 0 || static_cast<size_t>(at) < start) continue;  // descending: skipped
    const size_t end = std::min(static_cast<size_t>(at), data.size());
    strips.push_back(KVTInt32Array::arrayWithBuffer(data.data() + start, end - start));
    start = end;
  }
  // The rest after the last break is a strip of its own, so data without breaks gives one strip,
  // and the result is never empty.
  strips.push_back(KVTInt32Array::arrayWithBuffer(data.data() + start, data.size() - start));
  return strips;
}

// --- KVTBuilding

constinit const platform::foundation::ObjectClass KVTBuilding::kClass{
    "KVTBuilding", &platform::foundation::Object::kClass};

KVTBuilding::KVTBuilding(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                         kvtcore::model::IndexedTriangleList2D indexedTriangleList,
                         std::vector<uint16_t> edgesIndices, int32_t minZ, int32_t maxZ,
                         KVTModelFeatureStylePtr style,
                         ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
                         int32_t attributes, uint64_t fprint)
    : KVTModelFeatureBase(std::move(renderOpInfo), std::move(style)),
      indexedTriangleList_(std::move(indexedTriangleList)), edgesIndices_(std::move(edgesIndices)),
      attributes_(attributes), minZ_(minZ), maxZ_(maxZ),
      batchLoggingInstruction_(std::move(batchLoggingInstruction)), fprint_(fprint) {}

KVTBuilding::~KVTBuilding() = default;

std::shared_ptr<KVTBuilding>
KVTBuilding::initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                                  kvtcore::model::IndexedTriangleList2D& indexedTriangleList,
                                  std::vector<uint16_t>& edgesIndices, int32_t minZ, int32_t maxZ,
                                  KVTModelFeatureStylePtr style,
                                  ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
                                  int32_t attributes, uint64_t fprint) {
  // The swaps guarantee that the caller's list and edges end up empty, so anything that still has
  // to read or change them must run before this call.
  kvtcore::model::IndexedTriangleList2D list({}, {});
  std::swap(list, indexedTriangleList);
  std::vector<uint16_t> edges;
  edges.swap(edgesIndices);
  return std::make_shared<KVTBuilding>(Private{}, std::move(renderOpInfo), std::move(list),
                                       std::move(edges), minZ, maxZ, std::move(style),
                                       std::move(batchLoggingInstruction), attributes, fprint);
}

std::vector<std::shared_ptr<KVTBuilding>>
KVTBuilding::unpackedBuildingsWithProto(const KVTx_LQVCVolumeRenderOp& op,
                                        const KVTWireContext& context) {
  std::vector<std::shared_ptr<KVTBuilding>> buildings;
  const ZRCObjectArray* areas = op.extrudedAreaArray();
  // Returning here avoids unpacking the shared style and metadata for an operation that has no
  // footprints.
  if (areas == nullptr || areas->count() == 0) return buildings;
  const kvt_building::VolumeShared shared = kvt_building::UnpackVolumeShared(op, context);
  // Without tile coordinates the shift is 0 and heights pass through unchanged.
  const int32_t scaleShift =
      context.tileCoords() != nullptr ? context.tileCoords()->scaleShift() : 0;
  for (size_t i = 0; i < areas->count(); ++i) {
    // The array holds generic objects, so the cast also filters out null entries and entries of
    // another type. One bad entry costs only its own building, not the rest.
    const auto* area = dynamic_cast<const KVTx_LQVCExtrudedArea*>(areas->objectAtIndex(i));
    if (area == nullptr || !area->hasComponent()) continue;
    const KVTx_LQVCPolyPolygon* component = area->component();
    if (!KVTPolyPolygonHasGeometry(component)) continue;
    auto triangles = kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*component, context);
    auto edges =
        kvtcore::model::MakeIndexedTriangleList2DEdgeIndicesFromPolyPolygon(triangles, *component);
    // Both lists must be empty for the footprint to be dropped; one that has edges but no roof
    // triangles is kept.
    if (triangles.indices().empty() && edges.empty()) continue;
    // This has to happen before the factory call, which takes both lists away and stores them as
    // const.
    KVTOrientFootprint(&triangles, &edges);
    // Floor and roof go through the same shift, so they stay in proportion to each other: 10 and
    // 50 with a shift of 1 become 20 and 100.
    buildings.push_back(initWithRenderOpInfo(
        shared.renderOpInfo, triangles, edges, KVTShiftedBuildingHeight(area->minZ(), scaleShift),
        KVTShiftedBuildingHeight(area->maxZ(), scaleShift), shared.style, shared.instruction,
        static_cast<int32_t>(shared.attributes), shared.fprint));
  }
  return buildings;
}

// The building keeps its reference; callers get a plain pointer that must not be used after the
// building is gone unless they hold a reference of their own.
KVTx_LQVCBatchLoggingInstruction* KVTBuilding::batchLoggingInstruction() const {
  return batchLoggingInstruction_.get();
}

std::string KVTBuilding::description() const {
  char text[200];
  // Output longer than the buffer is cut off, not written past its end. The label is always "2.5D"
  // here, since is3D() returns false for this class.
  std::snprintf(text, sizeof text, "<%s %s> %s Triangles:%zu Edge Indices:%zu",
                std::string(className()).c_str(), platform::foundation::PointerString(this).c_str(),
                is3D() ? "3D" : "2.5D", indexedTriangleList_.indices().size() / 3,
                edgesIndices_.size());
  return text;
}

// --- NormalVector

namespace kvtcore::model::stripified_mesh {

NormalVector::Vector3 NormalVector::GetVector() const {
  constexpr float kPi = 3.1415927f;
  // The byte range 0 to 255 maps onto -pi to pi, so both ends point the same way up to rounding.
  // Azimuth 0 with elevation 128 gives an angle of -pi and a tilt of 0, hence a vector of about
  // (0, 0, -1).
  const float phi = static_cast<float>(azimuth) / 255.0f * 2.0f * kPi - kPi;
  // Centred on 128, so that byte means exactly no tilt. The range is slightly uneven: 0 gives
  // about -1.577, just beyond -pi/2, and 255 gives about 1.565.
  const float theta = (static_cast<float>(elevation) - 128.0f) / 255.0f * kPi;
  return {-std::cos(theta) * std::sin(phi), std::sin(theta), std::cos(theta) * std::cos(phi)};
}

}  // namespace kvtcore::model::stripified_mesh

// --- KVTStripifiedMesh

constinit const platform::foundation::ObjectClass KVTStripifiedMesh::kClass{
    "KVTStripifiedMesh", &platform::foundation::Object::kClass};

KVTStripifiedMesh::KVTStripifiedMesh(
    Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, Geometry geometry,
    KVTModelFeatureStylePtr style, int16_t rank,
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction, uint32_t attributes,
    uint64_t fprint)
    : KVTModelFeatureBase(std::move(renderOpInfo), std::move(style)),
      geometry_(std::move(geometry)), rank_(rank), attributes_(attributes),
      batchLoggingInstruction_(std::move(batchLoggingInstruction)), fprint_(fprint) {}

KVTStripifiedMesh::~KVTStripifiedMesh() = default;

std::shared_ptr<KVTStripifiedMesh> KVTStripifiedMesh::initWithRenderOpInfo(
    std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, const Geometry& geometry,
    KVTModelFeatureStylePtr style, int16_t rank,
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction, uint32_t attributes,
    uint64_t fprint) {
  // Passing the const reference to a by-value parameter makes the one copy of the geometry, which
  // the constructor then moves into place.
  return std::make_shared<KVTStripifiedMesh>(
      Private{}, std::move(renderOpInfo), geometry, std::move(style), rank,
      std::move(batchLoggingInstruction), attributes, fprint);
}

std::shared_ptr<KVTStripifiedMesh>
KVTStripifiedMesh::unpackedMeshWithProto(const KVTx_LQVCVolumeRenderOp& op,
                                         const KVTWireContext& context) {
  // Null tells the caller that there is no mesh feature. Both early returns come before the shared
  // unpacking, so nothing is decoded for an absent or empty mesh.
  if (!op.hasMesh()) return nullptr;
  const KVTx_LQVCStripifiedMesh* mesh = op.mesh();
  const std::string_view vertexData = mesh->vertexData();
  if (vertexData.empty()) return nullptr;
  kvt_building::VolumeShared shared = kvt_building::UnpackVolumeShared(op, context);
  // Combined with OR so that an indoor bit set by the shared step survives: 4 | 8 = 12.
  if (mesh->hasVertexNormalData()) shared.attributes |= kKVTVolumeAttributeSmoothShaded;

  Geometry geometry;
  geometry.vertices = kvtcore::model::MakePoint3DVectorFromVertexData(vertexData.data(),
                                                                      vertexData.size(), context);
  // One flat index array is cut at the breaks; if either field is missing it counts as empty, and
  // even then one empty strip results.
  geometry.strips = KVTStripsFromStripData(kvt_building::Values(mesh->triangleStripDataArray()),
                                           kvt_building::Values(mesh->triangleStripBreakArray()));
  const auto edges = kvt_building::Values(mesh->edgeIndexArray());
  geometry.edgeIndices.assign(edges.begin(), edges.end());
  // Constructs the object directly instead of going through initWithRenderOpInfo, whose const
  // reference would force a copy of the whole geometry.
  return std::make_shared<KVTStripifiedMesh>(
      Private{}, std::move(shared.renderOpInfo), std::move(geometry), std::move(shared.style), 0,
      std::move(shared.instruction), shared.attributes, shared.fprint);
}

uint64_t KVTStripifiedMesh::numberOfTriangles() const {
  uint64_t triangles = 0;
  for (const auto& strip : geometry_.strips) {
    // After its first two indices, each further index of a strip adds one triangle, so strips of
    // 5, 1 and 4 indices give 3 + 0 + 2 = 5. Without the test, a strip of 0 or 1 would add a
    // negative amount to the unsigned total.
    if (strip->count() >= 2) triangles += strip->count() - 2;
  }
  return triangles;
}

KVTx_LQVCBatchLoggingInstruction* KVTStripifiedMesh::batchLoggingInstruction() const {
  return batchLoggingInstruction_.get();
}

std::string KVTStripifiedMesh::description() const {
  char text[240];
  // The counts are cast to unsigned long to match %lu, because uint64_t is a different type on
  // some platforms and the arguments must fit the format.
  std::snprintf(text, sizeof text,
                "%s %s: %zu vertices, %lu strips (%lu tris), %zu normals, "
                "%lu edges (%s shading)",
                std::string(className()).c_str(), platform::foundation::PointerString(this).c_str(),
                geometry_.vertices.size(), static_cast<unsigned long>(geometry_.strips.size()),
                static_cast<unsigned long>(numberOfTriangles()), geometry_.normals.size(),
                static_cast<unsigned long>(numberOfEdges()), isSmoothShaded() ? "smooth" : "flat");
  return text;
}

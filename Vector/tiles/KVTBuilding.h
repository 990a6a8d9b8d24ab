#pragma once

// The three-dimensional features of a volume operation: KVTBuilding (one extruded footprint
// with floor and roof heights; a volume without a mesh gives one per usable footprint) and
// KVTStripifiedMesh (a triangle-strip mesh). The building group and its subsets draw both.
//
// Bad input: footprints without geometry are skipped; faces are turned outwards whichever way
// the loops turn (KVTOrientFootprint); heights are shifted to the tile's scale
// saturating at the int32 range; strip breaks are clamped into [previous break, data size]
// and descending ones skipped, so no strip reads outside the strip data; a mesh without vertex
// data gives no feature. Nothing is reported.
//
// Threads: see KVTModelFeature.h; `geometryAnnotationFprint` as for areas.

#include "Vector/tiles/KVTModelFeature.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/point3d.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class KVTInt32Array;
class KVTWireContext;
class KVTx_LQVCVolumeRenderOp;

// Volume attribute bits.
inline constexpr uint32_t kKVTVolumeAttributeHasIndoorData = 1u << 2;
inline constexpr uint32_t kKVTVolumeAttributeSmoothShaded = 1u << 3;

// A height of the tile shifted left (s >= 0) or arithmetically right (s < 0) by the scale
// shift, saturating instead of overflowing for any shift.
int32_t KVTShiftedBuildingHeight(int32_t height, int32_t scaleShift);

// Turns a footprint's faces outwards whichever way the service wound its loops: roof triangles
// turning clockwise seen from above are reversed, and when the outline turns counter-clockwise
// (the signed area of its edges is positive) every edge is reversed, since a wall faces
// (d.y, -d.x) for d = from - to, which is outwards for clockwise outlines. Both back ends cull
// back faces (front faces counter-clockwise), so a face turned inwards would vanish from outside.
// Outlines whose holes turn the same way as their outer loop keep inward hole walls.
void KVTOrientFootprint(kvtcore::model::IndexedTriangleList2D* triangles,
                        std::vector<uint16_t>* edges);

// The strips of concatenated strip data cut at cumulative breaks: one more strip than the
// breaks that survive. Breaks past the data are clamped to its end and descending ones
// skipped.
std::vector<std::shared_ptr<KVTInt32Array>> KVTStripsFromStripData(std::span<const int32_t> data,
                                                                   std::span<const int32_t> breaks);

class KVTBuilding final : public platform::foundation::Object,
                          public KVTViewportBatchLoggingElement,
                          public KVTModelFeatureBase {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Takes over the triangles and edges (the caller's are left empty).
  static std::shared_ptr<KVTBuilding>
  initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                       kvtcore::model::IndexedTriangleList2D& indexedTriangleList,
                       std::vector<uint16_t>& edgesIndices, int32_t minZ, int32_t maxZ,
                       KVTModelFeatureStylePtr style,
                       ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
                       int32_t attributes, uint64_t fprint);
  // Every usable footprint of a volume operation without a mesh, in tile order; they share
  // one render-op info, style and fingerprint.
  static std::vector<std::shared_ptr<KVTBuilding>>
  unpackedBuildingsWithProto(const KVTx_LQVCVolumeRenderOp& op, const KVTWireContext& context);

  KVTBuilding(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
              kvtcore::model::IndexedTriangleList2D indexedTriangleList,
              std::vector<uint16_t> edgesIndices, int32_t minZ, int32_t maxZ,
              KVTModelFeatureStylePtr style,
              ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction, int32_t attributes,
              uint64_t fprint);
  ~KVTBuilding() override;

  uint32_t type() const override { return KVTFeatureTypeBuilding; }
  int16_t rank() const override { return 0; }
  uint64_t clickability() const override { return 0; }
  bool implements(KVTModelFeatureMethod method) const override {
    return method != KVTModelFeatureMethod::setOverriddenStyleIsClickable;
  }
  KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const override;

  const kvtcore::model::IndexedTriangleList2D* indexedTriangleList() const {
    return &indexedTriangleList_;
  }
  const std::vector<uint16_t>* edgesIndices() const { return &edgesIndices_; }
  int32_t attributes() const { return attributes_; }
  bool hasIndoorData() const { return (attributes_ & kKVTVolumeAttributeHasIndoorData) != 0; }
  int32_t minZ() const { return minZ_; }
  int32_t maxZ() const { return maxZ_; }
  uint64_t fprint() const { return fprint_; }
  bool is3D() const { return false; }
  int32_t totalExteriorEdges() const { return static_cast<int32_t>(edgesIndices_.size() / 2); }
  uint64_t geometryAnnotationFprint() const { return geometryAnnotationFprint_; }
  void setGeometryAnnotationFprint(uint64_t fprint) { geometryAnnotationFprint_ = fprint; }

  std::string description() const override;

 private:
  const kvtcore::model::IndexedTriangleList2D indexedTriangleList_;
  const std::vector<uint16_t> edgesIndices_;
  const int32_t attributes_;
  const int32_t minZ_;
  const int32_t maxZ_;
  const ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction_;
  const uint64_t fprint_;
  uint64_t geometryAnnotationFprint_ = 0;
};

namespace kvtcore::model::stripified_mesh {

// A packed unit normal: an azimuth byte and an elevation byte.
struct NormalVector {
  uint8_t azimuth = 0;
  uint8_t elevation = 0;
  struct Vector3 {
    float x, y, z;
  };
  // x = -cos(t) sin(p), y = sin(t), z = cos(t) cos(p) with p = a/255 * 2pi - pi and
  // t = (b - 128)/255 * pi, in single precision.
  Vector3 GetVector() const;
};

}  // namespace kvtcore::model::stripified_mesh

class KVTStripifiedMesh final : public platform::foundation::Object,
                                public KVTViewportBatchLoggingElement,
                                public KVTModelFeatureBase {
  struct Private {};

 public:
  using NormalVector = kvtcore::model::stripified_mesh::NormalVector;
  using Strips = std::vector<std::shared_ptr<KVTInt32Array>>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  struct Geometry {
    std::vector<kvtcore::model::Point3D> vertices;
    Strips strips;
    std::vector<int32_t> edgeIndices;
    std::vector<NormalVector> normals;
    std::vector<int32_t> normalIndices;
  };

  // Copies the sequences (the caller keeps its own).
  static std::shared_ptr<KVTStripifiedMesh>
  initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                       const Geometry& geometry, KVTModelFeatureStylePtr style, int16_t rank,
                       ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
                       uint32_t attributes, uint64_t fprint);
  // Null when the mesh has no vertex data.
  static std::shared_ptr<KVTStripifiedMesh> unpackedMeshWithProto(const KVTx_LQVCVolumeRenderOp& op,
                                                                  const KVTWireContext& context);

  KVTStripifiedMesh(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, Geometry geometry,
                    KVTModelFeatureStylePtr style, int16_t rank,
                    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
                    uint32_t attributes, uint64_t fprint);
  ~KVTStripifiedMesh() override;

  uint32_t type() const override { return KVTFeatureTypeStripifiedMesh; }
  int16_t rank() const override { return rank_; }
  uint64_t clickability() const override { return 0; }
  bool implements(KVTModelFeatureMethod method) const override {
    return method != KVTModelFeatureMethod::setOverriddenStyleIsClickable;
  }
  KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const override;

  std::span<const kvtcore::model::Point3D> vertices() const { return geometry_.vertices; }
  std::span<const NormalVector> normals() const { return geometry_.normals; }
  std::span<const int32_t> edgeIndices() const { return geometry_.edgeIndices; }
  std::span<const int32_t> normalIndices() const { return geometry_.normalIndices; }
  const Strips& strips() const { return geometry_.strips; }
  uint32_t attributes() const { return attributes_; }
  bool hasIndoorData() const { return (attributes_ & kKVTVolumeAttributeHasIndoorData) != 0; }
  bool isSmoothShaded() const { return (attributes_ & kKVTVolumeAttributeSmoothShaded) != 0; }
  uint64_t fprint() const { return fprint_; }
  // The sum of (strip length - 2) over strips of at least two indices.
  uint64_t numberOfTriangles() const;
  uint64_t numberOfEdges() const { return geometry_.edgeIndices.size() / 2; }
  uint64_t geometryAnnotationFprint() const { return geometryAnnotationFprint_; }
  void setGeometryAnnotationFprint(uint64_t fprint) { geometryAnnotationFprint_ = fprint; }

  std::string description() const override;

 private:
  const Geometry geometry_;
  const int16_t rank_;
  const uint32_t attributes_;
  const ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction_;
  const uint64_t fprint_;
  uint64_t geometryAnnotationFprint_ = 0;
};

#pragma once

// KVTArea: a filled polygon of a vector tile, triangulated, optionally stroked along its
// outline edges, possibly the background of an indoor level or building. The area group
// draws it; the render tile filters indoor backgrounds by level; the annotation applier
// restyles it by fingerprint.
//
// Bad input: an operation that is not full coverage and has no loop, fan or strip vertices
// gives no area; missing identifiers give the invalid one. Nothing is reported.
//
// Threads: see KVTModelFeature.h. `geometryAnnotationFprint` is written by the annotation
// applier under its lock while the tile is built.

#include "Vector/tiles/KVTModelFeature.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/triangle_list2d.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTWireContext;
class KVTx_LQVCAreaRenderOp;
class KVTx_LQVCPolyPolygon;

// Area attribute bits (the tile sets only the two indoor ones).
inline constexpr int32_t kKVTAreaAttributeIndoorLevelBackground = 1 << 2;
inline constexpr int32_t kKVTAreaAttributeIndoorBuildingBackground = 1 << 3;
inline constexpr int32_t kKVTAreaAttributeClickable = 1 << 28;

// Whether a poly-polygon has loop, fan or strip vertices: areas and buildings need one.
bool KVTPolyPolygonHasGeometry(const KVTx_LQVCPolyPolygon* polygon);

class KVTArea final : public platform::foundation::Object,
                      public KVTModelFeatureWithServerID,
                      public KVTModelFeatureBase {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Takes over the triangles and edges (the caller's are left empty); the tilewright
  // identifier is accepted and not kept. Indoor backgrounds also get `triangleList`.
  static std::shared_ptr<KVTArea> initWithRenderOpInfo(
      std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTFeatureID serverID,
      const void* tilewrightID, kvtcore::model::IndexedTriangleList2D& indexedTriangleList,
      std::vector<uint16_t>& edgesIndices, KVTModelFeatureStylePtr style, int32_t attributes,
      ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction);
  // Null without geometry.
  static std::shared_ptr<KVTArea> unpackedAreaWithProto(const KVTx_LQVCAreaRenderOp& op,
                                                        const KVTWireContext& context);

  KVTArea(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTFeatureID serverID,
          kvtcore::model::IndexedTriangleList2D indexedTriangleList,
          std::vector<uint16_t> edgesIndices, KVTModelFeatureStylePtr style, int32_t attributes,
          ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction);
  ~KVTArea() override;

  // KVTModelFeature
  uint32_t type() const override { return KVTFeatureTypeArea; }
  int16_t rank() const override { return 0; }
  uint64_t clickability() const override;
  bool implements(KVTModelFeatureMethod) const override { return true; }
  void setOverriddenStyleIsClickable(bool clickable) override {
    overriddenStyleIsClickable_ = clickable;
  }
  bool overriddenStyleIsClickable() const { return overriddenStyleIsClickable_; }
  KVTFeatureID serverID() const override { return serverID_; }
  KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const override;

  // Filled for indoor backgrounds only, else empty.
  const kvtcore::model::TriangleList2D* triangleList() const { return &triangleList_; }
  const kvtcore::model::IndexedTriangleList2D* indexedTriangleList() const {
    return &indexedTriangleList_;
  }
  const std::vector<uint16_t>* edgesIndices() const { return &edgesIndices_; }
  bool hasStrokes() const { return !edgesIndices_.empty(); }
  int32_t attributes() const { return attributes_; }
  bool isIndoorLevelBackground() const {
    return (attributes_ & kKVTAreaAttributeIndoorLevelBackground) != 0;
  }
  bool isIndoorBuildingBackground() const {
    return (attributes_ & kKVTAreaAttributeIndoorBuildingBackground) != 0;
  }
  uint64_t geometryAnnotationFprint() const { return geometryAnnotationFprint_; }
  void setGeometryAnnotationFprint(uint64_t fprint) { geometryAnnotationFprint_ = fprint; }

  std::string description() const override;

 private:
  const KVTFeatureID serverID_;
  const kvtcore::model::TriangleList2D triangleList_;
  const kvtcore::model::IndexedTriangleList2D indexedTriangleList_;
  const std::vector<uint16_t> edgesIndices_;
  bool overriddenStyleIsClickable_ = false;
  const int32_t attributes_;
  const ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction_;
  uint64_t geometryAnnotationFprint_ = 0;
};

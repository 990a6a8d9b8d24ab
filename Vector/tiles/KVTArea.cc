/*
 * Turns one area operation of a vector tile into a feature with fixed geometry. Unpacking first
 * rejects operations that have nothing to draw, then gathers triangles, optional outline edges,
 * style, indoor attributes and an identifier, and hands them to the factory, which empties the
 * local lists into the new object. The attributes decide at construction whether a second,
 * non-indexed triangle list is kept beside the indexed one. Geometry, attributes and identifier
 * are const from then on; the clickable override and the annotation fingerprint can still change.
 */
#include "Vector/tiles/KVTArea.h"

#include "Vector/tiles/feature_extensions.h"
#include "model/tile/label_unpacking.h"
#include "model/tile/poly_polygon_triangulation.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "tiles/KVTWireContext.h"

#include <cstdio>

namespace kvt_area {

using TileExtensions = KVTx_LQVCClientVectorTileExtensionsRoot;

// Indoor backgrounds are hit-tested and stencilled triangle by triangle.
constexpr int32_t kIndoorBackgroundBits =
    kKVTAreaAttributeIndoorLevelBackground | kKVTAreaAttributeIndoorBuildingBackground;

// Either indoor bit is enough: the mask is 4 | 8 = 12, so attributes of 8 give a filled list,
// while an area with only the clickable bit gets an empty one.
kvtcore::model::TriangleList2D
TrianglesOfIndoorBackground(const kvtcore::model::IndexedTriangleList2D& list, int32_t attributes) {
  if ((attributes & kIndoorBackgroundBits) == 0) return kvtcore::model::TriangleList2D(nullptr, 0);
  return kvtcore::model::TriangleList2D(list);
}

}  // namespace kvt_area

// A polygon message that is present but has no vertices counts as no geometry, just like a null
// pointer.
bool KVTPolyPolygonHasGeometry(const KVTx_LQVCPolyPolygon* polygon) {
  return polygon != nullptr &&
         (!polygon->loopData().empty() || !polygon->triangleFanVertices().empty() ||
          !polygon->triangleStripVertices().empty());
}

// Constant-initialised, so the class record can be used during the start-up of other translation
// units, whatever order they initialise in.
constinit const platform::foundation::ObjectClass KVTArea::kClass{
    "KVTArea", &platform::foundation::Object::kClass};

// The order of the members matters here: triangleList_ is declared before indexedTriangleList_, so
// it is built while the parameter still holds its triangles. Swapping the two declarations would
// make it read a moved-from list. It also takes the attributes parameter, because attributes_ is
// initialised later.
KVTArea::KVTArea(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                 KVTFeatureID serverID, kvtcore::model::IndexedTriangleList2D indexedTriangleList,
                 std::vector<uint16_t> edgesIndices, KVTModelFeatureStylePtr style,
                 int32_t attributes,
                 ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction)
    : KVTModelFeatureBase(std::move(renderOpInfo), std::move(style)), serverID_(serverID),
      triangleList_(kvt_area::TrianglesOfIndoorBackground(indexedTriangleList, attributes)),
      indexedTriangleList_(std::move(indexedTriangleList)), edgesIndices_(std::move(edgesIndices)),
      attributes_(attributes), batchLoggingInstruction_(std::move(batchLoggingInstruction)) {}

KVTArea::~KVTArea() = default;

std::shared_ptr<KVTArea> KVTArea::initWithRenderOpInfo(
    std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTFeatureID serverID, const void*,
    kvtcore::model::IndexedTriangleList2D& indexedTriangleList, std::vector<uint16_t>& edgesIndices,
    KVTModelFeatureStylePtr style, int32_t attributes,
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction) {
  // Swapping with fresh empty values, rather than only moving, leaves the caller's list and edges
  // in a known empty state.
  kvtcore::model::IndexedTriangleList2D list({}, {});
  std::swap(list, indexedTriangleList);
  std::vector<uint16_t> edges;
  edges.swap(edgesIndices);
  return std::make_shared<KVTArea>(Private{}, std::move(renderOpInfo), serverID, std::move(list),
                                   std::move(edges), std::move(style), attributes,
                                   std::move(batchLoggingInstruction));
}

std::shared_ptr<KVTArea> KVTArea::unpackedAreaWithProto(const KVTx_LQVCAreaRenderOp& op,
                                                        const KVTWireContext& context) {
  const KVTx_LQVCPolyPolygon* polygon = op.hasPolygon() ? op.polygon() : nullptr;
  // Past this check, an operation without full coverage has a non-null polygon, which the
  // triangulation below dereferences without testing again. Full coverage needs no polygon, since
  // its triangles come from the tile coordinates.
  if (!op.isFullCoverage() && !KVTPolyPolygonHasGeometry(polygon)) return nullptr;

  auto renderOpInfo =
      context.renderOpInfoFromProtoRenderOp(op, &KVTWireContext::areaExtensionMappings());
  kvtcore::model::IndexedTriangleList2D triangles =
      op.isFullCoverage()
          ? kvtcore::model::MakeIndexedTriangleList2DWithFullTileCoverage(
                context.tileCoords().get())
          : kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*polygon, context);
  std::vector<uint16_t> edges;
  // Edges stay empty for unstroked areas, and hasStrokes() relies on exactly that.
  if (op.isStroked() && polygon != nullptr) {
    edges =
        kvtcore::model::MakeIndexedTriangleList2DEdgeIndicesFromPolyPolygon(triangles, *polygon);
  }
  auto style = kvtcore::model::UnpackStyleWithProtoRenderOp(
      op, KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForArea(),
      context.styleTable().get());

  using Tile = kvt_area::TileExtensions;
  auto building =
      KVTFeatureMessageExtension<ZJINDIndoorBuildingProto>(op, Tile::indoorBuildingMetadata());
  // The two indoor bits are independent; an operation with building metadata and the level flag
  // ends up with 8 | 4 = 12.
  int32_t attributes = building != nullptr ? kKVTAreaAttributeIndoorBuildingBackground : 0;
  if (KVTFeatureFlagExtension(op, Tile::isIndoorLevelBackground())) {
    attributes |= kKVTAreaAttributeIndoorLevelBackground;
  }
  // Building metadata takes precedence as the source of the identifier. If it is present but has
  // no id, the identifier stays invalid, and the interactivity metadata is not consulted as a
  // fallback.
  KVTFeatureID serverID = kKVTFeatureIDInvalid;
  if (building != nullptr) {
    if (building->hasId_p()) serverID = KVTFeatureIDMakeFromString(building->id_p());
  } else if (auto interactivity = KVTFeatureMessageExtension<KVTx_LQVCInteractivityMetadata>(
                 op, Tile::interactivityMetadataForArea());
             interactivity != nullptr && interactivity->hasFprint()) {
    serverID = KVTFeatureIDMake(interactivity->cellId(), interactivity->fprint());
  }
  return initWithRenderOpInfo(std::move(renderOpInfo), serverID, nullptr, triangles, edges,
                              std::move(style), attributes,
                              KVTFeatureMessageExtension<KVTx_LQVCBatchLoggingInstruction>(
                                  op, Tile::batchLoggingInstructionForArea()));
}

// Two independent sources are combined: the attribute bit, fixed at construction, and the override
// flag, which setOverriddenStyleIsClickable can change later. Unpacking never sets the attribute
// bit, so for areas read from a tile only the override can contribute.
uint64_t KVTArea::clickability() const {
  return ((attributes_ & kKVTAreaAttributeClickable) != 0 ? kKVTFeatureClickableByData : 0) |
         (overriddenStyleIsClickable_ ? kKVTFeatureClickableByOverride : 0);
}

KVTx_LQVCBatchLoggingInstruction* KVTArea::batchLoggingInstruction() const {
  return batchLoggingInstruction_.get();
}

std::string KVTArea::description() const {
  char text[160];
  // Three indices make one triangle, so 12 indices are printed as 4 triangles. With fewer than
  // three, the count comes from the non-indexed list instead.
  const size_t indices = indexedTriangleList_.indices().size();
  if (indices >= 3) {
    std::snprintf(text, sizeof text, "[%s]: triangles=%zu edgeIndices=%u",
                  platform::foundation::PointerString(this).c_str(), indices / 3,
                  static_cast<unsigned>(edgesIndices_.size()));
  } else {
    std::snprintf(text, sizeof text, "[%s]: triangles=%zu edges=%u",
                  platform::foundation::PointerString(this).c_str(),
                  triangleList_.triangles().size(), 0u);
  }
  return "<" + std::string(className()) + text + ">";
}

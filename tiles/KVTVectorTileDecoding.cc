/*
 * Turns decoded tile records and legacy bytes into model tiles. A record is routed by its metadata
 * case, legacy bytes by the tile type, to either the image path or the vector path. The vector
 * path checks that the paint tile fits the request, builds the style table and the wire context
 * from it, and unpacks the features with that context. It then adds the record's metadata and
 * makes the tile from the collected contents. Nothing is kept between calls, and a record that
 * does not fit ends in a null tile.
 */
#include "tiles/KVTVectorTileDecoding.h"

#include "metrics/counterfactual/counterfactual_directive.h"
#include "model/style/KVTRenderOpAnnotationModel.h"
#include "model/style/KVTStyleTable.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTWireContext.h"

namespace kvt_vector_tile_decoding {

// Tile and metadata oneof cases are the field numbers.
constexpr uint32_t kTileCaseVector = 2;
// The two groups of constants belong to different oneofs and must not be mixed: 4 is a diff
// payload when compared with the tile's case, but image metadata when compared with the metadata's
// case.
constexpr uint32_t kTileCaseDiff = 4;
constexpr uint32_t kMetadataVector = 3;
constexpr uint32_t kMetadataImage = 4;
constexpr uint32_t kMetadataDiff = 5;
// Only the two offline-availability bits of a tile's attributes mean anything to the kit.
constexpr int32_t kAttributesMask = 0x3;

// Calls `visit` with every message of a repeated message field.
template <typename Op, typename Visit>
void ForEachOp(const ZRCObjectArray* ops, Visit visit) {
  // A null array counts as an empty one, so callers can pass a field without testing it first.
  if (ops == nullptr) return;
  for (size_t i = 0; i < ops->count(); ++i) {
    // An element of another type is skipped without a report; the rest are visited in array order.
    if (const auto* op = dynamic_cast<const Op*>(ops->objectAtIndex(i))) visit(*op);
  }
}

// Unpackers may answer null for an operation. Dropping it here keeps the feature list free of
// nulls, so readers can dereference each entry.
void Append(std::vector<KVTFeature>* features, KVTFeature feature) {
  if (feature != nullptr) features->push_back(std::move(feature));
}

// Areas, rasters, meshes and buildings, lines, points and labels, in the order they are drawn
// and labelled.
std::vector<KVTFeature> UnpackFeatures(const KVTx_LQVCClientVectorTile& tile,
                                       const KVTWireContext& context,
                                       KVTVectorTileProvider& unpacker) {
  // The sequence of the blocks below is the sequence of the result: rasters, areas, volumes,
  // lines, points, labels. Moving a block changes what is drawn over what. Within a group the
  // message's own order is kept.
  std::vector<KVTFeature> features;
  if (tile.hasRasterGroup()) {
    ForEachOp<KVTx_LQVCRasterRenderOp>(tile.rasterGroup()->rasterOpArray(), [&](const auto& op) {
      Append(&features, unpacker.unpackedRaster(op, context));
    });
  }
  if (tile.hasAreaGroup()) {
    ForEachOp<KVTx_LQVCAreaRenderOp>(tile.areaGroup()->areaOpArray(), [&](const auto& op) {
      Append(&features, unpacker.unpackedArea(op, context));
    });
  }
  if (tile.hasVolumeGroup()) {
    ForEachOp<KVTx_LQVCVolumeRenderOp>(tile.volumeGroup()->volumeOpArray(), [&](const auto& op) {
      // An operation with a mesh gives at most one feature, one without may give several
      // buildings. The return leaves only the visitor, so the loop goes on with the next
      // operation.
      if (op.hasMesh()) {
        Append(&features, unpacker.unpackedMesh(op, context));
        return;
      }
      for (auto& building : unpacker.unpackedBuildings(op, context)) {
        Append(&features, std::move(building));
      }
    });
  }
  if (tile.hasLineGroup()) {
    ForEachOp<KVTx_LQVCLineRenderOp>(tile.lineGroup()->lineOpArray(), [&](const auto& op) {
      Append(&features, unpacker.unpackedLine(op, context));
    });
  }
  if (tile.hasPointGroup()) {
    ForEachOp<KVTx_LQVCPointRenderOp>(tile.pointGroup()->pointOpArray(), [&](const auto& op) {
      Append(&features, unpacker.unpackedPoint(op, context));
    });
  }
  if (tile.hasLabelGroup()) {
    ForEachOp<KVTx_LQVCLabelRenderOp>(tile.labelGroup()->labelOpArray(), [&](const auto& op) {
      // A label with both positions is taken as a point label, and one with neither gives no
      // feature. The `false` marks the label as not injected by the client.
      if (op.hasPointPosition()) {
        Append(&features, unpacker.unpackedPointOfInterest(op, context, false));
      } else if (op.hasLinePosition()) {
        Append(&features, unpacker.unpackedLineLabel(op, context));
      }
    });
  }
  return features;
}

}  // namespace kvt_vector_tile_decoding

bool KVTVectorTileContentsFromPaintTile(const KVTx_LQVCClientVectorTile& tile,
                                        const std::shared_ptr<const KVTTileCoords>& coords,
                                        KVTVectorTileProvider& unpacker,
                                        KVTVectorTile::Contents* contents) {
  namespace d = kvt_vector_tile_decoding;
  // Only coordinates that are present can disagree; a tile without them is accepted for any
  // request. For a request of zoom 12, x 5, y 6, a tile saying y 7 is refused. Both refusals come
  // before the first write, so `contents` is still untouched when this returns false.
  if (tile.hasCoords()) {
    const auto* wire = tile.coords();
    if (wire->x() != coords->x() || wire->y() != coords->y() || wire->zoom() != coords->zoom()) {
      return false;
    }
  }
  if (!tile.hasTileOptions() || tile.tileOptions()->vertexResolution() == 0) {
    KVTReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr, "Unknown vertex resolution");
    return false;
  }

  // These pointers are borrowed from `tile`, and the table is built from them in the order of the
  // message.
  std::vector<const KVTx_LQVCMultiZoomStyle*> styles;
  d::ForEachOp<KVTx_LQVCMultiZoomStyle>(tile.multiZoomStyleTableArray(),
                                        [&](const auto& style) { styles.push_back(&style); });
  std::shared_ptr<KVTStyleTable> styleTable = KVTStyleTable::styleTableWithMultiZoomStyles(styles);
  // The context takes its own share of the style table here, before the next statement moves the
  // local pointer into the contents. With the two swapped, the context would receive null.
  const auto context = KVTWireContext::initWithTileCoords(
      coords, ZRCRef<KVTx_LQVCTileOptions>::retain(tile.tileOptions()), styleTable);
  contents->styleTable = std::move(styleTable);
  contents->features = d::UnpackFeatures(tile, *context, unpacker);

  if (tile.hasAnnotationGroup()) {
    // The array is shared with the message rather than rebuilt, so the zoom set below is written
    // into the message's own annotations. That is why the constness has to be cast away.
    contents->annotations = ZRCRef<ZRCObjectArray>::retain(tile.annotationGroup()->annotationArray());
    // An annotation's zoom range is relative to the zoom its tile was asked for, which the
    // message does not carry: attach it so the range reads as absolute zooms later.
    d::ForEachOp<KVTx_LQVCRenderOpAnnotation>(
        contents->annotations.get(), [&](const KVTx_LQVCRenderOpAnnotation& annotation) {
          KVTRenderOpAnnotationModel::setTileZoomLevel(
              const_cast<KVTx_LQVCRenderOpAnnotation&>(annotation), coords->zoom());
        });
  }
  d::ForEachOp<KVTx_LQVCCounterfactualLoggingDirective>(
      tile.counterfactualDirectiveArray(), [&](const auto& directive) {
        // A directive that cannot be made is left out, so the list holds no nulls.
        if (auto made = KVTCounterfactualDirective::counterfactualDirectiveWithProto(&directive)) {
          contents->counterfactualDirectives.push_back(std::move(made));
        }
      });
  if (tile.hasProviderTable()) {
    d::ForEachOp<KVTx_LQVCProvider>(tile.providerTable()->providerArray(), [&](const auto& p) {
      contents->featureProviders.emplace_back(p.description_p());
    });
  }
  // Bits outside the mask are cut off: 0x7 & 0x3 gives 0x3.
  contents->attributes = tile.attributes() & d::kAttributesMask;
  // These are the requested coordinates, which also covers a tile that carried none.
  contents->coords = coords;
  return true;
}

std::shared_ptr<KVTVectorTile>
KVTVectorTileFromTileProto(const KVTCTile& record, std::shared_ptr<const KVTTileCoords> coords,
                           const KVTTileType* tileType, uint32_t decodeOptions,
                           std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  namespace d = kvt_vector_tile_decoding;
  if (coords == nullptr || !record.hasTileMetadata()) return nullptr;
  const KVTCTileMetadata* metadata = record.tileMetadata();
  KVTCVectorTile* vector = nullptr;
  const KVTCVectorTileMetadata* kind = nullptr;
  // The payload's case decides which message is read, and the metadata counts only if its case is
  // the matching one. A mismatch does not reject the tile: `kind` stays null and the fallbacks
  // below apply.
  switch (record.tileOneOfCase()) {
    case d::kTileCaseVector:
      vector = record.vectorTile();
      kind = metadata->metadataOneOfCase() == d::kMetadataVector ? metadata->vectorTileMetadata()
                                                                 : nullptr;
      break;
    case d::kTileCaseDiff:
      vector = record.psmDiffTile();
      kind = metadata->metadataOneOfCase() == d::kMetadataDiff ? metadata->psmDiffTileMetadata()
                                                               : nullptr;
      break;
    default:
      return nullptr;
  }
  // From here on `tile` refers into the record, which the caller keeps alive during the call.
  if (vector == nullptr || !vector->hasPaintTile()) return nullptr;
  const KVTx_LQVCClientVectorTile& tile = *vector->paintTile();

  // Without tile building there are no features to unpack and no tile to make.
  const std::shared_ptr<KVTVectorTileProvider> unpacker = KVTInstalledVectorTileProvider();
  if (unpacker == nullptr) return nullptr;
  KVTVectorTile::Contents contents;
  if (!KVTVectorTileContentsFromPaintTile(tile, coords, *unpacker, &contents)) return nullptr;
  // Without matching metadata the edition is 0.
  contents.dataVersion = kind == nullptr ? 0 : kind->tileEdition();
  // The record's own epoch comes first, then that of the vector metadata, then 0. With 31 in the
  // record and 77 in the metadata the result is 31; with the record's unset it is 77.
  contents.majorEpoch = metadata->hasMajorEpoch() ? metadata->majorEpoch()
                        : kind != nullptr         ? kind->majorEpoch()
                                                  : 0;
  contents.validationTime = static_cast<int64_t>(metadata->validationTime());
  if (metadata->hasVersionId()) contents.versionID = std::string(metadata->versionId());
  // A missing or empty list leaves the experiments null, so a reader never meets an array of
  // length zero.
  if (const KVTx_ZRCInt32Array* ids = metadata->experimentIdArray();
      ids != nullptr && ids->count() > 0) {
    contents.paintExperiments = KVTInt32Array::arrayWithBuffer(
        reinterpret_cast<const int32_t*>(ids->rawValues()), ids->count());
  }
  if (metadata->hasLegalCountry()) contents.legalCountry = std::string(metadata->legalCountry());
  // Labels are prepared only on request. The factory gets a counted reference to the whole vector
  // message, because it may run after the record is gone. The epoch is passed along, so this has
  // to follow its assignment above.
  if ((decodeOptions & kKVTTileDecodeOptionSplitLabelGroup) != 0) {
    contents.labelCandidatesFactory = KVTVectorTile::createLabelCandidatesFactoryWithTileType(
        tileType, coords, ZRCRef<KVTx_ZRCMessage>::retain(vector), contents.majorEpoch,
        clientParameters);
  }
  // The type is held as a plain pointer and must outlive the tile.
  contents.tileType = tileType;
  return KVTVectorTile::initWithContents(std::move(contents));
}

std::shared_ptr<KVTVectorTile>
KVTVectorTileFromLegacyData(std::string_view data, const KVTx_RNVMapTileProto* mapTile,
                            uint32_t decodeOptions, const KVTTileType* tileType,
                            std::shared_ptr<const KVTTileCoords> coords,
                            std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // Legacy data is read from offset 0, with a validation time of 0 and no version id, since this
  // path has no record metadata to take them from.
  return KVTVectorTile::unpackedTileWithTileCoords(std::move(coords), mapTile, data, decodeOptions,
                                                   0, tileType, 0, std::nullopt,
                                                   std::move(clientParameters));
}

KVTModelTile KVTModelTileFromTileProto(const KVTCTile& tile,
                                       std::shared_ptr<const KVTTileCoords> coords,
                                       uint32_t serviceFlags, const KVTTileType* tileType,
                                       uint32_t decodeOptions,
                                       std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  namespace d = kvt_vector_tile_decoding;
  if (!tile.hasTileMetadata()) return nullptr;
  // Only the metadata's case is looked at here. The vector path then tests the payload's case
  // itself, so vector metadata on an image payload still gives null.
  switch (tile.tileMetadata()->metadataOneOfCase()) {
    case d::kMetadataVector:
    case d::kMetadataDiff:
      return KVTVectorTileFromTileProto(tile, std::move(coords), tileType, decodeOptions,
                                        std::move(clientParameters));
    case d::kMetadataImage:
      return KVTImageTileFromTileProto(tile, std::move(coords), serviceFlags, tileType);
    default:
      return nullptr;
  }
}

KVTModelTile KVTModelTileFromLegacyData(std::string_view data, const KVTx_RNVMapTileProto* mapTile,
                                        uint32_t decodeOptions, uint32_t serviceFlags,
                                        const KVTTileType* tileType,
                                        std::shared_ptr<const KVTTileCoords> coords,
                                        std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // A null type cannot be asked for its kind and goes down the vector path.
  if (tileType != nullptr && KVTTileTypeCarriesImageData(*tileType)) {
    return KVTImageTileFromLegacyData(data, serviceFlags, tileType, std::move(coords));
  }
  return KVTVectorTileFromLegacyData(data, mapTile, decodeOptions, tileType, std::move(coords),
                                     std::move(clientParameters));
}

/*
 * Turns tile bytes, or a paint tile already parsed, into a KVTVectorTileImpl, and single render
 * operations into features. The byte overload reads the header, decodes and splits the data as its
 * option bits ask, parses it, and hands the result to the second overload. That one fills a
 * Contents record, using a provider of this class to unpack the features, then adds version,
 * epoch, label factory and tile type before building the tile. The order matters, as each byte
 * step works on the previous step's output. A failed header, inflate or parse step yields null.
 */
#include "Vector/tiles/KVTVectorProviderImpl.h"

#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "Vector/tiles/label_candidates_factory.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTVectorTileDecoding.h"

namespace kvt_vector_provider {

constexpr uint32_t kLabelGroupField = 10;
constexpr uint32_t kAnnotationGroupField = 17;

// Needs four readable bytes from `at`, which the caller checks. Widening to uint32_t before
// shifting keeps a high first byte from overflowing a signed int: 00 00 01 02 gives 258, and FF FF
// FF FE gives -2.
int32_t ReadBigEndian32(std::string_view data, size_t at) {
  const auto* b = reinterpret_cast<const uint8_t*>(data.data() + at);
  return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                              (uint32_t{b[2]} << 8) | uint32_t{b[3]});
}

// Null when the message is of another type, which the unpackers below turn into an empty result.
template <typename Op>
const Op* As(const KVTx_ZRCMessage& message) {
  return dynamic_cast<const Op*>(&message);
}

}  // namespace kvt_vector_provider

// --- KVTVectorTileUnpacking

void KVTVectorTileUnpacking::populateHeaderForEdition(int32_t edition, std::string* output) {
  KVTVectorTilePopulateHeader(edition, output);
}

std::optional<std::pair<std::string, std::string>>
KVTVectorTileUnpacking::extractGroupFromTileProtoData(std::string_view message,
                                                      uint32_t fieldNumber) {
  return KVTExtractGroupFromTileProtoData(message, fieldNumber);
}

const KVTx_ZRCExtensionRegistry* KVTVectorTileUnpacking::extensionRegistry() {
  return KVTVectorTileExtensionRegistry();
}

std::shared_ptr<KVTVectorTileImpl> KVTVectorTileUnpacking::unpackedTileWithTileCoords(
    std::shared_ptr<const KVTTileCoords> coords, const KVTx_RNVMapTileProto* mapTileProto,
    std::string_view data, uint32_t tileDecodeOptions, size_t offset, const KVTTileType* tileType,
    int64_t validationTime, std::optional<std::string> versionID,
    std::shared_ptr<platform::foundation::Object> clientParameters) {
  namespace p = kvt_vector_provider;
  // An offset equal to the size passes. Larger ones must end here, since the unsigned subtraction
  // below would wrap to a huge remainder and let the header read run past the data.
  if (coords == nullptr || offset > data.size()) return nullptr;
  int32_t edition = 0;
  if ((tileDecodeOptions & kKVTTileDecodeOptionLegacyHeader) != 0) {
    if (data.size() - offset < tileEncodedHeaderSize()) return nullptr;
    edition = p::ReadBigEndian32(data, offset);  // the marker word after it is not checked
    offset += tileEncodedHeaderSize();
  }
  std::string bytes;
  if ((tileDecodeOptions & kKVTTileDecodeOptionDeobfuscate) != 0) {
    bytes = kvtcore::cachestorage::KVTTileCryptImpl::ObfuscationFast(data, offset, 0);
  } else {
    bytes.assign(data);  // the offset only placed the header
  }
  if ((tileDecodeOptions & kKVTTileDecodeOptionRawInflate) != 0) {
    std::shared_ptr<platform::foundation::Data> inflated = KVTx_hbx_dataByRawInflatingBytes(
        bytes.data(), bytes.size(), nullptr, KVTTileInflatedSizeLimit(bytes.size()),
        kKVTTileInflationBound);
    if (inflated == nullptr) return nullptr;
    bytes.assign(inflated->view());
  }
  std::optional<std::string> labelBytes;
  std::optional<std::string> annotationBytes;
  if ((tileDecodeOptions & kKVTTileDecodeOptionSplitLabelGroup) != 0) {
    // `first` is the group and `second` the message without it. When nothing is extracted, `bytes`
    // stays whole and `labelBytes` stays empty, so no label data is set on the holder later.
    if (auto cut = extractGroupFromTileProtoData(bytes, p::kLabelGroupField)) {
      labelBytes = std::move(cut->first);
      bytes = std::move(cut->second);
    }
    // The annotation group stays in the tile: features are annotated from it.
    if (auto cut = extractGroupFromTileProtoData(bytes, p::kAnnotationGroupField)) {
      annotationBytes = std::move(cut->first);
    }
  }
  std::optional<platform::foundation::Error> error;
  ZRCRef<KVTx_LQVCClientVectorTile> paintTile =
      ZRCParseFromData<KVTx_LQVCClientVectorTile>(bytes, extensionRegistry(), &error);
  if (paintTile == nullptr) {
    const std::string description = error.has_value() ? error->localizedDescription() : "";
    KVTReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                           "Failed to parse proto for tile %@: %@", coords->stringValue(),
                           description);
    return nullptr;
  }
  // `bytes` is moved along as the wire form, which spares the second overload from serialising the
  // tile again. `coords` can be moved too, as its last use here was the error report.
  auto tile = unpackedTileWithTileCoords(
      std::move(coords), std::move(paintTile), mapTileProto, std::move(labelBytes),
      std::move(annotationBytes), edition, tileType, validationTime, std::move(versionID),
      tileDecodeOptions, std::move(clientParameters), std::move(bytes));
  return tile;
}

// Takes a tile that is already parsed; `wireTile`, when given, must be the serialised form of that
// tile. The static provider is created once, on first use, and is not deleted, so it is still
// there for tiles decoded during program exit.
std::shared_ptr<KVTVectorTileImpl> KVTVectorTileUnpacking::unpackedTileWithTileCoords(
    std::shared_ptr<const KVTTileCoords> coords, ZRCRef<KVTx_LQVCClientVectorTile> paintTile,
    const KVTx_RNVMapTileProto* mapTileProto, std::optional<std::string> labelGroupData,
    std::optional<std::string> annotationGroupData, int32_t combinedTileEdition,
    const KVTTileType* tileType, int64_t validationTime, std::optional<std::string> versionID,
    uint32_t tileDecodeOptions, std::shared_ptr<platform::foundation::Object> clientParameters,
    std::optional<std::string> wireTile) {
  if (coords == nullptr || paintTile == nullptr) return nullptr;
  // The features are this provider's own, installed or not.
  static KVTVectorProviderImpl* const unpacker = new KVTVectorProviderImpl;
  KVTVectorTile::Contents contents;
  if (!KVTVectorTileContentsFromPaintTile(*paintTile, coords, *unpacker, &contents)) {
    return nullptr;
  }

  // The caller's version wins and the proto's is a fallback. The checks step down one level at a
  // time, so that an absent version leaves no value instead of an empty string.
  if (!versionID.has_value() && mapTileProto != nullptr && mapTileProto->hasVersionId() &&
      mapTileProto->versionId()->hasVersionId()) {
    versionID = std::string(mapTileProto->versionId()->versionId());
  }
  contents.versionID = std::move(versionID);
  // The map tile's epoch has priority over the paint tile's own. It must be settled before the
  // label factory is made below, which is given it.
  contents.majorEpoch = mapTileProto != nullptr && mapTileProto->hasPaintEpoch()
                            ? mapTileProto->paintEpoch()
                            : static_cast<int32_t>(paintTile->majorEpoch());
  // The factory works from what the byte overload separated: the parsed tile, its wire bytes and
  // the two groups, gathered in one holder.
  if ((tileDecodeOptions & kKVTTileDecodeOptionSplitLabelGroup) != 0) {
    ZRCRef<KVTCVectorTile> holder = KVTCVectorTile::create();
    holder->setPaintTile(paintTile);
    // Bytes that came with the call are preferred, since serialising costs a pass over the whole
    // tile. Without them the tile is serialised, and if that gives null the wire tile is left
    // unset.
    if (wireTile.has_value()) {
      holder->setWireTile(*wireTile);
    } else if (ZRCRef<ZRCBytes> serialised = paintTile->data()) {
      holder->setWireTile(serialised->view());
    }
    if (labelGroupData.has_value()) holder->setLabelGroupData(*labelGroupData);
    if (annotationGroupData.has_value()) holder->setAnnotationGroupData(*annotationGroupData);
    contents.labelCandidatesFactory = KVTMakeLabelCandidatesFactory(
        tileType, coords, std::move(holder), contents.majorEpoch, std::move(clientParameters));
  }
  contents.dataVersion = combinedTileEdition;
  contents.tileType = tileType;
  contents.validationTime = validationTime;
  // `contents` is moved away here, so its fields must be set above this call.
  return KVTVectorTileImpl::initWithContents(
      std::move(contents), (tileDecodeOptions & kKVTTileDecodeOptionOfflineStoreTile) != 0);
}

// --- KVTVectorProviderImpl

std::shared_ptr<KVTVectorTile>
KVTVectorProviderImpl::makeVectorTile(KVTVectorTile::Contents contents) {
  return KVTVectorTileImpl::initWithContents(std::move(contents));
}

std::shared_ptr<KVTVectorTile> KVTVectorProviderImpl::unpackedTile(
    std::shared_ptr<const KVTTileCoords> coords, const KVTx_RNVMapTileProto* tileProto,
    std::string_view data, uint32_t tileDecodeOptions, size_t offset, const KVTTileType* tileType,
    int64_t validationTime, std::optional<std::string> versionID,
    std::shared_ptr<platform::foundation::Object> clientParameters) {
  return KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      std::move(coords), tileProto, data, tileDecodeOptions, offset, tileType, validationTime,
      std::move(versionID), std::move(clientParameters));
}

KVTLabelCandidatesFactory KVTVectorProviderImpl::createLabelCandidatesFactoryWithTileType(
    const KVTTileType* tileType, std::shared_ptr<const KVTTileCoords> coords,
    ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t majorEpoch,
    std::shared_ptr<platform::foundation::Object> clientParameters) {
  return KVTMakeLabelCandidatesFactory(tileType, std::move(coords), std::move(vectorTileProto),
                                       majorEpoch, std::move(clientParameters));
}

KVTFeature KVTVectorProviderImpl::unpackedRaster(const KVTx_ZRCMessage& op,
                                                 const KVTWireContext& context) {
  // An operation of another type gives an empty feature instead of an error, so callers must check
  // the result.
  const auto* raster = kvt_vector_provider::As<KVTx_LQVCRasterRenderOp>(op);
  return raster == nullptr ? nullptr : KVTRaster::unpackedRasterWithProto(*raster, context);
}

KVTFeature KVTVectorProviderImpl::unpackedArea(const KVTx_ZRCMessage& op,
                                               const KVTWireContext& context) {
  const auto* area = kvt_vector_provider::As<KVTx_LQVCAreaRenderOp>(op);
  return area == nullptr ? nullptr : KVTArea::unpackedAreaWithProto(*area, context);
}

// Meshes and buildings both come from volume operations, so the type check cannot tell them apart;
// the caller picks the form by the method it calls.
KVTFeature KVTVectorProviderImpl::unpackedMesh(const KVTx_ZRCMessage& op,
                                               const KVTWireContext& context) {
  const auto* volume = kvt_vector_provider::As<KVTx_LQVCVolumeRenderOp>(op);
  return volume == nullptr ? nullptr : KVTStripifiedMesh::unpackedMeshWithProto(*volume, context);
}

// One volume can give several buildings. An operation of another type gives an empty list, which
// looks the same as a volume without buildings.
std::vector<KVTFeature> KVTVectorProviderImpl::unpackedBuildings(const KVTx_ZRCMessage& op,
                                                                 const KVTWireContext& context) {
  const auto* volume = kvt_vector_provider::As<KVTx_LQVCVolumeRenderOp>(op);
  if (volume == nullptr) return {};
  auto buildings = KVTBuilding::unpackedBuildingsWithProto(*volume, context);
  // Move iterators hand each building over to the wider element type without copying it.
  return std::vector<KVTFeature>(std::make_move_iterator(buildings.begin()),
                                 std::make_move_iterator(buildings.end()));
}

KVTFeature KVTVectorProviderImpl::unpackedLine(const KVTx_ZRCMessage& op,
                                               const KVTWireContext& context) {
  const auto* line = kvt_vector_provider::As<KVTx_LQVCLineRenderOp>(op);
  return line == nullptr ? nullptr : KVTLine::unpackedLineWithProto(*line, context);
}

KVTFeature KVTVectorProviderImpl::unpackedPoint(const KVTx_ZRCMessage& op,
                                                const KVTWireContext& context) {
  const auto* point = kvt_vector_provider::As<KVTx_LQVCPointRenderOp>(op);
  return point == nullptr ? nullptr : KVTPointFeature::unpackedPointWithProto(*point, context);
}

// Labels become points of interest here and line labels in unpackedLineLabel, both from the same
// operation type, so the choice is the caller's. `isClientInjected` is passed through unchanged.
KVTFeature KVTVectorProviderImpl::unpackedPointOfInterest(const KVTx_ZRCMessage& op,
                                                          const KVTWireContext& context,
                                                          bool isClientInjected) {
  const auto* label = kvt_vector_provider::As<KVTx_LQVCLabelRenderOp>(op);
  return label == nullptr
             ? nullptr
             : KVTPointOfInterest::unpackedPOIWithProto(*label, context, isClientInjected);
}

KVTFeature KVTVectorProviderImpl::unpackedLineLabel(const KVTx_ZRCMessage& op,
                                                    const KVTWireContext& context) {
  const auto* label = kvt_vector_provider::As<KVTx_LQVCLabelRenderOp>(op);
  return label == nullptr ? nullptr : KVTLineLabel::unpackedLabelWithProto(*label, context);
}

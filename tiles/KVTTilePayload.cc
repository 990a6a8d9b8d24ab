#include "tiles/KVTTilePayload.h"

#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/data.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileType.h"

namespace kvt_tile_payload {

// Field of the vector tile message that holds the label group; its tag byte on the wire is 10 << 3
// | 2 = 0x52.
constexpr uint32_t kLabelGroupField = 10;
constexpr uint32_t kImageMagic = 0x44524154;
constexpr int32_t kImageFormatVersion = 9;
// Metadata and tile oneof cases are the field numbers.
constexpr uint32_t kMetadataVector = 3;
constexpr uint32_t kMetadataImage = 4;
// Diff tiles share the vector decoder; only the field of KVTCTile that receives the result
// differs.
constexpr uint32_t kMetadataDiff = 5;

// A missing header counts as edition 0, so the builders below pass their header pointer on
// unchecked.
uint32_t TileEdition(const KVTx_RNVMapTileResponseHeader* header) {
  return header == nullptr ? 0 : header->tileEdition();
}

// A varint at `*pos`; false when it runs past the end or beyond ten bytes.
bool ReadVarint(std::string_view in, size_t* pos, uint64_t* value) {
  uint64_t result = 0;
  // Seven bits per byte, lowest group first: 0xC0 0x3E gives 0x40 + (0x3E << 7) = 8000. The last
  // shift is 63, which caps the read at ten bytes and keeps the shift below the width of the type.
  for (int shift = 0; shift < 64; shift += 7) {
    if (*pos >= in.size()) return false;
    // The position moves even if the read fails later, so a caller must give up on false and not
    // resume from `*pos`.
    const auto byte = static_cast<uint8_t>(in[(*pos)++]);
    result |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

}  // namespace kvt_tile_payload

void KVTAppendBigEndian32(uint32_t value, std::string* output) {
  // Shifting instead of copying the integer's memory gives the same order on every host: 258 is
  // appended as 00 00 01 02.
  const char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 8), static_cast<char>(value)};
  output->append(b, 4);
}

bool KVTTileTypeCarriesImageData(const KVTTileType& type) {
  return type.dataType() == 0;
}

ZRCRef<KVTCVectorTileMetadata> KVTVectorTileMetadata(const KVTx_RNVMapTileProto* mapTile,
                                                     const KVTx_RNVMapTileResponseHeader* header) {
  ZRCRef<KVTCVectorTileMetadata> metadata = KVTCVectorTileMetadata::create();
  metadata->setPerTileEpoch(-1);
  metadata->setTileEdition(static_cast<int32_t>(kvt_tile_payload::TileEdition(header)));
  if (mapTile != nullptr && mapTile->hasTilewrightInfo()) {
    metadata->setTilewrightInfo(ZRCRef<KVTx_RNVTilewrightInfoProto>::retain(mapTile->tilewrightInfo()));
  }
  return metadata;
}

ZRCRef<KVTCImageTileMetadata> KVTImageTileMetadata(const KVTx_RNVMapTileResponseHeader* header) {
  ZRCRef<KVTCImageTileMetadata> metadata = KVTCImageTileMetadata::create();
  metadata->setTileEdition(kvt_tile_payload::TileEdition(header));
  return metadata;
}

ZRCRef<KVTCCachedTile> KVTCacheableTileProto(std::string_view wireTile,
                                             const KVTx_RNVMapTileProto* mapTile,
                                             const KVTTileType& type,
                                             const KVTx_RNVMapTileResponseHeader* header,
                                             const std::vector<int32_t>& experimentIds,
                                             std::string_view legalCountry,
                                             int64_t validationTime) {
  ZRCRef<KVTCTileMetadata> metadata = KVTCTileMetadata::create();
  // Just one of the two setters runs, and the case it sets is what KVTInflateTile switches on
  // later. A record built with the wrong type would go to the wrong decoder.
  if (KVTTileTypeCarriesImageData(type)) {
    metadata->setImageTileMetadata(KVTImageTileMetadata(header));
  } else {
    metadata->setVectorTileMetadata(KVTVectorTileMetadata(mapTile, header));
  }
  metadata->setValidationTime(static_cast<uint64_t>(validationTime));
  // The map tile, its version message and the id inside it can each be missing; the record's
  // version id then stays unset.
  if (mapTile != nullptr && mapTile->hasVersionId() && mapTile->versionId()->hasVersionId()) {
    metadata->setVersionId(mapTile->versionId()->versionId());
  }
  // Without a map tile the epoch stays unset, which is not the same as 0:
  // KVTImageTileFromTileProto reports it as -1.
  if (mapTile != nullptr) metadata->setMajorEpoch(mapTile->paintEpoch());
  if (!experimentIds.empty()) {
    metadata->setExperimentIdArray(
        KVTx_ZRCInt32Array::initWithValues(experimentIds.data(), experimentIds.size()));
  }
  if (!legalCountry.empty()) metadata->setLegalCountry(legalCountry);
  ZRCRef<KVTCCachedTile> record = KVTCCachedTile::create();
  record->setTileMetadata(metadata);
  record->setWireTile(wireTile);
  return record;
}

void KVTVectorTilePopulateHeader(int32_t edition, std::string* output) {
  KVTAppendBigEndian32(static_cast<uint32_t>(edition), output);
  KVTAppendBigEndian32(0xFFFFFFFFu, output);
}

std::string KVTGenerateLegacyVectorData(const KVTx_RNVMapTileDataProto& entry,
                                        const KVTx_RNVMapTileResponseHeader* header) {
  const std::string_view data = entry.tileData();
  std::string out;
  out.reserve(kKVTVectorTileEncodedHeaderSize + data.size());
  KVTVectorTilePopulateHeader(static_cast<int32_t>(kvt_tile_payload::TileEdition(header)), &out);
  out.append(data);
  return out;
}

std::string KVTGenerateLegacyImageData(const KVTx_RNVMapTileDataProto& entry,
                                       int32_t tileEdgeLength,
                                       const KVTx_RNVMapTileResponseHeader* header) {
  const std::string_view data = entry.tileData();
  std::string out;
  // Six words of four bytes make the 24: magic, version, edition, edge, edge, length. The reserve
  // only saves reallocations; the order of the appends fixes the layout.
  out.reserve(data.size() + 24);
  KVTAppendBigEndian32(kvt_tile_payload::kImageMagic, &out);
  KVTAppendBigEndian32(static_cast<uint32_t>(kvt_tile_payload::kImageFormatVersion), &out);
  KVTAppendBigEndian32(kvt_tile_payload::TileEdition(header), &out);
  KVTAppendBigEndian32(static_cast<uint32_t>(tileEdgeLength), &out);
  // The edge length is written twice, and KVTImageTileFromLegacyData refuses bytes in which the
  // two differ.
  KVTAppendBigEndian32(static_cast<uint32_t>(tileEdgeLength), &out);
  KVTAppendBigEndian32(static_cast<uint32_t>(data.size()), &out);
  out.append(data);
  return out;
}

std::string KVTGenerateLegacyData(const KVTx_RNVMapTileDataProto& entry, const KVTTileType& type,
                                  int32_t tileEdgeLength,
                                  const KVTx_RNVMapTileResponseHeader* header) {
  return KVTTileTypeCarriesImageData(type)
             ? KVTGenerateLegacyImageData(entry, tileEdgeLength, header)
             : KVTGenerateLegacyVectorData(entry, header);
}

const KVTx_ZRCExtensionRegistry* KVTVectorTileExtensionRegistry() {
  // A local static is initialised once even when several threads arrive together. The registry is
  // not deleted, so the returned pointer stays valid until the process ends.
  static const KVTx_ZRCExtensionRegistry* registry = [] {
    auto* r = new KVTx_ZRCExtensionRegistry();
    r->addExtensions(KVTx_LQVCClientVectorTileExtensionsRoot::extensionRegistry());
    r->addExtensions(KVTx_LQVCLegendNamedStyleClientExtensionsRoot::extensionRegistry());
    return r;
  }();
  return registry;
}

std::optional<std::pair<std::string, std::string>>
KVTExtractGroupFromTileProtoData(std::string_view message, uint32_t fieldNumber) {
  size_t pos = 0;
  while (pos < message.size()) {
    // Remembered so that the cut also takes the tag and length bytes; leaving them behind would
    // corrupt the remaining message.
    const size_t tagStart = pos;
    uint64_t tag = 0;
    if (!kvt_tile_payload::ReadVarint(message, &pos, &tag) || tag == 0) return std::nullopt;
    const uint64_t number = tag >> 3;
    const uint32_t wireType = static_cast<uint32_t>(tag & 7);
    uint64_t skip = 0;
    switch (wireType) {
      case 0: {
        uint64_t ignored = 0;
        if (!kvt_tile_payload::ReadVarint(message, &pos, &ignored)) return std::nullopt;
        // Continues the outer loop, as ReadVarint has already moved past the value and there is
        // nothing left to skip.
        continue;
      }
      case 1:
        skip = 8;
        break;
      case 5:
        skip = 4;
        break;
      case 2:
        if (!kvt_tile_payload::ReadVarint(message, &pos, &skip)) return std::nullopt;
        break;
      default:  // groups and unknown wire types are not walked over
        return std::nullopt;
    }
    // Compared with what remains, not as pos + skip > size, because a 64-bit length from the input
    // could wrap that sum around. `pos` never exceeds the size, so the subtraction cannot wrap.
    if (skip > message.size() - pos) return std::nullopt;
    // A field with the right number but another wire type is passed over. The walk ends at the
    // first match, so whatever follows is copied unchecked and left for the parser to judge.
    if (wireType == 2 && number == fieldNumber) {
      std::string group(message.substr(pos, skip));
      std::string rest;
      // With a 14-byte prefix, tag 0x52, length 3 and three content bytes, tagStart is 14 and pos
      // is 16, so 19 - (16 + 3 - 14) = 14 bytes remain.
      rest.reserve(message.size() - (pos + skip - tagStart));
      rest.append(message.substr(0, tagStart));
      rest.append(message.substr(pos + skip));
      return std::make_pair(std::move(group), std::move(rest));
    }
    pos += skip;
  }
  return std::nullopt;
}

ZRCRef<KVTCVectorTile> KVTInflateVectorTile(const KVTCCachedTile& record, uint32_t decodeOptions) {
  if (!record.hasWireTile()) return nullptr;
  std::string bytes(record.wireTile());
  if ((decodeOptions & kKVTTileDecodeOptionDeobfuscate) != 0) {
    bytes = kvtcore::cachestorage::KVTTileCryptImpl::ObfuscationFast(bytes, 0, 0);
  }
  if ((decodeOptions & kKVTTileDecodeOptionRawInflate) != 0) {
    if (bytes.empty()) return nullptr;
    // A 21-byte payload may grow to 65,536 bytes, because 21 * 100 falls below the floor. The
    // ratio bound is passed as well so that inflation can stop long before a large limit is
    // reached.
    std::shared_ptr<platform::foundation::Data> inflated = KVTx_hbx_dataByRawInflatingBytes(
        bytes.data(), bytes.size(), nullptr, KVTTileInflatedSizeLimit(bytes.size()),
        kKVTTileInflationBound);
    if (inflated == nullptr) return nullptr;
    bytes.assign(inflated->view());
  }
  std::optional<std::string> labelBytes;
  if ((decodeOptions & kKVTTileDecodeOptionSplitLabelGroup) != 0) {
    // Cutting before the parse keeps the label group out of the parsed tile. If nothing can be
    // cut, `bytes` is unchanged and the parse below decides whether the message is usable.
    if (auto cut = KVTExtractGroupFromTileProtoData(bytes, kvt_tile_payload::kLabelGroupField)) {
      labelBytes = std::move(cut->first);
      bytes = std::move(cut->second);
    }
  }
  const KVTx_ZRCExtensionRegistry* registry = KVTVectorTileExtensionRegistry();
  ZRCRef<KVTx_LQVCClientVectorTile> tile = KVTx_LQVCClientVectorTile::create();
  if (!tile->mergeFromData(bytes, registry, nullptr)) return nullptr;
  // Second source of labels, used only if none were cut out and none were parsed as a message. The
  // raw bytes are copied before any attempt to parse them, so they reach setLabelGroupData either
  // way.
  if (!labelBytes.has_value() && !tile->hasLabelGroup() && tile->hasLabelGroupBytes()) {
    labelBytes = std::string(tile->labelGroupBytes());
    if ((decodeOptions & kKVTTileDecodeOptionSplitLabelGroup) == 0) {
      ZRCRef<KVTx_LQVCLabelRenderOpGroup> group = KVTx_LQVCLabelRenderOpGroup::create();
      // A label group that does not parse leaves the tile as it is: it still decodes.
      if (group->mergeFromData(*labelBytes, registry, nullptr)) {
        tile->setLabelGroup(group);
        tile->setHasLabelGroupBytes(false);
      }
    }
  }
  ZRCRef<KVTCVectorTile> vector = KVTCVectorTile::create();
  vector->setPaintTile(tile);
  // Holds the message after inflation and without a cut label group, not the served bytes of the
  // record.
  vector->setWireTile(bytes);
  if (labelBytes.has_value()) vector->setLabelGroupData(*labelBytes);
  return vector;
}

ZRCRef<KVTCImageTile> KVTInflateImageTile(const KVTCCachedTile& record) {
  ZRCRef<KVTCImageTile> image = KVTCImageTile::create();
  // Unlike a vector record, one without tile bytes still gives an image tile, with empty data.
  image->setImageTile(record.hasWireTile() ? record.wireTile() : std::string_view());
  return image;
}

ZRCRef<KVTCTile> KVTInflateTile(const KVTCCachedTile& record, uint32_t decodeOptions) {
  const KVTCTileMetadata* metadata = record.hasTileMetadata() ? record.tileMetadata() : nullptr;
  if (metadata == nullptr) return nullptr;
  ZRCRef<KVTCTile> tile = KVTCTile::create();
  switch (metadata->metadataOneOfCase()) {
    case kvt_tile_payload::kMetadataVector:
    case kvt_tile_payload::kMetadataDiff: {
      ZRCRef<KVTCVectorTile> vector = KVTInflateVectorTile(record, decodeOptions);
      if (vector == nullptr) return nullptr;
      if (metadata->metadataOneOfCase() == kvt_tile_payload::kMetadataVector) {
        tile->setVectorTile(vector);
      } else {
        tile->setPsmDiffTile(vector);
      }
      break;
    }
    case kvt_tile_payload::kMetadataImage:
      tile->setImageTile(KVTInflateImageTile(record));
      break;
    default:
      return nullptr;
  }
  // Attached only once a payload has decoded; version id, epoch and edition are read from here
  // later.
  tile->setTileMetadata(ZRCRef<KVTCTileMetadata>::retain(record.tileMetadata()));
  return tile;
}

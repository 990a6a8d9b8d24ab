#pragma once

// The byte forms of a map tile and the steps between them:
//
// - the vector payload as the service sends it: every byte XORed with the tile key byte, then a
//   raw deflate stream of the client vector tile message;
// - the cacheable record (`KVTCCachedTile`): metadata plus the tile bytes exactly as sent, for
//   tiles that carry a version id;
// - legacy bytes for tiles without one: vector tiles behind an 8-byte header (big-endian
//   edition, then 0xFFFFFFFF), image tiles in the "DRAT" layout (see KVTImageTile.h);
// - the decoded record (`KVTCTile`) that the model tiles are built from.
//
// Every input may come from the network or the disk: damaged bytes give none, never a crash,
// and inflation stops at KVTTileInflatedSizeLimit: a multiple of the compressed size, never above
// kKVTTileMaxInflatedBytes (the build's KVT_TILE_MAX_INFLATED_BYTES).
//
// Threads: no state; any thread, several at once.

#include "platform/additions/data_zlib_additions.h"
#include "platform_messages/zrc_object.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class KVTCCachedTile;
class KVTCImageTile;
class KVTCImageTileMetadata;
class KVTCTile;
class KVTCVectorTile;
class KVTCVectorTileMetadata;
class KVTTileType;
class KVTx_RNVMapTileDataProto;
class KVTx_RNVMapTileProto;
class KVTx_RNVMapTileResponseHeader;
class KVTx_ZRCExtensionRegistry;

#ifndef KVT_TILE_MAX_INFLATED_BYTES
#define KVT_TILE_MAX_INFLATED_BYTES (64u << 20)
#endif
inline constexpr size_t kKVTTileMaxInflatedBytes = KVT_TILE_MAX_INFLATED_BYTES;
#undef KVT_TILE_MAX_INFLATED_BYTES

// A payload may also inflate to at most this many times its compressed size, checked as it
// inflates (so a bomb stops after about kKVTTileMinInflatedLimitBytes of output, within a few
// milliseconds). Real vector tiles stay far below: those of the local map-data service, place
// names and all, inflate at most 2.98 times (2,566 bytes to 7,652; 1.26 over all 21,845 tiles
// of zooms 0-7, measured with its own tile builder). Deflate reaches about 1,000 times.
inline constexpr size_t kKVTTileMaxInflationRatio = 100;
// Tiny payloads (an empty tile is 16 bytes) may inflate up to this whatever the ratio.
inline constexpr size_t kKVTTileMinInflatedLimitBytes = 64 << 10;
inline constexpr HBXInflateRatioBound kKVTTileInflationBound{kKVTTileMaxInflationRatio,
                                                             kKVTTileMinInflatedLimitBytes};

// The most bytes a payload of `compressedSize` bytes may inflate to.
constexpr size_t KVTTileInflatedSizeLimit(size_t compressedSize) {
  const size_t byRatio = compressedSize > kKVTTileMaxInflatedBytes / kKVTTileMaxInflationRatio
                             ? kKVTTileMaxInflatedBytes
                             : compressedSize * kKVTTileMaxInflationRatio;
  const size_t limit =
      byRatio < kKVTTileMinInflatedLimitBytes ? kKVTTileMinInflatedLimitBytes : byRatio;
  return limit < kKVTTileMaxInflatedBytes ? limit : kKVTTileMaxInflatedBytes;
}

// Image tiles are the tile types of data type 0; every other data type carries vector data.
bool KVTTileTypeCarriesImageData(const KVTTileType& type);

// The record a tile with a version id is cached as. `experimentIds` and `legalCountry` are
// stored only when non-empty.
ZRCRef<KVTCCachedTile> KVTCacheableTileProto(std::string_view wireTile,
                                             const KVTx_RNVMapTileProto* mapTile,
                                             const KVTTileType& type,
                                             const KVTx_RNVMapTileResponseHeader* header,
                                             const std::vector<int32_t>& experimentIds,
                                             std::string_view legalCountry,
                                             int64_t validationTime);
ZRCRef<KVTCVectorTileMetadata> KVTVectorTileMetadata(const KVTx_RNVMapTileProto* mapTile,
                                                     const KVTx_RNVMapTileResponseHeader* header);
ZRCRef<KVTCImageTileMetadata> KVTImageTileMetadata(const KVTx_RNVMapTileResponseHeader* header);

// Legacy cacheable bytes of a tile without version id, by the type's data kind.
std::string KVTGenerateLegacyData(const KVTx_RNVMapTileDataProto& entry, const KVTTileType& type,
                                  int32_t tileEdgeLength,
                                  const KVTx_RNVMapTileResponseHeader* header);
std::string KVTGenerateLegacyVectorData(const KVTx_RNVMapTileDataProto& entry,
                                        const KVTx_RNVMapTileResponseHeader* header);
std::string KVTGenerateLegacyImageData(const KVTx_RNVMapTileDataProto& entry,
                                       int32_t tileEdgeLength,
                                       const KVTx_RNVMapTileResponseHeader* header);

// Appends `value` as four big-endian bytes.
void KVTAppendBigEndian32(uint32_t value, std::string* output);

// The legacy vector header.
inline constexpr size_t kKVTVectorTileEncodedHeaderSize = 8;
void KVTVectorTilePopulateHeader(int32_t edition, std::string* output);

// Decodes a record by its metadata case (vector, image or diff); none otherwise or when the
// payload does not decode.
ZRCRef<KVTCTile> KVTInflateTile(const KVTCCachedTile& record, uint32_t decodeOptions);
ZRCRef<KVTCVectorTile> KVTInflateVectorTile(const KVTCCachedTile& record, uint32_t decodeOptions);
// Image payloads are neither obfuscated nor compressed.
ZRCRef<KVTCImageTile> KVTInflateImageTile(const KVTCCachedTile& record);

// One process-wide registry of the client vector tile's and the named-style client extensions.
const KVTx_ZRCExtensionRegistry* KVTVectorTileExtensionRegistry();

// Cuts the first top-level length-delimited field `fieldNumber` out of a message: (its
// contents, the message without it). None when the field is absent or the message cannot be
// walked up to it.
std::optional<std::pair<std::string, std::string>>
KVTExtractGroupFromTileProtoData(std::string_view message, uint32_t fieldNumber);

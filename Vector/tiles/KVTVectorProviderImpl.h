#pragma once

// The vector tile provider: how tile bytes and decoded tile messages become KVTVectorTileImpl.
//
// The legacy byte form is an optional 8-byte header (big-endian edition, then four bytes that
// are not checked) followed by the tile message, optionally enciphered with the tile key and
// raw-deflated. The decode option bits say which steps apply (tiles/KVTTileDecodeOptions.h);
// with the split bit the label group is cut out before parsing and its bytes, with those of
// the annotation group, are kept for the label candidates factory.
//
// Bad input (network and disk): a header or offset past the data, bad deflate data or a
// requested tile of other coordinates give no tile without a report; a message that does not
// parse reports "Failed to parse proto for tile %@: %@" and a zero vertex resolution "Unknown
// vertex resolution", both giving no tile; an operation that gives no feature is left out.
// Inflation stops at KVTTileInflatedSizeLimit (tiles/KVTTilePayload.h).
//
// Threads: no state but the extension registry, made once; any thread, several tiles at once.

#include "Vector/base/KVTVectorTile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class KVTVectorTileImpl;
class KVTx_LQVCClientVectorTile;
class KVTx_ZRCExtensionRegistry;

class KVTVectorTileUnpacking {
 public:
  static constexpr size_t tileEncodedHeaderSize() { return 8; }
  // Appends the edition big-endian, then FF FF FF FF.
  static void populateHeaderForEdition(int32_t edition, std::string* output);
  // (The first payload of the length-delimited top-level field, the message without it); none
  // when the field is absent or the message is malformed before it.
  static std::optional<std::pair<std::string, std::string>>
  extractGroupFromTileProtoData(std::string_view message, uint32_t fieldNumber);
  // One registry for the process: the tile's and the legend named styles' extensions.
  static const KVTx_ZRCExtensionRegistry* extensionRegistry();

  // The legacy byte form from `offset` on.
  static std::shared_ptr<KVTVectorTileImpl>
  unpackedTileWithTileCoords(std::shared_ptr<const KVTTileCoords> coords,
                             const KVTx_RNVMapTileProto* mapTileProto, std::string_view data,
                             uint32_t tileDecodeOptions, size_t offset, const KVTTileType* tileType,
                             int64_t validationTime, std::optional<std::string> versionID,
                             std::shared_ptr<platform::foundation::Object> clientParameters);
  // A parsed paint tile. `wireTile`, when given, is the serialised paint tile the factory scans
  // (the bytes just parsed); otherwise the paint tile is serialised again for it.
  static std::shared_ptr<KVTVectorTileImpl> unpackedTileWithTileCoords(
      std::shared_ptr<const KVTTileCoords> coords, ZRCRef<KVTx_LQVCClientVectorTile> paintTile,
      const KVTx_RNVMapTileProto* mapTileProto, std::optional<std::string> labelGroupData,
      std::optional<std::string> annotationGroupData, int32_t combinedTileEdition,
      const KVTTileType* tileType, int64_t validationTime, std::optional<std::string> versionID,
      uint32_t tileDecodeOptions, std::shared_ptr<platform::foundation::Object> clientParameters,
      std::optional<std::string> wireTile = std::nullopt);
};

class KVTVectorProviderImpl final : public KVTVectorTileProvider {
 public:
  std::shared_ptr<KVTVectorTile> makeVectorTile(KVTVectorTile::Contents contents) override;
  std::shared_ptr<KVTVectorTile>
  unpackedTile(std::shared_ptr<const KVTTileCoords> coords, const KVTx_RNVMapTileProto* tileProto,
               std::string_view data, uint32_t tileDecodeOptions, size_t offset,
               const KVTTileType* tileType, int64_t validationTime,
               std::optional<std::string> versionID,
               std::shared_ptr<platform::foundation::Object> clientParameters) override;
  KVTLabelCandidatesFactory createLabelCandidatesFactoryWithTileType(
      const KVTTileType* tileType, std::shared_ptr<const KVTTileCoords> coords,
      ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t majorEpoch,
      std::shared_ptr<platform::foundation::Object> clientParameters) override;
  KVTFeature unpackedRaster(const KVTx_ZRCMessage& op, const KVTWireContext& context) override;
  KVTFeature unpackedArea(const KVTx_ZRCMessage& op, const KVTWireContext& context) override;
  KVTFeature unpackedMesh(const KVTx_ZRCMessage& op, const KVTWireContext& context) override;
  std::vector<KVTFeature> unpackedBuildings(const KVTx_ZRCMessage& op,
                                            const KVTWireContext& context) override;
  KVTFeature unpackedLine(const KVTx_ZRCMessage& op, const KVTWireContext& context) override;
  KVTFeature unpackedPoint(const KVTx_ZRCMessage& op, const KVTWireContext& context) override;
  KVTFeature unpackedPointOfInterest(const KVTx_ZRCMessage& op, const KVTWireContext& context,
                                     bool isClientInjected) override;
  KVTFeature unpackedLineLabel(const KVTx_ZRCMessage& op, const KVTWireContext& context) override;
};

// Installs the vector provider and the render tile maker (KVTUWFRenderTileImpl.cc, in the
// render tile library); the kit calls it once at start.
void KVTInstallVectorProvider();

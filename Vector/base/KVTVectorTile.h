#pragma once

// KVTVectorTile: a decoded vector tile as tile building sees it: its embedded style table, its
// features (areas, lines, points, rasters, meshes, buildings, labels), annotations, directives
// and the factory of its label candidates. The tile services make it from a decoded tile
// message (tiles/KVTVectorTileDecoding.h).
//
// The tile class, the unpacking of each feature from its operation, the label candidates
// factory and the legacy byte path belong to vector tile building and come through the one
// installed `KVTVectorTileProvider`. Until a provider is installed nothing is unpacked and no
// vector tile is made: every maker below answers none.
//
// Threads: a tile is immutable once made. The provider may be installed and read from any
// thread; makers run on the tile services' work queues, several at once.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTCounterfactualDirective;
class KVTInt32Array;
class KVTStyleTableInternals;
class KVTTileCoords;
class KVTTileType;
class KVTWireContext;
class KVTx_RNVMapTileProto;
class ZRCObjectArray;
class KVTx_ZRCMessage;

namespace vuvizar::labeler {
class LabelCandidates;
}  // namespace vuvizar::labeler

// Builds the tile's label candidates on demand from the kept label-group bytes.
using KVTLabelCandidatesFactory =
    std::function<std::shared_ptr<vuvizar::labeler::LabelCandidates>()>;
using KVTFeature = std::shared_ptr<platform::foundation::Object>;

class KVTVectorTile : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // What a tile is made with. The tile services fill an empty tile with only the coordinates,
  // data version, tile type, validation time, major epoch, experiments and legal country.
  struct Contents {
    std::shared_ptr<KVTStyleTableInternals> styleTable;
    std::shared_ptr<const KVTTileCoords> coords;
    int32_t dataVersion = 0;
    int32_t attributes = 0;
    std::vector<std::string> mapDataCopyrights;
    std::vector<std::string> featureProviders;
    int32_t copyrightYear = 0;
    std::vector<KVTFeature> features;
    // The tile message's render-op annotations; none when it has no annotation group.
    ZRCRef<ZRCObjectArray> annotations;
    std::vector<std::shared_ptr<KVTCounterfactualDirective>> counterfactualDirectives;
    const KVTTileType* tileType = nullptr;
    int64_t validationTime = -1;
    int32_t majorEpoch = -1;
    std::string tilewrightID;
    std::optional<std::string> versionID;
    std::shared_ptr<const KVTInt32Array> paintExperiments;
    std::optional<std::string> legalCountry;
    KVTLabelCandidatesFactory labelCandidatesFactory;
  };

  // The tile of the installed provider; none without one.
  static std::shared_ptr<KVTVectorTile> initWithContents(Contents contents);
  // Legacy vector bytes (8-byte header when option 0x4, obfuscated when 0x1, raw-deflated when
  // 0x2) at `offset`; none when they do not decode or no provider is installed.
  static std::shared_ptr<KVTVectorTile>
  unpackedTileWithTileCoords(std::shared_ptr<const KVTTileCoords> coords,
                             const KVTx_RNVMapTileProto* tileProto, std::string_view data,
                             uint32_t tileDecodeOptions, size_t offset, const KVTTileType* tileType,
                             int64_t validationTime, std::optional<std::string> versionID,
                             std::shared_ptr<platform::foundation::Object> clientParameters);
  // `vectorTileProto`: the decoded `KVTCVectorTile` whose label-group bytes it keeps.
  static KVTLabelCandidatesFactory createLabelCandidatesFactoryWithTileType(
      const KVTTileType* tileType, std::shared_ptr<const KVTTileCoords> coords,
      ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t majorEpoch,
      std::shared_ptr<platform::foundation::Object> clientParameters);

  virtual bool usesGlobalStyles() const = 0;
  virtual int32_t majorEpoch() const = 0;
  virtual const std::shared_ptr<KVTStyleTableInternals>& embeddedStyleTable() const = 0;
  virtual const std::vector<KVTFeature>& features() const = 0;
  virtual const KVTTileType* tileType() const = 0;
  virtual const KVTLabelCandidatesFactory& labelCandidatesFactory() const = 0;
};

// The feature unpacking of one operation, each answering the feature or none.
class KVTFeatureUnpacking {
 public:
  static KVTFeature unpackedRaster(const KVTx_ZRCMessage& op, const KVTWireContext& context);
  static KVTFeature unpackedArea(const KVTx_ZRCMessage& op, const KVTWireContext& context);
  static KVTFeature unpackedMesh(const KVTx_ZRCMessage& op, const KVTWireContext& context);
  // Every building of a volume operation without a mesh.
  static std::vector<KVTFeature> unpackedBuildings(const KVTx_ZRCMessage& op,
                                                   const KVTWireContext& context);
  static KVTFeature unpackedLine(const KVTx_ZRCMessage& op, const KVTWireContext& context);
  static KVTFeature unpackedPoint(const KVTx_ZRCMessage& op, const KVTWireContext& context);
  static KVTFeature unpackedPointOfInterest(const KVTx_ZRCMessage& op,
                                           const KVTWireContext& context, bool isClientInjected);
  static KVTFeature unpackedLineLabel(const KVTx_ZRCMessage& op, const KVTWireContext& context);
};

// What vector tile building supplies. Installed once it exists; tests install stand-ins.
class KVTVectorTileProvider {
 public:
  virtual ~KVTVectorTileProvider() = default;
  virtual std::shared_ptr<KVTVectorTile> makeVectorTile(KVTVectorTile::Contents contents) = 0;
  virtual std::shared_ptr<KVTVectorTile>
  unpackedTile(std::shared_ptr<const KVTTileCoords> coords, const KVTx_RNVMapTileProto* tileProto,
               std::string_view data, uint32_t tileDecodeOptions, size_t offset,
               const KVTTileType* tileType, int64_t validationTime,
               std::optional<std::string> versionID,
               std::shared_ptr<platform::foundation::Object> clientParameters) = 0;
  virtual KVTLabelCandidatesFactory createLabelCandidatesFactoryWithTileType(
      const KVTTileType* tileType, std::shared_ptr<const KVTTileCoords> coords,
      ZRCRef<KVTx_ZRCMessage> vectorTileProto, int32_t majorEpoch,
      std::shared_ptr<platform::foundation::Object> clientParameters) = 0;
  virtual KVTFeature unpackedRaster(const KVTx_ZRCMessage& op, const KVTWireContext& context) = 0;
  virtual KVTFeature unpackedArea(const KVTx_ZRCMessage& op, const KVTWireContext& context) = 0;
  virtual KVTFeature unpackedMesh(const KVTx_ZRCMessage& op, const KVTWireContext& context) = 0;
  virtual std::vector<KVTFeature> unpackedBuildings(const KVTx_ZRCMessage& op,
                                                    const KVTWireContext& context) = 0;
  virtual KVTFeature unpackedLine(const KVTx_ZRCMessage& op, const KVTWireContext& context) = 0;
  virtual KVTFeature unpackedPoint(const KVTx_ZRCMessage& op, const KVTWireContext& context) = 0;
  virtual KVTFeature unpackedPointOfInterest(const KVTx_ZRCMessage& op,
                                            const KVTWireContext& context,
                                            bool isClientInjected) = 0;
  virtual KVTFeature unpackedLineLabel(const KVTx_ZRCMessage& op,
                                       const KVTWireContext& context) = 0;
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTVectorTileProvider>
KVTSetVectorTileProvider(std::shared_ptr<KVTVectorTileProvider> provider);
std::shared_ptr<KVTVectorTileProvider> KVTInstalledVectorTileProvider();

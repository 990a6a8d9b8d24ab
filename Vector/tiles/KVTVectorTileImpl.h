#pragma once

// KVTVectorTileImpl: the decoded, immutable model of one vector map tile that the vector
// provider makes (see KVTVectorProviderImpl.h for how bytes and messages become one). It
// holds the features in unpacking order (rasters, areas, volumes, lines, points, labels), the
// embedded style table, annotations, directives, copyright providers, epoch, edition and
// version, its expiration state and the factory of its label candidates.
//
// Threads: immutable after it is made, but for the validation time of its expiration state,
// which is atomic; read from any thread. Copying a tile is sharing it.

#include "Vector/base/KVTVectorTile.h"
#include "tiles/KVTTile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTCoreClientParameters;
class KVTTileExpirationState;

// The tile services, caches and fetchers take it as any model tile: it adopts "KVTTile", and
// as a styled one.
class KVTVectorTileImpl final : public KVTVectorTile, public KVTTile, public KVTStyledTile {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The expiration state is made from the validation time and tile type, per tile.
  static std::shared_ptr<KVTVectorTileImpl> initWithContents(Contents contents,
                                                             bool isTileStoreTile = false);
  KVTVectorTileImpl(Private, Contents contents, bool isTileStoreTile);
  ~KVTVectorTileImpl() override;

  // KVTVectorTile and KVTStyledTile
  bool usesGlobalStyles() const override;
  int32_t majorEpoch() const override { return contents_.majorEpoch; }
  const std::shared_ptr<KVTStyleTableInternals>& embeddedStyleTable() const override {
    return contents_.styleTable;
  }
  const std::vector<KVTFeature>& features() const override { return contents_.features; }
  const KVTTileType* tileType() const override { return contents_.tileType; }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override {
    return contents_.labelCandidatesFactory;
  }

  // KVTTile
  const std::shared_ptr<const KVTTileCoords>& coords() const override { return contents_.coords; }
  int32_t dataVersion() const override { return contents_.dataVersion; }
  // Bit 0: a region that may be taken offline; bit 1: one that may not.
  uint8_t attributes() const { return static_cast<uint8_t>(contents_.attributes); }
  int32_t copyrightYear() const override { return contents_.copyrightYear; }
  const std::shared_ptr<const KVTInt32Array>& paintExperiments() const override {
    return contents_.paintExperiments;
  }
  const std::optional<std::string>& legalCountry() const override {
    return contents_.legalCountry;
  }
  const std::optional<std::string>& versionID() const override { return contents_.versionID; }
  // None when the tile has no annotation group.
  ZRCObjectArray* annotations() const { return contents_.annotations.get(); }
  const std::vector<std::shared_ptr<KVTCounterfactualDirective>>& counterfactualDirectives() const {
    return contents_.counterfactualDirectives;
  }
  std::vector<std::string> mapDataCopyrights() const override {
    return contents_.mapDataCopyrights;
  }
  const std::vector<std::string>& featureProviders() const { return contents_.featureProviders; }
  bool isTileStoreTile() const override { return isTileStoreTile_; }

  const std::shared_ptr<KVTTileExpirationState>& tileExpirationState() const {
    return expirationState_;
  }
  const std::shared_ptr<KVTTileExpirationState>& expirationState() const override {
    return expirationState_;
  }
  void refreshValidationTime(int64_t validationTime) override;

  // The distinct strings of the providers and map data copyrights, in no set order; none when
  // both are empty.
  std::optional<std::vector<std::string>> copyrights() const;
  // A vector tile carries no imagery: always empty.
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  bool hasOfflineableRegion() const { return (attributes() & 1) != 0; }
  bool hasNotOfflineableRegion() const { return (attributes() & 2) != 0; }
  // With an offlineable region: when the parameters send no vector-map settings or allow
  // border tiles. Otherwise: when no part of the tile is barred from offline use.
  bool canOfflineWithClientParameters(const KVTCoreClientParameters* clientParameters) const;

  // "KVTVectorTileImpl 0x...: coords:<coords> majorEpoch:<n> featureCount:<n> versionID:<id>".
  std::string description() const override;

 private:
  const Contents contents_;
  const bool isTileStoreTile_;
  const std::shared_ptr<KVTTileExpirationState> expirationState_;
};

#pragma once

// The tile expiration table behind the sdk's KVTTileTypeExpirations: how long tiles of each type
// stay valid, from three server messages. A tile type expiration message gives a default period,
// types that never expire and custom periods per group of types; paint request templates give
// expire and refresh periods per paint tile type; the vector-maps parameters give the per-tile
// refresh period of vector tiles. Each message replaces its own part and keeps the others.
//
// Periods are milliseconds; a negative one (-1 by convention) never expires. Wire tile types
// that name no registered type are skipped.
//
// Immutable; any thread.

#include "sdk/interfaces/tiles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

class KVTx_LQVPaintRequestTemplate;

class KVTTileTypeExpirationsImpl final : public KVTTileTypeExpirations {
  struct Private {};

 public:
  using TypeDict = std::map<const KVTTileType*, int64_t>;
  using TypeSet = std::set<const KVTTileType*>;
  using PaintDict = std::map<uint32_t, int64_t>;

  // Copies the collections.
  static std::shared_ptr<KVTTileTypeExpirationsImpl>
  initWithExpirationDict(std::optional<TypeDict> expirationDict,
                         std::optional<TypeSet> nonExpiringTileTypes, int64_t defaultExpirationMS,
                         int64_t perTileExpirationMS, std::optional<PaintDict> paintExpireDict,
                         std::optional<PaintDict> paintRefreshDict);
  // No dictionaries, no set, default and per-tile -1: nothing expires.
  static std::shared_ptr<KVTTileTypeExpirationsImpl> expirationsWithNoExpiry();

  KVTTileTypeExpirationsImpl(Private, std::optional<TypeDict> expirationDict,
                             std::optional<TypeSet> nonExpiringTileTypes,
                             int64_t defaultExpirationMS, int64_t perTileExpirationMS,
                             std::optional<PaintDict> paintExpireDict,
                             std::optional<PaintDict> paintRefreshDict);

  std::shared_ptr<KVTTileTypeExpirations>
  copyWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) const override;
  std::shared_ptr<KVTTileTypeExpirations>
  copyWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) const override;
  std::shared_ptr<KVTTileTypeExpirations>
  copyWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) const override;

  int64_t expirationPeriodMSForTileType(const KVTTileType& type) const override;
  int64_t perTileExpirationPeriodMSForTileType(const KVTTileType& type) const override;
  std::shared_ptr<KVTTileTypeExpirations>
  expirationsMergingExpirations(const std::shared_ptr<KVTTileTypeExpirations>& other) const override;

  const std::optional<TypeDict>& expirationDict() const { return expirationDict_; }
  const std::optional<TypeSet>& nonExpiringTileTypes() const { return nonExpiringTileTypes_; }
  int64_t defaultExpirationMS() const { return defaultExpirationMS_; }
  int64_t perTileExpirationMS() const { return perTileExpirationMS_; }
  const std::optional<PaintDict>& paintExpireDict() const { return paintExpireDict_; }
  const std::optional<PaintDict>& paintRefreshDict() const { return paintRefreshDict_; }

 private:
  const std::optional<TypeDict> expirationDict_;
  const std::optional<TypeSet> nonExpiringTileTypes_;
  const int64_t defaultExpirationMS_;
  const int64_t perTileExpirationMS_;
  const std::optional<PaintDict> paintExpireDict_;
  const std::optional<PaintDict> paintRefreshDict_;
};

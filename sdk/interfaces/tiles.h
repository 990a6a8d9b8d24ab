#pragma once

// What the kit's services call of the tile services ahead of them: the per-tile-type
// expiration table, the zoom-table quad tree and the per-map-ID custom style lookup, each
// rebuilt by the client parameters from server groups. Their makers (the class methods) go
// through the one installed `KVTTilesProvider`, which the tiles folder installs and tests
// replace (sdk/testing/tiles_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. Expiration tables are
// immutable; a quad tree and a style lookup are changed by their owner on the main thread.
// Without a provider, the class methods give null and report the miss.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <memory>

class KVTx_RNVCPMapsApiPaintConfig;
class KVTx_RNVTileTypeExpirationParametersProto;
class KVTx_RNVTileZoomProgressionProto;
class KVTx_RNVVectorMapsParametersProto;
class ZRCObjectArray;
class ZRCObjectDictionary;

// Immutable: how long each tile type's tiles stay fresh. The makers start from the table in
// which nothing expires; each `copyWith...` returns a new table with one part replaced.
class KVTTileTypeExpirations : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto);
  // `templates`: an array of paint request templates.
  static std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates);
  static std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto);

  // The per-tile duration from `pertileDurationInMinutes` (-1 when absent).
  virtual std::shared_ptr<KVTTileTypeExpirations>
  copyWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) const = 0;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  copyWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) const = 0;
  // Default and per-type expirations in ms, and the types that never expire.
  virtual std::shared_ptr<KVTTileTypeExpirations>
  copyWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) const = 0;
};

// The zoom-table lookup of the tile types.
class KVTZoomTableQuadTree : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes);
  // Null when the zoom progression cannot be used.
  static std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                    ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes);

  virtual std::shared_ptr<KVTZoomTableQuadTree>
  copyWithPaintTemplates(ZRCRef<ZRCObjectArray> templates) const = 0;
  virtual void setUsePaintZoomTableForAllTypes(bool use) = 0;
};

// Paint configuration per map ID.
class KVTCustomStyleLookup : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // An empty lookup.
  static std::shared_ptr<KVTCustomStyleLookup> init();

  // Merges a maps-API paint configuration, with the map-ID configuration map (map ID to its
  // configuration), into the lookup.
  virtual void mergePaintConfig(ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig,
                                ZRCRef<ZRCObjectDictionary> mapIdConfig) = 0;
};

// What only the tiles folder can make. Installed once it exists; tests install stand-ins.
class KVTTilesProvider {
 public:
  virtual ~KVTTilesProvider() = default;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) = 0;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) = 0;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) = 0;
  virtual std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates,
                             bool usePaintZoomTableForAllTypes) = 0;
  virtual std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                    ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes) = 0;
  virtual std::shared_ptr<KVTCustomStyleLookup> makeCustomStyleLookup() = 0;
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTTilesProvider> KVTSetTilesProvider(std::shared_ptr<KVTTilesProvider> provider);
std::shared_ptr<KVTTilesProvider> KVTInstalledTilesProvider();

#pragma once

// What every model tile offers the tile services, fetchers and overlays: vector tiles, image
// tiles and the not-found marker. A model tile travels as a platform object that adopts the
// protocol "KVTTile" and derives from `KVTTile` (see `KVTTileFromObject`), so that tile
// classes of other folders can conform without this folder knowing them.
//
// Threads: tiles are immutable after creation apart from what each class documents.

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTInt32Array;
class KVTTileCoords;
class KVTTileExpirationState;
class KVTTileType;

inline constexpr char kKVTTileProtocol[] = "KVTTile";

class KVTTileEpoch {
 public:
  virtual ~KVTTileEpoch() = default;
  // -1 when unknown.
  virtual int32_t majorEpoch() const = 0;
};

class KVTTile : public KVTTileEpoch {
 public:
  virtual const std::shared_ptr<const KVTTileCoords>& coords() const = 0;
  virtual const KVTTileType* tileType() const = 0;
  virtual int32_t dataVersion() const = 0;
  virtual const std::shared_ptr<KVTTileExpirationState>& expirationState() const = 0;
  virtual std::vector<std::string> mapDataCopyrights() const = 0;
  virtual std::vector<std::string> imageryCopyrights() const = 0;
  virtual int32_t copyrightYear() const = 0;
  virtual const std::optional<std::string>& versionID() const = 0;
  virtual const std::shared_ptr<const KVTInt32Array>& paintExperiments() const = 0;
  virtual const std::optional<std::string>& legalCountry() const = 0;
  // True for tiles from a tile store rather than the network caches.
  virtual bool isTileStoreTile() const = 0;
  // Wall-clock milliseconds of the latest validation.
  virtual void refreshValidationTime(int64_t validationTime) = 0;
};

// A model tile drawn with styles (vector tiles; image tiles and the not-found marker are not):
// whether its styles come from the global style tables of its epoch, so that a newer active
// epoch makes it stale, rather than from the table it carries.
class KVTStyledTile {
 public:
  virtual ~KVTStyledTile() = default;
  virtual bool usesGlobalStyles() const = 0;
};

using KVTModelTile = std::shared_ptr<platform::foundation::Object>;

// The tile protocol of a model tile; null for none or an object that is no tile.
inline KVTTile* KVTTileFromObject(const platform::foundation::Object* object) {
  return const_cast<KVTTile*>(dynamic_cast<const KVTTile*>(object));
}

#pragma once

// KVTMapClientStyler: data-driven styling of tile features. The host's feature-layer and
// dataset styles reach it as handlers, one per style handler key; it restyles the lines, areas
// and point geometry of every render tile being built whose API metadata selects a handler,
// remembers which cached render tiles hold features of each key, and marks exactly those for
// refetch when the handler of their key changes.
//
// The styler holds cached render tiles weakly: a cache destroyed with its overlay reports no
// removals, and its tiles must not live on until the map view dies.
//
// Threads: restyle requests come from the main thread, cache callbacks from the tile overlay's
// render-tile cache, `updateClientStyleTable` from the tile-building path. One monitor guards
// the handlers, the tiles by key, the revision and the delegate reference; handlers and the
// delegate are called without it, so a handler runs on whatever thread builds the tile.

#include "platform/foundation/object.h"
#include "sdk/resources/KVTLRUCache.h"
#include "tiles/KVTRenderOpInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class KVTModelFeature;
class KVTStyleTable;
class KVTStyleTableInternals;
class KVTUWFRenderTile;

// The override a handler returns; `componentFlags` says which fields count.
struct KVTInternalFeatureStyle {
  uint32_t fillColor = 0;    // ARGB
  uint32_t strokeColor = 0;  // ARGB
  uint16_t strokeWidthEighths = 0;
  uint16_t pointRadiusEighths = 0;
  uint16_t componentFlags = 0;  // 0: no override
};
static_assert(sizeof(KVTInternalFeatureStyle) == 16);

inline constexpr uint16_t kKVTFeatureStyleFillColor = 1;
inline constexpr uint16_t kKVTFeatureStyleStrokeColor = 2;
inline constexpr uint16_t kKVTFeatureStyleStrokeWidth = 4;
inline constexpr uint16_t kKVTFeatureStylePointRadius = 8;

inline constexpr std::string_view KVTMapsAPIMetadataKeyForFeatureType = "_?f";
inline constexpr std::string_view KVTMapsAPIMetadataKeyForDatasetID = "?_";
inline constexpr std::string_view KVTMapsAPIMetadataKeyForPlaceID = "_?p";

using KVTMapClientStyleHandler =
    std::function<KVTInternalFeatureStyle(const KVTMapsAPIMetadata& metadata)>;

// "<keyName>:<value>".
std::string KVTMapClientStyleHandlerKey(std::string_view keyName, std::string_view value);

// What the map view and its styler both answer.
class KVTMapClientStylerProtocol {
 public:
  virtual ~KVTMapClientStylerProtocol() = default;
  virtual void restyleWithClientStyleHandler(KVTMapClientStyleHandler handler,
                                             const std::string& styleHandlerKey) = 0;
};

class KVTMapClientStyler;

class KVTMapClientStylerDelegate {
 public:
  virtual ~KVTMapClientStylerDelegate() = default;
  virtual void stylerDidUpdateHandler(KVTMapClientStyler& styler) = 0;
};

// The render-tile cache of a tile overlay: render tiles (or other objects, which the listeners
// ignore) by key.
using KVTRenderTileCache = KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>;
using KVTRenderTileCacheDelegate =
    KVTLRUCacheDelegate<std::string, std::shared_ptr<platform::foundation::Object>>;

class KVTMapClientStyler final : public platform::foundation::Object,
                                 public KVTMapClientStylerProtocol,
                                 public KVTRenderTileCacheDelegate {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMapClientStyler> init();
  explicit KVTMapClientStyler(Private) {}

  // Stores the handler under the key (replacing an earlier one), marks the cached tiles of that
  // key for refetch, then tells the delegate.
  void restyleWithClientStyleHandler(KVTMapClientStyleHandler handler,
                                     const std::string& styleHandlerKey) override;

  // Resets every feature to its tile style and the current revision, restyles those whose key
  // has a handler with an override, and updates clickability. The new inline styles, or null
  // when no feature was restyled (or the input is null or empty).
  std::shared_ptr<KVTStyleTable> updateClientStyleTable(
      const KVTStyleTableInternals* styleTable,
      const std::vector<std::shared_ptr<KVTModelFeature>>& features);

  // KVTLRUCacheDelegate: the cache and key are not read.
  void cacheDidAddKeyForObject(KVTRenderTileCache& cache,
                               const std::string& key,
                               const std::shared_ptr<platform::foundation::Object>& object) override;
  void cacheRemovedKeyObject(KVTRenderTileCache& cache,
                             const std::string& key,
                             const std::shared_ptr<platform::foundation::Object>& object) override;

  std::shared_ptr<KVTMapClientStylerDelegate> delegate() const;
  void setDelegate(std::weak_ptr<KVTMapClientStylerDelegate> delegate);

 private:
  mutable std::mutex monitor_;
  std::map<std::string, KVTMapClientStyleHandler, std::less<>> styleHandlers_;
  // Key → the cached render tiles holding features of that key, by address. Keys stay once
  // made; a tile that died without a removal is dropped when its key is next touched (a new
  // tile at its address replaces it).
  using TileSet = std::map<const KVTUWFRenderTile*, std::weak_ptr<KVTUWFRenderTile>>;
  std::map<std::string, TileSet, std::less<>> tiles_;
  int32_t styleRevisionNum_ = 0;
  std::weak_ptr<KVTMapClientStylerDelegate> delegate_;
};

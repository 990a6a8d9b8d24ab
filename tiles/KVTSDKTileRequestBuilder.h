#pragma once

// KVTSDKTileRequestBuilder: the request builder of the styled map services (base map,
// data-driven styling, indoor and 3-D buildings) of one set of tile services. Every map-tile and
// paint request it builds names the kit's styler; a set with a map style adds the style itself,
// and a set with a map style or a map ID asks for its tiles with the style baked in (no legend
// style ids, paint epoch 0), since the global style tables do not describe such a style.
//
// Threads: immutable after creation apart from `enableFlattenBuildings`, which its set writes
// once while making the builder.

#include "tiles/KVTTileRequestBuilder.h"

#include <memory>
#include <optional>
#include <string>

class KVTMapID;
class KVTMapStyle;
class KVTx_LQVStylerDescription;
class ZRCObjectArray;

class KVTSDKTileRequestBuilder : public KVTVectorTileRequestBuilder {
 public:
  static std::shared_ptr<KVTSDKTileRequestBuilder>
  initWithMapID(std::shared_ptr<const KVTMapID> mapID, std::shared_ptr<const KVTMapStyle> mapStyle);
  KVTSDKTileRequestBuilder(std::shared_ptr<const KVTMapID> mapID,
                           std::shared_ptr<const KVTMapStyle> mapStyle);

  const std::shared_ptr<const KVTMapID>& mapID() const { return mapID_; }
  const std::shared_ptr<const KVTMapStyle>& mapStyle() const { return mapStyle_; }
  // Recorded for the set's paint requests; request building does not read it.
  bool enableFlattenBuildings() const { return enableFlattenBuildings_; }
  void setEnableFlattenBuildings(bool enable) { enableFlattenBuildings_ = enable; }

  // A styler of `type` with one parameter `key` (and `value` when given).
  static ZRCRef<KVTx_LQVStylerDescription>
  stylerDescriptionWithType(int32_t type, std::string_view key,
                            const std::optional<std::string>& value);
  // Appends the "smartmaps" styler and, with a map style, the "styles" styler carrying it.
  void addStylerDescriptions(ZRCObjectArray& stylers) const;

  // Every tile points at the one paint description, which carries the stylers.
  ZRCRef<KVTx_RNVMapTileRequestProto>
  requestProtoBufForTileService(KVTPaintTileServing& tileService,
                                const std::vector<KVTTileRequestPtr>& tileRequests,
                                int32_t fetchType) override;
  ZRCRef<KVTx_LQVPaintRequest>
  paintRequestProtoBufForTileService(KVTPaintTileServing& tileService,
                                     const std::vector<KVTTileRequestPtr>& tileRequests,
                                     int32_t fetchType) override;

 private:
  const std::shared_ptr<const KVTMapID> mapID_;
  const std::shared_ptr<const KVTMapStyle> mapStyle_;
  bool enableFlattenBuildings_ = false;
};

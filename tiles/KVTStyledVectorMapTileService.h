#pragma once

// KVTStyledVectorMapTileService: the DASH tile service of a styled base-map type (Base,
// DataDrivenStyling, Indoor, Building3D) in the kit's sets. With a map ID it follows that map
// ID's style: its paint template is the custom style's (or, for a map ID the server styles in
// the cloud, the type's own), and its tiles belong to the style's fingerprint, kept in the data
// cache's "ServerFingerprint" property. A new fingerprint fails the pending requests (status 4),
// empties the caches and asks for a new paint template; the first fingerprint ever stored
// empties nothing. Without a map ID it behaves as the plain service.
//
// Threads: as KVTDASHTileService. Fingerprint changes are decided under the service's own
// fingerprint lock, so two callers seeing one new fingerprint empty the caches once; the
// requests are failed and the caches emptied after that lock is released.

#include "platform/foundation/mutex.h"
#include "tiles/KVTDASHTileService.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class KVTAPIClientParameters;
class KVTCustomStyle;
class KVTCustomStyleLookup;
class KVTMapID;
class KVTx_RNVCPMapsApiParameters_MapIdConfig;

// The server's configuration of a map ID in the parameters' maps-API group; none when it has
// none.
ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig>
KVTMapIDConfigForIdentifier(const KVTAPIClientParameters* parameters, const std::string& identifier);
// Whether the configuration's first default map style names a style table (the server styles
// the map ID in the cloud).
bool KVTMapIDConfigHasStyleTable(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config);

class KVTStyledVectorMapTileService final : public KVTDASHTileService {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Tile edge 256, vector formats, text size 1, no zoom shift, whatever the configuration says.
  // Client parameters of another kind than the SDK's are reported; the service then has no
  // custom styles.
  static std::shared_ptr<KVTStyledVectorMapTileService>
  initWithConfiguration(Configuration configuration, std::shared_ptr<const KVTMapID> mapID);
  // What a set makes for a styled type (`arguments.mapID`).
  static std::shared_ptr<KVTPaintTileServing> initWithArguments(KVTTileServiceArguments arguments);
  KVTStyledVectorMapTileService(Private, Configuration configuration,
                                std::shared_ptr<const KVTMapID> mapID);

  const std::shared_ptr<const KVTMapID>& mapID() const { return mapID_; }
  // The map ID's style for this type; none without a map ID or a style.
  std::shared_ptr<KVTCustomStyle> customStyle() const;
  bool isUsingCustomStyle() const;
  // The server styles the map ID in the cloud (its configuration names a style table).
  bool isUsingZodovoviz() const { return usingZodovoviz_.load(); }
  // Stores the fingerprint; answers whether it differed from the stored one. None: false.
  bool updateFingerprint(const std::optional<std::string>& fingerprint);
  // Takes the custom style's fingerprint (map IDs only).
  void verifyCacheFingerprint();

  // ----- hooks
  ZRCRef<KVTx_LQVPaintRequestTemplate> extractPaintRequestTemplate() override;
  bool shouldUpdatePaintRequestForClientParametersUpdated(
      const platform::foundation::Notification& notification) override;
  void completeTileDataCacheStartup() override;
  // Styled maps never dark-launch.
  bool isDarkLaunch() const override { return false; }

 private:
  static Configuration styledConfiguration(Configuration configuration);

  const std::shared_ptr<const KVTMapID> mapID_;
  const std::shared_ptr<KVTAPIClientParameters> apiClientParameters_;
  const std::shared_ptr<KVTCustomStyleLookup> customStyleLookup_;
  std::atomic<bool> needsPaintRequestUpdate_{true};
  std::atomic<bool> usingZodovoviz_{false};
  platform::foundation::Mutex fingerprintMutex_;
};

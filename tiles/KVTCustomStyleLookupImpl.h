#pragma once

// Custom styles of map IDs whose roadmap is painted by the server with a template of its own.
//
// `KVTCustomStyle` pairs a paint template's fingerprint with the server's paint request
// template of one tile type. The lookup maps each map ID (by identifier) and tile type to its
// style. A merge associates a template entry with the map IDs whose roadmap style config names
// the entry's fingerprint; the entry's own list of map IDs is not trusted for that, so a
// template cannot claim a map ID the map-ID configuration does not give it.
//
// Threads: any; merges and reads take the lookup's lock.

#include "platform/foundation/mutex.h"
#include "platform_messages/zrc_object.h"
#include "sdk/interfaces/tiles.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KVTx_LQVPaintRequestTemplate;

class KVTCustomStyle final {
 public:
  static std::shared_ptr<KVTCustomStyle>
  initWithFingerprint(std::string fingerprint,
                      ZRCRef<KVTx_LQVPaintRequestTemplate> paintRequestTemplate);
  KVTCustomStyle(std::string fingerprint, ZRCRef<KVTx_LQVPaintRequestTemplate> paintRequestTemplate);

  const std::string& fingerprint() const { return fingerprint_; }
  const ZRCRef<KVTx_LQVPaintRequestTemplate>& paintRequestTemplate() const {
    return paintRequestTemplate_;
  }

 private:
  const std::string fingerprint_;
  const ZRCRef<KVTx_LQVPaintRequestTemplate> paintRequestTemplate_;
};

class KVTCustomStyleLookupImpl final : public KVTCustomStyleLookup {
 public:
  static std::shared_ptr<KVTCustomStyleLookupImpl> init();

  void mergePaintConfig(ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig,
                        ZRCRef<ZRCObjectDictionary> mapIdConfig) override;
  std::shared_ptr<KVTCustomStyle> customStyleForMapID(const std::string& mapID,
                                                      const KVTTileType& tileType) const override;
  std::vector<std::string> keyEnumerator() const override;
  std::optional<StyleMapping> objectForKeyedSubscript(const std::string& mapID) const override;

  // Fingerprint → the map IDs whose roadmap style config (SDK map variant 1) names it.
  static std::map<std::string, std::vector<std::string>>
  buildMapIdArraysForPaintFingerprintsWithMapIdConfig(const ZRCObjectDictionary* mapIdConfig);

 private:
  // The map ID's tile-type dictionary, created empty when missing.
  StyleMapping& styleMappingForMapID(const std::string& mapID) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable platform::foundation::Mutex mutex_;
  std::map<std::string, StyleMapping> lookup_ GUARDED_BY(mutex_);
};

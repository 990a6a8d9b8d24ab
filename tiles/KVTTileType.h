#pragma once

// KVTTileType: the kind of a tile: how it is named on the wire (map tile type and variant),
// which paint template and paint layer serve it, what data it carries and the behaviour flags
// the overlays, services, caches and zoom tables consult.
//
// The kit has a fixed registry of 39 types, built once per process on first use; 34 have an
// accessor function (KVTTileTypeBase() ...), the rest are found through the lookups. Types are
// compared by identity: code holds the registry's instances and never builds equal copies. The
// three test variants (testTypeForPaintZoom ...) are new objects outside the registry that equal
// no registered type.
//
// `tileFlags` (map tile type + variant) is unique in the registry and names a type in stored
// records and server messages.
//
// Types are handed around as `const KVTTileType*`: registry types live until the process ends,
// a test variant as long as its creator holds it.
//
// Thread safety: the registry is built under a one-time guard; afterwards every type is
// read-only and may be used from any thread.

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTCoreClientParameters;

// The static row a type is built from.
struct KVTTileTypeInfo {
  int32_t slot;
  int32_t mapTileType;
  uint32_t paintTileType;
  uint32_t tileVariant;
  int32_t dataType;
  bool usesDeviceDensity;
  bool storable;
  bool wantsMultiZoomStyles;
  bool includesIndoorFeatures;
  bool requestsOverdraw;
  bool useGlobalStyles;
  bool useOneToOneZoomTable;
  bool usePaintZoomTable;
  bool useTileFallback;
  int32_t ravelogLatencyCounter;
  const char* paintLayerID;  // null: none
};

class KVTTileType final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static constexpr int kRegistrySize = 39;

  // Used only to build the registry and the test variants.
  static std::shared_ptr<KVTTileType> initWithTileTypeInfo(const KVTTileTypeInfo& info);
  KVTTileType(Private, const KVTTileTypeInfo& info);

  // ----- Lookups: the first registry type in slot order that matches, or null.
  static const KVTTileType* tileTypeByTileFlags(uint32_t tileFlags);
  // Null for 0.
  static const KVTTileType* tileTypeByPaintTileType(uint32_t paintTileType);
  // Null for an empty or absent pipe; a type without a paint layer never matches.
  static const KVTTileType* tileTypeByPipe(std::optional<std::string_view> pipe);
  static std::vector<const KVTTileType*> allTileTypes();
  // The registry's type in `slot` (0-38).
  static const KVTTileType* registryType(int slot);

  // New types outside the registry, from Base's row: the first sets usePaintZoomTable; the
  // second also clears useGlobalStyles; the third does as the second with map tile type 43.
  static std::shared_ptr<KVTTileType> testTypeForPaintZoom();
  static std::shared_ptr<KVTTileType> testBaseTypeForRenderTests();
  static std::shared_ptr<KVTTileType> testOverlayTypeForRenderTests();

  // ----- Fields
  bool usesDeviceDensity() const { return usesDeviceDensity_; }
  bool isStorable() const { return storable_; }
  bool wantsMultiZoomStyles() const { return wantsMultiZoomStyles_; }
  bool includesIndoorFeatures() const { return includesIndoorFeatures_; }
  bool requestsOverdraw() const { return requestsOverdraw_; }
  bool useGlobalStyles() const { return useGlobalStyles_; }
  bool useOneToOneZoomTable() const { return useOneToOneZoomTable_; }
  bool usePaintZoomTable() const { return usePaintZoomTable_; }
  bool useTileFallback() const { return useTileFallback_; }
  int32_t mapTileType() const { return mapTileType_; }
  uint32_t paintTileType() const { return paintTileType_; }
  uint32_t tileVariant() const { return tileVariant_; }
  // 0 raster images; any other value vector data (4 vector tiles, 7 search results, ...).
  int32_t dataType() const { return dataType_; }
  int32_t ravelogLatencyCounter() const { return ravelogLatencyCounter_; }
  const std::optional<std::string>& paintLayerID() const { return paintLayerID_; }
  // "TT%u" of tileFlags.
  const std::string& name() const { return name_; }
  uint32_t tileFlags() const { return static_cast<uint32_t>(mapTileType_) + tileVariant_; }

  // Passing the receiver stores none.
  void overrideMultiZoomStylesTileType(const KVTTileType* type);
  // The override, else the receiver.
  const KVTTileType* multiZoomStylesTileType() const;

  // True for Base, BaseRoutevo, LabelsOnly and any type with Base's map tile type and variant.
  bool isBaseOrLabelOnlyType() const;

  // "(mapType: %d)" or "(mapType: %d, variant: %d)".
  std::string stringValue() const;
  // "KVTTileType 0x...: <stringValue>".
  std::string description() const override;

 private:
  const KVTTileType* multiZoomStylesTileTypeOverride_ = nullptr;  // not owned
  const bool usesDeviceDensity_;
  const bool storable_;
  const bool wantsMultiZoomStyles_;
  const bool includesIndoorFeatures_;
  const bool requestsOverdraw_;
  const bool useGlobalStyles_;
  const bool useOneToOneZoomTable_;
  const bool usePaintZoomTable_;
  const bool useTileFallback_;
  const int32_t mapTileType_;
  const uint32_t paintTileType_;
  const uint32_t tileVariant_;
  const int32_t dataType_;
  const int32_t ravelogLatencyCounter_;
  const std::optional<std::string> paintLayerID_;
  const std::string name_;
};

// 3 when the client parameters use direct-to-paint and the type has a paint tile type, else 2.
int32_t KVTTileTypeNoChangeSupportMode(const KVTTileType& type,
                                       KVTCoreClientParameters* clientParameters);

// The registry's named types.
const KVTTileType* KVTTileTypeBase();
const KVTTileType* KVTTileTypeBaseRoutevo();
const KVTTileType* KVTTileTypeSatellite();
const KVTTileType* KVTTileTypeBuilding3D();
const KVTTileType* KVTTileTypeTerrain();
const KVTTileType* KVTTileTypeTerrainDark();
const KVTTileType* KVTTileTypeTrafficV2();
const KVTTileType* KVTTileTypeRoadGraphV2();
const KVTTileType* KVTTileTypeBicyclingOverlay();
const KVTTileType* KVTTileTypeTransit();
const KVTTileType* KVTTileTypeIndoor();
const KVTTileType* KVTTileTypeIndoorDefault();
const KVTTileType* KVTTileTypeLabelsOnly();
const KVTTileType* KVTTileTypeApiTileOverlay();
const KVTTileType* KVTTileTypeBasemapPersonalization();
const KVTTileType* KVTTileTypeLocalRecommendations();
const KVTTileType* KVTTileTypeMajorEvent();
const KVTTileType* KVTTileTypeTilewrightVector();
const KVTTileType* KVTTileTypeDataDrivenStyling();
const KVTTileType* KVTTileTypePersonalPlaces();
const KVTTileType* KVTTileTypeSpotlit();
const KVTTileType* KVTTileTypeCategoricalSearch();
const KVTTileType* KVTTileTypeCategoricalSearchResultsInjection();
const KVTTileType* KVTTileTypePavoraOverlay();
const KVTTileType* KVTTileTypeAirQualityHeatmap();
const KVTTileType* KVTTileTypeCrisisWildfires();
const KVTTileType* KVTTileTypeCrisisOverlay();
const KVTTileType* KVTTileTypeRestrictions();
const KVTTileType* KVTTileTypeHotelCategoricalSearch();
const KVTTileType* KVTTileTypeMapsWayfinding();
const KVTTileType* KVTTileTypeAdditiveStaticLabels();
const KVTTileType* KVTTileTypeEvChargingStations();
const KVTTileType* KVTTileTypeDestinationParking();
const KVTTileType* KVTTileTypeMapsDirections();

/*
 * Turns the map's image and vector modes, with the navigation and display flags, into the tile
 * types to show and a map style number. Both functions work from their arguments alone and look at
 * the image mode first. For the style, a known image mode settles the answer; for the overlays, it
 * only moves the vector tiles from the base slot to the roads slot. Mode numbers without a case
 * fall through to defaults instead of failing.
 */
#include "Vector/KVTTilesEntityProvider.h"

#include "Vector/KVTTileObserver.h"
#include "Vector/KVTTileOverlayState.h"
#include "Vector/tile_updater_behavior.h"
#include "mapview/KVTMapRendering.h"
#include "tiles/KVTTileType.h"

constinit const platform::foundation::ObjectClass KVTTilesEntityProvider::kClass{
    "KVTTilesEntityProvider", &platform::foundation::Object::kClass};

KVTOverlayConfig KVTTilesEntityProvider::overlayConfigForImageMode(int32_t imageMode,
                                                                   int32_t vectorMode,
                                                                   bool /*isSharedRenderer*/,
                                                                   bool hasIndoor, bool navigating,
                                                                   bool darkMode) {
  KVTOverlayConfig config;
  const KVTTileType* raster = nullptr;
  switch (imageMode) {
    case 1:
    case 3:
      raster = KVTTileTypeSatellite();
      break;
    case 2:
      // Dark terrain is for use outside navigation: dark and navigating still gives the plain
      // type. mapStyleForImageMode picks 45 or 44 by the same condition, so the two must change
      // together.
      raster = darkMode && !navigating ? KVTTileTypeTerrainDark() : KVTTileTypeTerrain();
      break;
    default:
      break;
  }
  // Tests the mode itself, not `raster == nullptr`: an unknown image mode such as 9 has no raster
  // either, yet gets no indoor tiles.
  config.needIndoor = imageMode == 0 && hasIndoor && !navigating;

  const KVTTileType* vector = nullptr;
  const KVTTileType* navZoom = nullptr;
  const KVTTileType* extra = nullptr;
  switch (vectorMode) {
    case 1:
    case 6:
    case 7:
    case 8:
      vector = KVTTileTypeBase();
      // In this group the navigation zoom type differs from the base type; the other vector modes
      // use one type for both.
      navZoom = KVTTileTypeBaseRoutevo();
      break;
    case 2:
      vector = navZoom = KVTTileTypeBase();
      // Transit gives way to navigation, whereas the extras of modes 4 and 5 stay on during it.
      extra = navigating ? nullptr : KVTTileTypeTransit();
      break;
    case 3:
      vector = navZoom = KVTTileTypeBase();
      break;
    case 4:
      vector = navZoom = KVTTileTypeBase();
      extra = KVTTileTypeBuilding3D();
      break;
    case 5:
      vector = navZoom = KVTTileTypeBase();
      extra = KVTTileTypeBicyclingOverlay();
      break;
    default:
      break;
  }
  // Withdraws what the image mode granted: image 0, vector 0 with indoor data sets needIndoor to
  // true above and ends with false here.
  if (vector == nullptr) config.needIndoor = false;
  if (vector != nullptr) config.labelsTileType = KVTTileTypeLabelsOnly();
  config.vectorNavZoomTileType = navZoom;
  config.extraOverlayTileType = extra;
  if (raster != nullptr) {
    config.baseTileType = raster;
    config.baseNavZoomTileType = raster;
    config.roadsTileType = vector;
  } else {
    // roadsTileType keeps its default, since the vector tiles are already the base; the test
    // expects null there.
    config.baseTileType = vector;
    config.baseNavZoomTileType = navZoom;
  }
  return config;
}

int32_t KVTTilesEntityProvider::mapStyleForImageMode(int32_t imageMode, int32_t vectorMode,
                                                     bool /*isSharedRenderer*/, bool navigating,
                                                     bool darkMode, bool nightMode,
                                                     bool preferHighContrastDrivingStyle,
                                                     bool preferHighDetailNavigationStyle,
                                                     bool enableBicycleNav) {
  switch (imageMode) {
    case 3:
      return 25;
    case 2:
      return darkMode && !navigating ? 45 : 44;
    case 1:
      return navigating && vectorMode == 7 ? 43 : 11;
    default:
      break;
  }
  // Modes 2, 3 and 8 look only at darkMode, even while navigating. Modes 5 and 6 follow darkMode
  // outside navigation and nightMode during it.
  switch (vectorMode) {
    case 2:
    case 3:
      return darkMode ? 30 : 18;
    case 8:
      return darkMode ? 49 : 48;
    case 6:
      if (!navigating) return darkMode ? 27 : 8;
      return nightMode ? 27 : 8;
    case 5:
      if (!navigating) return darkMode ? 27 : 8;
      if (enableBicycleNav) return nightMode ? 5 : 4;
      return nightMode ? 5 : 8;
    default:
      break;
  }
  // Comes before the navigating check, so the preference also holds outside navigation and follows
  // nightMode there: vector 1 with dark on and night off gives 4, not 27.
  if (preferHighContrastDrivingStyle) return nightMode ? 5 : 4;
  if (!navigating) return darkMode ? 27 : 8;
  if (preferHighDetailNavigationStyle) return nightMode ? 38 : 37;
  return nightMode ? 5 : 4;
}

/*
 * Defines constants only, with no state or functions; `inline` gives each one a single definition
 * program-wide, however many sources include the header.
 */
#pragma once

// What the two halves of KVTMapView (set-up and camera) share: the camera layer's keys and the
// map-instance event codes they log.

#include <cstdint>

namespace kvt_map_view {

// These are char arrays, so `==` between a key and another C string compares addresses, not text;
// compare through a string type instead.
inline constexpr char kCameraLatitude[] = "cameraLatitude";
inline constexpr char kCameraLongitude[] = "cameraLongitude";
inline constexpr char kCameraBearing[] = "cameraBearing";
inline constexpr char kCameraZoomLevel[] = "cameraZoomLevel";
inline constexpr char kCameraViewingAngle[] = "cameraViewingAngle";
inline constexpr char kCameraLookAhead[] = "cameraLookAhead";

// Each code is written out rather than counted up, so adding or reordering lines leaves the other
// values unchanged.
inline constexpr int32_t kEventMapInit = 100;
inline constexpr int32_t kEventSetMinMaxZoom = 101;
inline constexpr int32_t kEventSetFrameRate = 103;
inline constexpr int32_t kEventBackgroundColor = 105;
inline constexpr int32_t kEventMetalRendering = 114;
inline constexpr int32_t kEventInfoWindowTapWithListener = 217;
inline constexpr int32_t kEventInfoWindowTapWithoutListener = 218;
// Unlike the info window pair, 217 and 218, these two are not adjacent: 900 + 1 is not the other
// outcome.
inline constexpr int32_t kEventCameraAnimated = 900;
inline constexpr int32_t kEventCameraNotAnimated = 903;
inline constexpr int32_t kEventCameraTargetBounds = 1014;
inline constexpr int32_t kEventSetMapType = 1101;
inline constexpr int32_t kEventProjection = 1600;
inline constexpr int32_t kEventSetPadding = 2200;
inline constexpr int32_t kEventMapID = 2800;

}  // namespace kvt_map_view

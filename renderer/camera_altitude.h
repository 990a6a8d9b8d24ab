#pragma once

// The relation between a camera's zoom and its height above the ground: at zoom z a 256-point
// tile spans 2^z tiles around the world, so the altitude at which a screen of height h points
// under a vertical field of view f shows that scale at latitude phi is
//   (2 pi / (256 * 2^z)) * (1 / tan(f / 2)) * h / 2 * 6371010 * cos(phi)
// metres, and the zoom of an altitude the inverse. Angles in radians, heights in points. The
// "RNV" forms keep the zoom within the camera's range, as the map view's logs and requests do.
//
// Pure functions, safe on any thread. NaN never becomes a negative zoom: a zoom that is not
// positive (NaN included) is 0.

inline constexpr float kKVTCameraZoomLevelMin = 2.0f;
inline constexpr float kKVTCameraZoomLevelMax = 21.0f;

// The power of two and the 256 times it in single precision, the rest in double.
double KVTAltitudeMetersFromCameraZoomLevel(double screen_height, float zoom, double latitude,
                                            double field_of_view);
// The zoom first limited to at most 21.
double KVTAltitudeMetersFromRNVCameraZoomLevel(double screen_height, float zoom, double latitude,
                                               double field_of_view);
// At least 0.
float KVTCameraZoomLevelFromAltitudeMeters(double screen_height, double altitude, double latitude,
                                           double field_of_view);
// At least 2.
float KVTRNVCameraZoomLevelFromAltitudeMeters(double screen_height, double altitude,
                                              double latitude, double field_of_view);

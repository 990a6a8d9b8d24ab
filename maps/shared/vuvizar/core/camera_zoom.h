#pragma once

// Zoom conversions of the client camera: camera zoom to and from the zoom of S2 tiles, and the
// Mercator zoom to and from the equivalent zoom of the Earth-centred (globe) view at a
// latitude, where the Mercator scale 1 / cos(latitude) makes the two differ.
//
// Pure functions, safe on any thread.

namespace maps_shared_client_camera {

// zoom - 1 and zoom + 1.
float CameraZoomToS2TileZoom(float zoom);
float S2TileZoomToCameraZoom(float zoom);

// log2(2^29 / cos(latitude)) + zoom - 30, the logarithm and sums in double precision.
float GetEquivalentEcefZoomFromMercator(float zoom, double latitude_degrees);
// The inverse: (zoom + 30) - log2(2^29 / cos(latitude)).
float GetEquivalentMercatorZoomFromEcef(float zoom, double latitude_degrees);

}  // namespace maps_shared_client_camera

#pragma once

// The panorama half of one back end's run: once the map's picture is written, the child shows
// a panorama of the local service's sample street in a window of its own, as a host would:
// it sets "KVT_USE_METAL_RENDERER" to its back end, makes a `KVTPanoramaView` with the shared
// services, points the camera, moves near the sample's first panorama, pumps the main run loop
// on the real clock until the view reports its tiles rendered, and writes the window's picture
// as PNG.
//
// What it prints on standard output, one line each (the end-to-end check reads them):
//   <backend>: panorama <id> moved after <s> s, rendered after <s> s
//   <backend>: panorama camera heading <degrees> pitch <degrees> fov <degrees>
//   <backend>: panorama size <width> <height>
//   <backend>: panorama overlay <name> <x> <y> <width> <height>
// (one line each for the logo and the copyright: the box, in the window's points, of what they
// draw), and the picture's
// summary, also on `summary` when it is given:
//   <backend>: <picture.png> ready after <s> s
//
// Threads: the main thread only.

#include <cstdio>
#include <filesystem>
#include <string>

namespace kvt_demo {

// The sample street's first panorama (data/mapserver/panoramas.json).
inline constexpr double kPanoramaLatitude = 38.711;
inline constexpr double kPanoramaLongitude = -9.137;
inline constexpr char kPanoramaID[] = "kvtSampleStreet-Pano01";

// The child's exit status when the panorama failed (its map was drawn).
inline constexpr int kPanoramaFailedStatus = 4;
// How long a panorama may take, after the map.
inline constexpr int kPanoramaDeadlineSeconds = 20;

struct PanoramaHostOptions {
  std::string backend;  // the name in output
  bool metal = false;
  std::filesystem::path picture;  // the PNG to write
  int deadlineSeconds = kPanoramaDeadlineSeconds;
  // Where the picture's one-line summary goes besides standard output; none when null.
  std::FILE* summary = nullptr;
};

// 0 when the picture was written; otherwise kPanoramaFailedStatus, with a one-line reason on
// standard error.
int RunPanoramaHost(const PanoramaHostOptions& options);

}  // namespace kvt_demo

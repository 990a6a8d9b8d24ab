#pragma once

// One back end's run of the demo, as a host application would make it: the kit's providers,
// the API key and the renderer choice, a headless window with a map view on the demo's city
// and the host's own marker, polyline and polygon, the main run loop pumped on the real clock
// until the map reports itself ready for a snapshot, then a screenshot of the map view's layer
// written as PNG.
//
// The services object fixes the back end once per process, so each back end runs in a process
// of its own: `RunMapHost` is the whole life of such a process (a child of the demo). The map
// data service's URL and certificate come from the environment, read once by the kit.
//
// What it prints on standard output, one line each (the end-to-end check reads them; the demo
// sends its standard output to its log):
//   <backend>: city <name> <latitude> <longitude> zoom <zoom>      (the camera's place)
//   <backend>: colours polyline=#RRGGBB polygon_fill=#AARRGGBB polygon_stroke=#RRGGBB
//              marker=#RRGGBB ...
//   <backend>: widths polyline=<points> polygon_stroke=<points> marker=<w>x<h>
//   <backend>: point <name> <x> <y>          (screen points from the map view's projection)
//   <backend>: segment <name> <x0> <y0> <x1> <y1>
//   <backend>: control <x> <y> <width> <height>   (each of the map's controls on show)
//   <backend>: attribution <x> <y> <width> <height> <text>   (on the pad idiom)
//   <backend>: first frame after <s> s, snapshot ready after <s> s
//   <backend>: labels <count> <labels.json>
// and the picture's summary, also on `summary` (the demo's terminal) when it is given:
//   <backend>: <picture.png> ready after <s> s, <count> labels drawn
// (on GL: "no labels drawn (GL draws none; <count> placed)").
//
// Threads: the main thread only.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

class KVTMapView;

namespace kvt_demo {

// The demo's view: its city at a whole zoom, in a square window of this many points at scale 1.
inline constexpr double kCityLatitude = 38.7223;
inline constexpr double kCityLongitude = -9.1393;
inline constexpr float kCityZoom = 7;
inline constexpr double kViewSidePoints = 512;

// Where a run's map looks: a place by name, its point and zoom.
struct MapCamera {
  const char* name;
  double latitude;
  double longitude;
  float zoom;
  double bearing = 0;       // degrees clockwise from north
  double viewingAngle = 0;  // degrees of tilt from straight down
};
// The country map around the demo's city.
inline constexpr MapCamera kCountryCamera{"Lisbon", kCityLatitude, kCityLongitude, kCityZoom};
// The street map: Chicago's Loop and its lake front, at a street zoom of the sample data's
// cities (data/city-tiles/).
inline constexpr MapCamera kStreetCamera{"Chicago", 41.8825, -87.6230, 15};

// What the child records of its run for the demo's timeline, in its home (timeline.h).
inline constexpr char kTimelineFile[] = "timeline.txt";

struct MapHostOptions {
  std::string backend;  // "gl" or "metal": the name in output and file names
  bool metal = false;
  std::filesystem::path home;     // fresh: the kit's data and cache directories go here
  std::filesystem::path picture;  // the PNG to write
  // The JSON list of what assistive technology reads on the map: [{"label", "frame": [x, y,
  // width, height]}], frames in points of the view. Not written when empty.
  std::filesystem::path labels;
  // The panorama's PNG, drawn once the map's picture is written (panorama_host.h). Not drawn
  // when empty.
  std::filesystem::path panoramaPicture;
  int deadlineSeconds = 60;
  // Where the one-line summaries of the pictures go besides standard output; none when null.
  std::FILE* summary = nullptr;
  // The base map alone, without the host's marker, polyline and polygon.
  bool baseMapOnly = false;
  MapCamera camera = kCountryCamera;
  // The device of the pad idiom, whose map shows the attribution of the data in view.
  bool padIdiom = false;
  // Runs once the map is ready, in place of the screenshot; what it returns is the exit status.
  std::function<int(KVTMapView& view)> whenReady;
};

// The process's exit status: 0 when the picture was written; otherwise a one-line reason is on
// standard error (after the open instability reasons when the map never settled).
int RunMapHost(const MapHostOptions& options);

// Writes the map view's picture (its layer tree, as a host's screenshot) to `path` as PNG; 0
// when written, otherwise an exit status with `error` set.
int WriteMapPicture(KVTMapView& view, const std::filesystem::path& path, std::string* error);

// Prints a picture's one-line summary on standard output and on `summary` when it is given.
void PrintSummary(std::FILE* summary, const std::string& line);

// Writes the bytes beside a temporary name and renames, so a reader never sees half a file;
// false with `error` set when it cannot.
bool WriteFileAtomically(const std::filesystem::path& path, const uint8_t* bytes, size_t length,
                         std::string* error);

}  // namespace kvt_demo

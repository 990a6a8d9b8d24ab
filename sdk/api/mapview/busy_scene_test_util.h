#pragma once

// The busy scene a host with a full map makes: 10,000 markers with titles and 1,000 polylines
// of 50 points, all in the view of a camera at zoom 9 over (51.5, -0.1) in a 400 x 400 view.
// Shared by the map view's tests and its benchmark, so that both measure the same map.

#include "platform/quartzcore/media_time.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTPath.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_testing {

inline constexpr int kBusyMarkers = 10000;
inline constexpr int kBusyPolylines = 1000;
inline constexpr int kBusyPolylinePoints = 50;

inline std::shared_ptr<KVTCameraPosition> BusyCamera(double latitude_offset = 0) {
  return KVTCameraPosition::cameraWithLatitude(51.5 + latitude_offset, -0.1, 9);
}

// Markers spread over the busy camera's view.
inline KVTMarker::Coordinate BusyMarkerPosition(int i) {
  return {51.2 + (i % 100) * 0.006, -0.5 + (i / 100) * 0.008};
}

// The map's services run on a virtual media clock, which stands still unless moved. A host's
// clock moves while it works: animations the kit starts (a marker's 1 ms redraw hint among
// them) end while markers are still being added. Each tick moves the virtual clock by the wall
// time since the last.
class WallClockFollower {
 public:
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    platform::quartzcore::VirtualMediaClock::advance(
        std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// `count` markers with titles, on no map yet.
inline std::vector<std::shared_ptr<KVTMarker>> BuildBusyMarkers(WallClockFollower& clock,
                                                                int count = kBusyMarkers) {
  std::vector<std::shared_ptr<KVTMarker>> markers;
  markers.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    markers.push_back(KVTMarker::markerWithPosition(BusyMarkerPosition(i)));
    markers.back()->setTitle("Marker " + std::to_string(i));
    clock.Tick();
  }
  return markers;
}

// `count` polylines 3 points wide on `view`, each of 50 points on a wave, so that
// simplification keeps most of them.
inline std::vector<std::shared_ptr<KVTPolyline>>
AddBusyPolylines(const std::shared_ptr<KVTMapView>& view, int count = kBusyPolylines) {
  std::vector<std::shared_ptr<KVTPolyline>> lines;
  for (int i = 0; i < count; ++i) {
    const double lat = 51.2 + (i % 50) * 0.012, lng = -0.5 + (i / 50) * 0.04;
    std::vector<KVTPath::Coordinate> points;
    for (int k = 0; k < kBusyPolylinePoints; ++k) {
      points.push_back({lat + (k % 2) * 0.01, lng + k * 0.006});
    }
    auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector(points));
    line->setStrokeWidth(3);
    line->setMap(view);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kvt_map_view_testing

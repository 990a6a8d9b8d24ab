#pragma once

// The busy scene of shapes a host with a full map makes, in the view of the busy camera
// (busy_scene_test_util.h): 1,000 polygons, each a ring of 24 points with a hole of 24,
// outlined in four widths over translucent fills, and 500 circles among them. Shared by the
// map view's tests and its benchmark, so that both measure the same map. Spread wide
// (BusySpread::kWide), the same shapes lie over the region a host's map at zoom 7 shows and
// more, each some 12 points across there.

#include "platform/uikit/color.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/busy_tiles_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTTileLayer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kvt_map_view_testing {

inline constexpr int kBusyPolygons = 1000;
inline constexpr int kBusyPolygonPoints = 24;  // the outer ring's, and again the hole's
inline constexpr int kBusyCircles = 500;

// What a host keeps of the shapes it put on a map.
struct BusyShapes {
  std::vector<std::shared_ptr<KVTPolygon>> polygons;
  std::vector<std::shared_ptr<KVTCircle>> circles;

  // Takes every shape off its map, and lets go of them as a host does.
  void Remove() {
    for (const auto& polygon : polygons) polygon->setMap(nullptr);
    for (const auto& circle : circles) circle->setMap(nullptr);
    std::vector<std::shared_ptr<KVTPolygon>>().swap(polygons);
    std::vector<std::shared_ptr<KVTCircle>>().swap(circles);
  }
};

// A ring of `points` points around (latitude, longitude), `radius` degrees of latitude across
// and as many points on the map across in longitude.
inline std::shared_ptr<KVTPath> BusyRing(double latitude, double longitude, double radius,
                                         int points) {
  const double pi = std::acos(-1.0);
  const double stretch = 1 / std::cos(latitude * pi / 180);
  std::vector<KVTPath::Coordinate> ring;
  for (int k = 0; k < points; ++k) {
    const double angle = 2 * pi * k / points;
    ring.push_back(
        {latitude + radius * std::sin(angle), longitude + radius * stretch * std::cos(angle)});
  }
  return KVTPath::pathWithVector(ring);
}

// `polygons` polygons on a grid of 25 columns over the busy camera's view, each with one hole,
// outlined 1 to 4 points wide in turn in one of four colours over a translucent fill of
// another, then `circles` circles between them (radius 150 m, a 1-point outline and a
// translucent fill), as a host's zones and the areas round its places come. Shapes of the grid
// keep a few points apart at zoom 9, as a host's parcels do; each circle sits in a gap. Spread
// wide, each shape lies at a point of an even spread over kWideRegion, the polygons 0.04° of
// latitude round (some 6 points at zoom 7) and the circles 3 km, a few meeting their
// neighbours; round the host's centre (BusySpread::kAround), the same shapes lie at random
// there, most in its view and many over each other.
//
// In a host's variety of styles (BusyShapeStyles::kVaried) the polygons are filled in five
// colours and outlined in four widths of four colours, each chosen apart (80 looks), and the
// circles filled in six colours and outlined in three widths (18 looks).
enum class BusyShapeStyles { kFew, kVaried };

inline BusyShapes AddBusyShapes(const std::shared_ptr<KVTMapView>& view,
                                int polygons = kBusyPolygons, int circles = kBusyCircles,
                                BusySpread spread = BusySpread::kInView,
                                BusyShapeStyles styles = BusyShapeStyles::kFew) {
  const bool varied = styles == BusyShapeStyles::kVaried;
  const bool wide = spread != BusySpread::kInView;
  const double outer = wide ? 0.04 : 0.0028, hole = wide ? 0.017 : 0.0012;
  const double circle_radius = wide ? 3000 : 150;
  using platform::uikit::Color;
  static const double kColours[4][3] = {
      {0.9, 0.2, 0.1}, {0.1, 0.5, 0.9}, {0.2, 0.7, 0.2}, {0.6, 0.2, 0.8}};
  static const double kFills[6][3] = {{0.9, 0.2, 0.1}, {0.1, 0.5, 0.9},  {0.2, 0.7, 0.2},
                                      {0.6, 0.2, 0.8}, {0.95, 0.6, 0.1}, {0.1, 0.7, 0.7}};
  constexpr int kColumns = 25;
  constexpr double kRowStep = 0.015, kColumnStep = 0.032;
  BusyShapes shapes;
  for (int i = 0; i < polygons; ++i) {
    const KVTPath::Coordinate at =
        wide ? BusyScatteredPoint(i, spread)
             : KVTPath::Coordinate{51.2 + (i / kColumns) * kRowStep + kRowStep / 2,
                                   -0.5 + (i % kColumns) * kColumnStep + kColumnStep / 2};
    auto polygon =
        KVTPolygon::polygonWithPath(BusyRing(at.latitude, at.longitude, outer, kBusyPolygonPoints));
    polygon->setHoles(
        KVTPolygon::Holes{BusyRing(at.latitude, at.longitude, hole, kBusyPolygonPoints)});
    const double* stroke = kColours[varied ? i / 4 % 4 : i % 4];
    const double* fill = varied ? kFills[i % 5] : kColours[(i + 1) % 4];
    polygon->setStrokeWidth(1 + i % 4);
    polygon->setStrokeColor(Color::colorWithRed(stroke[0], stroke[1], stroke[2], 1));
    polygon->setFillColor(Color::colorWithRed(fill[0], fill[1], fill[2], 0.4));
    polygon->setMap(view);
    shapes.polygons.push_back(std::move(polygon));
  }
  for (int i = 0; i < circles; ++i) {
    const KVTPath::Coordinate at =
        wide ? BusyScatteredPoint(polygons + i, spread)
             : KVTPath::Coordinate{51.2 + (i / kColumns) * 2 * kRowStep + kRowStep,
                                   -0.5 + (i % kColumns) * kColumnStep + kColumnStep};
    auto circle = KVTCircle::circleWithPosition(at, circle_radius);
    const double* fill = varied ? kFills[i % 6] : kFills[4];
    circle->setStrokeWidth(varied ? 1 + i / 6 % 3 : 1);
    circle->setStrokeColor(Color::colorWithRed(0.2, 0.2, 0.2, 1));
    circle->setFillColor(Color::colorWithRed(fill[0], fill[1], fill[2], 0.3));
    circle->setMap(view);
    shapes.circles.push_back(std::move(circle));
  }
  return shapes;
}

// Takes every overlay of a busy map off it, and lets go of them as a host does: what stays is
// the kit's.
inline void RemoveBusyOverlays(std::vector<std::shared_ptr<KVTMarker>>& markers,
                               std::vector<std::shared_ptr<KVTPolyline>>& lines, BusyShapes& shapes,
                               std::vector<std::shared_ptr<KVTTileLayer>>& layers) {
  for (const auto& marker : markers) marker->setMap(nullptr);
  for (const auto& line : lines) line->setMap(nullptr);
  std::vector<std::shared_ptr<KVTMarker>>().swap(markers);
  std::vector<std::shared_ptr<KVTPolyline>>().swap(lines);
  shapes.Remove();
  RemoveBusyTileLayers(layers);
}

}  // namespace kvt_map_view_testing

#pragma once

// The hostile inputs of the hostile input test that are not the panorama's: tile loops and
// host polygons in their worst shapes, taps on polygons, images cut short or rescanned, icon
// images as the style and a label give them, and the capture of the reports host polygons make.
// Included by hostile_input_test.cc alone.

#include "Vector/base/fill_pieces_test_util.h"
#include "Vector/base/kvt_contour_list.h"
#include "Vector/labels/render_label_group.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/overlays/KVTMarkupTapItem.h"
#include "base/report_error.h"
#include "geo/imagery/viewer/internal/pano/maps.h"
#include "geo/imagery/viewer/internal/pano/tile_spec.h"
#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/api/rendering_devices.h"
#include "geo/imagery/viewer/render/core/photo_cache.h"
#include "mapview/TappableMapItemQueue.h"
#include "model/geometry/loop_geometry.h"
#include "model/geometry/point2d.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/tile/glu_tessellator.h"
#include "panorama/services/KVTPanorama.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/network_service.h"
#include "panorama/services/photo_model.h"
#include "panorama/services/tile_service.h"
#include "platform/coregraphics/jpeg_builder_test_util.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/image.h"
#include "platform_messages/object_array.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/images/create_from_cf_data.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTPath.h"
#include "testing/mapserver.h"
#include "testing/resource_use.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvt_hostile_input_test {

using kvtcore::model::Point2D;

// N/2 spikes (x = 100 i, y = +-1,000) closed by one long edge along y = 0: N - 3 crossings,
// all on that edge.
inline std::vector<Point2D> SpikeLoop(int n) {
  std::vector<Point2D> loop;
  for (int i = 0; i < n - 2; ++i) loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : -1000);
  loop.emplace_back(100 * (n - 2), 0);
  loop.emplace_back(-100, 0);
  return loop;
}

// A simple zigzag whose edges all span the same x, nearly collinear: the sweep line crosses
// every edge at once. With `bow_tie` it closes through a small bow tie instead, whose two edges
// cross once: n + 3 points.
inline std::vector<Point2D> CollinearZigzag(int n, bool bow_tie = false) {
  std::vector<Point2D> loop;
  for (int i = 0; i < n - 2; ++i) loop.emplace_back(i % 2 == 1 ? 1000000 : 0, i);
  loop.emplace_back(-1, n - 3);
  if (!bow_tie) {
    loop.emplace_back(-1, 0);
    return loop;
  }
  for (const Point2D& p : {Point2D(-1, 1), Point2D(-3, -1), Point2D(-3, 1), Point2D(-1, -1)}) {
    loop.push_back(p);
  }
  return loop;
}

// A zigzag of `n` (odd) vertices whose first `touching` lower vertices (all of them by default)
// and last one lie on its closing edge, y = 0, the others just above it: no proper crossing, but
// the closing edge touches those lower vertices, two contacts each but for the first.
inline std::vector<Point2D> ZigzagOnClosingEdge(int n, int touching = -1) {
  std::vector<Point2D> loop;
  for (int i = 0; i < n; ++i) {
    const bool lower_on_edge = touching < 0 || i / 2 < touching || i == n - 1;
    loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : lower_on_edge ? 0 : 1);
  }
  return loop;
}

// `teeth` teeth with upright sides along y = 0 over one long bottom edge, 4 teeth + 5 vertices:
// tooth t is (x + 100, 0), (x + 100, 1,000), (x + 200, 1,000), (x + 200, 0) for x = 200 t. Each
// notch between two teeth starts a new stretch of GLU's sweep, which walks round the whole
// mesh for it. With `twisted`, the first tooth's top corners trade places, so its sides cross
// once.
inline std::vector<Point2D> CastleLoop(int teeth, bool twisted = false) {
  std::vector<Point2D> loop;
  for (int t = 0; t < teeth; ++t) {
    const int32_t x = 200 * t;
    const bool twist = twisted && t == 0;
    loop.emplace_back(x + 100, 0);
    loop.emplace_back(twist ? x + 200 : x + 100, 1000);
    loop.emplace_back(twist ? x + 100 : x + 200, 1000);
    loop.emplace_back(x + 200, 0);
  }
  const int32_t end = 200 * teeth + 100;
  for (const Point2D& p :
       {Point2D(end, 0), Point2D(end, -1000), Point2D(0, -1000), Point2D(0, 0), Point2D(50, 0)}) {
    loop.push_back(p);
  }
  return loop;
}

// `teeth` triangles from one point: tooth i (from 1) is (0, 0), (10 i, 0), (10 i, i), so all
// bottom edges lie along y = 0 and all top ones along one slope, each along all the shorter
// ones. 3 teeth points.
inline std::vector<Point2D> FanLoop(int teeth) {
  std::vector<Point2D> loop;
  for (int32_t i = 1; i <= teeth; ++i) {
    for (const Point2D& p : {Point2D(0, 0), Point2D(10 * i, 0), Point2D(10 * i, i)}) {
      loop.push_back(p);
    }
  }
  return loop;
}

// A closed star of `n` (odd) points on a circle, each joined to the one nearly opposite: about
// n^2 / 4 crossings.
inline std::vector<Point2D> StarLoop(int n) {
  std::vector<Point2D> star;
  const int step = (n - 1) / 2;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * M_PI * static_cast<double>(static_cast<int64_t>(k) * step % n) / n;
    star.emplace_back(static_cast<int32_t>(std::lround((1 << 20) * std::cos(angle))),
                      static_cast<int32_t>(std::lround((1 << 20) * std::sin(angle))));
  }
  return star;
}

// A host ring in degrees around (51, -1): x east, y north.
inline std::shared_ptr<KVTPath> HostRing(const std::vector<std::pair<double, double>>& xy) {
  std::vector<KVTPath::Coordinate> ring;
  ring.reserve(xy.size());
  for (const auto& [x, y] : xy) ring.push_back({51 + y, -1 + x});
  return KVTPath::pathWithVector(std::move(ring));
}

// A host polygon of `teeth` + 2 points, a comb of teeth along its top, with one hole of as many
// points whose zigzag crosses every tooth. Each ring alone is simple.
inline std::shared_ptr<KVTPolygon> CombWithCrossingHole(int teeth) {
  constexpr double kStep = 1e-4, kHeight = 1e-2;
  std::vector<std::pair<double, double>> outer, hole;
  for (int i = 0; i < teeth; ++i) {
    outer.emplace_back(i * kStep, kHeight * (i % 2 == 0 ? 1 : 1.5));
    hole.emplace_back((i + 0.5) * kStep, kHeight * (i % 2 == 0 ? 0.75 : 1.75));
  }
  outer.emplace_back((teeth - 1) * kStep, 0);
  outer.emplace_back(0, 0);
  hole.emplace_back((teeth - 0.5) * kStep, 0.25 * kHeight);
  hole.emplace_back(0.5 * kStep, 0.25 * kHeight);
  auto polygon = KVTPolygon::polygonWithPath(HostRing(outer));
  polygon->setHoles(KVTPolygon::Holes{HostRing(hole)});
  return polygon;
}

// A host polygon of 1,000 points: a comb of 125 upright teeth, and a hole of 248 slanted teeth
// each of whose 496 edges crosses 16 of the comb's teeth (about 16,000 crossings), close enough
// to stay within GLU's sweep budget. Each ring alone is simple.
inline std::shared_ptr<KVTPolygon> CombWithHoleAcrossItsTeeth() {
  constexpr int kTeeth = 125, kHoleTeeth = 248;
  constexpr double kTooth = 1e-4, kHeight = 1e-2;
  constexpr double kSpan = 16 * kTooth, kStep = (kTeeth * kTooth - kSpan) / kHoleTeeth;
  std::vector<std::pair<double, double>> outer, hole;
  outer.emplace_back(kTeeth * kTooth, 0);
  for (int i = kTeeth - 1; i >= 0; --i) {
    const double x = i * kTooth;
    outer.emplace_back(x + kTooth / 2, kHeight / 2);
    outer.emplace_back(x + kTooth / 2, 2 * kHeight);
    outer.emplace_back(x, 2 * kHeight);
    outer.emplace_back(x, kHeight / 2);
  }
  outer.emplace_back(0, 0);
  for (int j = 0; j < kHoleTeeth; ++j) {
    hole.emplace_back(j * kStep + kTooth / 4, kHeight);
    hole.emplace_back(j * kStep + kSpan + kTooth / 4, 1.5 * kHeight);
  }
  hole.emplace_back(kHoleTeeth * kStep + kTooth / 4, 0.9 * kHeight);
  hole.emplace_back(kTooth / 4, 0.9 * kHeight);
  auto polygon = KVTPolygon::polygonWithPath(HostRing(outer));
  polygon->setHoles(KVTPolygon::Holes{HostRing(hole)});
  return polygon;
}

// A simple host ring of `n` points whose edges all span the same longitudes, a hundredth of a
// degree apart in latitude: the sweep line crosses every edge at once.
inline std::shared_ptr<KVTPath> HostComb(int n) {
  std::vector<std::pair<double, double>> ring;
  for (int i = 0; i < n - 2; ++i) ring.emplace_back(i % 2 == 1 ? 0.1 : 0, i * 1e-6);
  ring.emplace_back(-1e-4, (n - 3) * 1e-6);
  ring.emplace_back(-1e-4, 0);
  return HostRing(ring);
}

// The castle as a host ring, a unit a ten-millionth of a degree: a tooth is some 30 world units
// wide and the polygon 0.3 degrees long.
inline std::shared_ptr<KVTPath> HostCastle(int teeth) {
  std::vector<std::pair<double, double>> ring;
  for (const Point2D& p : CastleLoop(teeth)) ring.emplace_back(p.x() * 1e-7, p.y() * 1e-7);
  return HostRing(ring);
}

// A host ring of `n` points on a circle of `radius` degrees around (51, -1): at 0.05 degrees and
// 70,000 points, some 13 world units apart.
inline std::shared_ptr<KVTPath> HostCircle(int n, double radius = 0.05) {
  std::vector<std::pair<double, double>> ring;
  ring.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    ring.emplace_back(radius * std::cos(a), radius * std::sin(a));
  }
  return HostRing(ring);
}

// `n` host coordinates alternating between longitudes 0 and 179 as latitude climbs from -80 to
// 80: drawn along great circles, each segment reaches most of half the world near a pole.
inline std::shared_ptr<KVTPath> WorldZigzag(int n) {
  std::vector<KVTPath::Coordinate> coords;
  coords.reserve(n);
  for (int i = 0; i < n; ++i) coords.push_back({-80 + 160.0 * i / n, i % 2 == 0 ? 0.0 : 179.0});
  return KVTPath::pathWithVector(std::move(coords));
}

// `ask` on the main thread until it answers, as the map asks on each change: the answer, and
// the longest any one call held the thread.
template <typename T>
std::pair<std::shared_ptr<T>, double> AskUntilMade(const std::function<std::shared_ptr<T>()>& ask) {
  std::shared_ptr<T> made;
  double longest = 0;
  const auto asked = [&] {
    longest = std::max(longest, kvt_testing::ThreadCpuSeconds([&] { made = ask(); }));
    return made != nullptr;
  };
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      asked, platform::foundation::Clock::now() + std::chrono::seconds(120)));
  return {made, longest};
}

// The host polygon of `ring`, as the map takes it once made off the main thread.
inline std::shared_ptr<KVTPolygon2D> PreparedPolygon(const std::shared_ptr<KVTPath>& ring) {
  const auto polygon = KVTPolygon::polygonWithPath(ring);
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return polygon->preparedPolygon2D() != nullptr; },
      platform::foundation::Clock::now() + std::chrono::seconds(60)));
  return polygon->preparedPolygon2D();
}

// A tap in the middle of a map looking straight down at the polygon's origin from zoom 10 (a
// tap square some 3 km across), through the map's tap queue as the markup provider fills it:
// whether the polygon was hit, and how long the tap held the thread it ran on.
inline std::pair<bool, double> TapPolygon(const std::shared_ptr<KVTPolygon2D>& polygon) {
  const auto target =
      kvtcore::renderer::testing::Make<kvtcore::renderer::RenderTarget>(400, 400, 1.0f, 1.0f);
  const auto camera = kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(
      target, kvtcore::vector::CameraPosition(Point2D(polygon->origin()), 10, 0, 0, 0, 0,
                                              std::numbers::pi / 6, 0, 0));
  kvtcore::vector::TappableMapItemQueue queue;
  queue.insert(std::make_shared<KVTMarkupPolygonTapItem>(1, std::weak_ptr<KVTMarkupProvider>(),
                                                         KVTEntityTapPriority{32000, 1}, polygon));
  bool hit = false;
  const double seconds = kvt_testing::ThreadCpuSeconds(
      [&] { hit = !queue.FindAllItemsForTap({200, 200}, *camera, {}).empty(); });
  return {hit, seconds};
}

// Twice the area inside a ring.
inline double TwiceRingArea(const kvtcore::math::Vector2f* first,
                            const kvtcore::math::Vector2f* last) {
  double area = 0;
  for (const kvtcore::math::Vector2f* v = first; v != last; ++v) {
    const kvtcore::math::Vector2f& w = v + 1 == last ? *first : v[1];
    area += static_cast<double>(v->x) * w.y - static_cast<double>(w.x) * v->y;
  }
  return std::abs(area);
}

// A grey progressive JPEG of `side` x `side` pixels, all one shade, whose last scan repeats until
// the file holds `size` bytes: each repetition a few bytes that make the decoder walk every block
// of the image again.
inline std::string RepeatedScanJPEG(int side, size_t size) {
  const std::vector<uint8_t> pixels(static_cast<size_t>(side) * side, 128);
  return platform::coregraphics::RepeatLastScanForTest(
      platform::coregraphics::EncodeJPEGForTest(pixels, side, side, 1, 90, true), size);
}

// A closed star of `n` (odd) points one degree around (51, -1), each joined to the one nearly
// opposite: about n^2 / 4 crossings.
inline std::shared_ptr<KVTPath> StarRing(int n) {
  std::vector<KVTPath::Coordinate> star;
  const int step = (n - 1) / 2;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * M_PI * static_cast<double>(static_cast<int64_t>(k) * step % n) / n;
    star.push_back({51 + std::sin(angle), -1 + std::cos(angle)});
  }
  return KVTPath::pathWithVector(std::move(star));
}

// A grey PNG whose header declares `side` x `side` pixels and whose data holds `rows` of them
// (all of them for the true image, a few for the lying header), every pixel 0: it compresses
// to next to nothing.
inline std::string GreyPNG(int side, int rows) {
  platform::coregraphics::PNGBuilder png{.width = side, .height = side, .color_type = 0};
  png.rows.assign(static_cast<size_t>(rows), std::vector<uint8_t>(static_cast<size_t>(side), 0));
  return png.Build();
}

// An RGBA PNG whose header declares `side` x `side` pixels and whose data holds one row of them,
// every pixel 0: 64 MiB decoded at 4,096 pixels, from 96 bytes.
inline std::string ShortRGBAPNG(int side) {
  platform::coregraphics::PNGBuilder png{.width = side, .height = side, .color_type = 6};
  png.rows.assign(1, std::vector<uint8_t>(static_cast<size_t>(side) * 4, 0));
  return png.Build();
}

// A colour JPEG of `side` x `side` pixels, all one colour, baseline or progressive, cut 16 bytes
// into its first scan: 639 or 251 bytes at any side.
inline std::string CutColourJPEG(int side, bool progressive) {
  const std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 3, 128);
  return platform::coregraphics::CutIntoFirstScanForTest(
      platform::coregraphics::EncodeJPEGForTest(pixels, side, side, 3, 90, progressive), 16);
}

// A colour progressive arithmetic-coded JPEG of `side` x `side` pixels, a smooth gradient, cut
// at half and closed with an end-of-image marker: its later scans are gone, and the arithmetic
// decoder takes the marker for the lawful end of the scan it cut. 112 KB at 4,096 pixels.
inline std::string CutArithmeticJPEG(int side) {
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 3);
  for (size_t y = 0; y < static_cast<size_t>(side); ++y) {
    for (size_t x = 0; x < static_cast<size_t>(side); ++x) {
      uint8_t* pixel = &pixels[(y * side + x) * 3];
      pixel[0] = static_cast<uint8_t>(x * 255 / side);
      pixel[1] = static_cast<uint8_t>(y * 255 / side);
      pixel[2] = static_cast<uint8_t>((x + y) * 255 / (2 * side));
    }
  }
  const std::string whole =
      platform::coregraphics::EncodeJPEGForTest(pixels, side, side, 3, 90, true, true);
  return platform::coregraphics::CutAndCloseForTest(whole, whole.size() / 2);
}

// An RGBA PNG of `side` x `side` pixels, every one 0, whose image data chunk's CRC does not
// match: 64 MiB decoded at 4,096 pixels, from 65 KB.
inline std::string BadCRCRGBAPNG(int side) {
  platform::coregraphics::PNGBuilder png{.width = side, .height = side, .color_type = 6};
  png.rows.assign(static_cast<size_t>(side),
                  std::vector<uint8_t>(static_cast<size_t>(side) * 4, 0));
  return platform::coregraphics::BreakChunkCRCForTest(png.Build(), "IDAT");
}

inline __int128 TwiceArea(const std::vector<Point2D>& loop) {
  __int128 area = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point2D &a = loop[i], &b = loop[(i + 1) % loop.size()];
    area += static_cast<__int128>(a.x()) * b.y() - static_cast<__int128>(b.x()) * a.y();
  }
  return area < 0 ? -area : area;
}

// One client-side tile loop through the tessellator: whether it was given up, and whether the
// triangles it made cover exactly the loop's area.
struct LoopResult {
  bool given_up = false;
  bool filled = false;
  size_t triangles = 0;
};
inline LoopResult TessellateLoop(const std::vector<Point2D>& loop) {
  kvtcore::model::GLUTessellator tessellator;
  tessellator.SetUp(loop.data(), static_cast<int>(loop.size()));
  tessellator.AddLoop(0, static_cast<int>(loop.size()));
  std::vector<Point2D> vertices = loop;
  vertices.resize(loop.size() + tessellator.GetSyntheticVerticesCount());
  tessellator.GetSyntheticVertices(vertices.data() + loop.size());
  std::vector<int> indices(tessellator.GetIndicesCount());
  tessellator.GetIndices(indices.data());
  __int128 area = 0;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const Point2D &a = vertices[indices[t]], &b = vertices[indices[t + 1]],
                  &c = vertices[indices[t + 2]];
    const __int128 twice =
        static_cast<__int128>(int64_t{b.x()} - a.x()) * (int64_t{c.y()} - a.y()) -
        static_cast<__int128>(int64_t{b.y()} - a.y()) * (int64_t{c.x()} - a.x());
    area += twice < 0 ? -twice : twice;
  }
  return {tessellator.GivenUpLoopCount() == 1, !indices.empty() && area == TwiceArea(loop),
          indices.size() / 3};
}

// An icon's image as the style gives it: a placed icon's layer carrying the bytes.
inline std::shared_ptr<platform::uikit::Image> StyleIconImage(const std::string& bytes) {
  vuvizar::labeler::PlacedIcon_IconLayer layer;
  layer.mutable_description()->set_icon_layer_data(KVTx_corex::Cord(bytes));
  return KVTModelStyleIconLayer::unpackedIconWithPlacedIconLayer(layer)->image();
}

// An icon's image as a label binds it: the bytes as the value of the icon's bound layer.
inline std::shared_ptr<platform::uikit::Image> LabelIconImage(const std::string& bytes) {
  constexpr uint32_t kKey = 7;
  const auto icon = KVTModelStyleIcon::initWithLayers(
      {KVTModelStyleIconLayer::initWithURLString("bound", kKey, 0, 0, 0, 1, {})}, 1);
  ZRCRef<ZRCObjectArray> values = ZRCObjectArray::array();
  auto value = KVTx_LQVCDataBoundValue::create();
  value->setKey(kKey);
  value->setBytesValue(bytes);
  values->addObject(value);
  const auto bound = kvtcore::vector::BindValues(icon, values.get());
  return bound->layers().front()->image();
}

// Host polygons report from the thread that makes them.
inline std::mutex reports_mutex;
inline std::vector<std::string> reports;
inline bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  std::lock_guard<std::mutex> lock(reports_mutex);
  reports.push_back(message);
  return true;
}

}  // namespace kvt_hostile_input_test

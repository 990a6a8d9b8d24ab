// Outside input at each place it enters the kit, in its worst known shape, held to a bound
// stated as a multiple of its size: processor time and peak memory growth. One row per entry
// point and shape; each row also says what must come of the input (refused, or drawn whole).
//
// Sizes count the input as the kit holds it once decoded (a vertex or point is 8 bytes). A
// row's bound is kFixedSeconds plus its per-byte time, and kFixedBytes (none for a row whose
// memory must scale with its input alone) plus its per-byte memory; builds with a sanitizer
// run slower by up to kSanitizerSlowdown and raise memory peaks with their shadow, so only time
// is held there.

#include "Vector/base/kvt_contour_list.h"
#include "Vector/labels/render_label_group.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/overlays/KVTMarkupTapItem.h"
#include "base/report_error.h"
#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/api/rendering_devices.h"
#include "geo/imagery/viewer/render/core/photo_cache.h"
#include "geo/imagery/viewer/internal/pano/maps.h"
#include "geo/imagery/viewer/internal/pano/tile_spec.h"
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

constexpr double kFixedSeconds = 0.5;
constexpr int64_t kFixedBytes = int64_t{32} << 20;
constexpr double kSanitizerSlowdown = 5;
// The longest the main thread may be held by one input: a frame.
constexpr double kFrame = 1.0 / 60;

// N/2 spikes (x = 100 i, y = +-1,000) closed by one long edge along y = 0: N - 3 crossings,
// all on that edge.
std::vector<Point2D> SpikeLoop(int n) {
  std::vector<Point2D> loop;
  for (int i = 0; i < n - 2; ++i) loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : -1000);
  loop.emplace_back(100 * (n - 2), 0);
  loop.emplace_back(-100, 0);
  return loop;
}

// A simple zigzag whose edges all span the same x, nearly collinear: the sweep line crosses
// every edge at once. With `bow_tie` it closes through a small bow tie instead, whose two edges
// cross once: n + 3 points.
std::vector<Point2D> CollinearZigzag(int n, bool bow_tie = false) {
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
std::vector<Point2D> ZigzagOnClosingEdge(int n, int touching = -1) {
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
std::vector<Point2D> CastleLoop(int teeth, bool twisted = false) {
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
std::vector<Point2D> FanLoop(int teeth) {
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
std::vector<Point2D> StarLoop(int n) {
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
std::shared_ptr<KVTPath> HostRing(const std::vector<std::pair<double, double>>& xy) {
  std::vector<KVTPath::Coordinate> ring;
  ring.reserve(xy.size());
  for (const auto& [x, y] : xy) ring.push_back({51 + y, -1 + x});
  return KVTPath::pathWithVector(std::move(ring));
}

// A host polygon of `teeth` + 2 points, a comb of teeth along its top, with one hole of as many
// points whose zigzag crosses every tooth. Each ring alone is simple.
std::shared_ptr<KVTPolygon> CombWithCrossingHole(int teeth) {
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
std::shared_ptr<KVTPolygon> CombWithHoleAcrossItsTeeth() {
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
std::shared_ptr<KVTPath> HostComb(int n) {
  std::vector<std::pair<double, double>> ring;
  for (int i = 0; i < n - 2; ++i) ring.emplace_back(i % 2 == 1 ? 0.1 : 0, i * 1e-6);
  ring.emplace_back(-1e-4, (n - 3) * 1e-6);
  ring.emplace_back(-1e-4, 0);
  return HostRing(ring);
}

// The castle as a host ring, a unit a ten-millionth of a degree: a tooth is some 30 world units
// wide and the polygon 0.3 degrees long.
std::shared_ptr<KVTPath> HostCastle(int teeth) {
  std::vector<std::pair<double, double>> ring;
  for (const Point2D& p : CastleLoop(teeth)) ring.emplace_back(p.x() * 1e-7, p.y() * 1e-7);
  return HostRing(ring);
}

// The host polygon of `ring`, as the map takes it once made off the main thread.
std::shared_ptr<KVTPolygon2D> PreparedPolygon(const std::shared_ptr<KVTPath>& ring) {
  const auto polygon = KVTPolygon::polygonWithPath(ring);
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return polygon->preparedPolygon2D() != nullptr; },
      platform::foundation::Clock::now() + std::chrono::seconds(60)));
  return polygon->preparedPolygon2D();
}

// A tap in the middle of a map looking straight down at the polygon's origin from zoom 10 (a
// tap square some 3 km across), through the map's tap queue as the markup provider fills it:
// whether the polygon was hit, and how long the tap held the thread it ran on.
std::pair<bool, double> TapPolygon(const std::shared_ptr<KVTPolygon2D>& polygon) {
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

// Twice the area a triangle list covers.
double TwiceTriangleArea(const std::vector<kvtcore::math::Vector2f>& vertices,
                         const std::vector<uint16_t>& indices) {
  double area = 0;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const auto &a = vertices[indices[t]], &b = vertices[indices[t + 1]],
               &c = vertices[indices[t + 2]];
    area += std::abs((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                     (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x));
  }
  return area;
}

// Twice the area inside a ring.
double TwiceRingArea(const kvtcore::math::Vector2f* first, const kvtcore::math::Vector2f* last) {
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
std::string RepeatedScanJPEG(int side, size_t size) {
  const std::vector<uint8_t> pixels(static_cast<size_t>(side) * side, 128);
  return platform::coregraphics::RepeatLastScanForTest(
      platform::coregraphics::EncodeJPEGForTest(pixels, side, side, 1, 90, true), size);
}

// A closed star of `n` (odd) points one degree around (51, -1), each joined to the one nearly
// opposite: about n^2 / 4 crossings.
std::shared_ptr<KVTPath> StarRing(int n) {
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
std::string GreyPNG(int side, int rows) {
  platform::coregraphics::PNGBuilder png{.width = side, .height = side, .color_type = 0};
  png.rows.assign(static_cast<size_t>(rows), std::vector<uint8_t>(static_cast<size_t>(side), 0));
  return png.Build();
}

// An RGBA PNG whose header declares `side` x `side` pixels and whose data holds one row of them,
// every pixel 0: 64 MiB decoded at 4,096 pixels, from 96 bytes.
std::string ShortRGBAPNG(int side) {
  platform::coregraphics::PNGBuilder png{.width = side, .height = side, .color_type = 6};
  png.rows.assign(1, std::vector<uint8_t>(static_cast<size_t>(side) * 4, 0));
  return png.Build();
}

// A colour JPEG of `side` x `side` pixels, all one colour, baseline or progressive, cut 16 bytes
// into its first scan: 639 or 251 bytes at any side.
std::string CutColourJPEG(int side, bool progressive) {
  const std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 3, 128);
  return platform::coregraphics::CutIntoFirstScanForTest(
      platform::coregraphics::EncodeJPEGForTest(pixels, side, side, 3, 90, progressive), 16);
}

__int128 TwiceArea(const std::vector<Point2D>& loop) {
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
LoopResult TessellateLoop(const std::vector<Point2D>& loop) {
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
std::shared_ptr<platform::uikit::Image> StyleIconImage(const std::string& bytes) {
  vuvizar::labeler::PlacedIcon_IconLayer layer;
  layer.mutable_description()->set_icon_layer_data(KVTx_corex::Cord(bytes));
  return KVTModelStyleIconLayer::unpackedIconWithPlacedIconLayer(layer)->image();
}

// An icon's image as a label binds it: the bytes as the value of the icon's bound layer.
std::shared_ptr<platform::uikit::Image> LabelIconImage(const std::string& bytes) {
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
std::mutex reports_mutex;
std::vector<std::string> reports;
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  std::lock_guard<std::mutex> lock(reports_mutex);
  reports.push_back(message);
  return true;
}

// ----- The panorama's metadata, tiles and tile requests

namespace pano_api = geo_imagery_viewer::api;

// A photo-service reply of one panorama whose global channel reaches `targets` targets (ids of
// `id_bytes`) from `neighbours` neighbours, the k-th naming target k % targets, and names one
// road of `name_bytes` with `headings` compass headings, all different.
std::string PanoramaReply(int targets, size_t id_bytes, int neighbours, size_t name_bytes,
                          int headings) {
  auto reply = KVTx_RNVTactilePhotoResponseProto::create();
  auto photo = KVTx_RNVTactilePhotoDescriptionProto::create();
  KVTx_RNVPhotoMetadata* metadata = photo->photoMetadata();
  metadata->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(2));
  metadata->imageKey()->setId_p("hostile-panorama-0000A");
  auto channel = KVTx_RNVNavigationChannel::create();
  channel->channel()->setChannel(static_cast<RNVNavigationChannelKey_Channel>(1));
  channel->location()->latLng()->setLat(38.7);
  channel->location()->latLng()->setLng(-9.1);
  for (int k = 0; k < targets; ++k) {
    auto target = KVTx_RNVTarget::create();
    target->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(2));
    std::string id = std::to_string(k);
    id.resize(id_bytes, 'i');
    target->imageKey()->setId_p(id);
    target->location()->latLng()->setLat(38.7);
    target->location()->latLng()->setLng(-9.1);
    target->location()->orientation()->setHeading(90);
    channel->targets()->targetArray()->addObject(ZRCMessageRef(std::move(target)));
  }
  for (int k = 0; k < neighbours; ++k) {
    auto neighbor = KVTx_RNVNeighborTarget::create();
    neighbor->setTargetIndex(k % targets);
    channel->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
  }
  auto annotation = KVTx_RNVRouteAnnotation::create();
  auto route = KVTx_RNVNamedObject::create();
  route->setName(std::string(name_bytes, 'n'));
  annotation->routeArray()->addObject(ZRCMessageRef(std::move(route)));
  for (int k = 0; k < headings; ++k) {
    annotation->compassHeadingDegArray()->addValue(static_cast<float>(k) * 0.01f);
  }
  channel->routeAnnotationArray()->addObject(ZRCMessageRef(std::move(annotation)));
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  reply->photoArray()->addObject(ZRCMessageRef(std::move(photo)));
  return std::string(reply->data()->view());
}

// What the panorama keeps of a reply: its metadata, the photo model (with and without the
// snapped pose) and the panorama's links; each within its bounds.
void KeepPanoramaReply(const std::string& bytes) {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVTactilePhotoResponseProto::parseFromData(bytes, &error);
  REQUIRE(reply != nullptr);
  REQUIRE(reply->photoArray()->count() == 1);
  const auto& photo =
      *reply->photoArray()->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0);
  auto service = JetloMetadataService::initWithPhotoService(nullptr, {});
  auto response = IVMutableMetadataResponse::init();
  response->setStatus(0);
  response->setMetadataProto(service->GPSPhotoMetadataFromRNV(photo).get());
  pano_api::PhotoId asked;
  asked.set_frontend(pano_api::PhotoId::FRONTEND_STRAYFOX);
  asked.set_id("hostile-panorama-0000A");
  for (bool snapped : {false, true}) {
    auto model = IVPhotoModel::initWithResponse(*response, asked, snapped, true);
    REQUIRE(model != nullptr);
    CHECK(model->photoData().nav_arrows_size() <= pano_api::kMaxNavArrows);
    CHECK(model->photoData().road_labels_size() <= pano_api::kMaxRoadLabels);
  }
  auto panorama = KVTPanorama::initWithPhotoMetadata(response->metadataProto());
  REQUIRE(panorama != nullptr);
  CHECK(panorama->links().value_or(std::vector<std::shared_ptr<KVTPanoramaLink>>{}).size() <=
        static_cast<size_t>(pano_api::kMaxNavArrows));
}

// A platform for the engine alone: a tile service that answers every request at once (the
// root, or every tile, from `answer`) or never, and whatever rendering device is given.
class PanoramaPlatform final : public pano_api::PlatformContext, public pano_api::TileService {
 public:
  using Answer = std::function<std::unique_ptr<pano_api::Image>(const pano_api::Tile&)>;
  PanoramaPlatform(pano_api::RenderingDevice* device, Answer answer)
      : device_(device), answer_(std::move(answer)) {}

  pano_api::SchedulingService* GetSchedulingService() override { return nullptr; }
  pano_api::TextService* GetTextService() override { return nullptr; }
  pano_api::TileService* GetTileService() override { return this; }
  pano_api::IconService* GetIconService() override { return nullptr; }
  pano_api::ConnectivityService* GetConnectivityService() override { return nullptr; }
  pano_api::RenderingDevice* GetRenderingDevice() override { return device_; }

  void Request(pano_api::Request<pano_api::Tile, pano_api::Image>* request) override {
    const pano_api::Tile tile = request->RawRequest();
    std::unique_ptr<pano_api::Image> image = answer_(tile);
    auto held = std::make_shared<Held>();
    held->mutex = request->mutex;
    KVTx_corex::MutexLock lock(request->mutex.get());
    if (image != nullptr) {
      request->OnComplete(std::move(image));
      return;
    }
    // Silent: the request waits until the engine withdraws it.
    held->request = request;
    request->container = held.get();
    held_.push_back(std::move(held));
  }
  void Cancel(const pano_api::Tile&) override {}

  // Requests the engine still waits on.
  int Outstanding() const {
    int count = 0;
    for (const auto& held : held_) {
      KVTx_corex::MutexLock lock(held->mutex.get());
      count += held->request != nullptr ? 1 : 0;
    }
    return count;
  }

 private:
  struct Held final : pano_api::Container {
    void Detach() override { request = nullptr; }
    std::shared_ptr<KVTx_corex::Mutex> mutex;
    pano_api::Request<pano_api::Tile, pano_api::Image>* request = nullptr;  // under *mutex
  };
  pano_api::RenderingDevice* device_;
  Answer answer_;
  std::vector<std::shared_ptr<Held>> held_;
};

// Draws nothing and keeps no pixels.
class NoDevice final : public pano_api::RenderingDevice {
 public:
  uint32_t CreateTexture(const pano_api::Image&) override { return next_++; }
  void ReleaseTexture(uint32_t) override {}
  void BeginFrame(int, int) override {}
  void DrawTriangles(uint32_t, std::span<const pano_api::MeshVertex>, const std::array<float, 16>&,
                     float, bool) override {}
  bool EndFrame() override { return true; }

 private:
  uint32_t next_ = 1;
};

// Keeps the status a photo was prepared with; -1 before.
class Prepared final : public pano_api::Callback {
 public:
  explicit Prepared(int* status) : status_(status) {}
  void OnComplete(int status, const pano_api::PhotoHandle&) override { *status_ = status; }

 private:
  int* status_;
};

pano_api::Photo PyramidPhoto(int width, int height, int tile) {
  pano_api::Photo photo;
  photo.mutable_id()->set_id("hostile");
  photo.mutable_location()->set_latitude(38.7);
  photo.mutable_location()->set_longitude(-9.1);
  photo.mutable_original_size()->set_width(width);
  photo.mutable_original_size()->set_height(height);
  photo.mutable_tile_size()->set_width(tile);
  photo.mutable_tile_size()->set_height(tile);
  return photo;
}

maps_shared::geom::Camera LookingAt(const pano_api::Photo& photo, double heading, double pitch,
                                    double fov) {
  maps_shared::geom::Camera camera;
  *camera.mutable_location() = photo.location();
  camera.mutable_rotation()->set_heading(heading);
  camera.mutable_rotation()->set_tilt(90 + pitch);
  camera.mutable_screen_size()->set_width(2048);
  camera.mutable_screen_size()->set_height(1536);
  camera.set_field_of_view_y(fov);
  return camera;
}

// A grey PNG of `side` x `side` pixels whose rows each start with a few varied bytes: about
// 77 KB for 4,096 pixels, 64 MiB decoded to RGBA.
std::string PanoramaTilePNG(int side) {
  platform::coregraphics::PNGBuilder png{.width = side, .height = side, .color_type = 0};
  png.rows.assign(static_cast<size_t>(side), std::vector<uint8_t>(static_cast<size_t>(side), 0));
  uint32_t seed = 1;
  for (auto& row : png.rows) {
    for (int k = 0; k < 10; ++k) {
      seed = seed * 1103515245 + 12345;
      row[static_cast<size_t>(k)] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return png.Build();
}

TEST_CASE("hostile input at each entry point stays within a multiple of its size") {
  struct Row {
    std::string what;
    int64_t input_bytes;
    double seconds_per_byte;
    int64_t memory_per_byte;
    // Runs the input through its entry point; checks what must come of it.
    std::function<void()> run;
    // What the refusal's one log line says: the input and the bound with its value (every
    // part must be in one line); empty where the entry point refuses without a line.
    std::vector<std::string> logged = {};
    // The memory any work may take whatever its input; a row that must scale with its input
    // alone sets none.
    int64_t fixed_bytes = kFixedBytes;
  };
  std::vector<Row> rows;

  // Tile loops: refused past their crossing budget, or, when simple, filled at any size.
  for (int n : {8002, 32002, 128002}) {
    auto loop = std::make_shared<std::vector<Point2D>>(SpikeLoop(n));
    rows.push_back({"tile loop, spikes across one edge, " + std::to_string(n) + " vertices", n * 8,
                    1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK(result.given_up);
                    }});
  }
  {
    auto loop = std::make_shared<std::vector<Point2D>>(CollinearZigzag(100000));
    rows.push_back(
        {"tile loop, near-collinear zigzag, 100,000 vertices", 100000 * 8, 1e-5, 256, [loop] {
           const LoopResult result = TessellateLoop(*loop);
           CHECK_FALSE(result.given_up);
           CHECK(result.filled);
         }});
  }
  // Touching is splitting: each vertex on another edge cost GLU a walk along what it split
  // before (64,001 vertices took it 4.6 s, 256,001 more than 2 minutes), and past its contact
  // budget the loop was given up. A loop that touches itself without crossing is the ring
  // tessellator's, filled whole at any size.
  {
    auto loop = std::make_shared<std::vector<Point2D>>(ZigzagOnClosingEdge(256001));
    rows.push_back({"tile loop, zigzag touching its closing edge, 256,001 vertices", 256001 * 8,
                    1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK_FALSE(result.given_up);
                      CHECK(result.filled);
                    }});
  }
  // 41 touches, 80 contacts: the most GLU's contact budget let through at that size.
  {
    auto loop = std::make_shared<std::vector<Point2D>>(ZigzagOnClosingEdge(256001, 41));
    rows.push_back({"tile loop, zigzag touching its closing edge 41 times, 256,001 vertices",
                    256001 * 8, 1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK_FALSE(result.given_up);
                      CHECK(result.filled);
                    }});
  }
  // A simple loop of upright teeth: few edges under the sweep line, but GLU's sweep walks round
  // its whole mesh at every notch (16,005 vertices took it 3.6 s, 64,005 115.7 s, all of it
  // before its first callback). Filled by the ring tessellator; GLU takes loops that cross
  // themselves up to its 4,096 points and crossings (the largest crossing castle here, 0.03 s).
  {
    auto loop = std::make_shared<std::vector<Point2D>>(CastleLoop(16000));
    rows.push_back(
        {"tile loop, castle of upright teeth, 64,005 vertices", 64005 * 8, 1e-5, 256, [loop] {
           const LoopResult result = TessellateLoop(*loop);
           CHECK_FALSE(result.given_up);
           CHECK(result.filled);
         }});
  }
  // Teeth from one point along one line: each edge runs along all the shorter ones, and a
  // sweep that split each at the others' ends in turn made n^2 / 18 pieces of them (12,000
  // points took 1.3 s; this would take some 40 s and gigabytes). Filled in one sweep.
  {
    auto loop = std::make_shared<std::vector<Point2D>>(FanLoop(21334));
    rows.push_back({"tile loop, teeth from one point along one line, 64,002 vertices", 64002 * 8,
                    1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK_FALSE(result.given_up);
                      // Nested teeth: the odd rule keeps every other band of them.
                      CHECK(result.triangles > 0);
                    }});
  }
  // Edges the sweep line all crosses at once, crossing once: each edge meets every other's
  // extent, so the scan that counts crossings runs out of comparisons past some 2,900 points.
  for (const auto& [n, given_up] : {std::pair{2800, false}, std::pair{64000, true}}) {
    auto loop = std::make_shared<std::vector<Point2D>>(CollinearZigzag(n, true));
    const int size = static_cast<int>(loop->size());
    rows.push_back({"tile loop, near-collinear zigzag crossing itself once, " +
                        std::to_string(size) + " vertices",
                    size * 8, 1e-5, 256, [loop, given_up] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK(result.given_up == given_up);
                      CHECK((result.triangles > 0) != given_up);
                    }});
  }
  for (const auto& [teeth, given_up] : {std::pair{1022, false}, std::pair{16000, true}}) {
    auto loop = std::make_shared<std::vector<Point2D>>(CastleLoop(teeth, true));
    const int n = static_cast<int>(loop->size());
    rows.push_back(
        {"tile loop, castle with a tooth crossing itself, " + std::to_string(n) + " vertices",
         n * 8, 1e-5, 256, [loop, given_up] {
           const LoopResult result = TessellateLoop(*loop);
           CHECK(result.given_up == given_up);
           CHECK((result.triangles > 0) != given_up);
         }});
  }
  static_assert(kvtcore::model::kGluPoints == 4096);
  // Host polygons: made off the main thread, which they hold for less than a frame (here
  // with no budget at all the 1,001-point star took 21 s and 260 MB, all of it on the main
  // thread); refused with a report past the tessellation budget.
  for (int n : {1001, 10001}) {
    auto ring = StarRing(n);
    rows.push_back(
        {"host polygon, star ring of " + std::to_string(n) + " points", n * 8, 1e-5, 256, [ring] {
           {
             std::lock_guard<std::mutex> lock(reports_mutex);
             reports.clear();
           }
           const auto polygon = KVTPolygon::polygonWithPath(ring);
           const double main_thread = kvt_testing::ThreadCpuSeconds(
               [&] { CHECK(polygon->preparedPolygon2D() == nullptr); });
           CHECK(main_thread < (kvt_testing::SanitizerBuild() ? kSanitizerSlowdown : 1) * kFrame);
           REQUIRE(platform::foundation::RunLoop::main()->runUntil(
               [&] { return polygon->preparedPolygon2D() != nullptr; },
               platform::foundation::Clock::now() + std::chrono::seconds(60)));
           CHECK(polygon->preparedPolygon2D()->contourList().contour_count() == 0);
           std::lock_guard<std::mutex> lock(reports_mutex);
           CHECK(reports.size() == 1);
         }});
    rows.back().logged = {"Refused a host polygon of " + std::to_string(n) + " points",
                          n <= 4096 ? "past the budget of 64 crossings"
                                    : "past the budget of 4096 points and crossings for GLU"};
  }
  // Holes crossing their outer ring: each ring alone is simple, so the rings are judged
  // together. Judged alone, the 16,004 points took seconds of GLU off the main thread, and the
  // 1,000 points held the main thread for many frames.
  struct CrossingHole {
    std::string what;
    int points;
    int outer_points;
    std::function<std::shared_ptr<KVTPolygon>()> make;
  };
  const CrossingHole crossing_holes[] = {
      {"host polygon, a hole across the teeth of its outer ring, 1,000 points", 1000, 502,
       [] { return CombWithHoleAcrossItsTeeth(); }},
      {"host polygon, a hole crossing its outer ring at each tooth, 16,004 points", 16004, 8002,
       [] { return CombWithCrossingHole(8000); }},
  };
  for (const CrossingHole& shape : crossing_holes) {
    rows.push_back(
        {shape.what, shape.points * 8, 1e-5, 256, [make = shape.make] {
           const auto polygon = make();
           std::shared_ptr<KVTPolygon2D> made;
           const double main_thread =
               kvt_testing::ThreadCpuSeconds([&] { made = polygon->preparedPolygon2D(); });
           CAPTURE(main_thread);
           CHECK(main_thread < (kvt_testing::SanitizerBuild() ? kSanitizerSlowdown : 1) * kFrame);
           REQUIRE(platform::foundation::RunLoop::main()->runUntil(
               [&] { return (made = polygon->preparedPolygon2D()) != nullptr; },
               platform::foundation::Clock::now() + std::chrono::seconds(60)));
           CHECK(made->contourList().contour_count() == 0);
         }});
    rows.back().logged = {
        "Refused a host polygon of " + std::to_string(shape.outer_points) + " points and 1 holes",
        shape.points <= 4096 ? "past the budget of 64 crossings"
                             : "past the budget of 4096 points and crossings for GLU"};
  }
  // A simple comb whose every edge the sweep line crosses at once: the ring tessellator's, as
  // a simple tile loop is (GLU refused it once).
  {
    auto ring = HostComb(60000);
    rows.push_back({"host polygon, simple comb whose edges all span one width, 60,000 points",
                    60000 * 8, 1e-5, 256, [ring] {
                      const auto polygon = KVTPolygon::polygonWithPath(ring);
                      REQUIRE(platform::foundation::RunLoop::main()->runUntil(
                          [&] { return polygon->preparedPolygon2D() != nullptr; },
                          platform::foundation::Clock::now() + std::chrono::seconds(60)));
                      const auto made = polygon->preparedPolygon2D();
                      CHECK(made->contourList().contour_count() == 1);
                      if (made->contourList().contour_count() != 1) return;
                      const auto [first, last] = made->contourList().contour(0).Vertices();
                      const auto fill = made->fillTriangles(kvtcore::model::Point2D(0, 0));
                      CHECK(fill->filled);
                      const double ring_area = TwiceRingArea(first, last);
                      CHECK(ring_area > 0);
                      CHECK(std::abs(TwiceTriangleArea(fill->vertices, fill->indices) - ring_area) <
                            ring_area * 1e-3);
                    }});
  }
  // The castle as a host polygon: GLU joined its ring and then triangulated it, 24.7 s at
  // 32,005 points.
  {
    auto ring = HostCastle(16000);
    rows.push_back(
        {"host polygon, castle of upright teeth, 64,005 points", 64005 * 8, 1e-5, 256, [ring] {
           const auto made = PreparedPolygon(ring);
           REQUIRE(made->contourList().contour_count() == 1);
           const auto [first, last] = made->contourList().contour(0).Vertices();
           const auto fill = made->fillTriangles(Point2D(0, 0));
           CHECK(fill->filled);
           const double ring_area = TwiceRingArea(first, last);
           CHECK(std::abs(TwiceTriangleArea(fill->vertices, fill->indices) - ring_area) <
                 ring_area * 1e-3);
         }});
  }
  // Taps on a host polygon, on the main thread: GLU joined the polygon with the tap square for
  // each of three world copies (a tap on the 60,000-point comb took 5.6 s, on a 32,005-point
  // castle 2.6 s). The tap is answered from the polygon's contours, within a frame; the row's
  // time and memory take in making the polygon off the main thread too.
  struct Tapped {
    const char* what;
    int points;
    std::function<std::shared_ptr<KVTPath>()> ring;
  };
  const Tapped tapped[] = {
      {"tap on a host polygon, simple comb, 60,000 points", 60000, [] { return HostComb(60000); }},
      {"tap on a host polygon, castle of upright teeth, 64,005 points", 64005,
       [] { return HostCastle(16000); }},
  };
  for (const Tapped& shape : tapped) {
    rows.push_back({shape.what, shape.points * 8, 1e-5, 256, [ring = shape.ring] {
                      const auto [hit, main_thread] = TapPolygon(PreparedPolygon(ring()));
                      CHECK(hit);
                      CAPTURE(main_thread);
                      CHECK(main_thread <
                            (kvt_testing::SanitizerBuild() ? kSanitizerSlowdown : 1) * kFrame);
                    }});
  }
  // A contour list's normalising append of a ring crossing itself everywhere: it went to GLU with
  // no budget (26.6 s for this star). The same budget as every other way into GLU refuses it.
  {
    auto star = std::make_shared<std::vector<Point2D>>(StarLoop(1001));
    rows.push_back(
        {"contour list, star ring of 1,001 points appended normalised",
         1001 * 8,
         1e-5,
         256,
         [star] {
           kvtcore::vector::KVTContourList list;
           const int32_t start = 0;
           list.Append(star->data(), star->data() + star->size(), &start, &start + 1,
                       kvtcore::vector::kContourAppendNormalize);
           CHECK(list.contour_count() == 0);
         },
         {"Refused a polygon of 1001 points in 1 contours", "past the budget of 64 crossings"}});
  }

  // Decoded images: each caller passes the largest image it can use, checked from the header
  // before any pixel buffer is allocated. 8,000 x 8,000 pixels are 256 MB decoded.
  struct Png {
    const char* what;
    std::shared_ptr<const std::string> bytes;
  };
  const Png pngs[] = {
      {"lying header, 8,000 x 8,000 declared, 10 rows",
       std::make_shared<const std::string>(GreyPNG(8000, 10))},
      {"true image, 8,000 x 8,000", std::make_shared<const std::string>(GreyPNG(8000, 8000))},
  };
  for (const Png& png : pngs) {
    const auto bytes = png.bytes;
    const auto size = static_cast<int64_t>(bytes->size());
    rows.push_back(
        {std::string("raster feature or image tile, ") + png.what, size, 1e-5, 256, [bytes] {
           CHECK(kvtcore::renderer::ios::CreateFromCFData(
                     platform::foundation::Data::create(*bytes),
                     kvtcore::renderer::ios::kFormatConversionNone, true,
                     kvtcore::model::ColorMatrix(std::vector<float>{}),
                     kvtcore::renderer::ios::kMaxTileImageSide) == nullptr);
         }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 1024 pixels a side"};
    rows.push_back({std::string("style icon, ") + png.what, size, 1e-5, 256,
                    [bytes] { CHECK(StyleIconImage(*bytes) == nullptr); }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 1024 pixels a side"};
    rows.push_back({std::string("label icon, ") + png.what, size, 1e-5, 256,
                    [bytes] { CHECK(LabelIconImage(*bytes) == nullptr); }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 1024 pixels a side"};
    rows.push_back({std::string("server resource, ") + png.what, size, 1e-5, 256, [bytes] {
                      const auto resource = KVTServerResource::initWithURLString(
                          "https://resources.invalid/icon.png", nullptr, *bytes,
                          KVTServerResource::kImage, 0, 0);
                      CHECK(resource->image() == nullptr);
                    }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 4096 pixels a side"};
  }
  static_assert(kvtcore::renderer::ios::kMaxTileImageSide == 1024 &&
                platform::uikit::Image::kMaxIconSide == 1024);

  // Progressive JPEG whose last scan repeats: every few bytes walk the whole image again (396 KB
  // at 4,096 pixels took 19 s), at each caller's largest side.
  {
    const auto icon = std::make_shared<const std::string>(RepeatedScanJPEG(1024, 396 << 10));
    const auto large = std::make_shared<const std::string>(RepeatedScanJPEG(4096, 396 << 10));
    const auto tile = std::make_shared<const std::string>(RepeatedScanJPEG(4096, 8 << 20));
    const std::vector<std::string> icon_line = {"Refused a JPEG image of 1024 x 1024 pixels",
                                                "scan 7", "out of progression order"};
    const std::vector<std::string> large_line = {"Refused a JPEG image of 4096 x 4096 pixels",
                                                 "scan 7", "out of progression order"};
    rows.push_back({"style icon, progressive JPEG repeating its last scan, 396 KB",
                    static_cast<int64_t>(icon->size()), 1e-5, 256,
                    [icon] { CHECK(StyleIconImage(*icon) == nullptr); }, icon_line});
    rows.push_back({"label icon, progressive JPEG repeating its last scan, 396 KB",
                    static_cast<int64_t>(icon->size()), 1e-5, 256,
                    [icon] { CHECK(LabelIconImage(*icon) == nullptr); }, icon_line});
    rows.push_back({"server resource, progressive JPEG repeating its last scan, 396 KB",
                    static_cast<int64_t>(large->size()), 1e-5, 256,
                    [large] {
                      const auto resource = KVTServerResource::initWithURLString(
                          "https://resources.invalid/icon.jpg", nullptr, *large,
                          KVTServerResource::kImage, 0, 0);
                      CHECK(resource->image() == nullptr);
                    },
                    large_line});
    // Scans in progression order, each coefficient of a flat 4,096-pixel image in its own: 64
    // are drawn, each walking the whole image; 127 are refused at the bound, having walked it 100
    // times. A progressive image holds all its coefficients, 128 bytes a block, and its scans
    // must hold a bit a block: 1,024 bytes a byte, and 512 more for its grey picture.
    const std::vector<uint8_t> flat(size_t{4096} * 4096, 128);
    for (bool refine : {false, true}) {
      const auto bands = std::make_shared<const std::string>(
          platform::coregraphics::EncodeBandByBandJPEGForTest(flat, 4096, 4096, refine));
      rows.push_back({std::string("server resource, progressive JPEG of ") +
                          (refine ? "127" : "64") + " scans in order, 4,096 x 4,096",
                      static_cast<int64_t>(bands->size()), 1e-5, 1536, [bands, refine] {
                        const auto resource = KVTServerResource::initWithURLString(
                            "https://resources.invalid/icon.jpg", nullptr, *bands,
                            KVTServerResource::kImage, 0, 0);
                        CHECK((resource->image() == nullptr) == refine);
                      }});
      if (refine) {
        rows.back().logged = {"Refused a JPEG image of 4096 x 4096 pixels",
                              "past the bound of 100 scans"};
      }
    }
    rows.push_back({"panorama tile, progressive JPEG repeating its last scan, 8 MiB",
                    static_cast<int64_t>(tile->size()), 1e-5, 256,
                    [tile] {
                      CHECK(geo_imagery_viewer::platform_ios::DecodeImage(
                                *tile, geo_imagery_viewer::api::ColorSpaceUnspecified,
                                geo_imagery_viewer::pano::TileSpec::kMaxTileSide) == nullptr);
                    },
                    large_line});
  }

  // Images cut short, at the largest side a resource or a panorama tile may have: colour JPEGs
  // cut 16 bytes into their first scan and a PNG holding one row of the 4,096 its header
  // declares. Decoded from what was there, the progressive JPEG took 100 MB as a resource (167
  // MB and 0.88 s as a tile) and kept a flat picture, the baseline one 50 MB (117 MB and 0.84 s),
  // and the PNG was refused only once its 64 MiB of pixels were allocated.
  {
    struct Cut {
      const char* what;
      std::shared_ptr<const std::string> bytes;
      std::vector<std::string> logged;
    };
    const std::vector<std::string> cut_jpeg = {"Refused a JPEG image of 4096 x 4096 pixels",
                                               "end before its last scan does"};
    const Cut cuts[] = {
        {"progressive colour JPEG of 4,096 x 4,096 cut into its first scan, 251 bytes",
         std::make_shared<const std::string>(CutColourJPEG(4096, true)), cut_jpeg},
        {"baseline colour JPEG of 4,096 x 4,096 cut into its first scan, 639 bytes",
         std::make_shared<const std::string>(CutColourJPEG(4096, false)), cut_jpeg},
        {"PNG declaring 4,096 x 4,096 RGBA pixels in 96 bytes",
         std::make_shared<const std::string>(ShortRGBAPNG(4096)),
         {"Refused a PNG image of 4096 x 4096 pixels", "a byte inflates to at most 1032"}},
    };
    for (const Cut& cut : cuts) {
      const auto bytes = cut.bytes;
      const auto size = static_cast<int64_t>(bytes->size());
      rows.push_back({std::string("server resource, ") + cut.what, size, 1e-5, 256,
                      [bytes] {
                        const auto resource = KVTServerResource::initWithURLString(
                            "https://resources.invalid/icon", nullptr, *bytes,
                            KVTServerResource::kImage, 0, 0);
                        CHECK(resource->image() == nullptr);
                      },
                      cut.logged});
      rows.push_back({std::string("panorama tile, ") + cut.what, size, 1e-5, 256,
                      [bytes] {
                        CHECK(geo_imagery_viewer::platform_ios::DecodeImage(
                                  *bytes, geo_imagery_viewer::api::ColorSpaceUnspecified,
                                  geo_imagery_viewer::pano::TileSpec::kMaxTileSide) == nullptr);
                      },
                      cut.logged});
    }
  }
  static_assert(geo_imagery_viewer::pano::TileSpec::kMaxTileSide == 4096);

  // The panorama's semantic map: lossless WebP, 28 bytes declaring 16,384 x 16,384 pixels.
  rows.push_back({"panorama semantic map, 16,384 x 16,384 declared in 28 bytes", 28, 1e-5, 256, [] {
                    geo_imagery_viewer::api::PanoSemanticMap map;
                    map.set_data(std::string(
                        "RIFF\x14\0\0\0WEBPVP8L\x08\0\0\0\x2f\xff\xff\xff\x0f\0\0\0", 28));
                    CHECK_FALSE(geo_imagery_viewer::pano::SemanticMap(map).has_image());
                  }});
  rows.back().logged = {"semantic map of 16384 x 16384 pixels is past 2048 a side"};

  // The panorama's downloads: a gzip bomb, 256 MiB of zeros in about 268 KB on the wire,
  // stopped at the metadata's body bound. Without a bound it was delivered whole, with a peak
  // of 584 MB: far past this row's memory bound.
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  rows.push_back({"panorama download, gzip bomb of 256 MiB in 268 KB", 268435456 / 1000, 1e-5, 256,
                  [url = server->url() + "/fetch/gzip-bomb?size=268435456"] {
                    struct Outcome {
                      std::mutex mutex;
                      bool done = false;
                      std::shared_ptr<platform::foundation::Data> data;
                    };
                    auto outcome = std::make_shared<Outcome>();
                    const auto service = IVIOSNetworkService::initWithMetrics(nullptr, "");
                    service->requestForURLString(
                        url, [outcome](std::shared_ptr<platform::foundation::Data> data) {
                          std::lock_guard<std::mutex> lock(outcome->mutex);
                          outcome->done = true;
                          outcome->data = std::move(data);
                          platform::foundation::RunLoop::main()->wakeUp();
                        });
                    const bool done = platform::foundation::RunLoop::main()->runUntil(
                        [&] {
                          std::lock_guard<std::mutex> lock(outcome->mutex);
                          return outcome->done;
                        },
                        platform::foundation::Clock::now() + std::chrono::seconds(60));
                    REQUIRE(done);
                    std::lock_guard<std::mutex> lock(outcome->mutex);
                    CHECK(outcome->data == nullptr);
                  }});
  rows.back().logged = {"Refused the response of " + server->url() + "/fetch/gzip-bomb",
                        "passed the bound of 4194304 bytes"};

  // The panorama's metadata: a road name copied for every heading, a target's id for every
  // neighbour naming it. Without bounds the first peaked at 2.0 GB in 3.3 s and the second at
  // 96 MB (10,000 and 100,000 arrows, labels and links): a photo keeps a label a distinct
  // heading and an arrow, link and floor a distinct target, within their bounds.
  {
    const auto headings =
        std::make_shared<const std::string>(PanoramaReply(1, 22, 1, 100000, 10000));
    rows.push_back({"panorama reply, a 100 KB road name with 10,000 headings",
                    static_cast<int64_t>(headings->size()), 1e-5, 64,
                    [headings] { KeepPanoramaReply(*headings); }});
    rows.back().logged = {"Refused a panorama road label of 100000 bytes",
                          "past the bound of 256 bytes"};
    const auto neighbours =
        std::make_shared<const std::string>(PanoramaReply(1, 1000, 100000, 8, 1));
    rows.push_back({"panorama reply, 100,000 neighbours naming one target of a 1,000-byte id",
                    static_cast<int64_t>(neighbours->size()), 1e-5, 64,
                    [neighbours] { KeepPanoramaReply(*neighbours); }});
    // Neighbours spread over 32 targets, as many as a photo keeps: each kept, and each read of
    // an absent direction hint leaving an empty one behind, 834 KB peaked at 107 MB, past 64
    // bytes a byte. Held to that alone: the fixed allowance would let it through.
    const auto spread = std::make_shared<const std::string>(PanoramaReply(32, 1000, 200000, 8, 1));
    rows.push_back({"panorama reply, 200,000 neighbours naming 32 targets of 1,000-byte ids",
                    static_cast<int64_t>(spread->size()), 1e-5, 64,
                    [spread] { KeepPanoramaReply(*spread); }});
    rows.back().fixed_bytes = 0;
  }
  // The panorama's tiles: 4,096 x 4,096 pixels (64 MiB decoded) from 77 KB PNGs, offered for
  // every tile a view looking around a photo of 16 x 8 such tiles asks for. Counted by tiles,
  // the cache kept fifty of them (a 3.4 GB peak, 77 s); counted by bytes, it keeps fifty
  // 512-pixel tiles' worth, and a frame takes no more, so these tiles show their root alone.
  {
    auto gl = std::make_shared<kvtcore::renderer::GLTestContext>();
    const auto png = std::make_shared<const std::string>(PanoramaTilePNG(4096));
    constexpr int kOffered = 64;
    rows.push_back(
        {"panorama tiles, 4,096 x 4,096 from 77 KB PNGs, " + std::to_string(kOffered) + " offered",
         kOffered * static_cast<int64_t>(png->size()), 1e-5, 64, [gl, png] {
           auto device = pano_api::CreateOpenGLRenderingDevice();
           PanoramaPlatform platform(device.get(), [png](const pano_api::Tile&) {
             return geo_imagery_viewer::platform_ios::DecodeImage(
                 *png, pano_api::ColorSpaceUnspecified,
                 geo_imagery_viewer::pano::TileSpec::kMaxTileSide);
           });
           auto renderer = pano_api::Renderer::CreateRendererWithDefaults(&platform, false);
           renderer->OnSurfaceCreated();
           const pano_api::Photo photo = PyramidPhoto(65536, 32768, 4096);
           int status = -1;
           renderer->CreatePhoto(photo, std::make_unique<Prepared>(&status));
           renderer->Render(LookingAt(photo, 0, 0, 10), pano_api::RenderOptions());
           CHECK(status == 0);
           renderer->SetPhotos(pano_api::PhotoHandle{photo.id()});
           for (double pitch : {-35.0, -10.0, 10.0, 35.0}) {
             for (double heading = 0; heading < 360; heading += 22.5) {
               for (int frame = 0; frame < 2; ++frame) {
                 renderer->Render(LookingAt(photo, heading, pitch, 10), pano_api::RenderOptions());
               }
             }
           }
         }});
  }
  // The panorama's tile requests on a silent server: 2,000 frames looking around a zoomed photo
  // of 256-pixel tiles (32,768 at its finest zoom). Never withdrawn, 16,078 were left out; now
  // what a frame no longer selects is withdrawn, and no more than sixteen are out at once. The
  // input is the frames' cameras.
  {
    constexpr int kFrames = 2000;
    rows.push_back(
        {"panorama tile requests, 2,000 frames looking around on a silent server",
         kFrames * static_cast<int64_t>(sizeof(double) * 6), 1e-4, 256, [] {
           NoDevice device;
           PanoramaPlatform platform(&device, [](const pano_api::Tile& tile) {
             // The root only, so that the photo is shown at all.
             if (tile.zoom() != 0) return std::unique_ptr<pano_api::Image>();
             auto image = std::make_unique<pano_api::Image>();
             image->width = image->height = 1;
             image->pixels = {1, 2, 3, 255};
             return image;
           });
           auto renderer = pano_api::Renderer::CreateRendererWithDefaults(&platform, false);
           renderer->OnSurfaceCreated();
           const pano_api::Photo photo = PyramidPhoto(65536, 32768, 256);
           int status = -1;
           renderer->CreatePhoto(photo, std::make_unique<Prepared>(&status));
           renderer->Render(LookingAt(photo, 0, 0, 10), pano_api::RenderOptions());
           CHECK(status == 0);
           renderer->SetPhotos(pano_api::PhotoHandle{photo.id()});
           int most = 0;
           for (int frame = 0; frame < kFrames; ++frame) {
             const double heading = std::fmod(frame * 3.7, 360);
             const double pitch = 40 * std::sin(frame * 0.01);
             renderer->Render(LookingAt(photo, heading, pitch, 10), pano_api::RenderOptions());
             most = std::max(most, platform.Outstanding());
           }
           CHECK(most <= geo_imagery_viewer::core::kMaxTileRequestsInFlight);
         }});
  }

  // Refusals are logged; the test keeps them off standard error.
  platform::oslog::ScopedCapture log;
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  const bool sanitized = kvt_testing::SanitizerBuild();
  for (const Row& row : rows) {
    CAPTURE(row.what);
    log.clear();
    {
      std::lock_guard<std::mutex> lock(reports_mutex);
      reports.clear();
    }
    const auto use = kvt_testing::MeasureResourceUse(row.run);
    if (!row.logged.empty()) {
      std::vector<std::string> lines = log.messages();
      {
        std::lock_guard<std::mutex> lock(reports_mutex);
        lines.insert(lines.end(), reports.begin(), reports.end());
      }
      CAPTURE(lines);
      CHECK(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::all_of(row.logged.begin(), row.logged.end(), [&](const std::string& part) {
          return line.find(part) != std::string::npos;
        });
      }));
    }
    const double seconds =
        kFixedSeconds + row.seconds_per_byte * static_cast<double>(row.input_bytes);
    CHECK(use.cpu_seconds < (sanitized ? seconds * kSanitizerSlowdown : seconds));
    if (!sanitized && use.peak_growth_bytes >= 0) {
      CHECK(use.peak_growth_bytes < row.fixed_bytes + row.memory_per_byte * row.input_bytes);
    }
  }
  KVTx_base::SetReportHooks({});
}

}  // namespace kvt_hostile_input_test

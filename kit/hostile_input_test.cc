// Outside input at each place it enters the kit, in its worst known shape, held to a bound
// stated as a multiple of its size: processor time and peak memory growth. One row per entry
// point and shape; each row also says what must come of the input (refused, or drawn whole).
//
// Sizes count the input as the kit holds it once decoded (a vertex or point is 8 bytes). A
// row's bound is kFixedSeconds plus its per-byte time, and kFixedBytes plus its per-byte
// memory; builds with a sanitizer run slower by up to kSanitizerSlowdown and raise memory
// peaks with their shadow, so only time is held there.

#include "Vector/markup/KVTPolygon2D.h"
#include "base/report_error.h"
#include "geo/imagery/viewer/internal/pano/maps.h"
#include "model/geometry/point2d.h"
#include "model/tile/glu_tessellator.h"
#include "panorama/services/network_service.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/image.h"
#include "renderer/ios/images/create_from_cf_data.h"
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
// every edge at once.
std::vector<Point2D> CollinearZigzag(int n) {
  std::vector<Point2D> loop;
  for (int i = 0; i < n - 2; ++i) loop.emplace_back(i % 2 == 1 ? 1000000 : 0, i);
  loop.emplace_back(-1, n - 3);
  loop.emplace_back(-1, 0);
  return loop;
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
  return {tessellator.GivenUpLoopCount() == 1, !indices.empty() && area == TwiceArea(loop)};
}

// Host polygons report from the thread that makes them.
std::mutex reports_mutex;
std::vector<std::string> reports;
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  std::lock_guard<std::mutex> lock(reports_mutex);
  reports.push_back(message);
  return true;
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
                          "past the budget of 64 self-crossings a ring"};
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
    rows.push_back(
        {std::string("style, label or icon layer icon, ") + png.what, size, 1e-5, 256, [bytes] {
           CHECK(platform::uikit::Image::imageWithData(
                     *bytes, 1, platform::uikit::Image::kMaxIconSide) == nullptr);
         }});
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
      CHECK(use.peak_growth_bytes < kFixedBytes + row.memory_per_byte * row.input_bytes);
    }
  }
  KVTx_base::SetReportHooks({});
}

}  // namespace kvt_hostile_input_test

// What a host pays for a huge shape that keeps changing, through Mesa's no-op driver on GL and
// on Metal, each row in a child process of its own, its frames paced at 60 a second of wall time
// as a host's display shows them:
// - a 1,000,000-point polygon's stroke width (3 to 5) and fill colour changed, animated by its
//   layer, against its first drawing: the CPU of every thread, and how far the peak of resident
//   memory rose (goal: at most 2x each);
// - a 200,000-point polygon whose path the host sets 100 times a second for 3 s: how long after
//   the last call its final path is drawn (goal: a second), and the CPU of every thread the
//   process spends once the polygon is removed and released right after a storm of 1 s, until
//   it is idle (goal: a frame's 16 ms; the frames that find the process idle are in it), beside
//   the same removal of the polygon drawn and left alone;
// - a 1,000,000-point line, a ring one degree across (smooth: its vertices weigh about the same,
//   most of them tied) or a random walk over four degrees (every scale of detail), on Metal
//   against GL: the CPU of every thread from setMap until it is drawn, and the process's peak
//   memory (goal: at most 2x GL's each; the best of three children). On Metal the line is the
//   multi-zoom lines instance's, which simplifies the whole line and keeps what it removed to
//   put back; GL's line instance simplifies it afresh for the zoom it is built at and keeps
//   nothing of that. Where Metal's time goes for the ring (a profile of its child): the
//   simplifier about 40% (a fifth of that building it: its vertices' memory, their distances
//   along the line, their first weights; the rest its removals, waiting for vertices far apart),
//   the kernel faulting in and clearing fresh memory about a quarter, turning the host's
//   coordinates into the line about a sixth (as on GL, but for the line's length and zooms,
//   which Metal's instance reads), the rest the frames and the strokes.
// docs/BENCHMARKS.md gives today's figures.

#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/overlays/markup_behavior.h"
#include "platform/uikit/color.h"
#include "sdk/api/mapview/bench/map_view_bench_util.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTPath.h"
#include "testing/resource_use.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>

namespace kvt_map_view_bench {

namespace {

using Clock = std::chrono::steady_clock;
using platform::uikit::Color;

// A ring of `n` points around (51, -1), `radius` degrees across.
std::shared_ptr<KVTPath> HugeRing(int n, double radius = 1) {
  std::vector<KVTPath::Coordinate> coords;
  coords.reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * M_PI * k / n;
    coords.push_back({51 + radius * std::sin(angle), -1 + radius * std::cos(angle)});
  }
  return KVTPath::pathWithVector(std::move(coords));
}

// A shown map view through the kit's own resources, on the back end asked for, over the rings.
class HugeShapeMap {
 public:
  explicit HugeShapeMap(bool metal) : f_(KitResourceCache(metal)) {
    view_ = f_.shownView();
    REQUIRE(view_->isMetalActive() == metal);
    view_->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7));
    f_.frames(2);
  }

  const std::shared_ptr<KVTMapView>& view() const { return view_; }

  // One frame, at the display's pace.
  void frame() {
    next_ += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next_);
    f_.frames(1);
  }
  // Frames until `done`, for at most two minutes.
  bool framesUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    next_ = Clock::now();
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      frame();
    }
    return true;
  }
  // Frames until the process's threads have been idle for a quarter of a second (under a tenth
  // of a core), the frames' own CPU included.
  void frameUntilIdle() {
    constexpr double kWindow = 0.25;
    double cpu = ProcessCpuSeconds();
    auto start = Clock::now();
    framesUntil([&] {
      if (std::chrono::duration<double>(Clock::now() - start).count() < kWindow) return false;
      const double now = ProcessCpuSeconds();
      const bool idle = now - cpu < kWindow / 10;
      cpu = now;
      start = Clock::now();
      return idle;
    });
  }
  // Whether the map holds exactly one item, drawn with at least `entities` entities.
  bool drawnWhole(size_t entities) const {
    const auto instances = view_->markupProvider()->behavior()->GetInstances();
    return instances.size() == 1 && instances[0]->GetEntitiesForTesting().size() >= entities;
  }

 private:
  kvt_map_view_testing::MapViewServices f_;
  std::shared_ptr<KVTMapView> view_;
  Clock::time_point next_ = Clock::now();
};

std::shared_ptr<KVTPolygon> HugePolygon(int points) {
  auto polygon = KVTPolygon::polygonWithPath(HugeRing(points));
  polygon->setFillColor(Color::colorWithRed(1, 0, 0, 1));
  polygon->setStrokeColor(Color::colorWithRed(0, 0, 1, 1));
  polygon->setStrokeWidth(3);
  return polygon;
}

// A polygon's entities once drawn whole (at least): its fill in pieces of at most 65,535
// vertices, with its outline.
size_t EntitiesOf(int points) {
  return 1 + static_cast<size_t>(points) / 65536 + 1;
}

// What a row measured, in its own child.
struct HugeMeasure {
  kvt_testing::ResourceUse first;
  kvt_testing::ResourceUse change;
  double seconds_after_last_call = 0;
  double cpu_after_removal = 0;
  double cpu_after_quiet_removal = 0;
};

void WriteHugeMeasure(const HugeMeasure& m) {
  const char* path = std::getenv("KVT_BUSY_ROW_FILE");
  REQUIRE(path != nullptr);
  FILE* out = std::fopen(path, "w");
  REQUIRE(out != nullptr);
  std::fprintf(out, "%.9f %lld %.9f %lld %.9f %.9f %.9f\n", m.first.cpu_seconds,
               static_cast<long long>(m.first.peak_growth_bytes), m.change.cpu_seconds,
               static_cast<long long>(m.change.peak_growth_bytes), m.seconds_after_last_call,
               m.cpu_after_removal, m.cpu_after_quiet_removal);
  std::fclose(out);
}

HugeMeasure ReadHugeMeasure(const std::string& path) {
  HugeMeasure m;
  FILE* in = std::fopen(path.c_str(), "r");
  REQUIRE(in != nullptr);
  long long first_peak = 0, change_peak = 0;
  const int read = std::fscanf(
      in, "%lf %lld %lf %lld %lf %lf %lf", &m.first.cpu_seconds, &first_peak, &m.change.cpu_seconds,
      &change_peak, &m.seconds_after_last_call, &m.cpu_after_removal, &m.cpu_after_quiet_removal);
  std::fclose(in);
  std::remove(path.c_str());
  REQUIRE(read == 7);
  m.first.peak_growth_bytes = first_peak;
  m.change.peak_growth_bytes = change_peak;
  return m;
}

HugeMeasure MeasureHugeInChild(const std::string& name, bool metal, const char* row) {
  static int children = 0;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("kvt_map_view_huge_" + std::to_string(getpid()) + "_" + std::to_string(++children));
  std::vector<std::string> variables = {std::string("KVT_HUGE_ROW=") + row,
                                        "KVT_BUSY_ROW_FILE=" + file.string(),
                                        std::string("KVT_HUGE_METAL=") + (metal ? "1" : "0")};
  if (metal) variables.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
  REQUIRE(RunWithNoOpDriver(name, variables) == 0);
  return ReadHugeMeasure(file.string());
}

// The million-point polygon's first drawing, then its width and fill colour changed.
HugeMeasure StyleChange(bool metal) {
  constexpr int kPoints = 1000000;
  HugeShapeMap map(metal);
  auto polygon = HugePolygon(kPoints);
  HugeMeasure m;
  m.first = kvt_testing::MeasureResourceUse([&] {
    polygon->setMap(map.view());
    REQUIRE(map.framesUntil([&] { return map.drawnWhole(EntitiesOf(kPoints)); }));
    map.frameUntilIdle();
  });
  m.change = kvt_testing::MeasureResourceUse([&] {
    polygon->setStrokeWidth(5);
    polygon->setFillColor(Color::colorWithRed(0, 1, 0, 1));
    REQUIRE(map.framesUntil([&] { return !polygon->layer()->hasAnimations(); }));
    map.frame();
    map.frame();
    REQUIRE(map.framesUntil([&] { return map.drawnWhole(EntitiesOf(kPoints)); }));
    map.frameUntilIdle();
  });
  return m;
}

// The 200,000-point polygon's path set 100 times a second for `seconds`, its rings a little
// wider each time, at the display's pace.
void Storm(HugeShapeMap& map, KVTPolygon& polygon, int points, double seconds) {
  const int calls = static_cast<int>(seconds * 100);
  const auto start = Clock::now();
  auto next_frame = start;
  for (int i = 1; i <= calls; ++i) {
    const auto call_at = start + std::chrono::milliseconds(10 * i);
    while (next_frame + std::chrono::microseconds(16667) <= call_at) {
      next_frame += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next_frame);
      map.frame();
    }
    std::this_thread::sleep_until(call_at);
    polygon.setPath(HugeRing(points, 1 + i * 1e-4));
  }
}

HugeMeasure PathStorm(bool metal) {
  constexpr int kPoints = 200000;
  HugeShapeMap map(metal);
  auto polygon = HugePolygon(kPoints);
  polygon->setMap(map.view());
  REQUIRE(map.framesUntil([&] { return map.drawnWhole(EntitiesOf(kPoints)); }));
  map.frameUntilIdle();
  HugeMeasure m;
  Storm(map, *polygon, kPoints, 3);
  const auto last_call = Clock::now();
  REQUIRE(map.framesUntil([&] {
    return polygon->preparedPolygon2D() != nullptr && map.drawnWhole(EntitiesOf(kPoints));
  }));
  m.seconds_after_last_call = std::chrono::duration<double>(Clock::now() - last_call).count();
  map.frameUntilIdle();

  Storm(map, *polygon, kPoints, 1);
  const double removed = ProcessCpuSeconds();
  polygon->setMap(nullptr);
  polygon.reset();
  map.frameUntilIdle();
  m.cpu_after_removal = ProcessCpuSeconds() - removed;
  // The same removal of the polygon drawn and left alone.
  auto again = HugePolygon(kPoints);
  m.first = kvt_testing::MeasureResourceUse([&] {
    again->setMap(map.view());
    REQUIRE(map.framesUntil([&] { return map.drawnWhole(EntitiesOf(kPoints)); }));
    map.frameUntilIdle();
  });
  const double quiet = ProcessCpuSeconds();
  again->setMap(nullptr);
  again.reset();
  map.frameUntilIdle();
  m.cpu_after_quiet_removal = ProcessCpuSeconds() - quiet;
  return m;
}

// A walk of a million random steps around (51, -1), scaled to four degrees, the same on every run.
std::shared_ptr<KVTPath> HugeWalk() {
  constexpr int kPoints = 1000000;
  std::vector<KVTPath::Coordinate> coords;
  coords.reserve(kPoints);
  uint32_t state = 20240601;
  const auto step = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / (1u << 24) - 0.5;
  };
  double x = 0, y = 0, min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  std::vector<std::pair<double, double>> walked;
  walked.reserve(kPoints);
  for (int k = 0; k < kPoints; ++k) {
    walked.emplace_back(x, y);
    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    x += step();
    y += step();
  }
  const double scale = 4 / std::max(max_x - min_x, max_y - min_y);
  for (const auto& [wx, wy] : walked) {
    coords.push_back({49 + (wy - min_y) * scale, -3 + (wx - min_x) * scale});
  }
  return KVTPath::pathWithVector(std::move(coords));
}

struct LineRow {
  const char* name;
  bool metal;
  bool walk;
};
const LineRow kLineRows[] = {
    {"GL: a ring of 1,000,000 points", false, false},
    {"Metal: a ring of 1,000,000 points", true, false},
    {"GL: a random walk of 1,000,000 points over 4 degrees", false, true},
    {"Metal: a random walk of 1,000,000 points over 4 degrees", true, true},
};
constexpr size_t kLineRowCount = sizeof(kLineRows) / sizeof(kLineRows[0]);
// Children each line row is measured in, its best kept.
constexpr int kLineChildren = 3;

// The line's CPU from setMap until it is drawn, with the frames a host draws meanwhile, and the
// process's peak.
NoOpMeasure DrawLine(const LineRow& row) {
  HugeShapeMap map(row.metal);
  auto line = KVTPolyline::polylineWithPath(row.walk ? HugeWalk() : HugeRing(1000000));
  line->setStrokeWidth(3);
  NoOpMeasure m;
  const double start = ProcessCpuSeconds();
  const auto began = Clock::now();
  line->setMap(map.view());
  REQUIRE(map.framesUntil([&] { return line->overlayID() != 0 && map.drawnWhole(1); }));
  map.frame();
  m.cpu_seconds = ProcessCpuSeconds() - start;
  m.peak_bytes = PeakResidentBytes();
  std::printf("%s: drawn %.2f s after setMap\n", row.name,
              std::chrono::duration<double>(Clock::now() - began).count());
  return m;
}

}  // namespace

TEST_CASE("huge shapes that change with the no-op driver") {
  constexpr char kName[] = "huge shapes that change with the no-op driver";
  if (NoOpDriverRequested()) {
    const char* row = std::getenv("KVT_HUGE_ROW");
    if (row == nullptr) return;
    kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
    const bool metal = std::string(std::getenv("KVT_HUGE_METAL")) == "1";
    WriteHugeMeasure(std::string(row) == "style" ? StyleChange(metal) : PathStorm(metal));
    return;
  }
  for (const bool metal : {false, true}) {
    const char* back_end = metal ? "Metal" : "GL";
    const HugeMeasure style = MeasureHugeInChild(kName, metal, "style");
    std::printf("no-op driver: %s: a 1,000,000-point polygon: first drawing %.2f s of CPU, peak "
                "+%.0f MB; width 3 to 5 and a new fill colour, animated: %.2f s of CPU, peak "
                "+%.0f MB\n",
                back_end, style.first.cpu_seconds, style.first.peak_growth_bytes / 1e6,
                style.change.cpu_seconds, style.change.peak_growth_bytes / 1e6);
    // clang-format off
    // bench-goals: {back_end}=GL
    // bench-goals: {back_end}=Metal
    // clang-format on
    kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: ") + back_end +
                           ": a 1,000,000-point polygon's width and fill colour changed, "
                           "animated (CPU of every thread)",
                       "its first drawing", kvt::bench::Goal::Within(2), style.change.cpu_seconds,
                       style.first.cpu_seconds);
    // clang-format off
    // bench-goals: {back_end}=GL
    // bench-goals: {back_end}=Metal
    // clang-format on
    kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: ") + back_end +
                           ": a 1,000,000-point polygon's width and fill colour changed, "
                           "animated (peak memory's growth)",
                       "its first drawing", kvt::bench::Goal::Within(2),
                       static_cast<double>(style.change.peak_growth_bytes),
                       static_cast<double>(style.first.peak_growth_bytes));

    const HugeMeasure storm = MeasureHugeInChild(kName, metal, "storm");
    std::printf("no-op driver: %s: a 200,000-point polygon's path set 100 times a second for "
                "3 s: drawn %.2f s after the last call; removed after a storm of 1 s: %.3f s of "
                "CPU until idle (removed when left alone: %.3f s; first drawing: %.2f s)\n",
                back_end, storm.seconds_after_last_call, storm.cpu_after_removal,
                storm.cpu_after_quiet_removal, storm.first.cpu_seconds);
    // clang-format off
    // bench-goals: {back_end}=GL
    // bench-goals: {back_end}=Metal
    // clang-format on
    kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: ") + back_end +
                           ": a 200,000-point polygon's path set 100 times a second, its final "
                           "path drawn after the last call",
                       "a second", kvt::bench::Goal::Within(1), storm.seconds_after_last_call, 1);
    // clang-format off
    // bench-goals: {back_end}=GL
    // bench-goals: {back_end}=Metal
    // clang-format on
    kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: ") + back_end +
                           ": a 200,000-point polygon removed after a storm of paths, CPU of "
                           "every thread until the process is idle",
                       "a frame's 16 ms of CPU", kvt::bench::Goal::Within(1),
                       storm.cpu_after_removal, 0.016);
  }
}

TEST_CASE("a line of a million points drawn on GL and on Metal") {
  constexpr char kName[] = "a line of a million points drawn on GL and on Metal";
  if (!NoOpDriverRequested()) {
    NoOpMeasure best[kLineRowCount];
    for (size_t row = 0; row < kLineRowCount; ++row) {
      for (int child = 0; child < kLineChildren; ++child) {
        std::vector<std::string> variables = {"KVT_HUGE_LINE_ROW=" + std::to_string(row)};
        if (kLineRows[row].metal) {
          variables.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
        }
        const NoOpMeasure m = MeasureInChild(kName, true, variables);
        if (child == 0 || m.cpu_seconds < best[row].cpu_seconds) {
          best[row].cpu_seconds = m.cpu_seconds;
        }
        if (child == 0 || m.peak_bytes < best[row].peak_bytes) best[row].peak_bytes = m.peak_bytes;
      }
      std::printf("no-op driver: %s: %.1f ms of CPU from setMap until drawn, peak %.1f MB\n",
                  kLineRows[row].name, best[row].cpu_seconds * 1e3, best[row].peak_bytes / 1e6);
    }
    // clang-format off
    // bench-goals: {kLineRows[row].name}=Metal: a ring of 1,000,000 points
    // bench-goals: {kLineRows[row].name}=Metal: a random walk of 1,000,000 points over 4 degrees
    // clang-format on
    for (const size_t row : {1, 3}) {
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: CPU from setMap until drawn, ") +
              kLineRows[row].name,
          "the same line on GL", kvt::bench::Goal::Within(2), best[row].cpu_seconds,
          best[row - 1].cpu_seconds);
    }
    // clang-format off
    // bench-goals: {kLineRows[row].name}=Metal: a ring of 1,000,000 points
    // bench-goals: {kLineRows[row].name}=Metal: a random walk of 1,000,000 points over 4 degrees
    // clang-format on
    for (const size_t row : {1, 3}) {
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: peak memory, ") + kLineRows[row].name,
          "the same line on GL", kvt::bench::Goal::Within(2),
          static_cast<double>(best[row].peak_bytes), static_cast<double>(best[row - 1].peak_bytes));
    }
    return;
  }
  const char* only = std::getenv("KVT_HUGE_LINE_ROW");
  if (only == nullptr) return;
  const size_t index = static_cast<size_t>(std::atoi(only));
  REQUIRE(index < kLineRowCount);
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  WriteMeasure(DrawLine(kLineRows[index]));
}

}  // namespace kvt_map_view_bench

// The host's overlays on a shown map view: what reaches the markup and stickers providers, how
// taps resolve back to the host's objects, clear() and marker dragging. Each scenario runs in a
// fresh run of the test binary.

#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/overlays/markup_behavior.h"
#include "Vector/overlays/markup_polygon_instance.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "Vector/stickers/sticker_behavior.h"
#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "base/report_error.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/color.h"
#include "platform/uikit/gesture_long_press.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTGroundOverlay.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/overlays/background_shape_making.h"
#include "sdk/api/overlays/recording_map_for_test.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/api/values/KVTStrokeStyle.h"
#include "testing/resource_use.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kvt_map_view_overlays_test {

using kvt_map_view_testing::InFreshProcess;
using platform::uikit::Color;

// Hears overlay taps and marker drags as lines of a log.
class OverlayRecorder : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kMapViewDidTapOverlay || method == Method::kMapViewDidBeginDraggingMarker ||
           method == Method::kMapViewDidDragMarker || method == Method::kMapViewDidEndDraggingMarker;
  }
  void mapViewDidTapOverlay(KVTMapView&, const OverlayRef& overlay) override {
    tapped.push_back(overlay);
  }
  void mapViewDidBeginDraggingMarker(KVTMapView&, const OverlayRef&) override {
    log.push_back("begin");
  }
  void mapViewDidDragMarker(KVTMapView&, const OverlayRef&) override { log.push_back("drag"); }
  void mapViewDidEndDraggingMarker(KVTMapView&, const OverlayRef&) override {
    log.push_back("end");
  }
  std::vector<OverlayRef> tapped;
  std::vector<std::string> log;
};

// The markup items the renderer holds after the queued changes were applied.
std::set<uint64_t> MarkupItems(KVTMapView& view) {
  std::set<uint64_t> ids;
  for (const auto& instance : view.markupProvider()->behavior()->GetInstances()) {
    ids.insert(instance->item_id());
  }
  return ids;
}

int Count(const std::vector<int32_t>& types, int32_t type) {
  return static_cast<int>(std::count(types.begin(), types.end(), type));
}

constexpr char kCircleTest[] =
    "a circle draws as its polygon's item whose taps name the circle; removal drops the item";
TEST_CASE(kCircleTest) {
  InFreshProcess(kCircleTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto recorder = std::make_shared<OverlayRecorder>();
    view->setDelegate(recorder);

    auto circle = KVTCircle::circleWithPosition({51.1789, -1.8264}, 50'000);
    circle->setFillColor(Color::colorWithRed(1, 0, 0, 1));
    circle->setTappable(true);
    circle->setMap(view);
    const uint64_t item = circle->polygon()->overlayID();
    REQUIRE(item != 0);
    CHECK(view->managesOverlay(circle->polygon()));
    f.frames(2);
    CHECK(MarkupItems(*view).contains(item));

    view->markupProvider()->itemTapped(item);
    REQUIRE(recorder->tapped.size() == 1);
    CHECK(recorder->tapped[0] == std::static_pointer_cast<KVTOverlay>(circle));

    circle->setMap(nullptr);
    CHECK(circle->polygon()->overlayID() == 0);
    CHECK_FALSE(view->managesOverlay(circle->polygon()));
    f.frames(2);
    CHECK_FALSE(MarkupItems(*view).contains(item));
    // The removed item no longer answers taps.
    view->markupProvider()->itemTapped(item);
    CHECK(recorder->tapped.size() == 1);

    const auto types = f.eventTypes();
    CHECK(Count(types, 400) == 1);
    CHECK(Count(types, 401) == 1);
  });
}

// A ring of `n` points around (51, -1), one degree across; with `step` > 1 each point joins
// the one `step` further round, which for n / 2 makes a star that crosses itself ~n^2/4 times.
std::shared_ptr<KVTPath> Ring(int n, int step = 1, double radius = 1) {
  std::vector<KVTPath::Coordinate> coords;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * M_PI * static_cast<double>(static_cast<int64_t>(k) * step % n) / n;
    coords.push_back({51 + radius * std::sin(angle), -1 + radius * std::cos(angle)});
  }
  return KVTPath::pathWithVector(std::move(coords));
}

std::mutex reports_mutex;
std::vector<std::string> reports;
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  std::lock_guard<std::mutex> lock(reports_mutex);
  reports.push_back(message);
  return true;
}
size_t ReportCount() {
  std::lock_guard<std::mutex> lock(reports_mutex);
  return reports.size();
}

constexpr char kLargePolygonTest[] =
    "a large host polygon is made off the main thread: shown when ready, newest shape wins, "
    "nothing shown once removed";
TEST_CASE(kLargePolygonTest) {
  InFreshProcess(kLargePolygonTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    KVTx_base::SetReportHooks({&CaptureReport, nullptr});
    // The main thread may spend a frame's time; builds with a sanitizer run slower.
    const double frame = (kvt_testing::SanitizerBuild() ? 5.0 : 1.0) / 60;
    // Frames until `done`, none of them holding the main thread longer than a frame.
    const auto framesUntil = [&](const std::function<bool()>& done) {
      return f.framesUntil([&] {
        CHECK(kvt_testing::ThreadCpuSeconds([&] { f.frames(1); }) < frame);
        return done();
      });
    };
    const int n = 10000;
    static_assert(static_cast<size_t>(n) > KVTPolygon::kPointsMadeAtOnce);

    auto polygon = KVTPolygon::polygonWithPath(Ring(n));
    polygon->setFillColor(Color::colorWithRed(1, 0, 0, 1));
    CHECK(kvt_testing::ThreadCpuSeconds([&] { polygon->setMap(view); }) < frame);
    CHECK(view->managesOverlay(polygon));
    CHECK(polygon->overlayID() == 0);  // not ready yet
    REQUIRE(framesUntil([&] { return polygon->overlayID() != 0; }));
    const uint64_t item = polygon->overlayID();
    f.frames(2);
    CHECK(MarkupItems(*view) == std::set<uint64_t>{item});

    // Two changes while the first is being made: the old shape shows until the newest is
    // ready, and only the newest is kept.
    polygon->setPath(Ring(n, 1, 0.5));
    polygon->setPath(Ring(n, 1, 2));
    f.frames(1);
    CHECK(MarkupItems(*view) == std::set<uint64_t>{item});
    const auto newest = KVTPolygon::polygonWithPath(Ring(n, 1, 2))->polygon2D();
    REQUIRE(framesUntil([&] {
      const auto shown = polygon->preparedPolygon2D();
      return shown != nullptr &&
             shown->contourList().vertices() == newest->contourList().vertices();
    }));
    f.frames(2);
    CHECK(polygon->overlayID() == item);
    CHECK(MarkupItems(*view) == std::set<uint64_t>{item});

    // Removed while its new shape is being made: nothing comes back when the work ends.
    polygon->setPath(Ring(n, 1, 0.25));
    polygon->setMap(nullptr);
    // The removal cancelled that work: asking again off the map starts it anew.
    REQUIRE(framesUntil([&] { return polygon->preparedPolygon2D() != nullptr; }));
    f.frames(2);
    CHECK(MarkupItems(*view).empty());
    CHECK_FALSE(view->managesOverlay(polygon));

    // A star that crosses itself ~n^2/4 times is refused off the main thread, with a report.
    auto star = KVTPolygon::polygonWithPath(Ring(n + 1, n / 2));
    CHECK(kvt_testing::ThreadCpuSeconds([&] { star->setMap(view); }) < frame);
    REQUIRE(framesUntil([&] { return ReportCount() > 0; }));
    f.frames(2);
    CHECK(star->overlayID() == 0);
    CHECK(MarkupItems(*view).empty());
    KVTx_base::SetReportHooks({});
    REQUIRE(ReportCount() == 1);
    CHECK(reports[0].find("10001 points") != std::string::npos);
  });
}

constexpr char kLargePolylineTest[] =
    "a large host polyline is made off the main thread: shown when ready, newest path wins, "
    "nothing shown once removed";
TEST_CASE(kLargePolylineTest) {
  // On GL and on a map whose polylines are Metal's lines.
  for (const bool metal : {false, true}) {
    InFreshProcess(kLargePolylineTest, metal ? 2 : 1, [metal] {
      kvt_map_view_testing::MapViewServices f(metal);
      auto view = f.shownView();
      const double frame = (kvt_testing::SanitizerBuild() ? 5.0 : 1.0) / 60;
      const int n = 100000;
      static_assert(static_cast<size_t>(n) > KVTPolyline::kPointsMadeAtOnce);

      auto line = KVTPolyline::polylineWithPath(Ring(n));
      CHECK(kvt_testing::ThreadCpuSeconds([&] { line->setMap(view); }) < frame);
      CHECK(view->managesOverlay(line));
      CHECK(line->overlayID() == 0);  // not ready yet
      REQUIRE(f.framesUntil([&] { return line->overlayID() != 0; }));
      const uint64_t item = line->overlayID();
      f.frames(2);
      CHECK(MarkupItems(*view) == std::set<uint64_t>{item});

      // Two paths while the first is being made: the old line shows until the newest is ready.
      line->setPath(Ring(n + 1));
      line->setPath(Ring(n + 2));
      f.frames(1);
      CHECK(MarkupItems(*view) == std::set<uint64_t>{item});
      REQUIRE(f.framesUntil([&] {
        const auto shown = line->preparedDrawing();
        return shown != nullptr && shown->points.size() == static_cast<size_t>(n + 2);
      }));
      f.frames(2);
      CHECK(line->overlayID() == item);
      CHECK(MarkupItems(*view) == std::set<uint64_t>{item});

      // Removed while its new path is being made: nothing comes back when the work ends. The
      // removal cancelled that work: asking again off the map starts it anew.
      line->setPath(Ring(n + 3));
      line->setMap(nullptr);
      REQUIRE(f.framesUntil([&] { return line->preparedDrawing() != nullptr; }));
      f.frames(2);
      CHECK(MarkupItems(*view).empty());
      CHECK_FALSE(view->managesOverlay(line));
    });
  }
}

constexpr char kPathStormTest[] =
    "a large shape whose path is set many times a second makes only its newest path, and no work "
    "goes on for it once it has left the map";
TEST_CASE(kPathStormTest) {
  InFreshProcess(kPathStormTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    using kvtsdk::BackgroundShapeMaking;
    const auto counts = [] { return BackgroundShapeMaking::countsSoFar(); };
    // Frames until every making begun has ended, and `done` holds.
    const auto settle = [&](const std::function<bool()>& done) {
      return f.framesUntil([&] {
        const BackgroundShapeMaking::Counts now = counts();
        return now.begun == now.ended && done();
      });
    };
    const int n = 100000;
    static_assert(static_cast<size_t>(n) > KVTPolygon::kPointsMadeAtOnce);
    static_assert(static_cast<size_t>(n) > KVTPolyline::kPointsMadeAtOnce);
    // The path of a call of the storm: the ring a little wider each time.
    const auto path = [&](int call) { return Ring(n, 1, 1 + call * 1e-3); };
    struct Case {
      const char* what;
      std::function<std::shared_ptr<KVTOverlay>()> make;
      std::function<void(KVTOverlay&, int call)> setPath;
      // Whether what the shape has made is its path of `call`; the answer is made first.
      std::function<std::function<bool()>(KVTOverlay&, int call)> made;
    };
    const Case cases[] = {
        {"polygon",
         [&] {
           auto polygon = KVTPolygon::polygonWithPath(path(0));
           polygon->setFillColor(Color::colorWithRed(1, 0, 0, 1));
           return std::static_pointer_cast<KVTOverlay>(polygon);
         },
         [&](KVTOverlay& shape, int call) { static_cast<KVTPolygon&>(shape).setPath(path(call)); },
         [&](KVTOverlay& shape, int call) -> std::function<bool()> {
           auto& polygon = static_cast<KVTPolygon&>(shape);
           const std::shared_ptr<KVTPolygon2D> newest =
               KVTPolygon::polygonWithPath(path(call))->polygon2D();
           return [&polygon, newest] {
             const auto made = polygon.preparedPolygon2D();
             return made != nullptr &&
                    made->contourList().vertices() == newest->contourList().vertices();
           };
         }},
        {"polyline",
         [&] {
           return std::static_pointer_cast<KVTOverlay>(KVTPolyline::polylineWithPath(path(0)));
         },
         [&](KVTOverlay& shape, int call) { static_cast<KVTPolyline&>(shape).setPath(path(call)); },
         [&](KVTOverlay& shape, int call) -> std::function<bool()> {
           auto& line = static_cast<KVTPolyline&>(shape);
           const std::vector<kvtcore::model::Point2D> newest =
               KVTPolyline::polylineWithPath(path(call))->points();
           return [&line, newest] {
             const auto made = line.preparedDrawing();
             return made != nullptr && made->points == newest;
           };
         }},
    };
    // Two calls a frame, 120 a second of the map's clock.
    constexpr int kCalls = 40;
    for (const Case& c : cases) {
      CAPTURE(std::string(c.what));
      std::shared_ptr<KVTOverlay> shape = c.make();
      shape->setMap(view);
      REQUIRE(settle([&] { return shape->overlayID() != 0; }));
      const uint64_t item = shape->overlayID();
      const std::function<bool()> newest = c.made(*shape, kCalls);
      BackgroundShapeMaking::Counts before = counts();
      {
        // The background threads as a loaded machine runs them, behind the host's calls:
        // every making the storm started waits until all the calls are made.
        BackgroundShapeMaking::ScopedHoldForTest hold;
        for (int call = 1; call <= kCalls; ++call) {
          c.setPath(*shape, call);
          if (call % 2 == 0) f.frames(1);
        }
      }
      REQUIRE(settle(newest));
      f.frames(2);
      CHECK(MarkupItems(*view) == std::set<uint64_t>{item});
      // Of the storm's makings, the last path's alone ran to its end: the others never began,
      // or stopped once they read that a newer path had come.
      CHECK(counts().made - before.made == 1);

      // A storm, then the shape leaves and the host lets it go: whatever was under way stops,
      // nothing more begins, and nothing is drawn.
      before = counts();
      {
        BackgroundShapeMaking::ScopedHoldForTest hold;
        for (int call = 1; call <= kCalls / 4; ++call) c.setPath(*shape, kCalls + call);
        shape->setMap(nullptr);
        shape.reset();
      }
      REQUIRE(settle([] { return true; }));
      const BackgroundShapeMaking::Counts removed = counts();
      CHECK(removed.made == before.made);
      f.frames(30);
      CHECK(counts().begun == removed.begun);
      CHECK(MarkupItems(*view).empty());
    }
  });
}

constexpr char kHugeShapesTest[] =
    "million-point shapes, and geodesic ones of 64,000 points, never hold the main thread longer "
    "than a frame, on GL and on Metal, shown, restyled or removed; a polygon restyled makes no "
    "simplifier or fill mesh again";
TEST_CASE(kHugeShapesTest) {
  // Each back end as a host's map draws with it, through Mesa's no-op driver: a frame's time is
  // the kit's, not the software rasteriser's filling a million triangles (a GPU's work).
  const std::vector<std::string> noop = {"GALLIUM_DRIVER=llvmpipe", "GALLIUM_NOOP=1",
                                         "GALLIUM_THREAD=0"};
  std::vector<std::string> metal_noop = noop;
  metal_noop.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
  for (const bool metal : {false, true}) {
    InFreshProcess(
        kHugeShapesTest, metal ? 2 : 1,
        [metal] {
          kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
              std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
          kvt_map_view_testing::MapViewServices f(
              KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
          auto view = f.shownView();
          REQUIRE(view->isMetalActive() == metal);
          // The shapes fill a good part of the view.
          view->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7));
          f.frames(2);
          // The main thread may spend a frame's time; builds with a sanitizer run slower.
          const double frame = (kvt_testing::SanitizerBuild() ? 5.0 : 1.0) / 60;
          const auto polygon = [](std::shared_ptr<KVTPath> ring, bool geodesic) {
            auto made = KVTPolygon::polygonWithPath(std::move(ring));
            made->setFillColor(Color::colorWithRed(1, 0, 0, 1));
            made->setStrokeColor(Color::colorWithRed(0, 0, 1, 1));
            made->setStrokeWidth(3);
            made->setGeodesic(geodesic);
            return std::static_pointer_cast<KVTOverlay>(made);
          };
          const auto polyline = [](std::shared_ptr<KVTPath> path, bool geodesic) {
            auto made = KVTPolyline::polylineWithPath(std::move(path));
            made->setStrokeWidth(3);
            made->setGeodesic(geodesic);
            return std::static_pointer_cast<KVTOverlay>(made);
          };
          struct Case {
            const char* what;
            std::shared_ptr<KVTOverlay> shape;
            // Entities of its item once it is drawn whole: a polygon's fill (in pieces of at most
            // 65,536 vertices, made in the background past one) with its outline, a line's strokes.
            size_t entities;
            // The fill pieces whose meshes are made in the background.
            uint64_t meshes = 0;
          };
          const Case cases[] = {
              {"polyline of 1,000,000 points", polyline(Ring(1000000), false), 1},
              {"polygon of 1,000,000 points", polygon(Ring(1000000), false),
               1 + 1000000 / 65536 + 1, 1000000 / 65536 + 1},
              {"geodesic polyline of 64,000 points", polyline(Ring(64000), true), 1},
              {"geodesic polygon of 64,000 points", polygon(Ring(64000), true), 2},
          };
          using kvtcore::vector::KVTMarkupMultiZoomLinesInstance;
          using kvtcore::vector::KVTMarkupPolygonInstance;
          for (const Case& c : cases) {
            CAPTURE(std::string(c.what));
            uint64_t simplifiers = KVTMarkupMultiZoomLinesInstance::SimplifiersMade();
            uint64_t meshes = KVTMarkupPolygonInstance::FillMeshesMade();
            double longest = kvt_testing::ThreadCpuSeconds([&] { c.shape->setMap(view); });
            // Every frame until the shape is drawn whole, each timed.
            const auto framesUntil = [&](const std::function<bool()>& done) {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
              for (int i = 0; !done(); ++i) {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                if (i >= 600) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                longest = std::max(longest, kvt_testing::ThreadCpuSeconds([&] { f.frames(1); }));
              }
              return true;
            };
            const auto drawnWhole = [&] {
              const auto instances = view->markupProvider()->behavior()->GetInstances();
              return c.shape->overlayID() != 0 && instances.size() == 1 &&
                     instances[0]->GetEntitiesForTesting().size() >= c.entities;
            };
            REQUIRE(framesUntil(drawnWhole));
            CAPTURE(longest);
            CHECK(longest < frame);
            CHECK(KVTMarkupPolygonInstance::FillMeshesMade() - meshes == c.meshes);
            if (auto* restyled = dynamic_cast<KVTPolygon*>(c.shape.get())) {
              // One outline ring, simplified with the zoom in the background.
              CHECK(KVTMarkupMultiZoomLinesInstance::SimplifiersMade() - simplifiers == 1);
              // A new width and fill colour, animated: a new style every frame of the animation,
              // on the same outline and fill, which are not made again.
              simplifiers = KVTMarkupMultiZoomLinesInstance::SimplifiersMade();
              meshes = KVTMarkupPolygonInstance::FillMeshesMade();
              longest = kvt_testing::ThreadCpuSeconds([&] {
                restyled->setStrokeWidth(5);
                restyled->setFillColor(Color::colorWithRed(0, 1, 0, 1));
              });
              REQUIRE(framesUntil([&] { return !restyled->layer()->hasAnimations(); }));
              REQUIRE(framesUntil([&] {
                // The last style's instance, drawn whole.
                f.frames(2);
                return drawnWhole();
              }));
              CAPTURE(longest);
              CHECK(longest < frame);
              CHECK(KVTMarkupMultiZoomLinesInstance::SimplifiersMade() == simplifiers);
              CHECK(KVTMarkupPolygonInstance::FillMeshesMade() == meshes);
            }
            longest = kvt_testing::ThreadCpuSeconds([&] { c.shape->setMap(nullptr); });
            REQUIRE(framesUntil([&] { return MarkupItems(*view).empty(); }));
            f.frames(2);
            CAPTURE(longest);
            CHECK(longest < frame);
          }
        },
        metal ? metal_noop : noop);
  }
}

constexpr char kSpoiledTest[] =
    "a shape refused or emptied after a good one draws nothing, and draws again when good";
TEST_CASE(kSpoiledTest) {
  // On GL and on a map whose polylines are Metal's lines.
  for (const bool metal : {false, true}) {
    InFreshProcess(kSpoiledTest, metal ? 2 : 1, [metal] {
      kvt_map_view_testing::MapViewServices f(metal);
      auto view = f.shownView();
      // Each refusal and each coordinate left out is said: heard here.
      KVTx_base::SetReportHooks({&CaptureReport, nullptr});
      const std::vector<KVTPath::Coordinate> nowhere = {{NAN, 1}, {95, 2}, {1, INFINITY}};
      struct Case {
        const char* what;
        std::shared_ptr<KVTOverlay> shape;
        std::function<void()> spoil;
        std::function<void()> mend;
      };
      auto emptied = KVTPolygon::polygonWithPath(Ring(8));
      auto refused = KVTPolygon::polygonWithPath(Ring(8));
      auto shortened = KVTPolyline::polylineWithPath(Ring(8));
      auto lost = KVTPolyline::polylineWithPath(Ring(8));
      const Case cases[] = {
          {"polygon emptied to two points", emptied,
           [&] { emptied->setPath(KVTPath::pathWithVector({{51, -1}, {51.5, -1}})); },
           [&] { emptied->setPath(Ring(8)); }},
          // A star of 201 points crossing itself thousands of times: past GLU's budgets.
          {"polygon refused for its crossings", refused, [&] { refused->setPath(Ring(201, 100)); },
           [&] { refused->setPath(Ring(8)); }},
          {"polyline emptied to one point", shortened,
           [&] { shortened->setPath(KVTPath::pathWithVector({{51, -1}})); },
           [&] { shortened->setPath(Ring(8)); }},
          {"polyline of coordinates that are no place", lost,
           [&] { lost->setPath(KVTPath::pathWithVector(nowhere)); },
           [&] { lost->setPath(Ring(8)); }},
      };
      for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        c.shape->setMap(view);
        f.frames(2);
        const uint64_t item = c.shape->overlayID();
        REQUIRE(item != 0);
        CHECK(MarkupItems(*view) == std::set<uint64_t>{item});

        c.spoil();
        f.frames(2);
        CHECK(c.shape->overlayID() == 0);
        CHECK(MarkupItems(*view).empty());
        CHECK(view->managesOverlay(c.shape));

        c.mend();
        f.frames(2);
        const uint64_t again = c.shape->overlayID();
        CHECK(again != 0);
        CHECK(MarkupItems(*view) == std::set<uint64_t>{again});
        c.shape->setMap(nullptr);
        f.frames(2);
        CHECK(MarkupItems(*view).empty());
      }
      KVTx_base::SetReportHooks({});
      // The refused polygon and the line of no place said why, each once.
      REQUIRE(ReportCount() == 2);
      CHECK(reports[0].find("Refused a host polygon of 201 points") != std::string::npos);
      CHECK(reports[1].find("Left 3 of the 3 points of a host polyline out") != std::string::npos);
    });
  }
}

constexpr char kStampTest[] = "a texture-stamped polyline made plain drops its stamp item";
TEST_CASE(kStampTest) {
  InFreshProcess(kStampTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    REQUIRE_FALSE(view->isMetalActive());

    auto stamped = KVTStrokeStyle::solidColor(Color::colorWithRed(0, 0, 1, 1));
    stamped->setStampStyle(
        KVTTextureStyle::textureStyleWithImage(kvt_api_testing::SolidImage(4, 4)));
    auto line = KVTPolyline::polylineWithPath(
        KVTPath::pathWithVector({{51.0, -2.0}, {51.2, -1.8}, {51.4, -1.6}}));
    line->setStrokeWidth(4);
    line->setSpans({KVTStyleSpan::spanWithStyle(stamped)});
    REQUIRE(line->isTextureStamped());
    line->setMap(view);

    const uint64_t item = line->overlayID();
    const auto stamp = static_cast<uint64_t>(line->relatedOverlayID());
    REQUIRE(item != 0);
    REQUIRE(stamp != 0);
    CHECK(stamp != item);
    // A tap on the stamp is a tap on the line.
    CHECK(view->overlayForMarkupItem(stamp) == std::static_pointer_cast<KVTOverlay>(line));
    f.frames(2);
    CHECK(MarkupItems(*view) == std::set<uint64_t>{item, stamp});

    line->setSpans({KVTStyleSpan::spanWithColor(Color::colorWithRed(0, 1, 0, 1))});
    CHECK(line->relatedOverlayID() == 0);
    CHECK(line->overlayID() == item);
    // The gone stamp's id is forgotten: it names nothing now.
    CHECK(view->overlayForMarkupItem(stamp) == nullptr);
    f.frames(2);
    CHECK(MarkupItems(*view) == std::set<uint64_t>{item});
  });
}

constexpr char kClearTest[] =
    "clear detaches every overlay, empties the providers and the companions' infos, but keeps "
    "camera and delegate";
TEST_CASE(kClearTest) {
  InFreshProcess(kClearTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto recorder = std::make_shared<OverlayRecorder>();
    view->setDelegate(recorder);

    auto marker = KVTMarker::markerWithPosition({51.1789, -1.8264});
    auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector({{51, -2}, {51.3, -1.5}}));
    auto polygon =
        KVTPolygon::polygonWithPath(KVTPath::pathWithVector({{51, -2}, {51.3, -1.5}, {51, -1.5}}));
    auto ground = KVTGroundOverlay::groundOverlayWithBounds(
        KVTCoordinateBounds::initWithCoordinate({51, -2}, {51.2, -1.7}),
        kvt_api_testing::SolidImage(8, 8));
    const std::vector<std::shared_ptr<KVTOverlay>> overlays = {marker, line, polygon, ground};
    for (const auto& overlay : overlays) overlay->setMap(view);
    for (const auto& overlay : overlays) {
      CAPTURE(overlay->type());
      CHECK(view->managesOverlay(overlay));
      CHECK(overlay->overlayID() != 0);
    }
    // Only markers are tap targets of their own; shapes are tapped through their items.
    CHECK(view->isInTappableOverlays(marker));
    CHECK(view->tappableOverlays() == std::vector<std::shared_ptr<KVTOverlay>>{marker});
    CHECK(view->placeholderIdCount() == 1);
    f.frames(2);
    CHECK(MarkupItems(*view).size() == 3);
    CHECK(view->stickersProvider()->behavior()->stickers().size() == 1);
    const auto camera = view->camera();
    // Companions' infos are kept once each, removed singly, and all go with a clear.
    auto kept = std::make_shared<platform::foundation::Object>();
    auto dropped = std::make_shared<platform::foundation::Object>();
    view->addOverlayInfo(kept);
    view->addOverlayInfo(kept);
    view->addOverlayInfo(dropped);
    view->removeOverlayInfo(dropped);
    CHECK(view->overlayInfos() == std::set<std::shared_ptr<platform::foundation::Object>>{kept});

    view->clear();
    CHECK(view->overlayInfos().empty());
    CHECK(view->placeholderIdCount() == 0);
    for (const auto& overlay : overlays) {
      CAPTURE(overlay->type());
      CHECK(overlay->map() == nullptr);
      CHECK_FALSE(view->managesOverlay(overlay));
      CHECK_FALSE(view->isInTappableOverlays(overlay));
    }
    f.frames(2);
    CHECK(MarkupItems(*view).empty());
    CHECK(view->stickersProvider()->behavior()->stickers().empty());
    CHECK(view->camera() == camera);
    CHECK(view->delegate() == recorder);

    // The cleared marker comes back as a new sticker.
    marker->setMap(view);
    CHECK(view->managesOverlay(marker));
    CHECK(view->isInTappableOverlays(marker));
    marker->setTappable(false);
    CHECK(view->tappableOverlays().empty());
    marker->setTappable(true);
    CHECK(view->tappableOverlays() == std::vector<std::shared_ptr<KVTOverlay>>{marker});
    f.frames(2);
    CHECK(view->stickersProvider()->behavior()->stickers().size() == 1);

    const auto types = f.eventTypes();
    CHECK(Count(types, 1100) == 1);
    CHECK(Count(types, 201) == 1);
    CHECK(Count(types, 301) == 1);
    CHECK(Count(types, 401) == 1);
    CHECK(Count(types, 601) == 1);
  });
}

constexpr char kLeftBehindTest[] =
    "a marker whose map view went away is a tap target and counted once on the next one";
TEST_CASE(kLeftBehindTest) {
  InFreshProcess(kLeftBehindTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto first = f.shownView();
    auto marker = KVTMarker::markerWithPosition({51.1789, -1.8264});
    marker->setMap(first);
    CHECK(first->isInTappableOverlays(marker));
    CHECK(first->placeholderIdCount() == 1);
    // The view goes without detaching its marker.
    first->removeFromSuperview();
    first = nullptr;
    REQUIRE(marker->map() == nullptr);

    auto second = f.shownView();
    marker->setMap(second);
    CHECK(second->isInTappableOverlays(marker));
    CHECK(second->tappableOverlays() == std::vector<std::shared_ptr<KVTOverlay>>{marker});
    // Registered with the view's tap queue, not only flagged.
    const auto items = second->map()->tappableUIItems();
    CHECK(std::count(items.begin(), items.end(), marker) == 1);
    CHECK(second->placeholderIdCount() == 1);
    marker->setMap(nullptr);
    CHECK_FALSE(second->isInTappableOverlays(marker));
    CHECK(second->map()->tappableUIItems().empty());
    CHECK(second->placeholderIdCount() == 0);
  });
}

// A long press standing at a point of the map view the test chooses.
class PressAt : public platform::uikit::LongPressGestureRecognizer {
 public:
  PressAt() : LongPressGestureRecognizer([](auto&) {}) {}
  platform::coregraphics::Point locationInView(const platform::uikit::View*) const override {
    return point;
  }
  platform::coregraphics::Point point{};
};

constexpr char kDragTest[] =
    "a drag starts only on a draggable marker and lifts it 50 points under the finger";
TEST_CASE(kDragTest) {
  InFreshProcess(kDragTest, 1, [] {
    using State = platform::uikit::GestureRecognizerState;
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto recorder = std::make_shared<OverlayRecorder>();
    view->setDelegate(recorder);
    f.frames(4);
    auto projection = view->projection();

    const KVTMarker::Coordinate fixedAt{51.5, -3.0}, movableAt{50.8, -0.6};
    auto fixed = KVTMarker::markerWithPosition(fixedAt);
    auto movable = KVTMarker::markerWithPosition(movableAt);
    movable->setDraggable(true);
    fixed->setMap(view);
    movable->setMap(view);
    f.frames(2);

    // The marker's icon stands above its position: press inside it.
    const auto pressOn = [&](KVTMarker::Coordinate at) {
      auto p = projection->pointForCoordinate(at);
      return platform::coregraphics::Point{p.x, p.y - 10};
    };
    auto pressHolder = std::make_shared<PressAt>();
    PressAt& press = *pressHolder;
    press.point = pressOn(fixedAt);
    press.setState(State::kBegan);
    view->handleDragGesture(press);
    CHECK(view->draggedMarker() == nullptr);
    CHECK(fixed->position().latitude == doctest::Approx(fixedAt.latitude));
    CHECK(recorder->log.empty());
    press.setState(State::kEnded);
    view->handleDragGesture(press);
    CHECK(recorder->log.empty());

    // The host's switches stand for the gestures the drag suspends and gives back.
    view->settings()->setRotateGestures(false);
    const uint32_t gestures = VectorMapOf(*view)->gestures();
    REQUIRE(gestures != 0);

    auto dragHolder = std::make_shared<PressAt>();
    PressAt& drag = *dragHolder;
    const auto start = projection->pointForCoordinate(movableAt);
    drag.point = pressOn(movableAt);
    drag.setState(State::kBegan);
    view->handleDragGesture(drag);
    REQUIRE(view->draggedMarker() == movable);
    CHECK((VectorMapOf(*view)->gestures() & KVTUISettings::kAllGestureBits) == 0);
    auto lifted = projection->pointForCoordinate(movable->position());
    CHECK(lifted.x == doctest::Approx(start.x).epsilon(0.001));
    CHECK(lifted.y == doctest::Approx(start.y - 50).epsilon(0.001));

    drag.point = {drag.point.x + 20, drag.point.y + 30};
    drag.setState(State::kChanged);
    view->handleDragGesture(drag);
    auto moved = projection->pointForCoordinate(movable->position());
    CHECK(moved.x == doctest::Approx(lifted.x + 20).epsilon(0.001));
    CHECK(moved.y == doctest::Approx(lifted.y + 30).epsilon(0.001));

    drag.setState(State::kEnded);
    view->handleDragGesture(drag);
    CHECK(view->draggedMarker() == nullptr);
    CHECK(recorder->log == std::vector<std::string>{"begin", "drag", "end"});
    CHECK(VectorMapOf(*view)->gestures() == gestures);

    // clear() while dragging leaves the drag, and the suspended gestures, to the gesture's end.
    // The lift at the first drag's start moved the marker's layer with an animation, which
    // hit tests follow: it settles first. A recogniser starts afresh for every gesture.
    f.frames(30);
    auto againHolder = std::make_shared<PressAt>();
    PressAt& again = *againHolder;
    again.point = pressOn(movable->position());
    again.setState(State::kBegan);
    view->handleDragGesture(again);
    REQUIRE(view->draggedMarker() == movable);
    view->clear();
    CHECK(view->draggedMarker() == movable);
    CHECK((VectorMapOf(*view)->gestures() & KVTUISettings::kAllGestureBits) == 0);
    again.setState(State::kChanged);
    view->handleDragGesture(again);
    again.setState(State::kCancelled);
    view->handleDragGesture(again);
    CHECK(view->draggedMarker() == nullptr);
    CHECK(VectorMapOf(*view)->gestures() == gestures);
    CHECK(recorder->log ==
          std::vector<std::string>{"begin", "drag", "end", "begin", "drag", "end"});
    CHECK(Count(f.eventTypes(), 208) == 2);
  });
}

// Gives each marker the window stored for it and logs the windows that close.
class InfoWindowRecorder : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kMapViewMarkerInfoWindow || method == Method::kMapViewDidCloseInfoWindowOfMarker;
  }
  std::shared_ptr<platform::uikit::View>
  mapViewMarkerInfoWindow(KVTMapView&, const OverlayRef& marker) override {
    auto it = windows.find(marker.get());
    return it != windows.end() ? it->second : nullptr;
  }
  void mapViewDidCloseInfoWindowOfMarker(KVTMapView&, const OverlayRef& marker) override {
    closed.push_back(marker);
  }
  std::map<const KVTOverlay*, std::shared_ptr<platform::uikit::View>> windows;
  std::vector<OverlayRef> closed;
};

constexpr char kSelectionTest[] =
    "selecting a marker opens the delegate's window and closes the previous one";
TEST_CASE(kSelectionTest) {
  InFreshProcess(kSelectionTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto recorder = std::make_shared<InfoWindowRecorder>();
    view->setDelegate(recorder);

    auto first = KVTMarker::markerWithPosition({51.1, -1.8});
    auto second = KVTMarker::markerWithPosition({51.3, -1.9});
    first->setMap(view);
    second->setMap(view);
    auto window =
        std::make_shared<platform::uikit::View>(platform::coregraphics::Rect{{0, 0}, {120, 60}});
    recorder->windows[first.get()] = window;
    // A window without area counts as none.
    recorder->windows[second.get()] =
        std::make_shared<platform::uikit::View>(platform::coregraphics::Rect{{0, 0}, {0, 60}});

    view->setSelectedMarker(first);
    CHECK(view->selectedMarker() == first);
    CHECK(view->currentInfoWindow() == window);
    f.frames(2);

    view->setSelectedMarker(second);
    CHECK(view->selectedMarker() == second);
    CHECK(view->currentInfoWindow() == nullptr);
    REQUIRE(recorder->closed.size() == 1);
    CHECK(recorder->closed[0] == std::static_pointer_cast<KVTOverlay>(first));

    // A marker of another map is ignored and the selection stays.
    auto elsewhere = std::make_shared<kvt_api_testing::RecordingMap>();
    auto foreign = KVTMarker::markerWithPosition({51.2, -1.7});
    foreign->setMap(elsewhere);
    {
      platform::oslog::ScopedCapture log;
      view->setSelectedMarker(foreign);
      CHECK(log.messages() ==
            std::vector<std::string>{
                "Marker set as selectedMarker while not belonging to this map. Ignoring."});
    }
    CHECK(view->selectedMarker() == second);
    // Nor is it drawn when it reaches this view.
    const size_t stickers = view->stickersProvider()->behavior()->stickers().size();
    {
      platform::oslog::ScopedCapture log;
      view->updateOverlay(foreign);
      const auto messages = log.messages();
      REQUIRE_MESSAGE(messages.size() == 1, messages);
      CHECK_MESSAGE(messages[0].find("Overlay must reference this map specifically") !=
                        std::string::npos,
                    messages);
    }
    CHECK_FALSE(view->managesOverlay(foreign));
    CHECK(foreign->overlayID() == 0);
    f.frames(2);
    CHECK(view->stickersProvider()->behavior()->stickers().size() == stickers);

    // Removing the selected marker deselects it; it had no window, so nothing closes.
    second->setMap(nullptr);
    CHECK(view->selectedMarker() == nullptr);
    CHECK(recorder->closed.size() == 1);

    // Reselecting an open window's marker rebuilds the window without announcing a close.
    view->setSelectedMarker(first);
    view->setSelectedMarker(first);
    CHECK(view->currentInfoWindow() == window);
    CHECK(recorder->closed.size() == 1);
  });
}

}  // namespace kvt_map_view_overlays_test

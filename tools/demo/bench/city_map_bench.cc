// The street map against the country map, step by step and feature for feature: the demo's
// country view (Lisbon at zoom 7) and its city view (Chicago's Loop at zoom 15), each 512 x 512
// on each back end, as the demo host draws them (base map alone) from the local map-data
// service:
// - cold start: from the map view's making, with an empty cache and a fresh process, to the map
//   reporting itself ready for a snapshot (tiles fetched, built and drawn, labels placed);
// - a steady frame and a panning frame (a 64-point step), forced and finished, with the view's
//   tiles resident (the map-frame benchmark's frames);
// - labels after a pan: from a 64-point step to the map's labels settled again (the labeler's
//   pass over the new camera, the placed labels handed over and drawn), the city's labels mostly
//   road names along their lines.
// Each of the city's rows is compared with the same step of the country map, and the goal is
// the ratio of the features in view (features_in_view.py counts them from the service's tiles):
// no step may grow faster than what the view holds. The service answers each view's first run
// (not timed) before the timed ones, so that a cold start times the kit, not the service
// cutting its tiles.

#include "mapview/KVTEntityRendererView.h"
#include "mapview/KVTMapStability.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "testing/bench_report.h"
#include "tools/demo/bench/map_bench_util.h"
#include "tools/demo/child_process.h"
#include "tools/demo/local_service.h"
#include "tools/demo/map_host.h"

#include <catch2/catch.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvt_demo_bench::Best;

constexpr int kDeadlineSeconds = 120;
// A labeling pass after a pan settles well within this; a pan that never does is a failure.
constexpr double kSettleSeconds = 20;

struct View {
  const char* name;
  kvt_demo::MapCamera camera;
};
const View kViews[] = {{"country map", kvt_demo::kCountryCamera},
                       {"city", kvt_demo::kStreetCamera}};

struct Steps {
  double ready = 0;
  double steady = 0;
  double panning = 0;
  double labels = 0;
};

// The map's reasons to be unsettled that are its labels': a pass running, placed labels not
// settled or deferred, updates on their way, labels waiting to be drawn.
constexpr uint32_t kLabelReasons =
    kKVTMapInstabilityLabelsRunning | kKVTMapInstabilityLabelsUnstable |
    kKVTMapInstabilityLabelingDeferred | kKVTMapInstabilityLabelsUpdating |
    kKVTMapInstabilityDelayedLabelRendering;

// Follows the map's stability reports: whether its labels are unsettled now, and since when
// they were last.
class LabelWatch {
 public:
  LabelWatch() {
    token_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTMapStabilityDidChangeNotification, nullptr,
        [this](const platform::foundation::Notification& notification) {
          uint32_t state = 0, update = 0;
          KVTMapInstabilityGetNotificationReasons(notification, &state, &update);
          unsettled_ = (state & kLabelReasons) != 0;
          if (unsettled_) ++unsettled_reports_;
        });
  }
  ~LabelWatch() {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token_);
  }
  LabelWatch(const LabelWatch&) = delete;
  LabelWatch& operator=(const LabelWatch&) = delete;

  bool unsettled() const { return unsettled_; }
  int unsettled_reports() const { return unsettled_reports_; }

 private:
  platform::foundation::NotificationCenter::Token token_;
  bool unsettled_ = false;
  int unsettled_reports_ = 0;
};

// In the child: times the steps and writes them, one "<step> <seconds>" a line.
int TimeSteps(KVTMapView& map, bool metal, double ready, const fs::path& out) {
  const auto rendererView = kvt_demo_bench::FindRendererView(map.shared_from_this());
  if (rendererView == nullptr || rendererView->entityRenderer() == nullptr) {
    std::fprintf(stderr, "bench: the map view holds no renderer\n");
    return 1;
  }
  kvt_demo_bench::Panner panner(map);
  const auto pan = [&] { panner.Step(); };
  panner.WarmUp();

  // Labels after a pan: the run loop runs, as the map needs it to label and draw. A pan's
  // labels first become unsettled (the engine's pass starts) and then settle again.
  LabelWatch watch;
  bool settled = true;
  const double labels = Best([&] {
    const int before = watch.unsettled_reports();
    pan();
    const auto until = Clock::now() + std::chrono::duration<double>(kSettleSeconds);
    auto loop = platform::foundation::RunLoop::main();
    while ((watch.unsettled_reports() == before || watch.unsettled()) && Clock::now() < until) {
      loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(1)));
    }
    settled = settled && watch.unsettled_reports() != before && !watch.unsettled();
  });
  if (!settled) {
    std::fprintf(stderr, "bench: the map did not settle within %.0f s of a pan\n", kSettleSeconds);
    return 1;
  }

  // Frames: from here on the run loop is not run, so only the forced frames draw.
  rendererView->draw();
  const auto frame = [&] { kvt_demo_bench::DrawFinishedFrame(*rendererView, metal); };
  const double steady = Best(frame);
  const double panning = Best([&] {
    pan();
    frame();
  });
  std::ofstream file(out);
  file << "ready " << ready << "\nsteady " << steady << "\npanning " << panning << "\nlabels "
       << labels << "\n";
  return file.flush() ? 0 : 1;
}

Steps ReadSteps(const fs::path& path) {
  Steps steps;
  std::ifstream file(path);
  std::string what;
  double seconds = 0;
  while (file >> what >> seconds) {
    if (what == "ready") steps.ready = seconds;
    if (what == "steady") steps.steady = seconds;
    if (what == "panning") steps.panning = seconds;
    if (what == "labels") steps.labels = seconds;
  }
  return steps;
}

// The features of the service's tiles in a view; 0 when they cannot be counted.
double FeaturesInView(const kvt_demo::MapCamera& camera) {
  const std::string command =
      std::string(KVT_BENCH_SYSTEM_PYTHON) + " " + KVT_BENCH_FEATURES_SCRIPT + " --data " +
      KVT_BENCH_DATA_DIR + " --ir " + KVT_BENCH_MAPSERVER_IR + " --latitude " +
      std::to_string(camera.latitude) + " --longitude " + std::to_string(camera.longitude) +
      " --zoom " + std::to_string(static_cast<int>(camera.zoom)) + " --size " +
      std::to_string(static_cast<int>(kvt_demo::kViewSidePoints));
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  double count = 0;
  if (std::fscanf(pipe, "%lf", &count) != 1) count = 0;
  return pclose(pipe) == 0 ? count : 0;
}

// One run of a view on a back end in a child of its own with a fresh home: its steps, or none
// (`time` false: the service's first answers for the view, not timed).
Steps RunView(const View& view, bool metal, const fs::path& home, kvt_demo::LocalService& service,
              bool time) {
  fs::remove_all(home);
  fs::create_directories(home);
  const fs::path out = home / "steps.txt";
  kvt_demo::MapHostOptions options;
  options.backend = metal ? "metal" : "gl";
  options.metal = metal;
  options.home = home;
  options.deadlineSeconds = kDeadlineSeconds;
  options.baseMapOnly = true;
  options.camera = view.camera;
  const kvt_demo::ChildResult child = kvt_demo::RunInChild(
      [&] {
        const auto started = Clock::now();
        options.whenReady = [&](KVTMapView& map) {
          const double ready = std::chrono::duration<double>(Clock::now() - started).count();
          return time ? TimeSteps(map, metal, ready, out) : 0;
        };
        return kvt_demo::RunMapHost(options);
      },
      kDeadlineSeconds * 3, &service);
  INFO(view.name);
  REQUIRE(child.status == 0);
  return time ? ReadSteps(out) : Steps{};
}

}  // namespace

TEST_CASE("the street map's steps against the country map's, feature for feature") {
  std::string error;
  auto service = kvt_demo::LocalService::Start(60, &error);
  INFO(error);
  REQUIRE(service != nullptr);
  setenv("KVT_MAP_DATA_SERVICE_URL", (service->url() + "/glm/mmap").c_str(), 1);
  setenv("KVT_EXTRA_CA_FILE", KVT_BENCH_CA_FILE, 1);
  const double country_features = FeaturesInView(kViews[0].camera);
  const double city_features = FeaturesInView(kViews[1].camera);
  REQUIRE(country_features > 0);
  REQUIRE(city_features > 0);
  const double ratio = city_features / country_features;
  std::printf("bench: features in view: country map %.0f, city %.0f (%.1fx)\n", country_features,
              city_features, ratio);

  const fs::path scratch =
      fs::temp_directory_path() / ("kvt-city-map-bench-" + std::to_string(getpid()));
  for (const View& view : kViews) RunView(view, false, scratch / "warm", *service, false);
  for (const bool metal : {false, true}) {
    const char* label = metal ? "Metal" : "GL";
    Steps steps[2];
    for (int i = 0; i < 2; ++i) {
      steps[i] = RunView(kViews[i], metal, scratch / kViews[i].name, *service, true);
      std::printf("bench: %s %s: ready after %.3f s, steady frame %.3f ms, panning frame %.3f "
                  "ms, labels after a pan %.3f ms\n",
                  label, kViews[i].name, steps[i].ready, steps[i].steady * 1e3,
                  steps[i].panning * 1e3, steps[i].labels * 1e3);
    }
    // The goal is the features in view's ratio, counted at run time (18.8 on today's data).
    // bench-goals: {what}=cold start to a settled map; {label}=GL; {ratio}=18.8
    // bench-goals: {what}=steady frame; {label}=GL; {ratio}=18.8
    // bench-goals: {what}=panning frame; {label}=GL; {ratio}=18.8
    // bench-goals: {what}=labels settled after a pan; {label}=GL; {ratio}=18.8
    // bench-goals: {what}=cold start to a settled map; {label}=Metal; {ratio}=18.8
    // bench-goals: {what}=steady frame; {label}=Metal; {ratio}=18.8
    // bench-goals: {what}=panning frame; {label}=Metal; {ratio}=18.8
    // bench-goals: {what}=labels settled after a pan; {label}=Metal; {ratio}=18.8
    const auto row = [&](const char* what, double city, double country) {
      kvt::bench::Record(std::string("city map, ") + what + " (" + label + ")",
                         "the country map's same step", kvt::bench::Goal::Within(ratio), city,
                         country);
    };
    row("cold start to a settled map", steps[1].ready, steps[0].ready);
    row("steady frame", steps[1].steady, steps[0].steady);
    row("panning frame", steps[1].panning, steps[0].panning);
    row("labels settled after a pan", steps[1].labels, steps[0].labels);
  }
  fs::remove_all(scratch);
}

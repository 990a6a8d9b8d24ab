// A host program: starts the kit against a map-data service, shows a map view of a place and
// writes what the view shows as a PNG once the map says it is ready.
//
//   kvt_host_example <service URL> <latitude> <longitude> <zoom> <picture.png>
//
// The kit trusts the system's certificates and the PEM file named by KVT_EXTRA_CA_FILE, and
// keeps its data and caches under $XDG_DATA_HOME/kvt. Exit status: 0 with the picture written,
// 1 when the kit cannot start (its resource bundle missing, for one) or the picture cannot be
// written, 2 on bad arguments, 3 when the map is not ready within 60 seconds.

#include <KVTKit/KVTKit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace cg = platform::coregraphics;

constexpr int kSide = 512;
constexpr auto kReadyDeadline = std::chrono::seconds(60);

// Captures the screen when the map's picture is ready: the view's layer drawn into a bitmap.
class Capture final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override { return method == Method::kMapViewSnapshotReady; }
  void mapViewSnapshotReady(KVTMapView& view) override {
    if (png != nullptr) return;
    auto bitmap =
        cg::BitmapContext::create(nullptr, kSide, kSide, 8, kSide * 4, cg::ColorSpace::deviceRGB(),
                                  cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
    view.layer()->renderInContext(*bitmap);
    png = cg::CreatePNGDataWithImage(*bitmap->createImage());
  }
  std::shared_ptr<platform::foundation::Data> png;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <service URL> <latitude> <longitude> <zoom> <picture.png>\n",
                 argv[0]);
    return 2;
  }
  // Read by the kit once, when it first needs the service.
  setenv("KVT_MAP_DATA_SERVICE_URL", argv[1], 1);
  const double latitude = std::atof(argv[2]), longitude = std::atof(argv[3]);
  const float zoom = static_cast<float>(std::atof(argv[4]));

  auto capture = std::make_shared<Capture>();
  std::shared_ptr<platform::uikit::Window> window;
  std::shared_ptr<KVTMapView> view;
  try {
    KVTInstallKitProviders();
    KVTServices::provideAPIKey("host-example-key");
    // What the system would post after a launch: background fetches of an earlier run
    // reconnect now.
    platform::uikit::Application::sharedApplication()->finishLaunching();
    platform::uikit::Screen::mainScreen().setScale(1);
    window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
    window->makeKeyAndVisible();
    auto options = KVTMapViewOptions::init();
    options->setFrame({{0, 0}, {kSide, kSide}});
    options->setCamera(KVTCameraPosition::cameraWithLatitude(latitude, longitude, zoom));
    view = KVTMapView::initWithOptions(options);
  } catch (const KVTException& error) {
    std::fprintf(stderr, "host: the kit cannot start: %s\n", error.reason().c_str());
    return 1;
  }
  view->setDelegate(capture);
  window->addSubview(view);
  view->layoutIfNeeded();

  // The kit runs on the main run loop: the host pumps it until the picture is taken.
  const auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
  auto loop = platform::foundation::RunLoop::main();
  while (capture->png == nullptr && std::chrono::steady_clock::now() < deadline) {
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  if (capture->png == nullptr) {
    std::fprintf(stderr, "host: the map was not ready within 60 s\n");
    return 3;
  }
  std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(capture->png->bytes()),
            static_cast<std::streamsize>(capture->png->length()));
  if (!out.flush()) {
    std::fprintf(stderr, "host: cannot write %s\n", argv[5]);
    return 1;
  }
  std::printf("host: %s\n", argv[5]);
  return 0;
}

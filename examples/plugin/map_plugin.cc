// The map plugin: the kit inside a shared library that a host loads at run time (map_plugin.h).
// Built against the installed package like any host, and linked as a library instead of a
// program; it exports its C interface alone.

#include "map_plugin.h"

#include <KVTKit/KVTKit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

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

int Draw(const char* service_url, double latitude, double longitude, float zoom,
         const char* picture) {
  // Read by the kit once, when it first needs the service.
  setenv("KVT_MAP_DATA_SERVICE_URL", service_url, 1);
  auto capture = std::make_shared<Capture>();
  std::shared_ptr<platform::uikit::Window> window;
  std::shared_ptr<KVTMapView> view;
  try {
    KVTInstallKitProviders();
    KVTServices::provideAPIKey("plugin-example-key");
    platform::uikit::Screen::mainScreen().setScale(1);
    window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
    window->makeKeyAndVisible();
    auto options = KVTMapViewOptions::init();
    options->setFrame({{0, 0}, {kSide, kSide}});
    options->setCamera(KVTCameraPosition::cameraWithLatitude(latitude, longitude, zoom));
    view = KVTMapView::initWithOptions(options);
  } catch (const KVTException& error) {
    std::fprintf(stderr, "plugin: the kit cannot start: %s\n", error.reason().c_str());
    return 1;
  }
  view->setDelegate(capture);
  window->addSubview(view);
  view->layoutIfNeeded();

  // The kit runs on the main run loop: the plugin pumps it until the picture is taken.
  const auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
  auto loop = platform::foundation::RunLoop::main();
  while (capture->png == nullptr && std::chrono::steady_clock::now() < deadline) {
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  if (capture->png == nullptr) {
    std::fprintf(stderr, "plugin: the map was not ready within 60 s\n");
    return 3;
  }
  std::ofstream out(picture, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(capture->png->bytes()),
            static_cast<std::streamsize>(capture->png->length()));
  if (!out.flush()) {
    std::fprintf(stderr, "plugin: cannot write %s\n", picture);
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int
kvt_map_plugin_draw(const char* service_url, double latitude, double longitude, float zoom,
                    const char* picture) {
  // Nothing of C++ may cross the interface, a failure to allocate among it.
  try {
    return Draw(service_url, latitude, longitude, zoom, picture);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "plugin: %s\n", error.what());
    return 1;
  }
}

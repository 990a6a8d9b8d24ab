// A host with a library of its own (picture_sink, built with the toolchain's defaults): it shows
// a map view of a place, moves the camera inside a transaction whose completion block the library
// made, and once the map is ready writes what the view shows through the library's writer.
//
//   kvt_host_library_example <service URL> <latitude> <longitude> <zoom> <picture.png>
//
// Exit status: 0 with the picture written, 1 when the kit cannot start or the picture cannot be
// written, 2 on bad arguments, 3 when the map is not ready within 60 seconds.

#include <KVTKit/KVTKit.h>

#include "picture_sink.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace cg = platform::coregraphics;

constexpr int kSide = 512;
constexpr auto kReadyDeadline = std::chrono::seconds(60);

// Hands the view's picture to the library once the map is ready and the camera has arrived.
class Capture final : public KVTMapViewDelegate {
 public:
  explicit Capture(picture_sink::Writer writer) : writer_(std::move(writer)) {}
  bool implements(Method method) const override { return method == Method::kMapViewSnapshotReady; }
  void mapViewSnapshotReady(KVTMapView& view) override {
    if (done || !arrived) return;
    auto bitmap =
        cg::BitmapContext::create(nullptr, kSide, kSide, 8, kSide * 4, cg::ColorSpace::deviceRGB(),
                                  cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
    view.layer()->renderInContext(*bitmap);
    const auto png = cg::CreatePNGDataWithImage(*bitmap->createImage());
    written = png != nullptr && writer_(std::string(png->view()));
    done = true;
  }
  bool arrived = false;
  bool done = false;
  bool written = false;

 private:
  const picture_sink::Writer writer_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <service URL> <latitude> <longitude> <zoom> <picture.png>\n",
                 argv[0]);
    return 2;
  }
  setenv("KVT_MAP_DATA_SERVICE_URL", argv[1], 1);
  const double latitude = std::atof(argv[2]), longitude = std::atof(argv[3]);
  const float zoom = static_cast<float>(std::atof(argv[4]));

  auto capture = std::make_shared<Capture>(picture_sink::FileWriter(argv[5]));
  std::shared_ptr<platform::uikit::Window> window;
  std::shared_ptr<KVTMapView> view;
  try {
    KVTInstallKitProviders();
    KVTServices::provideAPIKey("host-library-example-key");
    platform::uikit::Screen::mainScreen().setScale(1);
    window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
    window->makeKeyAndVisible();
    auto options = KVTMapViewOptions::init();
    options->setFrame({{0, 0}, {kSide, kSide}});
    // Half a zoom out: the transaction below brings the camera to the asked zoom.
    options->setCamera(KVTCameraPosition::cameraWithLatitude(latitude, longitude, zoom - 0.5f));
    view = KVTMapView::initWithOptions(options);
  } catch (const KVTException& error) {
    std::fprintf(stderr, "host: the kit cannot start: %s\n", error.reason().c_str());
    return 1;
  }
  view->setDelegate(capture);
  window->addSubview(view);
  view->layoutIfNeeded();

  // The kit calls a block the library made when the move ends.
  int completions = 0;
  using platform::quartzcore::Transaction;
  Transaction::begin();
  Transaction::setAnimationDuration(0.3);
  Transaction::setCompletionBlock(
      picture_sink::Counter(&completions, [&capture] { capture->arrived = true; }));
  view->animateToZoom(zoom);
  Transaction::commit();

  const auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
  auto loop = platform::foundation::RunLoop::main();
  while (!capture->done && std::chrono::steady_clock::now() < deadline) {
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
    // A map already ready when the camera arrives says so again only once it changes.
    if (capture->arrived && !capture->done && view->isSnapshotReady()) {
      capture->mapViewSnapshotReady(*view);
    }
  }
  if (!capture->done) {
    std::fprintf(stderr, "host: the map was not ready within 60 s\n");
    return 3;
  }
  if (!capture->written || completions != 1) {
    std::fprintf(stderr, "host: cannot write %s (the move completed %d times)\n", argv[5],
                 completions);
    return 1;
  }
  std::printf("host: %s\n", argv[5]);
  return 0;
}

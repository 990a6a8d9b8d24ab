// A host program with a street-level panorama: a panorama view in a window of its own, moved
// near a coordinate, and what the window shows written as a PNG once the view has rendered.
//
//   kvt_panorama_example <service URL> <latitude> <longitude> <picture.png>
//
// Exit status: 0 with the picture written, 1 when the kit cannot start, no panorama lies near
// the coordinate or the picture cannot be written, 2 on bad arguments, 3 when the panorama is
// not rendered within 60 seconds.

#include <KVTKit/KVTKit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr double kWidth = 512, kHeight = 320;

// Hears where the view moved (or why it could not) and when its frame is rendered.
class Watch final : public KVTPanoramaViewDelegate {
 public:
  void panoramaViewDidMoveToPanoramaNearCoordinate(KVTPanoramaView&,
                                                   const std::shared_ptr<KVTPanorama>& panorama,
                                                   double, double) override {
    if (panorama != nullptr) movedTo = panorama->panoramaID().value_or("?");
  }
  void panoramaViewErrorOnMoveNearCoordinate(KVTPanoramaView&,
                                             const platform::foundation::Error& error, double,
                                             double) override {
    failure = error.localizedDescription();
  }
  void panoramaViewDidFinishRendering(KVTPanoramaView&) override { rendered = true; }
  std::optional<std::string> movedTo, failure;
  bool rendered = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <service URL> <latitude> <longitude> <picture.png>\n", argv[0]);
    return 2;
  }
  setenv("KVT_MAP_DATA_SERVICE_URL", argv[1], 1);
  // GL ES draws on the main thread, so the window holds the frame as soon as the view reports
  // it rendered. (On the Metal-shaped device a host first waits for the device's work.)
  setenv("KVT_USE_METAL_RENDERER", "0", 1);

  auto watch = std::make_shared<Watch>();
  std::shared_ptr<platform::uikit::Window> window;
  std::shared_ptr<KVTPanoramaView> view;
  try {
    KVTInstallKitProviders();
    KVTServices::provideAPIKey("panorama-example-key");
    platform::uikit::Screen::mainScreen().setScale(1);
    window = platform::uikit::Window::initWithFrame({{0, 0}, {kWidth, kHeight}});
    window->makeKeyAndVisible();
    view = KVTPanoramaView::initWithFrame({{0, 0}, {kWidth, kHeight}});
  } catch (const KVTException& error) {
    std::fprintf(stderr, "panorama: the kit cannot start: %s\n", error.reason().c_str());
    return 1;
  }
  view->setDelegate(watch);
  window->addSubview(view->view());
  // Looking north-east, level, with a 90-degree field of view.
  view->setCamera(KVTPanoramaCamera::cameraWithHeading(45, 0, 1, 90));
  view->moveNearCoordinate(std::atof(argv[2]), std::atof(argv[3]));

  // The kit answers through the main run loop, which the host pumps.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto loop = platform::foundation::RunLoop::main();
  while (!(watch->movedTo && watch->rendered) && !watch->failure &&
         std::chrono::steady_clock::now() < deadline) {
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  if (watch->failure) {
    std::fprintf(stderr, "panorama: no panorama there: %s\n", watch->failure->c_str());
    return 1;
  }
  if (!(watch->movedTo && watch->rendered)) {
    std::fprintf(stderr, "panorama: not rendered within 60 s\n");
    return 3;
  }

  const auto image = window->renderImage(1);
  const auto png = image ? platform::coregraphics::CreatePNGDataWithImage(*image) : nullptr;
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  if (png != nullptr) {
    out.write(reinterpret_cast<const char*>(png->bytes()),
              static_cast<std::streamsize>(png->length()));
  }
  if (png == nullptr || !out.flush()) {
    std::fprintf(stderr, "panorama: cannot write %s\n", argv[4]);
    return 1;
  }
  std::printf("panorama: %s shows %s\n", argv[4], watch->movedTo->c_str());
  return 0;
}

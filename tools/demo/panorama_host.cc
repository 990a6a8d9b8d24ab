/*
 * Shows one panorama in a window, waits for it on the main run loop and saves the window's picture
 * as a PNG. A delegate object notes when the move and the first finished rendering happen, or why
 * the move failed, and the waiting loop polls those notes between passes. Once both times are set,
 * the layer's pending Metal work is waited for, the window is drawn to an image, and the file is
 * written. The report lines go to standard output only after that, so their presence means the
 * picture exists. Failures before then return through one helper with the same exit status.
 */
#include "tools/demo/panorama_host.h"

#include "mapview/KVTCopyrightOverlay.h"
#include "panorama/KVTJetloIVGLView.h"
#include "panorama/KVTPanoramaCamera.h"
#include "panorama/KVTPanoramaView.h"
#include "panorama/services/KVTPanorama.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/run_loop.h"
#include "platform/metal/device_fence.h"
#include "platform/metal/layer.h"
#include "platform/uikit/button.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
#include "tools/demo/map_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kvt_demo {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Wider than tall, as a phone held sideways; the camera looks north-east, level, into the
// middle of one hue sector of the sample's horizon band.
constexpr double kWidth = 512;
// Window and view are both made this size, so the view fills the picture.
constexpr double kHeight = 320;
constexpr double kHeading = 45;
constexpr double kPitch = 0;
constexpr double kFOV = 90;

// Hears the move and the rendering the demo waits for.
class PanoramaWatch final : public KVTPanoramaViewDelegate {
 public:
  void panoramaViewDidMoveToPanoramaNearCoordinate(KVTPanoramaView&,
                                                   const std::shared_ptr<KVTPanorama>& panorama,
                                                   double, double) override {
    // A move may arrive without a panorama or without an id; the time is still noted below, and
    // the report then prints "?" for the id.
    if (panorama != nullptr && panorama->panoramaID()) movedTo = *panorama->panoramaID();
    if (!movedAt) movedAt = SteadyClock::now();
  }
  void panoramaViewErrorOnMoveNearCoordinate(KVTPanoramaView&,
                                             const platform::foundation::Error& error, double,
                                             double) override {
    // Setting this ends the wait at once, and it outranks a move or rendering already noted.
    failure = error.localizedDescription();
  }
  void panoramaViewDidFinishRendering(KVTPanoramaView&) override {
    // Keeps the first time only, so later renderings don't lengthen the reported wait.
    if (!renderedAt) renderedAt = SteadyClock::now();
  }
  std::optional<std::string> movedTo;
  std::optional<SteadyClock::time_point> movedAt;
  std::optional<SteadyClock::time_point> renderedAt;
  std::optional<std::string> failure;
};

// The box, in the window's points, around a view and every visible view inside it: a label may
// draw past its parent's bounds.
platform::coregraphics::Rect DrawnExtent(const platform::uikit::View& view,
                                         const platform::uikit::View& window) {
  // Converting to the window's points puts boxes from different depths of the tree in one
  // coordinate space, so they can be compared directly.
  const auto frame = view.convertRectToView(view.bounds(), &window);
  double left = frame.origin.x, top = frame.origin.y;
  double right = left + frame.size.width, bottom = top + frame.size.height;
  for (const auto& subview : view.subviews()) {
    // Skips the whole subtree under a hidden view. The view passed in at the top isn't tested
    // here; the caller does that.
    if (subview->isHidden()) continue;
    const auto inner = DrawnExtent(*subview, window);
    left = std::min(left, inner.origin.x);
    top = std::min(top, inner.origin.y);
    // For example, a view spanning x 10 to 70 with a label spanning 60 to 95 gives left 10 and
    // right 95, so a width of 85.
    right = std::max(right, inner.origin.x + inner.size.width);
    bottom = std::max(bottom, inner.origin.y + inner.size.height);
  }
  return {{left, top}, {right - left, bottom - top}};
}

double SecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Returns the status so that a caller can report and leave in one statement.
int Fail(const std::string& backend, const std::string& reason) {
  std::fprintf(stderr, "demo: %s: %s\n", backend.c_str(), reason.c_str());
  return kPanoramaFailedStatus;
}

}  // namespace

int RunPanoramaHost(const PanoramaHostOptions& options) {
  const std::string& name = options.backend;
  // The kit reads it once, when the first panorama view chooses its renderer.
  setenv("KVT_USE_METAL_RENDERER", options.metal ? "1" : "0", 1);
  const auto started = SteadyClock::now();
  // Counted from before the window is made, so setting up the views uses part of the allowance
  // too.
  const auto deadline = started + std::chrono::seconds(options.deadlineSeconds);

  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {kWidth, kHeight}});
  window->makeKeyAndVisible();
  auto watch = std::make_shared<PanoramaWatch>();
  auto view = KVTPanoramaView::initWithFrame({{0, 0}, {kWidth, kHeight}});
  if (view == nullptr || view->ivglView() == nullptr)
    return Fail(name, "the kit made no panorama view");
  // Set before the move is asked for, so that no callback can come before there is someone to hear
  // it.
  view->setDelegate(watch);
  window->addSubview(view->view());
  view->view()->layoutIfNeeded();
  view->setCamera(KVTPanoramaCamera::cameraWithHeading(kHeading, kPitch, 1, kFOV));
  view->moveNearCoordinate(kPanoramaLatitude, kPanoramaLongitude);

  auto loop = platform::foundation::RunLoop::main();
  // Both notes are needed, in either order. After the loop the notes decide the outcome, not the
  // clock: a rendering heard in the last pass still counts even if the deadline has just gone by.
  while (!(watch->movedAt && watch->renderedAt) && !watch->failure &&
         SteadyClock::now() < deadline) {
    // The short limit on each pass brings control back to check the overall deadline even when
    // nothing is happening.
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  if (watch->failure) return Fail(name, "the panorama lookup failed: " + *watch->failure);
  if (!watch->movedAt) {
    return Fail(name, "the panorama view never moved near the sample within " +
                          std::to_string(options.deadlineSeconds) + " s");
  }
  if (!watch->renderedAt) {
    return Fail(name, "the panorama never finished rendering within " +
                          std::to_string(options.deadlineSeconds) + " s");
  }

  // Metal frames show once the device has run them, on its own thread.
  if (auto metal =
          std::dynamic_pointer_cast<platform::metal::Layer>(view->ivglView()->sceneLayer())) {
    // Must come before the window is drawn, or the picture could lack a frame still being worked
    // on. With a layer of another kind the cast gives null and there is nothing to wait for.
    if (metal->device()) platform::metal::WaitUntilCommittedWorkCompleted(*metal->device());
  }
  const auto image = window->renderImage(1);
  // A missing image also ends up as a null PNG, so the one test below covers both failures.
  const auto png = image ? platform::coregraphics::CreatePNGDataWithImage(*image) : nullptr;
  if (png == nullptr) return Fail(name, "the panorama's picture could not be encoded as PNG");
  std::string error;
  if (!WriteFileAtomically(options.picture, png->bytes(), png->length(), &error)) {
    return Fail(name, error);
  }
  // Read back from the view, so the report gives the camera it holds after the move rather than
  // the constants asked for.
  const auto camera = view->camera();
  std::printf("%s: panorama %s moved after %.2f s, rendered after %.2f s\n", name.c_str(),
              watch->movedTo.value_or("?").c_str(), SecondsBetween(started, *watch->movedAt),
              SecondsBetween(started, *watch->renderedAt));
  std::printf("%s: panorama camera heading %g pitch %g fov %g\n", name.c_str(),
              camera->orientation().first, camera->orientation().second, camera->FOV());
  std::printf("%s: panorama size %g %g\n", name.c_str(), kWidth, kHeight);
  // The view's own controls over the photo: the end-to-end check leaves them out of the scene.
  const std::pair<const char*, std::shared_ptr<platform::uikit::View>> overlays[] = {
      {"logo", view->logo()}, {"copyright", view->copyright()}};
  for (const auto& [overlay, subview] : overlays) {
    // An overlay that is absent or hidden gets no line, so a reader can't count on both being
    // there.
    if (subview == nullptr || subview->isHidden()) continue;
    const auto frame = DrawnExtent(*subview, *window);
    std::printf("%s: panorama overlay %s %g %g %g %g\n", name.c_str(), overlay, frame.origin.x,
                frame.origin.y, frame.size.width, frame.size.height);
  }
  char ready[32];
  std::snprintf(ready, sizeof(ready), "%.2f", SecondsBetween(started, *watch->renderedAt));
  PrintSummary(options.summary,
               name + ": " + options.picture.string() + " ready after " + ready + " s");
  view->view()->removeFromSuperview();
  return 0;
}

}  // namespace kvt_demo

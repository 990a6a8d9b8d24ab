/*
 * Runs a map renderer inside a view: it picks Metal or OpenGL, creates the renderer when the view
 * appears and the application is not in the background, and draws when the display link fires.
 * Moving to a window leads through willAppear() to createRendererWhenPossible(), then to
 * setUpOrResumeRenderer() and createRenderer(), which registers the view with the link; leaving
 * the window or entering the background pauses it. Layout, offset and clear color changes merely
 * raise flags under mutex_, and the next draw() applies them. An offscreen view takes the same
 * path but hands its frames to a sink.
 */
#include "mapview/KVTEntityRendererView.h"

#include "mapview/KVTFramerateMonitor.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/trait_collection.h"
#include "platform/uikit/window.h"
#include "renderer/render_bin.h"
#include "renderer/render_target.h"
#include "sdk/app/foreground_dispatch_queue.h"
#include "sdk/logging/analytics_timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

using platform::foundation::MutexLock;
using platform::foundation::NotificationCenter;

namespace kvt_entity_renderer_view {

// "MapsStartupComponentInitializeRenderer": how long making the renderer takes, part of the
// time to the map's first frame.
constexpr int64_t kInitializeRendererCounter = 1982;

// Points to whole pixels, by truncation; sizes that are not finite or negative count 0.
int32_t Pixels(double points, double scale) {
  const double pixels = points * scale;
  // The negated comparison also catches NaN. The upper bound keeps infinity and huge values out of
  // the cast; such a size counts as 0, not as 16384, and draw() then skips the frame. For example,
  // 100.4 points at scale 3 are 301.2 and give 301.
  if (!(pixels >= 0) || pixels > 16384) return 0;
  return static_cast<int32_t>(pixels);
}

}  // namespace kvt_entity_renderer_view

namespace kerv = kvt_entity_renderer_view;

// --- Layer ---

std::shared_ptr<KVTEntityRendererLayer> KVTEntityRendererLayer::create() {
  return std::make_shared<KVTEntityRendererLayer>();
}

void KVTEntityRendererLayer::setUseMetalRendering(bool useMetal) {
  useMetalRendering_ = useMetal;
  if (useMetal) {
    activateMetalLayer();
  } else {
    activateOpenGLLayer();
  }
}

// Keeps one backing sublayer attached at a time. Activating the current one again returns early,
// so repeated calls do not detach it.
void KVTEntityRendererLayer::activate(std::shared_ptr<platform::quartzcore::Layer> layer) {
  if (activeLayer_ == layer) return;
  if (activeLayer_ != nullptr) activeLayer_->removeFromSuperlayer();
  activeLayer_ = std::move(layer);
  addSublayer(activeLayer_);
  // The new sublayer needs the present bounds at once, since geometryDidChange() comes only with a
  // later change.
  layoutSublayers();
}

void KVTEntityRendererLayer::layoutSublayers() {
  if (activeLayer_ != nullptr) activeLayer_->setFrame(bounds());
}

// Both the OpenGL and the Metal side get the scale, whichever is active, so a later switch between
// them finds it already set.
void KVTEntityRendererLayer::setContentsScale(double scale) {
  Layer::setContentsScale(scale);
  setOpenGLLayerContentsScale(scale);
  setMetalLayerContentsScale(scale);
}

void KVTEntityRendererLayer::setWindowSurface(
    std::shared_ptr<platform::gles::WindowSurface> surface) {
  // Stored before the two calls below, which take no argument and so depend on the member. A null
  // surface, as on leaving a window, is passed on the same way.
  windowSurface_ = std::move(surface);
  setOpenGLLayerWindowSurface();
  setMetalLayerWindowSurface();
}

void KVTEntityRendererLayer::geometryDidChange() {
  layoutSublayers();
}

// --- View ---

std::shared_ptr<KVTEntityRendererView> KVTEntityRendererView::initWithFrame(
    const platform::uikit::Rect& frame, std::shared_ptr<KVTDisplayLink> displayLink,
    kvtcore::renderer::Time* externalTime,
    std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
    std::shared_ptr<KVTMetalSharedResources> metalResources) {
  // Without a link there is no view: createRenderer() and resumeRenderer() use displayLink_
  // without checking it.
  if (displayLink == nullptr) return nullptr;
  return std::make_shared<KVTEntityRendererView>(
      frame, KVTEntityRendererLayer::create(), std::move(displayLink), externalTime,
      std::move(offscreenSink), std::move(metalResources));
}

// Whether the view is offscreen is settled here by the sink being alive, and a sink that dies
// later does not turn it into an onscreen view. The test reads the member, not the moved-from
// parameter, so offscreenSink_ must be declared ahead of offscreen_.
KVTEntityRendererView::KVTEntityRendererView(
    const platform::uikit::Rect& frame, std::shared_ptr<KVTEntityRendererLayer> layer,
    std::shared_ptr<KVTDisplayLink> displayLink, kvtcore::renderer::Time* externalTime,
    std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
    std::shared_ptr<KVTMetalSharedResources> metalResources)
    : View(frame, layer), rendererLayer_(std::move(layer)), displayLink_(std::move(displayLink)),
      externalTime_(externalTime), offscreenSink_(std::move(offscreenSink)),
      offscreen_(!offscreenSink_.expired()), metalResources_(std::move(metalResources)),
      monitor_(KVTFramerateMonitor::init(nullptr)) {
  useMetalRendering_ = metalResourcesActive();
  rendererLayer_->setContentsScale(screenScale());
  rendererLayer_->setContentsGravity(platform::quartzcore::kContentsGravityCenter);
  // An offscreen view prepares its command buffer right away, before setupMetalRenderTarget()
  // below needs it. An onscreen one leaves this to setUpOrResumeRenderer().
  if (useMetalRendering_ && offscreen_) setupResourcesAndCommandBuffer();
  if (!useMetalRendering_) {
    rendererLayer_->setUseMetalRendering(false);
    setupOpenGLRenderTarget();
  } else if (offscreen_) {
    rendererLayer_->setUseMetalRendering(true);
    setupMetalRenderTarget();
  } else {
    // The Metal target needs the command buffer, which is prepared off the main thread.
    rendererLayer_->setUseMetalRendering(true);
    // Until createRenderer() sets up the Metal target, this plain one keeps renderTarget_
    // non-null. The pointer adopts the reference that the new object starts with instead of adding
    // a second.
    renderTarget_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>(
        new kvtcore::renderer::RenderTarget(pixelWidth(), pixelHeight(),
                                            static_cast<float>(screenScale()), 1.0f),
        kvtcore::KVTx_base::kAdoptReference);
  }
}

// The main screen's scale applies even while the view has no window, so the constructor can
// already size its target.
double KVTEntityRendererView::screenScale() {
  return platform::uikit::Screen::mainScreen().scale();
}

int32_t KVTEntityRendererView::pixelWidth() const {
  return kerv::Pixels(bounds().size.width, screenScale());
}

int32_t KVTEntityRendererView::pixelHeight() const {
  return kerv::Pixels(bounds().size.height, screenScale());
}

// Picks one table and lowers the rate to its cap; a rate already below the cap stays. Adaptive
// clients use their own table whether interactive or not. At 60 fps in the serious state an idle
// view gets 10, or 15 with reduced throttling, and an interactive one gets 30 either way.
uint32_t KVTEntityRendererView::limitFrameRate(uint32_t rate, int thermalState, bool interactive,
                                               bool adaptiveFrameRate,
                                               bool reduceThermalThrottling) {
  // Caps by thermal state: nominal, fair, serious, critical; 0 leaves the rate alone.
  static constexpr uint32_t kAdaptive[4] = {0, 0, 0, 10};
  static constexpr uint32_t kInteractiveReduced[4] = {0, 0, 30, 30};
  static constexpr uint32_t kInteractive[4] = {0, 0, 30, 20};
  static constexpr uint32_t kIdleReduced[4] = {0, 0, 15, 15};
  static constexpr uint32_t kIdle[4] = {0, 15, 10, 10};
  // A state outside the four known ones would index past the tables, so it leaves the rate
  // unlimited.
  if (thermalState < 0 || thermalState > 3) return rate;
  const uint32_t* caps = adaptiveFrameRate ? kAdaptive
                         : interactive
                             ? (reduceThermalThrottling ? kInteractiveReduced : kInteractive)
                             : (reduceThermalThrottling ? kIdleReduced : kIdle);
  const uint32_t cap = caps[thermalState];
  // The 0 entry must be tested first, because taking the minimum with it would stop the view
  // altogether.
  return cap == 0 ? rate : std::min(rate, cap);
}

// Undoes what is still in place: observers, the cover's timer, the link registration and the
// renderer. After tearDownRenderer() the renderer part is skipped. Hooks overridden in a subclass
// are not reached from here, as that part of the object is already destroyed.
KVTEntityRendererView::~KVTEntityRendererView() {
  removeScreenshotObservers();
  if (snapshotTakedownTimer_ != nullptr) snapshotTakedownTimer_->invalidate();
  auto center = NotificationCenter::defaultCenter();
  center->removeObserver(setUpNotification_);
  center->removeObserver(tearDownNotification_);
  // Removal goes by plain address, because self() cannot produce a shared pointer once destruction
  // has begun. It comes before the renderer is torn down, while the view can still answer a tick.
  if (usingDisplayLink_) displayLink_->removeClient(this);
  usingDisplayLink_ = false;
  if (renderer_ != nullptr) {
    willDestroyAbstractRenderer(*renderer_);
    renderer_->tearDown();
    renderer_ = nullptr;
    didDestroyRenderer();
  }
}

// Works only while a shared pointer owns the view, so not in the constructor or destructor. That
// is why registration with the link waits until createRenderer().
std::shared_ptr<KVTEntityRendererView> KVTEntityRendererView::self() {
  return std::static_pointer_cast<KVTEntityRendererView>(shared_from_this());
}

bool KVTEntityRendererView::applicationInBackground() const {
  return platform::uikit::Application::sharedApplication()->applicationState() ==
         platform::uikit::ApplicationState::kBackground;
}

void KVTEntityRendererView::setPreferredFrameRate(uint32_t rate) {
  // Stored before the announcement, so that a link rereading the rate finds the new one.
  preferredFrameRate_ = rate;
  preferredFrameRateDidChange();
}

std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>>
KVTEntityRendererView::createRenderBinsForRenderer(KVTCindorRenderer&) {
  return {};
}

// A null window means the view is leaving. The surface is set ahead of willAppear(), since that
// call may create the renderer straight away.
void KVTEntityRendererView::willMoveToWindow(platform::uikit::Window* window) {
  // An offscreen view's frames go to its sink, never to a window.
  if (!offscreen_) {
    rendererLayer_->setWindowSurface(window != nullptr ? window->presentationSurface() : nullptr);
  }
  if (window != nullptr) {
    willAppear();
  } else {
    willDisappear();
  }
}

void KVTEntityRendererView::didMoveToWindow() {
  if (window() != nullptr) {
    didAppear();
  } else {
    didDisappear();
  }
}

// Lifts the hold on drawing before a renderer can be created or resumed, so its first tick may
// draw.
void KVTEntityRendererView::willAppear() {
  preventDraw_ = false;
  createRendererWhenPossible();
  addScreenshotObservers();
}

// Between this call and didDisappear() the view is still a client of the link; the flag makes
// draw() return early in that time, unless an appearance change asks for one frame.
void KVTEntityRendererView::willDisappear() {
  preventDraw_ = true;
}

void KVTEntityRendererView::didDisappear() {
  pauseRenderer();
  removeScreenshotObservers();
}

void KVTEntityRendererView::addScreenshotObservers() {
  // The flag keeps repeated appearances from adding a second pair of observers. Offscreen views
  // have no snapshot to show, so they need none.
  if (offscreen_ || observingScreenshots_) return;
  observingScreenshots_ = true;
  // The handlers hold the view weakly. A strong pointer kept by the notification center would stop
  // the view from being destroyed while it is observed.
  std::weak_ptr<View> weak = weak_from_this();
  auto center = NotificationCenter::defaultCenter();
  willTakeScreenshotToken_ = center->addObserver(
      kKVTWillTakeScreenshotNotification, nullptr,
      [weak](const platform::foundation::Notification& notification) {
        if (auto view = weak.lock())
          static_cast<KVTEntityRendererView&>(*view).screenshotPrepare(notification);
      });
  didTakeScreenshotToken_ =
      center->addObserver(kKVTDidTakeScreenshotNotification, nullptr,
                          [weak](const platform::foundation::Notification&) {
                            if (auto view = weak.lock())
                              static_cast<KVTEntityRendererView&>(*view).screenshotCleanup();
                          });
}

void KVTEntityRendererView::removeScreenshotObservers() {
  if (!observingScreenshots_) return;
  observingScreenshots_ = false;
  auto center = NotificationCenter::defaultCenter();
  center->removeObserver(willTakeScreenshotToken_);
  center->removeObserver(didTakeScreenshotToken_);
}

// Covers the live view with a still image of itself while a screenshot is taken. The cover goes
// when the "did take" notification arrives or after half a second, whichever is first.
void KVTEntityRendererView::screenshotPrepare(
    const platform::foundation::Notification& notification) {
  const std::shared_ptr<platform::uikit::Window> w = window();
  // The notification's object is compared by address, so a screenshot of another screen is
  // ignored.
  if (w == nullptr || notification.object.get() != static_cast<const void*>(&w->screen())) return;
  const std::shared_ptr<View> parent = superview();
  // A cover that is already up stays, together with its running timer, when a second notification
  // comes.
  if (parent == nullptr || isHidden() || snapshotOverlay_ != nullptr) return;
  const std::shared_ptr<platform::uikit::Image> snapshot = imageFromSelfSnapshot();
  if (snapshot == nullptr) return;
  // Takes frame() and not bounds(), because the cover becomes a sibling of this view in the
  // parent's coordinates.
  auto cover = std::make_shared<View>(frame());
  cover->setOpaque(true);
  cover->layer()->setContents(snapshot->CGImage());
  cover->layer()->setContentsScale(snapshot->scale());
  parent->insertSubviewAboveSubview(cover, this);
  snapshotOverlay_ = std::move(cover);
  std::weak_ptr<View> weak = weak_from_this();
  snapshotTakedownTimer_ = platform::foundation::Timer::create(
      std::chrono::milliseconds(500), false, [weak](platform::foundation::Timer&) {
        auto view = weak.lock();
        if (view == nullptr) return;
        auto& self = static_cast<KVTEntityRendererView&>(*view);
        // A firing timer must not invalidate itself (that would free this handler); it has
        // fired once and is done.
        self.snapshotTakedownTimer_ = nullptr;
        self.screenshotCleanup();
      });
  platform::foundation::RunLoop::main()->addTimer(snapshotTakedownTimer_);
}

// Reached from the notification, from the timer, or from both in turn; each pointer is cleared
// after use, so a repeated call does nothing.
void KVTEntityRendererView::screenshotCleanup() {
  if (snapshotOverlay_ != nullptr) snapshotOverlay_->removeFromSuperview();
  snapshotOverlay_ = nullptr;
  if (snapshotTakedownTimer_ != nullptr) snapshotTakedownTimer_->invalidate();
  snapshotTakedownTimer_ = nullptr;
}

void KVTEntityRendererView::createRendererWhenPossible() {
  // The application observers are added once and stay until the destructor, even while the view is
  // out of its window.
  if (!observingApplication_) {
    observingApplication_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    auto center = NotificationCenter::defaultCenter();
    setUpNotification_ =
        center->addObserver(platform::uikit::kApplicationDidBecomeActiveNotification, nullptr,
                            [weak](const platform::foundation::Notification&) {
                              if (auto view = weak.lock()) {
                                static_cast<KVTEntityRendererView&>(*view).setUpOrResumeRenderer();
                              }
                            });
    tearDownNotification_ =
        center->addObserver(platform::uikit::kApplicationDidEnterBackgroundNotification, nullptr,
                            [weak](const platform::foundation::Notification&) {
                              if (auto view = weak.lock())
                                static_cast<KVTEntityRendererView&>(*view).pauseRenderer();
                            });
  }
  // In the background nothing is created; the "did become active" observer above makes the same
  // call later.
  if (!applicationInBackground()) setUpOrResumeRenderer();
}

// Resumes a renderer that exists, or starts making one. An onscreen Metal view without a command
// buffer prepares it on a queue and finishes on the main thread; the other cases finish before
// this returns.
void KVTEntityRendererView::setUpOrResumeRenderer() {
  if (renderer_ != nullptr) {
    if (paused_) resumeRenderer();
    return;
  }
  // Cleared even when a creation is already pending, so a pause followed by a resume lets that
  // creation go through. A pause that is still in force makes createRenderer() return early.
  paused_ = false;
  // One pending creation is enough; its main-thread block clears the flag.
  if (creatingRenderer_) return;
  if (useMetalRendering_ && !offscreen_ && commandBuffer_ == nullptr) {
    creatingRenderer_ = true;
    if (foregroundDispatchQueue_ == nullptr) {
      foregroundDispatchQueue_ = KVTForegroundDispatchQueue::initWithName(
          "com.orbano.Maps.EntityRendererView", KVTForegroundDispatchQueue::kPause);
    }
    std::weak_ptr<View> weak = weak_from_this();
    foregroundDispatchQueue_->performBlock([weak] {
      std::shared_ptr<View> held = weak.lock();
      if (held != nullptr)
        static_cast<KVTEntityRendererView&>(*held).setupResourcesAndCommandBuffer();
      // The view this queue held goes on the main thread: were the host to let it go meanwhile,
      // its teardown, which is the main thread's, would otherwise run here.
      platform::dispatch::Queue::main()->async([weak, held = std::move(held)]() mutable {
        // The strong pointer is dropped before the weak one is tried. If it was the last owner,
        // the view is destroyed here and the lock below yields null.
        held = nullptr;
        auto view = weak.lock();
        if (view == nullptr) return;
        auto& self = static_cast<KVTEntityRendererView&>(*view);
        self.createRenderer();
        // Cleared even if createRenderer() gave up because of a pause or the background, so that a
        // later call can start again.
        self.creatingRenderer_ = false;
        self.foregroundDispatchQueue_ = nullptr;
      });
    });
    return;
  }
  // Reached by offscreen views and by views that already have a command buffer; the work is then
  // done on the calling thread.
  if (useMetalRendering_) setupResourcesAndCommandBuffer();
  createRenderer();
}

void KVTEntityRendererView::createRenderer() {
  // Tested again because the view may have been paused, or the application sent to the background,
  // while the queue was preparing the command buffer.
  if (renderer_ != nullptr || paused_ || applicationInBackground()) return;
  const auto timer = KVTAnalyticsTimer::initWithCounter(kerv::kInitializeRendererCounter, 1);
  timer->start();
  const bool metal = useMetalRendering_;
  if (metal) {
    // An offscreen view received its Metal target in the constructor, so only the onscreen one
    // replaces the plain target and announces the change.
    if (!offscreen_) {
      rendererLayer_->setUseMetalRendering(true);
      setupMetalRenderTarget();
      didChangeRenderTarget();
    }
  } else {
    if (!createOpenGLContext()) return;  // the next "did become active" tries again
    rendererLayer_->setUseMetalRendering(false);
    if (!hasOpenGLRenderTarget()) {
      setupOpenGLRenderTarget();
      didChangeRenderTarget();
    }
  }
  // Either the command buffer or the OpenGL context is passed, the other being null. The renderer
  // is told the link's thread as its rendering thread.
  renderer_ = KVTCindorRenderer::initWithRenderingThread(
      displayLink_->thread(), metal ? rendererCommandBuffer() : nullptr, metal ? nullptr : context_,
      renderTarget_, self(), externalTime_);
  renderer_->setUp();
  didCreateAbstractRenderer(*renderer_);
  monitor_->resetMonitor();
  // The view joins the link after setUp() and the creation hook, so its first tick finds a
  // finished renderer.
  displayLink_->addClient(self());
  // Mirrors the registration, so that pausing, tearing down and destroying remove the client once
  // between them.
  usingDisplayLink_ = true;
  paused_ = false;
  timer->stopAndLogTime();
}

// Unlike createRenderer(), this goes on with the renderer and target kept over the pause. The hook
// runs before ticks can arrive again.
void KVTEntityRendererView::resumeRenderer() {
  paused_ = false;
  if (renderer_ != nullptr) didResumeAbstractRenderer(*renderer_);
  monitor_->resetMonitor();
  displayLink_->addClient(self());
  usingDisplayLink_ = true;
}

// Stops the ticks but keeps the renderer for resumeRenderer(). The flag is set even when there is
// no renderer yet, which calls off a creation still waiting on the queue.
void KVTEntityRendererView::pauseRenderer() {
  paused_ = true;
  if (renderer_ != nullptr) willPauseAbstractRenderer(*renderer_);
  if (usingDisplayLink_) {
    displayLink_->removeClient(this);
    usingDisplayLink_ = false;
  }
  // With the view off the link no tick comes to refresh this setting, so it is switched off here.
  monitor_->setFrameRateLoggingEnabled(false);
}

// The first hook sees the renderer intact, and the last one runs when renderer_ is already null.
// Leaving the link in between keeps new ticks away from a renderer that is being torn down.
void KVTEntityRendererView::tearDownRenderer() {
  if (renderer_ == nullptr) return;
  willDestroyAbstractRenderer(*renderer_);
  if (usingDisplayLink_) displayLink_->removeClient(this);
  usingDisplayLink_ = false;
  renderer_->tearDown();
  renderer_ = nullptr;
  didDestroyRenderer();
}

// The renderer object is ours (a KVTCindorRenderer) whenever the view made it; the steps
// forward to the hooks of that kind.
void KVTEntityRendererView::didCreateAbstractRenderer(KVTAbstractRenderer& renderer) {
  if (auto* cindor = dynamic_cast<KVTCindorRenderer*>(&renderer)) didCreateCindorRenderer(*cindor);
}

void KVTEntityRendererView::didResumeAbstractRenderer(KVTAbstractRenderer& renderer) {
  if (auto* cindor = dynamic_cast<KVTCindorRenderer*>(&renderer)) didResumeCindorRenderer(*cindor);
}

void KVTEntityRendererView::willPauseAbstractRenderer(KVTAbstractRenderer& renderer) {
  if (auto* cindor = dynamic_cast<KVTCindorRenderer*>(&renderer)) willPauseCindorRenderer(*cindor);
}

void KVTEntityRendererView::willDestroyAbstractRenderer(KVTAbstractRenderer& renderer) {
  if (auto* cindor = dynamic_cast<KVTCindorRenderer*>(&renderer)) {
    willDestroyCindorRenderer(*cindor);
  }
}

// Null before creation and after teardown, so callers have to check the result.
kvtcore::renderer::EntityRenderer* KVTEntityRendererView::entityRenderer() const {
  return renderer_ == nullptr ? nullptr : renderer_->renderer();
}

void KVTEntityRendererView::displayLinkFired(KVTDisplayLink& link) {
  // Drawing comes first, so the CPU duration of this frame has reached the monitor before the tick
  // is reported.
  draw();
  if (offscreen_) return;
  monitor_->setFrameRateLoggingEnabled(!preventDraw_ && !pauseDraw_ && !paused_);
  monitor_->displayLinkFiredAtTimestamp(link.timestamp(), link.targetTimestamp(), false);
}

// Reports the tick without drawing. The final argument is true here and false in
// displayLinkFired(), which marks the frame as skipped on purpose.
void KVTEntityRendererView::displayLinkSkippedFrameForAdaptiveFrameRate(KVTDisplayLink& link) {
  if (offscreen_) return;
  monitor_->setFrameRateLoggingEnabled(!preventDraw_ && !pauseDraw_ && !paused_);
  monitor_->displayLinkFiredAtTimestamp(link.timestamp(), link.targetTimestamp(), true);
}

// Applies pending changes, draws one frame and reports it. An appearance change lets a single
// frame through although drawing is held back, and the request is used up even if a later test
// ends the call.
void KVTEntityRendererView::draw() {
  if ((preventDraw_ || pauseDraw_) && !drawAfterAppearanceChange_) return;
  drawAfterAppearanceChange_ = false;
  if (renderer_ == nullptr) return;
  // The application state is queried on the main thread only; with a link that fires on another
  // thread this test is passed over.
  if (platform::foundation::Thread::isMainThread() && applicationInBackground()) return;
  if (frameTimer_ != nullptr) frameTimer_->start();
  const bool metal = useMetalRendering_;
  if (!metal) makeOpenGLContextCurrent();
  bool sizeNeedsUpdate = false;
  bool colorNeedsUpdate = false;
  {
    // Just the flags are read under the lock. It is released before the update functions run,
    // because they take mutex_ themselves.
    MutexLock lock(mutex_);
    sizeNeedsUpdate = renderTargetSizeNeedsUpdate_;
    colorNeedsUpdate = clearColorNeedsUpdate_;
    clearColorNeedsUpdate_ = false;
  }
  if (sizeNeedsUpdate) updateRenderTargetSize();
  // Tested after the size update, since that may have just given the target its first real size.
  // The timer is cancelled so that the empty frame leaves no sample.
  if (renderTarget_->width() == 0 || renderTarget_->height() == 0) {
    if (frameTimer_ != nullptr) frameTimer_->cancel();
    return;
  }
  if (colorNeedsUpdate) updateClearColor();
  const bool synchronized = useSynchronizedDisplayPresentation_;
  // Set before drawing, and the same value goes to the renderer, so layer and renderer agree on
  // how this frame is presented.
  rendererLayer_->setPresentsWithTransaction(synchronized);
  const bool drew = renderer_->drawForced(false, synchronized);
  auto sink = offscreenSink_.lock();
  // The sink hears of each pass that reached the renderer, including those that drew nothing; a
  // frame is handed over below only if one was drawn. The local pointer keeps the sink alive
  // through both steps.
  if (sink != nullptr) {
    sink->entityRendererViewDrawPassDidUpdateRendering(*this, drew,
                                                       renderer_->lastRenderUpdateFlags());
  }
  if (drew && offscreen_ && sink != nullptr) {
    if (metal) {
      handMetalFrameTo(*sink);
    } else {
      handOpenGLFrameTo(*sink);
    }
  }
  if (frameTimer_ == nullptr) return;
  // Paused before the time is read, so the duration does not include the reporting.
  frameTimer_->pause();
  monitor_->setLastRenderCPUDuration(frameTimer_->elapsedTime());
  // Only frames that drew are worth a sample.
  if (drew) {
    frameTimer_->stopAndLogTime();
  } else {
    frameTimer_->cancel();
  }
}

// Only marks the size as stale. The target itself is resized by the next draw(), on the thread
// that uses it.
void KVTEntityRendererView::layoutSubviews() {
  MutexLock lock(mutex_);
  renderTargetSizeNeedsUpdate_ = true;
}

void KVTEntityRendererView::updateRenderTargetSize() {
  const double scale = screenScale();
  platform::coregraphics::Point offset;
  {
    MutexLock lock(mutex_);
    // Cleared under the same lock that reads the offset, so an offset set after this block raises
    // the flag again for the next frame.
    renderTargetSizeNeedsUpdate_ = false;
    offset = renderViewCenterOffset_;
  }
  // The offset is given in points and stored in pixels: (10, -5) at scale 2 becomes (20, -10). It
  // applies to offscreen views too, which is why their early return comes after it.
  renderTarget_->set_center_offset(
      {static_cast<float>(offset.x * scale), static_cast<float>(offset.y * scale)});
  // An offscreen target keeps the size it was made with.
  if (offscreen_) return;
  // The presentation layer holds the bounds as now shown, which during an animation differ from
  // the layer's final ones.
  const platform::uikit::Rect b = layer()->presentationLayer()->bounds();
  renderTarget_->SetSize(kerv::Pixels(b.size.width, scale), kerv::Pixels(b.size.height, scale));
  didChangeRenderTargetSize();
}

void KVTEntityRendererView::setRenderViewCenterOffset(platform::coregraphics::Point offset) {
  // An offset that is not finite is ignored and the previous one stays in force, so the target's
  // center remains a usable number.
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
  MutexLock lock(mutex_);
  renderViewCenterOffset_ = offset;
  renderTargetSizeNeedsUpdate_ = true;
}

// The provider's traits win over the view's own; these serve when the provider is gone or returns
// none.
std::shared_ptr<const platform::uikit::TraitCollection>
KVTEntityRendererView::providedTraitCollection() const {
  if (auto provider = traitCollectionProvider_.lock()) {
    if (auto traits = provider->traitCollection()) return traits;
  }
  return traitCollection();
}

void KVTEntityRendererView::traitCollectionDidChange(
    const platform::uikit::TraitCollection* previous) {
  View::traitCollectionDidChange(previous);
  const auto current = providedTraitCollection();
  // A view out of its window stays paused; it draws in its appearance when it comes back.
  if (window() == nullptr || current == nullptr ||
      !current->hasDifferentColorAppearanceComparedToTraitCollection(previous)) {
    return;
  }
  // One frame in the new appearance, even while drawing is held back.
  drawAfterAppearanceChange_ = true;
  // Resumes a paused renderer or creates a missing one, so that a tick can come to draw the frame.
  // In the background the request stays pending until drawing is possible.
  createRendererWhenPossible();
}

// May be called with null, which brings back the default color when updateClearColor() next runs.
void KVTEntityRendererView::setClearColor(std::shared_ptr<const platform::uikit::Color> color) {
  MutexLock lock(mutex_);
  clearColor_ = std::move(color);
  clearColorNeedsUpdate_ = true;
}

// Starts from the default and replaces it if the color can be read as RGB or, failing that, as
// gray. A white value of 0.5 with alpha 1 becomes (0.5, 0.5, 0.5, 1); a color readable as neither
// leaves the default.
void KVTEntityRendererView::updateClearColor() {
  float rgba[4] = {kDefaultClearColor[0], kDefaultClearColor[1], kDefaultClearColor[2],
                   kDefaultClearColor[3]};
  std::shared_ptr<const platform::uikit::Color> color;
  {
    MutexLock lock(mutex_);
    // The shared pointer is copied under the lock, so the conversion can run unlocked even if
    // another color is set meanwhile.
    color = clearColor_;
  }
  double r = 0, g = 0, b = 0, a = 0, w = 0;
  if (color != nullptr && color->getRed(&r, &g, &b, &a)) {
    rgba[0] = static_cast<float>(r), rgba[1] = static_cast<float>(g);
    rgba[2] = static_cast<float>(b), rgba[3] = static_cast<float>(a);
  } else if (color != nullptr && color->getWhite(&w, &a)) {
    rgba[0] = rgba[1] = rgba[2] = static_cast<float>(w);
    rgba[3] = static_cast<float>(a);
  }
  renderTarget_->SetClearColor({rgba[0], rgba[1], rgba[2], rgba[3]});
}

void KVTEntityRendererView::receivedMemoryWarning() {
  preventDraw_ = true;
  if (!applicationInBackground()) recoverOpenGLResources();
}

// Null means there is no picture to take, and screenshotPrepare() then puts up no cover.
std::shared_ptr<platform::uikit::Image> KVTEntityRendererView::imageFromSelfSnapshot() {
  if (renderer_ == nullptr || offscreen_) return nullptr;
  if (useMetalRendering_) return metalSnapshot();
  return openGLSnapshot();
}

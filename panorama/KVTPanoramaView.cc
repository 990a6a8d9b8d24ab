/*
 * Builds the panorama view and links the host, the panorama service and the engine view. The
 * public object keeps its working parts in a State, which also receives the engine's reports and
 * passes them to the host's delegate; State points back weakly, and stored callbacks hold it
 * weakly too. A move runs from a service request through setPanorama to the engine, while a move
 * made by the engine itself is looked up and recorded afterwards. Camera changes are written to
 * the container's layer and read back from what it currently presents. A view becomes usable
 * through initWithFrame, as init alone leaves it without a State.
 */
#include "panorama/KVTPanoramaView.h"

#include "mapview/KVTCopyrightOverlay.h"
#include "panorama/KVTJetloIVGLView.h"
#include "panorama/KVTPanoramaCamera.h"
#include "panorama/panorama_view_geometry.h"
#include "panorama/services/KVTPanorama.h"
#include "panorama/services/KVTPanoramaService.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "panorama/services/platform_context.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/activity_indicator_view.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"
#include "platform/uikit/control_taps.h"
#include "platform/uikit/view.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/overlays/marker_panorama_link.h"
#include "sdk/api/values/KVTUsageEvents.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/errors/main_thread.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/interfaces/panorama.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/services/KVTURLOpener.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/time/KVTClock.h"
#include "sdk/utils/url_utilities.h"

#include <cmath>
#include <limits>

namespace qc = platform::quartzcore;
namespace ui = platform::uikit;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr int32_t kViewCreatedEvent = 2100;
constexpr int32_t kRenderingLatencyEvent = 2122;
constexpr int32_t kReportProblemEvent = 2123;
constexpr int32_t kMemoryWarningEvent = 2124;
constexpr int32_t kRenderingFinished = 1;
constexpr int32_t kReleasedBeforeRendering = 0;
// Marks "no coordinate". Unlike NaN it equals itself, so a plain comparison can test for the
// absence of a request.
constexpr double kInvalid = std::numeric_limits<double>::max();
// The gesture bits of the engine view.
constexpr uint64_t kOrientationGesture = 1;
constexpr uint64_t kZoomGesture = 2;
constexpr uint64_t kNavigationGesture = 4;
constexpr const char* kLogoImageName = "orbanologo_light_56x20_with_2_stroke_color_60x22pt";
constexpr int64_t kLogoLabelID = 1000000;
constexpr double kLogoMargin = 5;
constexpr float kLogoTapMapZoom = 16.75f;

// The view tree of a panorama view: its layer forwards the camera keys to the engine's camera
// layer, and its layout places the chrome.
class PanoramaContainerView final : public ui::View {
 public:
  // The layer is handed to the base constructor, which is what lets State treat the container's
  // layer as a KVTPanoramaLayer without checking its type.
  PanoramaContainerView(const Rect& frame, std::function<void()> layout,
                        std::function<void()> safeAreaChanged,
                        std::function<void(bool)> windowChanged)
      : View(frame, KVTPanoramaLayer::layer()), layout_(std::move(layout)),
        safeAreaChanged_(std::move(safeAreaChanged)), windowChanged_(std::move(windowChanged)) {}
  // The frames are set before the base class lays out, so its pass already works with the new
  // ones.
  void layoutSubviews() override {
    if (layout_) layout_();
    View::layoutSubviews();
  }
  void safeAreaInsetsDidChange() override {
    if (safeAreaChanged_) safeAreaChanged_();
  }
  void didMoveToWindow() override {
    View::didMoveToWindow();
    // A new window brings its own safe area without telling the views that join it.
    if (safeAreaChanged_) safeAreaChanged_();
    // The flag is false when the container has just left its window; State uses it to join or
    // leave the display link.
    if (windowChanged_) windowChanged_(window() != nullptr);
  }

 private:
  std::function<void()> layout_;
  std::function<void()> safeAreaChanged_;
  std::function<void(bool)> windowChanged_;
};

// Without a clock the time is 0 for start and end alike, which makes a measured latency 0 instead
// of a random number.
int64_t NowMillis() {
  std::shared_ptr<KVTTimingClock> clock = InjectKVTTimingClock();
  return clock ? clock->currentTimeMillis() : 0;
}

}  // namespace

// Subtracts in 64 bits and then fits the result into 32. Start 1000 and now 1250 give 250; a clock
// that ran backwards gives -1; a start of 0 against a clock in the trillions gives 2147483647
// rather than an overflowed value.
int32_t KVTPanoramaRenderingLatencyMillis(int64_t startMillis, int64_t nowMillis) {
  const int64_t latency = nowMillis - startMillis;
  if (latency < 0) return -1;
  return static_cast<int32_t>(std::min<int64_t>(latency, std::numeric_limits<int32_t>::max()));
}

namespace {

// The view's own services log its events; a view made without any uses the active ones.
std::shared_ptr<KVTMapsSDKLogger> LoggerOf(const std::shared_ptr<KVTServices>& services) {
  std::shared_ptr<KVTServices> active = services ? services : KVTServices::sharedServicesIfActive();
  if (active == nullptr) return nullptr;
  // A logger of another type turns into null here, and the callers then skip their event.
  return std::dynamic_pointer_cast<KVTMapsSDKLogger>(active->logger());
}

void LogAPIEvent(const std::shared_ptr<KVTServices>& services, int32_t eventType) {
  if (auto logger = LoggerOf(services))
    logger->addEvent(*KVTMXLogEvent::initWithEventType(eventType));
}

void LogRenderingLatency(const std::shared_ptr<KVTServices>& services, int32_t latency,
                         int32_t status) {
  if (auto logger = LoggerOf(services))
    logger->addSLIEvent(kRenderingLatencyEvent, latency, status);
}

}  // namespace

// The working half of the view, and the object registered with the engine view and the display
// link. It is owned by the public view through state_, and its callbacks may arrive when that view
// or the host is already gone, so both are locked before use.
struct KVTPanoramaView::State final : public IVPavoraDelegate,
                                      public KVTJetloIVGLViewDelegate,
                                      public KVTDisplayLinkClient {
  // Weak because the view owns this State; a strong pointer would make a cycle and neither would
  // be released.
  std::weak_ptr<KVTPanoramaView> owner;
  std::shared_ptr<KVTServices> services;
  std::shared_ptr<KVTPanoramaService> panoramaService;
  std::shared_ptr<PanoramaContainerView> view;
  std::shared_ptr<KVTJetloIVGLView> ivglView;
  std::shared_ptr<ui::Button> logo;
  std::shared_ptr<KVTCopyrightOverlay> copyright;
  // What the chrome keeps clear of; zero outside a window.
  ui::EdgeInsets currentSafeAreaInsets;
  // Until the first finished render, failed request or nil panorama.
  std::shared_ptr<ui::ActivityIndicatorView> loadingIndicator;
  std::weak_ptr<KVTPanoramaViewDelegate> delegate;
  std::shared_ptr<KVTPanorama> panorama;
  // The outstanding near-coordinate request's coordinate; invalid when none.
  KVTPanoramaCoordinate mostRecentCoordinate{kInvalid, kInvalid};
  // The outstanding by-ID request, compared by identity.
  std::shared_ptr<const std::string> mostRecentPanoID;
  // Exact comparison of doubles works here: the stored pair and the pair captured by the request
  // are copies of the same arguments, with no arithmetic between them.
  bool isMostRecentCoordinate(double latitude, double longitude) const {
    return mostRecentCoordinate.latitude == latitude && mostRecentCoordinate.longitude == longitude;
  }
  // Goes back to false at each start of rendering, so it describes the latest rendering, not
  // whether there has ever been one.
  bool tilesRendered = false;
  // Kept apart from navigationLinksHidden so that the end of a transition does not undo the host's
  // own choice.
  bool isInPanoTransition = false;
  bool navigationLinksHidden = false;
  bool streetNamesHidden = false;
  int64_t renderingStartTimeMs = 0;
  // Allows one latency report per view, made either by the first finished render or by the
  // destructor.
  bool renderingSLIReported = false;
  std::optional<platform::foundation::NotificationCenter::Token> memoryWarningToken;

  ~State() override {
    if (memoryWarningToken) {
      platform::foundation::NotificationCenter::defaultCenter()->removeObserver(
          *memoryWarningToken);
    }
    // A view released before its first finished render still reports how long it waited; with
    // no start mark the latency is the whole clock, capped, which the telemetry reads as "never".
    if (!renderingSLIReported) {
      renderingSLIReported = true;
      const int64_t latency = NowMillis() - renderingStartTimeMs;
      // A difference of 0, as when there is no clock, or a negative one sends no report.
      if (latency > 0) {
        LogRenderingLatency(services,
                            KVTPanoramaRenderingLatencyMillis(renderingStartTimeMs, NowMillis()),
                            kReleasedBeforeRendering);
      }
    }
    if (ivglView) {
      ivglView->removeFromSuperview();
      ivglView->setDelegate({});
      ivglView->setJetloIVGLViewDelegate({});
      if (services && services->displayLink()) services->displayLink()->removeClient(this);
    }
  }

  // --- Display-link client: the engine view decides each tick whether to draw.
  void displayLinkFired(KVTDisplayLink&) override {
    if (ivglView) ivglView->drawFrame();
  }
  uint32_t preferredFrameRate() const override { return kPreferredFrameRate; }
  // Ties drawing to being in a window: State joins the display link when the container gets one
  // and leaves when it loses it, so an off-screen view gets no ticks from this link. Without
  // services or a display link nothing is registered.
  void windowChanged(bool inWindow) {
    if (services == nullptr || services->displayLink() == nullptr) return;
    if (inWindow) {
      // The tracking mode is named as well, so that frames keep coming while a finger is dragging
      // and the run loop has left its default mode.
      services->displayLink()->addClientForRunLoopModes(
          std::shared_ptr<KVTDisplayLinkClient>(selfPtr()),
          {platform::foundation::kTrackingRunLoopMode, platform::foundation::kRunLoopCommonModes});
    } else {
      services->displayLink()->removeClient(this);
    }
  }
  // Empties the engine's renderer cache and the service's cache. The panorama on display is held
  // separately in this State and stays.
  void handleMemoryWarning() {
    if (ivglView) ivglView->clearRendererCache();
    if (panoramaService) panoramaService->clearCache();
    LogAPIEvent(services, kMemoryWarningEvent);
  }

  // Callers keep the result in a local variable, which holds the view alive while the host's code
  // runs, even if the host drops its own reference in the callback. It is null once the view is
  // being destroyed.
  std::shared_ptr<KVTPanoramaView> view_() const { return owner.lock(); }
  std::shared_ptr<KVTPanoramaViewDelegate> host() const { return delegate.lock(); }
  KVTPanoramaLayer& layer() const { return static_cast<KVTPanoramaLayer&>(*view->layer()); }

  // The engine view, at the given panorama (none: it waits to be moved); it replaces any
  // previous one.
  void createIVLGViewForPanorama(const std::shared_ptr<KVTPanorama>& panorama) {
    auto context = std::make_unique<KVTJetloPlatformContext>(services);
    auto options = IVGLViewOptions::init();
    // This is a quarter turn, pi/2, rounded to single precision: the same 90 degrees a default
    // camera has.
    options->FOVYRadians = static_cast<double>(1.5707963705062866);
    options->disableInitialPanoLoad = true;
    options->metalRenderingEnabled = KVTPanoramaMetalFlag::shouldUsePanoramaMetalWithParams(
        services != nullptr ? services->clientParamsValidator() : nullptr);
    // The Metal renderer's shader library ships in the kit's core bundle.
    if (options->metalRenderingEnabled) {
      if (auto resources = InjectKVTCoreResources()) options->resourceBundle = resources->bundle();
    }
    if (auto logger = LoggerOf(services)) {
      logger->updatePanoramaRenderer(options->metalRenderingEnabled);
    }
    LogAPIEvent(services, kViewCreatedEvent);
    // The engine view takes the address of a pointer to the base class, and a unique_ptr to the
    // derived class cannot be passed that way, so ownership moves to a base pointer first.
    std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext> base = std::move(context);
    // Without a panorama, or with one that has no image key, the engine view starts on an empty
    // photo ID.
    const GPSImageKey* key = panorama != nullptr ? panorama->imageKey() : nullptr;
    // The old engine view must leave the view tree before its pointer is overwritten, or it would
    // stay among the subviews beneath the new one.
    if (ivglView) ivglView->removeFromSuperview();
    ivglView = KVTJetloIVGLView::initWithFrame(
        view->bounds(),
        key != nullptr ? geo_imagery_viewer::platform_ios::PhotoIDFromGPSImageKey(*key)
                       : geo_imagery_viewer::api::PhotoId(),
        &base, options);
    // selfPtr works through the owner, so owner and state_ both have to be set before this method
    // runs; otherwise the engine would get empty delegates and its reports would be lost.
    ivglView->setDelegate(std::weak_ptr<IVPavoraDelegate>(selfPtr()));
    ivglView->setUp();
    ivglView->setJetloIVGLViewDelegate(std::weak_ptr<KVTJetloIVGLViewDelegate>(selfPtr()));
    // From here the container's camera keys reach this engine view. A camera set before this step
    // would have no engine layer to go to.
    layer().setWrapped(ivglView->cameraLayer());
    view->insertSubviewAtIndex(ivglView, 0);
  }
  // Gets the shared pointer by way of the owning view, since State cannot make one from itself.
  // The result is null once the owner is gone, which includes the whole of the destructor.
  std::shared_ptr<State> selfPtr() const { return view_() ? view_()->state_ : nullptr; }

  // The engine view fills the bounds; the chrome keeps to the safe area.
  void refreshSubviewFrames() {
    // A layout can arrive while initWithFrame is still adding parts, so nothing is placed until
    // the chrome exists.
    if (copyright == nullptr || logo == nullptr || view == nullptr) return;
    const Rect b = view->bounds();
    if (ivglView) ivglView->setFrame(b);
    const ui::EdgeInsets& in = currentSafeAreaInsets;
    // Insets larger than the bounds give an empty area, not a negative size. For bounds of 390 by
    // 844 with insets of 59 at the top and 34 at the bottom, the area starts at y 59 and is 751
    // high; a logo 22 high then sits at x 5, y 810 - 5 - 22 = 783.
    const Rect inner{{b.origin.x + in.left, b.origin.y + in.top},
                     {std::max(0.0, b.size.width - in.left - in.right),
                      std::max(0.0, b.size.height - in.top - in.bottom)}};
    const double innerRight = inner.origin.x + inner.size.width;
    const double innerBottom = inner.origin.y + inner.size.height;
    // The size was fixed by sizeToFit when the logo was made; layout just moves it.
    const auto logoSize = logo->frame().size;
    logo->setFrame(
        {{inner.origin.x + kLogoMargin, innerBottom - kLogoMargin - logoSize.height}, logoSize});
    if (loadingIndicator) loadingIndicator->setFrame(inner);
    // The text is measured against the safe area first, then pushed into its lower right corner
    // without a margin.
    const auto size = copyright->sizeThatFits(inner.size);
    copyright->setFrame({{innerRight - size.width, innerBottom - size.height}, size});
  }
  void safeAreaInsetsDidChange() {
    currentSafeAreaInsets = view->safeAreaInsets();
    refreshSubviewFrames();
  }

  // Opens the maps at the panorama shown.
  void didTapLogoButton() {
    if (panorama == nullptr) return;
    const KVTPanoramaCoordinate at = panorama->coordinate();
    KVTServices::openMapsAt(
        *KVTCameraPosition::cameraWithLatitude(at.latitude, at.longitude, kLogoTapMapZoom));
  }

  // Fades out once; the view lets go of it at once, so later calls do nothing.
  void stopLoadingIndicator() {
    std::shared_ptr<ui::ActivityIndicatorView> indicator = std::move(loadingIndicator);
    if (indicator == nullptr) return;
    // Touches during the fade should reach the panorama below, not the vanishing indicator.
    indicator->setUserInteractionEnabled(false);
    // The finished fade holds the indicator weakly: the animation lives on the indicator's own
    // layer, and a strong hold would keep both alive if the fade never finished.
    std::weak_ptr<ui::ActivityIndicatorView> weak = indicator;
    // State has already let go of the indicator, so during the half second it is the container, as
    // its superview, that keeps it alive until the completion removes it.
    ui::View::animateWithDuration(
        0.5, [indicator] { indicator->setAlpha(0); },
        [weak](bool) {
          if (auto faded = weak.lock()) {
            faded->stopAnimating();
            faded->removeFromSuperview();
          }
        });
  }

  // Either reason alone hides the arrows. This has to run after a change to either flag: links
  // hidden by the host stay hidden when a transition ends, and links shown by the host during a
  // transition appear when it is over.
  void updateNavArrowVisibility() {
    if (ivglView) ivglView->setHidesNavArrows(isInPanoTransition || navigationLinksHidden);
  }

  // Records a new panorama and tells the host. goToPano is true when the engine still has to
  // travel there, and false when the engine has just reported that it arrived.
  void privateSetPanorama(const std::shared_ptr<KVTPanorama>& next, bool goToPano) {
    // The same ID ends the call before anything changes. This also stops the echo of a host move:
    // goToPano makes the engine report its arrival, the lookup returns the ID already stored, and
    // the host is not told twice. Two nulls do not match, so clearing an empty view still reports
    // to the host.
    if (panorama && next && panorama->panoramaID() && next->panoramaID() &&
        *panorama->panoramaID() == *next->panoramaID()) {
      return;
    }
    // A missing text hides the overlay, and so does a null panorama. An empty but present text
    // leaves it visible.
    const std::optional<std::string> text = next ? next->copyrightText() : std::nullopt;
    copyright->setHidden(!text.has_value());
    copyright->updateVisibleCopyrightWithString(text.value_or(std::string()));
    // Stored before the engine and the host are called, so a host that asks for panorama() in its
    // callback gets the new one.
    panorama = next;
    if (goToPano && next && next->imageKey() != nullptr) ivglView->goToPano(*next->imageKey());
    // Covers the old picture when there is no panorama, and uncovers the engine view again for the
    // next real one.
    ivglView->setBlankScreen(next == nullptr);
    if (auto view = view_(); view && host()) host()->panoramaViewDidMoveToPanorama(*view, next);
  }

  // --- The engine's reports.
  void pavoraViewWillChangeToPano(IVGLView&, const ZRCRef<GPSImageKey>& key) override {
    isInPanoTransition = true;
    updateNavArrowVisibility();
    const auto id = KVTPanorama::panoramaIDFromImageKey(key.get());
    // An image key that yields no panorama ID is not announced, as the host would have nothing to
    // identify it by.
    if (auto view = view_(); view && host() && id) {
      host()->panoramaViewWillMoveToPanoramaID(*view, *id);
    }
  }
  // The engine reports an image key, but the host deals in panoramas, so the ID is looked up
  // through the service. The stored panorama and the host's notice therefore follow when the
  // answer arrives, not at once.
  void pavoraViewDidChangeToPano(IVGLView&, const ZRCRef<GPSImageKey>& key) override {
    isInPanoTransition = false;
    updateNavArrowVisibility();
    const auto id = KVTPanorama::panoramaIDFromImageKey(key.get());
    if (!id || panoramaService == nullptr) return;
    std::weak_ptr<State> weak = selfPtr();
    panoramaService->requestPanoramaWithID(
        *id, [weak](std::shared_ptr<KVTPanorama> found,
                    std::optional<platform::foundation::Error> error) {
          // A failed lookup keeps the previous panorama while the engine shows the new one.
          if (auto state = weak.lock(); state && !error) state->privateSetPanorama(found, false);
        });
  }
  // The stored panorama is left alone, since the move did not take place; ending the transition
  // lets the arrows come back.
  void pavoraViewDidFailToLoadPano(IVGLView&, const ZRCRef<GPSImageKey>&) override {
    isInPanoTransition = false;
    updateNavArrowVisibility();
  }
  // The engine's own camera argument is not used. The host gets view->camera(), the same degrees
  // and limits it would read by asking the view.
  void cameraDidChange(const maps_shared::geom::Camera*) override {
    if (auto view = view_(); view && host())
      host()->panoramaViewDidMoveCamera(*view, view->camera());
  }
  void pavoraViewDidTap(IVGLView&, Point point) override {
    if (auto view = view_(); view && host()) host()->panoramaViewDidTap(*view, point);
  }
  void jetloIVGLViewDidStartRendering(KVTJetloIVGLView&) override {
    tilesRendered = false;
    if (auto view = view_(); view && host()) host()->panoramaViewDidStartRendering(*view);
    // Moves forward with each new start until the report is sent, so the latency counts from the
    // last start before the first finish.
    if (!renderingSLIReported) renderingStartTimeMs = NowMillis();
  }
  void jetloIVGLViewDidFinishRendering(KVTJetloIVGLView&) override {
    stopLoadingIndicator();
    if (auto view = view_(); view && host()) host()->panoramaViewDidFinishRendering(*view);
    tilesRendered = true;
    // Later renders are not measured. Setting the flag here also keeps the destructor from
    // reporting this view as released before rendering.
    if (!renderingSLIReported) {
      renderingSLIReported = true;
      LogRenderingLatency(services,
                          KVTPanoramaRenderingLatencyMillis(renderingStartTimeMs, NowMillis()),
                          kRenderingFinished);
    }
  }
  bool jetloIVGLViewDidTapMarker(KVTJetloIVGLView&,
                                 const std::shared_ptr<KVTMarker>& marker) override {
    auto view = view_();
    // Without a view or a host the answer is false, meaning nobody handled the tap.
    return view && host() && host()->panoramaViewDidTapMarker(*view, marker);
  }
};

// Makes the bare object and installs the function through which marker code reaches a panorama
// view. Installing it again with each view is harmless because it is the same function. The
// Private argument keeps outside code from constructing a view while still letting make_shared
// call the constructor.
std::shared_ptr<KVTPanoramaView> KVTPanoramaView::init() {
  KVTRequireMainThread();
  KVTSetPanoramaViewMarkerUpdate(
      [](KVTPanoramaView& view, const std::shared_ptr<KVTMarker>& marker) {
        view.updateMarker(marker);
      });
  return std::make_shared<KVTPanoramaView>(Private{});
}

std::shared_ptr<KVTPanoramaView> KVTPanoramaView::initWithFrame(const Rect& frame,
                                                                std::shared_ptr<KVTServices> s) {
  KVTRequireMainThread();
  // Services passed by the caller win over the shared ones; the panorama service is then made for
  // the same services the view will use.
  std::shared_ptr<KVTServices> services = s ? s : KVTServices::sharedServicesSync();
  return initWithFrame(frame, services, KVTPanoramaService::initWithServices(services));
}

std::shared_ptr<KVTPanoramaView>
KVTPanoramaView::initWithFrame(const Rect& frame, std::shared_ptr<KVTServices> services,
                               std::shared_ptr<KVTPanoramaService> panoramaService) {
  KVTRequireMainThread();
  auto view = init();
  auto state = std::make_shared<State>();
  // View and State are linked in both directions before anything else, because the engine view's
  // delegates and the display link get their pointer to State through this link.
  view->state_ = state;
  state->owner = view;
  state->services = std::move(services);
  state->panoramaService = std::move(panoramaService);
  // Goes to the active services, whereas createIVLGViewForPanorama sends its event through the
  // logger of this view's own services.
  KVTReportUsageEventToActiveServices(kViewCreatedEvent);
  // State owns the container and the logo, and these store the callbacks below. A strong pointer
  // in them would close a cycle and State would never be destroyed.
  std::weak_ptr<State> weak = state;
  state->view = std::make_shared<PanoramaContainerView>(
      frame,
      [weak] {
        if (auto s = weak.lock()) s->refreshSubviewFrames();
      },
      [weak] {
        if (auto s = weak.lock()) s->safeAreaInsetsDidChange();
      },
      [weak](bool inWindow) {
        if (auto s = weak.lock()) s->windowChanged(inWindow);
      });
  state->memoryWarningToken =
      platform::foundation::NotificationCenter::defaultCenter()->addObserver(
          ui::kApplicationDidReceiveMemoryWarningNotification, nullptr,
          [weak](const platform::foundation::Notification&) {
            if (auto s = weak.lock()) s->handleMemoryWarning();
          });
  state->view->setClipsToBounds(true);
  const auto resources = InjectKVTCoreResources();
  state->logo = ui::Button::buttonWithType(ui::ButtonType::kSystem);
  // Missing resources give a logo without an image and an empty label, and the view is still
  // built.
  state->logo->setImage(resources ? resources->imageNamed(kLogoImageName) : nullptr,
                        ui::kControlStateNormal);
  state->logo->sizeToFit();
  // The action reaches State through the weak pointer, so a late tap finds nothing instead of a
  // dangling object.
  state->logo->addTarget(
      state.get(),
      [weak](ui::Control&, ui::ControlEvent) {
        if (auto s = weak.lock()) s->didTapLogoButton();
      },
      ui::kControlEventTouchUpInside);
  ui::SendTouchUpInsideOnTap(state->logo);
  state->logo->setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin |
                                   ui::kAutoresizingFlexibleTopMargin);
  state->logo->setAccessibilityLabel(resources ? resources->stringForID(kLogoLabelID)
                                               : std::string());
  state->view->addSubview(state->logo);
  // An empty frame is enough, as refreshSubviewFrames measures and places the overlay.
  state->copyright = KVTCopyrightOverlay::initWithFrame({}, 2);
  state->copyright->setLightTextOnDarkBackground(false);
  state->copyright->updateVisibleCopyrightWithString(std::string());
  std::weak_ptr<KVTPanoramaView> weakView = view;
  state->copyright->setReportAProblemHandler(view, [weakView] {
    if (auto v = weakView.lock()) v->reportPavoraProblem();
  });
  state->view->addSubview(state->copyright);
  state->copyright->setHidden(true);
  state->loadingIndicator =
      ui::ActivityIndicatorView::initWithStyle(ui::ActivityIndicatorView::Style::kWhite);
  state->loadingIndicator->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                               ui::kAutoresizingFlexibleHeight);
  // Stopping therefore does not hide the indicator; it goes away by fading and being removed from
  // its superview.
  state->loadingIndicator->setHidesWhenStopped(false);
  state->loadingIndicator->startAnimating();
  state->view->addSubview(state->loadingIndicator);
  state->view->setBackgroundColor(ui::Color::colorWithWhite(0.35, 1));
  // Has to come before the steps below: the marker callback uses the engine view without checking
  // for it, and the first camera needs the wrapped camera layer.
  state->createIVLGViewForPanorama(nullptr);
  view->engineMarkers_ = [weak](const std::shared_ptr<KVTMarker>& marker) {
    if (auto s = weak.lock()) s->ivglView->addOrUpdateMarker(marker);
  };
  state->ivglView->setOwnerPanoramaView(view.get());
  view->setCamera(KVTPanoramaCamera::init());
  // Reads the insets and places the chrome once now, without waiting for a layout pass or a
  // window.
  state->safeAreaInsetsDidChange();
  return view;
}

std::shared_ptr<ui::View> KVTPanoramaView::view() const {
  KVTRequireMainThread();
  return state_ ? state_->view : nullptr;
}

// Returns a reference, so a view without a State needs a lasting empty pointer to refer to. The
// other accessors that return references do the same.
const std::shared_ptr<KVTJetloIVGLView>& KVTPanoramaView::ivglView() const {
  static const std::shared_ptr<KVTJetloIVGLView> none;
  return state_ ? state_->ivglView : none;
}

const std::shared_ptr<ui::Button>& KVTPanoramaView::logo() const {
  static const std::shared_ptr<ui::Button> none;
  return state_ ? state_->logo : none;
}

const std::shared_ptr<KVTCopyrightOverlay>& KVTPanoramaView::copyright() const {
  static const std::shared_ptr<KVTCopyrightOverlay> none;
  return state_ ? state_->copyright : none;
}

std::shared_ptr<KVTPanoramaViewDelegate> KVTPanoramaView::delegate() const {
  KVTRequireMainThread();
  return state_ ? state_->delegate.lock() : nullptr;
}

void KVTPanoramaView::setDelegate(std::weak_ptr<KVTPanoramaViewDelegate> delegate) {
  KVTRequireMainThread();
  if (state_) state_->delegate = std::move(delegate);
}

// Asks the service for a panorama near a place and shows the answer if no newer request has been
// made. Recording the coordinate and dropping the ID request makes a pending answer of the other
// kind arrive too late to count; moveToPanoramaID does the reverse.
void KVTPanoramaView::moveNearCoordinate(double latitude, double longitude, uint64_t radius,
                                         uint64_t source) {
  KVTRequireMainThread();
  if (!state_ || !state_->panoramaService) return;
  state_->mostRecentCoordinate = {latitude, longitude};
  state_->mostRecentPanoID.reset();
  std::weak_ptr<KVTPanoramaView> weak = weak_from_this();
  state_->panoramaService->requestPanoramaNearCoordinate(
      {latitude, longitude}, radius, static_cast<KVTPanoramaSource>(source),
      [weak, latitude, longitude](std::shared_ptr<KVTPanorama> found,
                                  std::optional<platform::foundation::Error> error) {
        auto view = weak.lock();
        if (view == nullptr) return;
        State& s = *view->state_;
        // A newer request replaced this one.
        if (!s.isMostRecentCoordinate(latitude, longitude)) return;
        // Cleared before the host is called, so a move the host starts from its callback is not
        // wiped out. If the same coordinate was requested twice, the first answer clears it and
        // the second is ignored.
        s.mostRecentCoordinate = {kInvalid, kInvalid};
        auto host = s.host();
        // The panorama on display stays. The loading indicator is stopped here because a failed
        // first request leads to no render that would stop it.
        if (error) {
          s.stopLoadingIndicator();
          if (host) host->panoramaViewErrorOnMoveNearCoordinate(*view, *error, latitude, longitude);
          return;
        }
        // A null result is passed on too and blanks the view. Unless its ID is already shown, the
        // host first hears of the panorama from here and then gets the near-coordinate report.
        view->setPanorama(found);
        if (host)
          host->panoramaViewDidMoveToPanoramaNearCoordinate(*view, found, latitude, longitude);
      });
}

void KVTPanoramaView::moveToPanoramaID(const std::string& panoramaID) {
  KVTRequireMainThread();
  if (!state_ || !state_->panoramaService) return;
  state_->mostRecentCoordinate = {kInvalid, kInvalid};
  // The shared string doubles as the request's identity. Two moves to the same ID get two strings,
  // so the answer to the first is dropped and the second one counts.
  auto request = std::make_shared<const std::string>(panoramaID);
  state_->mostRecentPanoID = request;
  std::weak_ptr<KVTPanoramaView> weak = weak_from_this();
  state_->panoramaService->requestPanoramaWithID(
      panoramaID, [weak, request](std::shared_ptr<KVTPanorama> found,
                                  std::optional<platform::foundation::Error> error) {
        auto view = weak.lock();
        if (view == nullptr || view->state_->mostRecentPanoID != request) return;
        // Clears the view's copy only; the closure still holds the string, which the error report
        // below needs.
        view->state_->mostRecentPanoID.reset();
        if (error) {
          view->state_->stopLoadingIndicator();
          if (auto host = view->state_->host()) {
            host->panoramaViewErrorOnMoveToPanoramaID(*view, *error, *request);
          }
          return;
        }
        // Success has no report of its own for an ID: the host hears of it through setPanorama.
        view->setPanorama(found);
      });
}

const std::shared_ptr<KVTPanorama>& KVTPanoramaView::panorama() const {
  KVTRequireMainThread();
  static const std::shared_ptr<KVTPanorama> none;
  return state_ ? state_->panorama : none;
}

void KVTPanoramaView::setPanorama(const std::shared_ptr<KVTPanorama>& panorama) {
  KVTRequireMainThread();
  if (!state_) return;
  // With nothing to show there is no finished render to wait for, so the indicator ends here.
  if (panorama == nullptr) state_->stopLoadingIndicator();
  state_->privateSetPanorama(panorama, true);
}

const std::shared_ptr<ui::ActivityIndicatorView>& KVTPanoramaView::loadingIndicator() const {
  static const std::shared_ptr<ui::ActivityIndicatorView> none;
  return state_ ? state_->loadingIndicator : none;
}

// Reads the values on screen, so halfway through an animation from heading 0 to 90 this can return
// about 45, not the target. Without a presented layer it falls back to the values last set.
std::shared_ptr<KVTPanoramaCamera> KVTPanoramaView::camera() const {
  KVTRequireMainThread();
  if (!state_) return KVTPanoramaCamera::init();
  // Held in a local because the presented layer may be a temporary copy, and the raw pointer below
  // must stay valid through the reads.
  std::shared_ptr<qc::Layer> shown = state_->layer().presentationLayer();
  auto* layer = dynamic_cast<KVTPanoramaLayer*>(shown.get());
  if (layer == nullptr) layer = &state_->layer();
  return KVTPanoramaCamera::cameraWithHeading(layer->cameraHeading(), layer->cameraPitch(),
                                              layer->cameraZoom(), layer->cameraFOV());
}

// Writes the four camera keys in one transaction so that they change together over the same time.
// A null camera changes nothing.
void KVTPanoramaView::animateToCamera(const std::shared_ptr<KVTPanoramaCamera>& camera,
                                      double duration) {
  KVTRequireMainThread();
  if (!state_ || camera == nullptr) return;
  KVTPanoramaLayer& layer = state_->layer();
  qc::Transaction::begin();
  qc::Transaction::setAnimationDuration(std::isfinite(duration) && duration > 0 ? duration : 0);
  // Written as a negation so that NaN, which fails every comparison, also counts as no duration
  // and makes the camera jump.
  if (!(duration > 0)) qc::Transaction::setDisableActions(true);
  layer.setCameraHeading(camera->orientation().first);
  layer.setCameraPitch(camera->orientation().second);
  layer.setCameraZoom(camera->zoom());
  layer.setCameraFOV(camera->FOV());
  qc::Transaction::commit();
}

void KVTPanoramaView::setCamera(const std::shared_ptr<KVTPanoramaCamera>& camera) {
  KVTRequireMainThread();
  animateToCamera(camera, 0);
}

namespace {

// Turns a camera in degrees back into the engine's radians, 90 becoming about 1.5708, and derives
// the vertical field of view from the view's size, which a camera made in degrees does not know.
kvtcore::pavora::CameraPosition PositionOf(const KVTPanoramaCamera& camera, double width,
                                           double height) {
  kvtcore::pavora::CameraPosition p(
      static_cast<float>(camera.FOV() * kDegreesToRadians),
      static_cast<float>(camera.orientation().first * kDegreesToRadians),
      static_cast<float>(camera.orientation().second * kDegreesToRadians), camera.zoom());
  p.UpdateVerticalFov(static_cast<float>(width), static_cast<float>(height));
  return p;
}

}  // namespace

// Works from the camera on screen, not from the last target: rotating by 30 while an animation
// passes heading 45 aims at 75.
void KVTPanoramaView::updateCamera(const KVTPanoramaCameraUpdate* update, double duration) {
  KVTRequireMainThread();
  if (!state_) return;
  const Rect b = state_->view->bounds();
  const auto current = PositionOf(*camera(), b.size.width, b.size.height);
  const auto next =
      update ? update->applyToCamera(current) : kvtcore::pavora::CameraPosition(0, 0, 0, 0, 0);
  // initWithCamera adds no limits, so a custom action's result goes on to the layer as the action
  // returned it.
  animateToCamera(KVTPanoramaCamera::initWithCamera(next), duration);
}

// Projects through the camera on screen at this moment, so the point goes stale as soon as the
// camera moves or the view is resized. NaN marks a view that has no State. orientationForPoint
// works the other way under the same terms.
Point KVTPanoramaView::pointForOrientation(std::pair<double, double> orientation) const {
  KVTRequireMainThread();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!state_) return {nan, nan};
  const Rect b = state_->view->bounds();
  return KVTPanoramaPointForOrientation(PositionOf(*camera(), b.size.width, b.size.height),
                                        b.size.width, b.size.height, orientation);
}

std::pair<double, double> KVTPanoramaView::orientationForPoint(Point point) const {
  KVTRequireMainThread();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!state_) return {nan, nan};
  const Rect b = state_->view->bounds();
  return KVTPanoramaOrientationForPoint(PositionOf(*camera(), b.size.width, b.size.height),
                                        b.size.width, b.size.height, point);
}

namespace {

bool GestureBit(const KVTPanoramaView& view, uint64_t bit) {
  return view.ivglView() && (view.ivglView()->gestures() & bit) != 0;
}

}  // namespace

// Changes one bit and writes the whole mask back. With all three gestures on the mask is 7;
// turning zoom off gives 7 & ~2 = 5. It can be const because the mask lives in the engine view.
void KVTPanoramaView::setGestureFlag(uint64_t flag, bool enabled) const {
  if (!ivglView()) return;
  const uint64_t g = ivglView()->gestures();
  ivglView()->setGestures(enabled ? g | flag : g & ~flag);
}

// Only calls the host. The rendering flag and the latency start mark are left alone, unlike when
// the engine itself reports a start.
void KVTPanoramaView::raisePanoramaViewDidStartRendering() {
  if (auto d = delegate()) d->panoramaViewDidStartRendering(*this);
}

void KVTPanoramaView::raisePanoramaViewDidFinishRendering() {
  if (auto d = delegate()) d->panoramaViewDidFinishRendering(*this);
}

// Tilt counts from straight down and pitch from the horizon, so tilt 90 becomes pitch 0. The
// camera's limits apply as well: tilt 180 becomes pitch 90 and is cut to 75.
std::shared_ptr<KVTPanoramaCamera> KVTPanoramaView::cameraFromFov(double fov, double heading,
                                                                  double tilt, double zoom) {
  return KVTPanoramaCamera::cameraWithHeading(heading, tilt - 90, static_cast<float>(zoom), fov);
}

// The reverse of cameraFromFov, adding the 90 degrees back. A null pointer skips that value.
// Limited values do not return to where they began: tilt 180 comes back as 165.
void KVTPanoramaView::convertCamera(const KVTPanoramaCamera& camera, double* fov, double* heading,
                                    double* tilt, double* zoom) {
  const KVTPanoramaCamera::Orientation o = camera.orientation();
  if (fov != nullptr) *fov = camera.FOV();
  if (heading != nullptr) *heading = o.first;
  if (tilt != nullptr) *tilt = o.second + 90;
  if (zoom != nullptr) *zoom = camera.zoom();
}

bool KVTPanoramaView::orientationGestures() const {
  KVTRequireMainThread();
  return GestureBit(*this, kOrientationGesture);
}
void KVTPanoramaView::setOrientationGestures(bool e) {
  KVTRequireMainThread();
  setGestureFlag(kOrientationGesture, e);
}
bool KVTPanoramaView::zoomGestures() const {
  KVTRequireMainThread();
  return GestureBit(*this, kZoomGesture);
}
void KVTPanoramaView::setZoomGestures(bool e) {
  KVTRequireMainThread();
  setGestureFlag(kZoomGesture, e);
}
bool KVTPanoramaView::navigationGestures() const {
  KVTRequireMainThread();
  return GestureBit(*this, kNavigationGesture);
}
void KVTPanoramaView::setNavigationGestures(bool e) {
  KVTRequireMainThread();
  setGestureFlag(kNavigationGesture, e);
}

// Goes through the three setters, so other bits in the engine's mask keep their values.
void KVTPanoramaView::setAllGesturesEnabled(bool enabled) {
  KVTRequireMainThread();
  setOrientationGestures(enabled);
  setZoomGestures(enabled);
  setNavigationGestures(enabled);
}

bool KVTPanoramaView::navigationLinksHidden() const {
  KVTRequireMainThread();
  return state_ && state_->navigationLinksHidden;
}

void KVTPanoramaView::setNavigationLinksHidden(bool hidden) {
  KVTRequireMainThread();
  if (!state_) return;
  state_->navigationLinksHidden = hidden;
  // The engine is told through the shared rule, so showing the links in the middle of a transition
  // takes effect when it ends.
  state_->updateNavArrowVisibility();
}

bool KVTPanoramaView::streetNamesHidden() const {
  KVTRequireMainThread();
  return state_ && state_->streetNamesHidden;
}

void KVTPanoramaView::setStreetNamesHidden(bool hidden) {
  KVTRequireMainThread();
  if (!state_) return;
  state_->streetNamesHidden = hidden;
  state_->ivglView->setHidesRoadLabels(hidden);
}

bool KVTPanoramaView::areTilesRendered() const {
  KVTRequireMainThread();
  return state_ && state_->tilesRendered;
}

void KVTPanoramaView::displayLinkFired() {
  if (state_ && state_->ivglView) state_->ivglView->drawFrame();
}

// Returns before any request is made; the move to the given place waits for a later turn of the
// main queue.
std::shared_ptr<KVTPanoramaView>
KVTPanoramaView::panoramaWithFrame(const Rect& frame, double latitude, double longitude,
                                   uint64_t radius, uint64_t source) {
  KVTRequireMainThread();
  auto view = initWithFrame(frame);
  view->moveNearCoordinateUnlessMoved(latitude, longitude, radius, source);
  return view;
}

// Waiting a turn gives the caller time to start a move of its own on the new view, and that move
// then takes the place of this one.
void KVTPanoramaView::moveNearCoordinateUnlessMoved(double latitude, double longitude,
                                                    uint64_t radius, uint64_t source) {
  KVTRequireMainThread();
  std::weak_ptr<KVTPanoramaView> weak = weak_from_this();
  platform::dispatch::Queue::main()->async([weak, latitude, longitude, radius, source] {
    auto view = weak.lock();
    if (view == nullptr || view->state_ == nullptr) return;
    const State& s = *view->state_;
    // A pending request of either kind wins: after a direct call to moveToPanoramaID the ID is
    // set, and this default move is dropped.
    if (!s.isMostRecentCoordinate(kInvalid, kInvalid) || s.mostRecentPanoID) return;
    view->moveNearCoordinate(latitude, longitude, radius, source);
  });
}

void KVTPanoramaView::reportPavoraProblem() {
  // The report is about one panorama, so without an ID there is nothing to send the user to.
  if (!state_ || !state_->panorama || !state_->panorama->panoramaID()) return;
  const Rect b = state_->view->bounds();
  const auto position = PositionOf(*camera(), b.size.width, b.size.height);
  const std::string& id = *state_->panorama->panoramaID();
  // Yaw and pitch are passed in radians, as the position holds them, not in the degrees of the
  // public camera.
  const auto items = KVTReportProblemParamsForPanoramaID(&id, false, position.yaw(),
                                                         position.pitch(), position.zoom_factor());
  std::shared_ptr<KVTServices> services =
      state_->services ? state_->services : KVTServices::sharedServicesIfActive();
  std::optional<std::string_view> base;
  // Declared outside the block because base is a view of text that the settings may own; they have
  // to live until the URL has been put together.
  ZRCRef<KVTx_RNVServerSettingParametersProto> settings;
  if (services && services->clientParameters()) {
    settings = services->clientParameters()->serverSettingParams();
    if (settings != nullptr) base = settings->panoramaReportProblemURL();
  }
  const std::string url =
      KVTURLStringByUpdatingQueryItems(base, KVTQueryItems(items.begin(), items.end()));
  // Without an opener no page is opened, but the event below is still logged.
  if (auto opener = InjectKVTURLOpener()) opener->openURL(url, {}, nullptr);
  LogAPIEvent(state_->services, kReportProblemEvent);
}

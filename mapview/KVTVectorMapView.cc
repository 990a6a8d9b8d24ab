// The vector map view: making it and its providers, attaching providers and behaviours,
// handing each renderer to the providers over its life cycle (made, resumed, paused,
// destroyed), the frame's report and the tiles provider's pass-throughs. Its other concerns
// have files of their own: accessibility, gestures, taps, render bins, appearance (modes),
// indoor display and network, and stability (KVTVectorMapView<Concern>.cc).

#include "mapview/KVTVectorMapView.h"

#include "Vector/base/KVTEntityProvider.h"
#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/labeling/KVTLabelerTiming.h"
#include "Vector/text/glyph_cache.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "Vector/tiles_provider/KVTLabelsEntityProvider.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "mapview/Metal/metal_vector_map_view.h"
#include "mapview/gl_vector_map_view.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/freed_memory.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/application.h"
#include "platform/uikit/trait_collection.h"
#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/gpu.h"
#include "sdk/interfaces/network.h"
#include "sdk/logging/analytics_timer.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTStyleTableService.h"

#include <algorithm>

using kvtcore::KVTx_base::reffed_ptr;
using platform::coregraphics::Rect;

namespace kvt_vector_map_view {

// The frame timer's analytics counter ("FrameTime") and how often it logs.
constexpr int64_t kFrameTimeCounter = 968;
constexpr uint32_t kFrameTimeFrequency = 1;
// The dimmer of underground levels: black at half opacity over pass 20, inside the stencil.
constexpr uint32_t kDimmingColor = 0x7F000000;
constexpr int kDimmingPass = 20;
// Gesture mask of the map: every gesture.
constexpr uint32_t kAllGestures = 0x1FF;

}  // namespace kvt_vector_map_view

using namespace kvt_vector_map_view;

// Forwards render-target size changes to the gesture handler while the view lives.
class KVTVectorMapView::SizeListener final
    : public kvtcore::renderer::RenderTarget::SizeChangedListener {
 public:
  // Holds the view weakly, because the view owns this listener and a strong pointer would keep
  // both alive for good.
  explicit SizeListener(std::weak_ptr<KVTVectorMapView> view) : view_(std::move(view)) {}
  void OnRenderTargetSizeChanged(kvtcore::renderer::RenderTarget*, int32_t, int32_t) override {
    // The reported sizes are ignored; the view is only told that something changed. Locking keeps
    // the view alive for the length of the call.
    if (auto view = view_.lock()) view->viewRenderTargetChangedSize();
  }

 private:
  std::weak_ptr<KVTVectorMapView> view_;
};

// The labels provider's reports, held weakly so that a labeling thread never keeps the view.
class KVTVectorMapView::LabelingUpdateListener final : public KVTLabelingBehaviorListener {
 public:
  // The snapshot store is shared with the view and not reached through it, so a labeling thread
  // can write to it without locking the weak view pointer.
  LabelingUpdateListener(std::weak_ptr<KVTVectorMapView> view,
                         std::shared_ptr<LabelSnapshots> snapshots)
      : view_(std::move(view)), snapshots_(std::move(snapshots)) {}

  void LabelingBehaviorStateUpdate(bool running, bool stable, bool deferred, bool delayed,
                                   bool hadUpdates) override {
    // The flags are captured by value because the block may run after this call has returned.
    OnMain([=](KVTVectorMapView& view) {
      // Labeling has just settled: what it shows now is the stable picture.
      if (!view.lastLabelingStateWasStable() && stable) view.storeLabelsProviderSnapshot();
      // These come after the comparison above, which needs the previous state. With stable going
      // false, true, true, only the second report stores a snapshot; setting the flag first would
      // mean none did.
      view.setLastLabelingStateWasRunning(running);
      view.setLastLabelingStateWasStable(stable);
      view.setLastLabelingStateWasLabelingDeferred(deferred);
      view.setLastLabelingStateHadDelayedRendering(delayed);
      view.setLastLabelingStateRendererHadUpdates(hadUpdates);
      // Comes last, so the stability check sees the whole new labeling state and not a mix of old
      // and new flags.
      view.signalDelegateIfMapStabilityChanged();
    });
  }
  void LabelingBehaviorFinishedLabeling(
      std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot) override {
    // The snapshot is stored at once, under its own lock; only the delegate waits for the main
    // thread.
    snapshots_->store(std::move(snapshot));
    // Queued after the store, so by the time reportNewLabels() runs the snapshot is there, or a
    // newer one if labeling finished again in the meantime.
    OnMain([](KVTVectorMapView& view) { view.reportNewLabels(); });
  }
  void LabelingBehaviorLabelingJobCompleted(const kvtcore::vector::LabelerTiming& timing,
                                            const std::set<int32_t>& tags, int64_t labelCount,
                                            bool selectPinDidRender) override {
    // Timing and tags arrive by reference and are copied into the block, which may outlive them.
    // The view is not used, but going through OnMain() means that nothing is posted once it is
    // gone.
    OnMain([timing, tags, labelCount, selectPinDidRender](KVTVectorMapView&) {
      platform::foundation::Dictionary info;
      // When the timing cannot be converted, its key is left out of the notification, so observers
      // must allow for it being absent.
      if (const auto converted = KVTLabelerTimingFromLabelerTiming(timing)) {
        info[kKVTMapLabelingJobTimingInfo] = converted->userInfoValue();
      }
      // An empty set adds no tags key at all; observers should read a missing key as no tags. A
      // set of 2 and 7 becomes a list in that order.
      if (!tags.empty()) {
        platform::foundation::Array list;
        for (int32_t tag : tags) list.emplace_back(tag);
        info[kKVTMapLabelingJobTags] = std::move(list);
      }
      info[kKVTMapLabelingSelectPinDidRender] = selectPinDidRender;
      info[kKVTMapLabelingLabelCount] = labelCount;
      platform::foundation::NotificationCenter::defaultCenter()->postNotification(
          {kKVTMapLabelingJobCompleted, nullptr, std::move(info)});
    });
  }

 private:
  // At once on the main thread, else queued there; nothing once the view is gone.
  template <typename F>
  void OnMain(F&& f) {
    // On the main thread the work is finished before the labeling behaviour's call returns; from
    // another thread it is done at some later point.
    if (platform::foundation::Thread::isMainThread()) {
      if (auto view = view_.lock()) f(*view);
      return;
    }
    // Captures the weak view pointer and not this listener, which may be destroyed before the
    // block gets its turn.
    platform::dispatch::Queue::main()->async([weak = view_, f = std::forward<F>(f)] {
      if (auto view = weak.lock()) f(*view);
    });
  }

  // Weak in both directions of use: the view owns the listener, and the labels provider may hold
  // it longer than the view lives.
  std::weak_ptr<KVTVectorMapView> view_;
  const std::shared_ptr<LabelSnapshots> snapshots_;
};

// Makes the view in two steps. The set-up hands out shared and weak pointers to the view, which
// exist only once make_shared has returned, so that work cannot be done in the constructor.
std::shared_ptr<KVTVectorMapView> KVTVectorMapView::initWithFrame(
    const Rect& frame, std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTCoreClientParameters> clientParameters,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<KVTVectorMapSharedResourceCache> sharedResourceCache,
    std::shared_ptr<KVTTimingClock> timingClock, std::shared_ptr<KVTMapsSDKLogger> logger,
    std::shared_ptr<KVTDisplayLink> displayLink,
    std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
    kvtcore::renderer::Time* externalTime, uint32_t flags) {
  // A display link is required: the set-up takes the rendering thread from it and screenInfo()
  // dereferences it unchecked. Callers must be ready for a null view.
  if (displayLink == nullptr) return nullptr;
  std::shared_ptr<KVTMetalSharedResources> metal;
  // The Metal resources stay null unless a cache was given, Metal is active in it and it has
  // resources; the view is made either way.
  if (sharedResourceCache != nullptr && sharedResourceCache->isMetalActive()) {
    if (auto shared = sharedResourceCache->resources()) metal = shared->metalResources();
  }
  auto view = std::make_shared<KVTVectorMapView>(
      frame, KVTVectorMapLayer::create(), std::move(displayLink), externalTime,
      std::move(timingClock), flags, std::move(offscreenSink), std::move(metal),
      std::move(clientParameters));
  view->setUpWithFlags(std::move(tileServiceRegistry), std::move(styleTableService),
                       std::move(tileFetcher), std::move(resourceManager),
                       std::move(sharedResourceCache), std::move(logger));
  return view;
}

// The base is initialised before the members, so it gets copies of the display link, clock and
// parameters that the member list stores or moves afterwards. For the same reason the recogniser
// flag is tested on the parameter, as flags_ is not yet set.
KVTVectorMapView::KVTVectorMapView(const Rect& frame, std::shared_ptr<KVTVectorMapLayer> layer,
                                   std::shared_ptr<KVTDisplayLink> displayLink,
                                   kvtcore::renderer::Time* externalTime,
                                   std::shared_ptr<KVTTimingClock> timingClock, uint32_t flags,
                                   std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
                                   std::shared_ptr<KVTMetalSharedResources> metalResources,
                                   std::shared_ptr<KVTCoreClientParameters> clientParameters)
    : KVTGestureHandlerView(frame, std::move(layer), displayLink, externalTime, timingClock,
                            (flags & kKVTMapFlagKVTDoubleTapRecognizer) != 0,
                            std::move(offscreenSink), std::move(metalResources), clientParameters),
      flags_(flags), displayLink_(displayLink), timingClock_(std::move(timingClock)),
      clientParameters_(std::move(clientParameters)) {}

// Works only while a shared pointer owns the view. In the constructor or destructor
// shared_from_this() throws, which is why uiHandler() takes another way there.
std::shared_ptr<KVTVectorMapView> KVTVectorMapView::self() {
  return std::static_pointer_cast<KVTVectorMapView>(shared_from_this());
}

// Runs once, straight after construction. The order matters: thread, services and accessibility
// element first, then the providers built from them, then the network observers that call back
// into the view.
void KVTVectorMapView::setUpWithFlags(
    std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<KVTVectorMapSharedResourceCache> sharedResourceCache,
    std::shared_ptr<KVTMapsSDKLogger> logger) {
  auto me = self();
  setUp(kAllGestures);
  // The view is its own camera delegate, held weakly so that it does not keep itself alive.
  setCameraDelegate(std::weak_ptr<KVTGestureHandlerViewDelegate>(me));
  myLocationAvailable_ = (flags_ & kKVTMapFlagMyLocationAvailable) != 0;
  // Taken before the providers are made, because the labels provider and later the GL resources
  // are given this thread.
  renderingThread_ = displayLink_->thread();
  sharedResourceCache_ = std::move(sharedResourceCache);

  updateBackgroundColor();
  setOpaque(true);
  setupRenderTargetAndCameras();
  // The block captures nothing of the view, so a warning that arrives during teardown touches no
  // view state. The token is kept for the destructor to unregister.
  memoryWarningToken_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [](const platform::foundation::Notification&) {
        // The renderers' runs that no longer draw go at their next frame.
        kvtcore::renderer::EntityRenderer::NoteMemoryWarning();
        // After every observer, the caches among them, has let go of what it frees: the GL
        // buffers and textures kept for reuse go back to the driver (never touched in the
        // background), then the heap's free pages to the system.
        platform::dispatch::Queue::main()->async([] {
          const auto application = platform::uikit::Application::sharedApplication();
          // A missing application object counts as not being in the background, so the GL
          // resources are recovered then too.
          if (application == nullptr ||
              application->applicationState() != platform::uikit::ApplicationState::kBackground) {
            recoverOpenGLResources();
          }
          platform::foundation::ReturnFreedMemoryToSystem();
        });
      });

  tileServiceRegistry_ = std::move(tileServiceRegistry);
  styleTableService_ = std::move(styleTableService);
  tileFetcher_ = std::move(tileFetcher);
  resourceManager_ = std::move(resourceManager);
  // The element is given the view for its content and again, weakly, as its container.
  mapAccessibilityElement_ = KVTVectorMapViewAccessibilityElement::initWithVectorMapView(me);
  mapAccessibilityElement_->setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer>(me));

  std::shared_ptr<KVTTileCounterfactualLogger> counterfactual;
  // The counterfactual logger needs both a clock and a logger; lacking either it stays null and is
  // passed to the providers as null. Its block holds the clock itself, so it does not depend on
  // the view.
  if (timingClock_ != nullptr && logger != nullptr) {
    counterfactual = KVTTileCounterfactualLogger::initWithExperimentReferenceBuffer(
        logger->exposureBuffer(), [clock = timingClock_] { return clock->currentTimeMillis(); });
  }

  // The shared pointer keeps this maker alive through the set-up even if another one is installed
  // meanwhile.
  std::shared_ptr<KVTVectorMapProviderMaker> maker = KVTInstalledVectorMapProviderMaker();
  if (maker == nullptr) maker = std::make_shared<KVTVectorMapProviderMaker>();
  {
    // Made first, because the client operations, tiles and callout manager are all built on it. A
    // null result is passed on to them and they are still asked for.
    labelsEntityProvider_ = maker->createLabelsEntityProviderWithStyleTableService(
        styleTableService_, clientParameters_, flags_, counterfactual, resourceManager_,
        renderingThread_);
    if (labelsEntityProvider_ != nullptr) addEntityProvider(labelsEntityProvider_);

    // Stored before the points provider is made, since the base maker reads it back from the view
    // for that.
    clientVectorOpsEntityProvider_ = maker->createClientVectorOpsEntityProvider(
        resourceManager_, styleTableService_, labelsEntityProvider_);
    tilesEntityProvider_ = maker->createTilesEntityProviderWithMap(
        *this, tileServiceRegistry_, styleTableService_, tileFetcher_, clientParameters_,
        resourceManager_, counterfactual, flags_, labelsEntityProvider_);
    // Attached only after the tiles provider has been stored, although it was made before it, so
    // the style for the current mode is asked for when the tiles can already take part in the
    // answer.
    if (clientVectorOpsEntityProvider_ != nullptr) {
      clientVectorOpsEntityProvider_->refreshStyleTables(mapStyleForCurrentMode());
      addEntityProvider(clientVectorOpsEntityProvider_);
    }
    if (tilesEntityProvider_ != nullptr) {
      auto traits = traitCollection();
      // Set before attaching, because attaching may hand over a renderer at once. Without a trait
      // collection the map starts out light.
      tilesEntityProvider_->setDarkMode(traits != nullptr &&
                                        traits->userInterfaceStyle() ==
                                            platform::uikit::UserInterfaceStyle::kDark);
      addEntityProvider(tilesEntityProvider_);
    }

    myLocationEntityProvider_ = maker->createMyLocationEntityProvider(false);
    if (myLocationEntityProvider_ != nullptr) {
      myLocationEntityProvider_->setDelegate(
          std::weak_ptr<KVTMyLocationEntityProviderDelegate>(me));
      // Enabled only if the host wants it and the map's flags allow it: wanted but not available
      // gives false.
      myLocationEntityProvider_->setEnabled(myLocationEnabled_ && myLocationAvailable_);
      myLocationEntityProvider_->setTapEnabled(myLocationTapEnabled_);
      myLocationEntityProvider_->setDarkMode(isDarkMode());
      addEntityProvider(myLocationEntityProvider_);
    }
    // Only made here; it is registered with the labels provider when a renderer is created.
    labelingUpdateListener_ = std::make_shared<LabelingUpdateListener>(me, labelSnapshots_);
    // The colour's top byte 0x7F is 127 of 255, about 0.498 opacity. Unlike its neighbours this
    // provider is not attached here, so the renderer callbacks pass it by until something adds it.
    dimmingEntityProvider_ =
        maker->createColoredOverlayEntityProvider(kDimmingColor, kDimmingPass, true);
    pointsEntityProvider_ = maker->createPointsEntityProvider(*this, clientParameters_);
    if (pointsEntityProvider_ != nullptr) addEntityProvider(pointsEntityProvider_);
    // Null when the maker has no real labels provider to work with, so users of the callout
    // manager have to test for it.
    calloutManager_ = maker->createCalloutManager(labelsEntityProvider_);
  }

  // The monitor is optional; without one no observers are registered and the view hears of no
  // network changes this way.
  if (auto monitor = InjectOptionalKVTNetworkMonitoring(SRLMakeKVTMapSessionIDForInjection())) {
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<KVTVectorMapView> weak = me;
    // The monitor posts itself as its whole object, whose address may differ from the
    // interface's.
    const void* sender = dynamic_cast<const void*>(monitor.get());
    // Both observers listen only to this monitor's posts, and both hold the view weakly, so a late
    // post finds no view and does nothing.
    networkLostToken_ = center->addObserver(kKVTNetworkMonitoringNetworkLost, sender,
                                            [weak](const platform::foundation::Notification&) {
                                              if (auto view = weak.lock()) view->networkWasLost();
                                            });
    networkFoundToken_ = center->addObserver(kKVTNetworkMonitoringNetworkFound, sender,
                                             [weak](const platform::foundation::Notification&) {
                                               if (auto view = weak.lock()) view->networkWasFound();
                                             });
  }

  updateMyLocationMode();
  setFrameTimer(KVTAnalyticsTimer::initWithCounter(kFrameTimeCounter, kFrameTimeFrequency));
  lastLabelingRunningCompletionTime_ = -1;
  lastMapInstabilityReasons_ = updateMapInstabilityReasons();

  platform::foundation::Dictionary info;
  // The timestamp is 0 when there is no clock, so observers cannot take it for a real time without
  // checking.
  info[kKVTMapViewDidInstantiateNotificationTimestampKey] =
      timingClock_ != nullptr ? timingClock_->currentTimeMillis() : int64_t{0};
  // Posted once the providers have been made, so an observer that uses the view from the
  // notification finds them in place.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      {kKVTMapViewDidInstantiateNotification, me, std::move(info)});
  isCarPlayMap_ = (flags_ & kKVTMapFlagCarPlayMap) != 0;
}

// No shared pointer to the view can be made any more, so nothing called from here may use self().
// Observers go first, then listeners, then the providers.
KVTVectorMapView::~KVTVectorMapView() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->removeObserver(memoryWarningToken_);
  center->removeObserver(networkLostToken_);
  center->removeObserver(networkFoundToken_);
  // The set-up may have made neither of the two, hence both tests. Removing a listener that was
  // not registered is harmless in the base maker's labels adapter.
  if (labelsEntityProvider_ != nullptr && labelingUpdateListener_ != nullptr) {
    labelsEntityProvider_->removeLabelingBehaviorListener(labelingUpdateListener_);
  }
  if (indoorTileObserver_ != nullptr && tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->removeTileObserver(indoorTileObserver_);
  }
  // The indoor state is given this view's plain address, so it must forget it here; it is shared
  // and may outlive the view.
  if (indoorState_ != nullptr) indoorState_->removeActiveLevelChangeListener(this);
  // The base tears the renderer down after this body, when the providers must be gone.
  while (!entityProviders_.empty()) removeEntityProvider(entityProviders_.back());
  // The render target holds a plain pointer to the size listener, so it is unregistered before the
  // members, and the listener with them, are destroyed.
  if (viewRenderTargetChangedSizeListener_ != nullptr && sizeListenerTarget_ != nullptr) {
    sizeListenerTarget_->RemoveSizeChangeListener(viewRenderTargetChangedSizeListener_.get());
  }
}

// --- Providers and behaviours ---

std::shared_ptr<KVTTilesProviderMap> KVTVectorMapView::tilesProviderMap() {
  return self();
}

// While the view is owned this is an ordinary shared pointer to it. In the destructor locking
// gives null, and removeEntityProvider() still needs a handler to pass to its providers.
std::shared_ptr<KVTEntityUIHandler> KVTVectorMapView::uiHandler() {
  if (auto owned = std::static_pointer_cast<KVTVectorMapView>(weak_from_this().lock())) {
    return owned;
  }
  // An aliasing pointer that is not null but owns nothing. It is good only for the length of the
  // call, so a provider must not keep it.
  return std::shared_ptr<KVTEntityUIHandler>(std::shared_ptr<KVTEntityUIHandler>(), this);
}

// May be null, as the display link's answer is passed on as it is; didCreateCindorRenderer() falls
// back to uiScale() in that case.
std::shared_ptr<KVTScreenInfo> KVTVectorMapView::screenInfo() const {
  return displayLink_->screenInfo();
}

void KVTVectorMapView::didUpdateVisibleCopyrights(const std::set<std::string>& copyrights,
                                                  const std::set<std::string>& imageryCopyrights,
                                                  int32_t copyrightYear) {
  if (auto d = viewDelegate()) {
    d->mapDidUpdateVisibleCopyrights(*this, copyrights, imageryCopyrights, copyrightYear);
  }
}

kvtcore::renderer::EntityRenderer* KVTVectorMapView::currentEntityRenderer() const {
  return entityRenderer();
}

// An OpenGL renderer takes every provider; with another renderer only those that support Metal
// take part. Without a renderer the answer is just supportsMetal(), so callers test for a renderer
// themselves.
bool KVTVectorMapView::isCompatible(const KVTEntityProvider& provider) const {
  const auto* r = currentEntityRenderer();
  return (r != nullptr && r->IsOpenGL()) || provider.supportsMetal();
}

// Can be called before or after a renderer exists: a provider added early gets it from
// didCreateCindorRenderer(), one added late gets it here. Duplicates are not filtered, so a
// provider added twice is called twice and takes two removals.
void KVTVectorMapView::addEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) {
  if (provider == nullptr) return;
  if (!platform::foundation::Thread::isMainThread()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Should only add entity providers on the main thread: %@", "provider");
  }
  // Listed and bound before the renderer is handed over, so a provider already has its UI handler
  // when didCreateRenderer() reaches it.
  entityProviders_.push_back(provider);
  provider->wasBoundToEntityUIHandler(uiHandler());
  if (auto* renderer = currentEntityRenderer(); renderer != nullptr && isCompatible(*provider)) {
    // The same three arguments as in didCreateCindorRenderer(), so a late provider starts out as
    // an early one does.
    provider->didCreateRenderer(renderer, entityResources_, behaviorCamera());
  }
}

// Undoes addEntityProvider() in reverse: renderer first, then the UI handler. A provider that is
// not listed is ignored and gets no callbacks.
void KVTVectorMapView::removeEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) {
  if (!platform::foundation::Thread::isMainThread()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Should only remove entity provider on the main thread: %@", "provider");
  }
  auto it = std::find(entityProviders_.begin(), entityProviders_.end(), provider);
  if (it == entityProviders_.end()) return;
  // The argument may refer to the list's own element, as it does in the destructor, and erasing
  // destroys that element. This copy keeps the provider alive for the calls below, which must not
  // use the argument.
  const std::shared_ptr<KVTEntityProvider> kept = *it;
  entityProviders_.erase(it);
  if (auto* renderer = currentEntityRenderer(); renderer != nullptr && isCompatible(*kept)) {
    kept->willDestroyRenderer(renderer);
  }
  kept->wasReleasedFromEntityUIHandler(uiHandler());
}

void KVTVectorMapView::addBehavior(const BehaviorRef& behavior) {
  // A behaviour already in the set is not added again, so the renderer has it once however often
  // it is asked for.
  if (behavior == nullptr || !behaviors_.insert(behavior).second) return;
  // Without a renderer the set alone remembers it, and didCreateCindorRenderer() adds it to the
  // next one.
  if (auto* renderer = currentEntityRenderer()) renderer->AddBehavior(behavior);
}

void KVTVectorMapView::removeBehavior(const BehaviorRef& behavior) {
  // Only a behaviour that was added through addBehavior() is taken from the renderer; the one-shot
  // behaviours are not in the set and cannot be removed this way.
  if (behaviors_.erase(behavior) == 0) return;
  if (auto* renderer = currentEntityRenderer()) renderer->RemoveBehavior(behavior);
}

// Gives 0 when there is no renderer, which a caller cannot tell from a renderer that reports 0.
double KVTVectorMapView::framesPerSecond() const {
  const auto* renderer = currentEntityRenderer();
  return renderer == nullptr ? 0 : renderer->fps();
}

// Hands the block to the current renderer as a behaviour. It is not put in behaviors_, so it is
// not carried over to a later renderer.
void KVTVectorMapView::queueOneShot(
    const char* name, int32_t priority,
    std::function<uint32_t(kvtcore::renderer::EntityRenderer*)> block) {
  auto* renderer = currentEntityRenderer();
  // The block is dropped here and not saved up: a request made before the first renderer exists
  // has no effect.
  if (renderer == nullptr) return;
  auto behavior = reffed_ptr<kvtcore::renderer::ios::BlockBasedBehavior>(
      new kvtcore::renderer::ios::BlockBasedBehavior(name, priority, 3, std::move(block)),
      kvtcore::KVTx_base::kAdoptReference);
  // Set before the behaviour is added, so the renderer never sees it without Metal support.
  behavior->set_supports_metal(true);
  renderer->AddBehavior(behavior);
}

// The switch is made inside a queued behaviour and not by calling the renderer from here. Without
// a renderer the request is lost, as queueOneShot() drops it.
void KVTVectorMapView::enableRenderingAndRedraw() {
  queueOneShot("EnableRendering", 0, [](kvtcore::renderer::EntityRenderer* r) -> uint32_t {
    r->set_rendering_enabled(true);
    return 1;
  });
}

// Shares its route with enableRenderingAndRedraw(), so an enable after a disable is queued behind
// it at the same priority, 0. The two blocks differ in their result: 0 here, 1 there.
void KVTVectorMapView::disableRendering() {
  queueOneShot("DisableRendering", 0, [](kvtcore::renderer::EntityRenderer* r) -> uint32_t {
    r->set_rendering_enabled(false);
    return 0;
  });
}

void KVTVectorMapView::waitUntilAllGlyphsLoaded() {
  if (textureAtlasesContext_ != nullptr)
    textureAtlasesContext_->glyph_cache()->WaitUntilGlyphsLoaded();
}

// The context exists only for an OpenGL renderer, so under Metal, and before any renderer, this
// does nothing.
void KVTVectorMapView::clearTextureCaches() {
  if (textureAtlasesContext_ != nullptr) textureAtlasesContext_->ClearTextureCaches();
}

// The base handles the new target first; the view's cameras are then set up again for it.
void KVTVectorMapView::didChangeRenderTarget() {
  KVTGestureHandlerView::didChangeRenderTarget();
  setupRenderTargetAndCameras();
}

// Prepares everything a provider needs from the new renderer before any provider sees it: camera,
// scale, texture context and entity resources, in that order. Providers, behaviours and listeners
// follow, and the delegate hears of it last.
void KVTVectorMapView::didCreateCindorRenderer(KVTCindorRenderer& cindor) {
  KVTGestureHandlerView::didCreateCindorRenderer(cindor);
  auto* renderer = cindor.renderer();
  // Without a renderer only the base's part has run; the view is not marked ready and no provider
  // is called.
  if (renderer == nullptr) return;
  setRendererIsReady(true);
  renderer->AddCamera(behaviorCamera());
  // A camera joined to a new renderer is given the view's current position, so the map goes on
  // from where it was.
  behaviorCamera()->SetCameraPosition(cameraPosition());
  std::shared_ptr<KVTScreenInfo> screenInfo = displayLink_->screenInfo();
  // The screen's own scale is preferred, with uiScale() as the fallback. The same value picks the
  // sprites and the generated icons, so they match the atlases made for it.
  const double scale = screenInfo != nullptr ? screenInfo->scale() : uiScale();
  std::shared_ptr<KVTVectorMapSharedResources> shared =
      sharedResourceCache_ != nullptr ? sharedResourceCache_->resources() : nullptr;

  if (renderer->IsOpenGL()) {
    // The GL resources are kept from one renderer to the next and made only when missing, whereas
    // the atlas context below is made anew for every GL renderer.
    if (resources_ == nullptr) {
      resources_ = CreateGLVectorMapResources(glContext(), renderingThread_);
    }
    textureAtlasesContext_ = reffed_ptr<kvtcore::vector::TextureAtlasesContext>(
        new kvtcore::vector::TextureAtlasesContext(renderingThread_, scale),
        kvtcore::KVTx_base::kAdoptReference);
    textureAtlasesContext_->AddBehaviors(renderer);
    if (sharedResourceCache_ != nullptr) {
      // The new context starts without the shared sprites, so they are put into its icon cache
      // each time.
      for (const auto& atlas : sharedResourceCache_->spritesForScale(scale)) {
        textureAtlasesContext_->icon_cache()->AddIconsFromAtlas(atlas);
      }
    }
  } else {
    // Clears what an earlier GL renderer left behind, so the entity resources made below carry
    // null for both under Metal.
    resources_ = nullptr;
    textureAtlasesContext_ = nullptr;
  }
  // Has to follow both branches, because it takes the resources and context they set, and has to
  // come before the provider loop, which hands it out.
  entityResources_ = KVTEntityResources::initWithSharedResources(
      shared, commandBuffer(), screenInfo, resources_, textureAtlasesContext_, clientParameters_);
  if (!renderer->IsOpenGL()) {
    if (sharedResourceCache_ != nullptr)
      sharedResourceCache_->addGeneratedTextureAtlasIconsForScale(scale);
    if (shared != nullptr) AddMetalVectorBehaviors(*shared, renderer);
  }
  // Loops over a copy, because a provider may add or remove providers from its callback and that
  // would invalidate iterators into the list. One added meanwhile gets the renderer from
  // addEntityProvider().
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    // isCompatible() looks at the view's current renderer and not at the one passed in, so the
    // loop relies on the two being the same by now.
    if (isCompatible(*provider)) {
      provider->didCreateRenderer(renderer, entityResources_, behaviorCamera());
    }
  }
  // These outlive renderers: the set keeps them, and each new renderer gets all of them here.
  for (const BehaviorRef& behavior : behaviors_) renderer->AddBehavior(behavior);
  mapIsSettling_ = true;
  if (labelsEntityProvider_ != nullptr) {
    labelsEntityProvider_->addLabelingBehaviorListener(labelingUpdateListener_);
  }
  resetGestureState();
  // Called directly because the listener installed below reports only later changes; the first
  // size would otherwise go unnoticed.
  viewRenderTargetChangedSize();
  // Any earlier listener is unregistered before the next assignment frees it, since its target
  // holds only a plain pointer to it.
  if (viewRenderTargetChangedSizeListener_ != nullptr && sizeListenerTarget_ != nullptr) {
    sizeListenerTarget_->RemoveSizeChangeListener(viewRenderTargetChangedSizeListener_.get());
  }
  viewRenderTargetChangedSizeListener_ = std::make_unique<SizeListener>(self());
  // The target is remembered because the view may have another one later, and the listener must be
  // removed from the target it was added to.
  sizeListenerTarget_ = viewRenderTarget();
  if (sizeListenerTarget_ != nullptr)
    sizeListenerTarget_->AddSizeChangeListener(viewRenderTargetChangedSizeListener_.get());
  handleLightDarkModeChange();
  // Last, so a delegate that adds providers or behaviours from here finds the renderer and its
  // resources ready.
  if (auto d = viewDelegate()) d->mapDidCreateRenderer(*this, cindor);
}

// Reverses willPauseCindorRenderer(). The renderer and its resources were kept, so providers are
// only told to go on and nothing is made again.
void KVTVectorMapView::didResumeCindorRenderer(KVTCindorRenderer& cindor) {
  KVTGestureHandlerView::didResumeCindorRenderer(cindor);
  if (indoorTileObserver_ != nullptr) indoorTileObserver_->setPauseUpdates(false);
  // The map counts as settling again after a pause, just as it does with a new renderer.
  mapIsSettling_ = true;
  auto* renderer = cindor.renderer();
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    if (renderer != nullptr && isCompatible(*provider)) provider->didResumeRenderer(renderer);
  }
  resetGestureState();
  viewRenderTargetChangedSize();
}

// The indoor observer stops and layer animations are dropped before the providers are told, so
// neither goes on while the renderer rests.
void KVTVectorMapView::willPauseCindorRenderer(KVTCindorRenderer& cindor) {
  KVTGestureHandlerView::willPauseCindorRenderer(cindor);
  if (indoorTileObserver_ != nullptr) indoorTileObserver_->setPauseUpdates(true);
  layerRemoveAllAnimations();
  auto* renderer = cindor.renderer();
  // A copy again, for the same reason as at creation: a provider's callback may change the list.
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    if (renderer != nullptr && isCompatible(*provider)) provider->willPauseRenderer(renderer);
  }
}

// Takes the renderer apart while it can still be used: behaviours first, then providers, then the
// texture and Metal behaviours the providers drew with.
void KVTVectorMapView::willDestroyCindorRenderer(KVTCindorRenderer& cindor) {
  KVTGestureHandlerView::willDestroyCindorRenderer(cindor);
  // Cleared before anything is taken apart, so code that asks during the teardown is told the
  // renderer is not ready.
  setRendererIsReady(false);
  if (indoorTileObserver_ != nullptr) indoorTileObserver_->setPauseUpdates(true);
  layerRemoveAllAnimations();
  auto* renderer = cindor.renderer();
  if (renderer == nullptr) return;
  if (renderer->IsOpenGL() && labelsEntityProvider_ != nullptr) {
    labelsEntityProvider_->removeLabelingBehaviorListener(labelingUpdateListener_);
  }
  // Only the renderer lets go of them; the set stays filled so that the next renderer gets the
  // same behaviours.
  for (const BehaviorRef& behavior : behaviors_) renderer->RemoveBehavior(behavior);
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    if (isCompatible(*provider)) provider->willDestroyRenderer(renderer);
  }
  if (renderer->IsOpenGL()) {
    // The context gives up its behaviours here but is itself kept until didDestroyRenderer(),
    // after the renderer is gone.
    if (textureAtlasesContext_ != nullptr) textureAtlasesContext_->RemoveBehaviors();
  } else if (sharedResourceCache_ != nullptr) {
    if (auto shared = sharedResourceCache_->resources()) {
      RemoveMetalVectorBehaviors(*shared, renderer);
    }
  }
  if (viewRenderTargetChangedSizeListener_ != nullptr && sizeListenerTarget_ != nullptr) {
    // Must come before the listener is reset below, or the target would be left with a pointer to
    // freed memory.
    sizeListenerTarget_->RemoveSizeChangeListener(viewRenderTargetChangedSizeListener_.get());
  }
  viewRenderTargetChangedSizeListener_ = nullptr;
  sizeListenerTarget_ = nullptr;
}

// The GL resources in resources_ are deliberately absent here: they stay, and the next GL renderer
// uses them again.
void KVTVectorMapView::didDestroyRenderer() {
  KVTGestureHandlerView::didDestroyRenderer();
  // What was made for the renderer goes with it.
  textureAtlasesContext_ = nullptr;
  entityResources_ = nullptr;
}

void KVTVectorMapView::didDisappear() {
  KVTGestureHandlerView::didDisappear();
  // A glide that went on off screen would move the camera the host sees on return.
  stopDeceleration();
}

// May run off the main thread, which is why the delegate's call below takes two routes. The
// stability check comes after the base has drawn, so it includes what this frame changed.
void KVTVectorMapView::draw() {
  KVTGestureHandlerView::draw();
  signalDelegateIfMapStabilityChanged();
  auto d = viewDelegate();
  // Tested before the copy, so a host that does not listen for frames costs no camera copy per
  // frame.
  if (d == nullptr || !d->implementsMapDidDraw() || behaviorCamera() == nullptr) return;
  // The delegate gets a snapshot of the camera as drawn. The live camera may have moved on by the
  // time a queued call reaches the main thread.
  auto copy = reffed_ptr<kvtcore::vector::Camera>(new kvtcore::vector::Camera(*behaviorCamera()),
                                                  kvtcore::KVTx_base::kAdoptReference);
  if (platform::foundation::Thread::isMainThread()) {
    d->mapDidDraw(*this, copy);
    return;
  }
  // Captures the view weakly, so queued frames do not keep a closed map alive.
  platform::dispatch::Queue::main()->async([weak = std::weak_ptr<KVTVectorMapView>(self()), copy] {
    auto view = weak.lock();
    if (view == nullptr) return;
    // The delegate is asked for again, as the host may have changed or cleared it since the frame
    // was drawn.
    if (auto d = view->viewDelegate()) d->mapDidDraw(*view, copy);
  });
}

// --- Tiles ---

bool KVTVectorMapView::preferHighContrastDrivingStyle() const {
  // Without a tiles provider the preference reads as false, even right after it was set to true,
  // because the view keeps no copy.
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->preferHighContrastDrivingStyle();
}

void KVTVectorMapView::setPreferHighContrastDrivingStyle(bool prefer) {
  if (tilesEntityProvider_ != nullptr)
    tilesEntityProvider_->setPreferHighContrastDrivingStyle(prefer);
  // After the setter, so the style is worked out from the new preference. It runs without a tiles
  // provider too.
  updateMapStyle();
}

bool KVTVectorMapView::preferHighDetailNavigationStyle() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->preferHighDetailNavigationStyle();
}

void KVTVectorMapView::setPreferHighDetailNavigationStyle(bool prefer) {
  if (tilesEntityProvider_ != nullptr)
    tilesEntityProvider_->setPreferHighDetailNavigationStyle(prefer);
  updateMapStyle();
}

// Without a tiles provider both modes read as 0, which callers cannot tell from a provider whose
// mode is 0.
int KVTVectorMapView::mapImageMode() const {
  return tilesEntityProvider_ == nullptr ? 0 : tilesEntityProvider_->mapImageMode();
}

int KVTVectorMapView::mapVectorMode() const {
  return tilesEntityProvider_ == nullptr ? 0 : tilesEntityProvider_->mapVectorMode();
}

void KVTVectorMapView::setMapImageMode(int imageMode, int vectorMode) {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setMapImageMode(imageMode, vectorMode);
  // The mode decides the style, so the style is refreshed after the provider has taken the new
  // mode; the order must stay.
  updateMapStyle();
}

bool KVTVectorMapView::isBuildingsEnabled() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->isBuildingsEnabled();
}

void KVTVectorMapView::setBuildingsEnabled(bool enabled) {
  // Unlike the mode and style setters this does not call updateMapStyle(); the provider alone
  // deals with the change.
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setBuildingsEnabled(enabled);
}

bool KVTVectorMapView::shouldMakePOIsTappable() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->shouldMakePOIsTappable();
}

void KVTVectorMapView::setMakePOIsTappable(bool tappable) {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setMakePOIsTappable(tappable);
}

const KVTTileType* KVTVectorMapView::baseTileType() const {
  return tilesEntityProvider_ == nullptr ? nullptr : tilesEntityProvider_->baseTileType();
}

// The view keeps no list of overlays, so one added while there is no tiles provider is lost.
void KVTVectorMapView::addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->addTileOverlay(overlay);
}

void KVTVectorMapView::removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->removeTileOverlay(overlay);
}

std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>
KVTVectorMapView::geometryAnnotationApplier() const {
  return tilesEntityProvider_ == nullptr ? nullptr
                                         : tilesEntityProvider_->geometryAnnotationApplier();
}

// Three cases: the same registry with unchanged styles does nothing; the same registry with
// reloaded styles is only set again on the tiles; a different registry also replaces the indoor
// observer.
void KVTVectorMapView::setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) {
  if (registry == tileServiceRegistry_) {
    // Nothing to re-set unless the style resources changed under the same services.
    if (styleTableService_ == nullptr || !styleTableService_->reloadStyleResourcesIfNeeded()) {
      return;
    }
  } else {
    if (indoorTileObserver_ != nullptr) {
      // Read from the old observer so that the new one starts in the same state: replacing it
      // while the renderer is paused must not set it going.
      const bool paused = indoorTileObserver_->pauseUpdates();
      if (tilesEntityProvider_ != nullptr) {
        // The old observer is detached from the tiles and loses its delegate before it is
        // replaced, so a report still under way cannot reach the view through it.
        tilesEntityProvider_->removeTileObserver(indoorTileObserver_);
      }
      indoorTileObserver_->setDelegate(nullptr);
      // Stored before the new observer is made, so that code run by makeIndoorTileObserver() finds
      // the new registry in the member.
      tileServiceRegistry_ = registry;
      indoorTileObserver_ = makeIndoorTileObserver();
      // The paused state is set before the observer is added to the tiles, so no update slips in
      // between.
      indoorTileObserver_->setPauseUpdates(paused);
      if (tilesEntityProvider_ != nullptr)
        tilesEntityProvider_->addTileObserver(indoorTileObserver_);
    }
    // Covers the case without an indoor observer; with one, the member already holds this
    // registry.
    tileServiceRegistry_ = registry;
  }
  // Reached for a new registry and for reloaded styles alike. Comes last, so the new observer is
  // already listening when the tiles start on the new services.
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setTileServiceRegistry(registry);
}

// The level is looked up at once on the calling thread; only the answer is queued. A null handler
// returns before the lookup.
void KVTVectorMapView::getIndoorLevelIDForCoordinate(
    const KVTCoordinate& coordinate, std::shared_ptr<platform::dispatch::Queue> queue,
    std::function<void(KVTFeatureID)> handler) {
  if (handler == nullptr) return;
  const KVTFeatureID level = tilesEntityProvider_ == nullptr
                                 ? kKVTFeatureIDInvalid
                                 : tilesEntityProvider_->levelIDForCoordinate(coordinate);
  if (queue == nullptr) queue = platform::dispatch::Queue::main();
  // The handler is called later even when the level is invalid or there are no tiles, so callers
  // can count on one answer and on not being called back inside this call. The block holds no
  // reference to the view.
  queue->async([handler = std::move(handler), level] { handler(level); });
}

void KVTVectorMapView::pushMyLocationIndicator(
    const reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator) {
  // An indicator pushed without a my-location provider is dropped, not saved for later.
  if (myLocationEntityProvider_ != nullptr)
    myLocationEntityProvider_->pushLocationIndicator(indicator);
}

void KVTVectorMapView::removeMyLocationIndicator(
    const reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator) {
  if (myLocationEntityProvider_ != nullptr) {
    myLocationEntityProvider_->removeLocationIndicator(indicator);
  }
}

// Without a provider the mode reads as 0, as the tile modes do.
int KVTVectorMapView::locationDotMode() const {
  return myLocationEntityProvider_ == nullptr ? 0 : myLocationEntityProvider_->locationDotMode();
}

// A radius of 0 points stands for no provider, which leaves no area around the dot to tap.
double KVTVectorMapView::locationDotTapRadiusPt() const {
  return myLocationEntityProvider_ == nullptr ? 0 : myLocationEntityProvider_->tapRadiusPt();
}

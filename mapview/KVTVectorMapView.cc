#include "mapview/KVTVectorMapView.h"

#include "Vector/base/KVTEntityProvider.h"
#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/labeling/KVTLabelerTiming.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labeling/viewport_logging.h"
#include "Vector/text/glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "Vector/tiles_provider/KVTLabelsEntityProvider.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "mapview/KVTVectorTileRenderBin.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/thread.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/application.h"
#include "platform/uikit/trait_collection.h"
#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/sort_for_bearing_render_bin.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/colors/WVDMapColor.h"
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
#include <cfloat>
#include <cmath>
#include <numbers>

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::KVTPassID;
using kvtcore::renderer::RenderBin;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;

namespace {

// The frame timer's analytics counter ("FrameTime") and how often it logs.
constexpr int64_t kFrameTimeCounter = 968;
constexpr uint32_t kFrameTimeFrequency = 1;
// The dimmer of underground levels: black at half opacity over pass 20, inside the stencil.
constexpr uint32_t kDimmingColor = 0x7F000000;
constexpr int kDimmingPass = 20;
// Gesture mask of the map: every gesture.
constexpr uint32_t kAllGestures = 0x1FF;
// Adjustable, in the platform's accessibility trait bits.
constexpr uint64_t kAccessibilityTraitAdjustable = uint64_t{1} << 12;
// Half the side of an accessibility square around a point; padding around several points.
constexpr double kAccessibilityPointHalfSide = 10;
constexpr double kAccessibilityPointsPadding = 10;
// How long an accessibility scroll glides.
constexpr double kAccessibilityScrollSeconds = 0.2;

std::vector<KVTPassID> Passes(std::initializer_list<int> ids) {
  std::vector<KVTPassID> out;
  for (int id : ids) out.push_back(static_cast<KVTPassID>(id));
  return out;
}

// The camera position of a view that has no view camera yet.
kvtcore::vector::CameraPosition DefaultCameraPosition() {
  return kvtcore::vector::CameraPosition({0, 0}, 14, 0, 0, 0, 0,
                                         static_cast<float>(std::numbers::pi / 6), 0, 0);
}

}  // namespace

// The entity comparators of the bins, on the renderer's raw pointers.
template <bool (*Compare)(const reffed_ptr<kvtcore::renderer::BaseEntity>&,
                          const reffed_ptr<kvtcore::renderer::BaseEntity>&)>
bool ByOrdering(const kvtcore::renderer::BaseEntity* a, const kvtcore::renderer::BaseEntity* b) {
  return Compare(
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(a)),
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(b)));
}

// Forwards render-target size changes to the gesture handler while the view lives.
class KVTVectorMapView::SizeListener final
    : public kvtcore::renderer::RenderTarget::SizeChangedListener {
 public:
  explicit SizeListener(std::weak_ptr<KVTVectorMapView> view) : view_(std::move(view)) {}
  void OnRenderTargetSizeChanged(kvtcore::renderer::RenderTarget*, int32_t, int32_t) override {
    if (auto view = view_.lock()) view->viewRenderTargetChangedSize();
  }

 private:
  std::weak_ptr<KVTVectorMapView> view_;
};

// The labels provider's reports, held weakly so that a labeling thread never keeps the view.
class KVTVectorMapView::LabelingUpdateListener final : public KVTLabelingBehaviorListener {
 public:
  explicit LabelingUpdateListener(std::weak_ptr<KVTVectorMapView> view) : view_(std::move(view)) {}

  void LabelingBehaviorStateUpdate(bool running, bool stable, bool deferred, bool delayed,
                                   bool hadUpdates) override {
    OnMain([=](KVTVectorMapView& view) {
      // Labeling has just settled: what it shows now is the stable picture.
      if (!view.lastLabelingStateWasStable_ && stable) view.storeLabelsProviderSnapshot();
      view.setLastLabelingState(running, stable, deferred, delayed, hadUpdates);
      view.signalDelegateIfMapStabilityChanged();
    });
  }
  void LabelingBehaviorFinishedLabeling(
      std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot) override {
    // The snapshot is stored at once, under the view's lock; only the delegate waits for the
    // main thread.
    if (auto view = view_.lock()) view->setLastStableLabelSnapshot(std::move(snapshot));
    OnMain([](KVTVectorMapView& view) { view.reportNewLabels(); });
  }
  void LabelingBehaviorLabelingJobCompleted(const kvtcore::vector::LabelerTiming& timing,
                                            const std::set<int32_t>& tags, int64_t labelCount,
                                            bool selectPinDidRender) override {
    OnMain([timing, tags, labelCount, selectPinDidRender](KVTVectorMapView&) {
      platform::foundation::Dictionary info;
      if (const auto converted = KVTLabelerTimingFromLabelerTiming(timing)) {
        info[kKVTMapLabelingJobTimingInfo] = converted->userInfoValue();
      }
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
    if (platform::foundation::Thread::isMainThread()) {
      if (auto view = view_.lock()) f(*view);
      return;
    }
    platform::dispatch::Queue::main()->async([weak = view_, f = std::forward<F>(f)] {
      if (auto view = weak.lock()) f(*view);
    });
  }

  std::weak_ptr<KVTVectorMapView> view_;
};

std::optional<std::string> KVTVectorMapViewAccessibilityElement::accessibilityLabel() const {
  auto view = view_.lock();
  if (view == nullptr) return std::nullopt;
  return view->accessibilityLabel();
}

Rect KVTVectorMapViewAccessibilityElement::accessibilityFrame() const {
  auto view = view_.lock();
  if (view == nullptr) return {};
  return view->convertRectToView(view->bounds(), nullptr);
}

uint64_t KVTVectorMapViewAccessibilityElement::accessibilityTraits() const {
  return kAccessibilityTraitAdjustable;
}

void KVTVectorMapViewAccessibilityElement::accessibilityIncrement() {
  if (auto view = view_.lock()) view->accessibilityIncrement();
}

void KVTVectorMapViewAccessibilityElement::accessibilityDecrement() {
  if (auto view = view_.lock()) view->accessibilityDecrement();
}

void KVTVectorMapViewAccessibilityElement::accessibilityElementDidBecomeFocused() {
  if (auto view = view_.lock()) view->accessibilityElementDidBecomeFocused();
}

std::vector<KVTPassID> KVTVectorMapView::cameraPasses() {
  std::vector<KVTPassID> passes;
  for (int p = 5; p <= 18; ++p) passes.push_back(static_cast<KVTPassID>(p));
  for (int p : {20, 21, 22, 23, 24, 19}) passes.push_back(static_cast<KVTPassID>(p));
  for (int p = 25; p <= 38; ++p) passes.push_back(static_cast<KVTPassID>(p));
  for (int p = 40; p <= 44; ++p) passes.push_back(static_cast<KVTPassID>(p));
  return passes;
}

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
  if (displayLink == nullptr) return nullptr;
  std::shared_ptr<KVTMetalSharedResources> metal;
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

std::shared_ptr<KVTVectorMapView> KVTVectorMapView::self() {
  return std::static_pointer_cast<KVTVectorMapView>(shared_from_this());
}

void KVTVectorMapView::setUpWithFlags(
    std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<KVTVectorMapSharedResourceCache> sharedResourceCache,
    std::shared_ptr<KVTMapsSDKLogger> logger) {
  auto me = self();
  setUp(kAllGestures);
  setCameraDelegate(std::weak_ptr<KVTGestureHandlerViewDelegate>(me));
  myLocationAvailable_ = (flags_ & kKVTMapFlagMyLocationAvailable) != 0;
  renderingThread_ = displayLink_->thread();
  sharedResourceCache_ = std::move(sharedResourceCache);

  updateBackgroundColor();
  setOpaque(true);
  setupRenderTargetAndCameras();
  memoryWarningToken_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [](const platform::foundation::Notification&) {});

  tileServiceRegistry_ = std::move(tileServiceRegistry);
  styleTableService_ = std::move(styleTableService);
  tileFetcher_ = std::move(tileFetcher);
  resourceManager_ = std::move(resourceManager);
  mapAccessibilityElement_ = std::make_shared<KVTVectorMapViewAccessibilityElement>(me);
  mapAccessibilityElement_->setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer>(me));

  std::shared_ptr<KVTTileCounterfactualLogger> counterfactual;
  if (timingClock_ != nullptr && logger != nullptr) {
    counterfactual = KVTTileCounterfactualLogger::initWithExperimentReferenceBuffer(
        logger->exposureBuffer(), [clock = timingClock_] { return clock->currentTimeMillis(); });
  }

  std::shared_ptr<KVTVectorMapProviderMaker> maker = KVTInstalledVectorMapProviderMaker();
  if (maker == nullptr) maker = std::make_shared<KVTVectorMapProviderMaker>();
  {
    labelsEntityProvider_ =
        maker->createLabelsEntityProvider(styleTableService_, clientParameters_, flags_,
                                          counterfactual, resourceManager_, renderingThread_);
    if (labelsEntityProvider_ != nullptr) addEntityProvider(labelsEntityProvider_);

    clientVectorOpsEntityProvider_ = maker->createClientVectorOpsEntityProvider(
        resourceManager_, styleTableService_, labelsEntityProvider_);
    tilesEntityProvider_ = maker->createTilesEntityProvider(
        *this, tileServiceRegistry_, styleTableService_, tileFetcher_, clientParameters_,
        resourceManager_, counterfactual, flags_, labelsEntityProvider_);
    if (clientVectorOpsEntityProvider_ != nullptr) {
      clientVectorOpsEntityProvider_->refreshStyleTables(mapStyleForCurrentMode());
      addEntityProvider(clientVectorOpsEntityProvider_);
    }
    if (tilesEntityProvider_ != nullptr) {
      auto traits = traitCollection();
      tilesEntityProvider_->setDarkMode(traits != nullptr &&
                                        traits->userInterfaceStyle() ==
                                            platform::uikit::UserInterfaceStyle::kDark);
      addEntityProvider(tilesEntityProvider_);
    }

    myLocationEntityProvider_ = maker->createMyLocationEntityProvider(false);
    if (myLocationEntityProvider_ != nullptr) {
      myLocationEntityProvider_->setDelegate(
          std::weak_ptr<KVTMyLocationEntityProviderDelegate>(me));
      myLocationEntityProvider_->setEnabled(myLocationEnabled_ && myLocationAvailable_);
      myLocationEntityProvider_->setTapEnabled(myLocationTapEnabled_);
      myLocationEntityProvider_->setDarkMode(isDarkMode());
      addEntityProvider(myLocationEntityProvider_);
    }
    labelingUpdateListener_ = std::make_shared<LabelingUpdateListener>(me);
    dimmingEntityProvider_ =
        maker->createColoredOverlayEntityProvider(kDimmingColor, kDimmingPass, true);
    pointsEntityProvider_ = maker->createPointsEntityProvider(*this, clientParameters_);
    if (pointsEntityProvider_ != nullptr) addEntityProvider(pointsEntityProvider_);
    calloutManager_ = maker->createCalloutManager(labelsEntityProvider_);
  }

  if (auto monitor = InjectOptionalKVTNetworkMonitoring(SRLMakeKVTMapSessionIDForInjection())) {
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<KVTVectorMapView> weak = me;
    // The monitor posts itself as its whole object, whose address may differ from the
    // interface's.
    const void* sender = dynamic_cast<const void*>(monitor.get());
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
  info[kKVTMapViewDidInstantiateNotificationTimestampKey] =
      timingClock_ != nullptr ? timingClock_->currentTimeMillis() : int64_t{0};
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      {kKVTMapViewDidInstantiateNotification, me, std::move(info)});
  isCarPlayMap_ = (flags_ & kKVTMapFlagCarPlayMap) != 0;
}

KVTVectorMapView::~KVTVectorMapView() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->removeObserver(memoryWarningToken_);
  center->removeObserver(networkLostToken_);
  center->removeObserver(networkFoundToken_);
  if (labelsEntityProvider_ != nullptr && labelingUpdateListener_ != nullptr) {
    labelsEntityProvider_->removeLabelingBehaviorListener(labelingUpdateListener_);
  }
  if (indoorTileObserver_ != nullptr && tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->removeTileObserver(indoorTileObserver_);
  }
  if (indoorState_ != nullptr) indoorState_->removeActiveLevelChangeListener(this);
  // The base tears the renderer down after this body, when the providers must be gone.
  while (!entityProviders_.empty()) removeEntityProvider(entityProviders_.back());
  if (sizeListener_ != nullptr && sizeListenerTarget_ != nullptr) {
    sizeListenerTarget_->RemoveSizeChangeListener(sizeListener_.get());
  }
}

// --- Providers and behaviours ---

std::shared_ptr<KVTMapRendering> KVTVectorMapView::mapRendering() {
  return self();
}

std::shared_ptr<KVTEntityUIHandler> KVTVectorMapView::uiHandler() {
  if (auto owned = std::static_pointer_cast<KVTVectorMapView>(weak_from_this().lock())) {
    return owned;
  }
  return std::shared_ptr<KVTEntityUIHandler>(std::shared_ptr<KVTEntityUIHandler>(), this);
}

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

bool KVTVectorMapView::isCompatible(const KVTEntityProvider& provider) const {
  const auto* r = currentEntityRenderer();
  return (r != nullptr && r->IsOpenGL()) || provider.supportsMetal();
}

void KVTVectorMapView::addEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) {
  if (provider == nullptr) return;
  if (!platform::foundation::Thread::isMainThread()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Should only add entity providers on the main thread: %@", "provider");
  }
  entityProviders_.push_back(provider);
  provider->wasBoundToEntityUIHandler(uiHandler());
  if (auto* renderer = currentEntityRenderer(); renderer != nullptr && isCompatible(*provider)) {
    provider->didCreateRenderer(renderer, entityResources_, behaviorCamera());
  }
}

void KVTVectorMapView::removeEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) {
  if (!platform::foundation::Thread::isMainThread()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Should only remove entity provider on the main thread: %@", "provider");
  }
  auto it = std::find(entityProviders_.begin(), entityProviders_.end(), provider);
  if (it == entityProviders_.end()) return;
  const std::shared_ptr<KVTEntityProvider> kept = *it;
  entityProviders_.erase(it);
  if (auto* renderer = currentEntityRenderer(); renderer != nullptr && isCompatible(*kept)) {
    kept->willDestroyRenderer(renderer);
  }
  kept->wasReleasedFromEntityUIHandler(uiHandler());
}

void KVTVectorMapView::addBehavior(const BehaviorRef& behavior) {
  if (behavior == nullptr || !behaviors_.insert(behavior).second) return;
  if (auto* renderer = currentEntityRenderer()) renderer->AddBehavior(behavior);
}

void KVTVectorMapView::removeBehavior(const BehaviorRef& behavior) {
  if (behaviors_.erase(behavior) == 0) return;
  if (auto* renderer = currentEntityRenderer()) renderer->RemoveBehavior(behavior);
}

double KVTVectorMapView::framesPerSecond() const {
  const auto* renderer = currentEntityRenderer();
  return renderer == nullptr ? 0 : renderer->fps();
}

void KVTVectorMapView::queueOneShot(
    const char* name, int32_t priority,
    std::function<uint32_t(kvtcore::renderer::EntityRenderer*)> block) {
  auto* renderer = currentEntityRenderer();
  if (renderer == nullptr) return;
  auto behavior = reffed_ptr<kvtcore::renderer::ios::BlockBasedBehavior>(
      new kvtcore::renderer::ios::BlockBasedBehavior(name, priority, 3, std::move(block)),
      kvtcore::KVTx_base::kAdoptReference);
  behavior->set_supports_metal(true);
  renderer->AddBehavior(behavior);
}

void KVTVectorMapView::enableRenderingAndRedraw() {
  queueOneShot("EnableRendering", 0, [](kvtcore::renderer::EntityRenderer* r) -> uint32_t {
    r->set_rendering_enabled(true);
    return 1;
  });
}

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

void KVTVectorMapView::clearTextureCaches() {
  if (textureAtlasesContext_ != nullptr) textureAtlasesContext_->ClearTextureCaches();
}

std::vector<std::unique_ptr<RenderBin>> KVTVectorMapView::cindorRenderBins() {
  using kvtcore::renderer::EntityProxySortedRenderBin;
  using kvtcore::renderer::OrderedRenderBin;
  using kvtcore::renderer::SortedRenderBin;
  using kvtcore::renderer::SortForBearingRenderBin;
  using kvtcore::vector::DrawOrdering;
  using kvtcore::vector::ScreenYOrdering;
  using kvtcore::vector::ZOrdering;
  auto pass = [](int id) { return static_cast<KVTPassID>(id); };
  std::vector<std::unique_ptr<RenderBin>> bins;
  auto sorted = [&](int id) {
    bins.push_back(std::make_unique<SortedRenderBin>(pass(id), ByOrdering<ZOrdering::Compare>));
  };
  auto ordered = [&](int id) { bins.push_back(std::make_unique<OrderedRenderBin>(pass(id))); };
  auto proxy = [&](int id) {
    bins.push_back(std::make_unique<EntityProxySortedRenderBin>(pass(id)));
  };
  auto bearing = [&](int id) {
    bins.push_back(
        std::make_unique<SortForBearingRenderBin>(pass(id), ByOrdering<ScreenYOrdering::Compare>));
  };
  sorted(5);
  sorted(6);
  bins.push_back(std::make_unique<kvtcore::vector::KVTVectorTileRenderBin>(Passes({7, 8, 9, 10})));
  ordered(11);
  sorted(12);
  proxy(13);
  for (int id : {14, 15, 16}) ordered(id);
  for (int id : {17, 18, 19}) proxy(id);
  ordered(20);
  ordered(21);
  bearing(22);
  ordered(23);
  ordered(24);
  bins.push_back(std::make_unique<SortedRenderBin>(pass(25), ByOrdering<DrawOrdering::Compare>));
  for (int id : {26, 27, 28, 29}) ordered(id);
  bearing(30);
  ordered(31);
  ordered(32);
  sorted(33);
  for (int id : {34, 35, 36, 37, 38}) ordered(id);
  bins.push_back(std::make_unique<SortedRenderBin>(pass(40)));
  ordered(41);
  ordered(42);
  sorted(43);
  ordered(44);
  return bins;
}

std::vector<std::unique_ptr<RenderBin>>
KVTVectorMapView::createRenderBinsForRenderer(KVTCindorRenderer&) {
  return cindorRenderBins();
}

void KVTVectorMapView::setupRenderTargetAndCameras() {
  const auto& target = viewRenderTarget();
  if (target == nullptr) return;
  target->set_culling_mode(kvtcore::renderer::RenderTarget::kCullingNone);
  target->set_depth_test_enabled(false);
  const kvtcore::vector::CameraPosition position =
      viewCamera() != nullptr ? viewCamera()->GetCameraPosition() : DefaultCameraPosition();
  setupCamerasWithPosition(position, target, cameraPasses());
  if (behaviorCamera() != nullptr) behaviorCamera()->set_label_tile_margin(0);
  if (viewCamera() != nullptr) viewCamera()->set_label_tile_margin(0);
}

void KVTVectorMapView::didChangeRenderTarget() {
  KVTGestureHandlerView::didChangeRenderTarget();
  setupRenderTargetAndCameras();
}

void KVTVectorMapView::didCreateRenderer() {
  KVTGestureHandlerView::didCreateRenderer();
  auto* renderer = currentEntityRenderer();
  if (renderer == nullptr) return;
  setRendererIsReady(true);
  renderer->AddCamera(behaviorCamera());
  behaviorCamera()->SetCameraPosition(cameraPosition());
  std::shared_ptr<KVTScreenInfo> screenInfo = displayLink_->screenInfo();
  const double scale = screenInfo != nullptr ? screenInfo->scale() : uiScale();
  std::shared_ptr<KVTVectorMapSharedResources> shared =
      sharedResourceCache_ != nullptr ? sharedResourceCache_->resources() : nullptr;

  if (renderer->IsOpenGL()) {
    if (resources_ == nullptr) {
      resources_ =
          KVTVectorMapResources::initWithEntityRenderingViewContext(glContext(), renderingThread_);
    }
    textureAtlasesContext_ = reffed_ptr<kvtcore::vector::TextureAtlasesContext>(
        new kvtcore::vector::TextureAtlasesContext(renderingThread_, scale),
        kvtcore::KVTx_base::kAdoptReference);
    textureAtlasesContext_->AddBehaviors(renderer);
    if (sharedResourceCache_ != nullptr) {
      for (const auto& atlas : sharedResourceCache_->spritesForScale(scale)) {
        textureAtlasesContext_->icon_cache()->AddIconsFromAtlas(atlas);
      }
    }
  } else {
    resources_ = nullptr;
    textureAtlasesContext_ = nullptr;
  }
  entityResources_ = KVTEntityResources::initWithSharedResources(
      shared, commandBuffer(), screenInfo, resources_, textureAtlasesContext_, clientParameters_);
  if (!renderer->IsOpenGL()) {
    if (sharedResourceCache_ != nullptr)
      sharedResourceCache_->addGeneratedTextureAtlasIconsForScale(scale);
    if (shared != nullptr) {
      if (auto vectorResources = shared->metalVectorResources()) {
        vectorResources->addBehaviorsToRenderer(renderer);
      }
    }
  }
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    if (isCompatible(*provider)) {
      provider->didCreateRenderer(renderer, entityResources_, behaviorCamera());
    }
  }
  for (const BehaviorRef& behavior : behaviors_) renderer->AddBehavior(behavior);
  mapIsSettling_ = true;
  if (labelsEntityProvider_ != nullptr) {
    labelsEntityProvider_->addLabelingBehaviorListener(labelingUpdateListener_);
  }
  resetGestureState();
  viewRenderTargetChangedSize();
  if (sizeListener_ != nullptr && sizeListenerTarget_ != nullptr) {
    sizeListenerTarget_->RemoveSizeChangeListener(sizeListener_.get());
  }
  sizeListener_ = std::make_unique<SizeListener>(self());
  sizeListenerTarget_ = viewRenderTarget();
  if (sizeListenerTarget_ != nullptr)
    sizeListenerTarget_->AddSizeChangeListener(sizeListener_.get());
  handleLightDarkModeChange();
  const std::shared_ptr<KVTCindorRenderer>& cindor = KVTEntityRendererView::renderer();
  if (auto d = viewDelegate(); d != nullptr && cindor != nullptr) {
    d->mapDidCreateRenderer(*this, *cindor);
  }
}

void KVTVectorMapView::didResumeRenderer() {
  KVTGestureHandlerView::didResumeRenderer();
  if (indoorTileObserver_ != nullptr) indoorTileObserver_->setPauseUpdates(false);
  mapIsSettling_ = true;
  auto* renderer = currentEntityRenderer();
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    if (renderer != nullptr && isCompatible(*provider)) provider->didResumeRenderer(renderer);
  }
  resetGestureState();
  viewRenderTargetChangedSize();
}

void KVTVectorMapView::willPauseRenderer() {
  KVTGestureHandlerView::willPauseRenderer();
  if (indoorTileObserver_ != nullptr) indoorTileObserver_->setPauseUpdates(true);
  layerRemoveAllAnimations();
  auto* renderer = currentEntityRenderer();
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    if (renderer != nullptr && isCompatible(*provider)) provider->willPauseRenderer(renderer);
  }
}

void KVTVectorMapView::willDestroyRenderer() {
  KVTGestureHandlerView::willDestroyRenderer();
  setRendererIsReady(false);
  if (indoorTileObserver_ != nullptr) indoorTileObserver_->setPauseUpdates(true);
  layerRemoveAllAnimations();
  auto* renderer = currentEntityRenderer();
  if (renderer == nullptr) return;
  if (renderer->IsOpenGL() && labelsEntityProvider_ != nullptr) {
    labelsEntityProvider_->removeLabelingBehaviorListener(labelingUpdateListener_);
  }
  for (const BehaviorRef& behavior : behaviors_) renderer->RemoveBehavior(behavior);
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    if (isCompatible(*provider)) provider->willDestroyRenderer(renderer);
  }
  if (renderer->IsOpenGL()) {
    if (textureAtlasesContext_ != nullptr) textureAtlasesContext_->RemoveBehaviors();
  } else if (sharedResourceCache_ != nullptr) {
    if (auto shared = sharedResourceCache_->resources()) {
      if (auto vectorResources = shared->metalVectorResources()) {
        vectorResources->removeBehaviorsFromRenderer(renderer);
      }
    }
  }
  if (sizeListener_ != nullptr && sizeListenerTarget_ != nullptr) {
    sizeListenerTarget_->RemoveSizeChangeListener(sizeListener_.get());
  }
  sizeListener_ = nullptr;
  sizeListenerTarget_ = nullptr;
  // The renderer goes right after this; what was made for it goes with it.
  textureAtlasesContext_ = nullptr;
  entityResources_ = nullptr;
}

void KVTVectorMapView::draw() {
  KVTGestureHandlerView::draw();
  signalDelegateIfMapStabilityChanged();
  auto d = viewDelegate();
  if (d == nullptr || !d->implementsMapDidDrawWithCamera() || behaviorCamera() == nullptr) return;
  auto copy = reffed_ptr<kvtcore::vector::Camera>(new kvtcore::vector::Camera(*behaviorCamera()),
                                                  kvtcore::KVTx_base::kAdoptReference);
  if (platform::foundation::Thread::isMainThread()) {
    d->mapDidDrawWithCamera(*this, copy);
    return;
  }
  platform::dispatch::Queue::main()->async([weak = std::weak_ptr<KVTVectorMapView>(self()), copy] {
    auto view = weak.lock();
    if (view == nullptr) return;
    if (auto d = view->viewDelegate()) d->mapDidDrawWithCamera(*view, copy);
  });
}

void KVTVectorMapView::gestureHandlerViewSetRenderCameraPosition(KVTGestureHandlerView&,
                                                                 const CameraPosition& position) {
  if (currentEntityRenderer() == nullptr) return;
  reffed_ptr<kvtcore::vector::Camera> camera = behaviorCamera();
  queueOneShot("KVTVectorMapLayerCameraPosition", 100,
               [camera, position](kvtcore::renderer::EntityRenderer*) -> uint32_t {
                 if (camera != nullptr) camera->SetCameraPosition(position);
                 return 1;
               });
}

// --- Observers ---

void KVTVectorMapView::addMapViewObserver(const std::shared_ptr<KVTMapViewObserver>& observer) {
  if (observer != nullptr) mapViewObservers_.push_back(observer);
}

void KVTVectorMapView::removeMapViewObserver(const KVTMapViewObserver* observer) {
  std::erase_if(mapViewObservers_, [observer](const std::weak_ptr<KVTMapViewObserver>& w) {
    auto o = w.lock();
    return o == nullptr || o.get() == observer;
  });
}

template <typename F>
void KVTVectorMapView::forEachObserver(F&& f) {
  // A copy: observers may come and go from inside a callback.
  const std::vector<std::weak_ptr<KVTMapViewObserver>> observers = mapViewObservers_;
  for (const auto& weak : observers) {
    if (auto observer = weak.lock()) f(*observer);
  }
}

// --- Modes ---

bool KVTVectorMapView::isDarkMode() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->isDarkMode();
}

bool KVTVectorMapView::isNightMode() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->isNightMode();
}

int KVTVectorMapView::mapStyleForCurrentMode() const {
  return tilesEntityProvider_ != nullptr ? tilesEntityProvider_->mapStyleForCurrentMode() : 0;
}

void KVTVectorMapView::setDarkMode(bool dark) {
  if (dark == isDarkMode()) return;
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setDarkMode(dark);
  handleLightDarkModeChange();
}

void KVTVectorMapView::setNightMode(bool night) {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setNightMode(night);
  handleLightDarkModeChange();
}

void KVTVectorMapView::setForceDarkMode(bool force) {
  if (force == forceDarkMode_) return;
  forceDarkMode_ = force;
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setDarkMode(isDarkMode());
  handleLightDarkModeChange();
}

void KVTVectorMapView::handleLightDarkModeChange() {
  updateMapStyle();
  updateMyLocationMode();
  if (myLocationEntityProvider_ != nullptr) myLocationEntityProvider_->setDarkMode(isDarkMode());
  if (auto d = viewDelegate()) d->mapDidUpdateDarkMode(*this, isDarkMode());
}

void KVTVectorMapView::updateMapStyle() {
  const int style = mapStyleForCurrentMode();
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->updateMapStyle(style);
  if (clientVectorOpsEntityProvider_ != nullptr) {
    clientVectorOpsEntityProvider_->refreshStyleTables(style);
  }
  if (auto d = viewDelegate()) d->mapDidChangeMapStyle(*this, style);
  updateBackgroundColor();
}

std::shared_ptr<const platform::uikit::Color> KVTVectorMapView::currentBackgroundColor() const {
  if (customBackgroundColor_ != nullptr) return customBackgroundColor_;
  if (auto colors = InjectOptionalWVDMapColor(SRLMakeKVTMapSessionIDForInjection())) {
    return colors->mapTileSurface();
  }
  return nullptr;
}

void KVTVectorMapView::setCustomBackgroundColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  customBackgroundColor_ = std::move(color);
  updateBackgroundColor();
}

void KVTVectorMapView::updateBackgroundColor() {
  std::shared_ptr<const platform::uikit::Color> color = currentBackgroundColor();
  if (color == backgroundColor()) return;
  setBackgroundColor(color);
  setClearColor(color);
  // The renderer draws only on change: ask for a frame with the new colour.
  queueOneShot("UpdateMapBackgroundColor", 0,
               [](kvtcore::renderer::EntityRenderer*) -> uint32_t { return 1; });
}

void KVTVectorMapView::traitCollectionDidChange(const platform::uikit::TraitCollection* previous) {
  KVTGestureHandlerView::traitCollectionDidChange(previous);
  auto traits = traitCollection();
  if (traits == nullptr) return;
  if (previous != nullptr && previous->userInterfaceStyle() == traits->userInterfaceStyle()) return;
  setDarkMode(traits->userInterfaceStyle() == platform::uikit::UserInterfaceStyle::kDark);
}

void KVTVectorMapView::setNavigating(bool navigating) {
  if (navigating == navigating_) return;
  navigating_ = navigating;
  KVTGestureHandlerView::setNavigating(navigating);
  updateMyLocationMode();
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setNavigating(navigating);
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setNavigating(navigating);
  updateMapStyle();
}

void KVTVectorMapView::updateMyLocationMode() {
  if (myLocationEntityProvider_ == nullptr) return;
  int mode = 3;
  if (navigating_) {
    mode = isNightMode() ? 1 : 0;
  } else if (userLocationUnknownOrStale_) {
    mode = 4;
  } else if (incognitoMode_) {
    mode = 5;
  } else if (cameraFollowsUser()) {
    mode = 2;
  }
  myLocationEntityProvider_->setLocationDotMode(mode);
}

void KVTVectorMapView::setUserLocationUnknownOrStale(bool stale) {
  if (stale == userLocationUnknownOrStale_) return;
  userLocationUnknownOrStale_ = stale;
  updateMyLocationMode();
}

void KVTVectorMapView::setIncognitoMode(bool incognito) {
  if (incognito == incognitoMode_) return;
  incognitoMode_ = incognito;
  updateMyLocationMode();
}

void KVTVectorMapView::setReducedAccuracyEnabled(bool enabled) {
  if (enabled == reducedAccuracyEnabled_) return;
  reducedAccuracyEnabled_ = enabled;
  if (myLocationEntityProvider_ != nullptr) {
    myLocationEntityProvider_->setReducedAccuracyEnabled(enabled);
  }
}

void KVTVectorMapView::setMyLocationEnabled(bool enabled) {
  myLocationEnabled_ = enabled;
  if (myLocationEntityProvider_ != nullptr) {
    myLocationEntityProvider_->setEnabled(myLocationEnabled_ && myLocationAvailable_);
  }
  updateEntityProvidersWithMyLocation();
}

void KVTVectorMapView::setMyLocationAvailable(bool available) {
  myLocationAvailable_ = available;
  if (myLocationEntityProvider_ != nullptr) {
    myLocationEntityProvider_->setEnabled(myLocationEnabled_ && myLocationAvailable_);
  }
  updateEntityProvidersWithMyLocation();
}

void KVTVectorMapView::setMyLocationTapEnabled(bool enabled) {
  myLocationTapEnabled_ = enabled;
  if (myLocationEntityProvider_ != nullptr) myLocationEntityProvider_->setTapEnabled(enabled);
  updateEntityProvidersWithMyLocation();
}

void KVTVectorMapView::updateEntityProvidersWithMyLocation() {
  if (myLocationEntityProvider_ == nullptr) return;
  const bool shown = myLocationEntityProvider_->enabled();
  const kvtcore::model::Point2D location = myLocationEntityProvider_->location();
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    auto* listening = dynamic_cast<KVTMyLocationListeningEntityProvider*>(provider.get());
    if (listening == nullptr) continue;
    if (shown) {
      listening->myLocationDidUpdateTo(location);
    } else {
      listening->myLocationDidHide();
    }
  }
}

void KVTVectorMapView::gestureHandlerViewSetUserPosition(KVTGestureHandlerView&,
                                                         const kvtcore::model::Point2D& position,
                                                         double accuracy, double, double bearing,
                                                         double bearingAccuracy,
                                                         bool bearingCalibrated) {
  if (myLocationEntityProvider_ == nullptr) return;
  // The gesture handler marks an unknown bearing or accuracy with a non-finite angle.
  if (!std::isfinite(bearing)) bearing = std::numeric_limits<double>::infinity();
  if (!std::isfinite(bearingAccuracy)) {
    bearingAccuracy = std::numeric_limits<double>::infinity();
    bearingCalibrated = false;
  }
  myLocationEntityProvider_->setLocation(position, accuracy, bearing, bearingAccuracy,
                                         bearingCalibrated);
  updateEntityProvidersWithMyLocation();
}

void KVTVectorMapView::gestureHandlerViewSetCameraFollowsUser(KVTGestureHandlerView&,
                                                              bool follows) {
  updateMyLocationMode();
  if (labelsEntityProvider_ == nullptr) return;
  const bool previous = labelsEntityProvider_->isCameraFollowingUser();
  labelsEntityProvider_->setCameraFollowingUser(follows);
  if (previous != follows) signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewSetViewCenterOffset(KVTGestureHandlerView&, Point offset) {
  setRenderViewCenterOffset(offset);
}

void KVTVectorMapView::myLocationEntityProviderWasTapped(KVTMyLocationEntityProvider& provider) {
  const auto& camera = viewCamera();
  auto d = viewDelegate();
  if (camera == nullptr || d == nullptr) return;
  const kvtcore::model::Point2D location = provider.location();
  const auto screen = camera->GetScreenCoordinatesPt(location);
  const auto c = location.coordinate();
  d->mapDidTapMyLocation(*this, {screen.x, screen.y}, {c.latitude, c.longitude});
}

bool KVTVectorMapView::isLabelingEnabled() const {
  return labelsEntityProvider_ != nullptr && labelsEntityProvider_->isLabelingEnabled();
}

void KVTVectorMapView::setLabelingEnabled(bool enabled) {
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setLabelingEnabled(enabled);
}

// --- Tiles ---

bool KVTVectorMapView::preferHighContrastDrivingStyle() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->preferHighContrastDrivingStyle();
}

void KVTVectorMapView::setPreferHighContrastDrivingStyle(bool prefer) {
  if (tilesEntityProvider_ != nullptr)
    tilesEntityProvider_->setPreferHighContrastDrivingStyle(prefer);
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

int KVTVectorMapView::mapImageMode() const {
  return tilesEntityProvider_ == nullptr ? 0 : tilesEntityProvider_->mapImageMode();
}

int KVTVectorMapView::mapVectorMode() const {
  return tilesEntityProvider_ == nullptr ? 0 : tilesEntityProvider_->mapVectorMode();
}

void KVTVectorMapView::setMapImageMode(int imageMode, int vectorMode) {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setMapImageMode(imageMode, vectorMode);
  updateMapStyle();
}

bool KVTVectorMapView::isBuildingsEnabled() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->isBuildingsEnabled();
}

void KVTVectorMapView::setBuildingsEnabled(bool enabled) {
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

void KVTVectorMapView::setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) {
  if (registry == tileServiceRegistry_) {
    // Nothing to re-set unless the style resources changed under the same services.
    if (styleTableService_ == nullptr || !styleTableService_->reloadStyleResourcesIfNeeded()) {
      return;
    }
  } else {
    if (indoorTileObserver_ != nullptr) {
      const bool paused = indoorTileObserver_->pauseUpdates();
      if (tilesEntityProvider_ != nullptr) {
        tilesEntityProvider_->removeTileObserver(indoorTileObserver_);
      }
      indoorTileObserver_->setDelegate(nullptr);
      tileServiceRegistry_ = registry;
      indoorTileObserver_ = makeIndoorTileObserver();
      indoorTileObserver_->setPauseUpdates(paused);
      if (tilesEntityProvider_ != nullptr)
        tilesEntityProvider_->addTileObserver(indoorTileObserver_);
    }
    tileServiceRegistry_ = registry;
  }
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setTileServiceRegistry(registry);
}

void KVTVectorMapView::getIndoorLevelIDForCoordinate(
    const KVTCoordinate& coordinate, std::shared_ptr<platform::dispatch::Queue> queue,
    std::function<void(KVTFeatureID)> handler) {
  if (handler == nullptr) return;
  const KVTFeatureID level = tilesEntityProvider_ == nullptr
                                 ? kKVTFeatureIDInvalid
                                 : tilesEntityProvider_->levelIDForCoordinate(coordinate);
  if (queue == nullptr) queue = platform::dispatch::Queue::main();
  queue->async([handler = std::move(handler), level] { handler(level); });
}

int KVTVectorMapView::locationDotMode() const {
  return myLocationEntityProvider_ == nullptr ? 0 : myLocationEntityProvider_->locationDotMode();
}

double KVTVectorMapView::locationDotTapRadiusPt() const {
  return myLocationEntityProvider_ == nullptr ? 0 : myLocationEntityProvider_->tapRadiusPt();
}

// --- Indoor display ---

std::shared_ptr<KVTIndoorTileObserver> KVTVectorMapView::makeIndoorTileObserver() {
  auto observer = KVTIndoorTileObserver::initWithIndoorState(indoorState_, tileServiceRegistry_,
                                                             tileFetcher_, styleTableService_);
  observer->setDelegate(std::shared_ptr<KVTIndoorTileObserverDelegate>(self(), this));
  return observer;
}

void KVTVectorMapView::setIndoorEnabled(bool enabled) {
  if (enabled == isIndoorEnabled()) return;
  auto me = self();
  if (enabled) {
    indoorState_ = KVTIndoorState::init();
    indoorState_->addActiveLevelChangeListener(std::shared_ptr<KVTIndoorStateListener>(me, this));
    indoorFocusManager_ = KVTIndoorFocusManager::initWithIndoorState(indoorState_);
    indoorFocusManager_->setDelegate(std::shared_ptr<KVTIndoorFocusDelegate>(me, this));
    indoorTileObserver_ = makeIndoorTileObserver();
    if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->addTileObserver(indoorTileObserver_);
    if (dimmingEntityProvider_ != nullptr) addEntityProvider(dimmingEntityProvider_);
  } else {
    if (tilesEntityProvider_ != nullptr) {
      if (auto state = tilesEntityProvider_->indoorState()) {
        if (auto focused = state->focusedBuilding()) {
          didUpdateFocusedBuilding(nullptr, std::move(focused), nullptr);
        }
      }
    }
    if (dimmingEntityProvider_ != nullptr) removeEntityProvider(dimmingEntityProvider_);
    if (tilesEntityProvider_ != nullptr) {
      tilesEntityProvider_->removeTileObserver(indoorTileObserver_);
    }
    indoorTileObserver_->setDelegate(nullptr);
    indoorFocusManager_->setDelegate(nullptr);
    indoorState_->removeActiveLevelChangeListener(this);
    indoorTileObserver_ = nullptr;
    indoorFocusManager_ = nullptr;
    indoorState_ = nullptr;
  }
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setIndoorState(indoorState_);
}

void KVTVectorMapView::didUpdateFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building,
                                                std::shared_ptr<KVTCoreIndoorBuilding> fromBuilding,
                                                std::shared_ptr<KVTCoreIndoorLevel> activeLevel) {
  if (auto d = viewDelegate()) {
    d->mapDidUpdateFocusedBuilding(*this, building, fromBuilding, activeLevel);
  }
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setFocusedBuilding(building);
  setIndoorDimmerForLevel(activeLevel.get());
}

void KVTVectorMapView::setIndoorDimmerForLevel(const KVTCoreIndoorLevel* level) {
  const bool underground = level != nullptr && level->relativeElevation() < 0;
  if (dimmingEntityProvider_ != nullptr) dimmingEntityProvider_->enableOverlay(underground, true);
}

void KVTVectorMapView::indoorStateDidChangeActiveLevel(KVTIndoorState*, KVTFeatureID level,
                                                       KVTFeatureID) {
  if (indoorFocusManager_ == nullptr) return;
  const std::shared_ptr<KVTCoreIndoorBuilding> building = indoorFocusManager_->focusedBuilding();
  if (building == nullptr) return;
  if (!building->isUnderground() || KVTIndoorIDIsValid(level)) {
    const uint64_t index = building->levelIndexForIndoorID(level);
    if (index < building->levels().size()) setIndoorDimmerForLevel(building->levels()[index].get());
  } else if (dimmingEntityProvider_ != nullptr) {
    // No level of the underground building is shown: nothing to dim for.
    dimmingEntityProvider_->enableOverlay(false, true);
  }
}

void KVTVectorMapView::updateIndoorFocusWithViewCamera() {
  if (indoorFocusManager_ != nullptr && viewCamera() != nullptr) {
    indoorFocusManager_->updateViewportWithCamera(*viewCamera());
  }
}

void KVTVectorMapView::indoorTileObserverProcessedTileBatch(KVTIndoorTileObserver*) {
  // Batches finish on the tile queues; the view camera belongs to the main thread.
  if (platform::foundation::Thread::isMainThread()) {
    updateIndoorFocusWithViewCamera();
    return;
  }
  std::weak_ptr<KVTVectorMapView> weak = self();
  platform::dispatch::Queue::main()->async([weak] {
    if (auto view = weak.lock()) view->updateIndoorFocusWithViewCamera();
  });
}

void KVTVectorMapView::lastUpdateHadAllTiles() {
  if (indoorTileObserver_ != nullptr && indoorTileObserver_->pauseUpdates()) {
    indoorTileObserver_->setPauseUpdates(false);
  }
}

void KVTVectorMapView::networkWasLost() {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->networkWasLost();
}

void KVTVectorMapView::networkWasFound() {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->networkWasFound();
}

// --- Camera movement and gesture events ---

void KVTVectorMapView::gestureHandlerViewIncrementCameraMovementWithType(KVTGestureHandlerView&,
                                                                         int type) {
  cameraMovementTypeFlags_ |= uint64_t{1} << (static_cast<unsigned>(type) % 32);
  auto d = viewDelegate();
  if (cameraMovementCounter_ == 0) {
    cameraMovementCounter_ = 1;
    if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setCameraMoving(true);
    if (d != nullptr) d->mapCameraMovementWillStart(*this, type, cameraMovementTypeFlags_);
    signalDelegateIfMapStabilityChanged();
    return;
  }
  ++cameraMovementCounter_;
  if (d != nullptr) d->mapCameraMovementWillContinue(*this, type, cameraMovementTypeFlags_);
}

void KVTVectorMapView::gestureHandlerViewDecrementCameraMovementWithType(KVTGestureHandlerView&,
                                                                         int type) {
  cameraMovementTypeFlags_ |= uint64_t{1} << (static_cast<unsigned>(type) % 32);
  if (cameraMovementCounter_ < 1) return;
  if (--cameraMovementCounter_ != 0) return;
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setCameraMoving(false);
  if (auto d = viewDelegate()) d->mapCameraMovementDidEnd(*this, type, cameraMovementTypeFlags_);
  cameraMovementTypeFlags_ = 0;
  signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewCameraMovementWillStartType(KVTGestureHandlerView&,
                                                                     int type, int aggregated) {
  if (auto d = viewDelegate())
    d->mapCameraMovementWillStart(*this, type, static_cast<uint64_t>(aggregated));
}

void KVTVectorMapView::gestureHandlerViewCameraMovementDidEndType(KVTGestureHandlerView&, int type,
                                                                  int aggregated) {
  if (auto d = viewDelegate())
    d->mapCameraMovementDidEnd(*this, type, static_cast<uint64_t>(aggregated));
}

void KVTVectorMapView::gestureHandlerViewCameraAnimationsDidStart(KVTGestureHandlerView&) {
  mapIsSettling_ = true;
  signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewCameraAnimationsDidStop(KVTGestureHandlerView&) {
  if (auto d = viewDelegate()) d->updateRenderingFrameRateForMap(*this);
  signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewCameraMovementDidNotDecelerate(KVTGestureHandlerView&) {
  if (auto d = viewDelegate()) d->mapCameraMovementDidNotDecelerate(*this);
}

void KVTVectorMapView::gestureHandlerViewEnablePerformanceModes(KVTGestureHandlerView&,
                                                                uint64_t modes) {
  if ((modes & 0x1) != 0 && roadsPerformanceCounter_++ == 0 && tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->setGLVectorTilePerformanceMode(
        tilesEntityProvider_->GLVectorTilePerformanceMode() | 3u, currentEntityRenderer());
  }
  if ((modes & 0x2) != 0 && fetchOnlyRequiredBaseTilesPerformanceCounter_++ == 0 &&
      tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->setFetchOnlyRequiredBaseTiles(true);
  }
}

void KVTVectorMapView::gestureHandlerViewDisablePerformanceModes(KVTGestureHandlerView&,
                                                                 uint64_t modes) {
  if ((modes & 0x1) != 0 && roadsPerformanceCounter_ > 0 && --roadsPerformanceCounter_ == 0 &&
      tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->setGLVectorTilePerformanceMode(
        tilesEntityProvider_->GLVectorTilePerformanceMode() & ~3u, currentEntityRenderer());
  }
  if ((modes & 0x2) != 0 && fetchOnlyRequiredBaseTilesPerformanceCounter_ > 0 &&
      --fetchOnlyRequiredBaseTilesPerformanceCounter_ == 0 && tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->setFetchOnlyRequiredBaseTiles(false);
  }
}

void KVTVectorMapView::gestureHandlerViewWillMoveFromCameraPosition(KVTGestureHandlerView&,
                                                                    const CameraPosition& from,
                                                                    const CameraPosition& to,
                                                                    uint64_t reason,
                                                                    bool animated) {
  forEachObserver([&](KVTMapViewObserver& o) {
    o.mapViewCameraWillMoveFromPosition(from, to, reason, animated);
  });
}

void KVTVectorMapView::gestureHandlerViewDidMoveFromCameraPosition(KVTGestureHandlerView&,
                                                                   const CameraPosition& from,
                                                                   const CameraPosition& to,
                                                                   uint64_t reason) {
  if (auto d = viewDelegate()) d->mapDidMoveFromCameraPosition(*this, from, to, reason);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidMoveFrom(from, to, reason); });
  updateIndoorFocusWithViewCamera();
  handleUIItemTransactionIfAppropriate();
}

void KVTVectorMapView::gestureHandlerViewDidZoom(KVTGestureHandlerView&, float zoom) {
  if (auto d = viewDelegate()) d->mapDidZoom(*this, zoom);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidZoom(zoom); });
}

void KVTVectorMapView::gestureHandlerViewDidTilt(KVTGestureHandlerView&, double tilt) {
  if (auto d = viewDelegate()) d->mapDidTilt(*this, tilt);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidTiltWithAngle(tilt); });
}

void KVTVectorMapView::gestureHandlerViewDidRotate(KVTGestureHandlerView&, double bearing) {
  if (auto d = viewDelegate()) d->mapDidRotate(*this, bearing);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidRotate(bearing); });
}

void KVTVectorMapView::gestureHandlerViewWillStartGestures(KVTGestureHandlerView& view,
                                                           int gestureType) {
  forEachObserver(
      [&](KVTMapViewObserver& o) { o.mapViewGesturesWillStartWithGestureType(gestureType); });
  auto d = viewDelegate();
  if (gestureType != 0) {
    if (d != nullptr) d->mapGesturesWillStart(*this, gestureType);
    return;
  }
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setShouldAnimateLabels(true);
  if (d != nullptr) d->mapGesturesWillStart(*this, 0);
  gestureHandlerViewIncrementCameraMovementWithType(view, 2);
  forEachObserver([](KVTMapViewObserver& o) { o.mapViewGesturesWillStart(); });
}

void KVTVectorMapView::gestureHandlerViewDidEndGestures(KVTGestureHandlerView&, int gestureType) {
  forEachObserver(
      [&](KVTMapViewObserver& o) { o.mapViewGesturesDidEndWithGestureType(gestureType); });
  if (auto d = viewDelegate()) d->mapGesturesDidEnd(*this, gestureType);
  if (gestureType == 0) forEachObserver([](KVTMapViewObserver& o) { o.mapViewGesturesDidEnd(); });
}

void KVTVectorMapView::gestureHandlerViewWillBeginSingleTapGestureAt(KVTGestureHandlerView&,
                                                                     Point point) {
  if (auto d = viewDelegate()) d->mapWillBeginSingleTapGesture(*this, point);
}

// --- Taps ---

void KVTVectorMapView::addTappableUIItem(const TappableItem& item) {
  tappableUIItems_.insert(item);
}

void KVTVectorMapView::removeTappableUIItem(const TappableItem& item) {
  tappableUIItems_.erase(item);
}

void KVTVectorMapView::replaceTappableUIItem(const TappableItem& old, const TappableItem& item) {
  if (old != nullptr && old == selectedUIItem_) selectedUIItem_ = item;
  tappableUIItems_.erase(old);
  tappableUIItems_.insert(item);
}

void KVTVectorMapView::pushTappableClassState(const KVTEntityTapClassStatusSet& status) {
  tappableUIStatusStack_.push_back(status);
  tappableUIItems_.SetActiveTapClasses(status);
}

KVTEntityTapClassStatusSet KVTVectorMapView::popTappableClassState() {
  if (tappableUIStatusStack_.empty()) return {};
  tappableUIStatusStack_.pop_back();
  // With the last entry gone every class takes part again.
  const KVTEntityTapClassStatusSet top =
      tappableUIStatusStack_.empty() ? KVTEntityTapClassStatusSet{} : tappableUIStatusStack_.back();
  tappableUIItems_.SetActiveTapClasses(top);
  return top;
}

KVTVectorMapView::TappableItem KVTVectorMapView::calculateSelectedItemAt(Point point) const {
  if (viewCamera() == nullptr) return nullptr;
  return tappableUIItems_.FindNextItemForTap(selectedUIItem_, point, *viewCamera());
}

std::vector<KVTVectorMapView::TappableItem> KVTVectorMapView::calculateTappableItemsAt(
    Point point, const kvtcore::vector::TappableMapItemQueue::Filter& filter) const {
  if (viewCamera() == nullptr) return {};
  return tappableUIItems_.FindAllItemsForTap(point, *viewCamera(), filter);
}

double KVTVectorMapView::doubleTapTimeoutAt(Point point) const {
  return calculateSelectedItemAt(point) != nullptr ? doubleTapOnPOITimeout_ : doubleTapTimeout_;
}

double KVTVectorMapView::doubleTapTimeoutForTouch(KVTGestureHandlerView&,
                                                  const platform::uikit::Touch& touch) {
  return doubleTapTimeoutAt(touch.locationInView(this));
}

double KVTVectorMapView::tapRadiusForCenterCoordinates(Point point, float padding,
                                                       const kvtcore::vector::Camera& camera) {
  bool ok = false;
  const kvtcore::model::Point2D center = camera.GetGroundPlaneCoordinatesPt(
      {static_cast<float>(point.x), static_cast<float>(point.y)}, &ok);
  if (!ok) return -1;
  const kvtcore::model::Point2D side = camera.GetGroundPlaneCoordinatesPt(
      {static_cast<float>(point.x + padding), static_cast<float>(point.y)}, &ok);
  if (!ok) return -1;
  return KVTCoordinatesDistance(center.coordinate(), side.coordinate());
}

std::optional<std::pair<KVTCoordinate, double>>
KVTVectorMapView::tapCoordinateAndRadiusAt(Point point) const {
  const auto& camera = viewCamera();
  if (camera == nullptr) return std::nullopt;
  bool ok = false;
  const kvtcore::model::Point2D ground = camera->GetGroundPlaneCoordinatesPt(
      {static_cast<float>(point.x), static_cast<float>(point.y)}, &ok);
  if (!ok) return std::nullopt;
  const double radius = tapRadiusForCenterCoordinates(point, tapPaddingSizePts_, *camera);
  if (radius < 0) return std::nullopt;
  return std::make_pair(ground.coordinate(), radius);
}

void KVTVectorMapView::gestureHandlerViewDidTapAt(KVTGestureHandlerView&, Point point) {
  if (auto d = viewDelegate()) d->mapWillTapAt(*this, point);
  selectedUIItem_ = calculateSelectedItemAt(point);
  const TappableItem item = selectedUIItem_;
  const bool enabled = item != nullptr && KVTTappableUIItemIsEnabled(*item);
  if (enabled) item->wasTapped();
  // A tap above the horizon still selects, but tells the owner nothing.
  const auto tap = tapCoordinateAndRadiusAt(point);
  auto d = viewDelegate();
  if (!tap || d == nullptr) return;
  if (enabled) {
    d->mapDidTapUIItem(*this, item, tap->first, point, tap->second);
  } else {
    d->mapDidTapCoordinate(*this, tap->first, point, tap->second);
  }
}

void KVTVectorMapView::gestureHandlerViewDidStartLongPressAt(KVTGestureHandlerView&, Point point) {
  const auto press = tapCoordinateAndRadiusAt(point);
  if (!press) return;
  if (auto d = viewDelegate()) d->mapDidLongPressCoordinate(*this, press->first, press->second);
}

// --- Stability ---

void KVTVectorMapView::setLastLabelingState(bool running, bool stable, bool deferred,
                                            bool delayedRendering, bool rendererHadUpdates) {
  lastLabelingStateWasRunning_ = running;
  lastLabelingStateWasStable_ = stable;
  lastLabelingStateWasLabelingDeferred_ = deferred;
  lastLabelingStateHadDelayedRendering_ = delayedRendering;
  lastLabelingStateRendererHadUpdates_ = rendererHadUpdates;
}

void KVTVectorMapView::setLastStableLabelSnapshot(
    std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot) {
  platform::foundation::MutexLock lock(labelSnapshotMutex_);
  if (snapshot == lastStableLabelSnapshot_) return;
  lastStableLabelSnapshot_ = std::move(snapshot);
  if (const auto* placed = dynamic_cast<const kvtcore::vector::PlacedLabelSnapshot*>(
          lastStableLabelSnapshot_.get())) {
    viewportLoggingSnapshot_ =
        KVTViewportLoggingPlacedLabelSnapshot::initWithLabelSnapshot(*placed);
  } else {
    viewportLoggingSnapshot_ = KVTViewportLoggingLegacySnapshot::initWithLabelSnapshot(nullptr);
  }
}

void KVTVectorMapView::reportNewLabels() {
  const auto delegate = viewDelegate();
  if (delegate == nullptr) return;
  // The snapshot held now, which a later pass may have replaced since it was stored.
  const auto snapshot = lastStableLabelSnapshot();
  if (snapshot == nullptr) return;
  std::vector<KVTPlaceholderUpdate> placeholders;
  if (const auto* placed =
          dynamic_cast<const kvtcore::vector::PlacedLabelSnapshot*>(snapshot.get())) {
    placeholders.reserve(placed->placeholder_updates().size());
    for (const auto& update : placed->placeholder_updates()) {
      placeholders.push_back(
          {update.placeholder_id, static_cast<KVTPlaceholderUpdate::State>(update.kind)});
    }
  }
  const auto& newOrUpdated = snapshot->infoForNewOrUpdatedLabels();
  if (newOrUpdated.empty() && placeholders.empty()) return;
  delegate->mapDidShowNewLabels(*this, newOrUpdated, placeholders);
}

void KVTVectorMapView::storeLabelsProviderSnapshot() {
  const auto labels = labelsEntityProvider_ ? labelsEntityProvider_->labelsForTiles() : nullptr;
  if (labels != nullptr) setLastStableLabelSnapshot(labels->lastStableSnapshot());
}

std::shared_ptr<const kvtcore::vector::LabelSnapshot>
KVTVectorMapView::lastStableLabelSnapshot() const {
  platform::foundation::MutexLock lock(labelSnapshotMutex_);
  return lastStableLabelSnapshot_;
}

std::shared_ptr<const KVTViewportLoggingSnapshot>
KVTVectorMapView::viewportLoggingSnapshot() const {
  platform::foundation::MutexLock lock(labelSnapshotMutex_);
  return viewportLoggingSnapshot_;
}

uint64_t KVTVectorMapView::updateMapInstabilityReasons() {
  uint64_t r = 0;
  auto* renderer = currentEntityRenderer();
  if (renderer == nullptr) {
    r |= kKVTMapInstabilityNoRenderer;
  } else if (renderer->HasPendingOps()) {
    r |= kKVTMapInstabilityPendingRenderOps;
  }
  const auto& tiles = tilesEntityProvider_;
  if (tiles != nullptr && (tiles->mapImageMode() != 0 || tiles->mapVectorMode() != 0) &&
      styleTableService_ != nullptr && !styleTableService_->hasActiveEpoch()) {
    r |= kKVTMapInstabilityStyleTablesNotReady;
  }
  if (tiles != nullptr && (!tiles->lastTileUpdateHadAllTiles() || tiles->updatePending())) {
    r |= kKVTMapInstabilityMissingTiles;
  }
  if (cameraMovementCounter_ > 0) r |= kKVTMapInstabilityCameraMovement;
  if (navigating_ && labelsEntityProvider_ != nullptr &&
      labelsEntityProvider_->isCameraFollowingUser()) {
    r |= kKVTMapInstabilityNavigationCameraFollowsUser;
  }
  if (activeCameraAnimationCount() != 0) r |= kKVTMapInstabilityCameraAnimation;
  if (isLabelingEnabled()) {
    if (lastLabelingStateWasRunning_) r |= kKVTMapInstabilityLabelsRunning;
    if (!lastLabelingStateWasStable_ || hasClientLabelsAwaitingLabeler()) {
      r |= kKVTMapInstabilityLabelsUnstable;
    }
    if (lastLabelingStateWasLabelingDeferred_) r |= kKVTMapInstabilityLabelingDeferred;
    if (lastLabelingStateHadDelayedRendering_) r |= kKVTMapInstabilityDelayedLabelRendering;
    if (lastLabelingStateRendererHadUpdates_) r |= kKVTMapInstabilityLabelsUpdating;
  }
  if (tiles != nullptr) {
    if (tiles->lastTileUpdateHadRequestsInFlight()) r |= kKVTMapInstabilityRequestsInFlight;
    if (tiles->lastTileUpdateHadNoTiles() || tiles->updatePending()) {
      r |= kKVTMapInstabilityNoTiles;
    }
  }
  if (clientParameters_ != nullptr && clientParameters_->isLoadInProgress()) {
    r |= kKVTMapInstabilityClientParams;
  }
  if (mapIsSettling_) {
    if ((r & 0x27) != 0) {
      r |= kKVTMapInstabilityMapNotSettled;
    } else {
      mapIsSettling_ = false;
    }
  }
  if (appStartingUp_) {
    if ((r & 0x9B25) != 0) {
      r |= kKVTMapInstabilityAppStartingUp;
    } else {
      // Start-up is over for good: what waited for it starts now, once.
      appStartingUp_ = false;
      if (styleTableService_ != nullptr) styleTableService_->beginMapStylePreload();
      if (tiles != nullptr) tiles->setAllowTilePrefetch(true);
      if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setShouldAnimateLabels(true);
    }
  }
  if (appStartingUp_ && tiles != nullptr) {
    if (!tiles->startupFirstBasemapTileDidRender()) {
      r |= kKVTMapInstabilityAppStartingUpFirstBasemapTileNotRendered;
    }
    if (!tiles->startupAllBasemapTilesDidRender()) {
      r |= kKVTMapInstabilityAppStartingUpNotAllBasemapTilesRendered;
    }
    if (!tiles->startupAllIdealTilesDidRender()) {
      r |= kKVTMapInstabilityAppStartingUpNotAllIdealTilesRendered;
    }
  }
  return r;
}

bool KVTVectorMapView::hasClientLabelsAwaitingLabeler() const {
  // Client operations reach the labeler a frame or two after they are set: first the client
  // operations behaviour hands them to the labels provider, then the labeling behaviour takes
  // them. Until the labeler has them, its reports describe a pass without them.
  return (clientVectorOpsEntityProvider_ != nullptr &&
          clientVectorOpsEntityProvider_->hasLabelsAwaitingLabeler()) ||
         (labelsEntityProvider_ != nullptr && labelsEntityProvider_->hasLabelsAwaitingLabeler());
}

void KVTVectorMapView::signalDelegateIfMapStabilityChanged() {
  const uint64_t current = updateMapInstabilityReasons();
  const uint64_t last = lastMapInstabilityReasons_;
  lastMapInstabilityReasons_ = current;
  if (current != last) {
    signalDelegateIfMapStabilityChangedWithCurrentReasons(current, current ^ last);
  }
}

void KVTVectorMapView::signalDelegateIfMapStabilityChangedWithCurrentReasons(uint64_t current,
                                                                             uint64_t changed) {
  if (timingClock_ != nullptr &&
      KVTMapInstabilityReasonsEnded(kKVTMapInstabilityLabelsRunning, current, changed)) {
    lastLabelingRunningCompletionTime_ = timingClock_->relativeTimeMillis();
  }
  if (auto d = viewDelegate()) d->mapStabilityState(*this, current, changed);
  platform::foundation::Dictionary info;
  info[kKVTMapStabilityStateUserInfo] = current;
  info[kKVTMapStabilityUpdateUserInfo] = changed;
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      {kKVTMapStabilityDidChangeNotification, self(), std::move(info)});
}

double KVTVectorMapView::timeSinceEndingMapInstabilityReason(uint64_t reason) const {
  if (reason != kKVTMapInstabilityLabelsRunning || lastLabelingRunningCompletionTime_ < 0 ||
      timingClock_ == nullptr) {
    return -1;
  }
  return static_cast<double>(timingClock_->relativeTimeMillis() -
                             lastLabelingRunningCompletionTime_);
}

// --- Accessibility ---

void KVTVectorMapView::addAccessibleUIItem(const AccessibleItem& item) {
  if (item == nullptr) return;
  accessibilityItems_.push_back(item);
  item->setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer>(self()));
  handleUIItemTransactionIfAppropriate();
}

void KVTVectorMapView::removeAccessibleUIItem(const AccessibleItem& item) {
  std::erase(accessibilityItems_, item);
  if (item != nullptr) item->setAccessibilityContainer({});
  handleUIItemTransactionIfAppropriate();
}

void KVTVectorMapView::replaceAccessibleUIItem(const AccessibleItem& old,
                                               const AccessibleItem& item) {
  auto it = std::find(accessibilityItems_.begin(), accessibilityItems_.end(), old);
  if (it != accessibilityItems_.end() && item != nullptr) *it = item;
  if (old != nullptr) old->setAccessibilityContainer({});
  if (item != nullptr)
    item->setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer>(self()));
  handleUIItemTransactionIfAppropriate();
}

void KVTVectorMapView::setAccessibilityElementsEnabled(bool enabled) {
  // While off, registrations do not drop the on-screen items a query may have cached; they are
  // found again once elements are back on, or removed items would still be offered.
  if (enabled != accessibilityElementsEnabled_) visibleAccessibilityItems_.reset();
  accessibilityElementsEnabled_ = enabled;
}

void KVTVectorMapView::startAccessibleUIItemTransaction() {
  ++uiItemTransactionCount_;
}

void KVTVectorMapView::commitAccessibleUIItemTransaction() {
  --uiItemTransactionCount_;
  handleUIItemTransactionIfAppropriate();
}

void KVTVectorMapView::handleUIItemTransactionIfAppropriate() {
  if (!accessibilityElementsEnabled_ || uiItemTransactionCount_ != 0) return;
  visibleAccessibilityItems_.reset();
  // Without this the screen reader would jump back to the first element whenever the items
  // change under a focused marker; the map element needs no help, it is always offered.
  if (accessibilityItemSelected_ != nullptr &&
      accessibilityItemSelected_ != mapAccessibilityElement_) {
    platform::uikit::AccessibilityPostNotification(
        platform::uikit::kAccessibilityLayoutChangedNotification, accessibilityItemSelected_);
  }
  buildVisibleAccessibilityItems();
}

Rect KVTVectorMapView::windowRectFromViewRect(const Rect& rect) const {
  return convertRectToView(rect, nullptr);
}

void KVTVectorMapView::buildVisibleAccessibilityItems() {
  ++visibleAccessibilityRebuilds_;
  std::vector<AccessibleItem> visible;
  const auto& camera = viewCamera();
  if (camera != nullptr) {
    const Rect area =
        windowRectFromViewRect({{0, 0}, {camera->render_width_pt(), camera->render_height_pt()}});
    for (const AccessibleItem& item : accessibilityItems_) {
      const Rect f = item->accessibilityFrame();
      if (f.size.width <= 0 || f.size.height <= 0) continue;
      const bool intersects = f.origin.x < area.origin.x + area.size.width &&
                              area.origin.x < f.origin.x + f.size.width &&
                              f.origin.y < area.origin.y + area.size.height &&
                              area.origin.y < f.origin.y + f.size.height;
      if (intersects) visible.push_back(item);
    }
  }
  if (enableMapIsAccessibilityElement_) visible.push_back(mapAccessibilityElement_);
  visibleAccessibilityItems_ = std::move(visible);
}

std::vector<KVTVectorMapView::AccessibleItem> KVTVectorMapView::accessibilityElements() {
  if (!accessibilityElementsEnabled_) return {};
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  return *visibleAccessibilityItems_;
}

size_t KVTVectorMapView::accessibilityElementCount() {
  if (!accessibilityElementsEnabled_) return 0;
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  return visibleAccessibilityItems_->size();
}

std::optional<platform::uikit::View::AccessibilityElementReading>
KVTVectorMapView::accessibilityElementReadingAtIndex(size_t index) {
  if (index >= accessibilityElementCount()) return std::nullopt;
  const AccessibleItem& item = (*visibleAccessibilityItems_)[index];
  return AccessibilityElementReading{item->accessibilityLabel().value_or(""),
                                     item->accessibilityFrame()};
}

KVTVectorMapView::AccessibleItem KVTVectorMapView::accessibilityElementAtIndex(size_t index) {
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  if (index >= visibleAccessibilityItems_->size()) return nullptr;
  return (*visibleAccessibilityItems_)[index];
}

int64_t KVTVectorMapView::indexOfAccessibilityElement(const AccessibleItem& element) {
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  const auto& items = *visibleAccessibilityItems_;
  auto it = std::find(items.begin(), items.end(), element);
  return it == items.end() ? -1 : static_cast<int64_t>(it - items.begin());
}

void KVTVectorMapView::accessibilityElementDidBecomeFocused() {
  accessibilityItemSelected_ = mapAccessibilityElement_;
}

void KVTVectorMapView::accessibilityElementDidBecomeFocused(const AccessibleItem& element) {
  accessibilityItemSelected_ = element;
}

void KVTVectorMapView::accessibilityElementDidLoseFocus(const AccessibleItem&) {
  accessibilityItemSelected_ = nullptr;
}

Rect KVTVectorMapView::accessibilityFrameForPoint(const kvtcore::model::Point2D& point) {
  const auto& camera = viewCamera();
  if (camera == nullptr) return {};
  const auto p = camera->GetScreenCoordinatesPt(point);
  return windowRectFromViewRect(
      {{p.x - kAccessibilityPointHalfSide, p.y - kAccessibilityPointHalfSide},
       {2 * kAccessibilityPointHalfSide, 2 * kAccessibilityPointHalfSide}});
}

Rect KVTVectorMapView::accessibilityFrameForPoints(
    const std::vector<kvtcore::model::Point2D>& points) {
  const auto& camera = viewCamera();
  if (camera == nullptr || points.empty()) return {};
  double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
  for (const auto& point : points) {
    const auto p = camera->GetScreenCoordinatesPt(point);
    minX = std::min(minX, static_cast<double>(p.x));
    minY = std::min(minY, static_cast<double>(p.y));
    maxX = std::max(maxX, static_cast<double>(p.x));
    maxY = std::max(maxY, static_cast<double>(p.y));
  }
  const double pad = kAccessibilityPointsPadding;
  return windowRectFromViewRect(
      {{minX - pad, minY - pad}, {maxX - minX + 2 * pad, maxY - minY + 2 * pad}});
}

Rect KVTVectorMapView::accessibilityFrameForRect(const kvtcore::model::Point2D& min,
                                                 const kvtcore::model::Point2D& max) {
  return accessibilityFrameForPoints({min, {max.x(), min.y()}, {min.x(), max.y()}, max});
}

void KVTVectorMapView::accessibilityIncrement() {
  const Rect f = frame();
  handleZoomIn({f.size.width / 2, f.size.height / 2});
}

void KVTVectorMapView::accessibilityDecrement() {
  handleZoomOut();
}

bool KVTVectorMapView::accessibilityScroll(int direction) {
  const Rect f = frame();
  const double w = f.size.width;
  const double h = f.size.height;
  Point offset;
  switch (direction) {
  case 1:
    offset = {w / 2, 0};
    break;
  case 2:
    offset = {-w / 2, 0};
    break;
  case 3:
    offset = {0, h / 2};
    break;
  case 4:
    offset = {0, -h / 2};
    break;
  default:
    break;
  }
  const Point center{w / 2, h / 2};
  platform::quartzcore::Transaction::begin();
  platform::quartzcore::Transaction::setAnimationDuration(kAccessibilityScrollSeconds);
  willStartPanFrom(center);
  panToScreenPoint({center.x + offset.x, center.y + offset.y});
  platform::quartzcore::Transaction::commit();
  return true;
}

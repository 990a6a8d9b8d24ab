/*
 * Keeps the label settings, providers and listeners of a map and hands them to a labeling
 * behaviour that lives only from didCreateRenderer to willDestroyRenderer. Setters store their
 * value first and forward it if a behaviour exists; didCreateRenderer replays what is stored into
 * the next one. Labelable features, vector ops and annotations go instead into one categorized
 * provider, which is attached to each new behaviour. Results come back through an internal
 * listener that hops to the main queue, where didFinishLabeling decides which accessibility
 * elements exist and didUpdateLabels moves their frames. Style epoch and client parameter
 * notifications take the same hop, and the queued blocks hold the provider weakly, so one that
 * runs late does nothing.
 */
#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"

#include "Vector/base/ct_line_builder.h"
#include "Vector/labeling/categorized_label_provider.h"
#include "Vector/labeling/label_bucket_restriction.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/device.h"
#include "renderer/entity_renderer.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/fileio/KVTProtoCoding.h"
#include "sdk/logging/analytics_timer.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTFlagSets.h"
#include "sdk/utils/KVTDeviceUtilities.h"
#include "tiles/KVTServerResourceManager.h"
#include "tiles/KVTStyleTableService.h"

#include <algorithm>
#include <utility>

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::LabelSnapshot;

namespace {

constexpr int32_t kLabelingBehaviorPriority = 50;
constexpr int64_t kRendererCreationCounter = 1981;
constexpr int32_t KVTSupportedAnimationVersion = 2;
// Inverted sense: a set bit turns splitting off, so a map with no flags has it on. The bit below
// is direct: set means on.
constexpr uint64_t kMapFlagNoRepresentationSplit = 0x10;
constexpr uint64_t kMapFlagPreLabelingIconMeasurements = 0x40;
// Accessibility frames reach a little past the label, so small labels are easy to focus.
constexpr double kAccessibilityFrameMargin = 8;

// Labels are keyed by the low half of their id, as the accessibility layer numbers them.
uint32_t AccessibilityKey(uint64_t label_id) {
  // The cast drops the upper 32 bits, so distinct labels can collide: ids 0x100000005 and 0x5 both
  // give key 5. Users of the key have to cope with duplicates.
  return static_cast<uint32_t>(label_id);
}

// Divides the bounds by the screen scale and only then widens them, so the margin is the same in
// the result at any scale. With scale 2, an x range of 100 to 300 becomes 50 to 150, then 42 to
// 158: origin 42, width 116.
platform::coregraphics::Rect AccessibilityFrame(const kvtcore::model::Rectangle2f& bounds) {
  const double scale = platform::uikit::Screen::mainScreen().scale();
  const double min_x = bounds.min_point().x / scale - kAccessibilityFrameMargin;
  const double min_y = bounds.min_point().y / scale - kAccessibilityFrameMargin;
  const double max_x = bounds.max_point().x / scale + kAccessibilityFrameMargin;
  const double max_y = bounds.max_point().y / scale + kAccessibilityFrameMargin;
  return {{min_x, min_y}, {max_x - min_x, max_y - min_y}};
}

// Compares pointers, not contents, and removes a single occurrence, so an item added twice stays
// in the list once. The result tells the caller whether the item was known at all, and so whether
// the behaviour needs to hear of the removal.
template <typename T>
bool EraseFirst(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// Hears the behaviour on the render thread and reports to the provider on the main queue, so
// the provider sees each report after the frame that produced it.
class KVTLabelsEntityProviderImpl::LabelsEntityProviderLabelingBehaviorListener final
    : public Listener {
 public:
  // The provider keeps this listener in its own list, so a strong pointer back would form a cycle
  // and neither would ever be freed.
  explicit LabelsEntityProviderLabelingBehaviorListener(
      std::weak_ptr<KVTLabelsEntityProviderImpl> provider)
      : provider_(std::move(provider)) {}

  // The snapshot is taken here, during the call, and the block captures that rather than
  // `behavior`, which may be gone by the time the main queue runs the block.
  void LabelingBehaviorFinishedLabeling(kvtcore::vector::LabelingBehavior* behavior) override {
    std::shared_ptr<const LabelSnapshot> snapshot = behavior->last_stable_snapshot();
    platform::dispatch::Queue::main()->async([weak = provider_, snapshot] {
      if (auto provider = weak.lock()) provider->didFinishLabeling(snapshot);
    });
  }
  // Sends two independent reports. Rendered labels go out on each call with renderer updates, but
  // a snapshot only when the state turns from unstable to stable: is_stable values of false, true,
  // true, false, true send it on the second and fifth calls.
  void LabelingBehaviorStateUpdate(kvtcore::vector::LabelingBehavior* behavior, bool is_running,
                                   bool is_stable, bool is_labeling_deferred,
                                   bool has_delayed_rendering, bool renderer_had_updates) override {
    if (renderer_had_updates) {
      platform::dispatch::Queue::main()->async(
          [weak = provider_, labels = behavior->GetRenderedLabels()] {
            if (auto provider = weak.lock()) provider->didRenderLabels(labels);
          });
    }
    if (is_stable && !was_stable_) {
      std::shared_ptr<const LabelSnapshot> snapshot = behavior->last_stable_snapshot();
      platform::dispatch::Queue::main()->async([weak = provider_, snapshot] {
        if (auto provider = weak.lock()) provider->didUpdateLabels(snapshot);
      });
    }
    // Must be recorded on each call, also when nothing was posted; otherwise a later return to
    // stable would not be seen as a change.
    was_stable_ = is_stable;
  }

 private:
  const std::weak_ptr<KVTLabelsEntityProviderImpl> provider_;
  // Starts false, so a first report that is already stable counts as a change and sends its
  // snapshot.
  bool was_stable_ = false;
};

// Creation takes two steps because weak pointers to the provider are needed by the listener and
// both observers, and weak_from_this gives an empty one until a shared_ptr owns the object. The
// constructor therefore cannot do this part itself. The internal listener goes into the ordinary
// listener list, so each new behaviour gets it along with the others.
std::shared_ptr<KVTLabelsEntityProviderImpl> KVTLabelsEntityProviderImpl::initWithStyleTableService(
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTCoreClientParameters> clientParameters, uint64_t mapFlags,
    std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<platform::foundation::Thread> renderingThread) {
  auto provider = std::make_shared<KVTLabelsEntityProviderImpl>(
      Private{}, std::move(styleTableService), std::move(clientParameters), mapFlags,
      std::move(tileCounterfactualLogger), std::move(resourceManager), std::move(renderingThread));
  provider->labelingBehaviorListeners_.push_back(
      std::make_shared<LabelsEntityProviderLabelingBehaviorListener>(provider));
  provider->observeActiveEpoch();
  provider->observeClientParameters();
  return provider;
}

// Without a rendering thread the main thread is used. categorizedLabels_ is built from the member
// renderingThread_, as the parameter may already be moved from; this relies on renderingThread_
// being declared before categorizedLabels_, since members are initialised in declaration order.
KVTLabelsEntityProviderImpl::KVTLabelsEntityProviderImpl(
    Private, std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTCoreClientParameters> clientParameters, uint64_t mapFlags,
    std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<platform::foundation::Thread> renderingThread)
    : styleTableService_(std::move(styleTableService)),
      clientParameters_(std::move(clientParameters)), mapFlags_(mapFlags),
      resourceManager_(std::move(resourceManager)),
      renderingThread_(renderingThread ? std::move(renderingThread)
                                       : platform::foundation::Thread::mainThread()),
      categorizedLabels_(
          std::make_shared<kvtcore::vector::CategorizedLabelProvider>(renderingThread_)),
      tileCounterfactualLogger_(std::move(tileCounterfactualLogger)) {}

// Each token is set only if there was a service or parameters object to observe, hence the checks.
// A block already queued when the provider dies finds its weak pointer empty and returns.
KVTLabelsEntityProviderImpl::~KVTLabelsEntityProviderImpl() {
  const auto center = platform::foundation::NotificationCenter::defaultCenter();
  if (epochObserver_) center->removeObserver(*epochObserver_);
  if (parametersObserver_) center->removeObserver(*parametersObserver_);
}

// Listens only to this provider's own style table service. The observer holds a weak pointer,
// since a strong one would keep the provider alive and its destructor, which removes the observer,
// would never run.
void KVTLabelsEntityProviderImpl::observeActiveEpoch() {
  if (styleTableService_ == nullptr) return;
  std::weak_ptr<KVTLabelsEntityProviderImpl> weak = weak_from_this();
  epochObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTStyleTableServiceActiveEpochUpdate, styleTableService_.get(),
      [weak](const platform::foundation::Notification&) {
        // The hop keeps the handler on the main queue whichever thread posts the notification.
        platform::dispatch::Queue::main()->async([weak] {
          if (auto provider = weak.lock()) provider->handleStyleTableServiceActiveEpochUpdate();
        });
      });
}

// The group check is a cheap first filter that runs where the notification is delivered. Updates
// that pass it may still change no labeler option; handleClientParametersUpdate finds that out on
// the main queue.
void KVTLabelsEntityProviderImpl::observeClientParameters() {
  if (clientParameters_ == nullptr) return;
  std::weak_ptr<KVTLabelsEntityProviderImpl> weak = weak_from_this();
  parametersObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTClientParametersUpdated,
      static_cast<const platform::foundation::Object*>(clientParameters_.get()),
      [weak](const platform::foundation::Notification& notification) {
        // The groups the options are made of (labelerOptions).
        if (!KVTClientParametersGroupTypeUpdated(notification,
                                                 RNVParameterGroupProto_Type_VuvIzar) &&
            !KVTClientParametersGroupTypeUpdated(notification,
                                                 RNVParameterGroupProto_Type_VectorMaps)) {
          return;
        }
        platform::dispatch::Queue::main()->async([weak] {
          if (auto provider = weak.lock()) provider->handleClientParametersUpdate();
        });
      });
}

// Builds the options afresh and compares their serialised bytes with those last given to the
// behaviour, so the labeler is bothered only when an option really differs.
void KVTLabelsEntityProviderImpl::handleClientParametersUpdate() {
  if (labelingBehavior_ == nullptr) return;  // the next renderer's options are made anew
  const vuvizar::labeler::LabelerOptions options =
      labelerOptions(mapFlags_, clientParameters_.get(), KVTIsiPhoneIdiom());
  std::string serialised = options.SerializeAsString();
  if (serialised == labelerOptions_) return;
  // Has to follow each change handed over. If options went from A to B and this still held A, a
  // later return to A would look unchanged and be dropped.
  labelerOptions_ = std::move(serialised);
  labelingBehavior_->UpdateLabelerOptions(options);
}

// Builds the options from the arguments and the injected flags alone, so creation and later
// updates get comparable results. Missing client parameters leave hysteresis off; missing flags
// leave the fields in the last block unset. As an example of the two local bits, mapFlags of 0x50
// has both set: representations are not split and icons are measured before labeling.
vuvizar::labeler::LabelerOptions KVTLabelsEntityProviderImpl::labelerOptions(
    uint64_t mapFlags, const KVTCoreClientParameters* clientParameters, bool phone) {
  using vuvizar::labeler::LabelerOptions;
  const std::shared_ptr<KVTVuvIzarFlags> flags =
      InjectKVTVuvIzarFlags(SRLMakeKVTMapSessionIDForInjection());
  LabelerOptions options;
  options.set_identity_key_mode(static_cast<LabelerOptions::IdentityKeyMode>(2));
  bool hysteresis = false;
  // Hysteresis needs four things at once: the map flag clear, client parameters present, their
  // vector maps group present, and the setting enabled in it. If one is missing it is written as
  // false.
  if ((mapFlags & kMapFlagNoLabelingHysteresis) == 0 && clientParameters != nullptr) {
    const auto params = clientParameters->vectorMapsParams();
    hysteresis = params != nullptr && params->enableIrnvLabelingHysteresis();
  }
  options.set_enable_labeling_hysteresis(hysteresis);
  options.set_split_representations((mapFlags & kMapFlagNoRepresentationSplit) == 0);
  options.set_supported_animation_version(KVTSupportedAnimationVersion);
  options.set_pre_labeling_icon_measurements((mapFlags & kMapFlagPreLabelingIconMeasurements) != 0);
  vuvizar::BSPTreeConfig* tree = options.mutable_bsp_tree_config();
  tree->set_viewport_height_divisions(phone ? 10.0f : 20.0f);
  tree->set_cell_width_factor(3.0f);
  tree->set_leaf_capacity(6);
  options.set_skip_icon_wait(true);
  if (flags != nullptr) {
    // Zero stands for no limit given: the field is left unset instead of being written as a limit
    // of 0.
    if (const int32_t max = flags->maxInstancesPerRoadLabel()->flagValue(); max != 0) {
      options.set_max_instances_per_road_label(static_cast<uint32_t>(max));
    }
    options.set_only_limit_duplicates_in_tilted_views(
        flags->onlyLimitDuplicatesInTiltedViews()->isEnabled());
    options.set_skip_inflight_boundary_check(
        flags->ravudLabelerSkipInflightBoundaryCheckFlag()->isEnabled());
    // Written only when enabled, so a disabled flag leaves the field unset, unlike the two options
    // above, which are written either way.
    if (flags->enableRavudLabelerLineLabelFlipBiasUpdate()->isEnabled()) {
      options.set_enable_line_label_flip_bias_update(true);
    }
  }
  return options;
}

// Builds the labeler facade and the behaviour around it, then brings the behaviour up to date with
// what the setters stored before. A null renderer or camera ends the call with nothing changed;
// null resources are accepted and just leave the icon cache out of the context.
// willDestroyRenderer is the counterpart.
void KVTLabelsEntityProviderImpl::didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                                    std::shared_ptr<KVTEntityResources> resources,
                                                    reffed_ptr<kvtcore::vector::Camera> camera) {
  if (renderer == nullptr || camera == nullptr) return;
  auto timer = KVTAnalyticsTimer::initWithCounter(kRendererCreationCounter, 0);
  timer->start();
  // These describe the previous renderer's session and are not carried over, unlike navigating_ or
  // labelingEnabled_. The reset also matters to setFlag, which ignores equal values: were
  // cameraMoving_ still true from before, the replay below would start the new behaviour as
  // moving.
  performanceLabelingMode_ = false;
  cameraMoving_ = false;
  cameraFollowingUser_ = false;

  kvtcore::vector::SharedLabelerFacade::Context context;
  context.resources = resources;
  context.resource_manager = resourceManager_;
  context.camera = camera;
  // Each link may be missing, for instance when there are no Metal resources; the context's cache
  // then keeps its default.
  if (resources != nullptr && resources->sharedResources() != nullptr) {
    if (auto metal = resources->sharedResources()->metalVectorResources()) {
      context.icon_texture_cache = metal->iconTextureCache();
    }
  }
  context.style_table_service = styleTableService_;
  // Measuring (the facade, on the labeling thread) and drawing (the placed labels, on this
  // one) share one line and font cache, which locks its own shards: each line is shaped once.
  auto lineBuilder = std::make_shared<kvtcore::vector::CTLineBuilder>();
  context.line_builder = lineBuilder;
  context.counterfactual_logger = tileCounterfactualLogger_;
  vuvizar::labeler::LabelerOptions options =
      labelerOptions(mapFlags_, clientParameters_.get(), KVTIsiPhoneIdiom());
  // Must come before the facade is made, because `options` is moved into it.
  // handleClientParametersUpdate compares against these bytes.
  labelerOptions_ = options.SerializeAsString();
  auto facade = kvtcore::vector::SharedLabelerFacade::Make(std::move(context), std::move(options),
                                                           true, labelerFactory_);
  // A maker, when set, replaces the default behaviour entirely: it receives the finished facade,
  // and no PlacedLabelRenderer is built. The replay further down applies to either kind.
  if (behaviorMaker_) {
    labelingBehavior_ = behaviorMaker_(std::move(facade));
  } else {
    // Draws into this renderer through its resources (on Metal; a GL map's labels carry no
    // elements to draw) as the camera sees them, downloading the icon images it lacks; this
    // is the rendering thread, where late images are handed over.
    auto placedLabels = std::make_shared<kvtcore::vector::PlacedLabelRenderer>(
        renderer, resources, camera, nullptr, resourceManager_, nullptr, std::move(lineBuilder));
    // Adopting takes over the reference the new object is born with. Adding another would leave
    // one that nobody releases, and willDestroyRenderer could then never be the last owner to let
    // go. The camera is moved only here, after the placed labels were given theirs.
    labelingBehavior_ = reffed_ptr<kvtcore::vector::LabelingBehavior>(
        new kvtcore::vector::SharedLabelingBehavior(kLabelingBehaviorPriority, std::move(facade),
                                                    std::move(placedLabels), clientParameters_,
                                                    std::move(camera)),
        kvtcore::KVTx_base::kAdoptReference);
  }

  // Replays the stored settings. Those set before AddBehavior are in place when the renderer first
  // gets the behaviour; providers, pins, restrictions and listeners follow. A setting newly stored
  // by this class needs its line here as well, or it would be lost with the next renderer.
  kvtcore::vector::LabelingBehavior& behavior = *labelingBehavior_;
  behavior.SetLabelUpdateDelegate(labelUpdateDelegate_);
  behavior.SetNavigating(navigating_);
  behavior.SetLabelingEnabled(labelingEnabled_);
  behavior.SetScreenExclusionZones(exclusionFrames_);
  behavior.SetCameraMoving(cameraMoving_);
  behavior.SetCameraFollowingUser(cameraFollowingUser_);
  behavior.SetGlobalStyleTable(currentStyleTable_);
  behavior.SetShouldAnimateLabels(shouldAnimateLabels_);
  behavior.SetMapStyleForCurrentMode(currentMapViewStyle_);
  // Later epochs arrive through handleStyleTableServiceActiveEpochUpdate. The epoch is not stored
  // in the provider, so a new behaviour has to read it from the service.
  if (styleTableService_ != nullptr && styleTableService_->hasActiveEpoch()) {
    behavior.UpdateEpoch(styleTableService_->activeEpoch());
  }
  renderer->AddBehavior(labelingBehavior_);
  // The behaviour is given bare pointers, while labelProviders_ and categorizedLabels_ hold the
  // owning references on this side. The categorized provider comes after the ones added from
  // outside.
  for (const auto& provider : labelProviders_) behavior.AddLabelProvider(provider.get());
  behavior.AddLabelProvider(categorizedLabels_.get());
  if (pinnedLabelableFeatureSelector_ != nullptr) {
    behavior.SetPinnedLabelableFeatureSelector(pinnedLabelableFeatureSelector_, pinWidth_,
                                               pinHeight_);
  }
  behavior.SetAnalyticsLogger(InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection()));
  for (const auto& [bucket, restriction] : labelBuckets_)
    behavior.AddBucketRestriction(restriction);
  for (const auto& listener : labelingBehaviorListeners_) behavior.AddListener(listener);
  timer->stopAndLogTime();
}

// Detaches the behaviour before letting go of it. A null renderer skips the detaching but still
// releases. The stored settings, providers and listeners stay, ready for the next
// didCreateRenderer, and from here on the setters only store.
void KVTLabelsEntityProviderImpl::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  if (labelingBehavior_ == nullptr) return;
  if (renderer != nullptr) renderer->RemoveBehavior(labelingBehavior_);
  // As the last owner, the behaviour's release stops the labeling thread.
  labelingBehavior_ = nullptr;
  // These bytes described the behaviour just released; the next didCreateRenderer writes its own.
  labelerOptions_.clear();
}

// The handler is held weakly, so this object does not keep it alive, and later uses have to lock
// it and allow for null.
void KVTLabelsEntityProviderImpl::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  entityUIHandler_ = handler;
}

// Lets go of the current handler whichever one is passed in.
void KVTLabelsEntityProviderImpl::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>&) {
  entityUIHandler_.reset();
}

// Pausing is not remembered: without a behaviour the call has no effect, and nothing is replayed
// later.
void KVTLabelsEntityProviderImpl::willPauseRenderer(kvtcore::renderer::EntityRenderer*) {
  if (labelingBehavior_ != nullptr) labelingBehavior_->Pause();
}

void KVTLabelsEntityProviderImpl::didResumeRenderer(kvtcore::renderer::EntityRenderer*) {
  if (labelingBehavior_ != nullptr) labelingBehavior_->Resume();
}

// Common path of the boolean setters: an unchanged value is ignored, a new one is stored and then
// forwarded through the member pointer. For example, setNavigating(true) before any renderer only
// stores true, didCreateRenderer passes it on, and a second setNavigating(true) does nothing.
void KVTLabelsEntityProviderImpl::setFlag(
    bool& flag, bool value, void (kvtcore::vector::LabelingBehavior::*forward)(bool)) {
  if (flag == value) return;
  flag = value;
  if (labelingBehavior_ != nullptr) (labelingBehavior_.get()->*forward)(value);
}

// Replaces the whole set of zones, so an empty vector clears them. Coordinates are narrowed to
// float but not scaled, and there is no check for equal values: each call reaches the behaviour.
void KVTLabelsEntityProviderImpl::setLabelExclusionFrames(
    const std::vector<platform::coregraphics::Rect>& frames) {
  std::vector<kvtcore::vector::LabelingBehavior::ScreenRectangle> zones;
  zones.reserve(frames.size());
  for (const platform::coregraphics::Rect& frame : frames) {
    zones.push_back({static_cast<float>(frame.origin.x), static_cast<float>(frame.origin.y),
                     static_cast<float>(frame.size.width), static_cast<float>(frame.size.height)});
  }
  // Copied before the move below, so that the provider still has the zones to replay for the next
  // renderer.
  exclusionFrames_ = zones;
  if (labelingBehavior_ != nullptr) labelingBehavior_->SetScreenExclusionZones(std::move(zones));
}

void KVTLabelsEntityProviderImpl::setLabelingEnabled(bool enabled) {
  setFlag(labelingEnabled_, enabled, &kvtcore::vector::LabelingBehavior::SetLabelingEnabled);
}

void KVTLabelsEntityProviderImpl::setCameraMoving(bool moving) {
  setFlag(cameraMoving_, moving, &kvtcore::vector::LabelingBehavior::SetCameraMoving);
}

void KVTLabelsEntityProviderImpl::setShouldAnimateLabels(bool animate) {
  setFlag(shouldAnimateLabels_, animate,
          &kvtcore::vector::LabelingBehavior::SetShouldAnimateLabels);
}

void KVTLabelsEntityProviderImpl::setCameraFollowingUser(bool following) {
  setFlag(cameraFollowingUser_, following,
          &kvtcore::vector::LabelingBehavior::SetCameraFollowingUser);
}

void KVTLabelsEntityProviderImpl::setNavigating(bool navigating) {
  setFlag(navigating_, navigating, &kvtcore::vector::LabelingBehavior::SetNavigating);
}

// Null is ignored. The provider is stored even when a behaviour is running, because the next
// renderer's behaviour is filled from this list.
void KVTLabelsEntityProviderImpl::addLabelsProvider(
    std::shared_ptr<kvtcore::vector::LabelProvider> provider) {
  if (provider == nullptr) return;
  labelProviders_.push_back(provider);
  if (labelingBehavior_ != nullptr) labelingBehavior_->AddLabelProvider(provider.get());
}

// A provider that was never added is not in the list, so the behaviour is not asked to remove it.
void KVTLabelsEntityProviderImpl::removeLabelsProvider(
    const std::shared_ptr<kvtcore::vector::LabelProvider>& provider) {
  if (EraseFirst(labelProviders_, provider) && labelingBehavior_ != nullptr) {
    labelingBehavior_->RemoveLabelProvider(provider.get());
  }
}

// Outside listeners share this list with the internal one that feeds the accessibility code, which
// was put in first at creation.
void KVTLabelsEntityProviderImpl::addLabelingBehaviorListener(std::shared_ptr<Listener> listener) {
  if (listener == nullptr) return;
  labelingBehaviorListeners_.push_back(listener);
  if (labelingBehavior_ != nullptr) labelingBehavior_->AddListener(listener);
}

void KVTLabelsEntityProviderImpl::removeLabelingBehaviorListener(
    const std::shared_ptr<Listener>& listener) {
  if (EraseFirst(labelingBehaviorListeners_, listener) && labelingBehavior_ != nullptr) {
    labelingBehavior_->RemoveListener(listener);
  }
}

// A running behaviour is told of a null selector too, so it hears when the pin goes away;
// didCreateRenderer simply skips a null one. The size is stored with the selector because the two
// are replayed together.
void KVTLabelsEntityProviderImpl::setPinnedLabelableFeatureSelector(
    std::shared_ptr<kvtcore::vector::LabelableFeatureSelector> selector, float width,
    float height) {
  pinnedLabelableFeatureSelector_ = std::move(selector);
  pinWidth_ = width;
  pinHeight_ = height;
  if (labelingBehavior_ != nullptr) {
    labelingBehavior_->SetPinnedLabelableFeatureSelector(pinnedLabelableFeatureSelector_, width,
                                                         height);
  }
}

void KVTLabelsEntityProviderImpl::setLabelUpdateDelegate(
    std::shared_ptr<kvtcore::vector::LabelUpdateDelegate> delegate) {
  labelUpdateDelegate_ = std::move(delegate);
  // Passes the member, as the parameter has just been moved from.
  if (labelingBehavior_ != nullptr) labelingBehavior_->SetLabelUpdateDelegate(labelUpdateDelegate_);
}

// The lock makes reading and incrementing one step, so two threads asking at once get different
// ids. The value returned is the one before the increment.
uint32_t KVTLabelsEntityProviderImpl::createBucketID() {
  KVTx_corex::MutexLock lock(&bucketIDMutex_);
  return nextBucketID_++;
}

// Keyed by bucket id: a second restriction with the same id takes the place of the first in the
// stored map, so only the newer one is replayed to the next renderer.
void KVTLabelsEntityProviderImpl::addLabelBucketRestriction(
    const std::shared_ptr<kvtcore::vector::LabelBucketRestriction>& restriction) {
  if (restriction == nullptr) return;
  labelBuckets_[restriction->bucket_id()] = restriction;
  if (labelingBehavior_ != nullptr) labelingBehavior_->AddBucketRestriction(restriction);
}

// Id 0 is treated as no bucket and ignored. Any other id is forwarded even if it is not in the
// map, where erasing it does nothing.
void KVTLabelsEntityProviderImpl::removeLabelBucketRestriction(uint32_t bucketID) {
  if (bucketID == 0) return;
  labelBuckets_.erase(bucketID);
  if (labelingBehavior_ != nullptr) labelingBehavior_->RemoveBucketRestriction(bucketID);
}

// Goes to the categorized provider and not to the behaviour, so no check for a renderer is needed:
// features added before one exists wait there, and they outlast the renderer's end. The same holds
// for the vector ops, annotations and filters below.
void KVTLabelsEntityProviderImpl::addLabelableFeatures(Features features, int category) {
  categorizedLabels_->AddLabelableFeatures(std::move(features), category);
}

void KVTLabelsEntityProviderImpl::removeLabelableFeatures(Features features, int category) {
  categorizedLabels_->RemoveLabelableFeatures(std::move(features), category);
}

void KVTLabelsEntityProviderImpl::clearLabelableFeaturesForCategory(int category) {
  categorizedLabels_->ClearLabelableFeaturesForCategory(category);
}

void KVTLabelsEntityProviderImpl::addClientVectorOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops) {
  categorizedLabels_->AddClientVectorOps(ops);
}

bool KVTLabelsEntityProviderImpl::hasLabelsAwaitingLabeler() const {
  return categorizedLabels_ != nullptr && categorizedLabels_->HasBatchChangesToHandOver();
}

void KVTLabelsEntityProviderImpl::removeClientVectorOps(
    const ZRCRef<KVTx_LQVCClientVectorOps>& ops) {
  categorizedLabels_->RemoveClientVectorOps(ops.get());
}

void KVTLabelsEntityProviderImpl::addAnnotation(
    const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation) {
  categorizedLabels_->AddAnnotation(annotation);
}

void KVTLabelsEntityProviderImpl::removeAnnotation(
    const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation) {
  categorizedLabels_->RemoveAnnotation(annotation);
}

void KVTLabelsEntityProviderImpl::addFilterForLabelableFeaturesMatchingSelector(
    std::shared_ptr<kvtcore::vector::LabelableFeatureSelector> selector) {
  categorizedLabels_->AddFilterForFeaturesMatchingSelector(std::move(selector));
}

void KVTLabelsEntityProviderImpl::removeFilterForLabelableFeaturesMatchingSelector(
    std::shared_ptr<kvtcore::vector::LabelableFeatureSelector> selector) {
  categorizedLabels_->RemoveFilterForFeaturesMatchingSelector(std::move(selector));
}

// The style number takes effect at once, while its table is loaded and arrives later on the main
// queue. Without a style table service only the number is passed on.
void KVTLabelsEntityProviderImpl::updateMapStyle(int32_t mapStyle) {
  currentMapViewStyle_ = mapStyle;
  if (labelingBehavior_ != nullptr) labelingBehavior_->SetMapStyleForCurrentMode(mapStyle);
  if (styleTableService_ == nullptr) return;
  std::weak_ptr<KVTLabelsEntityProviderImpl> weak = weak_from_this();
  styleTableService_->loadStyleTableForMapStyle(
      mapStyle, styleTableService_->activeEpoch(), platform::dispatch::Queue::main(),
      [weak](std::shared_ptr<KVTStyleTable> table) {
        // The load can outlast the provider, hence the weak pointer and this check.
        auto provider = weak.lock();
        if (provider == nullptr) return;
        // Stored before the table is moved into the behaviour. If the renderer has gone in the
        // meantime, the table is still kept and didCreateRenderer hands it to the next behaviour.
        provider->currentStyleTable_ = table;
        if (provider->labelingBehavior_ != nullptr) {
          provider->labelingBehavior_->SetGlobalStyleTable(std::move(table));
        }
      });
}

// Asks the service again instead of relying on the notification: this runs after a hop, so it uses
// the epoch active now. Without a behaviour there is nothing to do, as didCreateRenderer reads the
// epoch itself.
void KVTLabelsEntityProviderImpl::handleStyleTableServiceActiveEpochUpdate() {
  if (labelingBehavior_ != nullptr && styleTableService_ != nullptr &&
      styleTableService_->hasActiveEpoch()) {
    labelingBehavior_->UpdateEpoch(styleTableService_->activeEpoch());
  }
}

// Like the getters below, this asks the running behaviour and remembers nothing: between renderers
// the answers are null or an empty list.
std::shared_ptr<kvtcore::vector::RenderLabel> KVTLabelsEntityProviderImpl::renderedLabelForFeature(
    const std::shared_ptr<kvtcore::vector::LabelableFeature>& feature) const {
  return labelingBehavior_ != nullptr ? labelingBehavior_->GetRenderedLabelForFeature(feature)
                                      : nullptr;
}

std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>
KVTLabelsEntityProviderImpl::renderedLabels() const {
  if (labelingBehavior_ == nullptr) return {};
  return labelingBehavior_->GetRenderedLabels();
}

std::shared_ptr<const LabelSnapshot> KVTLabelsEntityProviderImpl::lastStableSnapshot() const {
  if (labelingBehavior_ == nullptr) return nullptr;
  return labelingBehavior_->last_stable_snapshot();
}

reffed_ptr<kvtcore::vector::MutableState>
KVTLabelsEntityProviderImpl::rendererMutableState() const {
  if (labelingBehavior_ == nullptr) return nullptr;
  return labelingBehavior_->GetLabelsMutableState();
}

void KVTLabelsEntityProviderImpl::requestNewLabeling() {
  if (labelingBehavior_ != nullptr) labelingBehavior_->RequestNewLabeling();
}

// Unlike setShouldAnimateLabels this value is not stored, so it reaches only a behaviour that
// exists now and is not replayed to a later one.
void KVTLabelsEntityProviderImpl::setAnimationsEnabled(bool enabled) {
  if (labelingBehavior_ != nullptr) labelingBehavior_->SetAnimationEnabled(enabled);
}

// Brings the accessibility elements in line with the visible labels by building a new map beside
// the old one. With old keys 1 and 2 and a snapshot showing 2 and 3, element 2 is carried over, 3
// is created and added, and 1 is removed. A null snapshot leaves the elements as they were.
void KVTLabelsEntityProviderImpl::didFinishLabeling(
    const std::shared_ptr<const LabelSnapshot>& snapshot) {
  if (snapshot == nullptr) return;
  // Locked once for the whole method, so the handler that starts the transaction stays alive and
  // is also the one that commits it. The map is kept up to date even when there is none.
  const std::shared_ptr<KVTEntityUIHandler> handler = entityUIHandler_.lock();
  const KVTx_ZRCExtensionDescriptor* extension =
      KVTx_LQVCMetadataExtensions::accessibilityMetadata();
  KVTx_corex::flat_hash_map<uint32_t, std::shared_ptr<KVTLabelAccessibilityElement>> elements;
  // One transaction: the map looks for its on-screen items once, not per label.
  if (handler != nullptr) handler->startAccessibleUIItemTransaction();
  for (const LabelSnapshot::LabelSnapshotInfo& info : snapshot->infoForVisibleLabels()) {
    // Only labels that carry accessibility metadata get an element; others are drawn but not
    // offered.
    if (info.metadata == nullptr || !info.metadata->hasExtension(extension)) continue;
    const uint32_t key = AccessibilityKey(info.label_id);
    // Two labels whose ids share the low half share one element.
    if (elements.contains(key)) continue;
    // A label still visible keeps its element object, so the handler hears nothing about it. Its
    // description is not read again either, even if the new snapshot's metadata differs.
    if (auto kept = labelHashToAccessibilityElement_.find(key);
        kept != labelHashToAccessibilityElement_.end()) {
      elements.emplace(key, kept->second);
      continue;
    }
    // Stays empty if the extension cannot be extracted or has another type; the element is created
    // all the same.
    std::string description;
    if (auto value = KVTExtractProtoExtension(*info.metadata, extension)) {
      if (const auto* metadata = value->objectAs<KVTx_LQVAccessibilityMetadata>()) {
        description = std::string(metadata->labelAccessibilityDescription());
      }
    }
    // The new element has not been given a frame here. didUpdateLabels sets it once the labels
    // have settled.
    auto element = std::make_shared<KVTLabelAccessibilityElement>(std::move(description));
    if (handler != nullptr) handler->addAccessibleUIItem(element);
    elements.emplace(key, std::move(element));
  }
  // Needs both maps, so it must run before the new one replaces the old: whatever was present and
  // is no longer visible is withdrawn.
  for (const auto& [key, element] : labelHashToAccessibilityElement_) {
    if (!elements.contains(key) && handler != nullptr) handler->removeAccessibleUIItem(element);
  }
  labelHashToAccessibilityElement_ = std::move(elements);
  if (handler != nullptr) handler->commitAccessibleUIItemTransaction();
}

// Changes frames only. Elements are created and dropped in didFinishLabeling, so a visible label
// without one, such as a label lacking accessibility metadata, is passed over.
void KVTLabelsEntityProviderImpl::didUpdateLabels(
    const std::shared_ptr<const LabelSnapshot>& snapshot) {
  if (snapshot == nullptr) return;
  // The map offers only elements whose frames lie on screen, and looks for them when items
  // come and go: frames that moved (a new label's first one among them) are looked at again
  // when the transaction ends, or a label placed after its element would never be offered.
  const std::shared_ptr<KVTEntityUIHandler> handler = entityUIHandler_.lock();
  if (handler != nullptr) handler->startAccessibleUIItemTransaction();
  for (const LabelSnapshot::LabelSnapshotInfo& info : snapshot->infoForVisibleLabels()) {
    auto it = labelHashToAccessibilityElement_.find(AccessibilityKey(info.label_id));
    if (it != labelHashToAccessibilityElement_.end()) {
      it->second->setAccessibilityFrame(AccessibilityFrame(info.screen_bounds));
    }
  }
  if (handler != nullptr) handler->commitAccessibleUIItemTransaction();
}

// Reached only when a state update reports renderer changes. The null argument names no particular
// element for assistive technologies to move to.
void KVTLabelsEntityProviderImpl::didRenderLabels(
    const std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>&) {
  // Rendered labels carry no screen bounds of their own (the behaviour hands over none), so
  // only assistive technologies are told that the layout moved.
  platform::uikit::AccessibilityPostNotification(
      platform::uikit::kAccessibilityLayoutChangedNotification, nullptr);
}

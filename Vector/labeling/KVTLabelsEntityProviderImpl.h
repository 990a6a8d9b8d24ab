#pragma once

// KVTLabelsEntityProviderImpl: the entity provider that owns the labeling stack of one map
// view. Renderers come and go, the provider lives as long as the map view: it keeps every
// labeling setting and registration itself, builds the labeler options, the line builder, the
// labeler facade, the placed-label renderer and the labeling behaviour (priority 50) at each
// renderer creation, re-applies what it kept to the new behaviour, and tears the stack down
// before the renderer goes. Host features and filters reach its categorised label provider,
// created once with the rendering thread and registered after every other provider. The
// options follow the server's parameters while a renderer lives: when the map-core or the
// vector-maps group arrives or changes, the behaviour gets the options they now make (a map
// shown before a first run's parameters arrived is labeled as every later one).
//
// It also keeps one accessibility element per placed label that carries accessibility
// metadata, so that assistive technologies can focus map labels: elements are made when
// labeling finishes and placed when labels update.
//
// Threads: main thread (the rendering thread), also for the style-table and epoch answers and
// the listener's reports, which it dispatches there holding only a weak reference.
// createBucketID may be called from any thread.

#include "Vector/base/KVTEntityProvider.h"
#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/labeling/labeling_behavior.h"
#include "Vector/labeling/shared_labeler_facade.h"
#include "Vector/tiles_provider/KVTLabelsEntityProvider.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "platform/coregraphics/geometry.h"
#include "platform/foundation/notification_center.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTCoreClientParameters;
class KVTServerResourceManager;
class KVTx_LQVCClientVectorOps;
class KVTx_LQVCRenderOpAnnotation;
class KVTStyleTable;
class KVTStyleTableService;
class KVTTileCounterfactualLogger;

namespace kvtcore::vector {
class CategorizedLabelProvider;
class LabelBucketRestriction;
class LabelSnapshot;
class LabelableFeature;
class LabelableFeatureSelector;
class RenderLabel;
}  // namespace kvtcore::vector

// The accessibility element of one placed label: its description, and its screen frame once
// labels were updated.
class KVTLabelAccessibilityElement final : public KVTEntityAccessibleUIItem {
 public:
  explicit KVTLabelAccessibilityElement(std::string label) : label_(std::move(label)) {}
  std::optional<std::string> accessibilityLabel() const override { return label_; }
  platform::coregraphics::Rect accessibilityFrame() const override { return frame_; }
  void setAccessibilityFrame(const platform::coregraphics::Rect& frame) { frame_ = frame; }

 private:
  const std::string label_;
  platform::coregraphics::Rect frame_;
};

class KVTLabelsEntityProviderImpl final
    : public KVTEntityProvider,
      public KVTLabelsEntityProvider,
      public std::enable_shared_from_this<KVTLabelsEntityProviderImpl> {
  struct Private {};

 public:
  using Listener = kvtcore::vector::LabelingBehavior::Listener;
  using Features = std::vector<std::shared_ptr<kvtcore::vector::LabelableFeature>>;

  // Map flags read here: 0x10, 0x20 (no labeling hysteresis) and 0x40.
  static constexpr uint64_t kMapFlagNoLabelingHysteresis = 0x20;

  static std::shared_ptr<KVTLabelsEntityProviderImpl>
  initWithStyleTableService(std::shared_ptr<KVTStyleTableService> styleTableService,
                            std::shared_ptr<KVTCoreClientParameters> clientParameters,
                            uint64_t mapFlags,
                            std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger,
                            std::shared_ptr<KVTServerResourceManager> resourceManager,
                            std::shared_ptr<platform::foundation::Thread> renderingThread);
  KVTLabelsEntityProviderImpl(Private, std::shared_ptr<KVTStyleTableService> styleTableService,
                              std::shared_ptr<KVTCoreClientParameters> clientParameters,
                              uint64_t mapFlags,
                              std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger,
                              std::shared_ptr<KVTServerResourceManager> resourceManager,
                              std::shared_ptr<platform::foundation::Thread> renderingThread);
  ~KVTLabelsEntityProviderImpl() override;

  // The engine options of a map with these flags and parameters (`phone`: the phone idiom);
  // the map-core flags are the process's.
  static vuvizar::labeler::LabelerOptions
  labelerOptions(uint64_t mapFlags, const KVTCoreClientParameters* clientParameters, bool phone);

  // KVTEntityProvider.
  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  void willPauseRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) override;

  // Settings, kept and forwarded to the behaviour; an unchanged value does nothing.
  void setLabelingEnabled(bool enabled);
  void setCameraMoving(bool moving);
  void setShouldAnimateLabels(bool animate);
  void setCameraFollowingUser(bool following);
  void setNavigating(bool navigating);
  // Frames of the map's own controls, in the map view's points, that labels keep clear of.
  void setLabelExclusionFrames(const std::vector<platform::coregraphics::Rect>& frames);
  bool isLabelingEnabled() const { return labelingEnabled_; }
  bool isCameraMoving() const { return cameraMoving_; }
  bool isCameraFollowingUser() const { return cameraFollowingUser_; }
  bool isNavigating() const { return navigating_; }
  bool shouldAnimateLabels() const { return shouldAnimateLabels_; }
  // Kept and answered only.
  bool isPerformanceLabelingMode() const { return performanceLabelingMode_; }
  void setPerformanceLabelingMode(bool mode) { performanceLabelingMode_ = mode; }
  bool isNavigationThemeAllowed() const { return navigationThemeAllowed_; }
  void setNavigationThemeAllowed(bool allowed) override { navigationThemeAllowed_ = allowed; }

  // Registrations, kept and re-applied to every new behaviour. Removing what is not registered
  // does nothing; a null restriction and bucket 0 are ignored.
  void addLabelsProvider(std::shared_ptr<kvtcore::vector::LabelProvider> provider) override;
  void
  removeLabelsProvider(const std::shared_ptr<kvtcore::vector::LabelProvider>& provider) override;
  void addLabelingBehaviorListener(std::shared_ptr<Listener> listener);
  void removeLabelingBehaviorListener(const std::shared_ptr<Listener>& listener);
  void setPinnedLabelableFeatureSelector(
      std::shared_ptr<kvtcore::vector::LabelableFeatureSelector> selector, float width,
      float height);
  void
  setLabelUpdateDelegate(std::shared_ptr<kvtcore::vector::LabelUpdateDelegate> delegate) override;
  uint32_t createBucketID();
  void addLabelBucketRestriction(
      const std::shared_ptr<kvtcore::vector::LabelBucketRestriction>& restriction);
  void removeLabelBucketRestriction(uint32_t bucketID);

  // Host features and filters, for the categorised provider, with or without a renderer.
  void addLabelableFeatures(Features features, int category = 0);
  void removeLabelableFeatures(Features features, int category = 0);
  void clearLabelableFeaturesForCategory(int category);
  // Label-carrying client operations and client annotations, as candidate batches.
  void addClientVectorOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops);
  void removeClientVectorOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops);
  // Whether client operations or annotations added or removed wait to reach the labeler.
  bool hasLabelsAwaitingLabeler() const;
  void addAnnotation(const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation);
  void removeAnnotation(const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation);
  void addFilterForLabelableFeaturesMatchingSelector(
      std::shared_ptr<kvtcore::vector::LabelableFeatureSelector> selector);
  void removeFilterForLabelableFeaturesMatchingSelector(
      std::shared_ptr<kvtcore::vector::LabelableFeatureSelector> selector);
  const std::shared_ptr<kvtcore::vector::CategorizedLabelProvider>&
  categorizedLabelProvider() const {
    return categorizedLabels_;
  }

  // Keeps the style, tells the behaviour and loads the style's table for the active epoch.
  void updateMapStyle(int32_t mapStyle);
  // The style-table service's active epoch, to the behaviour.
  void handleStyleTableServiceActiveEpochUpdate();
  // The options the parameters make now, to the behaviour when they differ from its own.
  void handleClientParametersUpdate();

  // Queries: empty or null without a behaviour.
  std::shared_ptr<kvtcore::vector::RenderLabel>
  renderedLabelForFeature(const std::shared_ptr<kvtcore::vector::LabelableFeature>& feature) const;
  std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>> renderedLabels() const;
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableSnapshot() const override;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState>
  rendererMutableState() const override;
  kvtcore::vector::LabelingBehavior* labelingBehavior() const { return labelingBehavior_.get(); }
  std::vector<std::shared_ptr<Listener>> labelingBehaviorListeners() const {
    return labelingBehaviorListeners_;
  }
  void requestNewLabeling();
  void setAnimationsEnabled(bool enabled);

  // Accessibility elements, from the provider's own listener. Finished labeling makes and
  // drops elements (a label that stays keeps its element); updated labels place them.
  void didFinishLabeling(const std::shared_ptr<const kvtcore::vector::LabelSnapshot>& snapshot);
  void didUpdateLabels(const std::shared_ptr<const kvtcore::vector::LabelSnapshot>& snapshot);
  void didRenderLabels(const std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>& labels);

  // Tests script the engine the next renderer's facade makes, or record what reaches the
  // behaviour in place of the real one; null: the real ones.
  using BehaviorMaker =
      std::function<kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::LabelingBehavior>(
          std::shared_ptr<kvtcore::vector::SharedLabelerFacade>)>;
  void setLabelerFactoryForTesting(kvtcore::vector::SharedLabelerFacade::LabelerFactory factory) {
    labelerFactory_ = std::move(factory);
  }
  void setBehaviorMakerForTesting(BehaviorMaker maker) { behaviorMaker_ = std::move(maker); }

 private:
  class LabelsEntityProviderLabelingBehaviorListener;

  void observeActiveEpoch();
  void observeClientParameters();
  // Stores a changed value and forwards it to the behaviour.
  void setFlag(bool& flag, bool value, void (kvtcore::vector::LabelingBehavior::*forward)(bool));

  const std::shared_ptr<KVTStyleTableService> styleTableService_;
  std::shared_ptr<KVTStyleTable> currentStyleTable_;
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const uint64_t mapFlags_;
  const std::shared_ptr<KVTServerResourceManager> resourceManager_;
  const std::shared_ptr<platform::foundation::Thread> renderingThread_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::LabelingBehavior> labelingBehavior_;
  std::shared_ptr<kvtcore::vector::LabelUpdateDelegate> labelUpdateDelegate_;
  std::shared_ptr<kvtcore::vector::CategorizedLabelProvider> categorizedLabels_;
  std::vector<std::shared_ptr<kvtcore::vector::LabelProvider>> labelProviders_;
  std::shared_ptr<kvtcore::vector::LabelableFeatureSelector> pinnedLabelableFeatureSelector_;
  float pinWidth_ = 0;
  float pinHeight_ = 0;
  KVTx_corex::Mutex bucketIDMutex_;
  uint32_t nextBucketID_ GUARDED_BY(bucketIDMutex_) = 1;
  // Ordered, so that a new behaviour receives them in bucket order.
  std::map<uint32_t, std::shared_ptr<kvtcore::vector::LabelBucketRestriction>> labelBuckets_;
  std::vector<std::shared_ptr<Listener>> labelingBehaviorListeners_;
  const std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger_;
  int32_t currentMapViewStyle_ = 0;
  std::weak_ptr<KVTEntityUIHandler> entityUIHandler_;
  KVTx_corex::flat_hash_map<uint32_t, std::shared_ptr<KVTLabelAccessibilityElement>>
      labelHashToAccessibilityElement_;
  bool labelingEnabled_ = true;
  bool performanceLabelingMode_ = false;
  bool cameraMoving_ = false;
  bool cameraFollowingUser_ = false;
  bool navigating_ = false;
  std::vector<kvtcore::vector::LabelingBehavior::ScreenRectangle> exclusionFrames_;
  bool navigationThemeAllowed_ = false;
  bool shouldAnimateLabels_ = true;

  std::optional<platform::foundation::NotificationCenter::Token> epochObserver_;
  std::optional<platform::foundation::NotificationCenter::Token> parametersObserver_;
  // The options the behaviour's engine runs with, serialised; empty without a behaviour.
  std::string labelerOptions_;
  kvtcore::vector::SharedLabelerFacade::LabelerFactory labelerFactory_;
  BehaviorMaker behaviorMaker_;
};

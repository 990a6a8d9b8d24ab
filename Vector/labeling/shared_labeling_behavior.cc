#include "Vector/labeling/shared_labeling_behavior.h"

#include "Vector/base/label_provider.h"
#include "Vector/base/label_styler.h"
#include "Vector/indoor/label_update_delegate.h"
#include "Vector/indoor/render_label.h"
#include "Vector/labeling/label_change_op.h"
#include "base/class_name.h"
#include "renderer/utils/messages/camera_messages.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/camera.schema.platform.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/fileio/KVTProtoCoding.h"
#include "sdk/parameters/KVTCoreClientParameters.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvtcore::vector {

namespace {

using vuvizar::labeler::PlacedLabelUpdate;

constexpr char kName[] = "SharedLabelingBehavior";

bool IsSelectedPin(const vuvizar::labeler::PlacedLabel& label) {
  if (!label.has_maps_metadata_container()) return false;
  const auto& container = label.maps_metadata_container();
  const auto& extension = dive_raved_client::MetadataExtensions::placed_label_logging_metadata;
  return container.HasExtension(extension) && container.GetExtension(extension).is_selected();
}

}  // namespace

// The frame's batch, opened at its first entry and closed with this object. Opening one costs
// the facade's update lock; a frame with nothing to send skips it.
class SharedLabelingBehavior::LazyBatch {
 public:
  explicit LazyBatch(SharedLabelerFacade& facade) : facade_(facade) {}
  Batch* operator->() { return &get(); }
  Batch& get() {
    if (batch_ == nullptr) batch_ = facade_.BatchUpdate();
    return *batch_;
  }

 private:
  SharedLabelerFacade& facade_;
  std::unique_ptr<Batch> batch_;
};

SharedLabelingBehavior::SharedLabelingBehavior(
    int32_t priority, std::shared_ptr<SharedLabelerFacade> facade,
    std::shared_ptr<PlacedLabelRenderer> placed_label_renderer,
    std::shared_ptr<KVTCoreClientParameters> client_parameters,
    KVTx_base::reffed_ptr<Camera> camera)
    : LabelingBehavior(kName, priority, 0), facade_(std::move(facade)),
      placed_label_renderer_(std::move(placed_label_renderer)),
      client_parameters_(std::move(client_parameters)), camera_(std::move(camera)),
      camera_tracker_(camera_->mutable_state()),
      labels_state_(new MutableState(), KVTx_base::kAdoptReference),
      listeners_(
          new ModelRendererValue<ListenerSet>("SharedLabelingBehavior::listeners_", priority + 1),
          KVTx_base::kAdoptReference) {
  LabelStyler::PreInitializeOnMainThread();
  dynamic_text_scale_ = CurrentDynamicTextScale();
}

SharedLabelingBehavior::~SharedLabelingBehavior() = default;

float SharedLabelingBehavior::CurrentDynamicTextScale() const {
  return LabelStyler::DynamicTextScale(
      KVTShouldEnableDynamicText(camera_->render_target()->secondary_scale()));
}

renderer::RenderUpdateFlags SharedLabelingBehavior::Initialize(renderer::EntityRenderer*) {
  facade_->Start();
  if (client_parameters_ == nullptr) return 0;
  const auto annotations = client_parameters_->mapContentAnnotationParameters();
  const auto* ids = annotations ? annotations->annotationExperimentIdArray() : nullptr;
  if (ids == nullptr || ids->count() == 0) return 0;
  std::vector<int> experiment_ids;
  experiment_ids.reserve(ids->count());
  for (uint64_t i = 0; i < ids->count(); ++i) experiment_ids.push_back(ids->valueAtIndex(i));
  facade_->BatchUpdate()->UpdateAnnotationExperimentIds(std::move(experiment_ids));
  return 0;
}

renderer::RenderUpdateFlags SharedLabelingBehavior::Cleanup(renderer::EntityRenderer*) {
  facade_->Stop();
  return 0;
}

std::string SharedLabelingBehavior::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

renderer::RenderUpdateFlags SharedLabelingBehavior::Commit(renderer::EntityRenderer* renderer) {
  const bool job_was_running = facade_->IsLabelerJobRunning();
  if (listeners_changed_) {
    listeners_->UpdateRendererValue(renderer);
    listeners_changed_ = false;
  }
  const bool camera_changed = camera_tracker_.CheckForChange();
  // Taken before this frame's batch reaches the labeler: a frame shows the placements finished
  // before it began, never those of the pass its own batch starts, whatever the speed of the
  // labeler's thread against this one.
  std::vector<PlacedLabelUpdate> updates = facade_->GetPendingUpdates();
  std::optional<std::vector<std::shared_ptr<LabelableFeature>>> callouts;
  {
    LazyBatch batch(*facade_);
    const float scale = CurrentDynamicTextScale();
    if (scale != dynamic_text_scale_) {
      vuvizar::labeler::StyleUpdate style;
      style.set_text_scale_changed(true);
      batch->UpdateStyle(std::move(style));
      dynamic_text_scale_ = scale;
    }
    // Both flags are taken: zones that change with the camera go with its viewport, once.
    const bool zones_changed = std::exchange(exclusion_zones_changed_, false);
    if (camera_changed || zones_changed) AddViewport(batch.get());
    callouts = UpdateLabelSources(batch);
    UpdateRestrictions(batch);
  }
  // Handed over once the batch is closed, so the callout lock is never taken inside it.
  if (callouts) facade_->UpdateCallouts(std::move(*callouts));

  placed_label_renderer_->SetActiveBehavior(this);
  KVTx_corex::flat_hash_set<int> tags;
  bool select_pin_did_render = false;
  for (PlacedLabelUpdate& update : updates) {
    tags.insert(update.labeler_tags().begin(), update.labeler_tags().end());
    for (const auto& label : update.placed_labels()) {
      if (select_pin_did_render) break;
      select_pin_did_render = IsSelectedPin(label);
    }
    for (const auto& label : update.placed_labels()) new_or_updated_label_ids_.insert(label.id());
    for (const int64_t id : update.removed_label_ids()) {
      new_or_updated_label_ids_.erase(static_cast<uint64_t>(id));
    }
    for (auto& label : *update.mutable_counterfactual_labels()) {
      non_placed_labels_.insert(std::move(label));
    }
    update.clear_counterfactual_labels();
    for (const int64_t id : update.removed_counterfactual_label_ids()) {
      vuvizar::labeler::PlacedLabel key;
      key.set_id(static_cast<uint64_t>(id));
      non_placed_labels_.erase(key);
    }
    placed_label_renderer_->UpdatePlacedLabels(std::move(update));
  }
  if (!updates.empty()) has_new_updates_ = true;
  for (const std::shared_ptr<LabelChangeOp>& op : facade_->GetPendingCalloutOps()) {
    if (op == nullptr) continue;
    switch (op->kind()) {
    case LabelChangeOp::kLabelChangeOpAdd:
      placed_label_renderer_->AddCallouts(op->labels());
      break;
    case LabelChangeOp::kLabelChangeOpRemove:
    case LabelChangeOp::kLabelChangeOpFadeOut:
      placed_label_renderer_->RemoveCalloutsWithIdentifiers(op->identifiers());
      break;
    case LabelChangeOp::kLabelChangeOpUpdate:
      placed_label_renderer_->UpdateCallouts(op->labels());
      break;
    }
  }

  const int32_t status = placed_label_renderer_->PrepareToDraw(camera_changed);
  placed_label_renderer_->SetActiveBehavior(nullptr);
  TrackLabelStability(status, job_was_running);

  if (!updates.empty()) {
    const int label_count = static_cast<int>(placed_label_renderer_->GetCurrentLabelMap().size());
    const LabelerTiming timing = facade_->get_and_reset_current_labeler_timing();
    for (const auto& listener : RendererListeners()) {
      listener->LabelingBehaviorLabelingJobCompleted(timing, tags, label_count,
                                                     select_pin_did_render);
    }
  }
  return status != 0 ? 1 : 0;
}

void SharedLabelingBehavior::AddViewport(Batch& batch) {
  vuvizar::labeler::ViewportUpdate viewport;
  if (const auto message = utils::ZJGEOMCameraFromCamera(camera_)) {
    KVTConvertFromObjcProtoToCppProto(message.get(), viewport.mutable_camera());
  }
  const CameraPosition& position = camera_->GetCameraPosition();
  viewport.set_zoom(position.zoom);
  viewport.set_camera_moving(camera_moving_.load());
  auto* projection = viewport.mutable_projection_snapshot();
  projection->set_mercator_projection_type(
      vuvizar::camera::ProjectionSnapshot::MERCATOR_PROJECTION_PIXEL);
  projection->set_viewport_width(std::max(0, camera_->render_width_px()));
  projection->set_viewport_height(std::max(0, camera_->render_height_px()));
  projection->set_pixel_ratio(camera_->render_scale());
  const math::Vector3f& eye = camera_->eye_offset();
  projection->set_eye_x(eye.x);
  projection->set_eye_y(eye.y);
  projection->set_eye_z(eye.z);
  projection->set_anchor_x(static_cast<double>(static_cast<int64_t>(position.target.x())));
  projection->set_anchor_y(static_cast<double>(static_cast<int64_t>(position.target.y())));
  projection->set_anchor_z(0);
  const math::Matrix4f& inverse = camera_->inverse_combined();
  const math::Matrix4f& combined = camera_->combined();
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      projection->add_inverse_view_projection_matrix(inverse(row, column));
    }
  }
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) projection->add_view_projection_matrix(combined(row, column));
  }
  const bool navigating = navigating_.load();
  viewport.set_label_scaling_behavior(
      navigating ? vuvizar::labeler::ViewportUpdate::LABEL_SCALING_BEHAVIOR_NAVIGATION
                 : vuvizar::labeler::ViewportUpdate::LABEL_SCALING_BEHAVIOR_DEFAULT);
  viewport.set_line_label_flip_strategy(navigating ? 1 : 0);
  // The engine places in the render target's pixels.
  const float scale = camera_->render_scale();
  for (const ScreenRectangle& zone : exclusion_zones_) {
    auto* box = viewport.add_exclusion_zones();
    box->mutable_top_left()->set_x(zone.x * scale);
    box->mutable_top_left()->set_y(zone.y * scale);
    box->mutable_size()->set_x(zone.width * scale);
    box->mutable_size()->set_y(zone.height * scale);
  }
  batch.UpdateViewport(std::move(viewport));
}

void SharedLabelingBehavior::SetScreenExclusionZones(std::vector<ScreenRectangle> zones) {
  if (zones == exclusion_zones_) return;
  exclusion_zones_ = std::move(zones);
  exclusion_zones_changed_ = true;
}

std::optional<std::vector<std::shared_ptr<LabelableFeature>>>
SharedLabelingBehavior::UpdateLabelSources(LazyBatch& batch) {
  bool sources_changed = std::exchange(provider_removed_, false);
  for (const ProviderTrackers& entry : provider_trackers_) {
    if (!entry.source->CheckForChange()) continue;
    LabelProvider* const provider = entry.provider;
    sources_changed = true;
    auto& bundles = provider_batches_[provider];
    for (auto& candidates : provider->LabelCandidateBatchesToAdd()) {
      if (bundles.contains(candidates.id)) continue;
      bundles.emplace(candidates.id, batch->AddLabelCandidates(std::move(candidates.factory)));
    }
    for (const uint64_t id : provider->LabelCandidateBatchIDsToRemove()) {
      const auto it = bundles.find(id);
      if (it != bundles.end()) batch->RemoveLabelCandidates(it->second);
    }
    batch->AddLabelerTags(provider->GetTags());
  }

  if (!major_change_pending_.load()) {
    bool changed = false;
    // Every tracker must take its token, so no short cut.
    for (const ProviderTrackers& entry : provider_trackers_) {
      changed |= entry.major->CheckForChange();
    }
    if (changed) major_change_pending_.store(true);
  }
  if (major_change_pending_.load()) {
    const bool expecting =
        std::any_of(source_trackers_.begin(), source_trackers_.end(), [](const auto& entry) {
          return entry.first->is_expecting_additional_labeling_candidates();
        });
    if (!expecting) {
      major_change_pending_.store(false);
      batch->ReportMajorLabelingInputChangeEvent();
    }
  }
  if (!sources_changed) return std::nullopt;
  // A provider tells of a change of its callouts by moving its state, so callouts are needed
  // only in a frame whose sources changed, and then every provider's. They are read after
  // every token was taken: a change made meanwhile is either in this list or moves a token
  // that the next frame sees, never lost between the two.
  std::vector<std::shared_ptr<LabelableFeature>> callouts;
  for (const auto& [provider, tracker] : source_trackers_) {
    provider->CollectCalloutLabelableFeatures(
        [&](const std::vector<std::shared_ptr<LabelableFeature>>& features) {
          callouts.insert(callouts.end(), features.begin(), features.end());
        });
  }
  return callouts;
}

void SharedLabelingBehavior::UpdateRestrictions(LazyBatch& batch) {
  if (label_update_delegate_ != nullptr && label_update_delegate_->ShouldUpdate()) {
    delegate_restriction_ = label_update_delegate_->GetRestriction();
    restrictions_changed_ = true;
  }
  for (const ProviderTrackers& entry : provider_trackers_) {
    if (!entry.restriction->CheckForChange()) continue;
    LabelProvider* const provider = entry.provider;
    if (provider_restrictions_.erase(provider) != 0) restrictions_changed_ = true;
    for (const auto& selector : provider->LabelableFeatureFilters()) {
      provider_restrictions_[provider].push_back(selector->RestrictionProto());
      restrictions_changed_ = true;
    }
  }
  if (!restrictions_changed_) return;
  vuvizar::labeler::RestrictionsUpdate update;
  if (delegate_restriction_ != nullptr) *update.add_restrictions() = *delegate_restriction_;
  for (const auto& [provider, restrictions] : provider_restrictions_) {
    for (const auto& restriction : restrictions) *update.add_restrictions() = restriction;
  }
  batch->UpdateRestrictions(std::move(update));
  restrictions_changed_ = false;
}

void SharedLabelingBehavior::TrackLabelStability(int32_t status, bool job_was_running) {
  const bool was_stable = is_stable_;
  const bool was_deferred = is_labeling_deferred_;
  const bool was_running = is_running_;
  const bool had_updates = renderer_had_updates_;
  const bool was_delayed = has_delayed_rendering_;
  // Each question is asked before the one whose answer its end hands over to: an icon fetch
  // ends by making work pending, and a job by leaving its updates to drain.
  const bool fetching_icons = facade_->IsFetchingIconImages();
  is_running_ = facade_->IsLabelerJobRunning();
  const bool updates_waiting = !is_running_ && facade_->HasPendingUpdates();
  // A placed label whose icon image is still downloading is not on screen as placed: the
  // labels have not settled until it arrives (or fails). Nor have they while the engine waits
  // for the image of an icon it measures: the labels it placed meanwhile go without that icon,
  // and a later pass lays them out again with it.
  has_delayed_rendering_ = placed_label_renderer_->HasLabelsWaitingForImages() || fetching_icons;
  is_labeling_deferred_ = facade_->IsLabelingDeferred();
  renderer_had_updates_ = status != 0;
  if (has_new_updates_ && !job_was_running && !is_labeling_deferred_) {
    {
      KVTx_corex::MutexLock lock(&snapshot_mutex_);
      last_stable_snapshot_ = std::make_shared<PlacedLabelSnapshot>(
          last_stable_snapshot_, std::exchange(new_or_updated_label_ids_, {}), non_placed_labels_,
          placed_label_renderer_->GetCurrentLabelMap(), placed_label_renderer_->callouts(),
          placed_label_renderer_->GetPointLabelScalingBehavior());
      labels_state_->mutate_state();
      has_new_updates_ = false;
    }
    for (const auto& listener : RendererListeners()) {
      listener->LabelingBehaviorFinishedLabeling(this);
    }
  }
  // A job that ended between this frame's drain and the question above left its last updates
  // for the next frame: the labels have not settled before they are drawn. Nor have they while
  // drained updates still wait for the snapshot that describes them (their job was running
  // when the frame began): what reads the settled labels (taps, accessibility, readiness)
  // would see the labels from before them, and the settling that tells them to look again
  // would already have passed.
  is_stable_ = !is_running_ && !is_labeling_deferred_ && !renderer_had_updates_ &&
               !updates_waiting && !has_new_updates_;
  if (is_running_ != was_running || is_labeling_deferred_ != was_deferred ||
      is_stable_ != was_stable || renderer_had_updates_ != had_updates ||
      has_delayed_rendering_ != was_delayed) {
    for (const auto& listener : RendererListeners()) {
      listener->LabelingBehaviorStateUpdate(this, is_running_, is_stable_, is_labeling_deferred_,
                                            has_delayed_rendering_, renderer_had_updates_);
    }
  }
}

SharedLabelingBehavior::ListenerSet SharedLabelingBehavior::RendererListeners() const {
  return listeners_->rendererValue();
}

void SharedLabelingBehavior::Pause() {
  facade_->Stop();
}
void SharedLabelingBehavior::Resume() {
  facade_->Start();
}

void SharedLabelingBehavior::AddLabelProvider(LabelProvider* provider) {
  // A fresh tracker starts one token behind, so the next frame fetches from the provider.
  const bool known = source_trackers_.contains(provider);
  source_trackers_.insert_or_assign(provider, MutableStateTracker(provider->LabelProviderState()));
  if (!known) {
    restriction_trackers_.try_emplace(provider, provider->LabelProviderState());
    major_trackers_.try_emplace(provider, provider->MajorLabelProviderState());
  }
  ListProviderTrackers();
}

void SharedLabelingBehavior::RemoveLabelProvider(LabelProvider* provider) {
  if (source_trackers_.erase(provider) == 0) return;
  restriction_trackers_.erase(provider);
  major_trackers_.erase(provider);
  ListProviderTrackers();
  major_change_pending_.store(true);
  // The facade holds the provider's callouts until it is handed a list without them.
  provider_removed_ = true;
  const auto batch = facade_->BatchUpdate();
  const auto it = provider_batches_.find(provider);
  if (it == provider_batches_.end()) return;
  for (const auto& [provider_id, bundle_id] : it->second) batch->RemoveLabelCandidates(bundle_id);
  provider_batches_.erase(it);
  if (provider_restrictions_.erase(provider) != 0) restrictions_changed_ = true;
}

void SharedLabelingBehavior::ListProviderTrackers() {
  provider_trackers_.clear();
  provider_trackers_.reserve(source_trackers_.size());
  // The three maps always hold the same providers.
  for (auto& [provider, source] : source_trackers_) {
    provider_trackers_.push_back(
        {provider, &source, &restriction_trackers_.at(provider), &major_trackers_.at(provider)});
  }
}

void SharedLabelingBehavior::SetNavigating(bool navigating) {
  navigating_.store(navigating);
  facade_->SetNavigating(navigating);
}

void SharedLabelingBehavior::SetCameraMoving(bool moving) {
  camera_moving_.store(moving);
  facade_->SetCameraMoving(moving);
}

void SharedLabelingBehavior::SetCameraFollowingUser(bool following) {
  facade_->SetCameraFollowingUser(following);
}

void SharedLabelingBehavior::SetShouldAnimateLabels(bool animate) {
  placed_label_renderer_->set_animations_enabled(animate);
}

void SharedLabelingBehavior::SetAnimationEnabled(bool enabled) {
  placed_label_renderer_->set_animations_enabled(enabled);
}

void SharedLabelingBehavior::SetMapStyleForCurrentMode(int32_t map_style) {
  vuvizar::labeler::StyleUpdate style;
  style.set_map_style(map_style);
  facade_->BatchUpdate()->UpdateStyle(std::move(style));
}

void SharedLabelingBehavior::UpdateEpoch(int epoch) {
  vuvizar::labeler::EpochUpdate update;
  update.mutable_epoch_resources_identifier()->set_epoch(epoch);
  facade_->BatchUpdate()->UpdateEpoch(std::move(update));
}

void SharedLabelingBehavior::UpdateLabelerOptions(const vuvizar::labeler::LabelerOptions& options) {
  facade_->BatchUpdate()->UpdateOptions(options);
}

void SharedLabelingBehavior::AddListener(const std::shared_ptr<Listener>& listener) {
  ListenerSet listeners = listeners_->modelValue();
  listeners.insert(listener);
  listeners_->Set(std::move(listeners), nullptr);
  listeners_changed_ = true;
}

void SharedLabelingBehavior::RemoveListener(const std::shared_ptr<Listener>& listener) {
  ListenerSet listeners = listeners_->modelValue();
  listeners.erase(listener);
  listeners_->Set(std::move(listeners), nullptr);
  listeners_changed_ = true;
}

void SharedLabelingBehavior::SetPinnedLabelableFeatureSelector(
    const std::shared_ptr<LabelableFeatureSelector>& selector, float, float) {
  facade_->BatchUpdate()->UpdateSelectedLabel(
      selector != nullptr ? selector->SelectedLabelProto() : vuvizar::labeler::SelectedLabel());
}

void SharedLabelingBehavior::SetLabelUpdateDelegate(
    const std::shared_ptr<LabelUpdateDelegate>& delegate) {
  // The old delegate's restriction must not outlive it.
  if (label_update_delegate_ != nullptr && delegate_restriction_ != nullptr) {
    delegate_restriction_.reset();
    restrictions_changed_ = true;
  }
  label_update_delegate_ = delegate;
}

void SharedLabelingBehavior::SetGlobalStyleTable(std::shared_ptr<KVTStyleTable> table) {
  if (facade_->SetGlobalStyleTable(std::move(table))) major_change_pending_.store(true);
}

std::shared_ptr<PlacedLabelSnapshot> SharedLabelingBehavior::last_stable_snapshot() const {
  KVTx_corex::MutexLock lock(&snapshot_mutex_);
  return last_stable_snapshot_;
}

std::shared_ptr<RenderLabel> SharedLabelingBehavior::GetRenderedLabelForFeature(
    const std::shared_ptr<LabelableFeature>& feature) const {
  if (feature == nullptr) return nullptr;
  if (!placed_label_renderer_->has_callouts()) return nullptr;
  for (const std::shared_ptr<RenderLabel>& callout : placed_label_renderer_->callouts()) {
    if (callout != nullptr && callout->labelable_feature() == feature.get()) return callout;
  }
  return nullptr;
}

}  // namespace kvtcore::vector

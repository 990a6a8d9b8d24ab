#pragma once

// vuvizar::labeler::Labeler: the label placement engine as its host sees it. The host feeds
// inputs (candidate batches, hints, callouts, viewport, style, epoch, selection, restrictions),
// calls RunTasks whenever something arrived or the returned wait elapsed, and answers the
// engine's requests through LabelerCallbacks, inside the callback or before a later RunTasks.
// The engine owns no thread: all work happens inside RunTasks, on the one thread the host uses
// for every call. Ids of each kind count up from 0 and are never reused.

#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "schemas/vuvizar/map_loading_status.schema.h"
#include "util/zvk/set_view.h"
#include "vizeduv/core/async/future.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vuvizar::labeler {

class Labeler {
 public:
  // Implemented by the host. Every request carries an id that its answer repeats.
  class LabelerCallbacks {
   public:
    virtual ~LabelerCallbacks() = default;
    virtual void MeasureText(MeasureTextRequest request) = 0;
    virtual void MeasureTexts(MeasureTextRequests requests) = 0;
    virtual void MeasureIconLayer(MeasureIconLayerRequest request) = 0;
    virtual void MeasureIconLayers(MeasureIconLayerRequests requests) = 0;
    virtual void UpdatePlacedLabels(PlacedLabelUpdate update) = 0;
    virtual void UpdateMeasuredCallouts(MeasuredCalloutUpdate update) = 0;
    virtual void GetEpochResources(EpochResourcesRequest request) = 0;
    virtual void GetStyleTable(StyleTableRequest request) = 0;
    virtual void GetDrapePoint(DrapePointRequest request) = 0;
  };

  virtual ~Labeler() = default;

  // Field 1: the wait in milliseconds before the host should call again (-1: only after new
  // inputs or answers); field 2: the engine's status.
  virtual RunTasksResponse RunTasks(LabelerCallbacks* callbacks, bool throttle) = 0;
  // RunTasks, with its response already in the future.
  virtual KVTx_imp::Future<RunTasksResponse> RunTasksAsync(LabelerCallbacks* callbacks,
                                                           bool throttle) = 0;
  virtual LabelCandidateBundleId AddLabelCandidates(LabelCandidates candidates) = 0;
  virtual void RemoveLabelCandidates(LabelCandidateBundleId id) = 0;
  virtual LabelingHintBundleId AddLabelingHint(dive_raved_client::LabelingHint hint) = 0;
  virtual void RemoveLabelingHint(LabelingHintBundleId id) = 0;
  virtual CalloutCandidateId AddCalloutCandidate(CalloutCandidate callout) = 0;
  virtual void RemoveCalloutCandidate(CalloutCandidateId id) = 0;
  virtual void AddLabelerTags(KVTx_corex::flat_hash_set<int> tags) = 0;
  virtual void AddMapLoadingStatus(MapLoadingStatus status) = 0;
  virtual void UpdateHoveredLabel(const HoveredLabel& hovered) = 0;
  virtual void UpdateSelectedLabel(const SelectedLabel& selected) = 0;
  virtual void UpdateViewport(ViewportUpdate viewport) = 0;
  virtual void UpdateStyle(const StyleUpdate& update) = 0;
  virtual void UpdateEpoch(const EpochUpdate& update) = 0;
  virtual void UpdateAnnotationExperimentIds(const std::vector<int>& ids) = 0;
  virtual void UpdateRestrictions(const RestrictionsUpdate& restrictions) = 0;
  // New options for the passes from the next one on, as the host's server settings change
  // while the engine runs. The switches that shape the engine when it is made (labeling
  // hysteresis, the placement lookup) keep the values it was made with.
  virtual void UpdateOptions(const LabelerOptions& options) = 0;
  virtual void ReportEpochResources(EpochResourcesResponse response) = 0;
  virtual void ReportIconLayerSize(MeasureIconLayerResponse response) = 0;
  virtual void ReportTextSize(MeasureTextResponse response) = 0;
  virtual void ReportStyleTable(uint64_t request_id, std::string table) = 0;
  virtual void ReportMajorLabelingInputChangeEvent() = 0;
  virtual void ReportDrapePoint(DrapePointResponse response) = 0;
  virtual void ReportRedrapeEvent() = 0;
  virtual void ReportRedrapeEvent(zvk::SetView<LabelCandidateBundleId> bundle_ids) = 0;
};

std::unique_ptr<Labeler> CreateLabeler(LabelerOptions options);
std::unique_ptr<Labeler> CreateLabeler();

}  // namespace vuvizar::labeler

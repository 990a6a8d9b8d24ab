#pragma once

// Callouts: labels the host attaches to points of its own choosing. The engine does not place
// them against other labels; after each pass it lays each one out at eight anchor points and
// reports the results, so that the host can pick where to show it.
//
// CalloutStateTracker knows the callouts (the messages stay owned by the engine's callout
// table) and their placed-label ids, and turns them into a measurement job. CalloutMeasurer
// measures a job, skipping a callout that its last job measured completely unless the epoch,
// the config set id or the integer zoom changed or the job forces it; a callout of the last job
// that is gone is reported as removed. Labeling thread only.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/functional/any_invocable.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <cstdint>
#include <vector>

namespace vuvizar::labeler {

class StyleTracker;

struct CalloutMeasurementJob {
  struct CalloutMeasurementCandidate {
    PlacedLabelId placed_label_id;
    CalloutCandidateId id;
    const CalloutCandidate* candidate = nullptr;
  };
  CalloutParams params;
  bool force_recreate = false;
  std::vector<CalloutMeasurementCandidate> candidates;
};

class CalloutStateTracker {
 public:
  using PlacedLabelIdSource = KVTx_corex::AnyInvocable<PlacedLabelId() const>;
  struct UnownedCandidate {
    PlacedLabelId placed_label_id;
    const CalloutCandidate* candidate = nullptr;
  };
  struct ActiveCalloutCandidate {
    CalloutCandidateId id;
    PlacedLabelId placed_label_id;
  };

  // `options` must not be null (fatal check); the tracker may be null until a job is made.
  CalloutStateTracker(const LabelerOptions* options, const StyleTracker* style_tracker,
                      PlacedLabelIdSource placed_label_id_source);
  CalloutStateTracker(const CalloutStateTracker&) = delete;
  CalloutStateTracker& operator=(const CalloutStateTracker&) = delete;
  virtual ~CalloutStateTracker();

  virtual void UpdateViewportZoom(float zoom) { viewport_zoom_ = zoom; }
  // Always draws a placed-label id; a known id keeps its entry and its first placed-label id.
  // `candidate` must outlive its entry.
  virtual void AddCalloutCandidate(CalloutCandidateId id, const CalloutCandidate& candidate);
  // Unknown ids are ignored.
  virtual void RemoveCalloutCandidate(CalloutCandidateId id) { candidates_.erase(id); }
  // Snapshots the callouts for the pass's measurement requests.
  virtual void PrepareCalloutCandidates();
  virtual CalloutMeasurementJob GenerateCalloutMeasurementJob(int32_t config_set_id,
                                                              bool force_recreate) const;
  virtual const std::vector<ActiveCalloutCandidate>& GetActiveCalloutCandidateIds() const {
    return active_callout_candidates_;
  }

 private:
  const LabelerOptions* options_;
  const StyleTracker* style_tracker_;
  float viewport_zoom_ = 0;
  PlacedLabelIdSource placed_label_id_source_;
  KVTx_corex::flat_hash_map<CalloutCandidateId, UnownedCandidate> candidates_;
  std::vector<ActiveCalloutCandidate> active_callout_candidates_;
};

// The anchor points a callout is measured at, in order.
inline constexpr dive_raved_client::AbsoluteLabelPosition_AnchorPoint kAllAnchorPoints[] = {
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(7),
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(8),
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(9),
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(2),
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(3),
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(4),
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(5),
    dive_raved_client::AbsoluteLabelPosition_AnchorPoint(6),
};

class CalloutMeasurer {
 public:
  CalloutMeasurer() = default;
  CalloutMeasurer(const CalloutMeasurer&) = delete;
  CalloutMeasurer& operator=(const CalloutMeasurer&) = delete;
  virtual ~CalloutMeasurer();

  // The job's style tracker must not be null. A callout that no anchor point could be laid out
  // at gets no entry and is measured again next time.
  MeasuredCalloutUpdate MeasureCallouts(CalloutMeasurementJob job);

 private:
  KVTx_corex::flat_hash_set<CalloutCandidateId> measured_callouts_;
  // Callouts of the last job with at least one anchor point that gave no layout.
  KVTx_corex::flat_hash_set<CalloutCandidateId> incomplete_callouts_;
  float measured_zoom_ = -1;
  int32_t measured_config_set_id_ = 0;
  EpochResourcesIdentifier measured_epoch_;
};

}  // namespace vuvizar::labeler

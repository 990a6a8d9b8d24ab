#pragma once

// vuvizar::labeler::LabelFamilyDataAggregator: what a builder of label families promises the
// candidate preparation. A family is a set of candidates that one builder forms from the tiles'
// label operations of several bundles (line labels of one road in neighbouring tiles, say) and
// hands back as members of the bundles their render-op infos name. The engine carries no builder
// of its own: a host that has one injects it into the candidate state tracker; without one,
// preparation skips every family step.
//
// Calls come from the labeling thread only, inside LabelCandidateStateTracker::
// PrepareLabelCandidates, in this order per preparation: AddTileLabelOpBundle for each new tile
// operation, RemoveLabelCandidateBundle for each bundle removed since the previous preparation,
// then one BuildLabelFamilyMembers. The lookups passed live only for that call.

#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dive_raved_client {
class LineLabelCandidate;
}  // namespace dive_raved_client

namespace vuvizar::camera {
class ProjectionCallbacks;
}  // namespace vuvizar::camera

namespace vuvizar::labeler {

class LabelCandidate;
struct TileLabelOpBundle;

class LabelFamilyDataAggregator {
 public:
  // What a line label candidate's resolved style says about the family it joins.
  struct StyleLookupResult {
    // 100 for text laid along the line, 30 for other text, 15 without text.
    int32_t kind_value = 0;
    // Whole zoom levels, truncated toward zero.
    int32_t style_zoom = 0;
    // False: the style sets no family zoom (both values 0).
    bool present = false;
  };

  // The styles of the pass, as a builder sees them.
  class StyleLookup {
   public:
    virtual ~StyleLookup() = default;
    virtual KVTx_corex::StatusOr<StyleLookupResult>
    GetStyleInfo(const LabelFamilyKey& key, LabelCandidateBundleId bundle_id,
                 const dive_raved_client::LineLabelCandidate& candidate) const = 0;
  };

  // Whether a candidate was on the map after the previous labeling pass.
  class PlacementLookup {
   public:
    virtual ~PlacementLookup() = default;
    virtual bool WasPlacedInPreviousPass(const LabelCandidate& candidate) const = 0;
  };

  virtual ~LabelFamilyDataAggregator() = default;

  // OK: the builder took the operations over and no ordinary candidates are made of them.
  // Unimplemented: it leaves them alone and ordinary candidates are made. Any other status
  // drops the operations.
  virtual KVTx_corex::Status AddTileLabelOpBundle(const TileLabelOpBundle& ops) = 0;
  // The bundle is gone; its family members are still alive until BuildLabelFamilyMembers.
  virtual void RemoveLabelCandidateBundle(LabelCandidateBundleId id) = 0;
  // The new members of every family. `removed_members` are those of the removed bundles (they
  // die after the pass); `previous_members` are every live bundle's members, handed over to be
  // reused or dropped. `placement_lookup` may be null. Members whose render-op info names a
  // bundle that is not live are destroyed.
  virtual std::vector<std::unique_ptr<LabelCandidate>>
  BuildLabelFamilyMembers(const StyleLookup& style_lookup,
                          const camera::ProjectionCallbacks& projection,
                          const PlacementLookup* placement_lookup,
                          std::span<const LabelCandidate* const> removed_members,
                          std::vector<std::unique_ptr<LabelCandidate>> previous_members) = 0;
};

}  // namespace vuvizar::labeler

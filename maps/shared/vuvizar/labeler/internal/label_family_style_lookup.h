#pragma once

// vuvizar::labeler::LabelFamilyStyleLookup: what builders of label family members learn about a
// line label candidate from its resolved style, bound to one pass's style tracker, style table
// and zoom: the zoom its style sets for the family, and how strongly its kind counts. Lives
// for one preparation call on the labeling thread; keeps no state.

#include "corelib/status/statusor.h"
#include "maps/shared/vuvizar/labeler/internal/label_family_data_aggregator.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <cstdint>

namespace vuvizar::labeler {

class StyleTracker;

class LabelFamilyStyleLookup final : public LabelFamilyDataAggregator::StyleLookup {
 public:
  using StyleLookupResult = LabelFamilyDataAggregator::StyleLookupResult;

  // `style_tracker` must outlive the lookup.
  LabelFamilyStyleLookup(const StyleTracker& style_tracker, int32_t config_set_id, float zoom)
      : style_tracker_(style_tracker), config_set_id_(config_set_id), zoom_(zoom) {}

  // Invalid argument without a style id, or with a family zoom but no element; not found when
  // no style resolves.
  KVTx_corex::StatusOr<StyleLookupResult>
  GetStyleInfo(const LabelFamilyKey& key, LabelCandidateBundleId bundle_id,
               const dive_raved_client::LineLabelCandidate& candidate) const override;

 private:
  const StyleTracker& style_tracker_;
  int32_t config_set_id_;
  float zoom_;
};

}  // namespace vuvizar::labeler

#pragma once

// How the engine orders label candidates and recognises the selected label. LabelPtrComparator
// is the one total order in which a labeling job offers candidates to placement: required
// labels first, then by rank, promotion, z order, family and sort codes, representation
// preference and bundle; the address settles what is left, so distinct candidates never
// compare equal and an unstable sort still gives one order. The selection predicates decide
// whether an op is the label the user selected. All pure; labeling thread only.

#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "util/zvk/optional_ref.h"

#include <functional>
#include <optional>

namespace vuvizar::labeler {

struct LabelPtrComparator {
  // True when `a` goes before `b`. Inline: a pass's sort calls it for every pair it compares.
  bool operator()(const LabelCandidate* a, const LabelCandidate* b) const {
    const LabelCandidate::OrderKey& ka = a->order_key();
    const LabelCandidate::OrderKey& kb = b->order_key();
    for (int i = 0; i < 7; ++i) {
      if (ka.words[i] != kb.words[i]) return ka.words[i] > kb.words[i];
    }
    // Distinct candidates never tie.
    return std::greater<const LabelCandidate*>()(a, b);
  }
};

// A repeated op that limits its repeats and has a feature fingerprint.
bool IsRepeatedLabelAndEligibleForDeduping(const LabelCandidate& candidate);

// Line-label candidates are never selected.
bool IsLabelSelected(zvk::optional_ref<const SelectedLabel> selected,
                     std::optional<LabelCandidateBundleId> selected_bundle,
                     const RenderOpInfo& info);
bool IsLabelSelected(zvk::optional_ref<const SelectedStateBundle> selected_state,
                     const RenderOpInfo& info);
bool IsRenderOpSelected(zvk::optional_ref<const SelectedLabel> selected,
                        std::optional<LabelCandidateBundleId> selected_bundle,
                        const dive_raved_client::LabelRenderOp& op,
                        LabelCandidateBundleId op_bundle);
bool IdentifierMatchesLabel(const LabelIdentifier& identifier,
                            const dive_raved_client::LabelRenderOp& op);
bool IsSelectedTransitVehicle(const dive_raved_client::LabelRenderOp& op);
bool IsAreaEntity(const dive_raved_client::LabelRenderOp& op);
// `style` may be null.
bool ShouldInjectSelectedPinIcon(const RenderOpInfo& info, const SelectedLabel& selected,
                                 const dive_raved_client::LabelStyle* style);
bool ShouldInjectSelectedPinIconByFallbackStyle(const RenderOpInfo& info,
                                                const SelectedLabel& selected);
// Exactly four fallback styles give the four selected styles; any other count gives none.
std::optional<SelectedLabelStyle>
GetFallbackSelectedLabelStyleFromSelectedLabelProto(const SelectedLabel& selected);

}  // namespace vuvizar::labeler

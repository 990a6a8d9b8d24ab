/*
 * Turns the style that a line label candidate names into a kind value and a whole zoom level. The
 * checks run in a fixed order (style id, resolved style, family zoom, element), so a style without
 * a family zoom succeeds even when the candidate has no element.
 */
#include "maps/shared/vuvizar/labeler/internal/label_family_style_lookup.h"

#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/model_util.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <sstream>

namespace vuvizar::labeler {

KVTx_corex::StatusOr<LabelFamilyStyleLookup::StyleLookupResult>
LabelFamilyStyleLookup::GetStyleInfo(const LabelFamilyKey& key, LabelCandidateBundleId bundle_id,
                                     const dive_raved_client::LineLabelCandidate& candidate) const {
  if (!candidate.has_multi_zoom_style_id()) {
    return KVTx_corex::InvalidArgumentError("No LineLabelCandidate.multi_zoom_style_id");
  }
  // A key without an epoch of its own is looked up in the tracker's current one.
  const EpochResourcesIdentifier epoch = key.epoch.value_or(style_tracker_.GetCurrentEpoch());
  // Stays empty when the key's identity is not a map element id.
  std::optional<uint64_t> fingerprint;
  if (const auto* id = std::get_if<dive_raved_client::MapElementId>(&key.identity)) {
    fingerprint = map_element_id::GetFprintOrNullopt(*id);
  }
  const LabelStyle* style = GetOverallLabelStyle(
      style_tracker_, std::nullopt, bundle_id, config_set_id_, epoch, zoom_, fingerprint, false,
      StyleReference(StyleId(candidate.multi_zoom_style_id())));
  if (style == nullptr) {
    std::ostringstream message;
    message << "No style found for LineLabelCandidate: epoch={" << epoch.epoch << ", ";
    if (epoch.style_table_consistency_key) {
      message << "<" << *epoch.style_table_consistency_key << ">";
    } else {
      message << "nullopt";
    }
    message << "}; bundle_id=" << bundle_id.value() << "; config_set_id=" << config_set_id_
            << "; zoom=" << zoom_ << "; style_id=" << candidate.multi_zoom_style_id();
    return KVTx_corex::NotFoundError(message.str());
  }
  // Has to precede the element check: the element is needed only to work out a kind value.
  if (!style->has_min_pixels_between_repeats_eighths()) return StyleLookupResult{};
  if (!candidate.has_element()) {
    return KVTx_corex::InvalidArgumentError("Missing LineLabelCandidate.element");
  }
  StyleLookupResult result;
  // The style counts in eighths of a level: 100 gives 12.5 and is cut to 12, -9 gives -1.125 and
  // becomes -1.
  result.style_zoom = static_cast<int32_t>(
      static_cast<float>(style->min_pixels_between_repeats_eighths()) * 0.125f);
  // Text is tested first, so an element without text yields 15 even when its kind is 1.
  result.kind_value =
      !candidate.element().has_text() ? 15 : (static_cast<int>(candidate.kind()) == 1 ? 100 : 30);
  result.present = true;
  return result;
}

}  // namespace vuvizar::labeler

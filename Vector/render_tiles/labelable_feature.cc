#include "Vector/render_tiles/labelable_feature.h"

#include "Vector/tiles/KVTLine.h"
#include "model/tile/KVTPointOfInterest.h"

#include <string>

namespace kvtcore::vector {

bool LabelableFeature::UpdateLabelProperties(const std::function<bool(LabelProperties&)>& edit) {
  KVTx_corex::MutexLock lock(&properties_mutex_);
  LabelProperties edited = pending_label_properties_.value_or(label_properties_);
  if (!edit(edited)) return false;
  pending_label_properties_ = edited;
  return true;
}

void LabelableFeature::ApplyPendingPropertyChangesOnLabelingThread() {
  KVTx_corex::MutexLock lock(&properties_mutex_);
  if (!pending_label_properties_.has_value()) return;
  label_properties_ = *pending_label_properties_;
  pending_label_properties_.reset();
}

int16_t LineLabelableFeature::rank() const {
  return line_label ? line_label->rank() : LabelableFeature::rank();
}
float LineLabelableFeature::min_zoom() const {
  return line_label ? line_label->minZoomLevel() : LabelableFeature::min_zoom();
}
float LineLabelableFeature::max_zoom() const {
  return line_label ? line_label->maxZoomLevel() : LabelableFeature::max_zoom();
}
bool LineLabelableFeature::hide_when_tilted() const {
  return line_label && line_label->hidesLabelWhenTilted();
}

// A feature made without a point (tests of its indoor levels) keeps the base's defaults.

void POILabelableFeature::InitLabelProperties() {
  if (poi == nullptr) return;
  UpdateLabelProperties([this](LabelProperties& p) {
    p.is_required = poi->isRequired();
    p.is_required_without_clobbering = poi->isRequiredWithoutClobbering();
    p.is_secondary_label_optional = poi->isSecondaryLabelOptional();
    return true;
  });
  // Not yet shared with any other thread: the properties take effect at once.
  ApplyPendingPropertyChangesOnLabelingThread();
}

int16_t POILabelableFeature::rank() const {
  return poi ? poi->rank() : LabelableFeature::rank();
}
bool POILabelableFeature::is_promoted() const {
  return poi && poi->isPromoted();
}
float POILabelableFeature::min_zoom() const {
  return poi ? poi->minZoomLevel() : LabelableFeature::min_zoom();
}
float POILabelableFeature::max_zoom() const {
  return poi ? poi->maxZoomLevel() : LabelableFeature::max_zoom();
}
std::optional<model::Point2D> POILabelableFeature::center_point() const {
  if (poi == nullptr) return std::nullopt;
  return model::Point2D(poi->location());
}
uint64_t POILabelableFeature::fprint() const {
  return poi ? poi->serverID().fprint : 0;
}
bool POILabelableFeature::hide_when_tilted() const {
  return poi && poi->hidesLabelWhenTilted();
}
bool POILabelableFeature::has_secondary_group() const {
  return poi && !poi->secondaryLabelGroup().label_elements().empty();
}
bool POILabelableFeature::is_ad() const {
  return poi && poi->isAd();
}
int32_t POILabelableFeature::preference_value() const {
  return poi ? poi->preferenceValue() : LabelableFeature::preference_value();
}

std::string POILabelableFeature::hysteresis_primary_key() const {
  const bool required =
      label_properties().is_required || (poi && poi->isMultiRepresentationalCandidateRequired());
  const uint64_t f = fprint();
  // The classification is not made yet: every tile point counts as unclassified (0).
  return (f != 0 ? "f" + std::to_string(f) : "m" + std::to_string(multi_representation_id())) +
         ",0," + (required ? "1" : "0");
}

std::string POILabelableFeature::hysteresis_secondary_key() const {
  return std::to_string(id_fingerprint) + "," + std::to_string(poi ? poi->representationTag() : -1);
}

}  // namespace kvtcore::vector

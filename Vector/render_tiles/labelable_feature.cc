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
  return (f != 0 ? "f" + std::to_string(f) : "m" + std::to_string(multi_representation_id())) +
         "," + std::to_string(classification) + "," + (required ? "1" : "0");
}

std::shared_ptr<POILabelableFeature>
POILabelableFeature::MakeDerived(std::shared_ptr<KVTPointOfInterest> poi,
                                 const POILabelableFeature& other, uint64_t hysteresis_id,
                                 std::optional<uint64_t> second_pass) {
  PassIDs passes = other.pass_ids;
  if (second_pass.has_value()) passes[1] = *second_pass;
  auto derived = std::make_shared<POILabelableFeature>(
      std::move(poi), other.label_source, other.indoor_level_ids, other.tile_type,
      other.style_table, passes, other.tile_max_zoom(),
      hysteresis_id != 0 ? hysteresis_id : other.id_fingerprint);
  // The point decides the three flags it carries; the rest of the properties are the origin's.
  const uint32_t bucket = other.label_properties().restriction_bucket;
  derived->UpdateLabelProperties([bucket](LabelProperties& p) {
    p.restriction_bucket = bucket;
    return true;
  });
  derived->ApplyPendingPropertyChangesOnLabelingThread();
  derived->classification = other.classification;
  derived->multi_representation_id_ = other.multi_representation_id_;
  return derived;
}

int32_t POILabelableFeature::source_tile_zoom() const {
  return poi ? poi->sourceTileZoom() : -1;
}

std::string POILabelableFeature::hysteresis_secondary_key() const {
  return std::to_string(id_fingerprint) + "," + std::to_string(poi ? poi->representationTag() : -1);
}

}  // namespace kvtcore::vector

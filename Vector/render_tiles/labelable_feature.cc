/*
 * Implements the features that labeling places, points and lines, with their label properties,
 * cache keys and sort order. Each constructor first flattens its point or line into a values
 * struct, from which the base class initialises its fields. Label properties exist in two copies:
 * edits go to a pending one under a mutex, and the labeling thread later swaps it in, so a
 * labeling run is not disturbed halfway. Point features answer queries from their point, with
 * neutral defaults when there is none, and build their cache keys on demand.
 */
#include "Vector/render_tiles/labelable_feature.h"

#include "Vector/render_tiles/labeling_order.h"
#include "Vector/tiles/KVTLine.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <functional>
#include <string>

namespace kvtcore::vector {

namespace {

// Only these three flags are taken from the point; whatever else the given properties hold
// survives. This matters for a derived feature, which passes in a clone of another feature's
// properties and gets the flags of its own point.
std::unique_ptr<LabelProperties> PropertiesFromPoint(std::unique_ptr<LabelProperties> properties,
                                                     const KVTPointOfInterest& poi) {
  if (properties == nullptr) properties = std::make_unique<LabelProperties>();
  properties->is_required = poi.isRequired();
  properties->is_required_without_clobbering = poi.isRequiredWithoutClobbering();
  properties->is_secondary_label_optional = poi.isSecondaryLabelOptional();
  return properties;
}

LabelableFeatureValues PointValues(std::shared_ptr<KVTPointOfInterest> poi,
                                   std::shared_ptr<LabelSource> label_source,
                                   IndoorLevelIDs feature_ids, const KVTTileType* tile_type,
                                   std::shared_ptr<KVTStyleTableInternals> style_table,
                                   std::unique_ptr<LabelProperties> properties,
                                   int32_t tile_max_zoom) {
  LabelableFeatureValues v;
  v.label_source = std::move(label_source);
  v.feature_ids = std::move(feature_ids);
  v.tile_type = tile_type;
  v.style_table = std::move(style_table);
  v.tile_max_zoom = tile_max_zoom;
  v.label_properties = std::move(properties);
  // Without a point the caller's values stand and the rest keep the struct's defaults. The label
  // properties may still be null here; the LabelableFeature constructor replaces null with a fresh
  // object.
  if (poi == nullptr) return v;
  v.source_tile_zoom = poi->sourceTileZoom();
  v.min_zoom = poi->minZoomLevel();
  v.max_zoom = poi->maxZoomLevel();
  v.rank = poi->rank();
  if (const auto& info = poi->renderOpInfo()) v.z_order = {info->zGrade(), info->zWithinGrade()};
  v.is_promoted = poi->isPromoted();
  v.is_counterfactual = poi->isCounterfactual();
  v.is_pinnable = poi->isPinnable();
  v.style = poi->style();
  v.layout_style = poi->layoutStyle();
  v.label_properties = PropertiesFromPoint(std::move(v.label_properties), *poi);
  v.center = model::Point2D(poi->location());
  // Moved last, because the reads above still go through poi.
  v.model_object = std::move(poi);
  return v;
}

LabelableFeatureValues LineValues(std::shared_ptr<KVTLineLabel> line, int32_t tile_zoom,
                                  std::shared_ptr<LabelSource> label_source,
                                  IndoorLevelIDs feature_ids, const KVTTileType* tile_type,
                                  std::shared_ptr<KVTStyleTableInternals> style_table,
                                  int32_t tile_max_zoom) {
  LabelableFeatureValues v;
  v.source_tile_zoom = tile_zoom;
  v.tile_max_zoom = tile_max_zoom;
  v.label_source = std::move(label_source);
  v.feature_ids = std::move(feature_ids);
  v.tile_type = tile_type;
  v.style_table = std::move(style_table);
  if (line != nullptr) {
    v.style = line->style();
    // Both style fields hold the line's one style, unlike a point, which supplies a separate
    // layout style.
    v.layout_style = v.style;
  }
  v.model_object = std::move(line);
  return v;
}

}  // namespace

// Null styles become the invalid style and null label properties become a default object. Cloning
// and reading the properties elsewhere relies on this, as those methods dereference
// label_properties_ without a test.
LabelableFeature::LabelableFeature(LabelableFeatureValues v)
    : model_object(std::move(v.model_object)), label_source(std::move(v.label_source)),
      feature_ids(std::move(v.feature_ids)), rank(v.rank), source_tile_zoom(v.source_tile_zoom),
      tile_max_zoom(v.tile_max_zoom), min_zoom(v.min_zoom), max_zoom(v.max_zoom),
      style_table(std::move(v.style_table)),
      style(v.style != nullptr ? std::move(v.style) : KVTModelFeatureStyle::invalidStyle()),
      layout_style(v.layout_style != nullptr ? std::move(v.layout_style)
                                             : KVTModelFeatureStyle::invalidStyle()),
      is_promoted(v.is_promoted), is_counterfactual(v.is_counterfactual),
      is_pinnable(v.is_pinnable), z_order(v.z_order),
      sort_code(static_cast<uint64_t>(SortCodeForPoint2D(v.center))), tile_type(v.tile_type),
      center(v.center),
      label_properties_(v.label_properties != nullptr ? std::move(v.label_properties)
                                                      : std::make_unique<LabelProperties>()),
      accessibility_metadata_(std::move(v.accessibility_metadata)) {}

LabelableFeature::~LabelableFeature() = default;

int64_t LabelableFeature::SortCodeForPoint2D(const model::Point2D& p) {
  // A point with both coordinates at the 32-bit maximum gets code 0 instead of going through the
  // formula. One coordinate at the maximum is not enough.
  if (p.x() == 0x7FFFFFFF && p.y() == 0x7FFFFFFF) return 0;
  // The int64_t factor widens the product before it can overflow 32 bits. For x = 10 and y = 2 the
  // code is 4034 + 10 + 4070306 = 4074350. A negative sum turns into a very large number when the
  // constructor casts it to uint64_t, so it compares greater than a non-negative one.
  return int64_t{2017} * p.y() + p.x() + 4070306;
}

// Runs the edit on the pending copy and returns what the edit reports. The live properties stay as
// they are until ApplyPendingPropertyChangesOnLabelingThread, so the getters still give the old
// values right after a successful call.
bool LabelableFeature::UpdateLabelProperties(const std::function<bool(LabelProperties*)>& edit) {
  bool changed;
  {
    KVTx_corex::MutexLock lock(&properties_mutex_);
    // Cloned only when no copy is waiting, so edits made between two applies build on one another.
    // If one edit sets is_required and the next sets is_secondary_label_optional, both arrive
    // together.
    if (pending_label_properties_ == nullptr) {
      pending_label_properties_ = label_properties_->Clone();
    }
    changed = edit(pending_label_properties_.get());
  }
  if (changed) {
    // properties_mutex_ has been released by now, so the delegate can read the label properties
    // from its callback without a deadlock. delegate_mutex_ stays held during the call, which
    // keeps the delegate from being exchanged while it runs.
    KVTx_corex::MutexLock lock(&delegate_mutex_);
    if (delegate_ != nullptr) delegate_->LabelableFeatureHasChanged(this);
  }
  return changed;
}

void LabelableFeature::ApplyPendingPropertyChangesOnLabelingThread() {
  KVTx_corex::MutexLock lock(&properties_mutex_);
  // The move leaves the pending pointer null, which makes the next update clone afresh. It also
  // destroys the previous live object, so a reference to the live properties must not be kept
  // across this call.
  if (pending_label_properties_ != nullptr)
    label_properties_ = std::move(pending_label_properties_);
}

bool LabelableFeature::GetLabelPropertiesIsRequired() const {
  KVTx_corex::MutexLock lock(&properties_mutex_);
  return label_properties_->is_required;
}

// Copies the live properties; edits still pending are not included.
std::unique_ptr<LabelProperties> LabelableFeature::GetLabelPropertiesClone() const {
  KVTx_corex::MutexLock lock(&properties_mutex_);
  return label_properties_->Clone();
}

KVTx_LQVCMapsMetadataContainer* LabelableFeature::GetMapsMetadataContainer() {
  // Created on the first request, and only for a feature with a label render op. Other features
  // get null and are tested again on the next call. The feature keeps ownership of the container.
  if (maps_metadata_container_ == nullptr && GetLabelRenderOp() != nullptr) {
    maps_metadata_container_ = KVTx_LQVCMapsMetadataContainer::create();
  }
  return maps_metadata_container_.get();
}

std::shared_ptr<const dive_raved::AccessibilityMetadata>
AccessibilityMetadataObjcProtoToCppProto(const KVTx_LQVAccessibilityMetadata* metadata) {
  // Null stays null, so a feature can tell missing metadata from metadata with an empty
  // description.
  if (metadata == nullptr) return nullptr;
  auto converted = std::make_shared<dive_raved::AccessibilityMetadata>();
  converted->set_label_accessibility_description(metadata->labelAccessibilityDescription());
  return converted;
}

// The callback runs under the same mutex, so this waits for one in progress. Once
// SetDelegate(nullptr) returns, the former delegate gets no further calls from this feature.
void LabelableFeature::SetDelegate(Delegate* delegate) {
  KVTx_corex::MutexLock lock(&delegate_mutex_);
  delegate_ = delegate;
}

uint64_t ZOrderForKVTFeature(const std::pair<int32_t, uint32_t>& z_order) {
  // The first value fills the low 32 bits and the second the high ones: {1, 2} gives
  // 0x0000000200000001. Going through uint32_t stops a negative first value from spreading its
  // sign into the high half, so {-1, 0} gives 0x00000000FFFFFFFF.
  return static_cast<uint64_t>(static_cast<uint32_t>(z_order.first)) |
         (static_cast<uint64_t>(z_order.second) << 32);
}

// The base class is initialised first and receives a copy of the line_label pointer; only
// afterwards is the parameter moved into the member. Moving it in the base call would leave the
// member null.
LineLabelableFeature::LineLabelableFeature(std::shared_ptr<KVTLineLabel> line_label,
                                           int32_t tile_zoom,
                                           std::shared_ptr<LabelSource> label_source,
                                           IndoorLevelIDs indoor_level_ids,
                                           const KVTTileType* tile_type,
                                           std::shared_ptr<KVTStyleTableInternals> style_table,
                                           int32_t line_index, int32_t tile_max_zoom)
    : LabelableFeature(LineValues(line_label, tile_zoom, std::move(label_source),
                                  std::move(indoor_level_ids), tile_type, std::move(style_table),
                                  tile_max_zoom)),
      line_label(std::move(line_label)), tile_zoom(tile_zoom), line_index(line_index) {}

POILabelableFeature::POILabelableFeature(
    std::shared_ptr<KVTPointOfInterest> poi, std::shared_ptr<LabelSource> label_source,
    IndoorLevelIDs indoor_level_ids, const KVTTileType* tile_type,
    std::shared_ptr<KVTStyleTableInternals> style_table, PassIDs pass_ids,
    std::unique_ptr<LabelProperties> properties, int32_t tile_max_zoom, uint64_t hysteresis_id)
    : LabelableFeature(PointValues(poi, std::move(label_source), std::move(indoor_level_ids),
                                   tile_type, std::move(style_table), std::move(properties),
                                   tile_max_zoom)),
      pass_ids(pass_ids), point_of_interest_(std::move(poi)), hysteresis_info_(hysteresis_id) {
  // Reads the member, because the parameter poi has already been moved from.
  if (point_of_interest_ != nullptr) InitAccessibilityMetadata(*point_of_interest_);
}

void POILabelableFeature::InitAccessibilityMetadata(const KVTPointOfInterest& point) {
  const auto& extensions = point.extensions();
  accessibility_metadata_ = AccessibilityMetadataObjcProtoToCppProto(
      extensions != nullptr ? extensions->accessibilityMetadata() : nullptr);
}

KVTx_LQVCLabelRenderOp* POILabelableFeature::GetLabelRenderOp() const {
  return point_of_interest_ != nullptr ? point_of_interest_->renderOp() : nullptr;
}

// Builds a feature for another point in the setting of an existing one: source, levels, tile type,
// style table and live label properties come from other. Only the second pass id is replaced. A
// hysteresis_id of 0 means that other's id is taken over.
POILabelableFeature::POILabelableFeature(std::shared_ptr<KVTPointOfInterest> poi,
                                         const POILabelableFeature& other, uint64_t second_pass,
                                         uint64_t hysteresis_id)
    : POILabelableFeature(std::move(poi), other.label_source, other.feature_ids, other.tile_type,
                          other.style_table,
                          {other.pass_ids[0], second_pass, other.pass_ids[2], other.pass_ids[3]},
                          other.GetLabelPropertiesClone(), other.tile_max_zoom,
                          hysteresis_id != 0 ? hysteresis_id : other.hysteresis_id()) {
  // Both can enter the primary cache key, so they are copied before the new feature is handed out.
  multi_representation_id_ = other.multi_representation_id_;
  classification_ = other.classification_;
}

std::shared_ptr<POILabelableFeature>
POILabelableFeature::MakeDerived(std::shared_ptr<KVTPointOfInterest> poi,
                                 const POILabelableFeature& other, uint64_t hysteresis_id,
                                 std::optional<uint64_t> second_pass) {
  // An absent second_pass keeps the other feature's id, while an explicit 0 is used as given. This
  // differs from hysteresis_id, where 0 itself means keep.
  return std::make_shared<POILabelableFeature>(
      std::move(poi), other, second_pass.value_or(other.pass_ids[1]), hysteresis_id);
}

bool POILabelableFeature::UpdateLabelProperties(const std::function<bool(LabelProperties*)>& edit) {
  const bool changed = LabelableFeature::UpdateLabelProperties(edit);
  if (changed) primary_key_dirty_ = true;
  return changed;
}

// A feature without a point (only tests make one) answers as a point with nothing set.
int32_t POILabelableFeature::ValidateForPlacement(bool /*check_exclusions*/) const {
  // The || binds tighter than the conditional, so a missing point and a point without positions
  // both give 1000.
  return point_of_interest_ == nullptr || point_of_interest_->absolutePositions().empty() ? 1000
                                                                                          : 0;
}

bool POILabelableFeature::is_placeholder() const {
  return point_of_interest_ != nullptr && point_of_interest_->isPlaceholder();
}
uint64_t POILabelableFeature::placeholder_id() const {
  return point_of_interest_ != nullptr ? point_of_interest_->placeholderId() : 0;
}
uint64_t POILabelableFeature::fprint() const {
  return point_of_interest_ != nullptr ? point_of_interest_->serverID().fprint : 0;
}
const std::set<int32_t>* POILabelableFeature::style_transform_tags() const {
  // Points into the point's own set, so the result must not be used after the feature and its
  // point are gone.
  return point_of_interest_ != nullptr ? &point_of_interest_->styleTransformTags() : nullptr;
}
bool POILabelableFeature::has_secondary_group() const {
  return point_of_interest_ != nullptr && !point_of_interest_->secondaryLabelGroup().empty();
}
bool POILabelableFeature::hide_when_tilted() const {
  return point_of_interest_ != nullptr && point_of_interest_->hidesLabelWhenTilted();
}

const std::string& POILabelableFeature::hysteresis_cache_primary_key() const {
  if (primary_key_dirty_) {
    // Either source is enough to make the feature count as required in the key.
    const bool required = GetLabelPropertiesIsRequired() ||
                          (point_of_interest_ != nullptr &&
                           point_of_interest_->isMultiRepresentationalCandidateRequired());
    const uint64_t fingerprint = fprint();
    std::string& key = hysteresis_info_.primary_key;
    // The prefix keeps the two kinds of id apart, so a fingerprint of 7 and a representation id of
    // 7 give different keys. Fingerprint 42, classification 3 and required give "f42,3,1"; with
    // fingerprint 0, representation id 7 and not required it is "m7,3,0".
    key = fingerprint != 0 ? "f" + std::to_string(fingerprint)
                           : "m" + std::to_string(multi_representation_id_);
    key += ',';
    key += std::to_string(static_cast<int32_t>(classification_));
    key += required ? ",1" : ",0";
    primary_key_dirty_ = false;
  }
  return hysteresis_info_.primary_key;
}

const std::string& POILabelableFeature::hysteresis_cache_secondary_key() const {
  if (secondary_key_dirty_) {
    // Joins the hysteresis id and the point's representation tag: id 9 and tag 4 give "9,4", and
    // without a point the tag counts as 0.
    hysteresis_info_.secondary_key =
        std::to_string(hysteresis_info_.hysteresis_id) + "," +
        std::to_string(point_of_interest_ != nullptr ? point_of_interest_->representationTag() : 0);
    secondary_key_dirty_ = false;
  }
  return hysteresis_info_.secondary_key;
}

bool POILabelableFeature::is_ad() const {
  return point_of_interest_ != nullptr && point_of_interest_->isAd();
}

int32_t POILabelableFeature::preference_value() const {
  return point_of_interest_ != nullptr ? point_of_interest_->preferenceValue() : 0;
}

namespace {

// Reads each field where it lies, only as far as the comparison goes.
class FeatureOrderView {
 public:
  // Holds references and copies nothing, so a view must not outlive its feature or span an apply
  // of pending properties. The properties are read through the labeling thread's accessor, which
  // ties the comparison to that thread.
  explicit FeatureOrderView(const LabelableFeature& f)
      : f_(f), p_(f.GetLabelPropertiesForLabelingThread()) {}
  bool required() const { return p_.is_required; }
  bool without_clobbering() const { return p_.is_required_without_clobbering; }
  bool secondary_optional() const { return p_.is_secondary_label_optional; }
  int16_t rank() const { return f_.rank; }
  bool promoted() const { return f_.is_promoted; }
  std::pair<int32_t, uint32_t> z_order() const { return f_.z_order; }
  uint64_t sort_code() const { return f_.sort_code; }
  bool point() const { return f_.is_point_feature(); }
  int32_t preference() const { return f_.preference_value(); }
  // Two live features never share an address, so this differs even where the other fields are
  // equal. It can change from run to run, so an order that depends on it is not reproducible.
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(&f_); }

 private:
  const LabelableFeature& f_;
  const LabelProperties& p_;
};

}  // namespace

bool CompareByLabelingOrder(const LabelableFeature& a, const LabelableFeature& b) {
  // The views are temporaries that last until the comparison returns, which is long enough for the
  // references they hold.
  return LessInLabelingOrder(FeatureOrderView(a), FeatureOrderView(b));
}

}  // namespace kvtcore::vector

/*
 * Keeps each pass's results in two tables, one by feature object and one by hysteresis keys, and
 * holds the same pair for the pass before. Setting a result writes to the current pair, and
 * PrepareForNextPass moves that pair into the previous one. Lookups try the object first and fall
 * back to the keys, so an object's own result wins over one stored by a feature with equal keys.
 * The tables hold shared pointers, so a feature stays alive until its entries are dropped.
 */
#include "Vector/labeling/feature_labeler/placement_result_tracker.h"

#include "Vector/render_tiles/labelable_feature.h"

#include <utility>

namespace kvtcore::vector {

// History is one pass deep: calling this twice with no results set in between leaves the previous
// pass empty too.
void PlacementResultTracker::PrepareForNextPass() {
  previous_characteristics_ = std::move(current_characteristics_);
  // A moved-from table is valid but its contents are unspecified, so it is emptied before it is
  // used again.
  current_characteristics_.clear();
  previous_results_ = std::move(current_results_);
  current_results_.clear();
  // A pass sees about the features of the last one: room for them spares the table its growth.
  current_results_.reserve(previous_results_.size());
}

void PlacementResultTracker::Clear() {
  previous_characteristics_.clear();
  current_characteristics_.clear();
  previous_results_.clear();
  current_results_.clear();
}

// Features that fail this test are known by object alone. Without the check on the IDs, points
// having neither could meet under one primary key and take each other's results.
bool PlacementResultTracker::IsKeyed(const LabelableFeature& feature) const {
  return hysteresis_enabled_ && feature.is_point_feature() &&
         (feature.fprint() != 0 || feature.multi_representation_id() != 0);
}

void PlacementResultTracker::SetResultForCandidate(const Feature& feature,
                                                   FeatureLabelingResult result) {
  if (feature == nullptr) return;
  // By object the last result wins, whereas by keys the first mostly stands. A feature set to 1
  // and then to 5 thus reads 5 here but stays 1 under its keys. A box already stored is kept.
  current_results_[feature].result = result;
  if (!IsKeyed(*feature)) return;
  auto [it, inserted] = current_characteristics_[feature->hysteresis_primary_key()].try_emplace(
      feature->hysteresis_secondary_key(), PlacementResultEntry{result, feature});
  // The first result under a key stands unless a later feature was placed or outranked.
  if (!inserted && (result == 1 || result == 10)) it->second = {result, feature};
}

void PlacementResultTracker::SetBoundingBoxForCandidate(const Feature& feature,
                                                        const model::Rectangle2f& box) {
  if (feature == nullptr) return;
  // If no result was set yet, this creates an entry with result 0, and Lookup then returns that 0
  // without trying the keys.
  current_results_[feature].box = box;
}

FeatureLabelingResult
PlacementResultTracker::GetCurrResultForExactCandidate(const Feature& feature) const {
  auto it = current_results_.find(feature);
  return it == current_results_.end() ? 0 : it->second.result;
}

PlacementResultTracker::PlacementResultEntry
PlacementResultTracker::GetResultFromCharacteristicsCache(const Characteristics& characteristics,
                                                          const Feature& feature) const {
  if (feature == nullptr || !IsKeyed(*feature)) return {};
  auto primary = characteristics.find(feature->hysteresis_primary_key());
  if (primary == characteristics.end()) return {};
  auto secondary = primary->second.find(feature->hysteresis_secondary_key());
  return secondary == primary->second.end() ? PlacementResultEntry{} : secondary->second;
}

PlacementResultTracker::PlacementResultEntry
PlacementResultTracker::Lookup(const Results& results, const Characteristics& c,
                               const PlacementResultTracker& self, const Feature& feature) {
  auto it = results.find(feature);
  // The entry names the feature asked about; on a match by keys it names the stored feature, which
  // may be another object.
  if (it != results.end()) return {it->second.result, feature};
  return self.GetResultFromCharacteristicsCache(c, feature);
}

PlacementResultTracker::PlacementResultEntry
PlacementResultTracker::GetCurrResultForCandidate(const Feature& feature) const {
  return Lookup(current_results_, current_characteristics_, *this, feature);
}

PlacementResultTracker::PlacementResultEntry
PlacementResultTracker::GetPrevResultForCandidate(const Feature& feature) const {
  return Lookup(previous_results_, previous_characteristics_, *this, feature);
}

PlacementResultTracker::Feature
PlacementResultTracker::GetSimilarLabelPlacedInPrevPass(const Feature& feature) const {
  if (feature == nullptr) return nullptr;
  // A match by keys counts as well, and it returns the object passed in, not its predecessor.
  if (GetPrevResultForCandidate(feature).result == 1) return feature;
  return GetSimilarLabelPlacedInPrevPassByKeys(feature);
}

PlacementResultTracker::Feature
PlacementResultTracker::GetSimilarLabelPlacedInPrevPassByKeys(const Feature& feature) const {
  if (feature == nullptr || !IsKeyed(*feature)) return nullptr;
  auto primary = previous_characteristics_.find(feature->hysteresis_primary_key());
  if (primary == previous_characteristics_.end()) return nullptr;
  // A hash map has no fixed order, so when several representations were placed, which one is
  // returned is not determined.
  for (const auto& [secondary_key, entry] : primary->second) {
    if (entry.result == 1) return entry.feature;
  }
  return nullptr;
}

bool PlacementResultTracker::WasRelatedRepresentationPlacedInPrevPass(const Feature& feature,
                                                                      int32_t* preference) const {
  // On false `*preference` is left untouched, so callers may read it only after true.
  if (feature == nullptr || !IsKeyed(*feature)) return false;
  auto primary = previous_characteristics_.find(feature->hysteresis_primary_key());
  if (primary == previous_characteristics_.end()) return false;
  const std::string own = feature->hysteresis_secondary_key();
  for (const auto& [secondary_key, entry] : primary->second) {
    // The feature's own secondary key is skipped, since a rebuilt copy of the same representation
    // is not a rival to it.
    if (secondary_key == own || entry.result != 1 || entry.feature == nullptr) continue;
    *preference = entry.feature->preference_value();
    return true;
  }
  return false;
}

bool PlacementResultTracker::WasCandidateConsideredForCollisionDetection(
    FeatureLabelingResult result) {
  // A placed feature (1) gives false here, as does one with no result (0).
  return result == 5 || result == 10 || result == 14;
}

}  // namespace kvtcore::vector

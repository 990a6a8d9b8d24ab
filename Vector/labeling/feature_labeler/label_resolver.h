#pragma once

// kvtcore::vector::LabelResolver decides, before each labeling pass, which point features take
// part. Points that describe the same place (one deduping key) form a group; each point is
// classified (incident, search result, placemark...), classes that carry information for
// another are merged into it (a placemark's render operation onto the tile's point, a personal
// place's attributes, a promoted point's rank), and one class wins the group. Points with
// alternate representations are split into one feature per representation sharing one
// multi-representation ID, so that the labeler shows exactly one of them.
//
// Merged and split features are kept for one pass without use, so that the same inputs give
// the same feature objects from pass to pass and their labels and hysteresis stay put.
//
// Thread safety: labeling thread only.

#include "Vector/render_tiles/labelable_feature.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KVTPointOfInterest;
class KVTRenderOpInfo;

namespace kvtcore::vector {

class RankMergingFeatureIterator;

// The classes a point candidate falls in, kept on the point's feature.
using CandidateClassification = POILabelableFeature::CandidateClassification;
inline constexpr CandidateClassification kUnclassified = POILabelableFeature::kUnclassified;
inline constexpr CandidateClassification kBaseTile = POILabelableFeature::kBaseTile;
inline constexpr CandidateClassification kIncident = POILabelableFeature::kIncident;
inline constexpr CandidateClassification kPersonalPlace = POILabelableFeature::kPersonalPlace;
inline constexpr CandidateClassification kSearchResult = POILabelableFeature::kSearchResult;
inline constexpr CandidateClassification kPromoted = POILabelableFeature::kPromoted;
inline constexpr CandidateClassification kMajorEvent = POILabelableFeature::kMajorEvent;
inline constexpr CandidateClassification kPlacemark = POILabelableFeature::kPlacemark;
inline constexpr CandidateClassification kLandmark = POILabelableFeature::kLandmark;
inline constexpr CandidateClassification kRecentlyViewed = POILabelableFeature::kRecentlyViewed;
inline constexpr CandidateClassification kNoSourceTile = POILabelableFeature::kNoSourceTile;

enum class CandidateRejectionReason : int32_t {
  kDuplicate = 0,       // lost its duplicate group
  kMerged = 1,          // replaced by a merged feature
  kInvalidMinZoom = 2,  // a tile point without a minimum zoom
};

using ResolverFeature = std::shared_ptr<LabelableFeature>;
using ResolverPOIFeature = std::shared_ptr<POILabelableFeature>;

// (a AND NOT mask) OR (b AND mask).
int32_t KVTMergedAttributes(int32_t a, int32_t b, int32_t mask);
// a when its cell ID is set, else b.
KVTFeatureID KVTMergedFeaturedIDs(KVTFeatureID a, KVTFeatureID b);
// A copy of `point` with the render-op info and rank given; it needs a multi-representational
// candidate when `point` or the copy does.
std::shared_ptr<KVTPointOfInterest>
KVTAddRenderOpInfoAndRankToPOI(const KVTPointOfInterest& point,
                               std::shared_ptr<const KVTRenderOpInfo> info, int16_t rank);
// `target` itself when the source's attributes under `mask` change nothing; else a feature
// derived from `target` whose point takes those attributes and, when the target's server ID
// has no cell ID, the source's server ID.
ResolverPOIFeature KVTCopyAttributesToLabelableFeature(const ResolverPOIFeature& target,
                                                       const POILabelableFeature& source,
                                                       int32_t mask);

class LabelingCandidateClassifier {
 public:
  using Group = std::vector<ResolverPOIFeature>;
  using Classified = KVTx_corex::flat_hash_map<int32_t, Group>;

  virtual ~LabelingCandidateClassifier() = default;
  virtual CandidateClassification ClassifyCandidate(const POILabelableFeature& feature,
                                                    const KVTPointOfInterest& point) const;
  // Files the group (in pointer order) by class into `classified`, thinning the classes that
  // keep one member; unclassified and sourceless members go to `kept`.
  void PrioritizeDuplicates(const Group& group, Classified* classified, Group* kept) const;
};

// Two generations of features under (feature, second key): an entry survives one resolution
// without use.
template <typename Second>
class CandidateCache {
 public:
  ResolverPOIFeature GetCandidate(const ResolverPOIFeature& key, const Second& second) {
    const auto k = std::make_pair(key, second);
    if (auto it = current_.find(k); it != current_.end()) return it->second;
    auto it = previous_.find(k);
    if (it == previous_.end()) return nullptr;
    return current_[k] = it->second;
  }
  void SetCandidate(const ResolverPOIFeature& key, const Second& second,
                    ResolverPOIFeature feature) {
    current_[std::make_pair(key, second)] = std::move(feature);
  }
  void NextGeneration() {
    previous_ = std::move(current_);
    current_.clear();
  }

 private:
  // Keys hold their features, so a freed feature's address never finds another's entry.
  using Map = std::map<std::pair<ResolverPOIFeature, Second>, ResolverPOIFeature>;
  Map previous_;
  Map current_;
};

class LabelResolver {
 public:
  using Rejected = KVTx_corex::flat_hash_map<ResolverFeature, CandidateRejectionReason>;
  using ToAdd = KVTx_corex::flat_hash_set<ResolverFeature>;

  explicit LabelResolver(bool multi_representation_enabled);

  // Both outputs are cleared first. The iterator is walked and left reset.
  void ResolveLabelingCandidates(RankMergingFeatureIterator* iterator, ToAdd* features_to_add,
                                 Rejected* rejected);

  static std::string GetDedupingKey(const POILabelableFeature& feature);
  // Never 0, the invalid ID: the first one issued is 2.
  uint32_t GetNextMultiRepresentationalID();
  static bool ShouldRejectCandidateForInvalidMinZoom(const POILabelableFeature& feature);

 private:
  using Group = LabelingCandidateClassifier::Group;

  void ResolveDuplicates(const Group& group, ToAdd* features_to_add, Rejected* rejected);
  void MergeAndModifyCandidates();
  void MergePlacemarkWithBaseTileCandidates();
  void MergeHighlightableSearchResultWithBaseTileCandidates();
  void MergePersonalPlaceWithBaseTileCandidates();
  void MergePromotedWithBaseTileCandidates();
  void SelectCandidatesForLabeling();
  void SelectClass(int32_t c);
  bool Has(int32_t c) const;
  void ResolveMultiRepresentationalCandidatesAndRejectInvalidCandidates(
      RankMergingFeatureIterator* iterator, ToAdd* features_to_add, Rejected* rejected);
  void SplitMultiRepresentationalCandidate(const ResolverPOIFeature& feature, Group* out);

  LabelingCandidateClassifier classifier_;
  KVTx_corex::flat_hash_set<ResolverPOIFeature> selected_candidates_;
  LabelingCandidateClassifier::Classified classified_candidates_;
  // Merged feature to the feature it replaced, in the order merged.
  std::vector<std::pair<ResolverPOIFeature, ResolverPOIFeature>> merged_candidates_;
  CandidateCache<ResolverPOIFeature> merge_cache_;
  CandidateCache<int32_t> split_cache_;
  bool multi_representation_enabled_;
  uint32_t last_multi_representation_id_ = 1;
};

}  // namespace kvtcore::vector

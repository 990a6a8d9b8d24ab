#pragma once

// kvtcore::vector::PlacementResultTracker: the labeling result of every feature in this pass
// and the previous one, by feature and, for points with hysteresis on, by hysteresis keys: a
// label rebuilt from a new tile is a new feature object but has the same keys, so it keeps the
// fate of its predecessor. The primary key names the place (fingerprint or multi-
// representation ID, class, required); the secondary key names the representation.
//
// Results (FeatureLabelingResult): 0 none yet, 1 placed, 5 overlapped, 10 outranked by another
// representation, 14 not tried in the last hysteresis sub-pass; the rest are the labeler's
// rejections.
//
// Thread safety: labeling thread only.

#include "corelib/container/flat_hash_map.h"
#include "model/geometry/rectangle2f.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvtcore::vector {

class LabelableFeature;

using FeatureLabelingResult = int32_t;

class PlacementResultTracker {
 public:
  using Feature = std::shared_ptr<LabelableFeature>;

  struct PlacementResultEntry {
    FeatureLabelingResult result = 0;
    Feature feature;
  };

  explicit PlacementResultTracker(bool hysteresis_enabled)
      : hysteresis_enabled_(hysteresis_enabled) {}

  // This pass's results become the previous pass's.
  void PrepareForNextPass();
  void Clear();

  // By keys, a first result is kept unless a later one is placed (1) or outranked (10).
  void SetResultForCandidate(const Feature& feature, FeatureLabelingResult result);
  void SetBoundingBoxForCandidate(const Feature& feature, const model::Rectangle2f& box);

  FeatureLabelingResult GetCurrResultForExactCandidate(const Feature& feature) const;
  // By feature, else by keys.
  PlacementResultEntry GetCurrResultForCandidate(const Feature& feature) const;
  PlacementResultEntry GetPrevResultForCandidate(const Feature& feature) const;
  // The feature itself when it was placed in the previous pass, else a placed feature with the
  // same primary key, else null.
  Feature GetSimilarLabelPlacedInPrevPass(const Feature& feature) const;
  // The placed feature with the same primary key, for a feature not itself placed before.
  Feature GetSimilarLabelPlacedInPrevPassByKeys(const Feature& feature) const;
  // Whether another representation of the same place was placed in the previous pass; writes
  // its preference value when so.
  bool WasRelatedRepresentationPlacedInPrevPass(const Feature& feature, int32_t* preference) const;

  // Results that mean the feature took part in the overlap tests: 5, 10 and 14.
  static bool WasCandidateConsideredForCollisionDetection(FeatureLabelingResult result);

  bool hysteresis_enabled() const { return hysteresis_enabled_; }

 private:
  using Characteristics =
      KVTx_corex::flat_hash_map<std::string,
                                KVTx_corex::flat_hash_map<std::string, PlacementResultEntry>>;
  struct FeatureResult {
    FeatureLabelingResult result = 0;
    model::Rectangle2f box;
  };
  using Results = KVTx_corex::flat_hash_map<Feature, FeatureResult>;

  bool IsKeyed(const LabelableFeature& feature) const;
  PlacementResultEntry GetResultFromCharacteristicsCache(const Characteristics& characteristics,
                                                         const Feature& feature) const;
  static PlacementResultEntry Lookup(const Results& results, const Characteristics& c,
                                     const PlacementResultTracker& self, const Feature& feature);

  Characteristics previous_characteristics_;
  Characteristics current_characteristics_;
  Results previous_results_;
  Results current_results_;
  bool hysteresis_enabled_;
};

}  // namespace kvtcore::vector

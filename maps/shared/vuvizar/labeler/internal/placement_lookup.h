#pragma once

// Whether a candidate was on the map after the previous labeling pass, for preparation stages
// that treat such labels more kindly. LabelFamilyDataAggregator::PlacementLookup is what those
// stages accept; PlacementRunnerLookup answers from the placement runner's previous pass, itself
// or through the candidate it was annotated from. Labeling thread only, between passes.

#include "maps/shared/vuvizar/labeler/internal/placement_runner.h"

namespace vuvizar::labeler {

class LabelCandidate;

class LabelFamilyDataAggregator {
 public:
  class PlacementLookup {
   public:
    virtual ~PlacementLookup() = default;
    virtual bool WasPlacedInPreviousPass(const LabelCandidate& candidate) const = 0;
  };
};

class PlacementRunnerLookup final : public LabelFamilyDataAggregator::PlacementLookup {
 public:
  // `runner` outlives the lookup.
  explicit PlacementRunnerLookup(const PlacementRunner& runner) : runner_(runner) {}
  bool WasPlacedInPreviousPass(const LabelCandidate& candidate) const override;

 private:
  const PlacementRunner& runner_;
};

}  // namespace vuvizar::labeler

#pragma once

// kvtcore::vector::CalloutRankCalculator: scores one candidate placement of a callout (ground
// point, arrow position, picture layout) against the screen, the callouts already placed in this
// pass, excluded areas, the protected square, routes and placemarks of the map's shared state.
// 0 is a perfect place and higher is worse; from 1000 up the rank says why the place is
// impossible (rankToString names each code).
//
// Threads: the "Map Labeler" thread; reads the shared state under its mutex.

#include "Vector/labels/callout_strategy.h"
#include "model/geometry/frustum2d.h"
#include "model/geometry/wrapped_frustum2d.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvtcore::vector {

class CalloutRankCalculator {
 public:
  enum Rank : int32_t {
    kBadRank = 1000,
    kGroundPositionOutOfScreenBounds = 1001,
    kOverlapsCallouts = 1002,
    kOverlapsExcludedAreas = 1003,
    kTooCloseToPolylines = 1004,
    kFrameOutOfScreenBounds = 1005,
    kOverlapsMainPolyline = 1006,
    kOverlapsOtherPolylines = 1007,
  };

  struct RankResult {
    int32_t rank = 0;
    model::Rectangle2f frame = model::Rectangle2f::InvalidRectangle();
    model::Rectangle2f secondary_frame = model::Rectangle2f::InvalidRectangle();
  };

  explicit CalloutRankCalculator(std::shared_ptr<CalloutSharedState> shared_state)
      : shared_state_(std::move(shared_state)) {}

  RankResult RankForCalloutPosition(const model::Point2D& ground_point, CalloutArrowPosition arrow,
                                    const CalloutImageLayout& layout, const Camera& camera,
                                    const model::Rectangle2f& protected_rectangle,
                                    const CalloutOptions& options, bool has_previous_position,
                                    bool ground_projection_flag) const;
  int32_t RankForPolylineIntersection(bool has_previous_position,
                                      const model::WrappedFrustum2D& arrow_region,
                                      const model::WrappedFrustum2D& frame_region,
                                      const CalloutOptions& options) const;
  int32_t RankForPlacemarkIntersection(const model::WrappedFrustum2D& frame_region,
                                       const CalloutOptions& options) const;
  static std::string rankToString(int32_t rank);

 private:
  std::shared_ptr<CalloutSharedState> shared_state_;
};

}  // namespace kvtcore::vector

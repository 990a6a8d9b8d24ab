#pragma once

// kvtcore::vector::CalloutStrategy: decides where a callout goes: the ground point it points at,
// the side of that point its bubble sits on (the arrow position, 0 to 5) and whether it shows at
// all. The base builds the parameters of one decision, applies the common hide rule (a callout
// drawn at ground scale larger than all routes together is hidden) and offers the search steps
// concrete strategies build on; the search itself is theirs.
//
// CalloutImageLabelState is what a callout's image label says about the last decision, packed
// into the label's image identifier: arrow in the low byte, then bits for small size (0x100),
// the variant (0x200) and a third flag (0x400). An arrow outside 0..5 names no image a callout
// has, so such an identifier reads back as an invalid state.
//
// Threads: decisions run on the "Map Labeler" thread; a strategy holds no per-decision state
// and may be shared by many callouts (it is reference counted).

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

class KVTCallout;
class KVTServerResourceSource;
class KVTStyleTable;

namespace kvtcore::vector {

class Camera;
class CalloutRankCalculator;
class CalloutSharedState;
class RenderImageLabel;

// On which side of its ground point a callout's bubble sits.
using CalloutArrowPosition = int32_t;
inline constexpr CalloutArrowPosition kCalloutArrowPositionCount = 6;
inline bool IsValidCalloutArrowPosition(CalloutArrowPosition arrow) {
  return arrow >= 0 && arrow < kCalloutArrowPositionCount;
}

struct CalloutImageLabelState {
  bool valid = true;
  model::Point2D ground_point;
  CalloutArrowPosition arrow_position = 2;
  bool small_size = false;
  bool variant = false;
  bool third_flag = false;

  static CalloutImageLabelState CreateInvalidState() {
    CalloutImageLabelState state;
    state.valid = false;
    return state;
  }
  // The label's state as its identifier and ground position tell it; invalid for the invalid
  // identifier and for an arrow the callout has no image for.
  static CalloutImageLabelState CreateFromLabel(const RenderImageLabel& label);
  int32_t LabelImageIdentifier() const;
};

// Where the parts of a callout's picture lie, in image pixels from its origin corner.
struct CalloutImageLayout {
  uint32_t anchor_x = 0, anchor_y = 0;
  uint32_t frame_x = 0, frame_y = 0, frame_width = 0, frame_height = 0;
  uint32_t secondary_frame_x = 0, secondary_frame_y = 0, secondary_frame_width = 0,
           secondary_frame_height = 0;
  uint32_t width = 0, height = 0;
  friend bool operator==(const CalloutImageLayout&, const CalloutImageLayout&) = default;
};

struct CalloutOptions {
  bool force_placement = false;
  bool ignore_excluded_areas = false;
  bool ignore_secondary_excluded_areas = false;
  // The frame needs 25 % of its area on screen instead of 75 %, and pays half the penalty.
  bool relaxed_screen_bounds = false;
  bool ignore_screen_bounds = false;
  // Route overlap limits and failure ranks become 500.
  bool relaxed_polyline_overlap = false;
  bool update_while_camera_moves = false;
  float main_polyline_overlap_factor = 0;
  bool ignore_protected_rectangle = false;
  // Screen points the ground point keeps away from the listed routes.
  float minimum_polyline_distance = 30;
  bool measure_main_polyline_overlap = false;
  bool hide_when_larger_than_routes = true;
  bool rank_placemark_overlap = false;
  bool use_arrow_region_for_polylines = false;
  bool prefer_small_size = true;
  // Tried in order; never empty (the hide rule measures the first).
  std::vector<CalloutArrowPosition> arrow_positions{0, 1, 2, 3};
  std::set<int32_t> polyline_indices;
};

// What a callout decision knows of the labeling pass.
struct RenderCalloutParams {
  KVTx_base::reffed_ptr<Camera> camera;
  bool camera_moving = false;
  bool camera_following_user = false;
  std::shared_ptr<KVTServerResourceSource> resource_manager;
  std::shared_ptr<KVTStyleTable> global_style_table;
  // Handed on to every ground projection of the decision, which ignores it.
  bool ground_projection_flag = false;
};

class CalloutStrategy : public KVTx_base::ReferenceCounted {
 public:
  // Ranks below this are placeable; lower is better.
  static constexpr int32_t kUnplaceableRank = 1000;
  // A placeable position held must be beaten by more than this to be replaced, so callouts do
  // not jitter between near-equal places.
  static constexpr int32_t kHysteresisRank = 50;

  struct StrategyParams {
    std::shared_ptr<KVTCallout> callout;
    const CalloutRankCalculator* rank_calculator = nullptr;
    const std::shared_ptr<CalloutSharedState>* shared_state = nullptr;
    CalloutImageLabelState label_state;
    const RenderCalloutParams* render_params = nullptr;
    model::Rectangle2f protected_rectangle;
    bool camera_moving = false;
    bool camera_following_user = false;
    bool look_ahead_active = false;
    bool ground_projection_flag = false;
    bool small_size = false;
    int32_t search_density = 20;
    CalloutOptions options;
    std::shared_ptr<KVTStyleTable> global_style_table;
    std::shared_ptr<KVTServerResourceSource> resource_manager;
    // The camera zoom, truncated (0 when the zoom is not finite).
    int32_t zoom_level = 0;
  };

  struct StrategyResult {
    model::Point2D ground_point;
    CalloutArrowPosition arrow_position = 0;
    model::Rectangle2f frame{0, 0, 0, 0};
    model::Rectangle2f secondary_frame{0, 0, 0, 0};
    int32_t rank = kUnplaceableRank;
    bool valid = false;
    bool small_size = false;
    bool variant = false;
  };

  explicit CalloutStrategy(CalloutOptions options = {}) : options_(std::move(options)) {}
  const CalloutOptions& options() const { return options_; }

  virtual StrategyResult
  FindCalloutPosition(const std::shared_ptr<KVTCallout>& callout,
                      const CalloutImageLabelState& label_state,
                      const CalloutRankCalculator& rank_calculator,
                      const std::shared_ptr<CalloutSharedState>& shared_state,
                      const RenderCalloutParams* render_params);
  virtual StrategyResult ComputeStrategyResult(const StrategyParams& params) = 0;
  virtual bool ShouldHideCallout(const StrategyParams& params);
  virtual bool FindStartPointAndArrowPosition(const StrategyParams& params, model::Point2D* point,
                                              CalloutArrowPosition* arrow);

  StrategyParams
  ConfigureParamsAndViewportBehavior(const std::shared_ptr<KVTCallout>& callout,
                                     const CalloutImageLabelState& label_state,
                                     const CalloutRankCalculator& rank_calculator,
                                     const std::shared_ptr<CalloutSharedState>& shared_state,
                                     const RenderCalloutParams* render_params) const;
  void EvaluateCalloutPlacement(const StrategyParams& params, const model::Point2D& point,
                                CalloutArrowPosition arrow, StrategyResult* best) const;
  void FindOptimalGroundPointAndArrowPosition(const StrategyParams& params,
                                              std::span<const model::Point2D> points,
                                              std::span<const CalloutArrowPosition> arrows,
                                              StrategyResult* best) const;
  std::vector<CalloutArrowPosition> AllArrowPositionsExcept(CalloutArrowPosition arrow) const;

  // Whether a candidate of `candidate` rank replaces a held result of `held` rank.
  static bool AcceptsCandidate(int32_t held, int32_t candidate);

 protected:
  ~CalloutStrategy() override = default;

 private:
  CalloutOptions options_;
};

}  // namespace kvtcore::vector

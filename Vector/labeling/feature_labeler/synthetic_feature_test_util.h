#pragma once

// A labelable feature whose labeling attributes a test sets directly, as the feature labeler's
// tests assemble jobs from synthetic features.

#include "Vector/render_tiles/labelable_feature.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kvtcore::vector::testing {

class SyntheticFeature final : public LabelableFeature {
 public:
  static std::shared_ptr<SyntheticFeature> Make(int16_t rank = 0, bool required = false) {
    auto f = std::make_shared<SyntheticFeature>();
    f->rank_ = rank;
    if (required) f->SetRequired(true);
    return f;
  }

  int16_t rank() const override { return rank_; }
  bool is_promoted() const override { return promoted_; }
  ZOrder z_order() const override { return z_order_; }
  uint64_t sort_code() const override { return sort_code_; }
  float min_zoom() const override { return min_zoom_; }
  float max_zoom() const override { return max_zoom_; }
  int32_t tile_max_zoom() const override { return tile_max_zoom_; }
  std::optional<model::Point2D> center_point() const override { return center_; }
  uint64_t fprint() const override { return fprint_; }
  bool hide_when_tilted() const override { return hide_when_tilted_; }
  bool has_secondary_group() const override { return has_secondary_group_; }
  bool has_valid_style() const override { return valid_style_; }
  bool IsStyledOffAtZoom(int32_t zoom) const override { return styled_off_at_.contains(zoom); }
  bool is_point_feature() const override { return point_; }
  bool is_ad() const override { return ad_; }
  int32_t preference_value() const override { return preference_; }
  uint32_t multi_representation_id() const override { return multi_representation_id_; }
  std::string hysteresis_primary_key() const override {
    return (fprint_ != 0 ? "f" + std::to_string(fprint_)
                         : "m" + std::to_string(multi_representation_id_)) +
           ",0," + (label_properties().is_required ? "1" : "0");
  }
  std::string hysteresis_secondary_key() const override { return secondary_key_; }

  // Applied at once: tests stand on the labeling thread.
  void SetRequired(bool required) {
    UpdateLabelProperties([required](LabelProperties& p) {
      p.is_required = required;
      return true;
    });
    ApplyPendingPropertyChangesOnLabelingThread();
  }

  int16_t rank_ = 0;
  bool promoted_ = false;
  ZOrder z_order_;
  uint64_t sort_code_ = 0;
  float min_zoom_ = 0;
  float max_zoom_ = -1;
  int32_t tile_max_zoom_ = -1;
  std::optional<model::Point2D> center_;
  uint64_t fprint_ = 0;
  bool hide_when_tilted_ = false;
  bool has_secondary_group_ = false;
  bool valid_style_ = false;
  std::set<int32_t> styled_off_at_;
  bool point_ = true;
  bool ad_ = false;
  int32_t preference_ = 0;
  uint32_t multi_representation_id_ = 0;
  std::string secondary_key_ = "0,0";
};

}  // namespace kvtcore::vector::testing

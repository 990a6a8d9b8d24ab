/*
 * Answers the labeling queries of LabelableFeature from plain public fields, so a test sets an
 * attribute and the code under test reads it back through the virtual methods. The required flag
 * is the exception: it lives in the base's label properties and is changed through SetRequired.
 * The primary hysteresis key combines both sources, so it changes when either does.
 */
#pragma once

// A labelable feature whose labeling attributes a test sets directly, as the feature labeler's
// tests assemble jobs from synthetic features. Zooms start open (0 to 22).

#include "Vector/render_tiles/labelable_feature.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kvtcore::vector::testing {

class SyntheticFeature final : public LabelableFeature {
 public:
  explicit SyntheticFeature(bool counterfactual = false)
      : LabelableFeature(Values(counterfactual)) {
    min_zoom = 0;
  }

  // Only `required` needs a call after construction; `counterfactual` must be known earlier, as it
  // goes into the values handed to the base constructor.
  static std::shared_ptr<SyntheticFeature> Make(int16_t rank = 0, bool required = false,
                                                bool counterfactual = false) {
    auto f = std::make_shared<SyntheticFeature>(counterfactual);
    f->rank = rank;
    if (required) f->SetRequired(true);
    return f;
  }

  // The unset point when no centre was given.
  model::Point2D center_point() const override { return center_.value_or(center); }
  uint64_t fprint() const override { return fprint_; }
  bool hide_when_tilted() const override { return hide_when_tilted_; }
  bool has_secondary_group() const override { return has_secondary_group_; }
  bool has_valid_style() const override { return valid_style_; }
  bool IsStyledOffAtZoom(int32_t zoom) const override { return styled_off_at_.contains(zoom); }
  bool is_point_feature() const override { return point_; }
  bool is_ad() const override { return ad_; }
  int32_t preference_value() const override { return preference_; }
  uint32_t multi_representation_id() const override { return multi_representation_id_; }
  // A nonzero fprint_ names the feature, otherwise the multi-representation id does, and the last
  // digit is the applied required flag. With fprint_ 7 and required set the key is f7,0,1; with
  // fprint_ 0 and id 12 it is m12,0,0.
  std::string hysteresis_primary_key() const override {
    return (fprint_ != 0 ? "f" + std::to_string(fprint_)
                         : "m" + std::to_string(multi_representation_id_)) +
           ",0," + (GetLabelPropertiesForLabelingThread().is_required ? "1" : "0");
  }
  std::string hysteresis_secondary_key() const override { return secondary_key_; }

  // Applied at once: tests stand on the labeling thread.
  void SetRequired(bool required) {
    UpdateLabelProperties([required](LabelProperties* p) {
      p->is_required = required;
      return true;
    });
    ApplyPendingPropertyChangesOnLabelingThread();
  }

  // Static because the constructor calls it to build the base's argument, before any member of
  // this class exists.
  static LabelableFeatureValues Values(bool counterfactual) {
    LabelableFeatureValues values;
    values.is_counterfactual = counterfactual;
    return values;
  }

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

#pragma once

// kvtcore::vector::FeatureLabelerSnapshot: what the vector-side feature labeler settled on in
// one pass, as its viewport log reads it: the features it considered in order, each one's
// labeling result, and the labels it placed. Immutable once handed out; read on the main thread.

#include "Vector/render_tiles/labelable_feature.h"
#include "corelib/container/flat_hash_map.h"
#include "model/geometry/rectangle2f.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

struct FeatureLabelerSnapshot {
  struct Result {
    // 1 placed, 5 overlapped; the rest do not show the label.
    int32_t result = 0;
    model::Rectangle2f box;
    // Placed only to log what would have been shown.
    bool is_counterfactual = false;
  };
  struct Label {
    std::shared_ptr<const LabelableFeature> feature;
    model::Rectangle2f bounding_box;
    bool has_secondary_group = false;
    bool secondary_group_visible = false;
  };

  std::vector<std::shared_ptr<const LabelableFeature>> features;
  KVTx_corex::flat_hash_map<const LabelableFeature*, Result> results;
  std::vector<Label> labels;
};

}  // namespace kvtcore::vector

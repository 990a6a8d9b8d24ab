/*
 * Builds the snapshot by moving the labeler's finished collections into const members, which the
 * inline accessors then hand out by reference.
 */
#include "Vector/labeling/feature_labeler_snapshot.h"

#include "Vector/indoor/render_label.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"

#include <utility>

namespace kvtcore::vector {

// Taken by value and moved, so a caller that passes temporaries copies no vectors. Members not
// listed here are default-constructed and, being const, stay empty.
FeatureLabelerSnapshot::FeatureLabelerSnapshot(Features features, FeatureLabelingResults results,
                                               RenderLabels labels,
                                               RenderLabels new_or_updated_labels,
                                               int32_t point_label_scaling_behavior)
    : features_(std::move(features)), results_(std::move(results)), labels_(std::move(labels)),
      new_or_updated_labels_(std::move(new_or_updated_labels)),
      point_label_scaling_behavior_(point_label_scaling_behavior) {}

FeatureLabelerSnapshot::~FeatureLabelerSnapshot() = default;

}  // namespace kvtcore::vector

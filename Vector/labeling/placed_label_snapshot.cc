#include "Vector/labeling/placed_label_snapshot.h"

#include "schemas/paint_client/client_vector_tile.schema.platform.h"

namespace kvtcore::vector {

PlacedLabelSnapshot::PlacedLabelSnapshot(
    KVTx_corex::flat_hash_set<uint64_t> new_or_updated_label_ids, PlacedLabelSet non_placed_labels,
    const PlacedLabelRenderer::LabelMap& placed_labels,
    std::vector<std::shared_ptr<RenderLabel>> callouts, int32_t point_label_scaling_behavior)
    : new_or_updated_label_ids_(std::move(new_or_updated_label_ids)),
      non_placed_labels_(std::move(non_placed_labels)), callouts_(std::move(callouts)),
      point_label_scaling_behavior_(point_label_scaling_behavior) {
  for (const auto& [id, label] : placed_labels) placed_label_ids_.insert(id);
}

PlacedLabelSnapshot::~PlacedLabelSnapshot() = default;

}  // namespace kvtcore::vector

/*
 * Merges label updates into a map by id and reports 1 for the first frame prepared after them,
 * however many arrived, then 0.
 */
#include "Vector/labeling/placed_label_renderer.h"

#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <utility>

namespace kvtcore::vector {

void PlacedLabelRenderer::UpdatePlacedLabels(vuvizar::labeler::PlacedLabelUpdate update) {
  ++update_count_;
  changed_since_prepare_ = true;
  for (auto& label : *update.mutable_placed_labels()) {
    const uint64_t id = label.id();
    labels_.insert_or_assign(id, std::move(label));
  }
  // Runs after the insertions, so an id both placed and removed in one update ends up gone.
  for (const int64_t id : update.removed_label_ids()) labels_.erase(static_cast<uint64_t>(id));
}

LabelRendererUpdateStatus PlacedLabelRenderer::PrepareToDraw(bool) {
  return std::exchange(changed_since_prepare_, false) ? 1 : 0;
}

}  // namespace kvtcore::vector

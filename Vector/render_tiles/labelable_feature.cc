#include "Vector/render_tiles/labelable_feature.h"

namespace kvtcore::vector {

bool LabelableFeature::UpdateLabelProperties(const std::function<bool(LabelProperties&)>& edit) {
  KVTx_corex::MutexLock lock(&properties_mutex_);
  LabelProperties edited = pending_label_properties_.value_or(label_properties_);
  if (!edit(edited)) return false;
  pending_label_properties_ = edited;
  return true;
}

void LabelableFeature::ApplyPendingPropertyChangesOnLabelingThread() {
  KVTx_corex::MutexLock lock(&properties_mutex_);
  if (!pending_label_properties_.has_value()) return;
  label_properties_ = *pending_label_properties_;
  pending_label_properties_.reset();
}

}  // namespace kvtcore::vector

#pragma once

// kvtcore::vector::IndoorLabelUpdateDelegate: labels on floors of the focused building that are
// not shown are drawn ghosted, and the labeler is restricted to the visible levels. Labels
// without indoor levels keep their ghosted state.
//
// Threads: called by the labeling bridge on the rendering thread (the main thread); the indoor
// state guards itself.

#include "Vector/indoor/label_update_delegate.h"
#include "renderer/vector/mutable_state.h"

#include <memory>

class KVTIndoorState;

namespace kvtcore::vector {

class IndoorLabelUpdateDelegate final : public LabelUpdateDelegate {
 public:
  explicit IndoorLabelUpdateDelegate(std::shared_ptr<KVTIndoorState> indoorState);

  // True once per change of the indoor state.
  bool ShouldUpdate() const override;
  void UpdateLabels(
      const KVTx_corex::flat_hash_set<std::shared_ptr<RenderLabel>>& labels) const override;
  void UpdateLabels(const std::vector<std::shared_ptr<RenderLabel>>& labels) const override;
  // The visible levels in order, restricting the labeler to them; null without visible levels.
  std::unique_ptr<vuvizar::labeler::Restriction> GetRestriction() override;

 private:
  template <typename Labels>
  void Ghost(const Labels& labels) const;

  const std::shared_ptr<KVTIndoorState> indoor_state_;
  // Asking whether to update takes the state's token.
  mutable MutableStateTracker tracker_;
};

}  // namespace kvtcore::vector

#pragma once

// A label update delegate for tests of its users: a test raises `changed` as the delegate's
// inputs would; the delegate records every label list and set it is given and answers with
// an indoor restriction.

#include "Vector/indoor/label_update_delegate.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <memory>
#include <utility>
#include <vector>

namespace kvtcore::vector::testing {

class RecordingLabelUpdateDelegate : public LabelUpdateDelegate {
 public:
  bool ShouldUpdate() const override { return std::exchange(changed, false); }
  void UpdateLabels(
      const KVTx_corex::flat_hash_set<std::shared_ptr<RenderLabel>>& labels) const override {
    sets.push_back(labels);
  }
  void UpdateLabels(const std::vector<std::shared_ptr<RenderLabel>>& labels) const override {
    lists.push_back(labels);
  }
  std::unique_ptr<vuvizar::labeler::Restriction> GetRestriction() override {
    ++restrictions_made;
    auto restriction = std::make_unique<vuvizar::labeler::Restriction>();
    restriction->mutable_indoor_restriction();
    return restriction;
  }

  mutable bool changed = false;
  mutable std::vector<KVTx_corex::flat_hash_set<std::shared_ptr<RenderLabel>>> sets;
  mutable std::vector<std::vector<std::shared_ptr<RenderLabel>>> lists;
  int restrictions_made = 0;
};

}  // namespace kvtcore::vector::testing

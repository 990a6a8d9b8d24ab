#pragma once

// kvtcore::vector::LabelUpdateDelegate: how another part of the map adjusts labels and
// restricts their placement from outside the labeling stack, on the rendering thread: whether
// its inputs changed since it was last asked (asking consumes the change), to adjust a set or a
// list of render labels, and the restriction its inputs call for. Users hold it by shared
// pointer until they are given another.

#include "corelib/container/flat_hash_set.h"

#include <memory>
#include <vector>

namespace vuvizar::labeler {
class Restriction;
}  // namespace vuvizar::labeler

namespace kvtcore::vector {

class RenderLabel;

class LabelUpdateDelegate {
 public:
  virtual ~LabelUpdateDelegate() = default;
  virtual bool ShouldUpdate() const = 0;
  virtual void
  UpdateLabels(const KVTx_corex::flat_hash_set<std::shared_ptr<RenderLabel>>& labels) const = 0;
  virtual void UpdateLabels(const std::vector<std::shared_ptr<RenderLabel>>& labels) const = 0;
  // Null when there is nothing to restrict.
  virtual std::unique_ptr<vuvizar::labeler::Restriction> GetRestriction() = 0;
};

}  // namespace kvtcore::vector

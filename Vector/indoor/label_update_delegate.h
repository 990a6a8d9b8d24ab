#pragma once

// kvtcore::vector::LabelUpdateDelegate: what the labels provider asks on each labeling update,
// on the rendering thread: whether anything changed, to adjust the placed labels, and the
// restriction to hand the labeler.

#include <memory>
#include <unordered_set>
#include <vector>

namespace vuvizar::labeler {
class Restriction;
}  // namespace vuvizar::labeler

namespace kvtcore::vector {

class RenderLabel;

class LabelUpdateDelegate {
 public:
  virtual ~LabelUpdateDelegate() = default;
  virtual bool ShouldUpdate() = 0;
  virtual void UpdateLabels(const std::unordered_set<RenderLabel*>& labels) = 0;
  virtual void UpdateLabels(const std::vector<RenderLabel*>& labels) = 0;
  // Null when there is nothing to restrict.
  virtual std::unique_ptr<vuvizar::labeler::Restriction> GetRestriction() = 0;
};

}  // namespace kvtcore::vector

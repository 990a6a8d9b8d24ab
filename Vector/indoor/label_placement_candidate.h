#pragma once

// kvtcore::vector::LabelPlacementCandidate: what a placer asks of a label it tries to place,
// whatever kind of label it is: the screen regions the label covers, the box around them, the
// secondary group it may show, hide or move, and whether it changed since the placer last
// looked. It holds no state of its own; render labels implement it, so a placer and the
// snapshots it hands out deal with every kind of label alike.
//
// Defaults describe a label of one group that does not move: no secondary group, no
// alternatives, never dirty.
//
// Thread safety: as the implementing label's; the placer calls it on its own thread.

#include <memory>
#include <vector>

namespace kvtcore::model {
class Alignment;
class Rectangle2f;
class Region2f;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class LabelableFeature;

class LabelPlacementCandidate {
 public:
  virtual ~LabelPlacementCandidate();

  // The screen regions the label covers now; none before it was projected.
  virtual std::vector<std::shared_ptr<model::Region2f>> Bounds() const = 0;
  // The union of the bounding boxes of Bounds(); the invalid rectangle without regions.
  virtual model::Rectangle2f BoundingBox() const;
  virtual std::shared_ptr<model::Region2f> SecondaryGroupBounds() const { return nullptr; }
  virtual bool HasSecondaryGroup() const { return false; }
  virtual bool IsSecondaryGroupOptional() const { return false; }
  virtual bool IsSecondaryGroupVisible() const { return false; }
  virtual void SetSecondaryGroupVisible(bool visible) {}
  // The alternative in use while the secondary group shows; null otherwise.
  virtual const model::Alignment* GetCurrentSecondaryAlignment() const { return nullptr; }
  virtual bool HasAnotherAlternateSecondaryPosition() const { return false; }
  // The label changed in a way the placer has not seen yet.
  virtual bool DirtyForLabeling() const { return false; }
  virtual void ClearDirtyForLabelingFlag() {}
  // The feature the label shows; null for none.
  virtual const LabelableFeature* labelable_feature() const = 0;
};

}  // namespace kvtcore::vector

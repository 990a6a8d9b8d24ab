#pragma once

// kvtcore::vector::LabelPlacementCandidate: what a placer asks of a label it tries to place,
// whatever kind of label it is: the screen regions the label covers, the box around them, the
// secondary group it may show, hide or move, and whether it changed since the placer last
// looked. It holds no state of its own; render labels implement it, so a placer and the
// snapshots it hands out deal with every kind of label alike.
//
// Defaults describe a label of one group that does not move: its primary group is all of its
// regions, it has no secondary group and no alternatives, it stays where it is under any camera
// of a labeling pass, and it is never dirty.
//
// The camera a placer hands over is the labeling pass's (LabelCamera): the one the label was
// made with, not the view's.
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

class LabelCamera;
class LabelableFeature;

class LabelPlacementCandidate {
 public:
  virtual ~LabelPlacementCandidate();

  // The screen regions the label covers now; none before it was projected.
  virtual std::vector<std::shared_ptr<model::Region2f>> Bounds() const = 0;
  // The union of the bounding boxes of Bounds(); the invalid rectangle without regions.
  virtual model::Rectangle2f BoundingBox() const;
  // The regions of the primary group; the placer tests the first.
  virtual std::vector<std::shared_ptr<model::Region2f>> PrimaryGroupBounds() const {
    return Bounds();
  }
  virtual std::shared_ptr<model::Region2f> SecondaryGroupBounds() const { return nullptr; }
  virtual bool HasSecondaryGroup() const { return false; }
  virtual bool IsSecondaryGroupOptional() const { return false; }
  virtual bool IsSecondaryGroupVisible() const { return false; }
  virtual void SetSecondaryGroupVisible(bool visible) {}
  // The alternative in use while the secondary group shows; null otherwise.
  virtual const model::Alignment* GetCurrentSecondaryAlignment() const { return nullptr; }
  // Starts a placement attempt under `camera`; false when the label cannot show under it.
  // Unless `keep_current`, the alternative the label settled on last is tried first.
  virtual bool SelectFirstCandidate(const LabelCamera& camera, bool keep_current) { return true; }
  virtual bool HasAnotherAlternateSecondaryPosition() const { return false; }
  // Moves the secondary group to its next untried alternative; false when it cannot show
  // there. Ask HasAnotherAlternateSecondaryPosition first.
  virtual bool TryAlternateSecondaryPosition(const LabelCamera& camera) { return false; }
  // Back to the alternative the attempt started with.
  virtual void ResetToInitialSecondaryAlignment(const LabelCamera& camera) {}
  // The label changed in a way the placer has not seen yet.
  virtual bool DirtyForLabeling() const { return false; }
  virtual void ClearDirtyForLabelingFlag() {}
  // The feature the label shows; null for none.
  virtual const LabelableFeature* labelable_feature() const = 0;
};

}  // namespace kvtcore::vector

#pragma once

// kvtcore::vector::RenderLabel: a placed label as the label renderer draws it. Declared here
// with what the indoor and tap code use of it; the label render entities implement it.

#include "Vector/render_tiles/labelable_feature.h"

#include <string>

namespace kvtcore::model {
class Rectangle2f;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class RenderLabel {
 public:
  virtual ~RenderLabel() = default;
  // The feature the label shows, with its z ordering, rank and indoor levels; null for none.
  virtual const LabelableFeature* labelable_feature() const = 0;
  virtual bool IsHitByTap(const model::Rectangle2f& rectangle) const = 0;
  // A ghosted label is drawn faded: it belongs to a floor that is not shown.
  virtual void set_ghosted(bool ghosted) = 0;
  // Debug text; label kinds that say more about themselves override it.
  virtual std::string StringValue() const;
};

// The indoor levels of a label's feature; empty for features without levels.
const IndoorLevelIDs& IndoorLevelIDsOf(const LabelableFeature* feature);

}  // namespace kvtcore::vector

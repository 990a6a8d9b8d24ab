/*
 * Turns touches into control events and calls the actions registered for them. touchesBegan starts
 * tracking, and the later touch methods do nothing unless it is still on; where a location
 * matters, only the first counts.
 */
#include "platform/uikit/control.h"

#include <algorithm>

namespace platform::uikit {

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Disabling during a touch ends tracking, so the rest of that touch sends no events.
  if (!enabled) tracking_ = false;
}

void Control::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
}

void Control::setSelected(bool selected) {
  selected_ = selected;
}

unsigned Control::state() const {
  return (highlighted_ ? kControlStateHighlighted : 0) | (enabled_ ? 0 : kControlStateDisabled) |
         (selected_ ? kControlStateSelected : 0);
}

void Control::addTarget(const void* target, Action action, uint32_t events) {
  if (!action || events == 0) return;
  // Duplicates are kept: a target added twice for one event is called twice.
  targets_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, uint32_t events) {
  for (auto& entry : targets_) {
    // Only the given events are cleared; an entry goes once none of its bits remain.
    if (entry.target == target) entry.events &= ~events;
  }
  std::erase_if(targets_, [](const TargetAction& entry) { return entry.events == 0; });
}

void Control::sendActionsForControlEvents(uint32_t events) {
  // A copy: an action may add or remove targets.
  const auto targets = targets_;
  // Lower bits are sent first. Shifting the top bit out gives 0, which is never above events, so
  // the test for 0 is what ends the loop then.
  for (uint32_t bit = 1; bit != 0 && bit <= events; bit <<= 1) {
    if ((events & bit) == 0) continue;
    for (const auto& entry : targets) {
      if ((entry.events & bit) != 0) entry.action(*this, static_cast<ControlEvent>(bit));
    }
  }
}

void Control::touchesBegan(const std::vector<Point>& locations) {
  if (locations.empty() || !enabled_) return;
  tracking_ = true;
  touch_inside_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(kControlEventTouchDown);
}

void Control::touchesMoved(const std::vector<Point>& locations) {
  if (locations.empty() || !tracking_) return;
  const bool inside = pointInside(locations.front());
  const bool was_inside = touch_inside_;
  touch_inside_ = inside;
  if (inside != isHighlighted()) setHighlighted(inside);
  uint32_t events = inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside;
  // Crossing the edge adds to the drag event: coming back in sends both drag inside and drag
  // enter.
  if (inside && !was_inside) events |= kControlEventTouchDragEnter;
  if (!inside && was_inside) events |= kControlEventTouchDragExit;
  sendActionsForControlEvents(events);
}

void Control::touchesEnded(const std::vector<Point>& locations) {
  if (locations.empty() || !tracking_) return;
  const bool inside = pointInside(locations.front());
  // State is reset before sending, so actions see the touch as over.
  tracking_ = false;
  touch_inside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Point>& locations) {
  (void)locations;
  if (!tracking_) return;
  tracking_ = false;
  touch_inside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace platform::uikit

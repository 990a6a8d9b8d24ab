#pragma once

// Controls: views with a state (enabled, highlighted, selected), that track the touches given to
// them and send actions to their targets for control events.
//
// Touch tracking. The host (or a test) hands a control its touches as locations in the control's
// coordinates. A touch-down highlights the control and sends touch-down; moving sends
// drag-inside or drag-outside, and drag-enter or drag-exit when it crosses the bounds (the
// highlight follows); lifting sends touch-up-inside or touch-up-outside and clears the
// highlight; a cancel sends touch-cancel and clears it. A disabled control tracks nothing.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/view.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::uikit {

// State bits; a control's state is their combination.
enum ControlState : unsigned {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1,
  kControlStateDisabled = 2,
  kControlStateSelected = 4,
};

enum ControlEvent : uint32_t {
  kControlEventTouchDown = 1u << 0,
  kControlEventTouchDragInside = 1u << 2,
  kControlEventTouchDragOutside = 1u << 3,
  kControlEventTouchDragEnter = 1u << 4,
  kControlEventTouchDragExit = 1u << 5,
  kControlEventTouchUpInside = 1u << 6,
  kControlEventTouchUpOutside = 1u << 7,
  kControlEventTouchCancel = 1u << 8,
  kControlEventValueChanged = 1u << 12,
  kControlEventAllTouchEvents = 0x0fff,
};

class Control : public View {
 public:
  // The control and the event that fired.
  using Action = std::function<void(Control&, ControlEvent)>;

  using View::View;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  unsigned state() const;

  // Adds `action` for each event in `events`, on behalf of `target` (any address that names the
  // caller; it is never dereferenced).
  void addTarget(const void* target, Action action, uint32_t events);
  // Removes `target`'s actions for the events in `events`.
  void removeTarget(const void* target, uint32_t events);
  // Runs the actions of the events in `events`, in the order added.
  void sendActionsForControlEvents(uint32_t events);

  // Touches, as locations in this control's coordinates; empty lists are ignored. Subclasses
  // that override call the base to keep tracking.
  virtual void touchesBegan(const std::vector<Point>& locations);
  virtual void touchesMoved(const std::vector<Point>& locations);
  virtual void touchesEnded(const std::vector<Point>& locations);
  virtual void touchesCancelled(const std::vector<Point>& locations);
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touch_inside_; }

 private:
  struct TargetAction {
    const void* target;
    Action action;
    uint32_t events;
  };
  std::vector<TargetAction> targets_;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool selected_ = false;
  bool tracking_ = false;
  bool touch_inside_ = false;
};

}  // namespace platform::uikit

#include "platform/uikit/control_taps.h"

#include "platform/uikit/control.h"
#include "platform/uikit/gesture_tap.h"

namespace platform::uikit {

void SendTouchUpInsideOnTap(const std::shared_ptr<Control>& control) {
  if (control == nullptr) return;
  // Weak: the control owns the recogniser.
  std::weak_ptr<Control> weak = control;
  control->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](auto&) {
    if (auto target = weak.lock(); target != nullptr && target->isUserInteractionEnabled()) {
      target->sendActionsForControlEvents(kControlEventTouchUpInside);
    }
  }));
}

}  // namespace platform::uikit

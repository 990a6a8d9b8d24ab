#pragma once

// Touches injected into a window reach gesture recognisers only (gesture_arena.h), never a
// control's own touch tracking. A control that should answer a tap there gets a tap
// recogniser that sends touch-up-inside while the control takes user interaction.
//
// Thread safety: main thread only.

#include <memory>

namespace platform::uikit {

class Control;

void SendTouchUpInsideOnTap(const std::shared_ptr<Control>& control);

}  // namespace platform::uikit

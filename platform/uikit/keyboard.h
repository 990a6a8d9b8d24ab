#pragma once

// What the application posts about the system keyboard: notification names and user-info keys.
// The end frame is an array of four doubles (x, y, width, height) in screen points; the duration
// is a double in seconds; the curve a whole number (0 ease in-out, 1 ease in, 2 ease out,
// 3 linear; the system may send others). The host (or a test) posts them on the default
// notification centre.

#include "platform/coregraphics/geometry.h"
#include "platform/foundation/value.h"

#include <optional>

namespace platform::uikit {

inline constexpr char kKeyboardWillShowNotification[] = "KeyboardWillShowNotification";
inline constexpr char kKeyboardWillHideNotification[] = "KeyboardWillHideNotification";
inline constexpr char kKeyboardWillChangeFrameNotification[] =
    "KeyboardWillChangeFrameNotification";
inline constexpr char kKeyboardFrameEndUserInfoKey[] = "KeyboardFrameEndUserInfoKey";
inline constexpr char kKeyboardAnimationDurationUserInfoKey[] =
    "KeyboardAnimationDurationUserInfoKey";
inline constexpr char kKeyboardAnimationCurveUserInfoKey[] = "KeyboardAnimationCurveUserInfoKey";

// The value that carries a keyboard frame.
inline foundation::Value KeyboardFrameValue(const coregraphics::Rect& frame) {
  return foundation::Array{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
}

// The frame `value` carries; none for anything but four finite numbers.
std::optional<coregraphics::Rect> KeyboardFrameFromValue(const foundation::Value& value);

}  // namespace platform::uikit

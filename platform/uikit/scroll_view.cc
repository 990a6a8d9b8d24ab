/*
 * Keeps a scroll view's offset in its bounds origin and holds the process-wide first responder,
 * including the View methods that take and give it up. The responder sits in a single weak slot,
 * so being first responder does not keep a view alive, and a destroyed one reads as null.
 */
#include "platform/uikit/scroll_view.h"

#include <cmath>

namespace platform::uikit {

namespace {

// The slot is allocated once and never freed, so it stays usable during static destruction at
// exit.
std::weak_ptr<View>& FirstResponderSlot() {
  static auto* slot = new std::weak_ptr<View>();
  return *slot;
}

}  // namespace

ScrollView::ScrollView(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer)
    : View(frame, std::move(layer)) {}

void ScrollView::setContentOffset(Point offset) {
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
  Rect b = bounds();
  b.origin = offset;
  setBounds(b);
}

void ScrollView::beginDragging() {
  if (!scroll_enabled_) return;
  if (auto delegate = scroll_delegate_.lock()) delegate->scrollViewWillBeginDragging(*this);
}

EdgeInsets ScrollView::adjustedContentInset() const {
  const EdgeInsets safe = safeAreaInsets();
  return {content_inset_.top + safe.top, content_inset_.left + safe.left,
          content_inset_.bottom + safe.bottom, content_inset_.right + safe.right};
}

std::shared_ptr<View> CurrentFirstResponder() {
  return FirstResponderSlot().lock();
}

void SetFirstResponder(const std::shared_ptr<View>& view) {
  FirstResponderSlot() = view;
}

bool View::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  SetFirstResponder(shared_from_this());
  return true;
}

bool View::resignFirstResponder() {
  // Another view's responder status is left alone.
  if (isFirstResponder()) SetFirstResponder(nullptr);
  return true;
}

bool View::isFirstResponder() const {
  return CurrentFirstResponder().get() == this;
}

}  // namespace platform::uikit

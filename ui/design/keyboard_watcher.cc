/*
 * Keeps one current value, the rectangle of the screen that the keyboard covers, and feeds it from
 * the system's keyboard notifications. Each handler first changes that rectangle from the
 * notification's user info and only then re-posts, so an observer that reads it sees the new
 * state. The static readers at the end take the animation's duration and curve from such a
 * re-posted notification and answer 0 for one with another name.
 */
#include "ui/design/keyboard_watcher.h"

#include "platform/uikit/device.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/window.h"

#include <algorithm>
#include <cmath>
#include <string_view>

using platform::coregraphics::Rect;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

// The comparisons are negated so that a NaN width or height, for which every comparison is false,
// counts as empty too.
bool IsEmpty(const Rect& r) {
  return !(r.size.width > 0) || !(r.size.height > 0);
}

// Rectangles that only touch give the zero rectangle, not one with a position and no area.
Rect Intersection(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  const double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

bool IsWatcherNotification(std::string_view name) {
  return name == KVTx_VKCKeyboardWatcherKeyboardWillShowNotification ||
         name == KVTx_VKCKeyboardWatcherKeyboardWillHideNotification ||
         name == KVTx_VKCKeyboardWatcherKeyboardWillChangeFrameNotification;
}

// The pointer refers into the dictionary, so it may be used only while that dictionary lives and
// the entry stays in place.
const platform::foundation::Value* Find(const platform::foundation::Dictionary& info,
                                        const char* key) {
  auto it = info.find(key);
  return it != info.end() ? &it->second : nullptr;
}

}  // namespace

std::shared_ptr<KVTx_VKCKeyboardWatcher> KVTx_VKCKeyboardWatcher::sharedKeyboardWatcher() {
  // The pointer is never deleted, so the watcher is not destroyed with other statics at exit.
  static auto* shared = new std::shared_ptr<KVTx_VKCKeyboardWatcher>(init());
  return *shared;
}

std::shared_ptr<KVTx_VKCKeyboardWatcher> KVTx_VKCKeyboardWatcher::init() {
  auto watcher = std::make_shared<KVTx_VKCKeyboardWatcher>();
  // The notification center keeps the handlers, so they hold the watcher weakly; once its last
  // owner lets go, they do nothing.
  std::weak_ptr<KVTx_VKCKeyboardWatcher> weak = watcher;
  auto center = NotificationCenter::defaultCenter();
  auto handle = [weak](void (KVTx_VKCKeyboardWatcher::*handler)(const Notification&)) {
    return [weak, handler](const Notification& n) {
      // The locked pointer also keeps the watcher alive until the handler returns.
      if (auto w = weak.lock()) ((*w).*handler)(n);
    };
  };
  center->addObserver(platform::uikit::kKeyboardWillShowNotification, nullptr,
                      handle(&KVTx_VKCKeyboardWatcher::keyboardWillShow));
  center->addObserver(platform::uikit::kKeyboardWillHideNotification, nullptr,
                      handle(&KVTx_VKCKeyboardWatcher::keyboardWillHide));
  center->addObserver(platform::uikit::kKeyboardWillChangeFrameNotification, nullptr,
                      handle(&KVTx_VKCKeyboardWatcher::keyboardWillChangeFrame));
  return watcher;
}

void KVTx_VKCKeyboardWatcher::keyboardWillShow(const Notification& notification) {
  updateKeyboardOffsetWithKeyboardUserInfo(notification.userInfo);
  repost(KVTx_VKCKeyboardWatcherKeyboardWillShowNotification, notification);
}

void KVTx_VKCKeyboardWatcher::keyboardWillHide(const Notification& notification) {
  keyboardFrame = {};
  repost(KVTx_VKCKeyboardWatcherKeyboardWillHideNotification, notification);
}

void KVTx_VKCKeyboardWatcher::keyboardWillChangeFrame(const Notification& notification) {
  updateKeyboardOffsetWithKeyboardUserInfo(notification.userInfo);
  repost(KVTx_VKCKeyboardWatcherKeyboardWillChangeFrameNotification, notification);
}

void KVTx_VKCKeyboardWatcher::repost(const char* name, const Notification& system) {
  // shared_from_this needs a watcher owned by a shared_ptr, as init makes it.
  NotificationCenter::defaultCenter()->postNotification(name, shared_from_this(), system.userInfo);
}

void KVTx_VKCKeyboardWatcher::updateKeyboardOffsetWithKeyboardUserInfo(
    const platform::foundation::Dictionary& userInfo) {
  const auto* value = Find(userInfo, platform::uikit::kKeyboardFrameEndUserInfoKey);
  const auto end =
      value != nullptr ? platform::uikit::KeyboardFrameFromValue(*value) : std::nullopt;
  if (!end || IsEmpty(*end)) {
    keyboardFrame = {};
    return;
  }
  Rect window{};
  // Without a key window the rectangle stays zero, its bottom is 0, and a keyboard lower on the
  // screen passes the test below.
  if (auto key = platform::uikit::Window::keyWindow()) window = key->bounds();
  const auto screen_size = platform::uikit::Screen::mainScreen().bounds();
  const Rect screen{{0, 0}, {screen_size.width, screen_size.height}};
  // A floating keyboard, or one that ends above the window's bottom, covers nothing we avoid.
  if (window.origin.y + window.size.height > end->origin.y + end->size.height) {
    keyboardFrame = {};
    return;
  }
  // Cuts off what lies below the screen: on a screen 800 high, a frame from 500 to 820 leaves a
  // height of 300.
  keyboardFrame = Intersection(screen, *end);
}

double KVTx_VKCKeyboardWatcher::animationDurationFromKeyboardNotification(
    const Notification& notification) {
  if (!IsWatcherNotification(notification.name)) return 0;
  const auto* value =
      Find(notification.userInfo, platform::uikit::kKeyboardAnimationDurationUserInfoKey);
  if (value == nullptr) return 0;
  // Only a value stored as a double is read; an infinite or NaN one would spoil an animation's
  // timing, so it gives 0.
  if (const double* d = value->getIf<double>(); d != nullptr && std::isfinite(*d)) return *d;
  return 0;
}

unsigned KVTx_VKCKeyboardWatcher::animationCurveOptionFromKeyboardNotification(
    const Notification& notification) {
  if (!IsWatcherNotification(notification.name)) return 0;
  const auto* value =
      Find(notification.userInfo, platform::uikit::kKeyboardAnimationCurveUserInfoKey);
  if (value == nullptr) return 0;
  int64_t curve = -1;
  if (const int64_t* i = value->getIf<int64_t>()) curve = *i;
  // The number may be stored signed or unsigned. The unsigned one is compared before the cast, so
  // a huge value cannot turn into a small or negative curve.
  if (const uint64_t* u = value->getIf<uint64_t>(); u != nullptr && *u <= 3)
    curve = static_cast<int64_t>(*u);
  // Curve 2 gives 2 << 16 = 131072; the initial -1, 0 and anything above 3 give 0.
  return curve >= 1 && curve <= 3 ? static_cast<unsigned>(curve) << 16 : 0;
}

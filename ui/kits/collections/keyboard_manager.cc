/*
 * Keeps the focused part of a scroll view above the keyboard. Every keyboard notification is
 * deferred to the main run loop, where only the newest one is acted on. That update animates
 * either an adjustment of the bottom insets and offset or, when no keyboard is visible, their
 * restoration. The manager records how much it has added itself, so it can correct or undo its own
 * share without touching insets set by others. A table keyed by scroll view owns the managers, and
 * replacing or removing one releases it, with its destructor undoing the changes.
 */
#include "ui/kits/collections/keyboard_manager.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/window.h"
#include "ui/design/keyboard_watcher.h"
#include "ui/kits/animation/animation_curves.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::foundation::Dictionary;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::uikit::EdgeInsets;
using platform::uikit::ScrollView;
using platform::uikit::View;

namespace {

constexpr double kDefaultPadding = 10;

// Accepts a number stored as a double or as a signed or unsigned integer. A missing key or another
// type counts as 0, which for the duration means a change without animation.
double NumberFrom(const Dictionary& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return 0;
  if (const double* d = it->second.getIf<double>()) return *d;
  if (const int64_t* i = it->second.getIf<int64_t>()) return static_cast<double>(*i);
  if (const uint64_t* u = it->second.getIf<uint64_t>()) return static_cast<double>(*u);
  return 0;
}

Rect Intersection(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.origin.x, b.origin.x);
  const double y0 = std::max(a.origin.y, b.origin.y);
  const double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  // Rectangles that merely touch pass this test and give a zero-sized overlap at the shared edge.
  // Separate ones give an empty rectangle at the origin.
  if (x1 < x0 || y1 < y0) return {};
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// The managers attached to scroll views, as values the scroll views own.
struct Attachment {
  // Tells whether the scroll view behind the raw key still exists, which the address alone cannot
  // show.
  std::weak_ptr<const View> scroll_view;
  std::shared_ptr<KVTx_TQFScrollViewKeyboardManager> manager;
};
std::unordered_map<const ScrollView*, Attachment>& Attachments() {
  // Allocated once and never freed, so the table is still usable while other static objects are
  // destroyed at exit.
  static auto* attachments = new std::unordered_map<const ScrollView*, Attachment>();
  // Entries of scroll views that are gone go with them; their addresses may be reused.
  std::erase_if(*attachments, [](const auto& entry) { return entry.second.scroll_view.expired(); });
  return *attachments;
}

}  // namespace

std::shared_ptr<KVTx_TQFScrollViewKeyboardManager>
KVTx_TQFScrollViewKeyboardManager::initWithScrollView(
    const std::shared_ptr<ScrollView>& scroll_view) {
  auto manager = std::make_shared<KVTx_TQFScrollViewKeyboardManager>();
  manager->scroll_view_ = scroll_view;
  manager->watcher_ = KVTx_VKCKeyboardWatcher::sharedKeyboardWatcher();
  // The notification center keeps the handlers, so they hold the manager weakly. A strong capture
  // would keep it alive and its destructor, which removes them, would never run.
  std::weak_ptr<KVTx_TQFScrollViewKeyboardManager> weak = manager;
  auto center = NotificationCenter::defaultCenter();
  using Handler = void (KVTx_TQFScrollViewKeyboardManager::*)(const Notification&);
  const std::pair<const char*, Handler> handlers[] = {
      {KVTx_VKCKeyboardWatcherKeyboardWillShowNotification,
       &KVTx_TQFScrollViewKeyboardManager::keyboardWillShow},
      {KVTx_VKCKeyboardWatcherKeyboardWillHideNotification,
       &KVTx_TQFScrollViewKeyboardManager::keyboardWillBeHidden},
      {KVTx_VKCKeyboardWatcherKeyboardWillChangeFrameNotification,
       &KVTx_TQFScrollViewKeyboardManager::keyboardWillChangeFrame}};
  for (const auto& [name, handler] : handlers) {
    manager->tokens_.push_back(
        center->addObserver(name, nullptr, [weak, handler](const Notification& n) {
          if (auto self = weak.lock()) ((*self).*handler)(n);
        }));
  }
  return manager;
}

void KVTx_TQFScrollViewKeyboardManager::keyboardWillShow(const Notification& notification) {
  updateScrollViewPositionWithKeyboardUserInfo(notification.userInfo);
}

void KVTx_TQFScrollViewKeyboardManager::keyboardWillBeHidden(const Notification& notification) {
  updateScrollViewPositionWithKeyboardUserInfo(notification.userInfo);
}

void KVTx_TQFScrollViewKeyboardManager::keyboardWillChangeFrame(const Notification& notification) {
  updateScrollViewPositionWithKeyboardUserInfo(notification.userInfo);
}

// Observers go first, then the scroll view gets back the inset and offset this manager added.
// Releasing the last reference is therefore all that is needed to stop.
KVTx_TQFScrollViewKeyboardManager::~KVTx_TQFScrollViewKeyboardManager() {
  auto center = NotificationCenter::defaultCenter();
  for (const auto& token : tokens_) center->removeObserver(token);
  restoreFromDeltas();
}

std::shared_ptr<View> KVTx_TQFScrollViewKeyboardManager::viewToScroll() {
  auto scroll_view = scrollView();
  if (scroll_view == nullptr) return nullptr;
  if (auto delegate = delegate_.lock()) {
    // An empty answer falls through to the first responder. An answer that holds a null view is
    // returned as it is and means there is no target.
    if (auto answer = delegate->keyboardManagerTargetViewForScrollView(*scroll_view)) {
      return *answer;
    }
  }
  return KVTx_tqf_findFirstResponder(scroll_view);
}

double KVTx_TQFScrollViewKeyboardManager::targetOffset() {
  auto scroll_view = scrollView();
  auto delegate = delegate_.lock();
  if (scroll_view != nullptr && delegate != nullptr) {
    // A padding of 0 from the delegate is a real answer and is used. Only an empty one leads to
    // the default.
    if (auto answer = delegate->keyboardManagerTargetViewPaddingForScrollView(*scroll_view)) {
      return *answer;
    }
  }
  return kDefaultPadding;
}

void KVTx_TQFScrollViewKeyboardManager::updateScrollViewPositionWithKeyboardUserInfo(
    const Dictionary& info) {
  // Several notifications can arrive for one keyboard change. If two of them take numbers 5 and 6
  // before the run loop turns, the block with 5 finds the counter at 6 and returns, so only the
  // last one moves the view.
  const uint64_t generation = ++update_generation_;
  std::weak_ptr<KVTx_TQFScrollViewKeyboardManager> weak = weak_from_this();
  // The user info is captured by value because the notification may be gone by the time the block
  // runs.
  platform::foundation::RunLoop::main()->perform([weak, generation, info] {
    auto self = weak.lock();
    if (self == nullptr || self->update_generation_ != generation) return;
    self->delayedUpdateScrollViewPositionWithKeyboardUserInfo(info);
  });
}

void KVTx_TQFScrollViewKeyboardManager::delayedUpdateScrollViewPositionWithKeyboardUserInfo(
    const Dictionary& info) {
  auto scroll_view = scrollView();
  if (scroll_view == nullptr || scroll_view->window() == nullptr) return;
  const double duration =
      static_cast<float>(NumberFrom(info, platform::uikit::kKeyboardAnimationDurationUserInfoKey));
  const auto curve =
      static_cast<uint64_t>(NumberFrom(info, platform::uikit::kKeyboardAnimationCurveUserInfoKey));
  // Starting from the current state lets an update take over from one still in progress without a
  // jump.
  const uint64_t options = KVTx_TQFAnimationOptionsFromAnimationCurve(curve) |
                           platform::uikit::kViewAnimationOptionBeginFromCurrentState;
  // The height comes from the watcher at this moment. The notification supplies only the duration
  // and the curve.
  const double height = watcher_->visibleKeyboardHeight();
  View::animateWithDuration(
      duration, 0, static_cast<uint32_t>(options),
      [&] {
        if (height > 0) {
          delayedUpdateScrollViewPosition();
        } else {
          restoreFromDeltas();
        }
      },
      nullptr);
}

Rect KVTx_TQFScrollViewKeyboardManager::keyboardFrameForWindow(
    const platform::uikit::Window& window, double keyboard_height) {
  // Every supported system reports window bounds in the current orientation: no swap.
  const platform::coregraphics::Size size = window.bounds().size;
  // The keyboard is taken to span the window's full width at its bottom. In a 320 by 480 window a
  // height of 216 gives y = 264.
  return {{0, size.height - keyboard_height}, {size.width, keyboard_height}};
}

void KVTx_TQFScrollViewKeyboardManager::delayedUpdateScrollViewPosition() {
  auto scroll_view = scrollView();
  if (scroll_view == nullptr) return;
  auto window = scroll_view->window();
  if (window == nullptr) return;
  auto superview = scroll_view->superview();
  // A view's frame is in its superview's coordinates, so the superview converts it to the window,
  // where the keyboard rectangle is measured.
  const Rect frame = superview != nullptr
                         ? superview->convertRectToView(scroll_view->frame(), window.get())
                         : scroll_view->frame();
  const double k = watcher_->visibleKeyboardHeight();
  const Rect keyboard = keyboardFrameForWindow(*window, k);
  // Nothing is covered if the scroll view starts below the keyboard's top edge. The recorded
  // deltas are left as they are.
  if (frame.origin.y > keyboard.origin.y || k == 0) return;

  const Rect covered = Intersection(frame, keyboard);
  const double covered_height = covered.size.height;
  // Only the change since the last update is applied. A first keyboard of 216 adds 216. If it
  // grows to 252, another 36 is added, and if it shrinks, d is negative. The total must be stored
  // after this subtraction.
  const double d = covered_height - inset_bottom_delta_;
  inset_bottom_delta_ = covered_height;

  const Point offset = scroll_view->contentOffset();
  double y = offset.y;
  EdgeInsets inset = scroll_view->contentInset();
  inset.bottom += d;
  scroll_view->setContentInset(inset);
  EdgeInsets indicators = scroll_view->verticalScrollIndicatorInsets();
  indicators.bottom += d;
  scroll_view->setScrollIndicatorInsets(indicators);

  if (auto target = viewToScroll()) {
    // Both the target and the covered part are measured from the scroll view's visible top.
    Rect r = target->convertRectToView(target->bounds(), scroll_view.get());
    // Conversion into a scroll view gives content coordinates, so subtracting the offset yields
    // the position on screen.
    r.origin.y -= y;
    const double covered_top = scroll_view->convertRectFromView(covered, window.get()).origin.y - y;
    const double p = targetOffset();
    // Take a 480-point view at the window's top with offset 0, a keyboard of 216 and padding 10,
    // so covered_top is 264. A 40-point target at 300 ends at 350 with padding and must move.
    // Available is 254, so y grows by 300 - (254 - 40) = 86, and the target now ends at 254. A
    // target at 100 would end at 150 and stay put.
    if (r.origin.y + r.size.height + p > covered_top) {
      const double available = frame.size.height - covered_height - p;
      if (r.size.height < available) {
        y += r.origin.y - (available - r.size.height);  // the bottom ends p above the keyboard
      } else {
        y += r.origin.y;  // too tall: the top at the visible top
      }
    }
  } else {
    // Without a target the content moves with the keyboard's edge, so what was just above the
    // covered part remains visible.
    y += d;
  }
  // Accumulates over successive updates, so a single restore can undo all of them.
  offset_y_delta_ += y - scroll_view->contentOffset().y;
  scroll_view->setContentOffset({offset.x, y});
  // Read back from the scroll view rather than taken from y, because restoreFromDeltas tests for
  // exact equality with the offset the view reports.
  modified_offset_y_ = scroll_view->contentOffset().y;
}

void KVTx_TQFScrollViewKeyboardManager::restoreFromDeltas() {
  auto scroll_view = scrollView();
  if (scroll_view == nullptr) return;
  EdgeInsets inset = scroll_view->contentInset();
  inset.bottom -= inset_bottom_delta_;
  scroll_view->setContentInset(inset);
  EdgeInsets indicators = scroll_view->verticalScrollIndicatorInsets();
  indicators.bottom -= inset_bottom_delta_;
  scroll_view->setScrollIndicatorInsets(indicators);
  // An offset the user changed since stays where the user put it.
  const Point offset = scroll_view->contentOffset();
  // If the offset went from 0 to 86 and is still 86, it returns to 0.
  if (offset.y == modified_offset_y_) {
    scroll_view->setContentOffset({offset.x, offset.y - offset_y_delta_});
  }
  // Zeroed so that a second restore, such as the one in the destructor after the keyboard has
  // already hidden, subtracts nothing.
  inset_bottom_delta_ = 0;
  offset_y_delta_ = 0;
}

void KVTx_tqf_startHandlingKeyboardEventsWithDelegate(
    const std::shared_ptr<ScrollView>& scroll_view,
    std::weak_ptr<KVTx_TQFScrollViewKeyboardManagerDelegate> delegate) {
  if (scroll_view == nullptr) return;
  // Starting again on the same scroll view replaces the earlier manager. The new one begins with
  // zero deltas, so it takes on none of the old one's adjustments.
  auto manager = KVTx_TQFScrollViewKeyboardManager::initWithScrollView(scroll_view);
  manager->setDelegate(std::move(delegate));
  KVTx_tqf_setKeyboardManager(*scroll_view, std::move(manager));
}

void KVTx_tqf_stopHandlingKeyboardEvents(ScrollView& scroll_view) {
  // Drops the table's reference. If no one else holds the manager, its destructor restores the
  // scroll view right here.
  KVTx_tqf_setKeyboardManager(scroll_view, nullptr);
}

std::shared_ptr<KVTx_TQFScrollViewKeyboardManager>
KVTx_tqf_keyboardManager(const ScrollView& scroll_view) {
  auto& attachments = Attachments();
  auto it = attachments.find(&scroll_view);
  return it != attachments.end() ? it->second.manager : nullptr;
}

void KVTx_tqf_setKeyboardManager(const ScrollView& scroll_view,
                                 std::shared_ptr<KVTx_TQFScrollViewKeyboardManager> manager) {
  auto& attachments = Attachments();
  // Released outside the table: the old manager's release changes the scroll view.
  std::shared_ptr<KVTx_TQFScrollViewKeyboardManager> old;
  auto it = attachments.find(&scroll_view);
  if (it != attachments.end()) {
    // Moved out before the erase, so the destructor does not run in the middle of changing the
    // table.
    old = std::move(it->second.manager);
    attachments.erase(it);
  }
  if (manager != nullptr) {
    // The scroll view must be owned by a shared_ptr. Otherwise the weak pointer is empty, counts
    // as expired and the entry is dropped at the next call to Attachments.
    attachments[&scroll_view] = {scroll_view.weak_from_this(), std::move(manager)};
  }
  old.reset();
}

std::shared_ptr<View> KVTx_tqf_firstResponder() {
  return platform::uikit::CurrentFirstResponder();
}

// Starts from the current first responder and checks whether it is the view or lies inside it, so
// no subtree is searched. Focus elsewhere gives null, which keeps a field outside the scroll view
// from becoming its target.
std::shared_ptr<View> KVTx_tqf_findFirstResponder(const std::shared_ptr<View>& view) {
  if (view == nullptr) return nullptr;
  auto responder = platform::uikit::CurrentFirstResponder();
  if (responder == nullptr) return nullptr;
  if (responder == view || responder->isDescendantOfView(view.get())) return responder;
  return nullptr;
}

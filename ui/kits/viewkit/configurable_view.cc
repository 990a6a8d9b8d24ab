/*
 * Lets outside functions supply a view's behaviour and postpones blocks to the main run loop. A
 * view registers for screen-reader changes when constructed and keeps the registration in a member
 * whose deleter ends it. A deferred update and its run-loop observer own each other from
 * schedule() until cancel(), so the update outlives a caller that drops it. The observer firing
 * and a direct execute() take the same route: run the block if still pending, then cancel, which
 * breaks that ownership cycle.
 */
#include "ui/kits/viewkit/configurable_view.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/accessibility.h"

#include <cinttypes>
#include <cstdio>

namespace {

using platform::foundation::NotificationCenter;
using platform::foundation::RunLoop;
using platform::foundation::RunLoopObserver;

class ZJCSConcreteDeferredViewUpdate final
    : public ZJCSDeferredViewUpdate,
      public std::enable_shared_from_this<ZJCSConcreteDeferredViewUpdate> {
 public:
  ZJCSConcreteDeferredViewUpdate(std::function<void()> block, std::string file, int64_t line)
      : block_(std::move(block)), file_(std::move(file)), line_(line) {}
  ~ZJCSConcreteDeferredViewUpdate() override { cancel(); }

  // Needs an update already owned by a shared_ptr, since shared_from_this() throws otherwise; the
  // constructor therefore cannot do this itself.
  void schedule() {
    // The observer holds the update, so it lives until it fires or is cancelled.
    auto self = shared_from_this();
    observer_ = std::make_shared<RunLoopObserver>(
        platform::foundation::kRunLoopBeforeSources | platform::foundation::kRunLoopBeforeWaiting,
        false, 0, [self](RunLoopObserver&, uint32_t) { self->execute(); });
    RunLoop::main()->addObserver(observer_);
  }

  void execute() override {
    // Still pending while the observer's handler runs: the block runs once, then the update
    // cancels itself.
    if (pending() && block_) {
      // Runs a copy, because the block may call cancel(), which empties block_ while the function
      // is still executing.
      std::function<void()> block = block_;
      block();
    }
    cancel();
  }

  void cancel() override {
    if (observer_ != nullptr) {
      observer_->invalidate();
      RunLoop::main()->removeObserver(observer_.get());
      observer_ = nullptr;
    }
    // Also releases whatever the block captured, even when no observer was attached.
    block_ = nullptr;
  }

  bool pending() const override {
    // A non-repeating observer is invalidated as it fires; the update counts as pending
    // until its own handler has finished.
    return observer_ != nullptr;
  }

  std::string description() const override {
    char head[128];
    std::snprintf(
        head, sizeof(head), "<ZJCSConcreteDeferredViewUpdate: %p> {block: %s, pending: %s",
        static_cast<const void*>(this), block_ ? "<block>" : "(null)", pending() ? "YES" : "NO");
    std::string text = head;
    // Appended outside the fixed buffer, so a long path is not cut off. With "view.cc" and 12 the
    // text ends in "callSite: view.cc:12}".
    if (!file_.empty() && line_ >= 0) {
      text += ", callSite: " + file_ + ":" + std::to_string(line_);
    }
    return text + "}";
  }

 private:
  std::function<void()> block_;
  const std::string file_;
  const int64_t line_;
  std::shared_ptr<RunLoopObserver> observer_;
};

}  // namespace

std::shared_ptr<ZJCSConfigurableView>
ZJCSConfigurableView::initWithFrame(const platform::coregraphics::Rect& frame) {
  return std::make_shared<ZJCSConfigurableView>(frame);
}

ZJCSConfigurableView::ZJCSConfigurableView(const platform::coregraphics::Rect& frame)
    : View(frame) {
  // The registration is held as a shared_ptr built from nullptr with a deleter; the deleter still
  // runs when the last owner goes, although there is no object.
  auto center = NotificationCenter::defaultCenter();
  const NotificationCenter::Token token = center->addObserver(
      platform::uikit::kAccessibilityVoiceOverStatusDidChangeNotification, nullptr,
      [this](const platform::foundation::Notification&) { voiceOverStatusChanged(); });
  // Removed with the view: the observer captures the view without owning it.
  voiceOverObservation_ =
      std::shared_ptr<void>(nullptr, [center, token](void*) { center->removeObserver(token); });
}

ZJCSConfigurableView::~ZJCSConfigurableView() {
  // Ends the registration before any member is destroyed, so no notification reaches handlers that
  // are already gone.
  voiceOverObservation_.reset();
}

void ZJCSConfigurableView::drawRect(const platform::coregraphics::Rect& rect,
                                    platform::coregraphics::BitmapContext& context) {
  (void)context;
  if (drawRectFunction != nullptr) drawRectFunction(*this, rect);
}

void ZJCSConfigurableView::layoutSubviews() {
  View::layoutSubviews();
  // Runs after the base layout, so the function has the last word.
  if (layoutSubviewsFunction != nullptr) layoutSubviewsFunction(*this);
}

platform::coregraphics::Size ZJCSConfigurableView::sizeThatFits(platform::coregraphics::Size size) {
  // A handler replaces the base answer entirely; the two are not combined.
  if (sizeThatFitsHandler) return sizeThatFitsHandler(*this, size);
  return View::sizeThatFits(size);
}

void ZJCSConfigurableView::voiceOverStatusChanged() {
  if (voiceOverStatusDidChangeHandler) voiceOverStatusDidChangeHandler(*this);
}

std::shared_ptr<ZJCSDeferredViewUpdate>
ZJCSScheduleDeferredViewUpdateInternal(std::function<void()> block, std::string callingFile,
                                       int64_t callingLineNumber) {
  auto update = std::make_shared<ZJCSConcreteDeferredViewUpdate>(
      std::move(block), std::move(callingFile), callingLineNumber);
  update->schedule();
  return update;
}

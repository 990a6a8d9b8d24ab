#include "ui/kits/collections/editing_controller.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/quartzcore/display_link.h"
#include "platform/uikit/view.h"
#include "ui/kits/collections/collection_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::coregraphics::AffineTransform;
using platform::coregraphics::Point;

namespace {

// The fling momentum: the release velocity times this, in single precision.
constexpr double kMomentumFactor = 0.05f;
constexpr double kSwipePivot = 400;
constexpr double kMaximumTilt = std::numbers::pi / 6;
constexpr double kSwipeShiftFactor = 0.5669872981077806;  // 1 − √3/4
constexpr double kAutoscrollDuration = 0.3;

AffineTransform Translation(double x, double y) {
  return {1, 0, 0, 1, x, y};
}

}  // namespace

std::shared_ptr<KVTx_WDZCollectionViewEditingController>
KVTx_WDZCollectionViewEditingController::initWithCollectionView(
    const std::shared_ptr<WDZCollectionView>& view,
    const std::shared_ptr<KVTx_WDZCollectionViewModel>& model) {
  auto controller = std::make_shared<KVTx_WDZCollectionViewEditingController>();
  controller->view_ = view;
  controller->model_ = model;
  return controller;
}

KVTx_WDZCollectionViewEditingController::~KVTx_WDZCollectionViewEditingController() {
  if (autoscroll_timer_ != nullptr) autoscroll_timer_->invalidate();
}

double KVTx_WDZCollectionViewEditingController::distanceThresholdForDismissal() const {
  auto view = view_.lock();
  return view != nullptr ? view->bounds().size.width / 2 : 0;
}

AffineTransform
KVTx_WDZCollectionViewEditingController::transformItemDismissalToTranslationX(double x) const {
  auto view = view_.lock();
  const double width = view != nullptr ? view->bounds().size.width : 0;
  double shift = kSwipeShiftFactor * x;
  shift = x > 0 ? std::max(shift, kWDZSwipeDeadZone) : std::min(shift, -kWDZSwipeDeadZone);
  const double angle = width > 0 ? (x > 0 ? kMaximumTilt : -kMaximumTilt) *
                                       (std::fabs(x) - kWDZSwipeDeadZone) / width
                                 : 0;
  // The item tilts about a pivot below its centre while moving sideways.
  return Translation(0, -kSwipePivot)
      .concat(AffineTransform::rotation(angle))
      .concat(Translation(shift, kSwipePivot));
}

double KVTx_WDZCollectionViewEditingController::dismissalAlphaForTranslationX(double x) const {
  const double span = distanceThresholdForDismissal() - kWDZSwipeDeadZone;
  double ratio = span > 0 ? std::fabs(std::fabs(x) - kWDZSwipeDeadZone) / span : 1;
  ratio = std::min(ratio, 1.0);
  return 0.5 + 0.5 * (1 - ratio);
}

std::optional<double>
KVTx_WDZCollectionViewEditingController::finalTranslationForRelease(double translation_x,
                                                                    double velocity_x) const {
  const double flung = translation_x + velocity_x * kMomentumFactor;
  if (!(std::fabs(flung) > distanceThresholdForDismissal())) return std::nullopt;
  auto view = view_.lock();
  const double width = view != nullptr ? view->bounds().size.width : 0;
  return std::copysign(std::max(std::fabs(flung), width), flung);
}

void KVTx_WDZCollectionViewEditingController::applySwipeTranslationX(double x) {
  if (snapshot_ == nullptr) return;
  if (std::fabs(x) > kWDZSwipeDeadZone) {
    snapshot_->setTransform(transformItemDismissalToTranslationX(x));
    snapshot_->setAlpha(dismissalAlphaForTranslationX(x));
  } else {
    snapshot_->setTransform(Translation(x, 0));
    snapshot_->setAlpha(1);
  }
}

bool KVTx_WDZCollectionViewEditingController::touchGrabsHandle(const platform::uikit::View& handle,
                                                               Point point) {
  const auto b = handle.bounds();
  return point.x >= b.origin.x - kWDZGrabHandleSlop &&
         point.x < b.origin.x + b.size.width + kWDZGrabHandleSlop &&
         point.y >= b.origin.y - kWDZGrabHandleSlop &&
         point.y < b.origin.y + b.size.height + kWDZGrabHandleSlop;
}

void KVTx_WDZCollectionViewEditingController::updateAutoscrollForLocationY(double y) {
  auto view = view_.lock();
  if (view == nullptr) return;
  const auto bounds = view->bounds();
  if (y < bounds.origin.y + kWDZAutoscrollZone) {
    startAutoscroll(kWDZAutoscrollUp);
  } else if (y > bounds.origin.y + bounds.size.height - kWDZAutoscrollZone) {
    startAutoscroll(kWDZAutoscrollDown);
  } else {
    stopAutoscroll();
  }
}

void KVTx_WDZCollectionViewEditingController::startAutoscroll(int64_t direction) {
  stopAutoscroll();
  std::weak_ptr<KVTx_WDZCollectionViewEditingController> weak = weak_from_this();
  autoscroll_timer_ = platform::quartzcore::DisplayLink::displayLinkWithCallback(
      [weak](platform::quartzcore::DisplayLink&) {
        if (auto self = weak.lock()) self->autoscroll();
      });
  autoscroll_timer_->addToRunLoop(platform::foundation::RunLoop::main(),
                                  platform::foundation::kDefaultRunLoopMode);
  direction_ = direction;
}

void KVTx_WDZCollectionViewEditingController::stopAutoscroll() {
  if (autoscroll_timer_ != nullptr) autoscroll_timer_->invalidate();
  autoscroll_timer_ = nullptr;
  direction_ = kWDZAutoscrollNone;
}

void KVTx_WDZCollectionViewEditingController::autoscroll() {
  auto view = view_.lock();
  if (view == nullptr) return;
  const Point offset = view->contentOffset();
  const bool down = direction_ == kWDZAutoscrollDown;
  const double step = down ? kWDZAutoscrollStep : -kWDZAutoscrollStep;
  if (!down && offset.y <= 0) return;
  if (down && offset.y >= view->contentSize().height - view->bounds().size.height) return;
  AffineTransform moved = snapshot_ != nullptr ? snapshot_->transform() : AffineTransform();
  moved.ty += step;
  // The snapshot keeps its place under the finger while the content moves.
  platform::uikit::View::animateWithDuration(
      kAutoscrollDuration, 0, platform::uikit::kViewAnimationOptionBeginFromCurrentState,
      [&] {
        view->setContentOffset({offset.x, std::max(offset.y + step, 0.0)});
        if (snapshot_ != nullptr) snapshot_->setTransform(moved);
      },
      nullptr);
}

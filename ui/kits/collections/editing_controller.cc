/*
 * Lets the user reorder items of a collection view and swipe items or whole sections away. A long
 * press, or a short press on a reorder handle, grabs an item by setting reorderable_cell_; a pan
 * then drags that item, or swipes when nothing is grabbed. In both cases a snapshot moves in place
 * of the real cells, while the model is asked for permission and told of the start and the
 * outcome. Drags and swipes both finish in restoreEditingItem, which drops the snapshot and clears
 * the state the next gesture depends on. The view and the model are held weakly, so methods lock
 * them first.
 */
#include "ui/kits/collections/editing_controller.h"

#include "platform/coregraphics/path.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/display_link.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/collection_view_layout.h"
#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/view.h"
#include "ui/kits/animation/animation_curves.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/style_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::coregraphics::AffineTransform;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::uikit::GestureRecognizerState;
using platform::uikit::IndexPath;
using platform::uikit::View;

namespace {

// The fling momentum: the release velocity times this, in single precision.
constexpr double kMomentumFactor = 0.05f;
// Distance from the item's centre down to the point it tilts about. The tilt alone therefore
// carries the centre sideways by 400 times the sine of the angle, which is 200 at 30 degrees.
constexpr double kSwipePivot = 400;
// Thirty degrees, reached when the swipe is one view width past the dead zone; a longer
// translation tilts further.
constexpr double kMaximumTilt = std::numbers::pi / 6;
constexpr double kSwipeShiftFactor = 0.5669872981077806;  // 1 − √3/4
constexpr double kAutoscrollDuration = 0.3;
constexpr double kDropDuration = 0.3;
constexpr double kDismissDuration = 0.3;
constexpr double kSpringBackDuration = 0.2;
constexpr double kShortPressDuration = 0.1;
constexpr double kGrowDuration = 0.135;
constexpr double kShrinkDuration = 0.165;
constexpr uint64_t kGrowCurve = 2;
constexpr uint64_t kShrinkCurve = 0;

// The right and bottom edges are outside, so a point on the edge shared by two stacked frames
// belongs to one of them: with frames covering 0 to 44 and 44 to 88, y = 44 is in the second.
bool Contains(const Rect& r, Point p) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

// Written as "not greater than zero" so that a size that is not a number counts as empty, along
// with zero and negative ones.
bool IsEmpty(const Rect& r) {
  return !(r.size.width > 0) || !(r.size.height > 0);
}

// An empty rectangle would still stretch the result to its origin, so callers leave those out.
// Frames of 320 by 44 at y = 0 and 320 by 50 at y = 44 give 320 by 94.
Rect Union(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.origin.x, b.origin.x);
  const double y0 = std::min(a.origin.y, b.origin.y);
  const double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// The spring-back group tells the controller when it stops. The layer holds its animations'
// delegates strongly and the controller holds the snapshot, so the delegate only points back.
class SpringBackDelegate final : public platform::quartzcore::AnimationDelegate {
 public:
  explicit SpringBackDelegate(std::weak_ptr<KVTx_WDZCollectionViewEditingController> controller)
      : controller_(std::move(controller)) {}
  // The finished flag is ignored: an interrupted spring-back must clean up just like a completed
  // one, or the snapshot would stay on screen.
  void animationDidStop(const platform::quartzcore::Animation&, bool) override {
    if (auto controller = controller_.lock()) controller->cancelPanningItem();
  }

 private:
  std::weak_ptr<KVTx_WDZCollectionViewEditingController> controller_;
};

AffineTransform Translation(double x, double y) {
  return {1, 0, 0, 1, x, y};
}

}  // namespace

// Builds the controller and attaches its recognizers. It has to live in a shared_ptr, because the
// callbacks and animations take weak references to it. Without a view the recognizers are made but
// attached to nothing.
std::shared_ptr<KVTx_WDZCollectionViewEditingController>
KVTx_WDZCollectionViewEditingController::initWithCollectionView(
    const std::shared_ptr<WDZCollectionView>& view,
    const std::shared_ptr<KVTx_WDZCollectionViewModel>& model) {
  auto controller = std::make_shared<KVTx_WDZCollectionViewEditingController>();
  controller->view_ = view;
  controller->model_ = model;
  std::weak_ptr<KVTx_WDZCollectionViewEditingController> weak = controller;
  // Turns a member function into a recognizer callback. The controller owns the recognizers, so a
  // strong reference here would form a cycle and keep it alive for good.
  auto action = [weak](void (KVTx_WDZCollectionViewEditingController::*handler)(
                    platform::uikit::GestureRecognizer&)) {
    return [weak, handler](platform::uikit::GestureRecognizer& recognizer) {
      if (auto self = weak.lock()) ((*self).*handler)(recognizer);
    };
  };
  controller->long_press_ = std::make_shared<platform::uikit::LongPressGestureRecognizer>(
      action(&KVTx_WDZCollectionViewEditingController::handleLongPressGesture));
  controller->short_press_ = std::make_shared<platform::uikit::LongPressGestureRecognizer>(
      action(&KVTx_WDZCollectionViewEditingController::handleShortPressGesture));
  controller->short_press_->setMinimumPressDuration(kShortPressDuration);
  // The short press waits until the long press has failed, so one touch is not grabbed by both.
  controller->short_press_->requireGestureRecognizerToFail(controller->long_press_);
  controller->pan_ = std::make_shared<platform::uikit::PanGestureRecognizer>(
      action(&KVTx_WDZCollectionViewEditingController::handlePanGesture));
  if (view != nullptr) {
    for (const std::shared_ptr<GestureRecognizer>& recognizer :
         {std::static_pointer_cast<GestureRecognizer>(controller->long_press_),
          std::static_pointer_cast<GestureRecognizer>(controller->short_press_),
          std::static_pointer_cast<GestureRecognizer>(controller->pan_)}) {
      recognizer->setDelegate(controller);
      view->addGestureRecognizer(recognizer);
    }
  }
  return controller;
}

// The view keeps its recognizers too, so they could outlive the controller; they are taken off the
// view and lose their delegate here. The display link is held by the run loop and has to be
// invalidated explicitly. The recognizers are null if the controller was constructed without
// initWithCollectionView.
KVTx_WDZCollectionViewEditingController::~KVTx_WDZCollectionViewEditingController() {
  if (autoscroll_timer_ != nullptr) autoscroll_timer_->invalidate();
  auto view = view_.lock();
  for (const std::shared_ptr<GestureRecognizer>& recognizer :
       {std::static_pointer_cast<GestureRecognizer>(long_press_),
        std::static_pointer_cast<GestureRecognizer>(short_press_),
        std::static_pointer_cast<GestureRecognizer>(pan_)}) {
    if (recognizer == nullptr) continue;
    recognizer->setDelegate({});
    if (view != nullptr) view->removeGestureRecognizer(recognizer);
  }
}

// Switches editing on or off. The will-notice goes out at once, the did-notice when the
// transaction's animations have ended. The flag is stored even if the view is gone.
void KVTx_WDZCollectionViewEditingController::setEditing(bool editing, bool animated) {
  editing_ = editing;
  auto view = view_.lock();
  auto model = model_.lock();
  if (view == nullptr) return;
  view->setAllowsMultipleSelectionDuringEditing(editing);
  // Selections are dropped in both directions, so what was picked in one mode does not carry over
  // into the other.
  for (const IndexPath& selected : view->indexPathsForSelectedItems()) {
    view->deselectItemAtIndexPath(selected);
  }
  std::weak_ptr<WDZCollectionView> weak_view = view;
  std::weak_ptr<KVTx_WDZCollectionViewModel> weak_model = model;
  const auto& style = view->styleController();
  platform::quartzcore::Transaction::begin();
  if (editing) {
    if (model != nullptr) model->collectionViewWillBeginEditing(*view);
    // Set before the inlay is applied, because a transaction's completion block waits for the
    // animations added after it. It may run much later, hence the weak references.
    platform::quartzcore::Transaction::setCompletionBlock([weak_view, weak_model] {
      auto v = weak_view.lock();
      auto m = weak_model.lock();
      if (v != nullptr && m != nullptr) m->collectionViewDidBeginEditing(*v);
    });
    if (style != nullptr && style->inlaysItemWhenEditing()) {
      style->setAllowsItemInlay(true);
      style->setAllowsMultipleItemInlays(true);
      style->applyInlayToAllItemsAnimated(animated);
    }
  } else {
    if (model != nullptr) model->collectionViewWillEndEditing(*view);
    platform::quartzcore::Transaction::setCompletionBlock([weak_view, weak_model] {
      auto v = weak_view.lock();
      auto m = weak_model.lock();
      if (v != nullptr && m != nullptr) m->collectionViewDidEndEditing(*v);
    });
    // Unlike applying the inlay, removing it does not depend on inlaysItemWhenEditing, so items
    // inlaid before that setting changed are cleared too.
    if (style != nullptr) style->removeInlayFromAllItemsAnimated(animated);
  }
  platform::quartzcore::Transaction::commit();
}

// The long press needs editing; the pan also serves swipes and so begins outside editing when
// either kind is allowed. The short press is let through here and turned away in its own handler.
bool KVTx_WDZCollectionViewEditingController::gestureRecognizerShouldBegin(
    GestureRecognizer& recognizer) {
  auto view = view_.lock();
  if (view == nullptr) return false;
  if (&recognizer == long_press_.get()) return view->isEditing();
  if (&recognizer == pan_.get()) {
    return view->isEditing() || view->allowsSwipeToDismissItem() ||
           view->allowsSwipeToDismissSection();
  }
  return true;
}

// Makes other pans, such as the view's own scrolling pan, wait until this one fails. That is why a
// pan that turns out not to be a swipe must be given up promptly: scrolling is held back until
// then.
bool KVTx_WDZCollectionViewEditingController::shouldBeRequiredToFailByGestureRecognizer(
    GestureRecognizer& recognizer, GestureRecognizer& other) {
  return &recognizer == pan_.get() &&
         dynamic_cast<platform::uikit::PanGestureRecognizer*>(&other) != nullptr;
}

// Disabling a recognizer cancels the gesture in progress; enabling it again at once makes it ready
// for the next touch.
void KVTx_WDZCollectionViewEditingController::exitPanToDismissWithRecognizer(
    GestureRecognizer& recognizer) {
  recognizer.setEnabled(false);
  recognizer.setEnabled(true);
}

// Only the start and the end matter here, since the movement in between arrives through the pan. A
// press that hits no item leaves reorderable_cell_ empty, and nothing is grabbed.
void KVTx_WDZCollectionViewEditingController::handleLongPressGesture(
    GestureRecognizer& recognizer) {
  auto view = view_.lock();
  if (view == nullptr) return;
  switch (recognizer.state()) {
  case GestureRecognizerState::kBegan:
    initial_location_ = selected_location_ = recognizer.locationInView(view.get());
    reorderable_cell_ = view->indexPathForItemAtPoint(selected_location_);
    if (reorderable_cell_) handleGrabGestureStartedAtIndexPath(*reorderable_cell_);
    break;
  case GestureRecognizerState::kEnded:
  case GestureRecognizerState::kCancelled:
    handleGrabGestureEnded();
    break;
  default:
    break;
  }
}

// Like the long press, but grabs an item only by its reorder handle, so the rest of the cell stays
// free for other touches.
void KVTx_WDZCollectionViewEditingController::handleShortPressGesture(
    GestureRecognizer& recognizer) {
  auto view = view_.lock();
  if (view == nullptr) return;
  if (!view->isEditing()) {
    exitPanToDismissWithRecognizer(recognizer);
    return;
  }
  switch (recognizer.state()) {
  case GestureRecognizerState::kEnded:
  case GestureRecognizerState::kCancelled:
    handleGrabGestureEnded();
    break;
  case GestureRecognizerState::kBegan: {
    initial_location_ = selected_location_ = recognizer.locationInView(view.get());
    reorderable_cell_ = view->indexPathForItemAtPoint(selected_location_);
    std::shared_ptr<View> handle;
    if (reorderable_cell_) {
      auto cell = std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(
          view->cellForItemAtIndexPath(*reorderable_cell_));
      if (cell != nullptr) handle = reorderHandleOfCell(*cell);
    }
    // The location is taken again in the handle's own coordinates, because touchGrabsHandle
    // compares it with the handle's bounds.
    if (handle != nullptr && touchGrabsHandle(*handle, recognizer.locationInView(handle.get()))) {
      handleGrabGestureStartedAtIndexPath(*reorderable_cell_);
    } else {
      // Must be cleared: handlePanGesture would otherwise take the next pan for a drag of this
      // item, though it was never grabbed.
      reorderable_cell_.reset();
    }
    break;
  }
  default:
    break;
  }
}

// The cell's own handle comes before one supplied by its content view. Null means the short press
// cannot grab this cell.
std::shared_ptr<View> KVTx_WDZCollectionViewEditingController::reorderHandleOfCell(
    const KVTx_WDZCollectionViewCell& cell) {
  if (cell.editingReorderView() != nullptr) return cell.editingReorderView();
  if (auto* container = dynamic_cast<KVTx_WDZCustomEditingAccessoryViewContainer*>(
          cell.objectContentView().get())) {
    return container->customReorderView();
  }
  return nullptr;
}

// Asks the model for permission, then puts a snapshot over the item. A refusal clears
// reorderable_cell_, so the following pan is treated as a swipe and not as a drag.
void KVTx_WDZCollectionViewEditingController::handleGrabGestureStartedAtIndexPath(IndexPath p) {
  auto view = view_.lock();
  auto model = model_.lock();
  if (view == nullptr || model == nullptr || !model->canMoveItem(*view, p)) {
    reorderable_cell_.reset();
    return;
  }
  model->willBeginDraggingItem(*view, p);
  view->addSubview(snapshotWithIndexPath(p));
  // Works on snapshot_, so it has to follow snapshotWithIndexPath.
  applyLayerShadowing();
  // Keeps the view from scrolling under the drag; the completion of the drop turns scrolling on
  // again.
  view->setScrollEnabled(false);
}

// Autoscroll is stopped before the early return, so the timer ends even if nothing is grabbed. The
// snapshot then glides to the layout frame of reorderable_cell_, which by now is the last target
// the item moved to, or its old place if it never moved.
void KVTx_WDZCollectionViewEditingController::handleGrabGestureEnded() {
  stopAutoscroll();
  auto view = view_.lock();
  if (view == nullptr || !reorderable_cell_) return;
  const IndexPath p = *reorderable_cell_;
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes> attributes;
  if (const auto& layout = view->collectionViewLayout()) {
    attributes = layout->layoutAttributesForItemAtIndexPath(p);
  }
  std::weak_ptr<KVTx_WDZCollectionViewEditingController> weak = weak_from_this();
  View::animateWithDuration(
      kDropDuration, 0, platform::uikit::kViewAnimationOptionBeginFromCurrentState,
      [&] {
        if (snapshot_ != nullptr && attributes != nullptr) snapshot_->setFrame(attributes->frame);
      },
      [weak, p](bool) {
        // The notice and the cleanup wait for the drop to end. The path was copied beforehand, so
        // the notice does not depend on reorderable_cell_ still being set.
        auto self = weak.lock();
        if (self == nullptr) return;
        auto v = self->view_.lock();
        auto m = self->model_.lock();
        if (v != nullptr && m != nullptr) m->didEndDraggingItem(*v, p);
        self->restoreEditingItem();
        if (v != nullptr) v->setScrollEnabled(true);
      });
}

// A grabbed item is the sole thing that tells a drag from a swipe, which is why failed grabs must
// reset reorderable_cell_.
void KVTx_WDZCollectionViewEditingController::handlePanGesture(GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<platform::uikit::PanGestureRecognizer*>(&recognizer);
  if (pan == nullptr) return;
  if (reorderable_cell_) {
    panToReorderWithRecognizer(*pan);
  } else {
    panToDismissWithRecognizer(*pan);
  }
}

// Drags the snapshot by the distance from where the item was grabbed: from y = 100 to y = 160 it
// is shifted by 60. The end of the pan is ignored, since the press recognizers finish the drag.
void KVTx_WDZCollectionViewEditingController::panToReorderWithRecognizer(
    platform::uikit::PanGestureRecognizer& pan) {
  auto view = view_.lock();
  if (view == nullptr || pan.state() != GestureRecognizerState::kChanged) return;
  selected_location_ = pan.locationInView(view.get());
  // The snapshot follows the finger only vertically.
  if (snapshot_ != nullptr) {
    snapshot_->setTransform(Translation(0, selected_location_.y - initial_location_.y));
  }
  invalidateLayoutIfNecessary();
  updateAutoscrollForLocationY(selected_location_.y);
}

// Moves the grabbed item to the one under the finger, if there is one, it differs and the model
// agrees. One move runs at a time: while is_reordering_ is set further pan steps change nothing
// here.
void KVTx_WDZCollectionViewEditingController::invalidateLayoutIfNecessary() {
  auto view = view_.lock();
  auto model = model_.lock();
  if (view == nullptr || model == nullptr || !reorderable_cell_) return;
  const IndexPath source = *reorderable_cell_;
  const std::optional<IndexPath> found = view->indexPathForItemAtPoint(selected_location_);
  if (!found || *found == source || is_reordering_) return;
  if (!model->canMoveItemTo(*view, source, *found)) return;
  IndexPath target = *found;
  // Updated before the move runs, so that the next step starts from the item's new place and a
  // drop during the animation lands there.
  reorderable_cell_ = target;
  is_reordering_ = true;
  // Fetched first, because removing a lone item below takes it out of the model, and it has to be
  // inserted again afterwards.
  const WDZContentObject item = model->itemAtIndexPath(source);
  // A lone item takes its section with it; the target is found again in the renumbered sections.
  const bool alone = model->numberOfItemsInSection(source.section) == 1 &&
                     !model->hasHeaderInSection(source.section) &&
                     !model->hasFooterInSection(source.section);
  if (alone) {
    model->removeItemAtIndexPath(source);
    // The model dropped the section together with its last item, so the view deletes the section,
    // not the item.
    view->deleteSections({source.section});
    view->reloadData();
    // Sections after the removed one move up by one, and a downward move goes behind the item it
    // was dropped on: from {0, 0} to {1, 2} the target becomes {0, 3}. An upward move keeps its
    // target.
    if (source.section < target.section) {
      target = {target.section - 1, target.item + 1};
      reorderable_cell_ = target;
    }
    if (const auto& style = view->styleController()) style->resetIndexPathsForInlaidItems();
  }
  // Plain pointers are enough for the update block, which runs inside the batch call while view
  // and model are locked here. The completion can run later and therefore holds a weak reference.
  auto* kit = view.get();
  auto* data = model.get();
  auto update = [kit, data, item, source, target, alone] {
    if (alone) {
      data->insertItem(item, target);
      kit->insertItemsAtIndexPaths({target});
    } else if (data->shouldExchangeItemDuringMove(*kit, source, target)) {
      data->willExchangeItem(*kit, source, target);
    } else {
      data->willMoveItem(*kit, source, target);
    }
  };
  std::weak_ptr<KVTx_WDZCollectionViewEditingController> weak = weak_from_this();
  auto completion = [weak, source, target](bool) {
    auto self = weak.lock();
    if (self == nullptr) return;
    // Cleared before the checks for the view and the model, so a later drag is not blocked if one
    // of them has gone.
    self->is_reordering_ = false;
    auto v = self->view_.lock();
    auto m = self->model_.lock();
    if (v == nullptr) return;
    if (const auto& style = v->styleController()) style->resetIndexPathsForInlaidItems();
    if (m != nullptr) m->didMoveItem(*v, source, target);
  };
  // The lone item's block tells the view of its insertion itself, so it runs as the view's own
  // batch. The other moves run through the model, which records them and passes them to the view.
  if (alone) {
    view->performBatchUpdates(update, completion);
  } else {
    model->performBatchUpdates(update, *view, completion);
  }
}

// Half the view's width: a release must be predicted to end beyond this to dismiss.
double KVTx_WDZCollectionViewEditingController::distanceThresholdForDismissal() const {
  auto view = view_.lock();
  return view != nullptr ? view->bounds().size.width / 2 : 0;
}

// Tilts and shifts the snapshot for a swipe of x beyond the dead zone. In a view 400 wide, x = 200
// shifts it by about 113 and tilts it by 15 degrees less the dead zone's share. The tilt leans
// towards the swipe and adds to the sideways movement.
AffineTransform
KVTx_WDZCollectionViewEditingController::transformItemDismissalToTranslationX(double x) const {
  auto view = view_.lock();
  const double width = view != nullptr ? view->bounds().size.width : 0;
  double shift = kSwipeShiftFactor * x;
  // The shift never falls below the dead zone, where applySwipeTranslationX hands over from a
  // plain translation. Without this the item would jump back on crossing that limit, since the
  // factor is less than 1.
  shift = x > 0 ? std::max(shift, kWDZSwipeDeadZone) : std::min(shift, -kWDZSwipeDeadZone);
  const double angle = width > 0 ? (x > 0 ? kMaximumTilt : -kMaximumTilt) *
                                       (std::fabs(x) - kWDZSwipeDeadZone) / width
                                 : 0;
  // The item tilts about a pivot below its centre while moving sideways.
  return Translation(0, -kSwipePivot)
      .concat(AffineTransform::rotation(angle))
      .concat(Translation(shift, kSwipePivot));
}

// Fades from 1 at the edge of the dead zone to 0.5 at the dismissal threshold, with 0.75 halfway,
// and stays at 0.5 beyond it. A view too narrow to leave a span gives 0.5 at once.
double KVTx_WDZCollectionViewEditingController::dismissalAlphaForTranslationX(double x) const {
  const double span = distanceThresholdForDismissal() - kWDZSwipeDeadZone;
  double ratio = span > 0 ? std::fabs(std::fabs(x) - kWDZSwipeDeadZone) / span : 1;
  ratio = std::min(ratio, 1.0);
  return 0.5 + 0.5 * (1 - ratio);
}

// Decides whether a released swipe dismisses, and how far it then flies. In a view 320 wide the
// threshold is 160: a release at 100 with velocity 1000 predicts 150 and springs back, while
// velocity 1400 predicts 170 and flies out to 320. The sign comes from the prediction, so a strong
// backward fling can leave on the other side.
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
    // Also reached when the finger returns to the dead zone, so both the tilt and the fading must
    // be undone here.
    snapshot_->setTransform(Translation(x, 0));
    snapshot_->setAlpha(1);
  }
}

// The handle is widened by the slop on all four sides, so a touch slightly beside it still grabs.
bool KVTx_WDZCollectionViewEditingController::touchGrabsHandle(const platform::uikit::View& handle,
                                                               Point point) {
  const auto b = handle.bounds();
  return point.x >= b.origin.x - kWDZGrabHandleSlop &&
         point.x < b.origin.x + b.size.width + kWDZGrabHandleSlop &&
         point.y >= b.origin.y - kWDZGrabHandleSlop &&
         point.y < b.origin.y + b.size.height + kWDZGrabHandleSlop;
}

// Both y and the bounds include the content offset, so the zones lie at the visible top and bottom
// edges wherever the view is scrolled.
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
  // Set last, because stopAutoscroll at the top resets the direction. That call also keeps an
  // earlier display link from ticking beside the new one.
  direction_ = direction;
}

void KVTx_WDZCollectionViewEditingController::stopAutoscroll() {
  if (autoscroll_timer_ != nullptr) autoscroll_timer_->invalidate();
  autoscroll_timer_ = nullptr;
  direction_ = kWDZAutoscrollNone;
}

// Runs on each tick of the display link and moves the content by one step. At the end of the
// content a tick does nothing, but the link keeps running until the finger leaves the zone or the
// drag ends.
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
        // An upward step larger than the remaining offset stops at the top instead of going past
        // it.
        view->setContentOffset({offset.x, std::max(offset.y + step, 0.0)});
        if (snapshot_ != nullptr) snapshot_->setTransform(moved);
      },
      nullptr);
}

// Carries a swipe from start to release. On the start it picks a section or an item, asks the
// model and creates the snapshot; later steps move that snapshot. Sections take precedence over
// items when both may be swiped, except during editing, when only items can be.
void KVTx_WDZCollectionViewEditingController::panToDismissWithRecognizer(
    platform::uikit::PanGestureRecognizer& pan) {
  auto view = view_.lock();
  auto model = model_.lock();
  if (view == nullptr || model == nullptr) return;
  const double tx = pan.translationInView(view.get()).x;
  const Point velocity = pan.velocityInView(view.get());
  GestureRecognizerState state = pan.state();
  if (state == GestureRecognizerState::kBegan) {
    // A vertical start is the scroll view's.
    if (std::fabs(velocity.y) > std::fabs(velocity.x)) {
      exitPanToDismissWithRecognizer(pan);
      return;
    }
    const Point location = pan.locationInView(view.get());
    if (view->allowsSwipeToDismissSection() && !view->isEditing()) {
      panning_section_ = swipedSectionAtLocation(location);
      if (panning_section_ == kWDZNoSection ||
          !model->canSwipeToDismissSection(*view, panning_section_)) {
        exitPanToDismissWithRecognizer(pan);
        return;
      }
      model->willBeginSwipeToDismissSection(*view, panning_section_);
      // Index 0 puts the snapshot beneath the other subviews, whereas a dragged item is added on
      // top of them.
      view->insertSubviewAtIndex(snapshotWithSection(panning_section_), 0);
      return;
    }
    if (view->allowsSwipeToDismissItem()) {
      panning_cell_ = view->indexPathForItemAtPoint(location);
      if (!panning_cell_ || !model->canSwipeToDismissItem(*view, *panning_cell_)) {
        exitPanToDismissWithRecognizer(pan);
        return;
      }
      model->willBeginSwipeToDismissItem(*view, *panning_cell_);
      view->insertSubviewAtIndex(snapshotWithIndexPath(*panning_cell_), 0);
      return;
    }
    // Reached when the pan was let through but no swipe applies, for example during editing with
    // swipes off. The start is then handled like an ordinary movement, which does nothing without
    // a snapshot.
    state = GestureRecognizerState::kChanged;
  }
  switch (state) {
  case GestureRecognizerState::kChanged:
    applySwipeTranslationX(tx);
    break;
  case GestureRecognizerState::kEnded:
    if (auto out = finalTranslationForRelease(tx, velocity.x)) {
      animateFinalItemDismissalToTranslationX(*out);
    } else {
      // The same share of the velocity that was too small to dismiss carries the item a little
      // further before it returns.
      restorePanningItemIfNecessaryWithMomentumX(velocity.x * kMomentumFactor);
    }
    break;
  default:
    restorePanningItemIfNecessaryWithMomentumX(0);
    break;
  }
}

// Searches the layout of the whole content, headers and footers included, so a swipe on a header
// finds its section. A point in a gap between elements belongs to no section.
int64_t KVTx_WDZCollectionViewEditingController::swipedSectionAtLocation(Point location) const {
  auto view = view_.lock();
  if (view == nullptr || view->collectionViewLayout() == nullptr) return kWDZNoSection;
  const Rect content{{0, 0}, view->contentSize()};
  for (const auto& a : view->collectionViewLayout()->layoutAttributesForElementsInRect(content)) {
    if (!IsEmpty(a->frame) && Contains(a->frame, location)) return a->indexPath.section;
  }
  return kWDZNoSection;
}

void KVTx_WDZCollectionViewEditingController::animateFinalItemDismissalToTranslationX(double x) {
  const AffineTransform out = transformItemDismissalToTranslationX(x);
  auto view = view_.lock();
  auto model = model_.lock();
  if (view != nullptr && model != nullptr) {
    // The model hears of the dismissal before the snapshot has flown out. The panned section or
    // item has to be still set for this; the completion clears it through restoreEditingItem.
    if (panning_section_ != kWDZNoSection)
      model->didEndSwipeToDismissSection(*view, panning_section_);
    if (panning_cell_) model->didEndSwipeToDismissItem(*view, *panning_cell_);
  }
  std::weak_ptr<KVTx_WDZCollectionViewEditingController> weak = weak_from_this();
  View::animateWithDuration(
      kDismissDuration, 0, platform::uikit::kViewAnimationOptionCurveEaseOut,
      [&] {
        if (snapshot_ == nullptr) return;
        snapshot_->setTransform(out);
        snapshot_->setAlpha(0);
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->restoreEditingItem();
      });
}

void KVTx_WDZCollectionViewEditingController::restorePanningItemIfNecessaryWithMomentumX(
    double momentum) {
  // Without a snapshot, or with one already in place, there is nothing to animate and so no
  // animation end to clean up after; the state is cleared directly.
  if (snapshot_ == nullptr || snapshot_->transform3D().isIdentity()) {
    restoreEditingItem();
    return;
  }
  using platform::quartzcore::LayerValue;
  using platform::quartzcore::Transform3D;
  const Transform3D current = snapshot_->transform3D();
  Transform3D flung = current;
  // m41 is the horizontal translation. A release at velocity 600 carries the snapshot 30 further
  // before it returns to its place.
  flung.m41 += momentum;
  auto path = platform::quartzcore::KeyframeAnimation::animationWithKeyPath("transform");
  path->setValues({LayerValue::transform(current), LayerValue::transform(flung),
                   LayerValue::transform(Transform3D::identity())});
  auto fade = platform::quartzcore::BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(LayerValue::number(snapshot_->alpha()));
  fade->setToValue(LayerValue::number(1));
  auto group = platform::quartzcore::AnimationGroup::animation();
  group->setAnimations({path, fade});
  group->setDuration(kSpringBackDuration);
  group->setFillMode(platform::quartzcore::FillMode::kBackwards);
  group->setDelegate(std::make_shared<SpringBackDelegate>(weak_from_this()));
  // The layer gets its resting values now, after the starting ones were read into the animation.
  // Otherwise it would jump back to the swiped position once the animation is removed.
  snapshot_->setTransform3D(Transform3D::identity());
  snapshot_->setAlpha(1);
  snapshot_->layer()->addAnimation(group, "springBack");
}

// The model is told first, because restoreEditingItem may clear the panned section and item at
// once.
void KVTx_WDZCollectionViewEditingController::cancelPanningItem() {
  auto view = view_.lock();
  auto model = model_.lock();
  if (view != nullptr && model != nullptr) {
    if (panning_section_ != kWDZNoSection) {
      model->didCancelSwipeToDismissSection(*view, panning_section_);
    }
    if (panning_cell_) model->didCancelSwipeToDismissItem(*view, *panning_cell_);
  }
  restoreEditingItem();
}

// The common end of drags and swipes. If the picture was enlarged for dragging, it first shrinks
// to its normal size and the state is cleared afterwards; until then the snapshot and the paths
// stay set.
void KVTx_WDZCollectionViewEditingController::restoreEditingItem() {
  std::weak_ptr<KVTx_WDZCollectionViewEditingController> weak = weak_from_this();
  auto clear = [weak] {
    auto self = weak.lock();
    if (self == nullptr) return;
    if (self->snapshot_ != nullptr) self->snapshot_->removeFromSuperview();
    self->snapshot_ = nullptr;
    self->panning_section_ = kWDZNoSection;
    self->panning_cell_.reset();
    self->reorderable_cell_.reset();
    self->invalidateViewLayout();
  };
  if (scale_for_dragging_ == 1 || snapshot_ == nullptr || snapshot_->subviews().empty()) {
    clear();
    return;
  }
  // The scale sits on the picture inside the snapshot, while the snapshot itself carries the
  // movement, so shrinking does not disturb its position.
  auto picture = snapshot_->subviews().front();
  KVTx_wdz_animateWithDuration(
      kShrinkDuration, kShrinkCurve, [&] { picture->setTransform(AffineTransform::identity()); },
      [clear](bool) { clear(); });
}

void KVTx_WDZCollectionViewEditingController::invalidateViewLayout() const {
  auto view = view_.lock();
  if (view == nullptr) return;
  if (const auto& layout = view->collectionViewLayout()) layout->invalidateLayout();
  view->setNeedsLayout();
}

// Lists the items first, then the header and footer. Elements for which the layout returns nothing
// are left out, and without a view, model or layout the list is empty.
std::vector<std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>>
KVTx_WDZCollectionViewEditingController::attributesAtSection(int64_t section) const {
  std::vector<std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>> list;
  auto view = view_.lock();
  auto model = model_.lock();
  if (view == nullptr || model == nullptr || view->collectionViewLayout() == nullptr) return list;
  const auto& layout = view->collectionViewLayout();
  const int64_t count = model->numberOfItemsInSection(*view, section);
  for (int64_t item = 0; item < count; ++item) {
    if (auto a = layout->layoutAttributesForItemAtIndexPath({section, item})) list.push_back(a);
  }
  for (const char* kind : {platform::uikit::kCollectionElementKindSectionHeader,
                           platform::uikit::kCollectionElementKindSectionFooter}) {
    if (auto a = layout->layoutAttributesForSupplementaryViewOfKind(kind, {section, 0})) {
      list.push_back(a);
    }
  }
  return list;
}

// Replaces an earlier snapshot with one at the item's frame and returns it for the caller to add
// to the view. An item without a cell on screen gets a blank picture, so callers still have
// something to move.
std::shared_ptr<View> KVTx_WDZCollectionViewEditingController::snapshotWithIndexPath(IndexPath p) {
  if (snapshot_ != nullptr) snapshot_->removeFromSuperview();
  snapshot_ = nullptr;
  auto view = view_.lock();
  if (view == nullptr) return nullptr;
  Rect frame;
  if (const auto& layout = view->collectionViewLayout()) {
    if (auto a = layout->layoutAttributesForItemAtIndexPath(p)) frame = a->frame;
  }
  snapshot_ = View::initWithFrame(frame);
  auto cell = view->cellForItemAtIndexPath(p);
  std::shared_ptr<View> picture;
  if (cell != nullptr) {
    picture = cell->snapshotViewAfterScreenUpdates(false);
    picture->setFrame({{0, 0}, frame.size});
  } else {
    picture = View::initWithFrame({{0, 0}, frame.size});
  }
  snapshot_->addSubview(picture);
  if (scale_for_dragging_ != 1) {
    const double scale = scale_for_dragging_;
    KVTx_wdz_animateWithDuration(kGrowDuration, kGrowCurve, [&] {
      picture->setTransform(AffineTransform::scale(scale, scale));
    });
  }
  invalidateViewLayout();
  return snapshot_;
}

// The frame spans the section's items, header and footer, and the picture is drawn from that part
// of the content. A section with no visible elements gives an empty frame at the origin.
std::shared_ptr<View>
KVTx_WDZCollectionViewEditingController::snapshotWithSection(int64_t section) {
  if (snapshot_ != nullptr) snapshot_->removeFromSuperview();
  snapshot_ = nullptr;
  std::optional<Rect> bounds;
  // Elements the layout has no place for (empty frames) add nothing to the section's picture.
  for (const auto& a : attributesAtSection(section)) {
    if (IsEmpty(a->frame)) continue;
    bounds = bounds ? Union(*bounds, a->frame) : a->frame;
  }
  const Rect frame = bounds.value_or(Rect{});
  snapshot_ = View::initWithFrame(frame);
  auto picture = std::make_shared<platform::uikit::ImageView>(Rect{{0, 0}, frame.size});
  picture->setImage(snapshotWithRect(frame));
  snapshot_->addSubview(picture);
  invalidateViewLayout();
  return snapshot_;
}

// Draws a part of the view's content, given in content coordinates, into an image. The view is
// altered for the drawing and then put back as it was.
std::shared_ptr<platform::uikit::Image>
KVTx_WDZCollectionViewEditingController::snapshotWithRect(const Rect& rect) {
  auto view = view_.lock();
  if (view == nullptr) return nullptr;
  // Not opaque, so gaps between elements stay transparent; a scale of 0 means the screen's own.
  auto context = platform::uikit::GraphicsImageContext::begin(rect.size, false, 0);
  if (context == nullptr) return nullptr;
  // The layer draws in its bounds, whose origin is the content offset.
  const Rect bounds = view->bounds();
  // With the content scrolled to y = 200, content at 250 would be drawn at 50; for a rectangle
  // starting at 250 the shift of -50 brings it to the image's top edge.
  context->context().translateCTM(bounds.origin.x - rect.origin.x, bounds.origin.y - rect.origin.y);
  const auto delegate = view->delegate();
  // Taken off so that the delegate hears nothing of the temporary changes. It is put back after
  // the offset and the indicators are restored.
  view->setDelegate({});
  const Point offset = view->contentOffset();
  const bool clips = view->clipsToBounds();
  const bool vertical = view->showsVerticalScrollIndicator();
  const bool horizontal = view->showsHorizontalScrollIndicator();
  // The section can reach beyond the visible area, and clipping would cut that part out of the
  // picture.
  view->setClipsToBounds(false);
  view->setShowsVerticalScrollIndicator(false);
  view->setShowsHorizontalScrollIndicator(false);
  view->layer()->renderInContext(context->context());
  auto image = context->imageFromCurrentImageContext();
  view->setContentOffset(offset);
  view->setShowsVerticalScrollIndicator(vertical);
  view->setShowsHorizontalScrollIndicator(horizontal);
  view->setDelegate(delegate);
  view->setClipsToBounds(clips);
  return image;
}

// The shadow belongs to the picture, so it grows and shrinks with it. An explicit outline spares
// the layer from deriving the shadow from its contents; the snapshot's bounds fit because the
// picture fills them.
void KVTx_WDZCollectionViewEditingController::applyLayerShadowing() {
  if (snapshot_ == nullptr || snapshot_->subviews().empty()) return;
  const auto& layer = snapshot_->subviews().front()->layer();
  // The layer's shadow colour is black unless set.
  layer->setShadowOpacity(0.2);
  layer->setShadowOffset({0, 1});
  auto outline = platform::coregraphics::Path::create();
  outline->addRect(nullptr, snapshot_->bounds());
  layer->setShadowPath(outline);
}

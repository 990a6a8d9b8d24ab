// Transitions and snapshots of views.

#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/view.h"

#include <cmath>
#include <utility>

namespace platform::uikit {

// Lays the view out first if asked, then draws its layer tree into a bitmap held by an image view
// of the same size at origin zero. The caller has to place the result.
std::shared_ptr<View> View::snapshotViewAfterScreenUpdates(bool afterUpdates) {
  if (afterUpdates) layoutIfNeeded();
  const Size size = bounds().size;
  auto snapshot = std::make_shared<ImageView>(Rect{{0, 0}, size});
  // A view smaller than a pixel has no picture: the snapshot is empty.
  if (auto context = GraphicsImageContext::begin(size, false, 0)) {
    layer()->renderInContext(context->context());
    snapshot->setImage(context->imageFromCurrentImageContext());
  }
  return snapshot;
}

void View::transitionWithView(View& view, double duration, uint32_t options,
                              const std::function<void()>& animations,
                              std::function<void(bool)> completion) {
  // Bits 20 to 22 pick the transition: options of 5 << 20 give 5 here. Any nonzero value takes the
  // same cross-fade below; zero animates the block itself.
  if (((options >> 20) & 0x7) == 0) {
    // The completion is called even for an empty block.
    animateWithDuration(duration, 0, options,
                        animations ? animations : std::function<void()>([] {}),
                        std::move(completion));
    return;
  }
  auto superview = view.superview();
  // The fade needs a superview to hold the overlay. A NaN duration fails the > 0 test and an
  // infinite one fails isfinite, so both apply the changes at once and complete with true.
  const bool animated =
      superview != nullptr && duration > 0 && std::isfinite(duration) && areAnimationsEnabled();
  if (!animated) {
    if (animations) performWithoutAnimation(animations);
    if (completion) completion(true);
    return;
  }
  // The picture of what the view showed lies over it, placed as the view is, and fades out.
  auto before = view.snapshotViewAfterScreenUpdates(false);
  // Bounds, center and transform are copied one by one because the frame of a rotated or scaled
  // view is only its bounding box and would misplace the overlay.
  before->setBounds(view.bounds());
  before->setCenter(view.center());
  before->setTransform(view.transform());
  superview->insertSubviewAboveSubview(before, &view);
  // The new state is applied at once beneath the overlay, so only the overlay's alpha is animated.
  // The snapshot has to be taken before this line.
  if (animations) performWithoutAnimation(animations);
  // Keeps bits 16 to 19 alone: 0x530000 becomes 0x30000, so the transition bits don't reach the
  // inner animation.
  const uint32_t curve = options & (0xFu << 16);
  animateWithDuration(
      duration, 0, curve, [&] { before->setAlpha(0); },
      [before, completion = std::move(completion)](bool finished) {
        // The capture keeps the overlay alive until here. It leaves the tree before the caller's
        // completion runs, which then finds no extra subview.
        before->removeFromSuperview();
        if (completion) completion(finished);
      });
}

void View::transitionFromView(const std::shared_ptr<View>& fromView,
                              const std::shared_ptr<View>& toView, double duration,
                              uint32_t options, std::function<void(bool)> completion) {
  const bool show_hide = (options & kViewAnimationOptionShowHideTransitionViews) != 0;
  auto superview = fromView != nullptr ? fromView->superview() : nullptr;
  // With no container to fade, only the hidden flags change: toView is shown but not inserted
  // anywhere.
  if (superview == nullptr) {
    if (fromView != nullptr) fromView->setHidden(true);
    if (toView != nullptr) toView->setHidden(false);
    if (completion) completion(true);
    return;
  }
  // The shared superview is the view that transitions, so its whole picture fades, siblings
  // included.
  transitionWithView(
      *superview, duration, options,
      [&] {
        if (show_hide) {
          fromView->setHidden(true);
          if (toView != nullptr) toView->setHidden(false);
          return;
        }
        // Insertion comes first because fromView marks the position; once removed it could no
        // longer serve as the reference.
        if (toView != nullptr) superview->insertSubviewAboveSubview(toView, fromView.get());
        fromView->removeFromSuperview();
      },
      std::move(completion));
}

}  // namespace platform::uikit

/*
 * Renders the hosted views into one image per frame and cuts single pictures out of it by
 * container frame. The cut uses the container's current frame, so it matches the image only until
 * the next layout pass moves the containers. hosted_views_ owns the views and their containers,
 * while active_views_ holds the marks made since the last newFrame and decides which views get a
 * place. Removing a view from its container, whoever does it, ends in willRemoveEntityView, which
 * erases the entry and recycles the container.
 */
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"

#include "platform/coregraphics/image.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/errors/error_reporting.h"

#include <algorithm>
#include <cmath>
#include <vector>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::uikit::View;

namespace kvt_offscreen_host_internal {

// The larger side of the main screen in points.
double LargestScreenSide() {
  const platform::uikit::ScreenSize size = KVTMainScreenLogicalSize();
  return std::max(size.width, size.height);
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

void Log(const char* message) {
  KVTLogInternal(__func__, __FILE__, __LINE__, "%s", message);
}

}  // namespace kvt_offscreen_host_internal

using namespace kvt_offscreen_host_internal;

// The host owns its containers, in use or pooled, so a strong pointer back would form a cycle and
// keep both alive.
KVTOffscreenEntityView::KVTOffscreenEntityView(std::weak_ptr<KVTOffscreenEntitiesHostView> host)
    : View(Rect{}), host_(std::move(host)) {
  setClipsToBounds(true);
  setAutoresizesSubviews(false);
}

void KVTOffscreenEntityView::willRemoveSubview(View* subview) {
  if (auto host = host_.lock()) host->willRemoveEntityView(subview);
}

std::shared_ptr<KVTOffscreenEntitiesHostView> KVTOffscreenEntitiesHostView::init() {
  auto host = std::make_shared<KVTOffscreenEntitiesHostView>(Private{});
  // The block holds the host weakly: the renderer may keep the behaviour past the host.
  std::weak_ptr<KVTOffscreenEntitiesHostView> weak_host = host;
  host->behavior_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::ios::BlockBasedBehavior>(
      new kvtcore::renderer::ios::BlockBasedBehavior(
          "OffscreenHostViewBehavior", 1, 0,
          [weak_host](kvtcore::renderer::EntityRenderer*) -> kvtcore::renderer::RenderUpdateFlags {
            if (auto strong = weak_host.lock()) strong->newFrame();
            return 0;
          }),
      kvtcore::KVTx_base::kAdoptReference);
  host->behavior_->set_supports_metal(true);
  return host;
}

KVTOffscreenEntitiesHostView::KVTOffscreenEntitiesHostView(Private) : View(Rect{}) {}

KVTOffscreenEntitiesHostView::~KVTOffscreenEntitiesHostView() = default;

void KVTOffscreenEntitiesHostView::didMoveToSuperview() {
  const double m = LargestScreenSide();
  // The centre places the anchor point, so with the anchor at (0, 0) the host's corner stays here,
  // and layoutSubviews enlarges the bounds only right and down, away from the screen.
  setCenter(Point{2 * m, 2 * m});
  layer()->setAnchorPoint(Point{0, 0});
}

Rect KVTOffscreenEntitiesHostView::outsideSnapshotArea() {
  // Computed on first use and kept, so a later change of screen size cannot upset the comparison
  // in isSnapshotReadyForEntityView.
  static const Rect area{Point{0, -2 * LargestScreenSide()}, Size{0, 0}};
  return area;
}

Rect KVTOffscreenEntitiesHostView::frameForEntityView(const View& view) {
  const auto& model = view.layer();
  const auto presented = model->presentationLayer();
  const auto& layer = presented != nullptr ? presented : model;
  if (layer->transform().isIdentity()) return layer->frame();
  // A transformed view's frame is the box around its transformed bounds: the container shows
  // that box, so the whole turned or scaled picture lands in the snapshot, centred where the
  // shift of the transform (shiftTransformForView) puts the sprite.
  const Rect box = layer->transformToSuperlayer().applyToRect(layer->bounds());
  // Edges on a 1/1024-point grid: the rounding noise of a turn's sine and cosine (a quarter
  // turn leaves 1e-15 behind) must not widen the cut-out by a whole pixel.
  const auto snap = [](double v) { return std::round(v * 1024) / 1024; };
  // The edges are snapped and the size is taken from them: left 1e-15 becomes 0 and right
  // 40.00000000000001 becomes 40, so the width is exactly 40.
  const double left = snap(box.origin.x), top = snap(box.origin.y);
  const double right = snap(box.origin.x + box.size.width);
  const double bottom = snap(box.origin.y + box.size.height);
  return Rect{Point{left, top}, Size{right - left, bottom - top}};
}

KVTOffscreenEntitiesHostView::CGImagePtr KVTOffscreenEntitiesHostView::blankSnapshot() {
  static const CGImagePtr blank = [] {
    auto context = platform::uikit::GraphicsImageContext::begin(Size{1, 1}, false, 0);
    return context != nullptr ? context->imageFromCurrentImageContext()->CGImage() : nullptr;
  }();
  return blank;
}

Point KVTOffscreenEntitiesHostView::shiftTransform(double a, double b, double c, double d,
                                                   double tx, double ty, Size bounds,
                                                   Point anchorPoint, double scale) {
  // Finds how far the transform moves the offset between anchor and centre. For bounds 40 wide at
  // scale 2, anchor x 0 and a pure doubling (a = 2), w is 80 and dx is 40, so the centre moves 2 *
  // 40 - 40 = 40 pixels. With the anchor in the middle, dx and dy are 0 and neither scaling nor
  // turning adds a shift.
  const double w = bounds.width * scale;
  const double h = bounds.height * scale;
  const double dx = -(anchorPoint.x - 0.5) * w;
  const double dy = -(0.5 - anchorPoint.y) * h;
  return Point{a * dx + c * dy + tx - dx, b * dx + d * dy + ty - dy};
}

Point KVTOffscreenEntitiesHostView::shiftTransformForView(const View& view, double scale) {
  // The same choice of layer as in frameForEntityView, so that shift and picture come from the
  // same state of a running animation.
  const auto& model = view.layer();
  const auto presented = model->presentationLayer();
  const auto& layer = presented != nullptr ? presented : model;
  const platform::coregraphics::AffineTransform t = layer->affineTransform();
  return shiftTransform(t.a, t.b, t.c, t.d, t.tx, t.ty, layer->bounds().size, layer->anchorPoint(),
                        scale);
}

const KVTOffscreenEntitiesHostView::Hosted*
KVTOffscreenEntitiesHostView::hostedEntry(const View* view) const {
  auto it = hosted_views_.find(view);
  return it != hosted_views_.end() ? &it->second : nullptr;
}

void KVTOffscreenEntitiesHostView::addEntityView(const ViewPtr& view, uint64_t type) {
  if (view == nullptr) return;
  active_views_.insert(view.get());
  if (const Hosted* hosted = hostedEntry(view.get())) {
    hosted->container->setType(hosted->container->type() | type);
    return;
  }
  std::shared_ptr<KVTOffscreenEntityView> container;
  if (!unused_containers_.empty()) {
    container = std::move(unused_containers_.back());
    unused_containers_.pop_back();
  } else {
    container = std::make_shared<KVTOffscreenEntityView>(
        std::static_pointer_cast<KVTOffscreenEntitiesHostView>(shared_from_this()));
  }
  container->setType(type);
  // Recorded before the view moves in, so that leaving an old superview is not mistaken for
  // leaving this host.
  hosted_views_[view.get()] = Hosted{view, container};
  container->addSubview(view);
  addSubview(container);
  container->setFrame(outsideSnapshotArea());
}

void KVTOffscreenEntitiesHostView::removeEntityView(const ViewPtr& view, uint64_t type) {
  if (view == nullptr) return;
  const Hosted* hosted = hostedEntry(view.get());
  if (hosted == nullptr) return;
  // Type 3 without the bubble bit is 2, and the view stays. At 0 the removal leads to
  // willRemoveEntityView, which erases the entry, so hosted must not be used afterwards. Clearing
  // the bit first keeps that method from logging a removal while in use.
  hosted->container->setType(hosted->container->type() & ~type);
  if (hosted->container->type() == 0) view->removeFromSuperview();
}

void KVTOffscreenEntitiesHostView::removeUnusedEntityViews(uint64_t type,
                                                           const std::set<ViewPtr>& usedViews) {
  // Collected first, because each removal erases its entry from hosted_views_ and would invalidate
  // the loop's iterator.
  std::vector<ViewPtr> released;
  for (auto& [key, hosted] : hosted_views_) {
    if (usedViews.count(hosted.view) != 0) continue;
    hosted.container->setType(hosted.container->type() & ~type);
    if (hosted.container->type() == 0) released.push_back(hosted.view);
  }
  for (const ViewPtr& view : released) view->removeFromSuperview();
}

void KVTOffscreenEntitiesHostView::willRemoveEntityView(View* view) {
  auto it = hosted_views_.find(view);
  if (it == hosted_views_.end()) {
    Log("A foreign UIView was detected.");
    return;
  }
  const std::shared_ptr<KVTOffscreenEntityView> container = it->second.container;
  if (container->type() != 0) {
    Log("The UIView for a marker or info window should not be removed from its superview while "
        "in use.");
  }
  // The entry keeps the view alive until the removal that called us has finished with it.
  const ViewPtr keep = it->second.view;
  container->removeFromSuperview();
  hosted_views_.erase(it);
  active_views_.erase(view);
  // Trims the pool to the number of views still hosted before this container joins it, so it ends
  // with at most one more than that. Removing four views one by one, starting with an empty pool,
  // gives sizes 1, 2, 2 and 1.
  while (!unused_containers_.empty() && unused_containers_.size() > hosted_views_.size()) {
    unused_containers_.pop_back();
  }
  container->setType(0);
  unused_containers_.push_back(container);
}

KVTOffscreenEntitiesHostView::CGImagePtr
KVTOffscreenEntitiesHostView::snapshotForEntityView(const ViewPtr& view) {
  const Hosted* hosted = view != nullptr ? hostedEntry(view.get()) : nullptr;
  if (hosted == nullptr) {
    Log("Could not render the UIView for a marker or info window since it was removed from its "
        "superview while in use.");
    return nullptr;
  }
  // Marked before the snapshot is checked: a first request that gets null still earns the view a
  // place in the next layout.
  active_views_.insert(view.get());
  if (frame_snapshot_ == nullptr || frame_snapshot_->CGImage() == nullptr) return nullptr;
  const Rect frame = hosted->container->frame();
  // Turns points into pixels: a container of 30 x 40 points at (52, 0) is cut out at scale 3 as 90
  // x 120 pixels at (156, 0).
  const double s = frame_snapshot_->scale();
  return platform::coregraphics::Image::createWithImageInRect(
      *frame_snapshot_->CGImage(), Rect{Point{frame.origin.x * s, frame.origin.y * s},
                                        Size{frame.size.width * s, frame.size.height * s}});
}

bool KVTOffscreenEntitiesHostView::isSnapshotReadyForEntityView(const ViewPtr& view) const {
  const Hosted* hosted = view != nullptr ? hostedEntry(view.get()) : nullptr;
  return hosted != nullptr && frame_snapshot_ != nullptr &&
         !SameRect(hosted->container->frame(), outsideSnapshotArea());
}

double KVTOffscreenEntitiesHostView::snapshotScale() const {
  return frame_snapshot_ != nullptr ? frame_snapshot_->scale()
                                    : platform::uikit::Screen::mainScreen().scale();
}

void KVTOffscreenEntitiesHostView::newFrame() {
  // Dropped first, so that empty bounds or a refused context leave no picture of an older frame.
  frame_snapshot_ = nullptr;
  const Rect b = bounds();
  if (b.size.width > 0 && b.size.height > 0) {
    // A context refuses sizes beyond its pixel limit: such a frame has no snapshot and its
    // views fall back to the blank one.
    auto context = platform::uikit::GraphicsImageContext::begin(b.size, false, 0);
    if (context != nullptr) {
      layer()->renderInContext(context->context());
      frame_snapshot_ = context->imageFromCurrentImageContext();
    }
  }
  // Marks start afresh each frame, after the image is taken. Layout is requested even if no view
  // gets marked again, because that pass also parks the views no longer asked for.
  active_views_.clear();
  if (!hosted_views_.empty()) setNeedsLayout();
}

Size KVTOffscreenEntitiesHostView::prepareContainers() {
  double width = 0;
  double height = 0;
  for (auto& [key, hosted] : hosted_views_) {
    if (active_views_.count(key) == 0) continue;
    const Rect frame = frameForEntityView(*hosted.view);
    // The bounds take over the origin of the view's frame too: for a view at (10, 5) the
    // container's coordinates start at (10, 5), so the view shows from its corner without being
    // moved.
    hosted.container->setBounds(frame);
    width += frame.size.width + kContainerGap;
    height = std::max(height, frame.size.height);
  }
  return Size{width, height};
}

void KVTOffscreenEntitiesHostView::layoutSubviews() {
  // Views of 50 x 20 and 30 x 40 give 84 by 40 with the gaps, area 3360. If the first comes first,
  // it goes to (0, 0) and x becomes 52; 52 * 52 is 2704, so the row goes on. The second goes to
  // (52, 0), x becomes 84, and 7056 ends the row with y = 42. The bounds become 84 x 42.
  const Size packed = prepareContainers();
  const double area = packed.width * packed.height;
  double x = 0;
  double y = 0;
  double row_height = 0;
  double widest = 0;
  for (auto& [key, hosted] : hosted_views_) {
    if (active_views_.count(key) == 0) {
      hosted.container->setFrame(outsideSnapshotArea());
      continue;
    }
    const Size size = hosted.container->bounds().size;
    hosted.container->setFrame(Rect{Point{x, y}, size});
    row_height = std::max(row_height, size.height + kContainerGap);
    // Rounded up so that the next container starts on a whole point: a width of 30.4 gives 32.4,
    // then 33.
    x = std::ceil(x + size.width + kContainerGap);
    widest = std::max(widest, x);
    // Tested after placing, so a row holds at least one view, however wide it is.
    if (x * x > area) {
      y = std::ceil(y + row_height);
      row_height = 0;
      x = 0;
    }
  }
  // Adds the height of a last row still open, which is 0 if the row was just closed. With no
  // marked view the bounds become empty, and newFrame then makes no image.
  setBounds(Rect{Point{0, 0}, Size{std::max(widest, x), y + row_height}});
}

void KVTOffscreenEntitiesHostView::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources>,
    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>) {
  if (renderer != nullptr && behavior_ != nullptr) renderer->AddBehavior(behavior_);
}

void KVTOffscreenEntitiesHostView::willDestroyRenderer(
    kvtcore::renderer::EntityRenderer* renderer) {
  // Only the behaviour goes: the hosted views and the last snapshot stay, and a later renderer is
  // given the same behaviour.
  if (renderer != nullptr && behavior_ != nullptr) renderer->RemoveBehavior(behavior_);
}

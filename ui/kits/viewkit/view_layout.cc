/*
 * Places views by rewriting one coordinate of their frames, along a horizontal or vertical axis,
 * and can exchange two siblings in their superview's order. The centring and aligning functions
 * first work out whether the container is the superview: if so, positions start at zero, otherwise
 * at the container's own origin, on the assumption that both frames share a coordinate space. The
 * convenience forms only choose the axis and pass everything on.
 */
#include "ui/kits/viewkit/view_layout.h"

#include "platform/uikit/view.h"

#include <algorithm>
#include <cmath>

using platform::coregraphics::Rect;
using platform::uikit::View;

namespace {

bool IsHorizontal(ZJCSViewLayoutOrientation o) {
  return o == ZJCSViewLayoutOrientationHorizontal;
}
bool IsVertical(ZJCSViewLayoutOrientation o) {
  return o == ZJCSViewLayoutOrientationVertical;
}

// The frame's extent along the axis; 0 for an axis that is neither.
double Extent(const Rect& frame, ZJCSViewLayoutOrientation o) {
  if (IsHorizontal(o)) return frame.size.width;
  if (IsVertical(o)) return frame.size.height;
  return 0;
}

}  // namespace

void KVTx_ZJCSViewLayout::setOriginValue(double value, View* view,
                                         ZJCSViewLayoutOrientation orientation) {
  if (view == nullptr) return;
  Rect frame = view->frame();
  if (IsHorizontal(orientation)) frame.origin.x = value;
  if (IsVertical(orientation)) frame.origin.y = value;
  view->setFrame(frame);
}

void KVTx_ZJCSViewLayout::centerView(View* view, const View* container,
                                     ZJCSViewLayoutOrientation orientation) {
  if (view == nullptr || container == nullptr) return;
  const Rect c = container->frame();
  Rect v = view->frame();
  const bool inside = view->superview().get() == container;
  if (IsHorizontal(orientation)) {
    // Rounding down applies to the offset inside the container and not to its origin. A 33-point
    // view in a 100-point container gets floor(33.5) = 33; if the container is not the superview
    // and starts at 20, the result is 53.
    v.origin.x = inside ? std::floor((c.size.width - v.size.width) * 0.5)
                        : c.origin.x + std::floor(c.size.width * 0.5 - v.size.width * 0.5);
  } else if (IsVertical(orientation)) {
    v.origin.y = inside ? std::floor((c.size.height - v.size.height) * 0.5)
                        : c.origin.y + std::floor(c.size.height * 0.5 - v.size.height * 0.5);
  }
  view->setFrame(v);
}

void KVTx_ZJCSViewLayout::centerViewHorizontally(View* view, const View* container) {
  centerView(view, container, ZJCSViewLayoutOrientationHorizontal);
}

void KVTx_ZJCSViewLayout::centerViewVertically(View* view, const View* container) {
  centerView(view, container, ZJCSViewLayoutOrientationVertical);
}

void KVTx_ZJCSViewLayout::centerView(View* view, const View* container) {
  // The second call reads the frame again, so it keeps the coordinate the first one has just set.
  centerViewHorizontally(view, container);
  centerViewVertically(view, container);
}

void KVTx_ZJCSViewLayout::centerAlignViews(const std::vector<ViewPtr>& views, const View* container,
                                           double separation, double offset,
                                           ZJCSViewLayoutOrientation orientation) {
  if (views.empty() || container == nullptr) return;
  const double o = std::max(offset, 0.0);
  // Negative values count as zero, and a separation of zero asks for the gap to be computed from
  // the free space.
  double s = std::max(separation, 0.0);
  const Rect c = container->frame();
  if (s == 0) {
    double total = 0;
    for (const ViewPtr& view : views) {
      if (view != nullptr) total += Extent(view->frame(), orientation);
    }
    // Three 20-point views in 100 points without margins leave 40 over 4 gaps, so they start at
    // 10, 40 and 70. With margins of 10 there are 20 left over 2 gaps, which gives the same three
    // positions.
    const double free_space = std::floor(Extent(c, orientation) - total - 2 * o);
    const double n = static_cast<double>(views.size());
    // With margins the first and last views sit on them, so the gaps lie between views only.
    const double gaps = o > 0 ? n - 1 : n + 1;
    // A single view with a margin has no gaps, and this test avoids the division by zero.
    s = gaps > 0 ? std::floor(free_space / gaps) : 0;
  }
  // The first view decides for the whole list, so the views are expected to share one superview.
  const bool inside = views.front() != nullptr && views.front()->superview().get() == container;
  // Every placement is relative to the container's origin unless the container is the
  // superview, the margin placements included.
  const double base = inside ? 0 : (IsHorizontal(orientation) ? c.origin.x : c.origin.y);
  // Holds the trailing edge of the view placed last; the next one starts a separation further on.
  double p = base;
  for (size_t i = 0; i < views.size(); ++i) {
    View* view = views[i].get();
    if (view == nullptr) continue;
    const Rect frame = view->frame();
    // The first view is tested before the last, so a lone view with a margin sits at the leading
    // margin.
    if (o > 0 && i == 0) {
      setOriginValue(base + o, view, orientation);
    } else if (o > 0 && i + 1 == views.size()) {
      if (!IsHorizontal(orientation) && !IsVertical(orientation)) continue;
      setOriginValue(base + Extent(c, orientation) - o - Extent(frame, orientation), view,
                     orientation);
    } else {
      setOriginValue(s + p, view, orientation);
    }
    // The frame is read again because the copy above still has the old origin.
    const Rect placed = view->frame();
    if (IsHorizontal(orientation)) p = placed.origin.x + placed.size.width;
    if (IsVertical(orientation)) p = placed.origin.y + placed.size.height;
  }
}

void KVTx_ZJCSViewLayout::centerAlignViewsAlong(const std::vector<ViewPtr>& views,
                                                const View* container, double separation,
                                                double offset) {
  centerAlignViews(views, container, separation, offset, ZJCSViewLayoutOrientationHorizontal);
}

void KVTx_ZJCSViewLayout::centerAlignViewsDown(const std::vector<ViewPtr>& views,
                                               const View* container, double separation,
                                               double offset) {
  centerAlignViews(views, container, separation, offset, ZJCSViewLayoutOrientationVertical);
}

// Puts the view behind the other one by exchanging their places, and does nothing if it is behind
// already. For A, B, C, D with D as the view and B as the other, the first insertion gives A, D,
// B, C and the second A, D, C, B; C keeps its index.
void ZJCSOrderSubviews(View* view, View* other) {
  if (view == nullptr || other == nullptr) return;
  auto superview = view->superview();
  if (superview == nullptr) return;
  const auto& subviews = superview->subviews();
  auto index_of = [&](const View* v) {
    return static_cast<size_t>(std::find_if(subviews.begin(), subviews.end(),
                                            [&](const auto& s) { return s.get() == v; }) -
                               subviews.begin());
  };
  const size_t first = index_of(view);
  const size_t second = index_of(other);
  // An index equal to the size means that the other view is not a sibling. Passing the same view
  // twice also ends here, as the indexes are equal.
  if (second >= subviews.size() || second >= first) return;
  // Both pointers are copied before the first insertion, because the list they are read from may
  // change with it.
  std::shared_ptr<View> first_view = subviews[first];
  std::shared_ptr<View> second_view = subviews[second];
  // Moving the first view down shifts the second one up by one; moving that back to the first
  // view's old index completes the exchange.
  superview->insertSubviewAtIndex(first_view, second);
  superview->insertSubviewAtIndex(second_view, first);
}

#pragma once

// Placing views by hand: centring one view inside or along another, spreading a row or column
// of views evenly across a container, and ordering two siblings. Positions are whole points
// (halves and quotients round down); only frame origins change, sizes never do. Frames are read
// and written in the views' superview coordinates; the container's size and origin come from its
// frame.
//
// Thread safety: main thread only, like the views.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::uikit {
class View;
}  // namespace platform::uikit

// The axis of an operation. Other values are accepted and move nothing along either axis.
using ZJCSViewLayoutOrientation = int32_t;
inline constexpr ZJCSViewLayoutOrientation ZJCSViewLayoutOrientationHorizontal = 0;
inline constexpr ZJCSViewLayoutOrientation ZJCSViewLayoutOrientationVertical = 1;

class KVTx_ZJCSViewLayout {
 public:
  using ViewPtr = std::shared_ptr<platform::uikit::View>;

  static void setOriginValue(double value, platform::uikit::View* view,
                             ZJCSViewLayoutOrientation orientation);

  // Centred in the container when it is the view's superview, else along the container's frame
  // (a sibling). No container, no change.
  static void centerView(platform::uikit::View* view, const platform::uikit::View* container,
                         ZJCSViewLayoutOrientation orientation);
  static void centerViewHorizontally(platform::uikit::View* view,
                                     const platform::uikit::View* container);
  static void centerViewVertically(platform::uikit::View* view,
                                   const platform::uikit::View* container);
  // Horizontally, then vertically.
  static void centerView(platform::uikit::View* view, const platform::uikit::View* container);

  // Spreads the views along the axis. Separation 0 computes equal gaps: before, between and
  // after the views without an offset; between them only with an offset, which then places the
  // first and last views that far from the container's ends. Negative values count as 0.
  static void centerAlignViews(const std::vector<ViewPtr>& views,
                               const platform::uikit::View* container, double separation,
                               double offset, ZJCSViewLayoutOrientation orientation);
  static void centerAlignViewsAlong(const std::vector<ViewPtr>& views,
                                    const platform::uikit::View* container, double separation = 0,
                                    double offset = 0);
  static void centerAlignViewsDown(const std::vector<ViewPtr>& views,
                                   const platform::uikit::View* container, double separation = 0,
                                   double offset = 0);
};

// Puts `view` behind `other` when both are subviews of `view`'s superview and `other` is behind
// it now; otherwise changes nothing.
void ZJCSOrderSubviews(platform::uikit::View* view, platform::uikit::View* other);

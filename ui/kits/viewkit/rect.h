#pragma once

// ZJCSRect: a small mutable rectangle (x, y, width, height in points) that can be moved or
// resized by any of its four edges, mirrored for right-to-left layout, rounded and combined.
// Values are kept exactly as set: a negative size stays negative, and nothing is standardised
// or clamped unless an operation says so. It is shared by reference; keep a copy() to hold one
// beyond a call. Also the view operations that read and write frames through it.
//
// Thread safety: a rectangle is a plain value object of one thread at a time; the view
// operations run on the main thread with the views.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/edge_insets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::uikit {
class Label;
class View;
}  // namespace platform::uikit

class ZJCSRect {
 public:
  ZJCSRect() = default;
  ZJCSRect(double x, double y, double width, double height)
      : x_(x), y_(y), width_(width), height_(height) {}
  virtual ~ZJCSRect() = default;
  static std::shared_ptr<ZJCSRect> initWithX(double x, double y, double width, double height) {
    return std::make_shared<ZJCSRect>(x, y, width, height);
  }

  // Always a plain ZJCSRect, whatever the receiver's class.
  std::shared_ptr<ZJCSRect> copy() const;
  // Same values, and exactly the same class (a subclass instance never equals a base one).
  bool isEqual(const ZJCSRect& other) const;
  uint64_t hash() const;
  std::string description() const;

  double x() const { return x_; }
  double y() const { return y_; }
  double width() const { return width_; }
  double height() const { return height_; }
  void setX(double v) { x_ = v; }
  void setY(double v) { y_ = v; }
  void setWidth(double v) { width_ = v; }
  void setHeight(double v) { height_ = v; }
  double left() const { return x_; }
  double top() const { return y_; }
  double right() const { return x_ + width_; }
  double bottom() const { return y_ + height_; }
  // Moves the rectangle.
  void setLeft(double v) { setLeft(v, false); }
  void setTop(double v) { setTop(v, false); }
  void setRight(double v) { setRight(v, false); }
  void setBottom(double v) { setBottom(v, false); }
  // With resize the opposite edge stays put (a size that would go negative becomes 0).
  void setLeft(double v, bool resize);
  void setTop(double v, bool resize);
  void setRight(double v, bool resize);
  void setBottom(double v, bool resize);
  void contractLeft(double d) { setLeft(left() + d, true); }
  void expandLeft(double d) { setLeft(left() - d, true); }
  void contractTop(double d) { setTop(top() + d, true); }
  void expandTop(double d) { setTop(top() - d, true); }
  void contractRight(double d) { setRight(right() - d, true); }
  void expandRight(double d) { setRight(right() + d, true); }
  void contractBottom(double d) { setBottom(bottom() - d, true); }
  void expandBottom(double d) { setBottom(bottom() + d, true); }

  platform::coregraphics::Point origin() const { return {x_, y_}; }
  void setOrigin(platform::coregraphics::Point p) { x_ = p.x, y_ = p.y; }
  platform::coregraphics::Size size() const { return {width_, height_}; }
  void setSize(platform::coregraphics::Size s) { width_ = s.width, height_ = s.height; }
  // Exactly 0 wide or high; a negative size is not empty.
  bool isEmpty() const { return width_ == 0 || height_ == 0; }
  platform::coregraphics::Point center() const {
    return {x_ + width_ * 0.5, y_ + height_ * 0.5};
  }
  void setCenter(platform::coregraphics::Point c) { setCenterX(c.x), setCenterY(c.y); }
  double centerX() const { return x_ + width_ * 0.5; }
  double centerY() const { return y_ + height_ * 0.5; }
  void setCenterX(double v) { x_ = v - width_ * 0.5; }
  void setCenterY(double v) { y_ = v - height_ * 0.5; }
  platform::coregraphics::Rect CGRect() const { return {{x_, y_}, {width_, height_}}; }
  void setCGRect(const platform::coregraphics::Rect& r) {
    x_ = r.origin.x, y_ = r.origin.y, width_ = r.size.width, height_ = r.size.height;
  }

  void floor();
  void ceil();
  // Halves away from zero.
  void round();
  void floorOrigin();
  void ceilSize();
  // No clamping: insets larger than the size leave it negative.
  void inset(const platform::uikit::EdgeInsets& insets);
  // The union of the two rectangles' standardised forms; null leaves this one unchanged.
  void unionWithRect(const ZJCSRect* other);
  bool containsPoint(platform::coregraphics::Point p) const;
  void repositionForRTLWithinBounds(const ZJCSRect& bounds) { x_ = bounds.right() - (x_ + width_); }

 private:
  double x_ = 0;
  double y_ = 0;
  double width_ = 0;
  double height_ = 0;
};

std::shared_ptr<ZJCSRect> ZJCSRectMake(double x, double y, double width, double height);
std::shared_ptr<ZJCSRect> ZJCSRectFromCGRect(const platform::coregraphics::Rect& rect);
// The edges in the order of edge insets: top, left, bottom, right.
std::shared_ptr<ZJCSRect> ZJCSRectMakeWithEdges(double top, double left, double bottom,
                                                double right);
// The hash of one double the rectangle and the view snapshots combine.
uint64_t ZJCSHashDouble(double value);

// View operations.
std::shared_ptr<ZJCSRect> zjcs_frame(const platform::uikit::View& view);
std::shared_ptr<ZJCSRect> zjcs_bounds(const platform::uikit::View& view);
void zjcs_setFrame(platform::uikit::View& view, const ZJCSRect& rect);
void zjcs_setBounds(platform::uikit::View& view, const ZJCSRect& rect);
// The frame's edges, width and height as drawing code reads them: of the rectangle with its
// size made non-negative first, so a frame of width -10 at x 30 spans 20 to 30.
double zjcs_left(const platform::uikit::View& view);
double zjcs_top(const platform::uikit::View& view);
double zjcs_right(const platform::uikit::View& view);
double zjcs_bottom(const platform::uikit::View& view);
double zjcs_width(const platform::uikit::View& view);
double zjcs_height(const platform::uikit::View& view);
// The frame's origin and size as stored.
platform::coregraphics::Point zjcs_origin(const platform::uikit::View& view);
platform::coregraphics::Size zjcs_size(const platform::uikit::View& view);
platform::coregraphics::Point zjcs_center(const platform::uikit::View& view);
double zjcs_centerX(const platform::uikit::View& view);
double zjcs_centerY(const platform::uikit::View& view);
platform::coregraphics::Point zjcs_boundsCenter(const platform::uikit::View& view);
// What the view would like to be for `size`, no larger than it in either dimension.
platform::coregraphics::Size zjcs_preferredSizeConstrainedToSize(platform::uikit::View& view,
                                                                 platform::coregraphics::Size size);
// The label's attributed text measured by ZJCSSizeOfString with its font, line limit and
// line-break mode, no larger than `size` in either dimension.
platform::coregraphics::Size zjcs_preferredSizeConstrainedToSize(platform::uikit::Label& label,
                                                                 platform::coregraphics::Size size);
// An empty block leaves the frame alone.
void zjcs_setFrameWithBlock(platform::uikit::View& view,
                            const std::function<void(ZJCSRect&)>& block);
// Mirrors the direct subviews that lay out right to left, within a right-to-left view.
void zjcs_relayoutSubviewsForRTL(platform::uikit::View& view);
// The view, then breadth by level: each view's direct subviews before their own.
std::vector<std::shared_ptr<platform::uikit::View>>
zjcs_nestedSubviews(const std::shared_ptr<platform::uikit::View>& view);

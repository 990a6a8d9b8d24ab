/*
 * Does the arithmetic of a mutable rectangle and carries view frames and bounds through it. The
 * rectangle stores what it is given, so union and hit testing first standardise a copy, which
 * turns a negative size into a shifted origin. View helpers read a frame into a fresh rectangle
 * and write it back whole, so changing a rectangle has no effect on a view until it is set. The
 * right-to-left pass follows that same path: read the subview's frame, mirror it, store it.
 */
#include "ui/kits/viewkit/rect.h"

#include "platform/uikit/label.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/attributed_strings.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <typeinfo>
#include <utility>

namespace {

using platform::coregraphics::Rect;

// Covers the same area with a non-negative size: x 20 with width -10 becomes x 10 with width 10.
// The origin has to move while the size is still negative, before its sign is flipped.
Rect Standardized(const Rect& r) {
  Rect s = r;
  if (s.size.width < 0) s.origin.x += s.size.width, s.size.width = -s.size.width;
  if (s.size.height < 0) s.origin.y += s.size.height, s.size.height = -s.size.height;
  return s;
}

// An infinite origin marks the null rectangle. Standardising cannot hide it, since adding a finite
// size to infinity leaves infinity.
bool IsNull(const Rect& r) {
  return std::isinf(r.origin.x) || std::isinf(r.origin.y);
}

}  // namespace

std::shared_ptr<ZJCSRect> ZJCSRect::copy() const {
  return initWithX(x_, y_, width_, height_);
}

bool ZJCSRect::isEqual(const ZJCSRect& other) const {
  // Lets a rectangle holding NaN equal itself, which the field comparisons below would deny.
  if (this == &other) return true;
  return typeid(*this) == typeid(other) && x_ == other.x_ && y_ == other.y_ &&
         width_ == other.width_ && height_ == other.height_;
}

// Hashes the nearest integer and the signed distance to it, then joins them. The sign of the value
// is dropped, so 0.0 and -0.0, which compare equal, also hash alike, and so do 3 and -3.
uint64_t ZJCSHashDouble(double value) {
  const double a = std::fabs(value);
  const double i = std::floor(a + 0.5);
  // The distance is about a half at most, so the scaled value fits 64 bits: 2.25 gives i = 2 and f
  // = 2^62, while 2.75 gives i = 3 and f = -2^62.
  const double f = (a - i) * 18446744073709551616.0;  // 2^64
  // i reduced modulo 2^64 first, so huge values do not overflow the conversion.
  const double reduced = std::fmod(i, 18446744073709551616.0);
  uint64_t h = static_cast<uint64_t>(reduced) * 2654435761ULL;
  // A negative double has no defined conversion to unsigned, so the magnitude is converted and
  // then added or subtracted; the sum may wrap.
  if (f > 0) {
    h += static_cast<uint64_t>(f);
  } else if (f < 0) {
    h -= static_cast<uint64_t>(std::fabs(f));
  }
  return h;
}

// XOR ignores order and cancels equal terms, so swapping x and y keeps the hash, and x == y with
// width == height gives 0. Equal hashes therefore still need isEqual.
uint64_t ZJCSRect::hash() const {
  return ZJCSHashDouble(x_) ^ ZJCSHashDouble(y_) ^ ZJCSHashDouble(width_) ^ ZJCSHashDouble(height_);
}

std::string ZJCSRect::description() const {
  char text[320];
  std::snprintf(text, sizeof(text),
                "<ZJCSRect: %p> {x=%g, y=%g, width=%g, height=%g (left=%g, top=%g, right=%g, "
                "bottom=%g)}",
                static_cast<const void*>(this), x_, y_, width_, height_, left(), top(), right(),
                bottom());
  return text;
}

void ZJCSRect::setLeft(double v, bool resize) {
  // Runs before x_ changes, because right() is computed from x_: from x 0 and width 100, a left of
  // 30 leaves 70. A left of 150 gives width 0 and still moves x to 150.
  if (resize) width_ = std::max(0.0, right() - v);
  x_ = v;
}

void ZJCSRect::setTop(double v, bool resize) {
  if (resize) height_ = std::max(0.0, bottom() - v);
  y_ = v;
}

void ZJCSRect::setRight(double v, bool resize) {
  // The width is settled first because x_ is derived from it. With resize, x_ comes back to the
  // old left unless v lies before it; then the width is 0 and x_ becomes v.
  if (resize) width_ = std::max(0.0, v - left());
  x_ = v - width_;
}

void ZJCSRect::setBottom(double v, bool resize) {
  if (resize) height_ = std::max(0.0, v - top());
  y_ = v - height_;
}

// Rounds the four fields separately, not the edges: x 0.6 with width 1.6 ends at 2.2, and becomes
// x 0 with width 1, ending at 1.
void ZJCSRect::floor() {
  x_ = std::floor(x_), y_ = std::floor(y_), width_ = std::floor(width_),
  height_ = std::floor(height_);
}

void ZJCSRect::ceil() {
  x_ = std::ceil(x_), y_ = std::ceil(y_), width_ = std::ceil(width_), height_ = std::ceil(height_);
}

void ZJCSRect::round() {
  x_ = std::round(x_), y_ = std::round(y_), width_ = std::round(width_),
  height_ = std::round(height_);
}

void ZJCSRect::floorOrigin() {
  x_ = std::floor(x_), y_ = std::floor(y_);
}

// Combined with floorOrigin this need not cover the old area: x 0.9 with width 1.2 ends at 2.1,
// but 0 with 2 ends at 2.
void ZJCSRect::ceilSize() {
  width_ = std::ceil(width_), height_ = std::ceil(height_);
}

void ZJCSRect::inset(const platform::uikit::EdgeInsets& insets) {
  x_ += insets.left;
  y_ += insets.top;
  width_ -= insets.left + insets.right;
  height_ -= insets.top + insets.bottom;
}

// The null rectangle adds nothing: the other operand is taken as it is, in standardised form. An
// empty rectangle that is not null still counts, and its origin can stretch the result.
void ZJCSRect::unionWithRect(const ZJCSRect* other) {
  if (other == nullptr) return;
  const Rect a = Standardized(CGRect());
  const Rect b = Standardized(other->CGRect());
  if (IsNull(a)) return setCGRect(b);
  if (IsNull(b)) return setCGRect(a);
  const double min_x = std::min(a.origin.x, b.origin.x);
  const double min_y = std::min(a.origin.y, b.origin.y);
  const double max_x = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double max_y = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  setCGRect({{min_x, min_y}, {max_x - min_x, max_y - min_y}});
}

// Low edges are inside and high edges outside, so x 0 with width 10 holds 0 but not 10, adjoining
// rectangles share no point, and an empty one holds none.
bool ZJCSRect::containsPoint(platform::coregraphics::Point p) const {
  const Rect r = Standardized(CGRect());
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

std::shared_ptr<ZJCSRect> ZJCSRectMake(double x, double y, double width, double height) {
  return ZJCSRect::initWithX(x, y, width, height);
}

std::shared_ptr<ZJCSRect> ZJCSRectFromCGRect(const Rect& rect) {
  return ZJCSRectMake(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

std::shared_ptr<ZJCSRect> ZJCSRectMakeWithEdges(double top, double left, double bottom,
                                                double right) {
  return ZJCSRectMake(left, top, right - left, bottom - top);
}

std::shared_ptr<ZJCSRect> zjcs_frame(const platform::uikit::View& view) {
  return ZJCSRectFromCGRect(view.frame());
}

std::shared_ptr<ZJCSRect> zjcs_bounds(const platform::uikit::View& view) {
  return ZJCSRectFromCGRect(view.bounds());
}

void zjcs_setFrame(platform::uikit::View& view, const ZJCSRect& rect) {
  view.setFrame(rect.CGRect());
}

void zjcs_setBounds(platform::uikit::View& view, const ZJCSRect& rect) {
  view.setBounds(rect.CGRect());
}

namespace {
// Low and high edge of one extent, a negative size measured back from the origin.
std::pair<double, double> Span(double origin, double extent) {
  return extent < 0 ? std::pair{origin + extent, origin} : std::pair{origin, origin + extent};
}
}  // namespace

double zjcs_left(const platform::uikit::View& view) {
  const auto frame = view.frame();
  return Span(frame.origin.x, frame.size.width).first;
}
double zjcs_top(const platform::uikit::View& view) {
  const auto frame = view.frame();
  return Span(frame.origin.y, frame.size.height).first;
}
double zjcs_right(const platform::uikit::View& view) {
  const auto frame = view.frame();
  return Span(frame.origin.x, frame.size.width).second;
}
double zjcs_bottom(const platform::uikit::View& view) {
  const auto frame = view.frame();
  return Span(frame.origin.y, frame.size.height).second;
}
double zjcs_width(const platform::uikit::View& view) {
  return std::fabs(view.frame().size.width);
}
double zjcs_height(const platform::uikit::View& view) {
  return std::fabs(view.frame().size.height);
}
platform::coregraphics::Point zjcs_origin(const platform::uikit::View& view) {
  return view.frame().origin;
}
platform::coregraphics::Size zjcs_size(const platform::uikit::View& view) {
  return view.frame().size;
}
// Needs no sign handling, as origin plus half the size is the midpoint either way: 30 + -10 / 2 =
// 25, midway between 20 and 30.
double zjcs_centerX(const platform::uikit::View& view) {
  const auto frame = view.frame();
  return frame.origin.x + frame.size.width / 2;
}
double zjcs_centerY(const platform::uikit::View& view) {
  const auto frame = view.frame();
  return frame.origin.y + frame.size.height / 2;
}
platform::coregraphics::Point zjcs_center(const platform::uikit::View& view) {
  return {zjcs_centerX(view), zjcs_centerY(view)};
}
// In the view's own coordinates, so a scrolled bounds origin shifts the result, unlike
// zjcs_center, which is in the superview's.
platform::coregraphics::Point zjcs_boundsCenter(const platform::uikit::View& view) {
  const auto bounds = view.bounds();
  return {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
}

platform::coregraphics::Size
zjcs_preferredSizeConstrainedToSize(platform::uikit::View& view,
                                    platform::coregraphics::Size size) {
  const platform::coregraphics::Size wanted = view.sizeThatFits(size);
  return {std::min(wanted.width, size.width), std::min(wanted.height, size.height)};
}

// Chosen by the static type: a label passed as a View& takes the overload above and is asked
// through sizeThatFits instead.
platform::coregraphics::Size
zjcs_preferredSizeConstrainedToSize(platform::uikit::Label& label,
                                    platform::coregraphics::Size size) {
  const platform::uikit::AttributedText text = label.attributedText();
  const platform::coregraphics::Size wanted =
      ZJCSSizeOfString(&text, label.font(), label.numberOfLines(), label.lineBreakMode(), size);
  return {std::min(wanted.width, size.width), std::min(wanted.height, size.height)};
}

// The block edits a temporary rectangle and the view gets one setFrame at the end, however many
// edges were changed. If the block throws, the view keeps its frame.
void zjcs_setFrameWithBlock(platform::uikit::View& view,
                            const std::function<void(ZJCSRect&)>& block) {
  if (!block) return;
  std::shared_ptr<ZJCSRect> frame = zjcs_frame(view);
  block(*frame);
  zjcs_setFrame(view, *frame);
}

// Mirroring undoes itself: in bounds 320 wide, x 10 with width 50 goes to 260, and a second call
// brings it back to 10. Call it once after each left-to-right layout.
void zjcs_relayoutSubviewsForRTL(platform::uikit::View& view) {
  using platform::uikit::LayoutDirection;
  if (view.effectiveUserInterfaceLayoutDirection() != LayoutDirection::kRightToLeft) return;
  for (const auto& subview : view.subviews()) {
    if (subview->effectiveUserInterfaceLayoutDirection() != LayoutDirection::kRightToLeft) continue;
    zjcs_setFrameWithBlock(
        *subview, [&](ZJCSRect& frame) { frame.repositionForRTLWithinBounds(*zjcs_bounds(view)); });
  }
}

namespace {
// Adds the direct subviews together and then descends into them one by one, so a deeper view under
// the first subview comes before the children of the second. The loop walks the view's own list,
// not `out`, whose growth would invalidate iterators.
void AppendNested(const platform::uikit::View& view,
                  std::vector<std::shared_ptr<platform::uikit::View>>& out) {
  const auto& subviews = view.subviews();
  out.insert(out.end(), subviews.begin(), subviews.end());
  for (const auto& subview : subviews) AppendNested(*subview, out);
}
}  // namespace

std::vector<std::shared_ptr<platform::uikit::View>>
zjcs_nestedSubviews(const std::shared_ptr<platform::uikit::View>& view) {
  std::vector<std::shared_ptr<platform::uikit::View>> out;
  if (view == nullptr) return out;
  out.push_back(view);
  AppendNested(*view, out);
  return out;
}

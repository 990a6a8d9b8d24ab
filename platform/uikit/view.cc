/*
 * Implements a tree of views over a matching tree of layers. Geometry and appearance are read from
 * and written to the layer, which calls back into its view, as its delegate, for drawing, layout
 * and the animation of a changed key. Moves between superviews pass through insertSubview or
 * removeFromSuperview, which tell the views before and after, keep the main-thread counts right
 * and refresh inherited traits. An animation block pushes an entry on a per-thread stack and runs
 * its closure at once; a layer change made meanwhile asks actionForLayer, which builds an
 * animation from the top entry.
 */
#include "platform/uikit/view.h"

#include "corelib/scheduling/per_thread.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/foundation/thread.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace platform::uikit {
namespace {

namespace qc = platform::quartzcore;

bool IsFinite(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// What an animation block asks of the layer changes made inside it.
struct BlockResult : qc::AnimationDelegate {
  // Starts true, so a block that animates nothing reports success; one animation that stops early
  // turns it false for good.
  bool finished = true;
  void animationDidStop(const qc::Animation&, bool done) override {
    if (!done) finished = false;
  }
};

struct AnimationBlock {
  bool animated = false;
  double duration = 0;
  double delay = 0;
  std::shared_ptr<const qc::MediaTimingFunction> timing;
  // Shared by the block's animations and its completion block, and so outlives the stack entry.
  std::shared_ptr<BlockResult> result;
  // A keyframe animation block, whose block may add keyframes.
  bool takes_keyframes = false;
  // A keyframe: its changes take the timing function of the transaction they are made in.
  bool keyframe = false;
  // A spring block: its changes spring with these values instead of following `timing`.
  bool spring = false;
  double damping_ratio = 0;
  double initial_velocity = 0;
};

struct ThreadAnimationState {
  std::vector<AnimationBlock> blocks;
  bool enabled = true;
};

// A slot, not a thread_local: exit handlers and static destructors still change views.
constinit PerThreadValue<ThreadAnimationState> animation_state;

ThreadAnimationState& AnimationState() {
  return animation_state.get();
}

const char* CurveName(uint32_t options) {
  // Bits 16 to 19 carry the curve: options of 0x20000 give 2, ease-out. 0 and numbers not listed
  // ease in and out.
  switch ((options >> 16) & 0xF) {
  case 1:
    return qc::kMediaTimingFunctionEaseIn;
  case 2:
    return qc::kMediaTimingFunctionEaseOut;
  case 3:
    return qc::kMediaTimingFunctionLinear;
  default:
    return qc::kMediaTimingFunctionEaseInEaseOut;
  }
}

// Distributes `delta` over the flexible parts of one axis in proportion to their sizes (equally
// when all are 0), as the superview's side grows or shrinks.
void Autoresize(double* lead, double* size, double* trail, bool flex_lead, bool flex_size,
                bool flex_trail, double delta) {
  double* parts[3] = {lead, size, trail};
  const bool flex[3] = {flex_lead, flex_size, flex_trail};
  // A part with a negative size counts as 0. With sizes 20, 60 and 20, all flexible, and a delta
  // of 50, total is 100 and the parts grow by 10, 30 and 10.
  double total = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (flex[i]) total += std::max(*parts[i], 0.0), ++count;
  }
  if (count == 0) return;
  for (int i = 0; i < 3; ++i) {
    if (!flex[i]) continue;
    *parts[i] += total > 0 ? delta * std::max(*parts[i], 0.0) / total : delta / count;
  }
  if (*size < 0) *size = 0;
}

void NotifyWillMoveToWindow(View& view, Window* window) {
  view.willMoveToWindow(window);
  // Walks a copy, because the callbacks may add or remove subviews while the loop runs; the copy
  // also keeps each subview alive.
  for (auto& sub : std::vector(view.subviews())) NotifyWillMoveToWindow(*sub, window);
}

void NotifyDidMoveToWindow(View& view) {
  view.didMoveToWindow();
  for (auto& sub : std::vector(view.subviews())) NotifyDidMoveToWindow(*sub);
}

}  // namespace

std::shared_ptr<View> View::initWithFrame(const Rect& frame) {
  return std::make_shared<View>(frame);
}

View::View(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer)
    : layer_(layer ? std::move(layer) : quartzcore::Layer::create()) {
  layer_->setDelegate(this);
  layer_->setContentsScale(Screen::mainScreen().scale());
  if (IsFinite(frame)) layer_->setFrame(frame);
  last_traits_ = View::traitCollection();
}

View::~View() {
  // The layer may be held elsewhere and outlive the view, so it must not go on calling a destroyed
  // delegate.
  layer_->setDelegate(nullptr);
  for (auto& sub : subviews_) {
    // Subviews held elsewhere live on. Both links are cleared, since parent_ is a plain pointer
    // and would dangle.
    sub->superview_.reset();
    sub->parent_ = nullptr;
  }
}

std::shared_ptr<View> View::superview() const {
  // While the superview's own constructor is running, both routes give null, even though parent_
  // is set.
  if (auto super = superview_.lock()) return super;
  // Added during the superview's construction: its weak reference exists only now.
  return parent_ != nullptr ? parent_->weak_from_this().lock() : nullptr;
}

// --- Geometry ---

Rect View::frame() const {
  return layer_->frame();
}

void View::setFrame(const Rect& frame) {
  checkMainThreadMove("View::setFrame");
  if (!IsFinite(frame)) return;
  // Read before the layer changes, as resizeSubviews needs the old size to work out the margins. A
  // move that leaves the size alone neither resizes subviews nor asks for layout.
  const Size old = bounds().size;
  layer_->setFrame(frame);
  if (!(bounds().size == old)) {
    resizeSubviews(old);
    setNeedsLayout();
  }
}

Rect View::bounds() const {
  return layer_->bounds();
}

void View::setBounds(const Rect& bounds) {
  checkMainThreadMove("View::setBounds");
  if (!IsFinite(bounds)) return;
  const Size old = this->bounds().size;
  layer_->setBounds(bounds);
  // A change of the bounds origin alone does not ask for layout here; a view that places its
  // subviews by the origin has to ask itself, as TableView does when it scrolls.
  if (!(this->bounds().size == old)) {
    resizeSubviews(old);
    setNeedsLayout();
  }
}

Point View::center() const {
  return layer_->position();
}

void View::setCenter(const Point& center) {
  checkMainThreadMove("View::setCenter");
  layer_->setPosition(center);
}

void View::setTransform(const coregraphics::AffineTransform& transform) {
  checkMainThreadMove("View::setTransform");
  layer_->setAffineTransform(transform);
}

void View::setTransform3D(const quartzcore::Transform3D& transform) {
  checkMainThreadMove("View::setTransform3D");
  layer_->setTransform(transform);
}

double View::contentScaleFactor() const {
  return layer_->contentsScale();
}

void View::setContentScaleFactor(double scale) {
  checkMainThreadMove("View::setContentScaleFactor");
  layer_->setContentsScale(scale);
}

namespace {

const View* RootOf(const View* view) {
  while (auto super = view->superview()) view = super.get();
  return view;
}

// Root coordinates (a window's bounds coordinates) to screen coordinates and back; a root that
// is not a window counts as placed at the screen's origin.
Point RootToScreen(const View& root, Point p) {
  if (dynamic_cast<const Window*>(&root) == nullptr) return p;
  const Rect f = root.frame(), b = root.bounds();
  // A window framed at (100, 50) with a bounds origin of (0, 0) takes its point (10, 10) to (110,
  // 60) on screen; ScreenToRoot undoes this.
  return {f.origin.x + p.x - b.origin.x, f.origin.y + p.y - b.origin.y};
}

Point ScreenToRoot(const View& root, Point p) {
  if (dynamic_cast<const Window*>(&root) == nullptr) return p;
  const Rect f = root.frame(), b = root.bounds();
  return {p.x - f.origin.x + b.origin.x, p.y - f.origin.y + b.origin.y};
}

}  // namespace

Point View::convertPointToView(Point point, const View* view) const {
  if (view == nullptr) return layer_->convertPointToLayer(point, nullptr);
  const View* mine = RootOf(this);
  const View* theirs = RootOf(view);
  // Views in one tree convert directly between their layers. Separate trees have no layer in
  // common, so the point goes up to one root, across the screen and down from the other root.
  if (mine == theirs) return layer_->convertPointToLayer(point, view->layer_.get());
  const Point screen = RootToScreen(*mine, layer_->convertPointToLayer(point, nullptr));
  return view->layer_->convertPointFromLayer(ScreenToRoot(*theirs, screen), nullptr);
}

Point View::convertPointFromView(Point point, const View* view) const {
  if (view == nullptr) return layer_->convertPointFromLayer(point, nullptr);
  return view->convertPointToView(point, this);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  const Point a = convertPointToView(rect.origin, view);
  const Point b =
      convertPointToView({rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}, view);
  // The rectangle spanned by the two converted corners; min and abs put it right when a transform
  // swaps them. Corners at (50, 0) and (10, 20) give origin (10, 0) and size 40 by 20.
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  if (view == nullptr) {
    const Point a = convertPointFromView(rect.origin, nullptr);
    const Point b = convertPointFromView(
        {rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}, nullptr);
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
  }
  return view->convertRectToView(rect, this);
}

// --- Tree ---

std::shared_ptr<Window> View::window() const {
  const View* root = RootOf(this);
  auto* window = dynamic_cast<const Window*>(root);
  if (window == nullptr) return nullptr;
  // The window must already be owned by a shared_ptr, or shared_from_this throws.
  return std::const_pointer_cast<Window>(
      std::static_pointer_cast<const Window>(window->shared_from_this()));
}

bool View::isDescendantOfView(const View* view) const {
  // Starts at the view itself, so a view counts as its own descendant; insertSubview relies on
  // that to refuse putting a view inside itself.
  for (const View* v = this; v != nullptr; v = v->superview().get()) {
    if (v == view) return true;
  }
  return false;
}

void View::addSubview(std::shared_ptr<View> view) {
  if (view != nullptr) view->checkMainThreadMove("View::addSubview");
  checkMainThreadContents("View::addSubview");
  insertSubview(std::move(view), SIZE_MAX);
}

void View::insertSubviewAtIndex(std::shared_ptr<View> view, size_t index) {
  if (view != nullptr) view->checkMainThreadMove("View::insertSubviewAtIndex");
  checkMainThreadContents("View::insertSubviewAtIndex");
  insertSubview(std::move(view), index);
}

void View::insertSubviewAboveSubview(std::shared_ptr<View> view, const View* sibling) {
  if (view != nullptr) view->checkMainThreadMove("View::insertSubviewAboveSubview");
  checkMainThreadContents("View::insertSubviewAboveSubview");
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].get() == sibling) {
      if (view.get() == sibling) return;
      // insertSubview takes the view out before it applies the index, so a view that sits before
      // the sibling shifts the sibling down by one. With A, B, C, putting A above C uses index 2
      // of the remaining B, C and gives B, C, A; a new X above B also uses index 2 and gives A, B,
      // X, C.
      const bool moving_down =
          view != nullptr && view->superview().get() == this &&
          std::find(subviews_.begin(), subviews_.begin() + i, view) != subviews_.begin() + i;
      return insertSubview(std::move(view), moving_down ? i : i + 1);
    }
  }
  // A sibling that is not a subview of this view, null included, puts the view in front.
  addSubview(std::move(view));
}

void View::insertSubviewBelowSubview(std::shared_ptr<View> view, const View* sibling) {
  if (view != nullptr) view->checkMainThreadMove("View::insertSubviewBelowSubview");
  checkMainThreadContents("View::insertSubviewBelowSubview");
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].get() == sibling) {
      if (view.get() == sibling) return;
      // The same shift applies: moving A below C in A, B, C uses index 1 of the remaining B, C and
      // gives B, A, C.
      const bool moving_down =
          view != nullptr && view->superview().get() == this &&
          std::find(subviews_.begin(), subviews_.begin() + i, view) != subviews_.begin() + i;
      return insertSubview(std::move(view), moving_down ? i - 1 : i);
    }
  }
  addSubview(std::move(view));
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
  // Refuses null, this view itself and any view that contains it, which would close the tree into
  // a loop.
  if (view == nullptr || isDescendantOfView(view.get())) return;
  // Taken before anything changes, since the links they are read from are rewritten below. A
  // reorder within one superview leaves both the same and so sends no superview or window
  // callbacks.
  auto old_super = view->superview();
  auto old_window = view->window();
  auto new_window = window();
  const bool window_changes = old_window != new_window;
  if (old_super.get() != this) view->willMoveToSuperview(this);
  if (window_changes) NotifyWillMoveToWindow(*view, new_window.get());
  if (old_super != nullptr) {
    auto& siblings = old_super->subviews_;
    auto it = std::find(siblings.begin(), siblings.end(), view);
    if (old_super.get() != this) {
      old_super->willRemoveSubview(view.get());
      // The whole subtree's count leaves the old superview and its ancestors here and joins the
      // new ones further down.
      old_super->countMainThreadViews(-int64_t{view->main_thread_views_});
    }
    if (it != siblings.end()) siblings.erase(it);
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), view);
  // The subview's layer goes below the layer of the subview above it, so that layers of our
  // own (a renderer's surface) keep their place under the subviews.
  if (index + 1 < subviews_.size()) {
    layer_->insertSublayerBelow(view->layer_, subviews_[index + 1]->layer_.get());
  } else {
    layer_->addSublayer(view->layer_);
  }
  const bool moved_in = old_super.get() != this;
  // Empty while this view is still being constructed; superview() then goes by parent_ instead.
  view->superview_ = weak_from_this();
  view->parent_ = this;
  if (moved_in) {
    countMainThreadViews(view->main_thread_views_);
    didAddSubview(view.get());
    view->didMoveToSuperview();
  }
  // The did callbacks wait until the links are set, so window() and superview() give the new place
  // when called from them.
  if (window_changes) NotifyDidMoveToWindow(*view);
  view->traitsMayHaveChanged();
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [view](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  (*it)->checkMainThreadMove("View::bringSubviewToFront");
  checkMainThreadContents("View::bringSubviewToFront");
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
  layer_->addSublayer(keep->layer_);
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [view](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  (*it)->checkMainThreadMove("View::sendSubviewToBack");
  checkMainThreadContents("View::sendSubviewToBack");
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
  // The layer goes just under the next subview's layer, not to the very bottom, so that layers of
  // this view's own stay below the subviews. A lone subview is already in place.
  if (subviews_.size() > 1) {
    layer_->insertSublayerBelow(keep->layer_, subviews_[1]->layer_.get());
  }
}

void View::removeFromSuperview() {
  auto super = superview();
  if (super == nullptr) return;
  checkMainThreadMove("View::removeFromSuperview");
  super->checkMainThreadContents("View::removeFromSuperview");
  // The superview's list may hold the last reference; without this one the view could be destroyed
  // halfway through.
  auto keep = shared_from_this();
  auto old_window = window();
  if (old_window != nullptr) NotifyWillMoveToWindow(*this, nullptr);
  willMoveToSuperview(nullptr);
  super->willRemoveSubview(this);
  auto& siblings = super->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  super->countMainThreadViews(-int64_t{main_thread_views_});
  layer_->removeFromSuperlayer();
  // Both links have to go, since superview() falls back on parent_.
  superview_.reset();
  parent_ = nullptr;
  didMoveToSuperview();
  if (old_window != nullptr) NotifyDidMoveToWindow(*this);
  traitsMayHaveChanged();
}

// --- Main-thread views ---

void View::markMainThreadOnly() {
  // A second call must not count the view twice.
  if (main_thread_only_) return;
  main_thread_only_ = true;
  countMainThreadViews(1);
}

void View::checkMainThreadContents(const char* call) const {
  // Looks at this view and its superviews: one main-thread view among them is enough to bind
  // everything inside it to the main thread.
  for (const View* v = this; v != nullptr; v = v->parent_) {
    if (v->main_thread_only_) return requireMainThread(call);
  }
}

void View::requireMainThread(const char* call) {
  if (!foundation::Thread::isMainThread()) foundation::Thread::throwOffMainThread(call);
}

void View::countMainThreadViews(int64_t delta) {
  if (delta == 0) return;
  // parent_ is the superview whenever there is one, and outlives its subviews' links to it.
  for (View* v = this; v != nullptr; v = v->parent_) {
    // Moving out a subtree with 3 main-thread views takes 3 from each ancestor. The sum is done in
    // signed 64 bits, so a negative delta does not wrap.
    v->main_thread_views_ = static_cast<uint32_t>(int64_t{v->main_thread_views_} + delta);
  }
}

// --- Appearance ---

double View::alpha() const {
  return layer_->opacity();
}

void View::setAlpha(double alpha) {
  checkMainThreadMove("View::setAlpha");
  layer_->setOpacity(alpha);
}

bool View::isHidden() const {
  return layer_->isHidden();
}

void View::setHidden(bool hidden) {
  checkMainThreadMove("View::setHidden");
  layer_->setHidden(hidden);
}

bool View::clipsToBounds() const {
  return layer_->masksToBounds();
}

void View::setClipsToBounds(bool clips) {
  layer_->setMasksToBounds(clips);
}

void View::setBackgroundColor(std::shared_ptr<const Color> color) {
  // Kept unresolved, so that traitsMayHaveChanged can resolve it again for new traits; the layer
  // only gets the resolved colour.
  background_color_ = std::move(color);
  applyBackgroundColor();
}

void View::applyBackgroundColor() {
  if (background_color_ == nullptr) {
    layer_->setBackgroundColor(nullptr);
    return;
  }
  layer_->setBackgroundColor(
      background_color_->resolvedColorWithTraitCollection(*traitCollection())->CGColor());
}

// --- Hit testing ---

std::shared_ptr<View> View::hitTest(Point point) {
  if (std::isnan(point.x) || std::isnan(point.y)) return nullptr;
  if (!user_interaction_enabled_ || isHidden() || alpha() < 0.01) return nullptr;
  // A view turned away here or by the test above takes its subviews with it, even those that reach
  // beyond its edges.
  if (!pointInside(point)) return nullptr;
  // Front to back: the last subview lies on top and gets the first chance.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const auto& sub = *it;
    const Rect f = sub->frame(), b = sub->bounds();
    // Shifts by the frame and bounds origins: point (50, 30) in a subview framed at (20, 10) with
    // a bounds origin of (0, 100) becomes (30, 120).
    const Point local{point.x - f.origin.x + b.origin.x, point.y - f.origin.y + b.origin.y};
    if (auto hit = sub->hitTest(local)) return hit;
  }
  return shared_from_this();
}

bool View::pointInside(Point point) const {
  const Rect b = bounds();
  // The right and bottom edges are outside, so where two views touch, only one of them holds a
  // point on the shared edge.
  return point.x >= b.origin.x && point.x < b.origin.x + b.size.width && point.y >= b.origin.y &&
         point.y < b.origin.y + b.size.height;
}

// --- Layout ---

void View::setNeedsLayout() {
  checkMainThreadMove("View::setNeedsLayout");
  // Only marks the layer; layoutSubviews runs when the layer calls layoutSublayersOfLayer.
  layer_->setNeedsLayout();
}

void View::layoutIfNeeded() {
  checkMainThreadMove("View::layoutIfNeeded");
  layer_->layoutIfNeeded();
}

void View::resizeSubviews(const Size& old_size) {
  if (!autoresizes_subviews_) return;
  const Size now = bounds().size;
  for (auto& sub : std::vector(subviews_)) {
    const uint32_t m = sub->autoresizing_mask_;
    if (m == kAutoresizingNone) continue;
    Rect f = sub->frame();
    // The far margins are measured against the old size. In a superview that grows from 100 to 150
    // wide, a subview at 10 with width 80 has a right margin of 10; with only the width flexible
    // it becomes 130 wide and the margin stays 10.
    double left = f.origin.x, width = f.size.width,
           right = old_size.width - f.origin.x - f.size.width;
    double top = f.origin.y, height = f.size.height,
           bottom = old_size.height - f.origin.y - f.size.height;
    Autoresize(&left, &width, &right, m & kAutoresizingFlexibleLeftMargin,
               m & kAutoresizingFlexibleWidth, m & kAutoresizingFlexibleRightMargin,
               now.width - old_size.width);
    Autoresize(&top, &height, &bottom, m & kAutoresizingFlexibleTopMargin,
               m & kAutoresizingFlexibleHeight, m & kAutoresizingFlexibleBottomMargin,
               now.height - old_size.height);
    // right and bottom served only to share out the change. A new size here resizes the subview's
    // own subviews in turn.
    sub->setFrame({{left, top}, {width, height}});
  }
}

// --- Safe area and layout direction ---

EdgeInsets View::safeAreaInsets() const {
  auto window = this->window();
  if (window == nullptr) return {};
  const EdgeInsets w = window->windowSafeAreaInsets();
  const Rect wb = window->bounds();
  const double safe_x0 = wb.origin.x + w.left, safe_x1 = wb.origin.x + wb.size.width - w.right;
  const double safe_y0 = wb.origin.y + w.top, safe_y1 = wb.origin.y + wb.size.height - w.bottom;
  const Rect r = window.get() == this ? wb : convertRectToView(bounds(), window.get());
  auto clamp = [](double v, double max) { return std::clamp(v, 0.0, std::max(max, 0.0)); };
  // How far each edge reaches into the window's insets, at least 0 and at most the view's size.
  // With a top inset of 44 in a window whose bounds start at 0, a view at y = 20 and 100 high gets
  // 24, one at y = 100 gets 0, and one at y = 0 that is 30 high gets 30.
  return {clamp(safe_y0 - r.origin.y, r.size.height), clamp(safe_x0 - r.origin.x, r.size.width),
          clamp(r.origin.y + r.size.height - safe_y1, r.size.height),
          clamp(r.origin.x + r.size.width - safe_x1, r.size.width)};
}

void View::setSemanticContentAttribute(SemanticContentAttribute attribute) {
  if (semantic_ == attribute) return;
  semantic_ = attribute;
  setNeedsLayout();
}

namespace {

// The direction an attribute forces, if any.
std::optional<LayoutDirection> ForcedLayoutDirection(SemanticContentAttribute attribute) {
  switch (attribute) {
  case SemanticContentAttribute::kPlayback:
  case SemanticContentAttribute::kSpatial:
  case SemanticContentAttribute::kForceLeftToRight:
    return LayoutDirection::kLeftToRight;
  case SemanticContentAttribute::kForceRightToLeft:
    return LayoutDirection::kRightToLeft;
  case SemanticContentAttribute::kUnspecified:
    break;
  }
  return std::nullopt;
}

}  // namespace

void View::setAssociatedObject(const void* key, std::shared_ptr<void> object) {
  // Null removes the entry; otherwise the view keeps the object alive until it is replaced or
  // removed, or the view is destroyed.
  if (object == nullptr) {
    associations_.erase(key);
  } else {
    associations_[key] = std::move(object);
  }
}

std::shared_ptr<void> View::associatedObject(const void* key) const {
  auto found = associations_.find(key);
  return found != associations_.end() ? found->second : nullptr;
}

LayoutDirection View::effectiveUserInterfaceLayoutDirection() const {
  if (std::optional<LayoutDirection> forced = ForcedLayoutDirection(semantic_)) return *forced;
  return traitCollection()->layoutDirection() == LayoutDirection::kRightToLeft
             ? LayoutDirection::kRightToLeft
             : LayoutDirection::kLeftToRight;
}

LayoutDirection
View::userInterfaceLayoutDirectionForSemanticContentAttribute(SemanticContentAttribute attribute) {
  if (std::optional<LayoutDirection> forced = ForcedLayoutDirection(attribute)) return *forced;
  // No view's traits are consulted here: when the attribute forces nothing, the application's
  // direction decides.
  return Application::sharedApplication()->isLayoutDirectionRightToLeft()
             ? LayoutDirection::kRightToLeft
             : LayoutDirection::kLeftToRight;
}

// --- Traits ---

std::shared_ptr<const TraitCollection> View::traitCollection() const {
  auto super = superview();
  // Worked out afresh up the chain of superviews on each call; the topmost view starts from the
  // main screen's scale.
  auto base = super != nullptr
                  ? super->traitCollection()
                  : TraitCollection::traitCollectionWithDisplayScale(Screen::mainScreen().scale());
  if (override_style_ == UserInterfaceStyle::kUnspecified) return base;
  // The override comes last and so wins: a light base at scale 2 with a dark override gives dark
  // at scale 2, and subviews inherit it.
  return TraitCollection::traitCollectionWithTraitsFromCollections(
      {base, TraitCollection::traitCollectionWithUserInterfaceStyle(override_style_)});
}

void View::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
  if (override_style_ == style) return;
  override_style_ = style;
  traitsMayHaveChanged();
}

void View::traitsMayHaveChanged() {
  auto now = traitCollection();
  // Compared by value, as equal traits may sit in different objects. Stopping here also leaves out
  // the subviews: their inherited traits are unchanged too, and a new override on one of them
  // makes its own call.
  if (last_traits_ != nullptr && *last_traits_ == *now) return;
  // Stored before the callback, so that a nested call made from it finds nothing new and stops.
  auto previous = std::exchange(last_traits_, now);
  applyBackgroundColor();
  traitCollectionDidChange(previous.get());
  for (auto& sub : std::vector(subviews_)) sub->traitsMayHaveChanged();
}

// --- Drawing ---

void View::setNeedsDisplay() {
  layer_->setNeedsDisplay();
}

// --- Animation blocks ---

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  animateWithDuration(duration, 0, kViewAnimationOptionNone, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, uint32_t options,
                               const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  RunAnimationBlock(duration, delay, options, false, animations, std::move(completion));
}

void View::animateKeyframesWithDuration(double duration, double delay, uint32_t options,
                                        const std::function<void()>& animations,
                                        std::function<void(bool)> completion) {
  RunAnimationBlock(duration, delay, options, true, animations, std::move(completion));
}

void View::addKeyframeWithRelativeStartTime(double relative_start, double relative_duration,
                                            const std::function<void()>& animations) {
  if (!animations) return;
  auto& blocks = AnimationState().blocks;
  // Outside a keyframe block the changes simply run under whatever block is current, if any.
  if (blocks.empty() || !blocks.back().takes_keyframes) {
    animations();
    return;
  }
  // A reference into the vector: the push_back below may move the elements, so it must not be used
  // after that.
  const AnimationBlock& whole = blocks.back();
  const auto fraction = [](double f) { return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0; };
  // Copies the outer entry, result included, so that a keyframe cut short counts in the outer
  // completion. In a block of duration 2 and delay 1, a relative start of 0.25 and duration of 0.5
  // give duration 1 and delay 1.5.
  AnimationBlock keyframe = whole;
  keyframe.takes_keyframes = false;
  keyframe.keyframe = true;
  keyframe.duration = whole.duration * fraction(relative_duration);
  keyframe.animated = whole.animated && keyframe.duration > 0;
  keyframe.delay = whole.delay + whole.duration * fraction(relative_start);
  blocks.push_back(std::move(keyframe));
  animations();
  AnimationState().blocks.pop_back();
}

void View::RunAnimationBlock(double duration, double delay, uint32_t options, bool keyframes,
                             const std::function<void()>& animations,
                             std::function<void(bool)> completion,
                             std::optional<SpringParameters> spring) {
  // Without a closure to run, the completion is not called either.
  if (!animations) return;
  auto result = std::make_shared<BlockResult>();
  // Without a curve of its own, a block takes the enclosing transaction's timing function
  // when that transaction sets one; otherwise it eases in and out.
  std::shared_ptr<const qc::MediaTimingFunction> enclosing =
      ((options >> 16) & 0xF) == 0 ? qc::Transaction::animationTimingFunction() : nullptr;
  qc::Transaction::begin();
  qc::Transaction::setCompletionBlock([result, completion = std::move(completion)] {
    if (completion) completion(result->finished);
  });
  AnimationBlock block;
  // A zero, negative, infinite or NaN duration applies the changes without animation; the
  // completion still goes through the transaction.
  block.animated = duration > 0 && std::isfinite(duration);
  block.duration = block.animated ? duration : 0;
  block.delay = delay > 0 && std::isfinite(delay) ? delay : 0;
  block.timing = enclosing != nullptr
                     ? enclosing
                     : qc::MediaTimingFunction::functionWithName(CurveName(options));
  block.result = result;
  block.takes_keyframes = keyframes;
  if (spring) {
    block.spring = true;
    block.damping_ratio = spring->damping_ratio;
    block.initial_velocity = spring->initial_velocity;
  }
  AnimationState().blocks.push_back(std::move(block));
  // Runs before this call returns. A block nested inside pushes its own entry, and this one is on
  // top again once that returns.
  animations();
  AnimationState().blocks.pop_back();
  qc::Transaction::commit();
}

void View::animateWithDuration(double duration, double delay, double dampingRatio,
                               double initialSpringVelocity, uint32_t options,
                               const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  RunAnimationBlock(duration, delay, options, false, animations, std::move(completion),
                    SpringParameters{dampingRatio, initialSpringVelocity});
}

void View::performWithoutAnimation(const std::function<void()>& block) {
  if (!block) return;
  // A default entry is not animated, and on top of the stack it hides the animated blocks below.
  // An animateWithDuration inside `block` pushes its own entry and can animate again.
  AnimationState().blocks.push_back(AnimationBlock{});
  block();
  AnimationState().blocks.pop_back();
}

bool View::areAnimationsEnabled() {
  return AnimationState().enabled;
}

void View::setAnimationsEnabled(bool enabled) {
  AnimationState().enabled = enabled;
}

bool View::isInAnimationBlock() {
  const auto& state = AnimationState();
  return state.enabled && !state.blocks.empty() && state.blocks.back().animated;
}

// --- Layer delegate ---

std::optional<std::shared_ptr<quartzcore::Animation>> View::actionForLayer(quartzcore::Layer& layer,
                                                                           std::string_view key) {
  // Changes to other keys get no animation, even inside a block. The answer for them is an
  // optional that holds a null animation, not an empty optional.
  const bool animatable = key == qc::kLayerKeyBounds || key == qc::kLayerKeyPosition ||
                          key == qc::kLayerKeyOpacity || key == qc::kLayerKeyAnchorPoint;
  // A view's layer never animates on its own: only changes inside animation blocks do.
  if (!animatable || !isInAnimationBlock()) return std::shared_ptr<qc::Animation>();
  const AnimationBlock& block = AnimationState().blocks.back();
  std::shared_ptr<qc::BasicAnimation> animation;
  if (block.spring) {
    // Mass 1 and a natural period of the duration: stiffness (2 pi / d)^2, and damping
    // 2 zeta sqrt(stiffness) = 4 pi zeta / d.
    auto spring = qc::SpringAnimation::animationWithKeyPath(std::string(key));
    // The duration is above 0 here, as isInAnimationBlock lets only animated blocks through. A
    // duration of 0.5 with a damping ratio of 1 gives omega 12.57, stiffness 157.9 and damping
    // 25.13.
    const double omega = 2 * std::numbers::pi / block.duration;
    spring->setMass(1);
    spring->setStiffness(omega * omega);
    spring->setDamping(4 * std::numbers::pi * block.damping_ratio / block.duration);
    spring->setInitialVelocity(block.initial_velocity);
    animation = std::move(spring);
  } else {
    animation = qc::BasicAnimation::animationWithKeyPath(std::string(key));
  }
  // Starts from what is on screen, so that a change made during a running animation carries on
  // without a jump. No end value is set, so it runs to the layer's own value.
  animation->setFromValue(layer.presentationLayer()->valueForKey(key));
  animation->setDuration(block.duration);
  std::shared_ptr<const qc::MediaTimingFunction> timing =
      block.keyframe ? qc::Transaction::animationTimingFunction() : nullptr;
  animation->setTimingFunction(timing != nullptr ? timing : block.timing);
  animation->setDelegate(block.result);
  if (block.delay > 0) {
    // The begin time is a point on the media clock, not an offset. The backwards fill shows the
    // starting value during the delay; without it the layer's new value would show until the
    // animation begins.
    animation->setBeginTime(qc::CurrentMediaTime() + block.delay);
    animation->setFillMode(qc::FillMode::kBackwards);
  }
  return animation;
}

void View::drawLayer(quartzcore::Layer&, coregraphics::BitmapContext& context) {
  drawRect(bounds(), context);
}

void View::layoutSublayersOfLayer(quartzcore::Layer&) {
  layoutSubviews();
  // Comes after layoutSubviews, so the controller sees the frames it has set. The link is weak,
  // and a controller that is gone is passed over.
  if (auto controller = view_controller_.lock()) controller->viewDidLayoutSubviews();
}

}  // namespace platform::uikit

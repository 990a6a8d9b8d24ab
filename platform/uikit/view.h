#pragma once

// Views: a tree of rectangles in a window, each backed by a layer (platform/quartzcore) whose
// delegate it is. A view's geometry (frame, bounds, centre), alpha and visibility live in its
// layer; the view adds order among siblings, hit testing, autoresizing and layout, user
// interaction, trait collections (it is a trait environment: dynamic colours resolve against
// its traits), safe-area insets, layout direction and drawing.
//
// Subclasses pass their own layer (an instance of their layer class) to the constructor; the
// view owns it and stays its delegate for its life.
//
// Animations. Outside an animation block a view's layer changes never animate. Inside
// animateWithDuration's block, changes of frame, bounds, centre and alpha animate from what was
// shown, with the block's duration, delay and curve (with no curve option, the enclosing
// transaction's timing function when it sets one); the block runs in one transaction, whose
// completion (all animations stopped) calls the completion with whether every animation ran to
// its end.
//
// Layout. Changing a view's bounds size resizes its subviews by their autoresizing masks (when
// autoresizesSubviews) and marks it for layout; layoutIfNeeded (and every commit of a
// transaction, through the layer) runs layoutSubviews where marked, parents first.
//
// Traits. A view's traits are its superview's (a window's come from its screen and its
// overrides, window.h) with its overrideUserInterfaceStyle applied; traitCollectionDidChange
// tells a view (and its subviews) when moving or an override changed its traits.
//
// Thread safety: main thread only. A view that draws on the main thread from its place, size and
// look (a map view) marks itself main-thread only (markMainThreadOnly). From any other thread
// these calls then throw KVTException (kInternalInconsistencyException, "View::setBounds is
// main-thread only: called on another thread", naming the call made) before anything changes:
// - on such a view or a view that holds one (a window included): setFrame, setBounds,
//   setCenter, setTransform, setTransform3D, setContentScaleFactor, setAlpha, setHidden
//   (Window::setHidden, Window::makeKeyAndVisible), setNeedsLayout and layoutIfNeeded (whose
//   layout would run that view's on the calling thread); removeFromSuperview;
// - addSubview, the insertSubview calls, bringSubviewToFront and sendSubviewToBack with such a
//   view, or a view that holds one, as the subview, or into such a view or a view within one
//   (whose subviews it draws over), and removeFromSuperview out of one.
// Other calls, and these elsewhere, are not checked; for those the check is one test of a count
// (the tree calls walk up the superviews).

#include "platform/coregraphics/geometry.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/trait_collection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::uikit {

class Color;
class GestureRecognizer;
class LayoutConstraint;
class LayoutGuide;
class ViewController;
class Window;

using coregraphics::Point;
using coregraphics::Rect;
using coregraphics::Size;

// Which margins and sides follow the superview's size change.
enum AutoresizingMask : uint32_t {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1 << 0,
  kAutoresizingFlexibleWidth = 1 << 1,
  kAutoresizingFlexibleRightMargin = 1 << 2,
  kAutoresizingFlexibleTopMargin = 1 << 3,
  kAutoresizingFlexibleHeight = 1 << 4,
  kAutoresizingFlexibleBottomMargin = 1 << 5,
};

// The platform's numbering. Playback and spatial content keeps its left-to-right order in every
// language.
enum class SemanticContentAttribute : int64_t {
  kUnspecified = 0,
  kPlayback = 1,
  kSpatial = 2,
  kForceLeftToRight = 3,
  kForceRightToLeft = 4,
};

// What an element is to assistive technology, as bits of accessibilityTraits.
inline constexpr uint64_t kAccessibilityTraitNone = 0;
inline constexpr uint64_t kAccessibilityTraitButton = 1ull << 0;
inline constexpr uint64_t kAccessibilityTraitSelected = 1ull << 3;
inline constexpr uint64_t kAccessibilityTraitNotEnabled = 1ull << 8;
inline constexpr uint64_t kAccessibilityTraitHeader = 1ull << 16;

// Options of animation blocks: the curve (bits 16-19), starting from the shown state, and for
// transitions the transition (bits 20-22) and whether views are shown and hidden rather than
// added and removed.
enum ViewAnimationOptions : uint32_t {
  kViewAnimationOptionNone = 0,
  kViewAnimationOptionBeginFromCurrentState = 1 << 2,
  kViewAnimationOptionShowHideTransitionViews = 1 << 8,
  kViewAnimationOptionCurveEaseInOut = 0 << 16,
  kViewAnimationOptionCurveEaseIn = 1 << 16,
  kViewAnimationOptionCurveEaseOut = 2 << 16,
  kViewAnimationOptionCurveLinear = 3 << 16,
  kViewAnimationOptionTransitionNone = 0 << 20,
  kViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};

class View : public TraitEnvironment,
             public quartzcore::LayerDelegate,
             public std::enable_shared_from_this<View> {
 public:
  static std::shared_ptr<View> initWithFrame(const Rect& frame);
  // A null layer makes a plain layer.
  explicit View(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer = nullptr);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  const std::shared_ptr<quartzcore::Layer>& layer() const { return layer_; }

  // --- Geometry (points) ---

  Rect frame() const;
  // Frames with NaN or infinite parts are ignored. Virtual as the toolkit's: a view that must
  // hear a new frame first overrides it and calls this.
  virtual void setFrame(const Rect& frame);
  Rect bounds() const;
  void setBounds(const Rect& bounds);
  Point center() const;
  void setCenter(const Point& center);
  // The layer's transform: drawn about the layer's anchor point when the tree is rendered,
  // not applied to geometry or hit testing here (see Layer::transform).
  coregraphics::AffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(const coregraphics::AffineTransform& transform);
  const quartzcore::Transform3D& transform3D() const { return layer_->transform(); }
  void setTransform3D(const quartzcore::Transform3D& transform);
  // Pixels per point of the view's drawing; the screen's scale by default.
  double contentScaleFactor() const;
  void setContentScaleFactor(double scale);

  // Between this view's coordinates and `view`'s (null: the window's). Views in different
  // windows convert through screen coordinates (windows' origins).
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Rect convertRectToView(const Rect& rect, const View* view) const;
  Rect convertRectFromView(const Rect& rect, const View* view) const;

  // --- Tree ---

  std::shared_ptr<View> superview() const;
  // Back to front.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<Window> window() const;
  // Appends at the front (moving it from its old superview). A view cannot become a subview of
  // itself or of its own subviews: such requests are ignored.
  void addSubview(std::shared_ptr<View> view);
  // Index clamped into [0, count].
  void insertSubviewAtIndex(std::shared_ptr<View> view, size_t index);
  // Appends when `sibling` is not a subview.
  void insertSubviewAboveSubview(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewBelowSubview(std::shared_ptr<View> view, const View* sibling);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;
  // Hooks around moves, called on the moving view (and its subviews for window moves).
  virtual void willMoveToSuperview(View* new_superview) { (void)new_superview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* new_window) { (void)new_window; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }

  // --- Appearance and interaction ---

  double alpha() const;
  // Clamped into [0, 1]; NaN ignored.
  void setAlpha(double alpha);
  bool isHidden() const;
  // Windows also leave and join the visible windows.
  virtual void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const;
  void setClipsToBounds(bool clips);
  const std::shared_ptr<const Color>& backgroundColor() const { return background_color_; }
  // Dynamic colours resolve against the view's traits when set and when the traits change.
  void setBackgroundColor(std::shared_ptr<const Color> color);
  bool isUserInteractionEnabled() const { return user_interaction_enabled_; }
  void setUserInteractionEnabled(bool enabled) { user_interaction_enabled_ = enabled; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }

  // --- Hit testing ---

  // The front-most descendant (or this view) that contains the point (in this view's
  // coordinates) and takes touches: visible (not hidden, alpha at least 0.01) and interactive.
  // Null otherwise, and for NaN points.
  virtual std::shared_ptr<View> hitTest(Point point);
  // Whether the point lies in the bounds (edges: the minimum edges inside, the maximum outside).
  virtual bool pointInside(Point point) const;

  // --- Layout ---

  uint32_t autoresizingMask() const { return autoresizing_mask_; }
  void setAutoresizingMask(uint32_t mask) { autoresizing_mask_ = mask; }
  bool autoresizesSubviews() const { return autoresizes_subviews_; }
  void setAutoresizesSubviews(bool autoresizes) { autoresizes_subviews_ = autoresizes; }
  void setNeedsLayout();
  void layoutIfNeeded();
  // Solves the constraints this view holds (layout_constraint.h); overrides call it.
  virtual void layoutSubviews();
  // The size the view would like within `size`: by default its current bounds size.
  virtual Size sizeThatFits(Size size) {
    (void)size;
    return bounds().size;
  }

  // --- Constraints (defined with them, layout_constraint.cc) ---

  // Makes this view the guide's owner.
  void addLayoutGuide(std::shared_ptr<LayoutGuide> guide);
  const std::vector<std::shared_ptr<LayoutGuide>>& layoutGuides() const { return layout_guides_; }
  // The active constraints this view holds, solved after each layoutSubviews.
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

  // --- Safe area and layout direction ---

  // The parts of the view that the window's safe-area insets cover, as insets of the bounds
  // (never negative); zero outside a window.
  EdgeInsets safeAreaInsets() const;
  // Where the view's content lies within its bounds for layout that aligns it (points): all
  // zero here; views drawn with a margin (a shadow, a glow) override it.
  virtual EdgeInsets alignmentRectInsets() const { return {}; }
  virtual void safeAreaInsetsDidChange() {}
  SemanticContentAttribute semanticContentAttribute() const { return semantic_; }
  void setSemanticContentAttribute(SemanticContentAttribute attribute);
  // The forced direction, else the traits' (left to right when unspecified).
  LayoutDirection effectiveUserInterfaceLayoutDirection() const;
  // The direction a view with `attribute` lays out in: the forced one, else the application's.
  static LayoutDirection
  userInterfaceLayoutDirectionForSemanticContentAttribute(SemanticContentAttribute attribute);

  // --- Traits ---

  std::shared_ptr<const TraitCollection> traitCollection() const override;
  UserInterfaceStyle overrideUserInterfaceStyle() const { return override_style_; }
  void setOverrideUserInterfaceStyle(UserInterfaceStyle style);
  virtual void traitCollectionDidChange(const TraitCollection* previous) { (void)previous; }

  // --- Accessibility ---
  // What the view is to assistive technology: bits of the kAccessibilityTrait constants, none
  // unless set. A view that always is the same thing (a button) answers it itself.
  virtual uint64_t accessibilityTraits() const { return accessibility_traits_; }
  void setAccessibilityTraits(uint64_t traits) { accessibility_traits_ = traits; }
  // What assistive technology reads for the view, and whether it skips the view's elements.
  const std::string& accessibilityLabel() const { return accessibility_label_; }
  void setAccessibilityLabel(std::string label) { accessibility_label_ = std::move(label); }
  bool accessibilityElementsHidden() const { return accessibility_elements_hidden_; }
  void setAccessibilityElementsHidden(bool hidden) { accessibility_elements_hidden_ = hidden; }
  // The name UI automation finds the view by.
  const std::string& accessibilityIdentifier() const { return accessibility_identifier_; }
  void setAccessibilityIdentifier(std::string identifier) {
    accessibility_identifier_ = std::move(identifier);
  }
  // A container view holds elements that are not views (a map's labels and markers) and
  // answers for them as assistive technology asks: how many there are, and what each reads
  // as. A plain view holds none. Main thread.
  struct AccessibilityElementReading {
    std::string label;
    Rect frame;  // in window coordinates
  };
  virtual size_t accessibilityElementCount() { return 0; }
  // Nothing past the count.
  virtual std::optional<AccessibilityElementReading>
  accessibilityElementReadingAtIndex(size_t index) {
    (void)index;
    return std::nullopt;
  }

  // --- Drawing ---

  void setNeedsDisplay();
  // Draws the view's own content into a context whose user space is the bounds.
  virtual void drawRect(const Rect& rect, coregraphics::BitmapContext& context) {
    (void)rect, (void)context;
  }

  // --- First responder (defined with the process-wide slot, scroll_view.cc) ---

  // Whether the view may take the first responder's place; no view may unless it says so.
  virtual bool canBecomeFirstResponder() const { return false; }
  // Takes the place when the view may; answers whether it holds it now.
  virtual bool becomeFirstResponder();
  // Gives the place up when the view holds it; answers yes (a view that does not hold it has
  // nothing to give up).
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;

  // --- Gesture recognisers (defined with the recognisers, gesture_recognizer.cc) ---

  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return gesture_recognizers_;
  }

  // --- Animation blocks ---

  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion = nullptr);
  static void animateWithDuration(double duration, double delay, uint32_t options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion);
  // An animation block whose changes are laid out by the keyframes its block adds (changes made
  // outside a keyframe animate over the whole duration, as in animateWithDuration).
  static void animateKeyframesWithDuration(double duration, double delay, uint32_t options,
                                           const std::function<void()>& animations,
                                           std::function<void(bool finished)> completion);
  // Inside a keyframe animation block: the block's changes animate from `relative_start` of the
  // duration for `relative_duration` of it (both fractions of the whole), with the timing
  // function of the transaction the changes are made in when it sets one, else the keyframe
  // animation's curve; the whole block's completion waits for them. Anywhere else the changes
  // are made as if no keyframe were asked for.
  static void addKeyframeWithRelativeStartTime(double relative_start, double relative_duration,
                                               const std::function<void()>& animations);
  // The block's changes spring to their new values: a spring of mass 1 whose natural period is
  // the duration and whose damping ratio is `dampingRatio` (1 settles without overshoot),
  // starting at `initialSpringVelocity` (distances per second, as a fraction of the distance).
  // The options' curve plays no part.
  static void animateWithDuration(double duration, double delay, double dampingRatio,
                                  double initialSpringVelocity, uint32_t options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion);
  // Runs the block with animations off (also inside an animation block).
  static void performWithoutAnimation(const std::function<void()>& block);

  // --- Transitions and snapshots (view_transitions.cc) ---

  // Shows the change `animations` makes to `view` as the options' transition: without one, the
  // block animates as in animateWithDuration; with any (this headless layer draws no turning
  // page or flip: each shows as a dissolve), the change is made at once under a picture of what
  // the view showed before, which fades out over the duration with the options' curve. A view
  // outside a superview, or a zero duration, changes at once.
  static void transitionWithView(View& view, double duration, uint32_t options,
                                 const std::function<void()>& animations,
                                 std::function<void(bool finished)> completion);
  // `toView` takes the place of `fromView` in its superview (after it, which is removed), or,
  // with kViewAnimationOptionShowHideTransitionViews, is shown while `fromView` is hidden; the
  // superview shows the change as transitionWithView does. Without a superview the views are
  // only shown and hidden.
  static void transitionFromView(const std::shared_ptr<View>& fromView,
                                 const std::shared_ptr<View>& toView, double duration,
                                 uint32_t options, std::function<void(bool finished)> completion);
  // A view showing the picture this view shows now, at the main screen's scale, framed to its
  // bounds' size at the origin; `afterUpdates` lays the view out first.
  std::shared_ptr<View> snapshotViewAfterScreenUpdates(bool afterUpdates);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);
  // Whether an animation block is running on this thread (and animations are enabled).
  static bool isInAnimationBlock();

  // --- Layer delegate ---

  std::optional<std::shared_ptr<quartzcore::Animation>>
  actionForLayer(quartzcore::Layer& layer, std::string_view key) override;
  void drawLayer(quartzcore::Layer& layer, coregraphics::BitmapContext& context) override;
  void layoutSublayersOfLayer(quartzcore::Layer& layer) override;

  // The controller whose root view this is (the view's next responder); it hears
  // viewDidLayoutSubviews after each layout.
  void setViewController(std::weak_ptr<ViewController> controller) {
    view_controller_ = std::move(controller);
  }
  std::shared_ptr<ViewController> viewController() const { return view_controller_.lock(); }

  // Objects kept with the view under the caller's key, owned by the view; null removes.
  void setAssociatedObject(const void* key, std::shared_ptr<void> object);
  std::shared_ptr<void> associatedObject(const void* key) const;

 protected:
  // Called when the window or an override changed the traits: tells this view and its subviews.
  void traitsMayHaveChanged();
  // Makes this view main-thread only (see the top), once, where it is made.
  void markMainThreadOnly();

 private:
  friend class Window;
  friend class LayoutConstraint;
  void solveConstraints();
  struct SpringParameters {
    double damping_ratio;
    double initial_velocity;
  };
  static void RunAnimationBlock(double duration, double delay, uint32_t options, bool keyframes,
                                const std::function<void()>& animations,
                                std::function<void(bool finished)> completion,
                                std::optional<SpringParameters> spring = std::nullopt);
  void resizeSubviews(const Size& old_size);
  void insertSubview(std::shared_ptr<View> view, size_t index);
  // Throws, naming `call`, when this view is or holds a main-thread-only view and the caller is
  // on another thread.
  void checkMainThreadMove(const char* call) const {
    if (main_thread_views_ > 0) requireMainThread(call);
  }
  // Throws, naming `call`, when this view is or lies within a main-thread-only view (whose
  // drawing its subviews are part of) and the caller is on another thread.
  void checkMainThreadContents(const char* call) const;
  static void requireMainThread(const char* call);
  // Adds `delta` to the count of this view and of each view above it.
  void countMainThreadViews(int64_t delta);
  void applyBackgroundColor();

  std::shared_ptr<quartzcore::Layer> layer_;
  std::weak_ptr<View> superview_;
  // The superview itself, for a subview added while the superview was still being constructed
  // (when it has no weak reference to hand out yet); cleared with superview_.
  View* parent_ = nullptr;
  std::weak_ptr<ViewController> view_controller_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> gesture_recognizers_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  std::vector<std::shared_ptr<LayoutGuide>> layout_guides_;
  std::map<const void*, std::shared_ptr<void>> associations_;
  std::shared_ptr<const Color> background_color_;
  std::shared_ptr<const TraitCollection> last_traits_;
  uint32_t autoresizing_mask_ = kAutoresizingNone;
  int64_t tag_ = 0;
  UserInterfaceStyle override_style_ = UserInterfaceStyle::kUnspecified;
  SemanticContentAttribute semantic_ = SemanticContentAttribute::kUnspecified;
  std::string accessibility_label_;
  uint64_t accessibility_traits_ = kAccessibilityTraitNone;
  std::string accessibility_identifier_;
  bool accessibility_elements_hidden_ = false;
  // The main-thread-only views in this view's subtree, itself included.
  uint32_t main_thread_views_ = 0;
  bool main_thread_only_ = false;
  bool autoresizes_subviews_ = true;
  bool user_interaction_enabled_ = true;
  bool opaque_ = true;
};

}  // namespace platform::uikit

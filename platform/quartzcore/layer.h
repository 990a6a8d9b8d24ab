#pragma once

// Layers: a tree of rectangles with geometry (bounds, position, anchor point; the frame is
// derived from them), opacity, visibility, a background colour and contents, where every
// animatable property is a keyed value (LayerValue) that animations interpolate.
//
// Model and presentation. What the owner sets is the model. presentationLayer() answers a new
// copy of the layer whose values are the model values with the running animations applied at
// the current media time; subclasses that keep fields of their own copy them in initWithLayer.
// The copy's modelLayer() is the layer it was made from; a model layer is its own model layer.
//
// Custom keys. Any key may hold a value (setValueForKey). A subclass names the keys whose change
// must redraw it in needsDisplayForKey, and their defaults in defaultValueForKey (read while a
// key holds nothing). A subclass may keep the number values of a few keys in fields of its own
// (ownValueForKey), which read and animate as any key does.
//
// Memory: thousands of layers (one a marker) set little beyond a few keys and a superlayer, so a
// layer itself holds only its tree link, its delegate and its flags. The keyed values, the
// sublayers, the z position and the model a presentation copy was made from live in one record
// made on the first of them and kept; the colours, contents, contents scale, name, transform and
// decoration in one record made on their first set, which presentation copies share until one of
// them changes it; the running animations in one made when the first is added and dropped with
// the last.
//
// Actions. Setting a property or a keyed value, outside a transaction that disables actions,
// asks actionForKey for an animation: the delegate's answer, else the default (a basic
// animation from the presented value for the built-in animatable keys "bounds", "position",
// "anchorPoint" and "opacity" of a layer that is in a tree; nothing for other keys). A found
// animation is added under the key, so the change animates from what was shown.
//
// Display. A layer needs display after setNeedsDisplay, after a change of a key that needs
// display, and on every frame while an animation of such a key runs (an animation group counts
// when one of its members animates such a key). Dirty layers display when the outermost
// transaction commits and on every frame (vsync.h): first the presentation values are
// evaluated at the frame's media time, then display() runs on each dirty layer. The base
// display() only asks the delegate (displayLayer); content is drawn when a tree is rendered into
// a bitmap (renderInContext), where each layer fills its background, draws its contents image
// and then drawInContext, all through its transform.
//
// Animations are started (delegates told) and ended (removed when isRemovedOnCompletion,
// delegates told, dependent layers redisplayed) by frames and flushes.
//
// Layers are made shared (create(), std::make_shared): the tree, presentation copies and the
// frame bookkeeping keep weak references to them.
//
// Thread safety: main thread only (layers, their animations and their delegates). Subclasses
// that are also drawn into from other threads (the GL and Metal layers) say so themselves.

#include "platform/coregraphics/geometry.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/transform3d.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::coregraphics {
class BitmapContext;
class Color;
class Image;
class Path;
}  // namespace platform::coregraphics

namespace platform::quartzcore {

class Animation;
class Layer;
struct CompletionGroup;

inline constexpr char kLayerKeyBounds[] = "bounds";
inline constexpr char kLayerKeyPosition[] = "position";
inline constexpr char kLayerKeyAnchorPoint[] = "anchorPoint";
inline constexpr char kLayerKeyOpacity[] = "opacity";
inline constexpr char kLayerKeyCornerRadius[] = "cornerRadius";
inline constexpr char kLayerKeyBorderWidth[] = "borderWidth";
inline constexpr char kLayerKeyShadowOpacity[] = "shadowOpacity";
inline constexpr char kLayerKeyShadowRadius[] = "shadowRadius";
inline constexpr char kLayerKeyShadowOffset[] = "shadowOffset";
inline constexpr char kLayerKeyShadowPath[] = "shadowPath";
// Keyed views of transform() and backgroundColor(): through these keys they animate.
inline constexpr char kLayerKeyTransform[] = "transform";
inline constexpr char kLayerKeyBackgroundColor[] = "backgroundColor";

// The corners that a corner radius rounds (maskedCorners), as bits.
enum LayerCornerMask : unsigned {
  kLayerMinXMinYCorner = 1,
  kLayerMaxXMinYCorner = 2,
  kLayerMinXMaxYCorner = 4,
  kLayerMaxXMaxYCorner = 8,
  kLayerAllCorners = 15,
};

// How contents fill the bounds: scaled to fill them, or centred at their own size.
inline constexpr char kContentsGravityResize[] = "resize";
inline constexpr char kContentsGravityCenter[] = "center";

// What a layer asks of its owner (a view is its layer's delegate). Not owned by the layer.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  // No answer (nullopt) lets the layer look further; a null animation means "no action".
  virtual std::optional<std::shared_ptr<Animation>> actionForLayer(Layer& layer,
                                                                   std::string_view key) {
    (void)layer, (void)key;
    return std::nullopt;
  }
  // True when the delegate displayed the layer itself.
  virtual bool displayLayer(Layer& layer) {
    (void)layer;
    return false;
  }
  // Draws the layer's content; the context's user space is the layer's bounds.
  virtual void drawLayer(Layer& layer, coregraphics::BitmapContext& context) {
    (void)layer, (void)context;
  }
  virtual void layoutSublayersOfLayer(Layer& layer) { (void)layer; }
};

// A hook in the action lookup of every layer: while hooks are pushed, the top one sees each
// implicit action (a change of a key outside a transaction that disables actions) before the
// layer looks for an animation; answering true takes the change over and no action runs (the
// value is still set). Hooks nest: an inner one hides the outer ones until popped. Main thread.
using LayerActionHook = std::function<bool(Layer& layer, std::string_view key)>;
void PushLayerActionHook(LayerActionHook hook);
void PopLayerActionHook();

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static std::shared_ptr<Layer> create();
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // --- Keys, model and presentation ---

  // The model value of `key`: the set value, else defaultValueForKey. Virtual, like the
  // animation removals and renderInContext below, so that a layer which forwards some keys to
  // another layer behaves the same when a caller holds it as a plain Layer; the layer's own
  // machinery (animations, presentation copies) always reads and writes its own values.
  virtual LayerValue valueForKey(std::string_view key) const;
  // Sets the model value (running the key's action, and marking the layer for display when
  // the key needs it). A value of no kind removes the key's value.
  virtual void setValueForKey(std::string_view key, const LayerValue& value);
  // Sets the value alone: no action, no display, no transaction (presentation copies are filled
  // this way).
  void setValueForKeyWithoutActions(std::string_view key, const LayerValue& value);
  virtual bool needsDisplayForKey(std::string_view key) const;
  virtual LayerValue defaultValueForKey(std::string_view key) const;

  // A new copy with the running animations applied at the current media time. Never null.
  std::shared_ptr<Layer> presentationLayer();
  // The model layer of a presentation copy; the layer itself for a model layer.
  std::shared_ptr<Layer> modelLayer();
  bool isPresentationCopy() const { return extra_ != nullptr && !extra_->model.expired(); }

  // --- Geometry (points) ---

  coregraphics::Rect bounds() const;
  void setBounds(const coregraphics::Rect& bounds);
  // The anchor point's place in the superlayer.
  coregraphics::Point position() const;
  void setPosition(const coregraphics::Point& position);
  // The point of the bounds (in unit coordinates) that sits at the position; (0.5, 0.5) default.
  coregraphics::Point anchorPoint() const;
  void setAnchorPoint(const coregraphics::Point& anchor);
  // The rectangle in the superlayer's coordinates, from position, bounds size and anchor.
  coregraphics::Rect frame() const;
  // Sets position and bounds size so that frame() answers `frame`. Frames with NaN or
  // infinite parts are ignored; negative sizes are made positive by moving the origin.
  void setFrame(const coregraphics::Rect& frame);

  // Copied into presentation copies and applied about the anchor point when a tree is
  // rendered (renderInContext); geometry and hit testing ignore it (the frame stays the
  // untransformed one). Animated through its key, kLayerKeyTransform; the setters here
  // have no implicit action.
  const Transform3D& transform() const { return appearance().transform; }
  void setTransform(const Transform3D& transform);
  coregraphics::AffineTransform affineTransform() const { return transform().affine(); }
  void setAffineTransform(const coregraphics::AffineTransform& transform) {
    setTransform(Transform3D::fromAffine(transform));
  }

  // Converts between this layer's coordinates and `other`'s (in one tree; null: the root's).
  coregraphics::Point convertPointToLayer(coregraphics::Point point, const Layer* other) const;
  coregraphics::Point convertPointFromLayer(coregraphics::Point point, const Layer* other) const;

  // --- Appearance ---

  // In [0, 1]; outside values are clamped, NaN ignored. 1 by default.
  double opacity() const;
  void setOpacity(double opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // Siblings draw in increasing z position, in sublayer order among equals. 0 by default; NaN
  // is ignored.
  double zPosition() const { return extra_ != nullptr ? extra_->z_position : 0; }
  void setZPosition(double z);
  bool masksToBounds() const { return masks_to_bounds_; }
  void setMasksToBounds(bool masks) { masks_to_bounds_ = masks; }
  // While set, every change of the bounds marks the layer as needing display.
  bool needsDisplayOnBoundsChange() const { return needs_display_on_bounds_change_; }
  void setNeedsDisplayOnBoundsChange(bool needs) { needs_display_on_bounds_change_ = needs; }
  const std::shared_ptr<const coregraphics::Color>& backgroundColor() const {
    return appearance().background;
  }
  void setBackgroundColor(std::shared_ptr<const coregraphics::Color> color);
  const std::shared_ptr<const coregraphics::Image>& contents() const {
    return appearance().contents;
  }
  void setContents(std::shared_ptr<const coregraphics::Image> contents);
  const std::string& contentsGravity() const { return appearance().contents_gravity; }
  void setContentsGravity(std::string gravity) {
    mutableAppearance().contents_gravity = std::move(gravity);
  }
  // Pixels per point of the contents; 1 by default. Values that are not positive and finite
  // are ignored.
  double contentsScale() const { return appearance().contents_scale; }
  virtual void setContentsScale(double scale);
  const std::string& name() const { return appearance().name; }
  void setName(std::string name) { mutableAppearance().name = std::move(name); }

  // --- Corners, border, shadow and mask (layer_decoration.cc) ---
  //
  // Rendering draws, in this order: the shadow (behind everything of the layer), the
  // background filled in the bounds rounded by the corner radius at the masked corners, the
  // contents, drawInContext, the sublayers (clipped to that rounded shape with masksToBounds),
  // then the border, a stroke of borderWidth inside the rounded bounds. A mask layer, laid out
  // in this layer's coordinates, limits all of it (shadow included) to where the mask draws.

  // Keyed value "cornerRadius"; 0 by default. Values that are not finite are ignored.
  double cornerRadius() const;
  virtual void setCornerRadius(double radius);
  // All four corners by default.
  unsigned maskedCorners() const { return appearance().masked_corners; }
  void setMaskedCorners(unsigned corners) {
    mutableAppearance().masked_corners = corners & kLayerAllCorners;
  }
  // Keyed value "borderWidth"; 0 by default, negative and non-finite values ignored.
  double borderWidth() const;
  void setBorderWidth(double width);
  // Opaque black by default; null draws no border.
  const std::shared_ptr<const coregraphics::Color>& borderColor() const {
    return appearance().border_color;
  }
  void setBorderColor(std::shared_ptr<const coregraphics::Color> color);
  // Opaque black by default; null casts no shadow.
  const std::shared_ptr<const coregraphics::Color>& shadowColor() const {
    return appearance().shadow_color;
  }
  virtual void setShadowColor(std::shared_ptr<const coregraphics::Color> color);
  // Keyed value "shadowOpacity" in [0, 1]; 0 by default, so a layer casts no shadow until
  // given one.
  double shadowOpacity() const;
  void setShadowOpacity(double opacity);
  // Keyed value "shadowRadius", the blur in points; 3 by default.
  double shadowRadius() const;
  void setShadowRadius(double radius);
  // Keyed value "shadowOffset"; (0, -3) by default.
  coregraphics::Size shadowOffset() const;
  void setShadowOffset(coregraphics::Size offset);
  // Keyed value "shadowPath": the outline that casts the shadow. Without one the background's
  // rounded shape casts it when there is a background colour (this renderer keeps no alpha of
  // drawn content to cast from).
  std::shared_ptr<const coregraphics::Path> shadowPath() const;
  virtual void setShadowPath(std::shared_ptr<const coregraphics::Path> path);
  // Kept for callers; rendering here is always direct.
  bool shouldRasterize() const { return appearance().should_rasterize; }
  virtual void setShouldRasterize(bool rasterize) {
    mutableAppearance().should_rasterize = rasterize;
  }
  // Not a sublayer: its frame is in this layer's coordinates. Null for none.
  const std::shared_ptr<Layer>& mask() const { return appearance().mask; }
  void setMask(std::shared_ptr<Layer> mask);
  // The bounds rounded by the corner radius at the masked corners.
  std::shared_ptr<const coregraphics::Path> roundedBoundsPath() const;

  LayerDelegate* delegate() const { return delegate_; }
  // Not owned: the delegate clears itself before it goes away.
  void setDelegate(LayerDelegate* delegate) { delegate_ = delegate; }

  // --- Tree ---

  // Null while the superlayer is being destroyed.
  std::shared_ptr<Layer> superlayer() const {
    return superlayer_ != nullptr ? superlayer_->weak_from_this().lock() : nullptr;
  }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const;
  // Appends (moving it from its old superlayer). Adding a layer to itself or to one of its
  // own sublayers is refused.
  void addSublayer(std::shared_ptr<Layer> layer);
  // Index clamped into [0, count].
  void insertSublayerAtIndex(std::shared_ptr<Layer> layer, size_t index);
  // Appends when `sibling` is not a sublayer.
  void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
  void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
  void removeFromSuperlayer();

  // --- Animations ---

  // Adds a copy under `key` (replacing one under the same key; an empty key gets a key of its
  // own). A begin time of 0 becomes now; a duration of 0 takes the transaction's; a missing
  // timing function the transaction's. A null animation is ignored.
  virtual void addAnimation(const std::shared_ptr<Animation>& animation, std::string_view key);
  // The layer's copy; null for an unknown key.
  std::shared_ptr<Animation> animationForKey(std::string_view key) const;
  // In the order added.
  std::vector<std::string> animationKeys() const;
  // The delegate is told that it stopped unfinished.
  virtual void removeAnimationForKey(std::string_view key);
  virtual void removeAllAnimations();
  bool hasAnimations() const { return animations_ != nullptr; }
  // Whether one of the animations, or a member of one of their groups, animates one of `keys`:
  // while none does, those keys present their model values.
  bool animatesAnyKey(std::span<const std::string_view> keys) const;

  // --- Actions, display, layout ---

  // The delegate's answer when it gives one, else defaultActionForKey.
  virtual std::shared_ptr<Animation> actionForKey(std::string_view key);
  std::shared_ptr<Animation> defaultActionForKey(std::string_view key);

  void setNeedsDisplay();
  bool needsDisplay() const { return needs_display_; }
  void displayIfNeeded();
  // Runs on the main thread when the layer needs display; asks the delegate's displayLayer.
  virtual void display();
  // Draws the layer's own content into a context whose user space is the bounds (the delegate's
  // drawLayer by default).
  virtual void drawInContext(coregraphics::BitmapContext& context);

  // Overridden by layers that recompute derived geometry whenever they are marked.
  virtual void setNeedsLayout();
  bool needsLayout() const { return needs_layout_; }
  void layoutIfNeeded();
  // The delegate's layoutSublayersOfLayer by default.
  virtual void layoutSublayers();

  // Draws the tree (model values) into the context, whose user space is this layer's bounds:
  // for each visible layer (not hidden, opacity above 0) its background, its contents image
  // (contentsForRendering, placed by the gravity), drawInContext, then its sublayers in order;
  // opacity multiplies down the tree per layer (not as a group); masksToBounds clips to the
  // bounds rectangle. Each sublayer is drawn through transformToSuperlayer, so transforms
  // compose down the tree; the receiver's own transform and position are not applied.
  virtual void renderInContext(coregraphics::BitmapContext& context);
  // Maps this layer's coordinates into its superlayer's as rendering draws them: the affine
  // part of transform() applied about the anchor point, which sits at position().
  coregraphics::AffineTransform transformToSuperlayer() const;
  // The image drawn for the layer: its contents (the GL and Metal layers answer their last
  // presented frame).
  virtual std::shared_ptr<const coregraphics::Image> contentsForRendering() const;

 protected:
  // Called on a new presentation copy to take the model's fields beyond the keyed values
  // (which are already copied). Subclasses call the base.
  virtual void initWithLayer(const Layer& model);
  // Makes an empty layer of the receiver's class for presentationLayer.
  virtual std::shared_ptr<Layer> makeLayerOfSameClass() const;
  // Keys whose number values the subclass keeps in fields of its own instead of the keyed
  // table. ownValueForKey answers such a key's value (a value of no kind while it holds
  // nothing) and nullopt for a key the subclass does not keep. setOwnValueForKey stores a
  // number (true) and clears the key for any other value (false: a value of another kind goes
  // to the table, as for any key). copyOwnValuesFrom gives a presentation copy the model's
  // before the animations apply to it.
  virtual std::optional<LayerValue> ownValueForKey(std::string_view key) const {
    (void)key;
    return std::nullopt;
  }
  virtual bool setOwnValueForKey(std::string_view key, const LayerValue& value) {
    (void)key, (void)value;
    return false;
  }
  virtual void copyOwnValuesFrom(const Layer& model) { (void)model; }
  // Told after the bounds or contents scale changed (the GL and Metal layers size their
  // drawables by them).
  virtual void geometryDidChange() {}

 private:
  friend class LayerTree;
  struct AnimationEntry {
    std::string key;
    std::shared_ptr<Animation> animation;
    // The completion groups of the transactions open when it was added.
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    bool started = false;
    bool stopped = false;
    // Whether it animates a key that needs display, found once when added: every commit and
    // frame asks, and the copy the layer keeps does not change its keys.
    bool display_key = false;
  };

  void setValueInternal(std::string_view key, const LayerValue& value);
  // Empties the slot of `child` in the sublayers (found through its index, else searched
  // for); nothing when it is not there.
  void releaseSublayer(const Layer& child);
  // Closes the holes of the sublayers and renumbers them.
  void compactSublayers() const;
  // Whether the animation animates a key that needs display.
  bool animatesDisplayKey(const Animation& animation) const;
  void markDirty();
  void renderTree(coregraphics::BitmapContext& context, double alpha);
  // The parts of rendering that layer_decoration.cc adds around renderTree.
  void clipToMaskLayer(coregraphics::BitmapContext& context);
  void renderShadow(coregraphics::BitmapContext& context);
  void renderBackground(coregraphics::BitmapContext& context);
  void clipToRoundedBounds(coregraphics::BitmapContext& context);
  void renderBorder(coregraphics::BitmapContext& context);

  // Opaque black, shared.
  static std::shared_ptr<const coregraphics::Color> OpaqueBlack();
  // What few layers set (see Memory above). Copied on write when shared with a presentation
  // copy; the defaults of a layer that never set any are one shared record.
  struct Appearance {
    std::shared_ptr<const coregraphics::Color> background;
    std::shared_ptr<const coregraphics::Image> contents;
    std::string contents_gravity = kContentsGravityResize;
    std::string name;
    Transform3D transform;
    double contents_scale = 1;
    unsigned masked_corners = kLayerAllCorners;
    std::shared_ptr<const coregraphics::Color> border_color = OpaqueBlack();
    std::shared_ptr<const coregraphics::Color> shadow_color = OpaqueBlack();
    std::shared_ptr<Layer> mask;
    bool should_rasterize = false;
  };
  const Appearance& appearance() const;
  Appearance& mutableAppearance();

  using AnimationEntries = std::vector<AnimationEntry>;
  // The running animations, in the order added; none while null.
  const AnimationEntries& animationEntries() const;
  using KeyedValues = std::map<std::string, LayerValue, std::less<>>;
  using Sublayers = std::vector<std::shared_ptr<Layer>>;
  static const Sublayers& NoSublayers();

  // What a layer holds beyond its tree link, delegate and flags (see Memory above).
  struct Extra {
    KeyedValues values;
    // A removal leaves an empty slot rather than moving every later sublayer down, so that
    // taking thousands of sublayers away one by one costs linear time; the holes go before
    // anyone reads the list (sublayers()) or inserts between layers, and as soon as they
    // outnumber the layers.
    Sublayers sublayers;
    uint32_t sublayer_holes = 0;
    std::shared_ptr<Appearance> appearance;
    // Set on presentation copies only.
    std::weak_ptr<Layer> model;
    double z_position = 0;
  };
  Extra& extra();
  // The keyed values' table; null while the layer has none.
  KeyedValues* keyedValues() const { return extra_ != nullptr ? &extra_->values : nullptr; }
  const std::shared_ptr<Appearance>* appearanceRecord() const {
    return extra_ != nullptr && extra_->appearance != nullptr ? &extra_->appearance : nullptr;
  }

  // The layer whose sublayers hold this one; it clears the link when it lets go of this layer
  // or goes away itself, so a plain pointer suffices.
  Layer* superlayer_ = nullptr;
  LayerDelegate* delegate_ = nullptr;
  // Made on first use and kept (callers may hold the sublayers while they change).
  std::unique_ptr<Extra> extra_;
  std::unique_ptr<AnimationEntries> animations_;
  bool hidden_ : 1 = false;
  bool masks_to_bounds_ : 1 = false;
  bool needs_display_on_bounds_change_ : 1 = false;
  bool needs_display_ : 1 = false;
  bool needs_layout_ : 1 = false;
  bool in_dirty_list_ : 1 = false;
  bool in_animating_list_ : 1 = false;

 protected:
  // Free for a subclass's own few flags: they take room the base's flags leave.
  uint8_t subclass_flags_ = 0;

 private:
  // This layer's slot in its superlayer's sublayers (holes included) while it has one; a
  // removal checks it before trusting it. In the room the flags leave.
  uint32_t sublayer_index_ = 0;
};

}  // namespace platform::quartzcore

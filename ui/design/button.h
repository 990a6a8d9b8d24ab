#pragma once

// The design system's button: a button whose look comes from per-state tables (elevation,
// background, border colour and width, shadow colour, title font), with ink or ripple touch
// feedback, a shadow that rises with its elevation (drawn by its shaped shadow layer), titles
// written in capitals while accessibility keeps the text as given, and an alpha and disabled
// title colour that follow the enabled state and the colour beneath.
//
// Per-state lookups. Elevation, shadow colour: the exact state, else normal. Background colour
// and title font: a state with the highlighted bit is keyed without its disabled bit, else
// normal. Border colour and width are stored under that highlighted key and drawn from the exact
// state, else normal. Storing under highlighted-and-disabled only replaces an existing
// highlighted entry; otherwise it is ignored.
//
// Shadows. By default a button's layer is a shaped shadow layer, which carries shape,
// background and border and draws the shadow of the elevation itself. With the class-wide
// performant-shadow switch on, a button made afterwards has a plain layer: a shape mediator
// carries shape, background and border, and the shadow is the shadows collection's for the
// elevation, put on the layer (its path following bounds and corner-radius animations).
//
// Variants differ by class-wide defaults (KVTx_VKCButtonDefaults), applied when a button of the
// class is made; a host may change a class's defaults before making buttons.
//
// Thread safety: main thread only, like every view.

#include "platform/foundation/notification_center.h"
#include "platform/uikit/button.h"
#include "ui/design/elevation.h"
#include "ui/design/ink_view.h"
#include "ui/design/ripple_view.h"
#include "ui/design/scalable_font.h"
#include "ui/design/shape_generators.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class KVTx_VKCShapedShadowLayer;
class KVTx_VKCShapeMediator;
class KVTx_VKCShadowsCollection;
namespace platform::uikit {
class LayoutConstraint;
class LayoutGuide;
}  // namespace platform::uikit
namespace platform::quartzcore {
class ShapeLayer;
}  // namespace platform::quartzcore

// Class-wide defaults of a button variant; unset members leave the base defaults.
struct KVTx_VKCButtonDefaults {
  std::shared_ptr<const platform::uikit::Color> normalBackgroundColor;
  std::shared_ptr<const platform::uikit::Color> normalTitleColor;
  std::optional<double> normalElevation;
  std::optional<double> highlightedElevation;
  std::shared_ptr<const platform::uikit::Color> inkColor;
};

// What decoding an interface file hands a button: its title label's font and the shaped
// background colour its layer held; null for none.
struct KVTx_VKCButtonCoding {
  VKCFont titleFont;
  std::shared_ptr<const platform::uikit::Color> shapedBackgroundColor;
};

namespace kvt_design_internal {
// The undersized-touch-target line is logged once per process; this lets the next one log.
void ResetTouchTargetLogForTesting();
}  // namespace kvt_design_internal

// The accessibility trait of buttons, as a bit of accessibilityTraits.
inline constexpr uint64_t kVKCAccessibilityTraitButton = platform::uikit::kAccessibilityTraitButton;

class KVTx_VKCButton : public platform::uikit::Button,
                       public KVTx_VKCElevatable,
                       public KVTx_VKCElevationOverriding {
 public:
  static std::shared_ptr<KVTx_VKCButton> init();
  static std::shared_ptr<KVTx_VKCButton> initWithFrame(const platform::coregraphics::Rect& frame);
  // The decoded font becomes the normal title font; the decoded background colour the normal
  // background (none removes it).
  static std::shared_ptr<KVTx_VKCButton> initWithCoder(const KVTx_VKCButtonCoding& decoded);
  explicit KVTx_VKCButton(const platform::coregraphics::Rect& frame);
  ~KVTx_VKCButton() override;

  // Top 8, left 16, bottom 8, right 16.
  static platform::uikit::EdgeInsets defaultContentEdgeInsets();
  // The base class's defaults set nothing.
  static KVTx_VKCButtonDefaults& classDefaults();

  // Off unless set; it decides the layer of buttons made afterwards. Main thread.
  static bool enablePerformantShadow();
  static void setEnablePerformantShadow(bool enable);

  // The layer, unless performant shadows were on at creation (then null).
  std::shared_ptr<KVTx_VKCShapedShadowLayer> shadowLayer() const;
  // The shape mediator, only when performant shadows were on at creation.
  const std::shared_ptr<KVTx_VKCShapeMediator>& shapedLayer() const { return shaped_layer_; }
  // The default collection unless set.
  std::shared_ptr<KVTx_VKCShadowsCollection> shadowsCollection() const;
  void setShadowsCollection(std::shared_ptr<KVTx_VKCShadowsCollection> collection);

  // --- State ---
  void setEnabled(bool enabled) override;
  void setEnabled(bool enabled, bool animated);
  void setHighlighted(bool highlighted) override;
  void setSelected(bool selected) override;

  // --- Per-state appearance ---
  void setElevation(double elevation, unsigned state);
  double elevationForState(unsigned state) const;
  void setBackgroundColor(std::shared_ptr<const platform::uikit::Color> color, unsigned state);
  std::shared_ptr<const platform::uikit::Color> backgroundColorForState(unsigned state) const;
  void setBorderColor(std::shared_ptr<const platform::uikit::Color> color, unsigned state);
  std::shared_ptr<const platform::uikit::Color> borderColorForState(unsigned state) const;
  void setBorderWidth(double width, unsigned state);
  double borderWidthForState(unsigned state) const;
  // Null removes the entry.
  void setShadowColor(std::shared_ptr<const platform::uikit::Color> color, unsigned state);
  std::shared_ptr<const platform::uikit::Color> shadowColorForState(unsigned state) const;
  void setTitleFont(VKCFont font, unsigned state);
  // The table's font, else the normal one, else the kit's button font; scaled for the content
  // size category while vkc_adjustsFontForContentSizeCategory is on (by the font's own scaling
  // curve, else to the button text style's size).
  VKCFont titleFontForState(unsigned state) const;
  bool vkc_adjustsFontForContentSizeCategory() const { return adjusts_font_for_category_; }
  // While on, each content-size-category change re-applies the title font and sizes the
  // button to fit.
  void vkc_setAdjustsFontForContentSizeCategory(bool adjusts);
  // Null removes the entry. Once used, the image view's tint follows the state (exact, else
  // normal) until setTintColor.
  void setImageTintColor(std::shared_ptr<const platform::uikit::Color> color, unsigned state);
  std::shared_ptr<const platform::uikit::Color> imageTintColorForState(unsigned state) const;
  // Clears the per-state image tints and hands tinting back to the platform.
  void setTintColor(std::shared_ptr<const platform::uikit::Color> color) override;
  bool enableTitleFontForState() const { return enable_title_font_for_state_; }
  void setEnableTitleFontForState(bool enable);

  // Stores the normal background and applies it.
  void setBackgroundColor(std::shared_ptr<const platform::uikit::Color> color);
  // What the shaped layer shows.
  std::shared_ptr<const platform::uikit::Color> backgroundColor() const;
  // The alpha shown while enabled.
  void setAlpha(double alpha);
  double disabledAlpha() const { return disabled_alpha_; }
  void setDisabledAlpha(double alpha);
  const std::shared_ptr<const platform::uikit::Color>& underlyingColorHint() const {
    return underlying_color_hint_;
  }
  void setUnderlyingColorHint(std::shared_ptr<const platform::uikit::Color> color);
  void setUnderlyingColor(std::shared_ptr<const platform::uikit::Color> color) {
    setUnderlyingColorHint(std::move(color));
  }
  void setTitleColor(std::shared_ptr<const platform::uikit::Color> color, unsigned state) override;
  // The current background, or the hint when that is transparent.
  std::shared_ptr<const platform::uikit::Color> effectiveBackgroundColor() const;
  // Nil, the clear colour or alpha 0.
  static bool isTransparentColor(const std::shared_ptr<const platform::uikit::Color>& color);
  // Anything that is not transparent counts as dark beneath a title.
  static bool isDarkColor(const std::shared_ptr<const platform::uikit::Color>& color) {
    return !isTransparentColor(color);
  }
  // Whether the button stands on a background of its own: yes with a normal elevation. Nothing
  // here reads it; it is a question for the button's users.
  virtual bool shouldHaveOpaqueBackground() const;

  // --- Titles ---
  void setTitle(std::optional<std::string> title, unsigned state) override;
  void setAttributedTitle(std::optional<platform::uikit::AttributedString> title,
                          unsigned state) override;
  bool uppercaseTitle() const { return uppercase_title_; }
  void setUppercaseTitle(bool uppercase);

  // --- Accessibility ---
  void setAccessibilityLabel(std::optional<std::string> label);
  std::optional<std::string> accessibilityLabel() const;
  uint64_t accessibilityTraits() const override;
  bool accessibilityTraitsIncludesButton() const { return accessibility_traits_includes_button_; }
  void setAccessibilityTraitsIncludesButton(bool includes) {
    accessibility_traits_includes_button_ = includes;
  }

  // --- Touch feedback ---
  VKCInkStyle inkStyle() const;
  void setInkStyle(VKCInkStyle style);
  std::shared_ptr<const platform::uikit::Color> inkColor() const;
  void setInkColor(std::shared_ptr<const platform::uikit::Color> color);
  double inkMaxRippleRadius() const { return ink_max_ripple_radius_; }
  void setInkMaxRippleRadius(double radius);
  VKCRippleStyle rippleStyle() const { return ripple_style_; }
  void setRippleStyle(VKCRippleStyle style);
  const std::shared_ptr<const platform::uikit::Color>& rippleColor() const { return ripple_color_; }
  // Null means black with alpha 0.12.
  void setRippleColor(std::shared_ptr<const platform::uikit::Color> color);
  double rippleMaximumRadius() const { return ripple_maximum_radius_; }
  void setRippleMaximumRadius(double radius);
  bool enableRippleBehavior() const { return enable_ripple_behavior_; }
  void setEnableRippleBehavior(bool enable);
  const std::shared_ptr<KVTx_VKCInkView>& inkView() const { return ink_view_; }
  const std::shared_ptr<KVTx_VKCStatefulRippleView>& rippleView() const { return ripple_view_; }

  void touchesBegan(const std::vector<platform::coregraphics::Point>& locations) override;
  void touchesMoved(const std::vector<platform::coregraphics::Point>& locations) override;
  void touchesEnded(const std::vector<platform::coregraphics::Point>& locations) override;
  void touchesCancelled(const std::vector<platform::coregraphics::Point>& locations) override;

  // --- Elevation ---
  double vkc_currentElevation() const override { return current_elevation_; }
  const DidChangeBlock& vkc_elevationDidChangeBlock() const override {
    return elevation_did_change_block_;
  }
  void setVkc_elevationDidChangeBlock(DidChangeBlock block) {
    elevation_did_change_block_ = std::move(block);
  }
  double vkc_overrideBaseElevation() const override { return override_base_elevation_; }
  void setVkc_overrideBaseElevation(double elevation) { override_base_elevation_ = elevation; }

  // --- Shape, visible area and sizing ---
  // Stored insets when not zero; else, with centring on, the insets that centre the fitting
  // size in the bounds (the extra point of an odd free space goes to top and left); else zero.
  platform::uikit::EdgeInsets visibleAreaInsets();
  void setVisibleAreaInsets(const platform::uikit::EdgeInsets& insets);
  bool centerVisibleArea() const { return center_visible_area_; }
  void setCenterVisibleArea(bool center);
  std::shared_ptr<KVTx_VKCShapeGenerating> shapeGenerator() const;
  // Ignored while a visible area (insets or centring) shapes the button.
  void setShapeGenerator(std::shared_ptr<KVTx_VKCShapeGenerating> generator);
  // The bounds rounded by the layer's corner radius.
  std::shared_ptr<const platform::coregraphics::Path> boundingPath() const;
  // A rectangle whose corners, rounded to `cornerRadius`, are moved in by the insets.
  static std::shared_ptr<KVTx_VKCShapeGenerating>
  generateShapeWithCornerRadius(double cornerRadius,
                                const platform::uikit::EdgeInsets& visibleAreaInsets);
  // Negative insets enlarge the touch area.
  const platform::uikit::EdgeInsets& hitAreaInsets() const { return hit_area_insets_; }
  void setHitAreaInsets(const platform::uikit::EdgeInsets& insets) { hit_area_insets_ = insets; }
  bool pointInside(platform::coregraphics::Point point) const override;
  // A dimension of 0 sets no limit.
  platform::coregraphics::Size minimumSize() const { return minimum_size_; }
  void setMinimumSize(platform::coregraphics::Size size) { minimum_size_ = size; }
  platform::coregraphics::Size maximumSize() const { return maximum_size_; }
  void setMaximumSize(platform::coregraphics::Size size) { maximum_size_ = size; }
  // The content's size within the proposed size less the visible-area insets, limited by the
  // minimum and maximum sizes, with the insets added back.
  // With bold text on, a button with a normal image and title is a point wider.
  platform::coregraphics::Size sizeThatFits(platform::coregraphics::Size size) override;
  platform::coregraphics::Size intrinsicContentSize() override;
  // While on, a title label of other than one line with text fixes minimum and maximum size
  // to the wrapped title at the current width, plus content and visible-area insets, at every
  // layout. Turning it off sets both to zero. Either way the button is laid out at once.
  bool inferMinimumAndMaximumSizeWhenMultiline() const { return infer_size_when_multiline_; }
  void setInferMinimumAndMaximumSizeWhenMultiline(bool infer);
  bool shouldInferMinimumAndMaximumSize() const;
  void inferMinimumAndMaximumSize();
  // While on, four constraints pin the title label to the content insets (the title then
  // fills the content area), and centring measures the content by the title's constraints.
  bool layoutTitleWithConstraints() const { return !title_constraints_.empty(); }
  void setLayoutTitleWithConstraints(bool layout);
  // The constants follow the content insets.
  void updateTitleLabelConstraint();
  void setContentEdgeInsets(const platform::uikit::EdgeInsets& insets) override;
  // A guide that follows the visible area, through a plain view kept at the back; made on
  // first use.
  std::shared_ptr<platform::uikit::LayoutGuide> visibleAreaLayoutGuide();
  platform::coregraphics::Size inkViewOffset() const { return ink_view_offset_; }
  void setInkViewOffset(platform::coregraphics::Size offset);
  const platform::uikit::EdgeInsets& rippleEdgeInsets() const { return ripple_edge_insets_; }
  void setRippleEdgeInsets(const platform::uikit::EdgeInsets& insets);

  std::function<void(KVTx_VKCButton&, const platform::uikit::TraitCollection*)>
      traitCollectionDidChangeBlock;
  void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) override;
  void willMoveToSuperview(platform::uikit::View* new_superview) override;
  void layoutSubviews() override;
  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override;

 protected:
  // Creation steps shared by the variants: the base defaults, then `defaults`.
  void commonVKCButtonInit(const KVTx_VKCButtonDefaults& defaults);
  // Decoding's step after commonVKCButtonInit.
  void applyDecoded(const KVTx_VKCButtonCoding& decoded);

 private:
  void updateAfterStateChange(bool animated);
  void updateAlphaAndBackgroundColorAnimated(bool animated);
  void updateBackgroundColor();
  void updateDisabledTitleColor();
  void animateButtonToHeightForState(unsigned state);
  void updateBorderColor();
  void updateBorderWidth();
  void updateShadowColor();
  void updateTitleFont();
  void updateImageTintColor();
  void updateShadow();
  // Shape, background and border go to the shaped layer or the mediator, whichever there is.
  void setShapedBackgroundColor(std::shared_ptr<const platform::uikit::Color> color);
  void setShapedBorderColor(std::shared_ptr<const platform::uikit::Color> color);
  void setShapedBorderWidth(double width);
  std::shared_ptr<platform::quartzcore::ShapeLayer> shapedColorLayer() const;
  std::shared_ptr<platform::quartzcore::ShapeLayer> shapedShapeLayer() const;
  void installFeedbackView();
  // Ink from the touch (touch-down, drag-enter) and its evaporation (touch-up, cancel,
  // drag-exit), while the ripple behaviour is off.
  void handleBeginTouches(const std::vector<platform::coregraphics::Point>& touches);
  void evaporateInkToPoint(platform::coregraphics::Point point);
  // Any one of the touches; the origin for none.
  static platform::coregraphics::Point
  locationFromTouches(const std::vector<platform::coregraphics::Point>& touches);
  void configureLayerWithShapeGenerator(std::shared_ptr<KVTx_VKCShapeGenerating> generator);
  void applyVisibleAreaShape(const platform::uikit::EdgeInsets& insets);
  void updateInkForShape();
  bool storedVisibleAreaIsZero() const;

  platform::uikit::EdgeInsets visible_area_insets_;
  platform::uikit::EdgeInsets current_visible_area_insets_;
  bool center_visible_area_ = false;
  // The corner radius the generated visible-area shape was made with.
  double shaped_corner_radius_ = -1;
  platform::uikit::EdgeInsets hit_area_insets_;
  platform::coregraphics::Size minimum_size_;
  platform::coregraphics::Size maximum_size_;
  platform::coregraphics::Size last_recorded_intrinsic_content_size_;
  platform::coregraphics::Size ink_view_offset_;
  platform::uikit::EdgeInsets ripple_edge_insets_;

  std::map<unsigned, double> user_elevations_;
  std::map<unsigned, std::shared_ptr<const platform::uikit::Color>> background_colors_;
  std::map<unsigned, std::shared_ptr<const platform::uikit::Color>> border_colors_;
  std::map<unsigned, double> border_widths_;
  std::map<unsigned, std::shared_ptr<const platform::uikit::Color>> shadow_colors_;
  std::map<unsigned, VKCFont> fonts_;
  std::map<unsigned, std::shared_ptr<const platform::uikit::Color>> image_tint_colors_;
  bool image_tint_stateful_api_enabled_ = false;
  bool adjusts_font_for_category_ = false;
  platform::foundation::NotificationCenter::Token category_token_;
  bool infer_size_when_multiline_ = false;
  std::shared_ptr<KVTx_VKCShapeMediator> shaped_layer_;
  std::shared_ptr<KVTx_VKCShadowsCollection> shadows_collection_;
  // Top, bottom, leading, trailing; empty while the title is laid out by the platform.
  std::vector<std::shared_ptr<platform::uikit::LayoutConstraint>> title_constraints_;
  std::shared_ptr<platform::uikit::LayoutGuide> visible_area_layout_guide_;
  std::shared_ptr<platform::uikit::View> visible_area_layout_guide_view_;
  double enabled_alpha_ = 1;
  bool has_custom_disabled_title_color_ = false;
  // Whether the default disabled title colour last set is white: layout asks for it on every
  // pass, and setting a title colour lays the button out again.
  std::optional<bool> default_disabled_title_white_;
  std::map<unsigned, std::string> nontransformed_titles_;
  std::map<unsigned, platform::uikit::AttributedString> nontransformed_attributed_titles_;
  std::optional<std::string> accessibility_label_explicit_value_;
  double ink_max_ripple_radius_ = 0;
  double current_elevation_ = 0;
  bool enable_ripple_behavior_ = false;
  bool uppercase_title_ = true;
  bool enable_title_font_for_state_ = true;
  double override_base_elevation_ = -1;
  DidChangeBlock elevation_did_change_block_;
  VKCRippleStyle ripple_style_ = VKCRippleStyleBounded;
  std::shared_ptr<const platform::uikit::Color> ripple_color_;
  double disabled_alpha_ = 0.12;
  std::shared_ptr<const platform::uikit::Color> underlying_color_hint_;
  std::shared_ptr<KVTx_VKCStatefulRippleView> ripple_view_;
  std::shared_ptr<KVTx_VKCInkView> ink_view_;
  // The touches the last touch event brought, in the button's coordinates: the control events
  // that start and end the ink carry none.
  std::vector<platform::coregraphics::Point> last_touches_;
  bool accessibility_traits_includes_button_ = true;
  double ripple_maximum_radius_ = 0;
};

// A button without elevation on a clear background, with black titles and faint ink.
class KVTx_VKCFlatButton : public KVTx_VKCButton {
 public:
  static std::shared_ptr<KVTx_VKCFlatButton>
  initWithFrame(const platform::coregraphics::Rect& frame);
  using KVTx_VKCButton::KVTx_VKCButton;
  static KVTx_VKCButtonDefaults& classDefaults();

  bool hasOpaqueBackground() const { return has_opaque_background_; }
  void setHasOpaqueBackground(bool opaque);
  bool shouldHaveOpaqueBackground() const override;

 private:
  bool has_opaque_background_ = false;
};

// A button that rises from elevation 2 to 8 while pressed.
class KVTx_VKCRaisedButton : public KVTx_VKCButton {
 public:
  static std::shared_ptr<KVTx_VKCRaisedButton>
  initWithFrame(const platform::coregraphics::Rect& frame);
  using KVTx_VKCButton::KVTx_VKCButton;
  static KVTx_VKCButtonDefaults& classDefaults();
};

#include "ui/design/button.h"

#include "platform/oslog/system_log.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layout_constraint.h"
#include "ui/design/corner_treatment.h"
#include "ui/design/font_traits.h"
#include "ui/design/shadows.h"
#include "ui/design/shaped_shadow_layer.h"
#include "ui/design/typography.h"
#include "ui/kits/viewkit/strings.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::quartzcore::Transaction;
using platform::uikit::AttributedString;
using platform::uikit::Color;
using platform::uikit::ControlEvent;
using platform::uikit::EdgeInsets;
using platform::uikit::kControlStateDisabled;
using platform::uikit::kControlStateHighlighted;
using platform::uikit::kControlStateNormal;

namespace {

constexpr double kStateChangeAnimationDuration = 0.2;
// The text style whose size a title font without a scaling curve takes.
constexpr int64_t kButtonTextStyle = 7;

bool g_enable_performant_shadow = false;

// States with the highlighted bit share one entry whatever their disabled bit.
unsigned HighlightedKey(unsigned state) {
  return (state & kControlStateHighlighted) != 0 ? state & ~kControlStateDisabled : state;
}

// Whether a value may be stored under `state` in `table` (the highlighted-key rule): a combined
// highlighted-and-disabled state only replaces an existing highlighted entry.
template <typename Table>
bool MayStoreHighlightedKey(const Table& table, unsigned state) {
  const bool combined =
      (state & kControlStateHighlighted) != 0 && (state & kControlStateDisabled) != 0;
  return !combined || table.contains(HighlightedKey(state));
}

template <typename Table>
auto EntryOrNormal(const Table& table, unsigned key) -> typename Table::mapped_type {
  auto it = table.find(key);
  if (it == table.end()) it = table.find(kControlStateNormal);
  return it != table.end() ? it->second : typename Table::mapped_type{};
}

template <typename Table, typename Value>
void StoreOrRemove(Table& table, unsigned key, Value value) {
  if (value != nullptr) {
    table[key] = std::move(value);
  } else {
    table.erase(key);
  }
}

bool SameElevation(double a, double b) {
  const double diff = std::fabs(a - b);
  return diff < DBL_MIN || diff < 3 * DBL_EPSILON * std::fabs(a + b);
}

AttributedString UppercaseAttributedString(const AttributedString& text) {
  AttributedString upper = text;
  upper.text = ZJCSUppercaseString(text.text);
  // Runs keep their ranges; a longer upper case (ß) leaves the tail with the last run's
  // attributes cut where the text ends.
  for (auto& run : upper.runs) {
    run.start = std::min(run.start, upper.text.size());
    run.length = std::min(run.length, upper.text.size() - run.start);
  }
  return upper;
}

}  // namespace

// --- Creation ---

std::shared_ptr<KVTx_VKCButton> KVTx_VKCButton::init() {
  return initWithFrame({});
}

std::shared_ptr<KVTx_VKCButton> KVTx_VKCButton::initWithFrame(const Rect& frame) {
  auto button = std::make_shared<KVTx_VKCButton>(frame);
  button->commonVKCButtonInit(classDefaults());
  return button;
}

std::shared_ptr<KVTx_VKCButton> KVTx_VKCButton::initWithCoder(const KVTx_VKCButtonCoding& decoded) {
  auto button = std::make_shared<KVTx_VKCButton>(Rect{});
  button->commonVKCButtonInit(classDefaults());
  button->applyDecoded(decoded);
  return button;
}

void KVTx_VKCButton::applyDecoded(const KVTx_VKCButtonCoding& decoded) {
  if (decoded.titleFont != nullptr) fonts_[kControlStateNormal] = decoded.titleFont;
  StoreOrRemove(background_colors_, kControlStateNormal, decoded.shapedBackgroundColor);
  updateTitleFont();
  updateBackgroundColor();
}

// A plain layer with performant shadows: the shadow is put on it rather than drawn by it.
KVTx_VKCButton::KVTx_VKCButton(const Rect& frame)
    : Button(frame, g_enable_performant_shadow ? std::shared_ptr<platform::quartzcore::Layer>()
                                               : std::shared_ptr<platform::quartzcore::Layer>(
                                                     KVTx_VKCShapedShadowLayer::init())) {}

KVTx_VKCButton::~KVTx_VKCButton() {
  removeTarget(this, platform::uikit::kControlEventAllTouchEvents);
  if (adjusts_font_for_category_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(category_token_);
  }
}

bool KVTx_VKCButton::enablePerformantShadow() {
  return g_enable_performant_shadow;
}

void KVTx_VKCButton::setEnablePerformantShadow(bool enable) {
  g_enable_performant_shadow = enable;
}

std::shared_ptr<KVTx_VKCShadowsCollection> KVTx_VKCButton::shadowsCollection() const {
  return shadows_collection_ != nullptr ? shadows_collection_ : VKCShadowsCollectionDefault();
}

void KVTx_VKCButton::setShadowsCollection(std::shared_ptr<KVTx_VKCShadowsCollection> collection) {
  shadows_collection_ = std::move(collection);
}

EdgeInsets KVTx_VKCButton::defaultContentEdgeInsets() {
  return {8, 16, 8, 16};
}

KVTx_VKCButtonDefaults& KVTx_VKCButton::classDefaults() {
  static auto* defaults = new KVTx_VKCButtonDefaults();
  return *defaults;
}

std::shared_ptr<KVTx_VKCShapedShadowLayer> KVTx_VKCButton::shadowLayer() const {
  return std::dynamic_pointer_cast<KVTx_VKCShapedShadowLayer>(layer());
}

void KVTx_VKCButton::setShapedBackgroundColor(std::shared_ptr<const Color> color) {
  if (shaped_layer_ != nullptr) {
    shaped_layer_->setShapedBackgroundColor(std::move(color));
  } else {
    shadowLayer()->setShapedBackgroundColor(std::move(color));
  }
}

void KVTx_VKCButton::setShapedBorderColor(std::shared_ptr<const Color> color) {
  if (shaped_layer_ != nullptr) {
    shaped_layer_->setShapedBorderColor(std::move(color));
  } else {
    shadowLayer()->setShapedBorderColor(std::move(color));
  }
}

void KVTx_VKCButton::setShapedBorderWidth(double width) {
  if (shaped_layer_ != nullptr) {
    shaped_layer_->setShapedBorderWidth(width);
  } else {
    shadowLayer()->setShapedBorderWidth(width);
  }
}

std::shared_ptr<platform::quartzcore::ShapeLayer> KVTx_VKCButton::shapedColorLayer() const {
  return shaped_layer_ != nullptr ? shaped_layer_->colorLayer() : shadowLayer()->colorLayer();
}

std::shared_ptr<platform::quartzcore::ShapeLayer> KVTx_VKCButton::shapedShapeLayer() const {
  return shaped_layer_ != nullptr ? shaped_layer_->shapeLayer() : shadowLayer()->shapeLayer();
}

void KVTx_VKCButton::commonVKCButtonInit(const KVTx_VKCButtonDefaults& defaults) {
  installContentViews();
  titleLabel()->setFont(KVTx_VKCTypography::buttonFont());
  enabled_alpha_ = alpha();
  enable_title_font_for_state_ = true;
  disabled_alpha_ = 0.12;
  uppercase_title_ = true;
  accessibility_traits_includes_button_ = true;
  override_base_elevation_ = -1;
  current_elevation_ = 0;
  layer()->setCornerRadius(2);
  setContentEdgeInsets(defaultContentEdgeInsets());
  background_colors_[kControlStateNormal] =
      Color::colorWithRed(25 / 255.0, 25 / 255.0, 25 / 255.0, 1);
  if (shadowLayer() == nullptr) shaped_layer_ = KVTx_VKCShapeMediator::initWithViewLayer(layer());
  const std::shared_ptr<const Color> shadow_color =
      shaped_layer_ != nullptr ? std::shared_ptr<const Color>(VKCShadowColor())
                               : Color::colorWithWhite(0, 1);
  layer()->setShadowColor(shadow_color->CGColor());
  shadow_colors_[kControlStateNormal] = shadow_color;

  ink_view_ = KVTx_VKCInkView::initWithFrame(bounds());
  ink_view_->usesLegacyInkRipple = false;
  ink_view_->setInkColor(Color::colorWithWhite(1, 0.2));
  ripple_view_ = KVTx_VKCStatefulRippleView::initWithFrame(bounds());
  ripple_view_->rippleColor = Color::colorWithWhite(0, 0.12);
  ripple_color_ = Color::colorWithWhite(0, 0.12);
  installFeedbackView();
  addTarget(
      this, [this](platform::uikit::Control&, ControlEvent) { handleBeginTouches(last_touches_); },
      platform::uikit::kControlEventTouchDown | platform::uikit::kControlEventTouchDragEnter);
  addTarget(
      this,
      [this](platform::uikit::Control&, ControlEvent) {
        evaporateInkToPoint(locationFromTouches(last_touches_));
      },
      platform::uikit::kControlEventTouchUpInside | platform::uikit::kControlEventTouchUpOutside |
          platform::uikit::kControlEventTouchCancel | platform::uikit::kControlEventTouchDragExit);

  if (defaults.normalBackgroundColor != nullptr) {
    background_colors_[kControlStateNormal] = defaults.normalBackgroundColor;
  }
  if (defaults.normalTitleColor != nullptr) {
    setTitleColor(defaults.normalTitleColor, kControlStateNormal);
  }
  if (defaults.normalElevation) setElevation(*defaults.normalElevation, kControlStateNormal);
  if (defaults.highlightedElevation) {
    setElevation(*defaults.highlightedElevation, kControlStateHighlighted);
  }
  if (defaults.inkColor != nullptr) setInkColor(defaults.inkColor);
  updateBackgroundColor();
}

void KVTx_VKCButton::installFeedbackView() {
  auto& shown = enable_ripple_behavior_ ? static_cast<const std::shared_ptr<View>&>(ripple_view_)
                                        : static_cast<const std::shared_ptr<View>&>(ink_view_);
  auto& hidden = enable_ripple_behavior_ ? static_cast<const std::shared_ptr<View>&>(ink_view_)
                                         : static_cast<const std::shared_ptr<View>&>(ripple_view_);
  if (hidden->superview().get() == this) hidden->removeFromSuperview();
  shown->setFrame(bounds());
  insertSubviewBelowSubview(shown, imageView().get());
}

// --- State ---

void KVTx_VKCButton::setEnabled(bool enabled) {
  setEnabled(enabled, false);
}

void KVTx_VKCButton::setEnabled(bool enabled, bool animated) {
  Button::setEnabled(enabled);
  updateAfterStateChange(animated);
}

void KVTx_VKCButton::setHighlighted(bool highlighted) {
  Button::setHighlighted(highlighted);
  if (ripple_view_ != nullptr) ripple_view_->setRippleHighlighted(highlighted);
  updateAfterStateChange(false);
}

void KVTx_VKCButton::setSelected(bool selected) {
  Button::setSelected(selected);
  if (ripple_view_ != nullptr) ripple_view_->setSelected(selected);
  updateAfterStateChange(false);
}

void KVTx_VKCButton::updateAfterStateChange(bool animated) {
  // Before creation finished (the base constructor's own state) there is nothing to update.
  if (ink_view_ == nullptr) return;
  updateAlphaAndBackgroundColorAnimated(animated);
  animateButtonToHeightForState(state());
  updateBorderColor();
  updateBorderWidth();
  updateShadowColor();
  updateTitleFont();
  updateImageTintColor();
}

void KVTx_VKCButton::updateAlphaAndBackgroundColorAnimated(bool animated) {
  auto apply = [this] {
    View::setAlpha(isEnabled() ? enabled_alpha_ : disabled_alpha_);
    updateBackgroundColor();
  };
  if (animated) {
    View::animateWithDuration(kStateChangeAnimationDuration, apply);
  } else {
    apply();
  }
}

void KVTx_VKCButton::updateBackgroundColor() {
  setShapedBackgroundColor(backgroundColorForState(state()));
  updateDisabledTitleColor();
}

void KVTx_VKCButton::updateDisabledTitleColor() {
  if (has_custom_disabled_title_color_) return;
  const bool dark_beneath = isDarkColor(underlying_color_hint_);
  if (default_disabled_title_white_ == dark_beneath) return;
  default_disabled_title_white_ = dark_beneath;
  Button::setTitleColor(Color::colorWithWhite(dark_beneath ? 1 : 0, 1), kControlStateDisabled);
}

bool KVTx_VKCButton::isTransparentColor(const std::shared_ptr<const Color>& color) {
  if (color == nullptr) return true;
  auto cg = color->CGColor();
  return cg == nullptr || cg->alpha() == 0;
}

void KVTx_VKCButton::animateButtonToHeightForState(unsigned state) {
  const double elevation = elevationForState(state);
  if (SameElevation(elevation, current_elevation_)) return;
  current_elevation_ = elevation;
  Transaction::begin();
  Transaction::setAnimationDuration(kStateChangeAnimationDuration);
  if (shaped_layer_ != nullptr) {
    updateShadow();
  } else {
    shadowLayer()->setElevation(elevation);
  }
  Transaction::commit();
  KVTx_vkc_elevationDidChange(*this);
}

void KVTx_VKCButton::updateBorderColor() {
  auto it = border_colors_.find(state());
  if (it == border_colors_.end() && state() != kControlStateNormal) {
    it = border_colors_.find(kControlStateNormal);
  }
  setShapedBorderColor(it != border_colors_.end() ? it->second : nullptr);
}

void KVTx_VKCButton::updateBorderWidth() {
  auto it = border_widths_.find(state());
  if (it == border_widths_.end() && state() != kControlStateNormal) {
    it = border_widths_.find(kControlStateNormal);
  }
  setShapedBorderWidth(it != border_widths_.end() ? it->second : 0);
}

void KVTx_VKCButton::updateShadowColor() {
  // A performant shadow carries its colour: it is put on whole.
  if (shaped_layer_ != nullptr) return updateShadow();
  auto color = shadowColorForState(state());
  layer()->setShadowColor(color != nullptr ? color->CGColor() : nullptr);
}

void KVTx_VKCButton::updateShadow() {
  auto shadow = shadowsCollection()->shadowForElevation(current_elevation_);
  if (shadow == nullptr) return;
  auto color = shadowColorForState(state());
  auto shown = std::make_shared<KVTx_VKCShadow>(
      color != nullptr ? std::const_pointer_cast<Color>(color) : VKCShadowColor(),
      shadow->opacity(), shadow->radius(), shadow->offset(), shadow->spread());
  if (shaped_layer_->shapeGenerator() != nullptr) {
    VKCConfigureShadowForViewWithPath(*this, *shown, layer()->shadowPath());
  } else {
    KVTx_VKCConfigureShadowForView(*this, *shown);
  }
}

std::optional<std::shared_ptr<platform::quartzcore::Animation>>
KVTx_VKCButton::actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) {
  if (shaped_layer_ == nullptr || &layer != this->layer().get() ||
      !KVTx_V3KIsVKCShadowPathKey(key)) {
    return Button::actionForLayer(layer, key);
  }
  auto action = KVTx_V3KShadowPathActionForLayer(this->layer());
  // The new path lands after this answer: an open end animates to it.
  action->toValueBlock = nullptr;
  action->runActionForKey(key, &layer);
  return std::shared_ptr<platform::quartzcore::Animation>();
}

void KVTx_VKCButton::updateTitleFont() {
  if (!enable_title_font_for_state_) return;
  titleLabel()->setFont(titleFontForState(state()));
  setNeedsLayout();
}

void KVTx_VKCButton::updateImageTintColor() {
  if (!image_tint_stateful_api_enabled_) return;
  imageView()->setTintColor(imageTintColorForState(state()));
}

void KVTx_VKCButton::setImageTintColor(std::shared_ptr<const Color> color, unsigned state) {
  StoreOrRemove(image_tint_colors_, state, std::move(color));
  image_tint_stateful_api_enabled_ = true;
  updateImageTintColor();
}

std::shared_ptr<const Color> KVTx_VKCButton::imageTintColorForState(unsigned state) const {
  return EntryOrNormal(image_tint_colors_, state);
}

void KVTx_VKCButton::setTintColor(std::shared_ptr<const Color> color) {
  image_tint_colors_.clear();
  updateImageTintColor();
  image_tint_stateful_api_enabled_ = false;
  Button::setTintColor(std::move(color));
}

void KVTx_VKCButton::vkc_setAdjustsFontForContentSizeCategory(bool adjusts) {
  if (adjusts != adjusts_font_for_category_) {
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    if (adjusts) {
      category_token_ =
          center->addObserver(platform::uikit::kContentSizeCategoryDidChangeNotification, nullptr,
                              [this](const platform::foundation::Notification&) {
                                updateTitleFont();
                                sizeToFit();
                              });
    } else {
      center->removeObserver(category_token_);
    }
  }
  adjusts_font_for_category_ = adjusts;
  updateTitleFont();
}

// --- Tables ---

void KVTx_VKCButton::setElevation(double elevation, unsigned state) {
  user_elevations_[state] = elevation;
  const double shown = elevationForState(this->state());
  if (SameElevation(shown, current_elevation_)) return;
  current_elevation_ = shown;
  if (shaped_layer_ != nullptr) {
    updateShadow();
  } else {
    shadowLayer()->setElevation(shown);
  }
  KVTx_vkc_elevationDidChange(*this);
  if (state == kControlStateNormal) updateAlphaAndBackgroundColorAnimated(false);
}

double KVTx_VKCButton::elevationForState(unsigned state) const {
  auto it = user_elevations_.find(state);
  if (it == user_elevations_.end()) it = user_elevations_.find(kControlStateNormal);
  return it != user_elevations_.end() ? it->second : 0;
}

void KVTx_VKCButton::setBackgroundColor(std::shared_ptr<const Color> color, unsigned state) {
  if (!MayStoreHighlightedKey(background_colors_, state)) return;
  StoreOrRemove(background_colors_, HighlightedKey(state), std::move(color));
  updateAlphaAndBackgroundColorAnimated(false);
}

std::shared_ptr<const Color> KVTx_VKCButton::backgroundColorForState(unsigned state) const {
  return EntryOrNormal(background_colors_, HighlightedKey(state));
}

void KVTx_VKCButton::setBorderColor(std::shared_ptr<const Color> color, unsigned state) {
  if (!MayStoreHighlightedKey(border_colors_, state)) return;
  StoreOrRemove(border_colors_, HighlightedKey(state), std::move(color));
  updateBorderColor();
}

std::shared_ptr<const Color> KVTx_VKCButton::borderColorForState(unsigned state) const {
  const unsigned key = HighlightedKey(state);
  if (auto it = border_colors_.find(key); it != border_colors_.end()) return it->second;
  if (key == kControlStateNormal) return nullptr;
  return EntryOrNormal(border_colors_, kControlStateNormal);
}

void KVTx_VKCButton::setBorderWidth(double width, unsigned state) {
  if (!MayStoreHighlightedKey(border_widths_, state)) return;
  border_widths_[HighlightedKey(state)] = width;
  updateBorderWidth();
}

double KVTx_VKCButton::borderWidthForState(unsigned state) const {
  return EntryOrNormal(border_widths_, HighlightedKey(state));
}

void KVTx_VKCButton::setShadowColor(std::shared_ptr<const Color> color, unsigned state) {
  StoreOrRemove(shadow_colors_, state, std::move(color));
  updateShadowColor();
}

std::shared_ptr<const Color> KVTx_VKCButton::shadowColorForState(unsigned state) const {
  return EntryOrNormal(shadow_colors_, state);
}

void KVTx_VKCButton::setTitleFont(VKCFont font, unsigned state) {
  if (!MayStoreHighlightedKey(fonts_, state)) return;
  StoreOrRemove(fonts_, HighlightedKey(state), std::move(font));
  updateTitleFont();
}

VKCFont KVTx_VKCButton::titleFontForState(unsigned state) const {
  VKCFont font = EntryOrNormal(fonts_, HighlightedKey(state));
  if (font == nullptr) font = KVTx_VKCTypography::buttonFont();
  if (!adjusts_font_for_category_ || font == nullptr) return font;
  if (KVTx_vkc_scalingCurve(font)) return KVTx_vkc_scaledFontForTraitEnvironment(font, *this);
  return KVTx_vkc_fontSizedForVektoTextStyle(font, kButtonTextStyle, true);
}

void KVTx_VKCButton::setEnableTitleFontForState(bool enable) {
  enable_title_font_for_state_ = enable;
  updateTitleFont();
}

// --- Background, alpha, title colours ---

void KVTx_VKCButton::setBackgroundColor(std::shared_ptr<const Color> color) {
  setBackgroundColor(std::move(color), kControlStateNormal);
}

std::shared_ptr<const Color> KVTx_VKCButton::backgroundColor() const {
  return shaped_layer_ != nullptr ? shaped_layer_->shapedBackgroundColor()
                                  : shadowLayer()->shapedBackgroundColor();
}

void KVTx_VKCButton::setAlpha(double alpha) {
  enabled_alpha_ = alpha;
  View::setAlpha(alpha);
}

void KVTx_VKCButton::setDisabledAlpha(double alpha) {
  disabled_alpha_ = alpha;
  updateAlphaAndBackgroundColorAnimated(false);
}

void KVTx_VKCButton::setUnderlyingColorHint(std::shared_ptr<const Color> color) {
  underlying_color_hint_ = std::move(color);
  updateAlphaAndBackgroundColorAnimated(false);
}

void KVTx_VKCButton::setTitleColor(std::shared_ptr<const Color> color, unsigned state) {
  const bool removes = color == nullptr;
  Button::setTitleColor(std::move(color), state);
  if (state == kControlStateDisabled) {
    has_custom_disabled_title_color_ = !removes;
    default_disabled_title_white_.reset();
    if (removes) updateDisabledTitleColor();
  }
}

bool KVTx_VKCButton::shouldHaveOpaqueBackground() const {
  return elevationForState(kControlStateNormal) != 0;
}

std::shared_ptr<const Color> KVTx_VKCButton::effectiveBackgroundColor() const {
  auto color = backgroundColorForState(state());
  return isTransparentColor(color) ? underlying_color_hint_ : color;
}

// --- Titles ---

void KVTx_VKCButton::setTitle(std::optional<std::string> title, unsigned state) {
  if (title && !title->empty()) {
    nontransformed_titles_[state] = *title;
  } else {
    nontransformed_titles_.erase(state);
  }
  if (title && uppercase_title_) title = ZJCSUppercaseString(*title);
  Button::setTitle(std::move(title), state);
}

void KVTx_VKCButton::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
  if (title && !title->text.empty()) {
    nontransformed_attributed_titles_[state] = *title;
  } else {
    nontransformed_attributed_titles_.erase(state);
  }
  if (title && uppercase_title_) title = UppercaseAttributedString(*title);
  Button::setAttributedTitle(std::move(title), state);
}

void KVTx_VKCButton::setUppercaseTitle(bool uppercase) {
  uppercase_title_ = uppercase;
  const auto titles = nontransformed_titles_;
  for (const auto& [state, title] : titles) setTitle(title, state);
  const auto attributed = nontransformed_attributed_titles_;
  for (const auto& [state, title] : attributed) setAttributedTitle(title, state);
}

// --- Accessibility ---

void KVTx_VKCButton::setAccessibilityLabel(std::optional<std::string> label) {
  accessibility_label_explicit_value_ = label;
  View::setAccessibilityLabel(label.value_or(""));
}

std::optional<std::string> KVTx_VKCButton::accessibilityLabel() const {
  const std::string& platform_label = View::accessibilityLabel();
  auto platform_answer =
      platform_label.empty() ? std::nullopt : std::optional<std::string>(platform_label);
  if (!uppercase_title_) return platform_answer;
  auto untransformed = [this](unsigned state) -> std::optional<std::string> {
    if (auto it = nontransformed_attributed_titles_.find(state);
        it != nontransformed_attributed_titles_.end() && !it->second.text.empty()) {
      return it->second.text;
    }
    if (auto it = nontransformed_titles_.find(state); it != nontransformed_titles_.end()) {
      return it->second;
    }
    return std::nullopt;
  };
  if (accessibility_label_explicit_value_ && !accessibility_label_explicit_value_->empty()) {
    return accessibility_label_explicit_value_;
  }
  if (auto title = untransformed(state())) return title;
  if (auto title = untransformed(kControlStateNormal)) return title;
  return platform_answer;
}

uint64_t KVTx_VKCButton::accessibilityTraits() const {
  return accessibility_traits_includes_button_ ? kVKCAccessibilityTraitButton : 0;
}

// --- Touch feedback ---

VKCInkStyle KVTx_VKCButton::inkStyle() const {
  return ink_view_->inkStyle();
}

void KVTx_VKCButton::setInkStyle(VKCInkStyle style) {
  ink_view_->setInkStyle(style);
  ripple_view_->setRippleStyle(style == VKCInkStyleUnbounded ? VKCRippleStyleUnbounded
                                                             : VKCRippleStyleBounded);
}

std::shared_ptr<const Color> KVTx_VKCButton::inkColor() const {
  return ink_view_->inkColor();
}

void KVTx_VKCButton::setInkColor(std::shared_ptr<const Color> color) {
  ink_view_->setInkColor(color);
  ripple_view_->setRippleColor(std::move(color), VKCRippleStateHighlighted);
}

void KVTx_VKCButton::setInkMaxRippleRadius(double radius) {
  ink_max_ripple_radius_ = radius;
  ink_view_->setMaxRippleRadius(radius);
  ripple_view_->maximumRadius = radius;
}

void KVTx_VKCButton::setRippleStyle(VKCRippleStyle style) {
  ripple_style_ = style;
  ripple_view_->setRippleStyle(style);
}

void KVTx_VKCButton::setRippleColor(std::shared_ptr<const Color> color) {
  ripple_color_ = color != nullptr ? std::move(color) : Color::colorWithWhite(0, 0.12);
  ripple_view_->setRippleColor(ripple_color_, VKCRippleStateHighlighted);
}

void KVTx_VKCButton::setRippleMaximumRadius(double radius) {
  ripple_maximum_radius_ = radius;
  ripple_view_->maximumRadius = radius;
}

void KVTx_VKCButton::setEnableRippleBehavior(bool enable) {
  if (enable == enable_ripple_behavior_) return;
  enable_ripple_behavior_ = enable;
  installFeedbackView();
}

void KVTx_VKCButton::handleBeginTouches(const std::vector<Point>& touches) {
  if (enable_ripple_behavior_) return;
  ink_view_->startTouchBeganAnimationAtPoint(locationFromTouches(touches), nullptr);
}

void KVTx_VKCButton::evaporateInkToPoint(Point point) {
  if (enable_ripple_behavior_) return;
  ink_view_->startTouchEndedAnimationAtPoint(point, nullptr);
}

Point KVTx_VKCButton::locationFromTouches(const std::vector<Point>& touches) {
  return touches.empty() ? Point{} : touches.front();
}

void KVTx_VKCButton::touchesBegan(const std::vector<Point>& locations) {
  if (!locations.empty()) last_touches_ = locations;
  if (enable_ripple_behavior_) ripple_view_->touchesBegan(locations);
  Button::touchesBegan(locations);
}

void KVTx_VKCButton::touchesMoved(const std::vector<Point>& locations) {
  if (!locations.empty()) last_touches_ = locations;
  if (enable_ripple_behavior_) ripple_view_->touchesMoved(locations);
  Button::touchesMoved(locations);
}

void KVTx_VKCButton::touchesEnded(const std::vector<Point>& locations) {
  if (!locations.empty()) last_touches_ = locations;
  if (enable_ripple_behavior_) ripple_view_->touchesEnded(locations);
  Button::touchesEnded(locations);
}

void KVTx_VKCButton::touchesCancelled(const std::vector<Point>& locations) {
  if (!locations.empty()) last_touches_ = locations;
  if (enable_ripple_behavior_) ripple_view_->touchesCancelled(locations);
  Button::touchesCancelled(locations);
}

// --- Variants ---

std::shared_ptr<KVTx_VKCFlatButton> KVTx_VKCFlatButton::initWithFrame(const Rect& frame) {
  auto button = std::make_shared<KVTx_VKCFlatButton>(frame);
  button->commonVKCButtonInit(classDefaults());
  return button;
}

KVTx_VKCButtonDefaults& KVTx_VKCFlatButton::classDefaults() {
  static auto* defaults = new KVTx_VKCButtonDefaults{
      Color::clearColor(), Color::colorWithWhite(0, 1), 0, 0, Color::colorWithWhite(0, 0.06)};
  return *defaults;
}

bool KVTx_VKCFlatButton::shouldHaveOpaqueBackground() const {
  return KVTx_VKCButton::shouldHaveOpaqueBackground() || has_opaque_background_;
}

void KVTx_VKCFlatButton::setHasOpaqueBackground(bool opaque) {
  has_opaque_background_ = opaque;
  setBackgroundColor(backgroundColorForState(kControlStateNormal));
}

std::shared_ptr<KVTx_VKCRaisedButton> KVTx_VKCRaisedButton::initWithFrame(const Rect& frame) {
  auto button = std::make_shared<KVTx_VKCRaisedButton>(frame);
  button->commonVKCButtonInit(classDefaults());
  return button;
}

KVTx_VKCButtonDefaults& KVTx_VKCRaisedButton::classDefaults() {
  static auto* defaults = new KVTx_VKCButtonDefaults{nullptr, nullptr, 2, 8, nullptr};
  return *defaults;
}

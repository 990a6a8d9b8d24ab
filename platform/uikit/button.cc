/*
 * Keeps titles, colours and images in maps keyed by control state and pushes the current state's
 * values onto a label and two image views. Content and state setters change their map or base
 * state first and then call updateContent, which looks the values up again and asks for layout.
 * Measuring and layout both go through contentSize, which reads the label's font and the image
 * view's image, so they describe what was last pushed there. The subviews are attached in a
 * separate step after construction.
 */
#include "platform/uikit/button.h"

#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/string_drawing.h"

#include <algorithm>

namespace platform::uikit {

namespace {

// The state is matched as a whole value, not bit by bit: when two states are combined and each has
// an entry only on its own, the normal entry is used. The pointer leads into the map, so it must
// be used before the map changes; it is null when the normal state has no entry either.
template <typename Map>
auto ForState(const Map& map, unsigned state) -> const typename Map::mapped_type* {
  auto it = map.find(state);
  if (it == map.end()) it = map.find(kControlStateNormal);
  return it != map.end() ? &it->second : nullptr;
}

}  // namespace

// The shared_ptr must own the button before its subviews are attached, so installation follows
// make_shared.
std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
  auto button = std::make_shared<Button>(Rect{}, nullptr, type);
  button->installContentViews();
  return button;
}

Button::Button(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer, ButtonType type)
    : Control(frame, std::move(layer)), type_(type), title_label_(Label::initWithFrame({})),
      image_view_(std::make_shared<ImageView>(Rect{})),
      background_view_(std::make_shared<ImageView>(Rect{})) {
  // The grey is an ordinary entry for the disabled state, so it wins over the tint and over a
  // normal-state colour. setTitleColor can replace it, or remove it with null.
  if (type_ == ButtonType::kSystem) {
    title_colors_[kControlStateDisabled] = Color::colorWithWhite(0.5, 1);
  }
}

Button::~Button() = default;

// The superview checks make a second call harmless. The background goes to index 0 and the title
// is added after the image, which gives the stacking order from back to front.
void Button::installContentViews() {
  if (background_view_->superview() == nullptr) insertSubviewAtIndex(background_view_, 0);
  if (image_view_->superview() == nullptr) addSubview(image_view_);
  if (title_label_->superview() == nullptr) addSubview(title_label_);
  updateContent();
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    titles_.erase(state);
  }
  // Refreshed whatever state was changed, because the normal state's entry may be the one showing
  // through for the current state.
  updateContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  const auto* title = ForState(titles_, state);
  return title != nullptr ? std::optional<std::string>(*title) : std::nullopt;
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
  if (title) {
    attributed_titles_[state] = std::move(*title);
  } else {
    attributed_titles_.erase(state);
  }
  updateContent();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
  const auto* title = ForState(attributed_titles_, state);
  return title != nullptr ? std::optional<AttributedString>(*title) : std::nullopt;
}

// The attributed lookup, including its fallback to normal, finishes before plain titles are tried.
// With a plain "Go" for highlighted and an attributed "Stop" for normal, a highlighted button
// gives "Stop".
std::string Button::currentTitle() const {
  if (auto attributed = attributedTitleForState(state())) return attributed->text;
  return titleForState(state()).value_or("");
}

void Button::setTitleColor(std::shared_ptr<const Color> color, unsigned state) {
  if (color != nullptr) {
    title_colors_[state] = std::move(color);
  } else {
    title_colors_.erase(state);
  }
  updateContent();
}

std::shared_ptr<const Color> Button::titleColorForState(unsigned state) const {
  const auto* color = ForState(title_colors_, state);
  if (color != nullptr) return *color;
  // Reached when neither the state nor normal has a colour: system buttons then follow the tint,
  // custom ones are white.
  return type_ == ButtonType::kSystem ? tintColor() : Color::colorWithWhite(1, 1);
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
  if (image != nullptr) {
    images_[state] = std::move(image);
  } else {
    images_.erase(state);
  }
  updateContent();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const {
  const auto* image = ForState(images_, state);
  return image != nullptr ? *image : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
  if (image != nullptr) {
    background_images_[state] = std::move(image);
  } else {
    background_images_.erase(state);
  }
  updateContent();
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
  const auto* image = ForState(background_images_, state);
  return image != nullptr ? *image : nullptr;
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  content_insets_ = insets;
  setNeedsLayout();
}

std::shared_ptr<const Color> Button::tintColor() const {
  return tint_color_ != nullptr ? tint_color_ : Color::blueColor();
}

void Button::setTintColor(std::shared_ptr<const Color> color) {
  tint_color_ = std::move(color);
  // A system button's title may be drawn in the tint, so the label's colour is looked up again.
  updateContent();
}

void Button::updateContent() {
  title_label_->setText(currentTitle());
  title_label_->setTextColor(titleColorForState(state()));
  image_view_->setImage(imageForState(state()));
  background_view_->setImage(backgroundImageForState(state()));
  setNeedsLayout();
}

// Widths add up and the larger height counts: a 40x16 title beside a 20x20 image gives 60x20. An
// empty title is not measured and adds nothing.
Size Button::contentSize() const {
  Size title{0, 0};
  const std::string text = currentTitle();
  if (!text.empty()) {
    TextAttributes attributes;
    attributes.font = title_label_->font();
    title = BoundingSizeOfText(text, attributes);
  }
  Size image{0, 0};
  if (auto shown = image_view_->image()) image = shown->size();
  return {title.width + image.width, std::max(title.height, image.height)};
}

// The offered size is ignored, so the title is measured on its own terms and the result may be
// larger than the space at hand.
Size Button::sizeThatFits(Size size) {
  (void)size;
  const Size content = contentSize();
  return {content.width + content_insets_.left + content_insets_.right,
          content.height + content_insets_.top + content_insets_.bottom};
}

Size Button::intrinsicContentSize() {
  return sizeThatFits({0, 0});
}

// Keeps the frame's origin, so the button grows or shrinks to the right and downwards.
void Button::sizeToFit() {
  const Rect b = bounds();
  const Size fitted = sizeThatFits(b.size);
  Rect frame = this->frame();
  frame.size = fitted;
  setFrame(frame);
}

void Button::setEnabled(bool enabled) {
  // The base class goes first because updateContent reads state(), which has to reflect the new
  // flag. The highlighted and selected setters follow the same order.
  Control::setEnabled(enabled);
  updateContent();
}

void Button::setHighlighted(bool highlighted) {
  Control::setHighlighted(highlighted);
  updateContent();
}

void Button::setSelected(bool selected) {
  Control::setSelected(selected);
  updateContent();
}

Rect Button::contentRectForBounds(const Rect& bounds) const {
  return {{bounds.origin.x + content_insets_.left, bounds.origin.y + content_insets_.top},
          {bounds.size.width - content_insets_.left - content_insets_.right,
           bounds.size.height - content_insets_.top - content_insets_.bottom}};
}

void Button::layoutSubviews() {
  // Image then title, centred together inside the content insets.
  const Rect b = bounds();
  background_view_->setFrame(b);
  const Size content = contentSize();
  Size image{0, 0};
  if (auto shown = image_view_->image()) image = shown->size();
  const Rect inner = contentRectForBounds({{0, 0}, b.size});
  // With 100x40 bounds, no insets, a 20x20 image and a 40x16 title, the content is 60x20, so x is
  // 20 and mid_y is 20. The image lands at (20, 10) and the title at (40, 10). When the content is
  // wider than the inner rectangle the difference is negative and it sticks out equally on both
  // sides.
  const double x = inner.origin.x + (inner.size.width - content.width) / 2;
  const double mid_y = inner.origin.y + inner.size.height / 2;
  image_view_->setFrame({{x, mid_y - image.height / 2}, image});
  // The title's width is recovered from the content's; its frame takes the full content height,
  // not the measured text height.
  const Size title{content.width - image.width, content.height};
  title_label_->setFrame({{x + image.width, mid_y - title.height / 2}, title});
  // Constraints on the title or image move them from here.
  Control::layoutSubviews();
}

}  // namespace platform::uikit

/*
 * Measures and lays out a row made of a title, a detail text and an optional image. The object
 * holds the content and per-row overrides, the view class resolves each setting from the object or
 * falls back to its own default, and the view applies the results to its labels. heightForObject
 * works before any view exists, while layoutContent measures again with the real bounds; both go
 * through heightOfString. updateViewWithObject has to run before a layout can show an object's
 * content, and prepareForReuse undoes what the update leaves behind when the next object has no
 * value of its own.
 */
#include "ui/kits/content/text_content_view.h"

#include "platform/coretext/font.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/string_drawing.h"
#include "ui/design/typography.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/strings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::uikit::Color;
using platform::uikit::EdgeInsets;
using platform::uikit::Image;
using platform::uikit::ImageView;
using platform::uikit::View;

namespace {

// Serves objects that name no view class of their own, and produces the plain base view.
class BaseContentViewClass : public KVTx_TQFContentViewClass {
 public:
  std::shared_ptr<KVTx_TQFBaseContentView> makeView(const Rect& frame) const override {
    return std::make_shared<KVTx_TQFBaseContentView>(frame);
  }
};

const KVTx_TQFTextContentViewObject* AsText(const KVTx_TQFContentViewObject* object) {
  return dynamic_cast<const KVTx_TQFTextContentViewObject*>(object);
}

// Adds two spaces after each line break, so that a text of several lines stays indented inside the
// braces of description(). A missing text is written as (null), which tells it apart from an empty
// one.
std::string Indented(const std::optional<std::string>& text) {
  std::string out;
  for (char c : text.value_or("(null)")) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

std::shared_ptr<KVTx_TQFResources> Resources() {
  return KVTx_TQFResources::sharedInstance();
}

bool NonEmpty(const std::optional<std::string>& text) {
  return text.has_value() && !text->empty();
}

}  // namespace

// --- Measuring ---

double KVTx_TQFTextContentViewClass::heightOfString(const std::optional<std::string>& text,
                                                    const VKCFont& font, int64_t lines,
                                                    int64_t lineBreakMode, double minimumFontSize,
                                                    double* actualFontSize, double width,
                                                    Size* finalSize) {
  // Cleared before the early returns, so the caller gets a zero size and not stale values when
  // nothing is measured.
  if (finalSize != nullptr) *finalSize = Size{0, 0};
  if (!NonEmpty(text) || font == nullptr) return 0;
  // No room, or no number to measure against: nothing is laid out.
  if (!(width > 0)) return 0;
  const double lineHeight = ZJCSFontLineHeight(*font);
  // A count of 0 or less means no limit. With a line height of 20, a count of 2 caps the height at
  // 40.
  const double limit = lines >= 1 ? lineHeight * static_cast<double>(lines) : DBL_MAX;
  Size measured;
  double height;
  // Shrinking applies only to a single line whose font is larger than the minimum. In the other
  // cases actualFontSize is left untouched, so callers preset it to 0 and take a value above 0 as
  // the sign that this branch ran.
  if (minimumFontSize > 0 && lines == 1 && font->size() > minimumFontSize) {
    // One line that shrinks, a point at a time, until it fits or reaches the minimum.
    double size = font->size();
    VKCFont shrunk = font;
    while (zjcs_sizeWithFont(*text, shrunk).width > width && size > minimumFontSize) {
      // The last step may be less than a point, so the size never falls below the minimum: from
      // 13.5 with a minimum of 12 it goes to 12.5 and then to 12. At the minimum the loop ends
      // even if the text is still too wide.
      size = std::max(minimumFontSize, size - 1);
      shrunk = font->copyWithSize(size);
    }
    if (actualFontSize != nullptr) *actualFontSize = size;
    // The width is capped because a text at the minimum size may still be wider than the room. The
    // height is that of the shrunk font, so a shrunk title also makes a lower row.
    measured = {std::min(width, zjcs_sizeWithFont(*text, shrunk).width),
                ZJCSFontLineHeight(*shrunk)};
    height = measured.height;
  } else {
    // A label of one line truncates; any other count wraps between words.
    platform::uikit::TextAttributes attributes;
    attributes.font = font;
    // Without a wrap width the text is measured as it would run on, and its width is cut to the
    // room below. A single line with a mode that does not truncate is wrapped instead, and the
    // clamp then holds it to one line.
    if (lines != 1 || !ZJCSIsTruncatingLineBreakMode(lineBreakMode)) {
      attributes.wrapWidth = std::isfinite(width) ? width : 0;
    }
    measured = platform::uikit::BoundingSizeOfText(*text, attributes);
    measured.width = std::min(measured.width, width);
    // At least one line, at most the limit: with a line height of 20 and two lines, a measured 70
    // becomes 40 and a measured 17 becomes 20.
    height = KVTClamp(measured.height, lineHeight, limit);
  }
  // Holds the size before the clamp and the rounding, so its height can differ from the returned
  // one.
  if (finalSize != nullptr) *finalSize = measured;
  return std::ceil(height);
}

double KVTx_TQFTextContentViewClass::heightOfString(const platform::uikit::AttributedText& text,
                                                    const VKCFont& font, int64_t lines,
                                                    double width, Size* finalSize) {
  if (finalSize != nullptr) *finalSize = Size{0, 0};
  // Takes neither a break mode nor a minimum size: attributed text is never shrunk here, only
  // wrapped and cut to the line limit.
  if (text.empty() || font == nullptr || !(width > 0)) return 0;
  const double lineHeight = ZJCSFontLineHeight(*font);
  const double limit = lines >= 1 ? lineHeight * static_cast<double>(lines) : DBL_MAX;
  const Size measured = platform::uikit::BoundingRectOfAttributedText(
                            text, {std::isfinite(width) ? width : 0, DBL_MAX},
                            platform::uikit::kStringDrawingUsesLineFragmentOrigin)
                            .size;
  if (finalSize != nullptr) *finalSize = measured;
  return std::ceil(KVTClamp(measured.height, lineHeight, limit));
}

// --- Objects ---

const KVTx_TQFContentViewClass& KVTx_TQFBaseContentViewObject::contentViewClass() const {
  static const BaseContentViewClass instance;
  return instance;
}

void KVTx_TQFBaseContentView::prepareForReuse() {
  // Lets go of the object, so the accessors that read from it fall back to their answers for a
  // missing object until the next update.
  object_ = nullptr;
  setAccessibilityTraits(kTQFAccessibilityTraitNone);
}

std::shared_ptr<KVTx_TQFTextContentViewObject> KVTx_TQFTextContentViewObject::objectWithTitle(
    std::optional<std::string> title, std::optional<std::string> subtitle,
    std::shared_ptr<Image> image, uint64_t accessibilityTraits) {
  auto object =
      make<KVTx_TQFTextContentViewObject>(std::move(title), std::move(subtitle), std::move(image));
  // Combined with the traits already there rather than assigned, so whatever the initialisation
  // has set survives.
  object->accessibility_.traits |= accessibilityTraits;
  return object;
}

void KVTx_TQFTextContentViewObject::initWithTitle(std::optional<std::string> title,
                                                  std::optional<std::string> subtitle,
                                                  std::shared_ptr<Image> image) {
  // The base initialisation runs first, and the defaults below are laid over it.
  KVTSubtitleCellObject::initWithTitle(std::move(title), std::move(subtitle), std::move(image));
  elementKind_ = WDZCollectionViewElementKindCell;
  setShouldLayoutForRTL(true);
  enabled_ = true;
  adjustsColors_ = true;
  // -1 means not set, and the view class then decides. 0 could not serve for this, because it is a
  // real value: no line limit.
  textLines_ = -1;
  detailLines_ = -1;
  alignment_ = 0;
  // A virtual call, so a subclass gets the padding of its own view class. Inside a constructor it
  // would resolve to this class instead. When the class has no padding, the member keeps its
  // value.
  if (auto classPadding = contentViewClass().padding()) padding_ = *classPadding;
  imageMargin_ = 10;
  textColor_ = Resources()->darkTextColor();
  detailColor_ = Resources()->lightTextColor();
  accessibility_.isElement = true;
}

const KVTx_TQFContentViewClass& KVTx_TQFTextContentViewObject::contentViewClass() const {
  return KVTx_TQFTextContentViewClass::instance();
}

std::string KVTx_TQFTextContentViewObject::description() const {
  char head[128];
  // snprintf cuts an overlong class name to the buffer and still terminates it; the title and
  // subtitle are appended as strings and have no such limit.
  std::snprintf(head, sizeof head, "<%s: %p> {\n", className(), static_cast<const void*>(this));
  return std::string(head) + "  title: \"" + Indented(title()) + "\",\n  subtitle: \"" +
         Indented(subtitle()) + "\",\n}";
}

void KVTx_TQFTextContentViewLabel::setLabelText(std::string text) {
  // The superview places the labels by their text height, so it needs a new layout when the text
  // changes. An equal text skips that.
  if (text != this->text()) {
    if (auto parent = superview()) parent->setNeedsLayout();
  }
  setText(std::move(text));
}

void KVTx_TQFTextContentViewLabel::setLabelAttributedText(platform::uikit::AttributedText text) {
  // No comparison is made here, so each call asks for a layout, even with the same text.
  if (auto parent = superview()) parent->setNeedsLayout();
  setAttributedText(std::move(text));
}

// --- The view class ---

const KVTx_TQFTextContentViewClass& KVTx_TQFTextContentViewClass::instance() {
  static const KVTx_TQFTextContentViewClass instance;
  return instance;
}

std::shared_ptr<KVTx_TQFBaseContentView>
KVTx_TQFTextContentViewClass::makeView(const Rect& frame) const {
  return KVTx_TQFTextContentView::initWithFrame(frame);
}

std::optional<EdgeInsets> KVTx_TQFTextContentViewClass::padding() const {
  return Resources()->cardContentPadding();
}
VKCFont KVTx_TQFTextContentViewClass::textFont() const {
  return KVTx_VKCTypography::body2Font();
}
VKCFont KVTx_TQFTextContentViewClass::detailTextFont() const {
  return KVTx_VKCTypography::body1Font();
}

EdgeInsets
KVTx_TQFTextContentViewClass::paddingFromObject(const KVTx_TQFContentViewObject* object) const {
  if (auto* text = AsText(object)) return text->padding();
  // A class without padding counts as zero on all sides.
  return padding().value_or(EdgeInsets{});
}

EdgeInsets
KVTx_TQFTextContentViewClass::textInsetsFromObject(const KVTx_TQFContentViewObject* object) const {
  std::shared_ptr<Image> image = imageFromObject(object);
  // An image without width takes no room, so the text starts at the padding. The negated test also
  // covers a NaN width.
  if (image == nullptr || !(image->size().width > 0)) return {};
  const auto* text = AsText(object);
  const double margin = text != nullptr ? text->imageMargin() : 10;
  EdgeInsets insets;
  // The text keeps a minimum indent, so narrow images of different widths leave the titles of
  // several rows aligned. With a left padding of 16 and a margin of 10, a 20 wide image gives
  // max(20, 46) + 10 = 56, and a 60 wide one gives 70.
  insets.left = std::max(image->size().width, paddingFromObject(object).left + 30) + margin;
  return insets;
}

double KVTx_TQFTextContentViewClass::verticalDistanceBetweenLabelsFromObject(
    const KVTx_TQFContentViewObject* object) const {
  if (auto* text = AsText(object)) return text->verticalDistanceBetweenLabels();
  return verticalDistanceBetweenLabels();
}

std::shared_ptr<Image>
KVTx_TQFTextContentViewClass::imageFromObject(const KVTx_TQFContentViewObject* object) const {
  // Asks for the more general title cell, not the text object, so an object that merely carries a
  // title and image can be shown too.
  if (auto* cell = dynamic_cast<const KVTTitleCellObject*>(object)) return cell->image();
  return nullptr;
}

std::optional<std::string>
KVTx_TQFTextContentViewClass::textFromObject(const KVTx_TQFContentViewObject* object) const {
  if (auto* cell = dynamic_cast<const KVTTitleCellObject*>(object)) return cell->title();
  return std::nullopt;
}

std::optional<std::string>
KVTx_TQFTextContentViewClass::detailTextFromObject(const KVTx_TQFContentViewObject* object) const {
  // The subtitle needs the subtitle cell; an object that is only a title cell yields no detail.
  if (auto* cell = dynamic_cast<const KVTSubtitleCellObject*>(object)) return cell->subtitle();
  return std::nullopt;
}

std::optional<platform::uikit::AttributedText>
KVTx_TQFTextContentViewClass::attributedTextFromObject(
    const KVTx_TQFContentViewObject* object) const {
  if (auto* cell = dynamic_cast<const KVTTitleCellObject*>(object)) return cell->attributedTitle();
  return std::nullopt;
}

VKCFont
KVTx_TQFTextContentViewClass::textFontFromObject(const KVTx_TQFContentViewObject* object) const {
  // A null font on the object means that the class decides; the same rule holds for the detail
  // font.
  if (auto* text = AsText(object); text != nullptr && text->textFont() != nullptr) {
    return text->textFont();
  }
  return textFont();
}

VKCFont KVTx_TQFTextContentViewClass::detailTextFontFromObject(
    const KVTx_TQFContentViewObject* object) const {
  if (auto* text = AsText(object); text != nullptr && text->detailTextFont() != nullptr) {
    return text->detailTextFont();
  }
  return detailTextFont();
}

int64_t KVTx_TQFTextContentViewClass::numberOfTextLinesFromObject(
    const KVTx_TQFContentViewObject* object) const {
  // Only -1 falls through to the class. An object can therefore ask for unlimited lines with 0
  // even when the class sets a limit.
  if (auto* text = AsText(object); text != nullptr && text->numberOfTextLines() != -1) {
    return text->numberOfTextLines();
  }
  return numberOfTextLines();
}

int64_t KVTx_TQFTextContentViewClass::numberOfDetailTextLinesFromObject(
    const KVTx_TQFContentViewObject* object) const {
  if (auto* text = AsText(object); text != nullptr && text->numberOfDetailTextLines() != -1) {
    return text->numberOfDetailTextLines();
  }
  return numberOfDetailTextLines();
}

int64_t KVTx_TQFTextContentViewClass::contentVerticalAlignmentFromObject(
    const KVTx_TQFContentViewObject* object) const {
  auto* text = AsText(object);
  // 0 centres the content, 1 puts it at the top and 2 at the bottom; see the switch in
  // layoutContent.
  return text != nullptr ? text->contentVerticalAlignment() : 0;
}

bool KVTx_TQFTextContentViewClass::shouldLayoutForRTLSettingFromObject(
    const KVTx_TQFContentViewObject* object) const {
  auto* text = AsText(object);
  // True without a text object, so mirroring is on unless an object turns it off.
  return text == nullptr || text->shouldLayoutForRTL();
}

bool KVTx_TQFTextContentViewClass::enabledFromObject(
    const KVTx_TQFContentViewObject* object) const {
  auto* text = AsText(object);
  // Also true without a text object: clearing a view must not leave it disabled.
  return text == nullptr || text->isEnabled();
}

std::shared_ptr<const Color> KVTx_TQFTextContentViewClass::backgroundColorFromObject(
    const KVTx_TQFContentViewObject* object) const {
  auto* text = AsText(object);
  return text != nullptr ? text->backgroundColor() : nullptr;
}

std::optional<double>
KVTx_TQFTextContentViewClass::heightForObject(const KVTx_TQFContentViewObject* object,
                                              double width) const {
  const EdgeInsets p = paddingFromObject(object);
  // Only the padding is taken off here, because textHeightForObject subtracts the insets itself;
  // doing it twice would measure the text too narrow. At a width of 320 with 16 on each side it
  // receives 288, and a left inset of 56 leaves 232 for the text.
  const double textHeight = textHeightForObject(object, width - p.left - p.right);
  const EdgeInsets i = textInsetsFromObject(object);
  return textHeight + p.top + i.top + i.bottom + p.bottom;
}

double KVTx_TQFTextContentViewClass::textHeightForObject(const KVTx_TQFContentViewObject* object,
                                                         double width) const {
  const EdgeInsets i = textInsetsFromObject(object);
  const double w = width - i.left - i.right;
  const auto attributedTitle = attributedTextFromObject(object);
  // An attributed title takes precedence over the plain one, the same choice updateViewWithObject
  // makes for the label. Measuring the other one would give a height that does not belong to the
  // text shown.
  const double title =
      attributedTitle ? heightOfString(*attributedTitle, textFontFromObject(object),
                                       numberOfTextLinesFromObject(object), w, nullptr)
                      : heightOfString(textFromObject(object), textFontFromObject(object),
                                       numberOfTextLinesFromObject(object), textLineBreakMode(),
                                       minimumTextFontSize(), nullptr, w, nullptr);
  const auto attributedDetail = attributedDetailTextFromObject(object);
  const double detail =
      attributedDetail
          ? heightOfString(*attributedDetail, detailTextFontFromObject(object),
                           numberOfDetailTextLinesFromObject(object), w, nullptr)
          : heightOfString(detailTextFromObject(object), detailTextFontFromObject(object),
                           numberOfDetailTextLinesFromObject(object), detailTextLineBreakMode(),
                           minimumDetailTextFontSize(), nullptr, w, nullptr);
  double sum = title + detail;
  // The distance counts only between two visible texts, so a lone title or detail is not padded by
  // it.
  if (title > 0 && detail > 0) sum += verticalDistanceBetweenLabelsFromObject(object);
  std::shared_ptr<Image> image = imageFromObject(object);
  // The image stands beside the text, so the taller of the two decides. Texts of 20 and 36 with a
  // distance of 4 make 60: an image of 48 changes nothing, one of 80 makes the result 80.
  return std::max(sum, image != nullptr ? image->size().height : 0);
}

bool KVTx_TQFTextContentViewClass::shouldTweakBackgroundColor(
    const std::shared_ptr<const Color>& color) {
  double white = 0, alpha = 0;
  // A colour that cannot be expressed as white and alpha is left alone, because setHighlighted
  // rebuilds it from just these two numbers.
  if (color == nullptr || !color->getWhite(&white, &alpha)) return false;
  // Accepts an alpha within about a thousandth of 1, so 0.9995 counts as opaque and 0.99 does not.
  return std::fabs(alpha - 1) < static_cast<double>(0.001f);
}

// --- The view ---

KVTx_TQFTextContentView::KVTx_TQFTextContentView(const KVTx_TQFTextContentViewClass& viewClass,
                                                 const Rect& frame)
    : KVTx_TQFBaseContentView(frame), class_(viewClass) {}

void KVTx_TQFTextContentView::didInit() {
  // Created through the class, so a view class can supply label types of its own.
  textLabel_ = class_.createTextLabel();
  detailLabel_ = class_.createDetailTextLabel();
  imageView_ = std::make_shared<ImageView>(Rect{});
  addSubview(textLabel_);
  addSubview(detailLabel_);
  addSubview(imageView_);
  // These class defaults make the labels usable before the first object arrives;
  // updateViewWithObject sets the fonts and line counts again for each object.
  textLabel_->setFont(class_.textFont());
  textLabel_->setMinimumScaleFactor(class_.textMinimumScaleFactor());
  textLabel_->setTextColor(Resources()->darkTextColor());
  textLabel_->setNumberOfLines(static_cast<int>(class_.numberOfTextLines()));
  textLabel_->setLineBreakMode(class_.textLineBreakMode());
  detailLabel_->setFont(class_.detailTextFont());
  detailLabel_->setTextColor(Resources()->lightTextColor());
  detailLabel_->setNumberOfLines(static_cast<int>(class_.numberOfDetailTextLines()));
  detailLabel_->setLineBreakMode(class_.detailTextLineBreakMode());
}

const KVTx_TQFTextContentViewObject* KVTx_TQFTextContentView::textObject() const {
  // Null when there is no object or when it is not a text object, so callers have to check.
  return AsText(object().get());
}

std::shared_ptr<KVTx_TQFTextContentViewLabel>
KVTx_TQFTextContentViewClass::createTextLabel() const {
  return std::make_shared<KVTx_TQFTextContentViewLabel>(Rect{});
}

std::shared_ptr<KVTx_TQFTextContentViewLabel>
KVTx_TQFTextContentViewClass::createDetailTextLabel() const {
  return std::make_shared<KVTx_TQFTextContentViewLabel>(Rect{});
}

std::shared_ptr<const Color>
KVTx_TQFTextContentView::textColorFromObject(const KVTx_TQFContentViewObject* object) const {
  const auto* text = AsText(object);
  return text != nullptr ? text->textColor() : nullptr;
}

std::shared_ptr<const Color>
KVTx_TQFTextContentView::detailTextColorFromObject(const KVTx_TQFContentViewObject* object) const {
  const auto* text = AsText(object);
  return text != nullptr ? text->detailTextColor() : nullptr;
}

std::shared_ptr<const Color>
KVTx_TQFTextContentView::imageTintColorFromObject(const KVTx_TQFContentViewObject* object) const {
  const auto* text = AsText(object);
  return text != nullptr ? text->imageTintColor() : nullptr;
}

void KVTx_TQFTextContentView::updateViewWithObject(
    std::shared_ptr<KVTx_TQFContentViewObject> object) {
  KVTx_TQFBaseContentView::updateViewWithObject(std::move(object));
  // Read back from the view because the parameter has been moved from. It may be null, in which
  // case the class functions answer with their defaults.
  const KVTx_TQFContentViewObject* o = this->object().get();
  textFont_ = class_.textFontFromObject(o);
  detailTextFont_ = class_.detailTextFontFromObject(o);
  textMinimumScaleFactor_ = class_.textMinimumScaleFactor();
  // Also undoes a smaller font that layoutContent may have given the label for the previous text.
  textLabel_->setFont(textFont_);
  textLabel_->setMinimumScaleFactor(textMinimumScaleFactor_);
  detailLabel_->setFont(detailTextFont_);
  textLabel_->setNumberOfLines(static_cast<int>(class_.numberOfTextLinesFromObject(o)));
  detailLabel_->setNumberOfLines(static_cast<int>(class_.numberOfDetailTextLinesFromObject(o)));
  const auto* text = AsText(o);
  // A missing colour leaves the present one in place, here and for the tint and background below.
  // prepareForReuse is what brings back the defaults, so a view passed on to another object
  // without it can keep the colours of the one before.
  if (auto color = textColorFromObject(o)) textLabel_->setTextColor(color);
  if (auto color = detailTextColorFromObject(o)) detailLabel_->setTextColor(color);
  if (auto attributed = class_.attributedTextFromObject(o)) {
    textLabel_->setLabelAttributedText(std::move(*attributed));
  } else {
    // A missing title becomes an empty text, so no text of the previous object stays visible.
    textLabel_->setLabelText(class_.textFromObject(o).value_or(""));
  }
  if (auto attributed = class_.attributedDetailTextFromObject(o)) {
    detailLabel_->setLabelAttributedText(std::move(*attributed));
  } else {
    detailLabel_->setLabelText(class_.detailTextFromObject(o).value_or(""));
  }
  imageView_->setImage(class_.imageFromObject(o));
  if (auto color = imageTintColorFromObject(o)) imageView_->setTintColor(color);
  if (auto background = class_.backgroundColorFromObject(o)) setBackgroundColor(background);
  if (text != nullptr) {
    adjustsColorsOnHighlight_ = text->adjustsColorsOnHighlight();
    setAccessibilityIdentifier(text->accessibilityIdentifier());
  }
  // Kept in the view because the layout consults it later, when only the view is at hand.
  shouldLayoutForRTL_ = class_.shouldLayoutForRTLSettingFromObject(o);
  // Comes after the base update and also sets the trait that tells assistive software whether the
  // row is enabled.
  updateStyleWithEnabled(class_.enabledFromObject(o));
  setNeedsLayout();
}

void KVTx_TQFTextContentView::prepareForReuse() {
  KVTx_TQFBaseContentView::prepareForReuse();
  textLabel_->setTextColor(Resources()->darkTextColor());
  detailLabel_->setTextColor(Resources()->lightTextColor());
  imageView_->setImage(nullptr);
  imageView_->setTintColor(nullptr);
  textLabel_->setLabelText("");
  detailLabel_->setLabelText("");
  setBackgroundColor(nullptr);
  // Forgets the colours saved by a highlight; otherwise a later un-highlight would paint the old
  // object's background onto the new content.
  for (auto& kept : tweaked_) kept = nullptr;
  // Takes away the overlay of a disabled object and clears the not-enabled trait.
  updateStyleWithEnabled(true);
}

void KVTx_TQFTextContentView::updateStyleWithEnabled(bool enabled) {
  setUserInteractionEnabled(enabled);
  if (enabled) {
    // The overlay exists only while the view is disabled, so a non-null pointer also tells that it
    // is already in place.
    if (overlay_ != nullptr) overlay_->removeFromSuperview();
    overlay_ = nullptr;
    setAccessibilityTraits(storedAccessibilityTraits() & ~kTQFAccessibilityTraitNotEnabled);
    return;
  }
  if (overlay_ != nullptr) {
    bringSubviewToFront(overlay_.get());
  } else {
    // Gets the current bounds here; later changes of size reach it through layoutContent.
    overlay_ = View::initWithFrame(bounds());
    overlay_->setBackgroundColor(Resources()->disabledOverlayBackgroundColor());
    addSubview(overlay_);
  }
  // Sets just this one bit in the stored traits, as the enabled branch clears just this one, so
  // other traits are kept.
  setAccessibilityTraits(storedAccessibilityTraits() | kTQFAccessibilityTraitNotEnabled);
}

Rect KVTx_TQFTextContentView::boundsForText() const {
  const EdgeInsets p = class_.paddingFromObject(object().get());
  const EdgeInsets i = class_.textInsetsFromObject(object().get());
  const Rect b = bounds();
  // On a view narrower than its padding and insets the width turns negative; heightOfString then
  // returns 0, and the labels get no height.
  return Rect{{b.origin.x + p.left + i.left, b.origin.y + p.top + i.top},
              {b.size.width - (p.left + p.right) - (i.left + i.right),
               b.size.height - (p.top + p.bottom) - (i.top + i.bottom)}};
}

bool KVTx_TQFTextContentView::KVTx_tqf_shouldRelayoutSubviewsForRTL() const {
  // Needs both: the global direction and the permission of the object. Either one alone keeps the
  // left-to-right arrangement.
  return KVTx_TQFShouldLayoutForRTL() && shouldLayoutForRTL_;
}

void KVTx_TQFTextContentView::layoutSubviews() {
  View::layoutSubviews();
  // Always places things left to right; mirroring is a separate step over the finished frames, so
  // it has to come second. A subclass can opt out through mirrorsAfterLayout.
  layoutContent();
  if (mirrorsAfterLayout() && KVTx_tqf_shouldRelayoutSubviewsForRTL()) {
    KVTx_tqf_relayoutSubviewsForRTL(*this);
  }
}

void KVTx_TQFTextContentView::layoutContent() {
  const KVTx_TQFContentViewObject* o = object().get();
  const EdgeInsets p = class_.paddingFromObject(o);
  const Rect b = bounds();
  const Rect t = boundsForText();

  // Stays 0 unless the shrinking branch of heightOfString ran; an attributed title does not take
  // part in shrinking.
  double titleSize = 0;
  // Measures from the object's full-size font, not from the label's current one, which an earlier
  // layout may have shrunk. That way the title grows again when the view becomes wider.
  const VKCFont& titleFont = textFont_ != nullptr ? textFont_ : class_.textFont();
  const double titleHeight = textLabelIsAttributed()
                                 ? KVTx_TQFTextContentViewClass::heightOfString(
                                       textLabel_->attributedText(), titleFont,
                                       textLabel_->numberOfLines(), t.size.width, nullptr)
                                 : KVTx_TQFTextContentViewClass::heightOfString(
                                       textLabel_->text(), titleFont, textLabel_->numberOfLines(),
                                       class_.textLineBreakMode(), class_.minimumTextFontSize(),
                                       &titleSize, t.size.width, nullptr);
  // The label must draw with the size that was measured, or the text would not fit the frame
  // computed for it.
  if (titleSize > 0) textLabel_->setFont(textLabel_->font()->copyWithSize(titleSize));
  double detailSize = 0;
  const VKCFont& detailFont =
      detailTextFont_ != nullptr ? detailTextFont_ : class_.detailTextFont();
  const double detailHeight =
      detailTextLabelIsAttributed()
          ? KVTx_TQFTextContentViewClass::heightOfString(detailLabel_->attributedText(), detailFont,
                                                         detailLabel_->numberOfLines(),
                                                         t.size.width, nullptr)
          : KVTx_TQFTextContentViewClass::heightOfString(
                detailLabel_->text(), detailFont, detailLabel_->numberOfLines(),
                class_.detailTextLineBreakMode(), 0, &detailSize, t.size.width, nullptr);
  if (detailSize > 0) detailLabel_->setFont(detailLabel_->font()->copyWithSize(detailSize));

  const double gap =
      titleHeight > 0 && detailHeight > 0 ? class_.verticalDistanceBetweenLabelsFromObject(o) : 0;
  const double total = titleHeight + detailHeight + gap;
  // The padded area without the text insets: the image is placed in here, while the labels use the
  // narrower area to the right of it.
  const Rect r{{b.origin.x + p.left, b.origin.y + p.top},
               {b.size.width - p.left - p.right, b.size.height - p.top - p.bottom}};
  const Size s = imageView_->image() != nullptr ? imageView_->image()->size() : Size{0, 0};
  double textTop = 0, imageTop = 0;
  // Text and image are aligned separately, each in its own area and by its own height.
  switch (class_.contentVerticalAlignmentFromObject(o)) {
  case 1:
    textTop = t.origin.y;
    imageTop = r.origin.y;
    break;
  case 2:
    textTop = t.origin.y + t.size.height - total;
    imageTop = r.origin.y + r.size.height - s.height;
    break;
  default:
    // Text is rounded up and the image down, which keeps both on whole points when the edges are:
    // with 60 of room and a height of 45, the text is moved by 8 and the image by 7. Content
    // taller than the room gets a negative offset and sticks out at both ends.
    textTop = t.origin.y + std::ceil((t.size.height - total) / 2);
    imageTop = r.origin.y + std::floor((r.size.height - s.height) / 2);
    break;
  }
  // Captures the local values by reference, so it must have run before this method returns.
  auto frames = [&] {
    // The content mode follows the reading direction, because mirroring moves the frames but does
    // not change how a label draws inside its frame.
    const int64_t mode =
        KVTx_tqf_shouldRelayoutSubviewsForRTL() ? kTQFContentModeRight : kTQFContentModeLeft;
    textLabel_->setContentMode(mode);
    detailLabel_->setContentMode(mode);
    textLabel_->setFrame({{t.origin.x, textTop}, {t.size.width, titleHeight}});
    detailLabel_->setFrame(
        {{t.origin.x, textTop + titleHeight + gap}, {t.size.width, detailHeight}});
    imageView_->setFrame({{r.origin.x, imageTop}, s});
    if (overlay_ != nullptr) overlay_->setFrame(bounds());
  };
  // A running size animation on the layer means that the row is being resized. The subviews then
  // move with the same duration and timing; set directly, they would jump to their final places
  // while the row still grows.
  std::shared_ptr<platform::quartzcore::Animation> resize = layer()->animationForKey("bounds.size");
  if (resize == nullptr) {
    frames();
    return;
  }
  // The transaction confines the borrowed timing function to this animation.
  platform::quartzcore::Transaction::begin();
  platform::quartzcore::Transaction::setAnimationTimingFunction(resize->timingFunction());
  View::animateWithDuration(resize->duration(), frames);
  platform::quartzcore::Transaction::commit();
}

void KVTx_TQFTextContentView::setHighlighted(bool highlighted) {
  KVTx_TQFBaseContentView::setHighlighted(highlighted);
  // The base class has recorded the state by now, so leaving here affects only the background
  // colours.
  if (!adjustsColorsOnHighlight_) return;
  auto parent = superview();
  auto grand = parent != nullptr ? parent->superview() : nullptr;
  auto great = grand != nullptr ? grand->superview() : nullptr;
  // The cell may be two or three levels up, so both are tested. A cast of a null pointer gives
  // null, which covers a shorter chain of superviews.
  const bool inCell = dynamic_cast<KVTx_TQFCollectionViewCellMarker*>(grand.get()) != nullptr ||
                      dynamic_cast<KVTx_TQFCollectionViewCellMarker*>(great.get()) != nullptr;
  if (!inCell) return;
  // The order fixes which slot of tweaked_ belongs to which view, so it has to be the same when
  // the colours are restored.
  View* views[3] = {textLabel_.get(), detailLabel_.get(), this};
  for (int i = 0; i < 3; ++i) {
    if (highlighted) {
      const auto& color = views[i]->backgroundColor();
      // Protects the saved colour as well: after one highlight the alpha is 0, so a second
      // highlight skips the view and does not overwrite the original with the transparent version.
      if (!KVTx_TQFTextContentViewClass::shouldTweakBackgroundColor(color)) continue;
      // Remembered so that un-highlighting can give back what highlighting took away.
      tweaked_[i] = color;
      double white = 0, alpha = 0;
      color->getWhite(&white, &alpha);
      // Keeps the white value and drops only the alpha, so whatever the cell draws behind the row
      // shows through.
      views[i]->setBackgroundColor(Color::colorWithWhite(white, 0));
    } else if (tweaked_[i] != nullptr) {
      // Only views that were changed have a saved colour; the others keep the background they had
      // throughout.
      views[i]->setBackgroundColor(tweaked_[i]);
      tweaked_[i] = nullptr;
    }
  }
}

std::optional<std::string> KVTx_TQFTextContentView::accessibilityLabelText() const {
  // A label set on the object replaces the spoken text entirely; the visible texts are joined only
  // when there is none.
  if (const auto* text = textObject(); text != nullptr && text->accessibility().label) {
    return text->accessibility().label;
  }
  std::optional<std::string> joined =
      ZJCSAccessibilityStringByJoiningNonEmptyStrings(textLabel_->text(), detailLabel_->text());
  // An empty result is reported as no label at all.
  return NonEmpty(joined) ? joined : std::nullopt;
}

uint64_t KVTx_TQFTextContentView::accessibilityTraits() const {
  const auto* text = textObject();
  // Merges the view's own state, such as not enabled, with the traits of the object at the time of
  // the call, so the object's traits need no copying into the view.
  return storedAccessibilityTraits() | (text != nullptr ? text->accessibility().traits : 0);
}

std::optional<std::string> KVTx_TQFTextContentView::accessibilityValue() const {
  const auto* text = textObject();
  return text != nullptr ? text->accessibility().value : std::nullopt;
}

std::optional<std::string> KVTx_TQFTextContentView::accessibilityHint() const {
  const auto* text = textObject();
  return text != nullptr ? text->accessibility().hint : std::nullopt;
}

bool KVTx_TQFTextContentView::isAccessibilityElement() const {
  const auto* text = textObject();
  // False without a text object, so a view that was cleared for reuse is no accessibility element
  // until it is updated again.
  return text != nullptr && text->accessibility().isElement;
}

bool KVTx_TQFTextContentView::textLabelIsAttributed() const {
  // Asks the object, not the label, so the answer follows the same source that
  // updateViewWithObject used to fill the label.
  return class_.attributedTextFromObject(object().get()).has_value();
}

bool KVTx_TQFTextContentView::detailTextLabelIsAttributed() const {
  return class_.attributedDetailTextFromObject(object().get()).has_value();
}

std::variant<std::string, platform::uikit::AttributedText>
KVTx_TQFTextContentView::stringForTextLabel() const {
  // The variant tells the caller which kind of text is on display; the detail counterpart works
  // the same way.
  if (textLabelIsAttributed()) return textLabel_->attributedText();
  return textLabel_->text();
}

std::variant<std::string, platform::uikit::AttributedText>
KVTx_TQFTextContentView::stringForDetailTextLabel() const {
  if (detailTextLabelIsAttributed()) return detailLabel_->attributedText();
  return detailLabel_->text();
}

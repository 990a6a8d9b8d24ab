/*
 * Supplies row content for a table or collection as matched sets of a content object holding the
 * data, a shared stateless class object that measures and builds, and a view that draws. An
 * object's contentViewClass() leads to a singleton, and that singleton's makeView() creates the
 * matching view. The weighted value row does the real work here: it splits its width between title
 * and detail by weight. Its height calculation and its layout both go through calculateTextSize(),
 * so a change to the split affects row height and label frames together.
 */
#include "ui/kits/content/row_content_views.h"

#include "platform/coretext/font.h"
#include "platform/uikit/color.h"
#include "ui/design/typography.h"
#include "ui/kits/viewkit/resources.h"

#include <algorithm>
#include <cmath>

using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::uikit::EdgeInsets;

namespace {

// The smallest tap target a row with text may be.
constexpr double kMinimumTapSize = 44;

bool NonEmpty(const std::string& text) {
  return !text.empty();
}

}  // namespace

// --- Section header ---

void KVTx_TQFSectionHeaderContentViewObject::initWithTitle(
    std::optional<std::string> title, std::optional<std::string> subtitle,
    std::shared_ptr<platform::uikit::Image> image) {
  // The base initialiser runs first so that the header styling below stands over anything it sets.
  // The arguments are moved from here and must not be read afterwards.
  KVTx_TQFTextContentViewObject::initWithTitle(std::move(title), std::move(subtitle),
                                               std::move(image));
  setElementKind(WDZCollectionViewElementKindHeader);
  setTextColor(KVTx_TQFResources::sharedInstance()->mediumTextColor());
  setTextFont(KVTx_VKCTypography::body2Font());
  setDetailTextFont(KVTx_VKCTypography::captionFont());
}

const KVTx_TQFContentViewClass& KVTx_TQFSectionHeaderContentViewObject::contentViewClass() const {
  return KVTx_TQFSectionHeaderContentViewClass::instance();
}

const KVTx_TQFSectionHeaderContentViewClass& KVTx_TQFSectionHeaderContentViewClass::instance() {
  // A function-local static is built once, on first use, and C++ makes that initialisation
  // thread-safe. The reference stays valid for callers to keep, and the object is const because
  // every user shares it.
  static const KVTx_TQFSectionHeaderContentViewClass instance;
  return instance;
}

std::shared_ptr<KVTx_TQFBaseContentView>
KVTx_TQFSectionHeaderContentViewClass::makeView(const Rect& frame) const {
  return KVTx_TQFSectionHeaderContentView::initWithFrame(frame);
}

double KVTx_TQFSectionHeaderContentViewClass::minimumTextFontSize() const {
  return KVTx_TQFResources::sharedInstance()->minimumCardHeaderFontSize();
}

void KVTx_TQFSectionHeaderContentView::didInit() {
  KVTx_TQFTextContentView::didInit();
  textLabel()->setTextColor(KVTx_TQFResources::sharedInstance()->lightTextColor());
  // Headers take no touches.
  setUserInteractionEnabled(false);
  textLabel()->setBackgroundColor(platform::uikit::Color::clearColor());
  detailTextLabel()->setBackgroundColor(platform::uikit::Color::clearColor());
}

// Joins the non-empty labels, so "Music" and "12 songs" read as "Music, 12 songs", while a single
// label is read without a stray comma. With both empty it returns nullopt rather than an empty
// string.
std::optional<std::string> KVTx_TQFSectionHeaderContentView::accessibilityLabelText() const {
  const std::string& title = textLabel()->text();
  const std::string& detail = detailTextLabel()->text();
  if (NonEmpty(title) && NonEmpty(detail)) return title + ", " + detail;
  if (NonEmpty(title)) return title;
  if (NonEmpty(detail)) return detail;
  return std::nullopt;
}

// --- Wrapped text ---

const KVTx_TQFContentViewClass& KVTx_TQFWrappedTextContentViewObject::contentViewClass() const {
  return KVTx_TQFWrappedTextContentViewClass::instance();
}

const KVTx_TQFWrappedTextContentViewClass& KVTx_TQFWrappedTextContentViewClass::instance() {
  static const KVTx_TQFWrappedTextContentViewClass instance;
  return instance;
}

std::shared_ptr<KVTx_TQFBaseContentView>
KVTx_TQFWrappedTextContentViewClass::makeView(const Rect& frame) const {
  return KVTx_TQFWrappedTextContentView::initWithFrame(frame);
}

// --- Weighted value ---

const KVTx_TQFContentViewClass& KVTx_TQFWeightedValueContentViewObject::contentViewClass() const {
  return KVTx_TQFWeightedValueContentViewClass::instance();
}

const KVTx_TQFWeightedValueContentViewClass& KVTx_TQFWeightedValueContentViewClass::instance() {
  static const KVTx_TQFWeightedValueContentViewClass instance;
  return instance;
}

std::shared_ptr<KVTx_TQFBaseContentView>
KVTx_TQFWeightedValueContentViewClass::makeView(const Rect& frame) const {
  return KVTx_TQFWeightedValueContentView::initWithFrame(frame);
}

// A weight set on the object wins when it is zero or more. A negative weight, a null object or an
// object of another type falls back to the class's own weight. Zero is therefore a real choice
// that gives the column no share, not a way to say "unset".
double KVTx_TQFWeightedValueContentViewClass::leftTextWeightFromObject(
    const KVTx_TQFContentViewObject* object) const {
  const auto* weighted = dynamic_cast<const KVTx_TQFWeightedValueContentViewObject*>(object);
  return weighted != nullptr && weighted->leftTextWeight() >= 0 ? weighted->leftTextWeight()
                                                                : leftTextWeight();
}

double KVTx_TQFWeightedValueContentViewClass::rightTextWeightFromObject(
    const KVTx_TQFContentViewObject* object) const {
  const auto* weighted = dynamic_cast<const KVTx_TQFWeightedValueContentViewObject*>(object);
  return weighted != nullptr && weighted->rightTextWeight() >= 0 ? weighted->rightTextWeight()
                                                                 : rightTextWeight();
}

// Splits width in proportion to the weights, rounding both shares down and then handing the
// remainder to the right, so the two always add up to width. With weights 1 and 2 and a width of
// 100, the shares are 33 and 66, and the spare point makes the right 67.
void KVTx_TQFWeightedValueContentViewClass::calculateLeftTextMaxWidth(
    double* left, double* right, const KVTx_TQFContentViewObject* object, double width) const {
  if (left == nullptr || right == nullptr) return;
  const double l = leftTextWeightFromObject(object);
  const double r = rightTextWeightFromObject(object);
  // The comparisons are negated so that NaN also lands here. This keeps the division below from
  // running with a zero total, and gives both columns zero width when padding has used up the row.
  if (!(l + r > 0) || !(width > 0) || !std::isfinite(width)) {
    *left = *right = 0;
    return;
  }
  *left = std::floor(l / (l + r) * width);
  *right = std::floor(r / (l + r) * width);
  *right += width - (*left + *right);
}

// Starts from the weighted split, then lets one column take space the other does not need. With a
// 33/67 split where the detail may expand, a title measuring 20.4 shrinks to 21 and the detail
// grows to 79. A column that fills its share leaves the split alone.
void KVTx_TQFWeightedValueContentViewClass::calculateTextWidth(
    double* text, double* detail, const KVTx_TQFContentViewObject* object, double width) const {
  if (text == nullptr || detail == nullptr) return;
  double left = 0, right = 0;
  calculateLeftTextMaxWidth(&left, &right, object, width);
  Size measured;
  switch (viewToExpandIfNecessary()) {
  case TQFViewToExpandDetail:
    heightOfString(textFromObject(object), textFont(), numberOfTextLinesFromObject(object),
                   textLineBreakMode(), minimumTextFontSize(), nullptr, left, &measured);
    if (measured.width < left) {
      // Rounded up so the text is not cut by a fraction of a point. The left share is already
      // whole, so this cannot exceed it.
      left = std::ceil(measured.width);
      right = width - left;
    }
    break;
  case TQFViewToExpandTitle:
    heightOfString(detailTextFromObject(object), detailTextFont(),
                   numberOfDetailTextLinesFromObject(object), detailTextLineBreakMode(),
                   minimumDetailTextFontSize(), nullptr, right, &measured);
    if (measured.width < right) {
      right = std::ceil(measured.width);
      left = width - right;
    }
    break;
  // Any other setting keeps the plain weighted split.
  default:
    break;
  }
  *text = std::floor(left);
  *detail = std::floor(right);
}

// Settles the column widths first, because each height depends on how its text wraps in the final
// width. The font size pointers may be null when the caller wants only sizes, as heightForObject()
// does.
void KVTx_TQFWeightedValueContentViewClass::calculateTextSize(
    Size* text, Size* detail, double* actualTextFontSize, double* actualDetailTextFontSize,
    const KVTx_TQFContentViewObject* object, double width) const {
  if (text == nullptr || detail == nullptr) return;
  double textWidth = 0, detailWidth = 0;
  calculateTextWidth(&textWidth, &detailWidth, object, width);
  const double textHeight = heightOfString(
      textFromObject(object), textFontFromObject(object), numberOfTextLinesFromObject(object),
      textLineBreakMode(), minimumTextFontSize(), actualTextFontSize, textWidth, nullptr);
  const double detailHeight =
      heightOfString(detailTextFromObject(object), detailTextFontFromObject(object),
                     numberOfDetailTextLinesFromObject(object), detailTextLineBreakMode(),
                     minimumDetailTextFontSize(), actualDetailTextFontSize, detailWidth, nullptr);
  *text = {textWidth, textHeight};
  *detail = {detailWidth, detailHeight};
}

std::optional<double>
KVTx_TQFWeightedValueContentViewClass::heightForObject(const KVTx_TQFContentViewObject* object,
                                                       double width) const {
  const EdgeInsets p = paddingFromObject(object);
  const EdgeInsets i = textInsetsFromObject(object);
  Size text, detail;
  calculateTextSize(&text, &detail, nullptr, nullptr, object,
                    width - p.left - p.right - i.left - i.right);
  const double h = std::max(text.height, detail.height);
  // A row without text height returns early, so it is not stretched to the minimum tap size.
  // Otherwise the taller column decides: a height of 17 with 10 above and below makes 37, raised
  // to 44, while a height of 40 gives 60.
  if (!(h > 0)) return h;
  return std::max(kMinimumTapSize, p.top + i.top + h + i.bottom + p.bottom);
}

void KVTx_TQFWeightedValueContentView::didInit() {
  KVTx_TQFTextContentView::didInit();
  detailTextLabel()->setTextAlignment(platform::uikit::TextAlignment::kRight);
}

// Gives null when there is no object or it is of another type, so callers must check the result.
const KVTx_TQFWeightedValueContentViewObject*
KVTx_TQFWeightedValueContentView::weightedObject() const {
  return dynamic_cast<const KVTx_TQFWeightedValueContentViewObject*>(object().get());
}

void KVTx_TQFWeightedValueContentView::layoutContent() {
  // The base layout has to come first, since the fonts and frames set below replace what it gives
  // these labels.
  KVTx_TQFTextContentView::layoutContent();
  const auto& weightedClass =
      static_cast<const KVTx_TQFWeightedValueContentViewClass&>(viewClass());
  const Rect t = boundsForText();
  Size text, detail;
  double textSize = 0, detailSize = 0;
  weightedClass.calculateTextSize(&text, &detail, &textSize, &detailSize, object().get(),
                                  t.size.width);
  // The size starts at zero, so a label keeps its font when measuring reported no size.
  if (textSize > 0) textLabel()->setFont(weightedClass.textFont()->copyWithSize(textSize));
  if (detailSize > 0) {
    detailTextLabel()->setFont(weightedClass.detailTextFont()->copyWithSize(detailSize));
  }
  // Each label is centred vertically on its own height, with the offset rounded down to a whole
  // point: text 17 high in a space of 44 starts 13 down. The detail is placed back from the right
  // edge, so any width lost to rounding falls between the columns.
  textLabel()->setFrame(
      {{t.origin.x, t.origin.y + std::floor((t.size.height - text.height) / 2)}, text});
  detailTextLabel()->setFrame({{t.origin.x + t.size.width - detail.width,
                                t.origin.y + std::floor((t.size.height - detail.height) / 2)},
                               detail});
}

// Works as a pair with accessibilityValue(): unless the object asks for all labels in one, the
// title is the label and the detail is the value. Both must test the same condition, or the detail
// could be read twice or not at all.
std::optional<std::string> KVTx_TQFWeightedValueContentView::accessibilityLabelText() const {
  const auto* weighted = weightedObject();
  if (weighted == nullptr || weighted->accessibilityLabelIsAllLabels()) {
    return KVTx_TQFTextContentView::accessibilityLabelText();
  }
  return textLabel()->text();
}

std::optional<std::string> KVTx_TQFWeightedValueContentView::accessibilityValue() const {
  const auto* weighted = weightedObject();
  if (weighted == nullptr || weighted->accessibilityLabelIsAllLabels()) {
    return KVTx_TQFTextContentView::accessibilityValue();
  }
  return detailTextLabel()->text();
}

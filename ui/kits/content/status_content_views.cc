/*
 * Builds the error row and the loading row from three cooperating parts: an object that carries
 * the content, a shared class instance that measures it, and a view that shows it. An error object
 * comes from one of the factories, is measured by heightForObject and is then handed to the view,
 * which stacks image, texts, divider and button from the top. heightForObject and layoutContent
 * add up the same metrics separately, so a changed gap or a new element has to go into both. The
 * loading object points back weakly at the view that shows it, so that it can start and stop that
 * view's spinner.
 */
#include "ui/kits/content/status_content_views.h"

#include "platform/foundation/error.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/string_drawing.h"
#include "ui/design/typography.h"
#include "ui/kits/content/activity_indicator.h"
#include "ui/kits/viewkit/resources.h"

#include <cmath>

using platform::coregraphics::Rect;
using platform::uikit::EdgeInsets;

namespace {

// The error layout's fixed metrics.
constexpr double kTopMargin = 25;
constexpr double kGapBelowImage = 15;
// Takes the place of kGapBelowText under a title that a detail follows; the detail then adds
// kGapBelowText itself.
constexpr double kGapBelowTitleBeforeDetail = 5;
constexpr double kGapBelowText = 25;
constexpr double kDividerInset = 10;
constexpr double kDividerHeight = 1;
constexpr double kButtonHeight = 60;

constexpr int64_t kURLErrorNetworkConnectionLost = -1005;
constexpr int64_t kURLErrorNotConnectedToInternet = -1009;

std::shared_ptr<KVTx_TQFResources> Resources() {
  return KVTx_TQFResources::sharedInstance();
}

bool NonEmpty(const std::optional<std::string>& text) {
  return text.has_value() && !text->empty();
}

// Unbounded height at the width, rounded up; 0 for no text.
double MeasuredHeight(const std::optional<std::string>& text, const VKCFont& font, double width) {
  // Written as a negated comparison so that a NaN width is turned away together with zero and
  // negative ones.
  if (!NonEmpty(text) || !(width > 0)) return 0;
  platform::uikit::TextAttributes attributes;
  attributes.font = font;
  attributes.wrapWidth = std::isfinite(width) ? width : 0;
  return std::ceil(platform::uikit::BoundingSizeOfText(*text, attributes).height);
}

// Null both for a null object and for an object of another type, so callers need only one check.
const KVTx_TQFErrorContentViewObject* AsError(const KVTx_TQFContentViewObject* object) {
  return dynamic_cast<const KVTx_TQFErrorContentViewObject*>(object);
}

}  // namespace

// --- Error object ---

std::shared_ptr<KVTx_TQFErrorContentViewObject>
KVTx_TQFErrorContentViewObject::objectWithTitle(std::optional<std::string> title) {
  // The other factories all end up here, so every error object starts with the stock error image.
  // There is no button yet, because neither a button title nor a receiver is set.
  auto object = make<KVTx_TQFErrorContentViewObject>(std::move(title));
  object->errorImage_ = Resources()->contentViewsErrorImage();
  return object;
}

std::shared_ptr<KVTx_TQFErrorContentViewObject>
KVTx_TQFErrorContentViewObject::objectWithTitle(std::optional<std::string> title,
                                                std::optional<std::string> detailText) {
  auto object = objectWithTitle(std::move(title));
  object->detailText_ = std::move(detailText);
  return object;
}

std::shared_ptr<KVTx_TQFErrorContentViewObject>
KVTx_TQFErrorContentViewObject::objectWithTitle(std::optional<std::string> title,
                                                Handler tryAgainHandler) {
  auto object = objectWithTitle(std::move(title));
  // A null handler is accepted: the button title is then set, but showsButton() stays false as
  // long as there is no live delegate either.
  object->buttonTitle_ = Resources()->contentViewsTryAgainButtonString();
  object->handler_ = std::move(tryAgainHandler);
  return object;
}

std::shared_ptr<KVTx_TQFErrorContentViewObject> KVTx_TQFErrorContentViewObject::objectWithTitle(
    std::optional<std::string> title, std::optional<std::string> detailText,
    std::weak_ptr<TQFErrorContentViewObjectDelegate> delegate) {
  auto object = objectWithTitle(std::move(title), std::move(detailText));
  object->buttonTitle_ = Resources()->contentViewsTryAgainButtonString();
  // Held weakly, so the caller has to keep the delegate alive. Once it is gone, showsButton()
  // turns false unless a handler is set.
  object->delegate_ = std::move(delegate);
  return object;
}

std::shared_ptr<KVTx_TQFErrorContentViewObject>
KVTx_TQFErrorContentViewObject::objectWithNetworkError(const platform::foundation::Error& error) {
  // Looks at the code alone; objectWithError checks the domain before it comes here, and a direct
  // caller has to pass a URL error for the codes to mean anything. For example, -1009 gives the
  // no-network title and -1001 the no-server title.
  const bool offline = error.code() == kURLErrorNetworkConnectionLost ||
                       error.code() == kURLErrorNotConnectedToInternet;
  return objectWithTitle(offline ? Resources()->contentViewsNoNetworkString()
                                 : Resources()->contentViewsNoServerButtonString());
}

std::shared_ptr<KVTx_TQFErrorContentViewObject>
KVTx_TQFErrorContentViewObject::objectWithError(const platform::foundation::Error& error,
                                                Handler tryAgainHandler) {
  // The domain decides first, because the same number in another domain stands for a different
  // error. Both branches return an object without a button, which is why the title and handler are
  // added below.
  auto object = error.domain() == platform::foundation::kURLErrorDomain
                    ? objectWithNetworkError(error)
                    : objectWithTitle(Resources()->contentViewsDefaultErrorString());
  object->buttonTitle_ = Resources()->contentViewsTryAgainButtonString();
  object->handler_ = std::move(tryAgainHandler);
  return object;
}

const KVTx_TQFContentViewClass& KVTx_TQFErrorContentViewObject::contentViewClass() const {
  return KVTx_TQFErrorContentViewClass::instance();
}

bool KVTx_TQFErrorContentViewObject::showsButton() const {
  // The delegate is tested on each call, so the answer for one and the same object can change from
  // true to false when its delegate dies.
  return buttonTitle_.has_value() && (handler_ != nullptr || !delegate_.expired());
}

// --- Error class ---

const KVTx_TQFErrorContentViewClass& KVTx_TQFErrorContentViewClass::instance() {
  static const KVTx_TQFErrorContentViewClass instance;
  return instance;
}

std::shared_ptr<KVTx_TQFBaseContentView>
KVTx_TQFErrorContentViewClass::makeView(const Rect& frame) const {
  return KVTx_TQFErrorContentView::initWithFrame(frame);
}

VKCFont KVTx_TQFErrorContentViewClass::textFont() const {
  return KVTx_VKCTypography::body1Font();
}
VKCFont KVTx_TQFErrorContentViewClass::detailTextFont() const {
  return KVTx_VKCTypography::body1Font();
}

std::optional<std::string>
KVTx_TQFErrorContentViewClass::textFromObject(const KVTx_TQFContentViewObject* object) const {
  const auto* error = AsError(object);
  return error != nullptr ? error->title() : std::nullopt;
}

std::optional<std::string>
KVTx_TQFErrorContentViewClass::detailTextFromObject(const KVTx_TQFContentViewObject* object) const {
  const auto* error = AsError(object);
  return error != nullptr ? error->detailText() : std::nullopt;
}

std::optional<double>
KVTx_TQFErrorContentViewClass::heightForObject(const KVTx_TQFContentViewObject* object,
                                               double width) const {
  const EdgeInsets p = padding().value_or(EdgeInsets{});
  // Derived from the image of the underlying title cell, not from errorImage(), so the error image
  // does not indent the texts: it stands above them.
  const EdgeInsets i = textInsetsFromObject(object);
  const double w = width - p.left - p.right - i.left - i.right;
  const auto* error = AsError(object);
  // Zero is a known height, unlike an empty optional.
  if (error == nullptr) return 0.0;
  double h = 0;
  // Remembers whether anything stands above the button. Without that, neither the top margin nor
  // the divider is counted, and a row with only a button is exactly 60 high.
  bool content = false;
  if (error->errorImage() != nullptr) {
    h = error->errorImage()->size().height + kGapBelowImage;
    content = true;
  }
  const bool hasDetail = NonEmpty(error->detailText());
  if (NonEmpty(error->title())) {
    h += MeasuredHeight(error->title(), textFontFromObject(object), w) +
         (hasDetail ? kGapBelowTitleBeforeDetail : kGapBelowText);
    content = true;
  }
  if (hasDetail) {
    h += MeasuredHeight(error->detailText(), detailTextFontFromObject(object), w) + kGapBelowText;
    content = true;
  }
  // With an image 40 high, a title of 20 and a detail of 36, the sum is 40 + 15 + 20 + 5 + 36 + 25
  // = 141, and the margin makes it 166. A button then adds 60 + 1, for 227.
  if (content) h += kTopMargin;
  if (error->showsButton()) h += kButtonHeight + (content ? kDividerHeight : 0);
  return h;
}

// --- Error view ---

void KVTx_TQFErrorContentView::didInit() {
  // Has to come first: it creates the labels that are aligned next.
  KVTx_TQFTextContentView::didInit();
  textLabel()->setTextAlignment(platform::uikit::TextAlignment::kCenter);
  detailTextLabel()->setTextAlignment(platform::uikit::TextAlignment::kCenter);
  button_ = platform::uikit::Button::buttonWithType(platform::uikit::ButtonType::kCustom);
  button_->setTitleColor(Resources()->actionColor(), platform::uikit::kControlStateNormal);
  button_->setTitleColor(Resources()->darkTextColor(), platform::uikit::kControlStateHighlighted);
  // Requested for the same height that layoutContent gives the button, so the two must change
  // together.
  button_->setBackgroundImage(Resources()->highlightedBackgroundForHeight(kButtonHeight),
                              platform::uikit::kControlStateHighlighted);
  button_->setBackgroundColor(platform::uikit::Color::colorWithWhite(1, 1));
  button_->titleLabel()->setFont(KVTx_VKCTypography::fontLoader()->lightFontOfSize(18));
  // The view owns the button and the button keeps the callback, so a strong pointer in the capture
  // would be a cycle that never frees the view. weak_from_this() also needs a shared_ptr to own
  // the view already, which rules out doing this in the constructor.
  std::weak_ptr<View> weak = weak_from_this();
  button_->addTarget(
      this,
      [weak](platform::uikit::Control&, platform::uikit::ControlEvent) {
        if (auto view = std::static_pointer_cast<KVTx_TQFErrorContentView>(weak.lock())) {
          view->didTapButton();
        }
      },
      platform::uikit::kControlEventTouchUpInside);
  divider_ = View::initWithFrame({});
  divider_->setBackgroundColor(platform::uikit::Color::colorWithWhite(1, 1));
  auto line = std::make_shared<platform::uikit::ImageView>(Rect{});
  if (auto image = Resources()->cellDividerImage()) {
    line->setImage(image);
    line->setFrame({{0, 0}, image->size()});
  }
  line->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth);
  divider_->addSubview(line);
  addSubview(button_);
  addSubview(divider_);
}

void KVTx_TQFErrorContentView::updateViewWithObject(
    std::shared_ptr<KVTx_TQFContentViewObject> object) {
  // Cast before the next line moves the parameter away.
  errorObject_ = std::dynamic_pointer_cast<KVTx_TQFErrorContentViewObject>(object);
  KVTx_TQFTextContentView::updateViewWithObject(std::move(object));
  // Runs after the base update, which has just put the title cell's image into the image view; the
  // error image has to replace it.
  auto image = errorObject_ != nullptr ? errorObject_->errorImage() : nullptr;
  if (image != imageView()->image()) imageView()->setImage(image);
  // A copy, so a handler set on the object later has no effect until the next update. The
  // delegate, in contrast, is read from the object at tap and layout time.
  handler_ = errorObject_ != nullptr ? errorObject_->errorHandler() : nullptr;
  if (errorObject_ != nullptr && errorObject_->showsButton()) {
    button_->setTitle(errorObject_->buttonTitle(), platform::uikit::kControlStateNormal);
  } else {
    button_->setTitle(std::nullopt, platform::uikit::kControlStateNormal);
    // Dropped so that a handler without a button title neither makes layoutContent show a button
    // nor runs on a tap.
    handler_ = nullptr;
  }
  setNeedsLayout();
}

void KVTx_TQFErrorContentView::didTapButton() {
  // The handler wins: a delegate is told only when there is no handler.
  if (handler_) {
    handler_();
    return;
  }
  if (errorObject_ == nullptr) return;
  // The locked pointer keeps the delegate alive for the length of the call.
  if (auto delegate = errorObject_->delegate().lock()) {
    delegate->tryAgainButtonWasTappedForObject(*errorObject_);
  }
}

void KVTx_TQFErrorContentView::layoutContent() {
  // The base class arranges the labels as an ordinary text row and sizes the disabled overlay; the
  // label and image frames it sets are then replaced below.
  KVTx_TQFTextContentView::layoutContent();
  const double width = bounds().size.width;
  double y = kTopMargin;
  auto image = imageView()->image();
  imageView()->setHidden(image == nullptr);
  if (image != nullptr) {
    const auto size = image->size();
    // Centred in the whole view, not in the padded text area, and rounded down to a whole point: a
    // 45 wide image in a width of 320 starts at 137, not 137.5.
    imageView()->setFrame({{std::floor((width - size.width) / 2), y}, size});
    y = kTopMargin + size.height + kGapBelowImage;
  }
  const Rect t = boundsForText();
  // Needed before the title is placed, since it selects the gap that follows the title.
  const bool hasDetail = !detailTextLabel()->text().empty();
  textLabel()->setHidden(textLabel()->text().empty());
  if (!textLabel()->text().empty()) {
    const double h = MeasuredHeight(textLabel()->text(), textLabel()->font(), t.size.width);
    textLabel()->setFrame({{t.origin.x, y}, {t.size.width, h}});
    y += h + (hasDetail ? kGapBelowTitleBeforeDetail : kGapBelowText);
  }
  detailTextLabel()->setHidden(!hasDetail);
  if (hasDetail) {
    const double h =
        MeasuredHeight(detailTextLabel()->text(), detailTextLabel()->font(), t.size.width);
    detailTextLabel()->setFrame({{t.origin.x, y}, {t.size.width, h}});
    y += h + kGapBelowText;
  }
  const bool nothingShown =
      imageView()->isHidden() && textLabel()->isHidden() && detailTextLabel()->isHidden();
  // Gives up the top margin, as heightForObject does, so that a lone button starts at the top
  // edge.
  if (nothingShown) y = 0;
  const bool hasDelegate = errorObject_ != nullptr && !errorObject_->delegate().expired();
  if (!handler_ && !hasDelegate) {
    divider_->setHidden(true);
    button_->setHidden(true);
    return;
  }
  if (nothingShown) {
    divider_->setHidden(true);
  } else {
    divider_->setHidden(false);
    // At a width of 320 the divider starts at 10 and is 300 wide.
    divider_->setFrame({{kDividerInset, y}, {width - 2 * kDividerInset, kDividerHeight}});
    y += kDividerHeight;
  }
  button_->setHidden(false);
  button_->setFrame({{0, y}, {width, kButtonHeight}});
}

// --- Loading ---

const KVTx_TQFContentViewClass& KVTx_TQFLoadingContentViewObject::contentViewClass() const {
  return KVTx_TQFLoadingContentViewClass::instance();
}

void KVTx_TQFLoadingContentViewObject::setLoadingContentView(
    const std::shared_ptr<KVTx_TQFLoadingContentView>& view) {
  auto held = view_.lock();
  // Setting the same view again must not stop its spinner. For a different view, or null, the old
  // spinner is stopped first, because afterwards nothing here refers to it any more.
  if (held == view) return;
  if (held != nullptr) held->activityIndicatorView()->stopAnimating();
  view_ = view;
}

void KVTx_TQFLoadingContentViewObject::startAnimating() {
  // Does nothing once the view is gone or before one was set.
  if (auto view = view_.lock()) view->activityIndicatorView()->startAnimating();
}

void KVTx_TQFLoadingContentViewObject::stopAnimating() {
  if (auto view = view_.lock()) view->activityIndicatorView()->stopAnimating();
}

const KVTx_TQFLoadingContentViewClass& KVTx_TQFLoadingContentViewClass::instance() {
  static const KVTx_TQFLoadingContentViewClass instance;
  return instance;
}

std::shared_ptr<KVTx_TQFBaseContentView>
KVTx_TQFLoadingContentViewClass::makeView(const Rect& frame) const {
  return KVTx_TQFLoadingContentView::initWithFrame(frame);
}

std::optional<double>
KVTx_TQFLoadingContentViewClass::heightForObject(const KVTx_TQFContentViewObject* object,
                                                 double) const {
  const auto* loading = dynamic_cast<const KVTx_TQFLoadingContentViewObject*>(object);
  // The fallback equals the object's default padding, so an object of another type gets the same
  // height: 64 plus the spinner's default height.
  const EdgeInsets p = loading != nullptr ? loading->padding() : EdgeInsets{32, 0, 32, 0};
  return p.top + p.bottom + KVTx_VKCActivityIndicator::defaultHeight;
}

std::shared_ptr<KVTx_TQFLoadingContentView>
KVTx_TQFLoadingContentView::initWithFrame(const Rect& frame) {
  // Views have to be made through this function: it creates the spinner, which the other methods
  // use without a null check.
  auto view = std::make_shared<KVTx_TQFLoadingContentView>(frame);
  view->setAccessibilityIdentifier(std::string(kTQFLoadingContentViewAutomationIdentifier));
  view->setIsAccessibilityElement(true);
  view->spinner_ = KVTx_WDZActivityIndicator::initWithFrame({});
  auto& spinner = *view->spinner_;
  // Sized once here; layoutSubviews reads this size back and only moves the spinner.
  spinner.setFrame({spinner.frame().origin, spinner.sizeThatFits({0, 0})});
  spinner.startAnimating();
  view->addSubview(view->spinner_);
  return view;
}

void KVTx_TQFLoadingContentView::setHidden(bool hidden) {
  // Both guards compare with the spinner's present state, so repeating the same value neither
  // restarts nor stops anything.
  if (hidden && spinner_->isAnimating()) spinner_->stopAnimating();
  if (!hidden && !spinner_->isAnimating()) spinner_->startAnimating();
  KVTx_TQFBaseContentView::setHidden(hidden);
}

void KVTx_TQFLoadingContentView::layoutSubviews() {
  KVTx_TQFBaseContentView::layoutSubviews();
  const auto size = spinner_->frame().size;
  const auto b = bounds();
  spinner_->setFrame(
      {{std::floor((b.size.width - size.width) / 2), std::floor((b.size.height - size.height) / 2)},
       size});
}

void KVTx_TQFLoadingContentView::updateViewWithObject(
    std::shared_ptr<KVTx_TQFContentViewObject> object) {
  // Passes a copy, because the object is still needed for the cast below.
  KVTx_TQFBaseContentView::updateViewWithObject(object);
  if (auto loading = std::dynamic_pointer_cast<KVTx_TQFLoadingContentViewObject>(object)) {
    // When an object moves from one view to another, this stops the spinner of the view it leaves.
    // shared_from_this() requires that a shared_ptr owns this view.
    loading->setLoadingContentView(
        std::static_pointer_cast<KVTx_TQFLoadingContentView>(shared_from_this()));
    setAccessibilityIdentifier(loading->accessibilityIdentifier());
  }
  spinner_->startAnimating();
}

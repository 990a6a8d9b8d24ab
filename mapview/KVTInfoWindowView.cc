/*
 * Lays the bubble out by hand. Each update swaps in what is to be shown, measures it, rounds the
 * size, adds the insets and passes the total to the resize step, which sets the bounds and splits
 * them between the two halves. The halves and labels are created once in the constructor and
 * reused, while labels and a content view replace each other. The halves join the view first, so
 * content added later is drawn over them.
 */
#include "mapview/KVTInfoWindowView.h"

#include "platform/coretext/font.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font_text_style.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/string_drawing.h"
#include "sdk/startup/KVTServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kvt_info_window_view {

using platform::uikit::EdgeInsets;

constexpr double kInsetHorizontal = 12;
constexpr double kInsetTop = 7;
constexpr double kInsetBottom = 15;
constexpr double kTextWrapWidth = 276;
// Applied before the rounding to a multiple of 4, so the narrowest content comes out 20 wide: 12 +
// 20 + 12 = 44.
constexpr double kMinContentWidth = 18;
constexpr double kMinCustomViewHeight = 22;
// The halves' caps keep the rounded corners and the tail's half at their drawn size.
constexpr EdgeInsets kLeftCaps{20, 13, 28, 9};
// Mirrors the left caps: the 13-point cap is on the outer side of each half and the 9-point cap on
// the side where they meet.
constexpr EdgeInsets kRightCaps{20, 9, 28, 13};

// Whole points, widened to a multiple of 4 so the two halves meet on a whole point at any
// screen scale.
double ContentWidth(double width) {
  // For example 101.2 becomes 102, then 104. The side insets add 24, also a multiple of 4, giving
  // 128 and halves of 64.
  const double points = std::ceil(std::max(width, kMinContentWidth));
  return std::ceil(points / 4) * 4;
}

// There is no minimum here, so 0 stays 0; 38.5 becomes 39, then 40. The vertical insets add 22,
// which keeps the total even and half of it whole.
double ContentHeight(double height) {
  const double points = std::ceil(height);
  return std::ceil(points / 2) * 2;
}

// A missing image only skips the caps step. An image view is made either way, so the layout code
// can set both frames without checking.
std::shared_ptr<platform::uikit::ImageView> MakeHalf(std::string_view name,
                                                     const EdgeInsets& caps) {
  std::shared_ptr<platform::uikit::Image> image = KVTServices::imageNamed(name);
  if (image != nullptr) image = image->resizableImageWithCapInsets(caps);
  return platform::uikit::ImageView::initWithImage(std::move(image));
}

}  // namespace kvt_info_window_view

namespace kiw = kvt_info_window_view;

std::shared_ptr<KVTInfoWindowView> KVTInfoWindowView::initWithFrame(const Rect& frame) {
  return std::make_shared<KVTInfoWindowView>(frame);
}

KVTInfoWindowView::KVTInfoWindowView(const Rect& frame) : View(frame) {
  setOpaque(false);
  boxLeft_ = kiw::MakeHalf("bubble_left", kiw::kLeftCaps);
  boxRight_ = kiw::MakeHalf("bubble_right", kiw::kRightCaps);
  addSubview(boxLeft_);
  addSubview(boxRight_);
  // The labels join the view on first use.
  const auto clear = platform::uikit::Color::clearColor();
  title_ = platform::uikit::Label::initWithFrame({});
  title_->setBackgroundColor(clear);
  // Zero lifts the line limit, so the label can show as many lines as the wrapped measurement
  // allowed for.
  title_->setNumberOfLines(0);
  title_->setFont(
      platform::uikit::PreferredFontForTextStyle(platform::uikit::FontTextStyle::kHeadline));
  title_->setTextColor(platform::uikit::Color::colorWithWhite(0, 1));
  snippet_ = platform::uikit::Label::initWithFrame({});
  snippet_->setBackgroundColor(clear);
  snippet_->setNumberOfLines(0);
  snippet_->setFont(
      platform::uikit::PreferredFontForTextStyle(platform::uikit::FontTextStyle::kSubheadline));
  // The platform's dark grey.
  snippet_->setTextColor(platform::uikit::Color::colorWithWhite(1.0 / 3.0, 1));
}

// Also drops the reference, so content() is null until another view is set. Does nothing harmful
// when no content is shown.
void KVTInfoWindowView::removeContent() {
  if (content_ != nullptr) content_->removeFromSuperview();
  content_.reset();
}

void KVTInfoWindowView::updateTitle(std::string_view title, std::string_view snippet) {
  removeContent();
  // Showing a content view takes the labels out, so they may need adding again; the check avoids
  // re-adding them on every update.
  if (title_->superview().get() != this) addSubview(title_);
  if (snippet_->superview().get() != this) addSubview(snippet_);
  title_->setText(std::string(title));
  snippet_->setText(std::string(snippet));

  // Only the width takes effect, because sizeForText does not use the height.
  const Size limit{kiw::kTextWrapWidth, std::numeric_limits<double>::max()};
  // An empty title takes no height, which moves the snippet up to the top inset.
  const Size titleSize = title.empty() ? platform::coregraphics::kSizeZero
                                       : sizeForText(title, title_->font(), limit, true);
  const Size snippetSize = sizeForText(snippet, snippet_->font(), limit, true);

  // With a title of 100.4 x 21 and a snippet of 150 x 17.5, the content is 152 x 40 and the bubble
  // 176 x 62. The labels keep their measured sizes; only the bubble is rounded.
  const double width = kiw::ContentWidth(std::max(titleSize.width, snippetSize.width));
  const double height = kiw::ContentHeight(titleSize.height + snippetSize.height);

  title_->setFrame({{kiw::kInsetHorizontal, kiw::kInsetTop}, titleSize});
  snippet_->setFrame({{kiw::kInsetHorizontal, kiw::kInsetTop + titleSize.height}, snippetSize});
  title_->setBounds({{0, 0}, title_->bounds().size});
  snippet_->setBounds({{0, 0}, snippet_->bounds().size});

  const Size size{width + 2 * kiw::kInsetHorizontal, height + kiw::kInsetTop + kiw::kInsetBottom};
  resizeToFitContentSize(size);
  // Changing the bounds resizes a view about its centre. Putting the centre at half the size, (88,
  // 31) for 176 x 62, brings the frame's origin to (0, 0).
  setCenter({size.width / 2, size.height / 2});
}

// The parameter holds its own reference, so passing the view already on show is fine: it survives
// removeContent and is added again.
void KVTInfoWindowView::updateContentView(std::shared_ptr<platform::uikit::View> content) {
  removeContent();
  title_->removeFromSuperview();
  snippet_->removeFromSuperview();
  content_ = std::move(content);
  Size contentSize = platform::coregraphics::kSizeZero;
  if (content_ != nullptr) {
    addSubview(content_);
    // The host's size is read before the frame is replaced; the origin the host gave is discarded
    // in favour of the insets.
    contentSize = content_->frame().size;
    content_->setFrame({{kiw::kInsetHorizontal, kiw::kInsetTop}, contentSize});
  }
  const double width = kiw::ContentWidth(contentSize.width);
  // Only the bubble gets the minimum. A view 10 points high keeps that height and sits at the top
  // of a 22-point content area.
  const double height = kiw::ContentHeight(std::max(contentSize.height, kiw::kMinCustomViewHeight));
  resizeToFitContentSize(
      {width + 2 * kiw::kInsetHorizontal, height + kiw::kInsetTop + kiw::kInsetBottom});
}

// Expects the full size, insets included, and does no rounding itself. A caller that passes a
// width with an odd or fractional value gets halves that meet off a whole point.
void KVTInfoWindowView::resizeToFitContentSize(Size size) {
  setBounds({{0, 0}, size});
  const double half = size.width / 2;
  boxLeft_->setFrame({{0, 0}, {half, size.height}});
  boxRight_->setFrame({{half, 0}, {half, size.height}});
}

// Virtual, and updateTitle measures through it, so an override changes the layout of both labels.
// When not multi-line, the constraint is not used at all.
KVTInfoWindowView::Size
KVTInfoWindowView::sizeForText(std::string_view text,
                               const std::shared_ptr<const platform::coretext::Font>& font,
                               Size constrainedToSize, bool multiLine) const {
  platform::uikit::TextAttributes attributes;
  attributes.font = font;
  if (multiLine) attributes.wrapWidth = constrainedToSize.width;
  return platform::uikit::BoundingSizeOfText(text, attributes);
}

std::string KVTInfoWindowView::titleText() const {
  return title_->text();
}

// A label set on the view wins over the texts. With neither that nor any text, the result is
// empty.
std::string KVTInfoWindowView::accessibilityLabel() const {
  if (!accessibilityLabel_.empty()) return accessibilityLabel_;
  const std::string& title = title_->text();
  const std::string& snippet = snippet_->text();
  if (!title.empty() && !snippet.empty()) return title + "\n\n" + snippet;
  return title.empty() ? snippet : title;
}

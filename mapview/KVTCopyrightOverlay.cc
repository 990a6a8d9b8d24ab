/*
 * Composes the attribution line for the map, draws it with an outline and lays it out beside an
 * optional problem-report label. Provider names and a year are turned into one localized string,
 * which becomes the label's text and requests a new layout. Layout and sizing both measure the
 * labels' text directly, and must agree on the gap and margin for the two labels to fit. A report
 * handler is held with a weak target: it decides whether the report label shows, and a tap looks
 * the target up again before running the action.
 */
#include "mapview/KVTCopyrightOverlay.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/color.h"
#include "platform/uikit/gesture_tap.h"
#include "platform/uikit/string_drawing.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "ui/kits/tokens/color_palette.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

using platform::uikit::Color;
using platform::uikit::Rect;
using platform::uikit::Size;
using platform::uikit::TextAlignment;
using platform::uikit::TextAttributes;
using platform::uikit::UserInterfaceStyle;

// Below this an outline would not show.
constexpr double kMinimumOutlineWidth = 1.0 / (1 << 23);
// Extra width of the report label beyond its text. The text is centred, so 6 points fall on either
// side.
constexpr double kReportLabelMargin = 12;
// Space between the attribution text and the report label. sizeThatFits and layoutSubviews both
// count it.
constexpr double kReportLabelGap = 5;

// Names {"A", "B"} give "A, B"; an absent or empty list gives an empty string.
std::string Joined(const KVTCopyrightOverlay::Names& names) {
  std::string joined;
  if (!names.has_value()) return joined;
  for (const std::string& name : *names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

bool HasAny(const KVTCopyrightOverlay::Names& names) {
  return names.has_value() && !names->empty();
}

// The year is counted in UTC, since the system clock's days are used without a time zone.
int32_t CurrentYear() {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int32_t>(static_cast<int>(std::chrono::year_month_day(today).year()));
}

// Measures the text alone, with no width limit and without the outline. Callers add room for the
// outline themselves.
Size TextSize(const platform::uikit::Label& label) {
  TextAttributes attributes;
  attributes.font = label.font();
  return platform::uikit::BoundingSizeOfText(label.text(), attributes);
}

// Any style other than dark, an unspecified one included, gets the first colour. The provider
// keeps both colours alive and picks again whenever the colour is resolved.
std::shared_ptr<Color> Dynamic(std::shared_ptr<Color> light, std::shared_ptr<Color> other) {
  return Color::colorWithDynamicProvider(
      [light = std::move(light), other = std::move(other)](const auto& traits) {
        return traits.userInterfaceStyle() != UserInterfaceStyle::kDark ? light : other;
      });
}

}  // namespace

void KVTOutlinedTextLabel::setOutlineColor(std::shared_ptr<const Color> color) {
  outlineColor_ = std::move(color);
  setNeedsDisplay();
}

void KVTOutlinedTextLabel::setOutlineWidth(double width) {
  outlineWidth_ = width;
  setNeedsDisplay();
}

void KVTOutlinedTextLabel::drawRect(const Rect&, platform::coregraphics::BitmapContext& context) {
  // Dynamic colours follow this label's own appearance.
  const auto traits = traitCollection();
  const auto resolved = [&](const std::shared_ptr<const Color>& color) {
    return color != nullptr && traits != nullptr ? color->resolvedColorWithTraitCollection(*traits)
                                                 : color;
  };
  const Rect area{{0, 0}, bounds().size};
  TextAttributes attributes;
  attributes.font = font();
  attributes.foregroundColor = resolved(textColor());
  attributes.alignment = textAlignment();
  // The comparisons are negated so that NaN also ends up here. Past this point the font exists and
  // its size is above 0, which the division for the stroke width relies on.
  if (outlineColor_ == nullptr || !(outlineWidth_ > kMinimumOutlineWidth) || font() == nullptr ||
      !(font()->size() > 0)) {
    platform::uikit::DrawTextInRect(text(), attributes, area, &context);
    return;
  }
  // The stroke straddles the glyphs' edges: twice the outline width, as a share of the size.
  TextAttributes stroke = attributes;
  stroke.strokeColor = resolved(outlineColor_);
  stroke.foregroundColor = stroke.strokeColor;
  // The stroke width is a percentage of the font size. An outline of 1 at size 11 gives 200 / 11,
  // about 18.2%, which is 2 points: 1 outside the glyph's edge and 1 inside.
  stroke.strokeWidth = outlineWidth_ * 200 / font()->size();
  // The stroke is drawn first and moved right by the outline width, so that the outer half of the
  // first glyph's stroke is not cut off at the label's left edge.
  platform::uikit::DrawTextInRect(
      text(), stroke, {{area.origin.x + outlineWidth_, area.origin.y}, area.size}, &context);
  // The fill goes over the stroke and hides its inner half; drawn in the other order, the outline
  // would eat into the letters. It sits half a point higher than the stroke.
  platform::uikit::DrawTextInRect(text(), attributes,
                                  {{area.origin.x + outlineWidth_, area.origin.y - 0.5}, area.size},
                                  &context);
}

std::shared_ptr<KVTCopyrightOverlay> KVTCopyrightOverlay::initWithFrame(const Rect& frame,
                                                                        int64_t alignment) {
  auto overlay = std::make_shared<KVTCopyrightOverlay>(frame);
  const bool right = alignment == 2;
  // layoutSubviews later compares this pointer to learn the side. The two paddings have equal
  // leading and trailing values, so those could not tell left from right.
  overlay->padding_ = right ? &kKVTCopyrightOverlayRightPadding : &kKVTCopyrightOverlayLeftPadding;
  auto font = platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(platform::coretext::FontWeight::kMedium), 11);

  auto label = std::make_shared<KVTOutlinedTextLabel>(Rect{});
  label->setBackgroundColor(Color::clearColor());
  label->setOpaque(false);
  label->setTextAlignment(right ? TextAlignment::kRight : TextAlignment::kLeft);
  label->setLineBreakMode(overlay->padding_->lineBreakMode);
  label->setFont(font);
  label->setOutlineWidth(1);
  label->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleLeftMargin |
                             platform::uikit::kAutoresizingFlexibleTopMargin);
  overlay->label_ = label;

  auto report = std::make_shared<platform::uikit::Label>(Rect{});
  report->setText(localizedString(kReportProblem));
  report->setBackgroundColor(Color::colorWithWhite(1, 0.75));
  report->setTextColor(Color::colorWithWhite(0.27, 1));
  report->setFont(font);
  report->setTextAlignment(TextAlignment::kCenter);
  report->setHidden(true);
  // The overlay owns the label, which owns the recognizer and its closure. A strong pointer in the
  // closure would close that circle and keep the overlay alive for good.
  std::weak_ptr<KVTCopyrightOverlay> weak = overlay;
  report->addGestureRecognizer(
      std::make_shared<platform::uikit::TapGestureRecognizer>([weak](auto&) {
        if (auto self = weak.lock()) self->didTapReportAProblem();
      }));
  report->setUserInteractionEnabled(true);
  overlay->reportAProblem_ = report;

  overlay->setBackgroundColor(Color::clearColor());
  overlay->setOpaque(false);
  overlay->setAccessibilityElementsHidden(true);
  overlay->addSubview(label);
  overlay->addSubview(report);
  // This call and the next write to label_, so they must come after it is assigned. The colours
  // are applied even though the flag is already false, which gives the label its first colours.
  overlay->setLightTextOnDarkBackground(false);
  // No providers and a year of -1 give the basic line with the current year, so the overlay has
  // text before the first update.
  overlay->updateVisibleCopyrights(std::nullopt, std::nullopt, -1);
  return overlay;
}

std::string KVTCopyrightOverlay::localizedString(int64_t stringID) {
  const auto resources = InjectKVTCoreResources();
  // Without the core resources the result is empty, and text formatted from it has no template.
  return resources != nullptr ? resources->stringForID(stringID) : std::string();
}

// Picks one of four templates by which provider lists have names. Each template must take its
// arguments in the order passed here, translations included.
std::string KVTCopyrightOverlay::copyrightStringWithMapCopyrights(const Names& mapCopyrights,
                                                                  const Names& imageryCopyrights,
                                                                  int32_t copyrightYear) {
  using platform::foundation::StringWithFormat;
  const int32_t year = copyrightYear > 0 ? copyrightYear : CurrentYear();
  const std::string y = StringWithFormat("%4d", year);
  const bool map = HasAny(mapCopyrights), imagery = HasAny(imageryCopyrights);
  if (map && imagery) {
    // The order is year, year, imagery names, year, map names: imagery comes before map data, the
    // reverse of the parameters.
    return StringWithFormat(localizedString(kMapCopyrightsFull), y, y, Joined(imageryCopyrights), y,
                            Joined(mapCopyrights));
  }
  if (map) {
    return StringWithFormat(localizedString(kMapCopyrightsMapDataOnly), y, y,
                            Joined(mapCopyrights));
  }
  if (imagery) {
    return StringWithFormat(localizedString(kMapCopyrightsImageryOnly), y, y,
                            Joined(imageryCopyrights));
  }
  return StringWithFormat(localizedString(kMapCopyrightsOrbanoOnly), y);
}

void KVTCopyrightOverlay::updateVisibleCopyrights(const Names& mapCopyrights,
                                                  const Names& imageryCopyrights,
                                                  int32_t copyrightYear) {
  updateVisibleCopyrightWithString(
      copyrightStringWithMapCopyrights(mapCopyrights, imageryCopyrights, copyrightYear));
}

void KVTCopyrightOverlay::updateVisibleCopyrightWithString(std::string text) {
  label_->setText(std::move(text));
  // The new text may have another width, and the label's frame is computed from it in
  // layoutSubviews.
  setNeedsLayout();
}

void KVTCopyrightOverlay::setReportAProblemHandler(std::weak_ptr<void> target,
                                                   std::function<void()> selector) {
  reportAProblemTarget_ = std::move(target);
  reportAProblemSelector_ = std::move(selector);
  // Visibility is settled at the time of this call, from a live target and a callable action.
  // Passing an empty target or action hides the label again.
  const bool shown = !reportAProblemTarget_.expired() && reportAProblemSelector_ != nullptr;
  reportAProblem_->setHidden(!shown);
  // The attribution text shifts to make room for the report label, so a change of visibility needs
  // a new layout.
  setNeedsLayout();
}

void KVTCopyrightOverlay::didTapReportAProblem() {
  // The target must still exist for its action to run.
  if (auto target = reportAProblemTarget_.lock(); target != nullptr && reportAProblemSelector_) {
    // The locked pointer keeps the target alive until the action returns, even if the action drops
    // its last other owner.
    reportAProblemSelector_();
  }
}

// Light mode uses fixed colours, pale grey on black, whatever the system appearance. Otherwise the
// pair is dynamic and swaps: dark grey text with a white outline, or in dark style white text with
// a dark grey outline.
void KVTCopyrightOverlay::setLightTextOnDarkBackground(bool light) {
  lightTextOnDarkBackground_ = light;
  if (light) {
    label_->setTextColor(KVTx_QNDTNonDynamicColorPaletteGrey300V052());
    label_->setOutlineColor(Color::colorWithWhite(0, 1));
  } else {
    label_->setTextColor(
        Dynamic(KVTx_QNDTNonDynamicColorPaletteGrey800V052(), Color::colorWithWhite(1, 1)));
    label_->setOutlineColor(
        Dynamic(Color::colorWithWhite(1, 1), KVTx_QNDTNonDynamicColorPaletteGrey800V052()));
  }
}

bool KVTCopyrightOverlay::reportLabelShown() const {
  return !reportAProblem_->isHidden();
}

// Ignores the proposed size and reports what the texts need on one row. With a text 100 wide and a
// visible report text 80 wide, the width is 100 + 80 + 5 + 12 = 197; the height is that of the
// taller one.
Size KVTCopyrightOverlay::sizeThatFits(Size) {
  Size size = TextSize(*label_);
  if (reportLabelShown()) {
    const Size report = TextSize(*reportAProblem_);
    size.width += report.width + kReportLabelGap + kReportLabelMargin;
    size.height = std::max(size.height, report.height);
  }
  return size;
}

void KVTCopyrightOverlay::layoutSubviews() {
  const Size bounds = this->bounds().size;
  const Size report = TextSize(*reportAProblem_);
  // The report label sits in the bottom right corner and is placed even while hidden, so its frame
  // is ready when it appears.
  const Rect reportFrame{
      {bounds.width - (report.width + kReportLabelMargin), bounds.height - report.height},
      {report.width + kReportLabelMargin, report.height}};
  reportAProblem_->setFrame(reportFrame);

  const Size text = TextSize(*label_);
  // Text wider than the overlay is cut to the room between the paddings. The lower bound keeps the
  // width from going negative when the overlay is narrower than its paddings, as before it has a
  // size.
  const double width =
      std::max(0.0, std::min(text.width, bounds.width - (padding_->leading + padding_->trailing)));
  double x =
      padding_ == &kKVTCopyrightOverlayRightPadding ? bounds.width - width : padding_->leading;
  // In a right-aligned overlay 197 wide, with texts of 100 and 80, x starts at 97. The report
  // label takes 92 and the gap 5, so x becomes 0: the text ends at 100 and the report label begins
  // at 105.
  if (reportLabelShown()) x -= reportFrame.size.width + kReportLabelGap;
  const double outline = label_->outlineWidth();
  // Grows the frame by the outline on all four sides, so the stroke has room while the text box
  // itself stays at x. With an outline of 1, a text 14 high in bounds 20 high gets y = 5 and
  // height 16.
  label_->setFrame({{x - outline, bounds.height - text.height - outline},
                    {width + 2 * outline, text.height + 2 * outline}});
}

// Replaces the base class's search instead of extending it, so hidden and interaction states have
// to be tested by hand here. Null means the overlay claims no touch at that point.
std::shared_ptr<platform::uikit::View> KVTCopyrightOverlay::hitTest(platform::uikit::Point point) {
  // Only the problem-report label takes touches; the rest of the text lets them reach the map.
  if (!reportLabelShown() || !reportAProblem_->isUserInteractionEnabled()) return nullptr;
  // pointInside expects the label's own coordinates, while the point arrives in those of the
  // overlay.
  const auto local = convertPointToView(point, reportAProblem_.get());
  return reportAProblem_->pointInside(local) ? reportAProblem_ : nullptr;
}

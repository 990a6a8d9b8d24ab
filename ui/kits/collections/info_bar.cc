/*
 * Shows a bar by moving only its background view, while the bar itself keeps its frame. setKind
 * fixes how far the background sits out of place when hidden, and setStyle fixes the look, whether
 * taps count and how long the bar stays. showAnimated then slides the background to the identity
 * transform, and its completion turns on taps and starts the dismissal timer if the style has one.
 * dismissAnimated runs the same path backwards and hides the background at the end. The delegate
 * is held weakly and is told before and after each slide. A second view draws the card image
 * behind a grid section from its layout attributes.
 */
#include "ui/kits/collections/info_bar.h"

#include "platform/coregraphics/path.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/color.h"
#include "platform/uikit/gesture_tap.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "ui/design/typography.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/tokens/color_palette.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/style_controller.h"

#include <array>
#include <chrono>

using platform::coregraphics::AffineTransform;
using platform::coregraphics::Rect;
using platform::uikit::View;

namespace {

constexpr char kVorantCollectionsBundleName[] = "VorantCollections.bundle";
// The position in this table is the string id, so new keys go at the end and the existing order
// must stay.
constexpr std::array<const char*, 2> kVorantCollectionsStringTable = {"InfoBarGestureHint",
                                                                      "DeleteButton"};
constexpr double kLabelInset = 16;
constexpr double kAnimationDuration = 0.3f;

}  // namespace

std::optional<std::string> vorantCollectionViewsStringForId(const KVTx_TQFResources& resources,
                                                            int32_t id) {
  // The table has two entries, so ids 0 and 1 pass, while 2 or -1 yields nullopt before any
  // indexing takes place.
  if (id < 0 || static_cast<size_t>(id) >= kVorantCollectionsStringTable.size()) {
    return std::nullopt;
  }
  return resources.stringForKey(kVorantCollectionsStringTable[static_cast<size_t>(id)],
                                kVorantCollectionsBundleName);
}

std::optional<std::string>
vorantCollectionsInfoBarGestureHintString(const KVTx_TQFResources& resources) {
  return vorantCollectionViewsStringForId(resources, 0);
}

std::optional<std::string> vorantCollectionsDeleteButtonString(const KVTx_TQFResources& resources) {
  return vorantCollectionViewsStringForId(resources, 1);
}

// Bars must be made here rather than with the constructor, which leaves the background and title
// unattached and creates no tap recognizer.
std::shared_ptr<KVTx_WDZCollectionViewInfoBar>
KVTx_WDZCollectionViewInfoBar::initWithFrame(const Rect& frame) {
  auto bar = std::make_shared<KVTx_WDZCollectionViewInfoBar>(frame);
  // Subviews are added once the bar is shared: a superview needs its weak_from_this.
  bar->addSubview(bar->background_);
  bar->background_->addSubview(bar->title_);
  // The bar owns the recognizer and the recognizer owns this handler, so a strong capture would
  // form a cycle and the bar would never be freed.
  std::weak_ptr<KVTx_WDZCollectionViewInfoBar> weak = bar;
  bar->tap_ = std::make_shared<platform::uikit::TapGestureRecognizer>(
      [weak](platform::uikit::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleTapGesture(recognizer);
      });
  bar->background_->addGestureRecognizer(bar->tap_);
  return bar;
}

KVTx_WDZCollectionViewInfoBar::KVTx_WDZCollectionViewInfoBar(const Rect& frame)
    : CollectionReusableView(frame) {
  setBackgroundColor(platform::uikit::Color::clearColor());
  // Touches stay off until the completion of showAnimated sets them from allows_tap_.
  setUserInteractionEnabled(false);
  // The background is placed in the bar's own coordinates, hence bounds and not the frame, whose
  // origin belongs to the superview.
  const Rect b = bounds();
  background_ = View::initWithFrame(b);
  background_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth);
  background_->setHidden(true);
  // A 320-point bar gives a label 320 - 2 * 16 = 288 points wide starting at x = 16. The flexible
  // width below keeps both margins when the bar is resized.
  title_ = std::make_shared<platform::uikit::Label>(
      Rect{{kLabelInset, 0}, {b.size.width - 2 * kLabelInset, b.size.height}});
  title_->setBackgroundColor(platform::uikit::Color::clearColor());
  title_->setTextAlignment(platform::uikit::TextAlignment::kCenter);
  title_->setFont(KVTx_VKCTypography::body1Font());
  title_->setTextColor(platform::uikit::Color::colorWithWhite(1, 1));
  title_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth);
}

void KVTx_WDZCollectionViewInfoBar::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  // The shadow path is a fixed rectangle that does not follow the view, so it is rebuilt on layout
  // to match the background's current size.
  if (shadow_) applyShadow();
}

void KVTx_WDZCollectionViewInfoBar::setMessage(std::string message) {
  message_ = std::move(message);
  title_->setText(message_);
}

void KVTx_WDZCollectionViewInfoBar::setKind(std::string kind) {
  kind_ = std::move(kind);
  // Any kind other than the header, the empty string included, is treated as a footer. A header
  // bar waits at a negative y offset, above its place, and a footer bar at a positive one.
  background_transform_y_ = kind_ == kWDZCollectionInfoBarKindHeader
                                ? -kWDZCollectionInfoBarHeaderHeight
                                : kWDZCollectionInfoBarFooterHeight;
  // This moves the background at once and without animation, so the kind belongs before
  // showAnimated. If it is set on a bar that is showing, the background jumps out of place.
  background_->setTransform({1, 0, 0, 1, 0, background_transform_y_});
}

void KVTx_WDZCollectionViewInfoBar::applyShadow() {
  auto& layer = *background_->layer();
  layer.setShadowColor(platform::uikit::Color::colorWithWhite(0, 1)->CGColor());
  layer.setShadowOpacity(0.4);
  layer.setShadowOffset({0, 1});
  auto path = platform::coregraphics::Path::create();
  // The path is in the layer's own coordinates. The frame would be wrong here because it includes
  // the slide offset of the transform.
  path->addRect(nullptr, background_->bounds());
  layer.setShadowPath(std::move(path));
}

void KVTx_WDZCollectionViewInfoBar::setShouldApplyBackgroundViewShadow(bool apply) {
  shadow_ = apply;
  // Turning it off keeps a shadow already applied.
  if (apply) applyShadow();
}

void KVTx_WDZCollectionViewInfoBar::setBackgroundViewColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  // The field and the view share one colour object. The copy comes first because the next line
  // moves the pointer away.
  background_color_ = color;
  background_->setBackgroundColor(std::move(color));
}

platform::uikit::TextAlignment KVTx_WDZCollectionViewInfoBar::textAlignment() const {
  return title_->textAlignment();
}

void KVTx_WDZCollectionViewInfoBar::setTextAlignment(platform::uikit::TextAlignment alignment) {
  title_->setTextAlignment(alignment);
}

// Sets everything that depends on the style in one go. An unknown value is stored but changes
// nothing else. allows_tap_ reaches the view only when a show completes, so a style set on a
// visible bar does not change its touch handling until the next show.
void KVTx_WDZCollectionViewInfoBar::setStyle(WDZCollectionViewInfoBarStyle style) {
  style_ = style;
  if (style == WDZCollectionViewInfoBarStyleButton) {
    allows_tap_ = true;
    setShouldApplyBackgroundViewShadow(true);
    setTextAlignment(platform::uikit::TextAlignment::kCenter);
    setBackgroundViewColor(platform::uikit::Color::colorWithWhite(1, 1));
    title_->setTextColor(KVTx_QNDTNonDynamicColorPaletteRed500V052());
    // Zero makes shouldAutoDismiss false, so this bar stays until dismissAnimated is called.
    auto_dismiss_after_ = 0;
    background_->setAlpha(1);
    setAccessibilityLabel(
        vorantCollectionsDeleteButtonString(*KVTx_TQFResources::sharedInstance()).value_or(""));
  } else if (style == WDZCollectionViewInfoBarStyleNotice) {
    allows_tap_ = false;
    setShouldApplyBackgroundViewShadow(false);
    setTextAlignment(platform::uikit::TextAlignment::kLeft);
    setBackgroundViewColor(KVTx_QNDTNonDynamicColorPaletteBlue300V052());
    title_->setTextColor(platform::uikit::Color::colorWithWhite(1, 1));
    auto_dismiss_after_ = 1;
    background_->setAlpha(0.9f);
  }
}

bool KVTx_WDZCollectionViewInfoBar::isVisible() const {
  return !background_->isHidden();
}

void KVTx_WDZCollectionViewInfoBar::showAnimated(bool animated) {
  // Unhidden before the delegate is told, so isVisible is already true in the will-show call and
  // the slide can be seen.
  background_->setHidden(false);
  auto delegate = delegate_.lock();
  if (delegate != nullptr)
    delegate->infoBarWillShowAnimatedWillAutoDismiss(*this, animated, shouldAutoDismiss());
  // The completion holds the bar strongly, so it survives the slide even if its owner drops it.
  // The animation block captures by reference instead, because it runs before animateWithDuration
  // returns.
  auto self = std::static_pointer_cast<KVTx_WDZCollectionViewInfoBar>(shared_from_this());
  View::animateWithDuration(
      animated ? kAnimationDuration : 0, 0, platform::uikit::kViewAnimationOptionCurveEaseOut,
      [&] { background_->setTransform(AffineTransform::identity()); },
      [self, animated](bool) {
        // Taps start only once the slide has ended, and the flag is read at that moment, not when
        // the show began.
        self->setUserInteractionEnabled(self->allows_tap_);
        if (auto d = self->delegate_.lock()) {
          d->infoBarDidShowAnimatedWillAutoDismiss(*self, animated, self->shouldAutoDismiss());
        }
        // The timer starts after the slide. An animated notice thus takes about 0.3 s to appear,
        // stays 1 s and takes 0.3 s to leave.
        self->autoDismissIfNecessaryWithAnimation(animated);
      });
}

void KVTx_WDZCollectionViewInfoBar::dismissAnimated(bool animated) {
  if (auto delegate = delegate_.lock()) {
    delegate->infoBarWillDismissAnimatedWillAutoDismiss(*this, animated, shouldAutoDismiss());
  }
  auto self = std::static_pointer_cast<KVTx_WDZCollectionViewInfoBar>(shared_from_this());
  View::animateWithDuration(
      animated ? kAnimationDuration : 0, 0, platform::uikit::kViewAnimationOptionCurveEaseIn,
      [&] { background_->setTransform({1, 0, 0, 1, 0, background_transform_y_}); },
      [self, animated](bool) {
        self->setUserInteractionEnabled(false);
        // Hidden only in the completion, since hiding earlier would cut off the slide. isVisible
        // therefore stays true while the bar is leaving.
        self->background_->setHidden(true);
        // The delegate is locked again because it may have been released during the animation.
        if (auto d = self->delegate_.lock()) {
          d->infoBarDidDismissAnimatedDidAutoDismiss(*self, animated, self->shouldAutoDismiss());
        }
      });
}

void KVTx_WDZCollectionViewInfoBar::autoDismissIfNecessaryWithAnimation(bool animated) {
  if (!shouldAutoDismiss()) return;
  auto self = std::static_pointer_cast<KVTx_WDZCollectionViewInfoBar>(shared_from_this());
  // The double seconds are cast to the queue's own duration type. The animated flag is passed on,
  // so a bar shown without animation also leaves without one.
  platform::dispatch::Queue::main()->after(std::chrono::duration_cast<platform::dispatch::Duration>(
                                               std::chrono::duration<double>(auto_dismiss_after_)),
                                           [self, animated] { self->dismissAnimated(animated); });
}

void KVTx_WDZCollectionViewInfoBar::handleTapGesture(platform::uikit::GestureRecognizer&) {
  if (auto delegate = delegate_.lock()) delegate->didPerformTapWithInfoBar(*this);
}

KVTx_WDZCollectionViewGridBackground::KVTx_WDZCollectionViewGridBackground(const Rect& frame)
    : CollectionReusableView(frame),
      background_image_view_(
          std::make_shared<platform::uikit::ImageView>(Rect{{0, 0}, frame.size})) {
  background_image_view_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                              platform::uikit::kAutoresizingFlexibleHeight);
  addSubview(background_image_view_);
}

void KVTx_WDZCollectionViewGridBackground::applyLayoutAttributes(
    const platform::uikit::CollectionViewLayoutAttributes& a) {
  CollectionReusableView::applyLayoutAttributes(a);
  const auto* kit = dynamic_cast<const KVTx_WDZCollectionViewLayoutAttributes*>(&a);
  // Attributes of another class carry no style, so the current image is left untouched.
  if (kit == nullptr) return;
  const auto& style = kit->styleController;
  if (style != nullptr && style->shouldShowGridBackgroundAtSection(a.indexPath.section)) {
    background_image_view_->setImage(
        KVTx_WDZCollectionViewStyleController::cellBackgroundImageWithStyleController(
            *style, kit->sectionOrdinalPosition, {a.indexPath.section, a.indexPath.item},
            kit->elementKind()));
  } else {
    // Collection views reuse these views, so the image must be cleared or the card of an earlier
    // section would remain behind this one.
    background_image_view_->setImage(nullptr);
  }
}

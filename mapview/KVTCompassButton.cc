/*
 * Builds a compass button whose needle is a separate image view over the button's own content, and
 * keeps the needle's angle and picture in step with bearing, selection and touches. The button
 * passes its selected and touch states on to the needle, which picks one of three images from
 * them. The initialiser makes a working button without pictures. The factory function then loads
 * one needle image and derives the highlighted and inactive ones by tinting it.
 */
#include "mapview/KVTCompassButton.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"

#include <cmath>
#include <utility>

namespace {

// The platform's default duration of a view animation.
constexpr double kNeedleRotationDuration = 0.2;

// Null when the core resources are not available; the callers pass that on, and the button then
// simply has no picture.
std::shared_ptr<platform::uikit::Image> CompassImage(std::string_view name) {
  const auto resources = InjectKVTCoreResources();
  return resources != nullptr ? resources->imageNamed(name) : nullptr;
}

}  // namespace

// Interaction is off so that touches go to the button beneath, which tracks them and tells the
// needle when to highlight.
std::shared_ptr<KVTMXCompassNeedle> KVTMXCompassNeedle::init() {
  auto needle = std::make_shared<KVTMXCompassNeedle>(platform::uikit::Rect{});
  needle->setOpaque(false);
  needle->setUserInteractionEnabled(false);
  return needle;
}

// Highlight wins over selection, but only if there is an image for it. Without one, a pressed
// needle keeps the picture of its selected state instead of going blank.
void KVTMXCompassNeedle::showCurrentImage() {
  if (highlighted_ && highlightedImage_ != nullptr) {
    setImage(highlightedImage_);
  } else {
    setImage(selected_ ? activeImage_ : inactiveImage_);
  }
}

void KVTMXCompassNeedle::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  showCurrentImage();
}

void KVTMXCompassNeedle::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  showCurrentImage();
}

void KVTMXCompassNeedle::setActiveImage(std::shared_ptr<platform::uikit::Image> image) {
  activeImage_ = std::move(image);
  if (selected_ && !highlighted_) setImage(activeImage_);
}

void KVTMXCompassNeedle::setInactiveImage(std::shared_ptr<platform::uikit::Image> image) {
  inactiveImage_ = std::move(image);
  if (!selected_ && !highlighted_) setImage(inactiveImage_);
}

// Goes through showCurrentImage rather than setImage, so that clearing the highlighted image
// during a press falls back to the active or inactive one.
void KVTMXCompassNeedle::setHighlightedImage(std::shared_ptr<platform::uikit::Image> image) {
  highlightedImage_ = std::move(image);
  if (highlighted_) showCurrentImage();
}

std::shared_ptr<KVTSimpleCompassButtonImpl>
KVTSimpleCompassButtonImpl::initWithFrame(const platform::uikit::Rect& frame) {
  auto button = std::make_shared<KVTSimpleCompassButtonImpl>(frame);
  button->installContentViews();
  button->needle_ = KVTMXCompassNeedle::init();
  button->addSubview(button->needle_);
  button->setBearingInRadians(0, false);
  button->setSelected(true);
  return button;
}

void KVTSimpleCompassButtonImpl::setBearingInRadians(double bearing, bool animated) {
  // NaN and infinities are dropped before they are stored, so bearing_ stays finite and the
  // transform stays valid. An unchanged bearing starts no new animation.
  if (bearing == bearing_ || !std::isfinite(bearing)) return;
  bearing_ = bearing;
  const auto rotate = [this, bearing] {
    // The sign is flipped because the needle turns against the camera: at a bearing of pi/2 it is
    // rotated by -pi/2.
    needle_->setTransform(platform::coregraphics::AffineTransform::rotation(-bearing));
  };
  if (animated) {
    platform::uikit::View::animateWithDuration(kNeedleRotationDuration, rotate);
  } else {
    rotate();
  }
}

void KVTSimpleCompassButtonImpl::setSelected(bool selected) {
  Button::setSelected(selected);
  // The needle is null until initWithFrame has created it, so a selection change before that
  // reaches only the base class.
  if (needle_ != nullptr) needle_->setSelected(selected);
}

void KVTSimpleCompassButtonImpl::touchesBegan(
    const std::vector<platform::uikit::Point>& locations) {
  Button::touchesBegan(locations);
  // The base class goes first because its handling of the touch decides isTracking().
  if (isTracking()) needle_->setHighlighted(true);
}

void KVTSimpleCompassButtonImpl::touchesEnded(
    const std::vector<platform::uikit::Point>& locations) {
  // The highlight is cleared before the base class handles the end of the touch, so whatever that
  // sets off finds the needle already at rest.
  needle_->setHighlighted(false);
  Button::touchesEnded(locations);
}

void KVTSimpleCompassButtonImpl::touchesCancelled(
    const std::vector<platform::uikit::Point>& locations) {
  needle_->setHighlighted(false);
  Button::touchesCancelled(locations);
}

void KVTSimpleCompassButtonImpl::layoutSubviews() {
  Button::layoutSubviews();
  const platform::uikit::Rect area = bounds();
  const platform::uikit::EdgeInsets insets = contentEdgeInsets();
  // Places the needle by its centre, which stays meaningful under a rotation, unlike the frame of
  // a transformed view. In bounds 48 wide from 0 with a left inset of 4 and no right inset, the
  // centre is at x = 4 + 44 / 2 = 26.
  needle_->setCenter(
      {area.origin.x + insets.left + (area.size.width - insets.left - insets.right) / 2,
       area.origin.y + insets.top + (area.size.height - insets.top - insets.bottom) / 2});
}

std::shared_ptr<platform::uikit::Image> KVTSimpleCompassButtonImpl::imageTintedUsingColor(
    const std::shared_ptr<platform::uikit::Image>& image,
    const std::shared_ptr<const platform::uikit::Color>& color) {
  if (image == nullptr || image->CGImage() == nullptr) return nullptr;
  auto renderer =
      platform::uikit::GraphicsImageContext::begin(image->size(), false, image->scale());
  if (renderer == nullptr) return nullptr;
  const platform::coregraphics::Rect rect{{0, 0}, image->size()};
  auto& context = renderer->context();
  context.drawImageInRect(rect, *image->CGImage());
  if (color != nullptr) {
    // Source-atop keeps the alpha already drawn, so transparent pixels stay clear and soft edges
    // stay soft. Black at 0.3 leaves an opaque pixel 70% of its brightness; white 0.7 at 0.7 turns
    // black into 0.49 and full white into 0.79.
    context.setBlendMode(platform::coregraphics::BlendMode::kSourceAtop);
    context.fillRect(rect, *color->CGColor());
  }
  return renderer->imageFromCurrentImageContext();
}

std::shared_ptr<KVTSimpleCompassButtonImpl> KVTSimpleCompassButton() {
  auto compass = KVTSimpleCompassButtonImpl::initWithFrame({});
  const auto needleImage = CompassImage("ic_compass_needle");
  compass->setImage(CompassImage("button_compass"), platform::uikit::kControlStateNormal);
  const auto& needle = compass->needle();
  needle->setActiveImage(needleImage);
  needle->setHighlightedImage(KVTSimpleCompassButtonImpl::imageTintedUsingColor(
      needleImage, platform::uikit::Color::colorWithWhite(0, 0.3)));
  needle->setInactiveImage(KVTSimpleCompassButtonImpl::imageTintedUsingColor(
      needleImage, platform::uikit::Color::colorWithWhite(0.7, 0.7)));
  // Sets the bounds and not the frame, so the size does not depend on the needle's rotation;
  // layoutSubviews supplies the position.
  if (needleImage != nullptr) needle->setBounds({{0, 0}, needleImage->size()});
  return compass;
}

const KVTCompassButtonClass& KVTSimpleCompassButtonClass() {
  // The record is built once and lives until the program ends, so callers may keep the reference.
  // The lambda captures nothing, which lets it convert to the plain function pointer the record
  // holds.
  static const KVTCompassButtonClass kClass{
      "KVTSimpleCompassButtonImpl",
      [](const platform::uikit::Rect& frame) -> std::shared_ptr<platform::uikit::Button> {
        return KVTSimpleCompassButtonImpl::initWithFrame(frame);
      }};
  return kClass;
}

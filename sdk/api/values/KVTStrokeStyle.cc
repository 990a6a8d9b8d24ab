/*
 * Builds the values that say how a polyline is painted and packs their colours into words while
 * doing so. The factories of a stroke style all end in initWithColor, which fills in a missing
 * first colour; the constructor then computes both packed words once, so colorPair() only hands
 * them out. A span's factories likewise end in initWithStyle, and those given a colour wrap it in
 * a solid style first. The stamp and a texture's duration can change after construction, and
 * neither touches the packed colours.
 */
#include "sdk/api/values/KVTStrokeStyle.h"

#include "platform/coregraphics/color.h"
#include "platform/uikit/color.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/startup/KVTServices.h"

#include <algorithm>
#include <cmath>

namespace kvt_stroke_style {

// The usage event of a host giving a stroke style a stamp.
constexpr int32_t kSetStampStyleAPIEvent = 325;

uint32_t Channel(double component) {
  // Adding 0.5 before the truncating cast rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128,
  // and 1 gives 255.5, which is then held to 255.
  const double scaled = component * 255 + 0.5;
  if (!(scaled > 0)) return 0;  // NaN too
  // The upper limit must come before the cast, since converting a double that does not fit the
  // integer type is undefined behaviour.
  return static_cast<uint32_t>(std::min(scaled, 255.0));
}

bool ColorsEqual(const platform::uikit::Color* a, const platform::uikit::Color* b) {
  // One object, or two nulls, counts as equal without a comparison. After the next test both
  // pointers can be dereferenced.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return platform::coregraphics::ColorEqualToColor(a->CGColor().get(), b->CGColor().get());
}

}  // namespace kvt_stroke_style

namespace kvtsdk {

const std::shared_ptr<platform::uikit::Color>& DefaultPolylineColor() {
  // Built on the first call; the reference returned stays valid because the static outlives its
  // callers' use of it.
  static const std::shared_ptr<platform::uikit::Color> blue = platform::uikit::Color::blueColor();
  return blue;
}

std::optional<std::array<double, 4>> RGBColorFromColor(const platform::uikit::Color& color) {
  double red = 0, green = 0, blue = 0, alpha = 0;
  // Asked first; a colour that cannot answer in red, green and blue is then tried as grey.
  if (color.getRed(&red, &green, &blue, &alpha))
    return std::array<double, 4>{red, green, blue, alpha};
  double white = 0;
  // White 0.25 with alpha 1 becomes {0.25, 0.25, 0.25, 1}.
  if (color.getWhite(&white, &alpha)) return std::array<double, 4>{white, white, white, alpha};
  return std::nullopt;
}

uint32_t GLColorFromUIColor(const platform::uikit::Color* color) {
  // Null packs to the same word as fully clear black, so a caller cannot tell the two apart.
  if (color == nullptr) return 0;
  const auto rgba = RGBColorFromColor(*color);
  if (!rgba) return 0;
  using kvt_stroke_style::Channel;
  const auto [red, green, blue, alpha] = *rgba;
  // Opaque red packs to 0xFF0000FF and opaque blue to 0xFFFF0000. The channels cannot overlap, as
  // each is at most 255.
  return Channel(alpha) << 24 | Channel(blue) << 16 | Channel(green) << 8 | Channel(red);
}

}  // namespace kvtsdk

// Each record points at its parent's, so texture and sprite styles lead to the stamp style and
// then to Object. Being constinit, the records are ready before any dynamic initialisation runs.
constinit const platform::foundation::ObjectClass KVTStampStyle::kClass{
    "KVTStampStyle", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTTextureStyle::kClass{"KVTTextureStyle",
                                                                          &KVTStampStyle::kClass};
constinit const platform::foundation::ObjectClass KVTSpriteStyle::kClass{"KVTSpriteStyle",
                                                                         &KVTStampStyle::kClass};
constinit const platform::foundation::ObjectClass KVTStrokeStyle::kClass{
    "KVTStrokeStyle", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTStyleSpan::kClass{
    "KVTStyleSpan", &platform::foundation::Object::kClass};

std::shared_ptr<KVTStampStyle>
KVTStampStyle::initWithImage(std::shared_ptr<platform::uikit::Image> image) {
  return std::make_shared<KVTStampStyle>(Private{}, std::move(image));
}

std::shared_ptr<KVTTextureStyle>
KVTTextureStyle::initWithImage(std::shared_ptr<platform::uikit::Image> image) {
  return std::make_shared<KVTTextureStyle>(Private{}, std::move(image));
}

void KVTTextureStyle::setAnimationDuration(double seconds) {
  // The test is false for NaN, which therefore takes the 0 branch together with negative values;
  // 2.5 stays 2.5.
  animation_duration_ = seconds > 0 ? seconds : 0;
}

std::shared_ptr<KVTSpriteStyle>
KVTSpriteStyle::initWithImage(std::shared_ptr<platform::uikit::Image> image) {
  return std::make_shared<KVTSpriteStyle>(Private{}, std::move(image));
}

// The packed pair reads color_ and to_color_, so both must stay declared before it in the class:
// members are initialised in declaration order. Without a second colour the first is packed twice,
// giving a pair with equal ends.
KVTStrokeStyle::KVTStrokeStyle(Private, std::shared_ptr<platform::uikit::Color> color,
                               std::shared_ptr<platform::uikit::Color> to_color)
    : color_(std::move(color)),
      to_color_(std::move(to_color)), color_pair_{kvtsdk::GLColorFromUIColor(color_.get()),
                                                  kvtsdk::GLColorFromUIColor(to_color_ != nullptr
                                                                                 ? to_color_.get()
                                                                                 : color_.get())} {}

std::shared_ptr<KVTStrokeStyle> KVTStrokeStyle::init() {
  return initWithColor(nullptr, nullptr);
}

std::shared_ptr<KVTStrokeStyle>
KVTStrokeStyle::initWithColor(std::shared_ptr<platform::uikit::Color> color,
                              std::shared_ptr<platform::uikit::Color> to_color) {
  // A copy of the shared default, so no two styles hold the same colour object by accident.
  if (color == nullptr)
    color = std::make_shared<platform::uikit::Color>(*kvtsdk::DefaultPolylineColor());
  // The colour is non-null from here on, which isTransparent relies on when it dereferences
  // color_.
  return std::make_shared<KVTStrokeStyle>(Private{}, std::move(color), std::move(to_color));
}

std::shared_ptr<KVTStrokeStyle>
KVTStrokeStyle::solidColor(std::shared_ptr<platform::uikit::Color> color) {
  // Both ends share one object, so isSolid is settled by comparing pointers.
  return gradientFromColor(color, color);
}

std::shared_ptr<KVTStrokeStyle>
KVTStrokeStyle::gradientFromColor(std::shared_ptr<platform::uikit::Color> color,
                                  std::shared_ptr<platform::uikit::Color> to_color) {
  return initWithColor(std::move(color), std::move(to_color));
}

std::shared_ptr<KVTStrokeStyle>
KVTStrokeStyle::transparentStrokeWithStampStyle(std::shared_ptr<KVTStampStyle> stamp) {
  auto style =
      initWithColor(platform::uikit::Color::clearColor(), platform::uikit::Color::clearColor());
  // Goes through the setter, so making such a style also records the usage event.
  style->setStampStyle(std::move(stamp));
  return style;
}

bool KVTStrokeStyle::isSolid() const {
  // The null test is needed because ColorsEqual answers false when just one side is null.
  return to_color_ == nullptr || kvt_stroke_style::ColorsEqual(to_color_.get(), color_.get());
}

bool KVTStrokeStyle::isTransparent() const {
  // The limit is strict: alpha 0.009 at both ends is transparent, 0.01 at either end is not.
  return color_->alpha() < 0.01 && (to_color_ == nullptr || to_color_->alpha() < 0.01);
}

// The stamp is stored whether or not an event can be recorded. Every call records one, including a
// call that clears the stamp or sets the same one again.
void KVTStrokeStyle::setStampStyle(std::shared_ptr<KVTStampStyle> stamp) {
  stamp_style_ = std::move(stamp);
  if (auto services = KVTServices::sharedServicesIfActive()) {
    // A logger of another type, or none, yields null here and the event is dropped.
    if (auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger())) {
      logger->addAPIEvent(kvt_stroke_style::kSetStampStyleAPIEvent, nullptr);
    }
  }
}

std::shared_ptr<KVTStyleSpan> KVTStyleSpan::init() {
  return initWithStyle(KVTStrokeStyle::init(), 1);
}

std::shared_ptr<KVTStyleSpan> KVTStyleSpan::initWithStyle(std::shared_ptr<KVTStrokeStyle> style,
                                                          double segments) {
  return std::make_shared<KVTStyleSpan>(Private{}, std::move(style), segments);
}

std::shared_ptr<KVTStyleSpan>
KVTStyleSpan::spanWithColor(std::shared_ptr<platform::uikit::Color> color) {
  // Takes the one-segment default from spanWithStyle.
  return spanWithStyle(KVTStrokeStyle::solidColor(std::move(color)));
}

std::shared_ptr<KVTStyleSpan>
KVTStyleSpan::spanWithColor(std::shared_ptr<platform::uikit::Color> color, double segments) {
  return spanWithStyle(KVTStrokeStyle::solidColor(std::move(color)), segments);
}

std::shared_ptr<KVTStyleSpan> KVTStyleSpan::spanWithStyle(std::shared_ptr<KVTStrokeStyle> style) {
  return initWithStyle(std::move(style), 1);
}

std::shared_ptr<KVTStyleSpan> KVTStyleSpan::spanWithStyle(std::shared_ptr<KVTStrokeStyle> style,
                                                          double segments) {
  return initWithStyle(std::move(style), segments);
}

/*
 * Composes a pin bitmap by painting three stock images over one another on a canvas of the
 * border's size. pinImageWithOptions loads the layers, opens the canvas, draws border, background
 * and glyph in that order, and wraps the result through initWithImage. The options supply tints
 * and a glyph object, and which of the glyph's fields is filled decides what is drawn in the head.
 * Images go through one helper that skips a null image, so a missing glyph costs the glyph and not
 * the pin.
 */
#include "sdk/api/overlays/KVTPinImage.h"

#include "Vector/strokes/kit_bundle_image.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/string_drawing.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/resources/KVTImageFunctions.h"
#include "sdk/startup/KVTServices.h"

namespace kvt_pin_image {

using platform::coregraphics::BitmapContext;
using platform::coregraphics::Rect;

// Usage events.
constexpr int32_t kGlyphWithImageEvent = 3103;
constexpr int32_t kGlyphWithTextEvent = 3104;
constexpr int32_t kBorderColorEvent = 3105;
constexpr int32_t kBackgroundColorEvent = 3106;
constexpr int32_t kGlyphWithColorEvent = 3107;

// Where the layers sit in the border's canvas, in points: the background one point in, the
// glyph's box 8 points from the top and a text's box a point above it.
constexpr double kBackgroundInset = 1;
constexpr double kGlyphTop = 8;
constexpr double kTextTop = 7;
constexpr double kTextSize = 10;

// Does nothing when no services are active or when their logger is not a KVTMapsSDKLogger, so
// glyphs and options work the same without logging.
void ReportAPIEvent(int32_t eventType) {
  std::shared_ptr<KVTServices> services = KVTServices::sharedServicesIfActive();
  if (services == nullptr) return;
  if (auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger())) {
    logger->addAPIEvent(eventType, nullptr);
  }
}

// The image in its own colours, or filled with the tint wherever it has alpha.
void DrawImage(BitmapContext& context, const KVTPinImage::ImagePtr& image,
               const KVTPinImageOptions::ColorPtr& tint, Rect rect) {
  // A glyph made from a null image ends here, leaving the pin's head empty.
  if (image == nullptr) return;
  KVTPinImage::ImagePtr drawn = tint != nullptr ? KVTTintedImage(image, tint) : image;
  // Tinting may give no image, and the bitmap is dereferenced below, so both are checked after the
  // tint is applied.
  if (drawn == nullptr || drawn->CGImage() == nullptr) return;
  // The layers share one context, so blend mode and alpha are set for each draw and do not depend
  // on what was drawn before.
  context.setBlendMode(platform::coregraphics::BlendMode::kNormal);
  context.setAlpha(1);
  context.drawImageInRect(rect, *drawn->CGImage());
}

}  // namespace kvt_pin_image

// --- KVTPinImageGlyph ---

KVTPinImageGlyph::KVTPinImageGlyph(Private, std::optional<std::string> text, ColorPtr textColor,
                                   ImagePtr image, ColorPtr glyphColor)
    : text_(std::move(text)), text_color_(std::move(textColor)), image_(std::move(image)),
      glyph_color_(std::move(glyphColor)) {}

std::shared_ptr<KVTPinImageGlyph> KVTPinImageGlyph::initWithText(std::optional<std::string> text,
                                                                 ColorPtr textColor) {
  kvt_pin_image::ReportAPIEvent(kvt_pin_image::kGlyphWithTextEvent);
  // Each factory fills its own kind of field and leaves the others null; drawPinGlyphWithOptions
  // tells the kinds apart by that.
  return std::make_shared<KVTPinImageGlyph>(Private{}, std::move(text), std::move(textColor),
                                            nullptr, nullptr);
}

std::shared_ptr<KVTPinImageGlyph> KVTPinImageGlyph::initWithImage(ImagePtr image) {
  kvt_pin_image::ReportAPIEvent(kvt_pin_image::kGlyphWithImageEvent);
  return std::make_shared<KVTPinImageGlyph>(Private{}, std::nullopt, nullptr, std::move(image),
                                            nullptr);
}

std::shared_ptr<KVTPinImageGlyph> KVTPinImageGlyph::initWithGlyphColor(ColorPtr glyphColor) {
  kvt_pin_image::ReportAPIEvent(kvt_pin_image::kGlyphWithColorEvent);
  return std::make_shared<KVTPinImageGlyph>(Private{}, std::nullopt, nullptr, nullptr,
                                            std::move(glyphColor));
}

// --- KVTPinImageOptions ---

std::shared_ptr<KVTPinImageOptions> KVTPinImageOptions::init() {
  return std::make_shared<KVTPinImageOptions>(Private{});
}

void KVTPinImageOptions::setBackgroundColor(ColorPtr color) {
  // Reported on each call, even when the colour is null or unchanged. setGlyph reports nothing,
  // since the glyph's factory has already done so.
  kvt_pin_image::ReportAPIEvent(kvt_pin_image::kBackgroundColorEvent);
  background_color_ = std::move(color);
}

void KVTPinImageOptions::setBorderColor(ColorPtr color) {
  kvt_pin_image::ReportAPIEvent(kvt_pin_image::kBorderColorEvent);
  border_color_ = std::move(color);
}

// --- KVTPinImage ---

// Each layer is kept once found; a pin drawn before the kit's resources are reachable asks again.

const KVTPinImage::ImagePtr& KVTPinImage::pinBorder() {
  // The reference returned is to this static, so it stays valid after the call. The assignment
  // below takes no lock and relies on the main thread rule.
  static ImagePtr image;
  if (image == nullptr) image = kvtcore::vector::LoadImageForName("pin_border");
  return image;
}

const KVTPinImage::ImagePtr& KVTPinImage::pinBackground() {
  static ImagePtr image;
  if (image == nullptr) image = kvtcore::vector::LoadImageForName("pin_background");
  return image;
}

const KVTPinImage::ImagePtr& KVTPinImage::pinGlyph() {
  static ImagePtr image;
  if (image == nullptr) image = kvtcore::vector::LoadImageForName("pin_glyph");
  return image;
}

std::shared_ptr<KVTPinImage> KVTPinImage::initWithImage(const ImagePtr& image) {
  // Also covers a canvas that yields no image, so pinImageWithOptions can pass its result in
  // unchecked.
  if (image == nullptr || image->CGImage() == nullptr) return nullptr;
  return std::make_shared<KVTPinImage>(Private{}, image->CGImage(), image->scale(),
                                       image->imageOrientation());
}

void KVTPinImage::drawPinBorder(platform::coregraphics::BitmapContext& context,
                                const KVTPinImageOptions* options) {
  const ImagePtr& border = pinBorder();
  if (border == nullptr) return;
  kvt_pin_image::DrawImage(context, border, options ? options->borderColor() : nullptr,
                           {{0, 0}, border->size()});
}

void KVTPinImage::drawPinBackground(platform::coregraphics::BitmapContext& context,
                                    const KVTPinImageOptions* options) {
  const ImagePtr& background = pinBackground();
  if (background == nullptr) return;
  // Drawn at its own size, not stretched to the border. A background two points narrower than the
  // border, say 24 against 26, leaves a one point rim on either side.
  kvt_pin_image::DrawImage(
      context, background, options ? options->backgroundColor() : nullptr,
      {{kvt_pin_image::kBackgroundInset, kvt_pin_image::kBackgroundInset}, background->size()});
}

// Picks what to draw in the order text, tinted default glyph, image. The two widths serve
// different boxes: pinWidth centres the image box, backgroundWidth is the width of the text box.
void KVTPinImage::drawPinGlyphWithOptions(platform::coregraphics::BitmapContext& context,
                                          const KVTPinImageOptions* options, double pinWidth,
                                          double backgroundWidth) {
  const ImagePtr& glyph_image = pinGlyph();
  // The default glyph's size sets the box for the other kinds too, so without it not even a text
  // is drawn.
  if (glyph_image == nullptr) return;
  // With a 26 point pin and a 12 point glyph the box starts at x = 26 / 2 - 12 / 2 = 7.
  const platform::coregraphics::Size glyph_size = glyph_image->size();
  // Custom images are scaled into the default glyph's box.
  const platform::coregraphics::Rect glyph_rect = {
      {pinWidth / 2 - glyph_size.width / 2, kvt_pin_image::kGlyphTop}, glyph_size};
  // Borrowed from the options, which the caller keeps alive during the call.
  const KVTPinImageGlyph* glyph = options ? options->glyph().get() : nullptr;
  if (glyph == nullptr) {
    kvt_pin_image::DrawImage(context, glyph_image, nullptr, glyph_rect);
  } else if (glyph->text().has_value() && !glyph->text()->empty()) {
    // The text is centred in a box that starts at the background's left edge and is as wide as the
    // background. With a background of 24 its middle is 1 + 24 / 2 = 13, which is also the middle
    // of a 26 point border.
    platform::uikit::TextAttributes attributes;
    attributes.font = platform::coretext::Font::createWithDescriptor(
        platform::coretext::FontDescriptor::systemFont(), kvt_pin_image::kTextSize);
    attributes.foregroundColor =
        glyph->textColor() ? glyph->textColor() : platform::uikit::Color::colorWithWhite(1, 1);
    attributes.alignment = platform::uikit::TextAlignment::kCenter;
    platform::uikit::DrawTextInRect(*glyph->text(), attributes,
                                    {{kvt_pin_image::kBackgroundInset, kvt_pin_image::kTextTop},
                                     {backgroundWidth, glyph_size.height}},
                                    &context);
  } else if (glyph->glyphColor() != nullptr) {
    kvt_pin_image::DrawImage(context, glyph_image, glyph->glyphColor(), glyph_rect);
  } else {
    // An empty text or a null glyph colour also arrives here, with a null image, and draws
    // nothing. That differs from options without a glyph, which get the default one.
    kvt_pin_image::DrawImage(context, glyph->image(), nullptr, glyph_rect);
  }
}

std::shared_ptr<KVTPinImage>
KVTPinImage::pinImageWithOptions(const std::shared_ptr<KVTPinImageOptions>& options) {
  const ImagePtr& border = pinBorder();
  const ImagePtr& background = pinBackground();
  // Only the border and background are required. The check comes before the canvas is opened
  // because the canvas takes its size and scale from the border.
  if (border == nullptr || background == nullptr) return nullptr;
  auto canvas =
      platform::uikit::GraphicsImageContext::begin(border->size(), false, border->scale());
  if (canvas == nullptr) return nullptr;
  // Later layers cover earlier ones, so the border must go first and the glyph last.
  drawPinBorder(canvas->context(), options.get());
  drawPinBackground(canvas->context(), options.get());
  drawPinGlyphWithOptions(canvas->context(), options.get(), border->size().width,
                          background->size().width);
  // Read while the canvas is still in scope, after the three layers are down.
  return initWithImage(canvas->imageFromCurrentImageContext());
}

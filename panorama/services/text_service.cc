/*
 * Draws text labels for the engine into four-byte-per-pixel bitmaps. A label is measured in
 * points, the size is turned into pixels, and the glyphs are drawn over the erase colour. Request
 * does all this before it returns, hands the image or null to the request through its container,
 * and then posts a notification on the main queue. The result is null without a font cache, for a
 * size of zero or past the cap, or when no bitmap context can be made.
 */
#include "panorama/services/text_service.h"

#include "panorama/services/font_cache.h"
#include "panorama/services/network_service.h"
#include "panorama/services/request_container.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/string_drawing.h"
#include "schemas/paint_protocol/panorama_viewer.schema.h"

#include <algorithm>
#include <cmath>

namespace geo_imagery_viewer::platform_ios {
namespace {

namespace cg = platform::coregraphics;
namespace ui = platform::uikit;

// The box a label is measured in, in points.
constexpr double kMeasureBox = 512;

// 0xAARRGGBB.
std::shared_ptr<ui::Color> ColorFromARGB(uint32_t value) {
  // For example, 0x80FF0000 gives red 255/255 = 1, green and blue 0, and alpha 128/255, about 0.5.
  const float red = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
  const float green = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
  const float blue = static_cast<float>(value & 0xFF) / 255.0f;
  const float alpha = static_cast<float>(value >> 24) / 255.0f;
  return ui::Color::colorWithRed(red, green, blue, alpha);
}

}  // namespace

// Points are rounded up before scaling: 10.2 points at scale 2 become 11 and then 22 pixels, not
// 21. A side that is not finite or not positive gives 0. One past the cap gives cap + 1, which the
// caller's comparison still refuses.
TextImageSize TextImagePixelSize(cg::Size measured, double scale) {
  auto side = [scale](double points) {
    const double pixels = scale * std::ceil(points);
    // Anything past the cap is refused later; clamping first keeps the conversion defined.
    return std::isfinite(pixels) && pixels > 0
               ? static_cast<int>(std::min(pixels, double{kMaxTextImageSide} + 1))
               : 0;
  };
  return {side(measured.width), side(measured.height)};
}

std::unique_ptr<api::Image> RenderTextImage(const api::Text& text, IVFontCache& fonts,
                                            double scale) {
  ui::TextAttributes attributes;
  attributes.font = fonts.fontForTextRequest(text);
  attributes.alignment = ui::TextAlignment::kCenter;
  attributes.foregroundColor = ColorFromARGB(text.fill_color());
  // Negative: the glyphs are filled and outlined.
  attributes.strokeWidth = -text.outline_width();
  attributes.strokeColor = ColorFromARGB(text.stroke_color());
  cg::Size measured = ui::BoundingSizeOfText(text.text(), attributes);
  // The clamped size serves both the bitmap and the drawing rectangle below, so the two agree. At
  // scale 2 no side can pass 1024 pixels.
  measured.width = std::min(measured.width, kMeasureBox);
  measured.height = std::min(measured.height, kMeasureBox);
  const TextImageSize size = TextImagePixelSize(measured, scale);
  if (size.width == 0 || size.height == 0 || size.width > kMaxTextImageSide ||
      size.height > kMaxTextImageSide) {
    return nullptr;
  }
  const bool srgb = text.preferred_color_space() == api::ColorSpaceSrgb;
  auto image = std::make_unique<api::Image>();
  image->width = size.width;
  image->height = size.height;
  image->format = 0;
  image->color_space = srgb ? 2 : 1;
  // The buffer must have its full size before the context takes its pointer, and must not be
  // resized while the context draws. An image of 100 by 20 needs 8000 bytes in rows of 400. The
  // cast makes the product size_t, so it cannot overflow int.
  image->pixels.assign(static_cast<size_t>(size.width) * size.height * 4, 0);
  // Both colour spaces hold the same bytes here; only the image's label differs. The default
  // byte order keeps R, G, B, A in memory order, as the engine reads them.
  std::unique_ptr<cg::BitmapContext> context = cg::BitmapContext::create(
      image->pixels.data(), size.width, size.height, 8, static_cast<size_t>(size.width) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  if (context == nullptr) return nullptr;
  // Copy mode puts the erase colour down as it is, alpha included. Normal mode has to be back
  // before the text, whose soft edges blend into that colour.
  context->setBlendMode(cg::BlendMode::kCopy);
  // This rectangle is in pixels, so the fill comes before the scaling; the text rectangle is in
  // points and comes after it.
  context->fillRect({{0, 0}, {double(size.width), double(size.height)}},
                    *ColorFromARGB(text.erase_color())->CGColor());
  context->setBlendMode(cg::BlendMode::kNormal);
  // Points with the origin at the top left, as the context's rows run.
  context->scaleCTM(scale, scale);
  ui::DrawTextInRect(text.text(), attributes, {{0, 0}, measured}, context.get());
  return image;
}

IVIOSTextService::IVIOSTextService(std::shared_ptr<IVFontCache> font_cache)
    : font_cache_(std::move(font_cache)) {}

void IVIOSTextService::Request(api::Request<api::Text, api::Image>* request) {
  {
    api::RequestContainer<api::Text, api::Image> container(request);
    // Works on a copy, so the request's mutex is not held while the text is drawn. If the engine
    // withdraws the request meanwhile, OnComplete destroys the image.
    const api::Text text = container.RawRequest();
    container.OnComplete(font_cache_ != nullptr
                             ? RenderTextImage(text, *font_cache_, ui::Screen::mainScreen().scale())
                             : nullptr);
  }
  // Posted after the container has detached, and also when the result was null.
  platform::dispatch::Queue::main()->async([] {
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kJetloNetworkLoadNotification);
  });
}

// Request has already finished its work when it returns, so nothing is left to stop.
void IVIOSTextService::Cancel(const api::Text&) {}

}  // namespace geo_imagery_viewer::platform_ios

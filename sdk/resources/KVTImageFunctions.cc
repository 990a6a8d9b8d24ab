/*
 * Looks up images by name and makes redrawn, tinted and light/dark paired copies of them. Drawing
 * ends in one of two functions, one copying and one tinting; both get their context from
 * BeginContext and read the finished image back from it. The dynamic variants run the tinting path
 * once for each appearance they need and hand the two results to KVTDynamicImage for pairing. A
 * null image or a failed context comes back as null.
 */
#include "sdk/resources/KVTImageFunctions.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "sdk/colors/KVTColorFunctions.h"
#include "ui/kits/viewkit/light_dark_images.h"

namespace {

using platform::coregraphics::BlendMode;
using platform::coregraphics::InterpolationQuality;
using platform::uikit::GraphicsImageContext;
using platform::uikit::Image;

// A context of the size at the image's scale, set up for smooth redrawing, or null.
std::unique_ptr<GraphicsImageContext> BeginContext(const Image& image, double width,
                                                   double height) {
  if (width == 0 || height == 0) return nullptr;
  // The size is in points, so 3 x 3 points at scale 2 give a bitmap 6 pixels wide. The false asks
  // for a context that is not opaque, which keeps the clear parts of an image clear.
  auto context = GraphicsImageContext::begin({width, height}, false, image.scale());
  if (context == nullptr) return nullptr;
  context->context().setShouldAntialias(true);
  context->context().setInterpolationQuality(InterpolationQuality::kHigh);
  return context;
}

}  // namespace

KVTImagePtr KVTImageNamed(std::string_view name) {
  // The kit links into the host's program, so the bundle of its own classes is the main
  // bundle too; the order still lets a host image win once the kit ships apart.
  static const auto kMainBundle = platform::foundation::Bundle::mainBundle();
  static const auto kKitBundle = platform::foundation::Bundle::mainBundle();
  if (auto image = Image::imageNamed(name, kMainBundle, nullptr)) return image;
  return Image::imageNamed(name, kKitBundle, nullptr);
}

KVTImagePtr KVTImageWithSize(const KVTImagePtr& image, double width, double height) {
  if (image == nullptr) return nullptr;
  auto context = BeginContext(*image, width, height);
  if (context == nullptr) return nullptr;
  // Copy mode writes the image's pixels, alpha included, over what the context holds instead of
  // blending them in.
  context->context().setBlendMode(BlendMode::kCopy);
  context->context().setAlpha(1);
  context->context().drawImageInRect({{0, 0}, {width, height}}, *image->CGImage());
  return context->imageFromCurrentImageContext();
}

KVTImagePtr KVTTintedImageWithSize(const KVTImagePtr& image, const KVTColorPtr& tint, double width,
                                   double height) {
  if (image == nullptr) return nullptr;
  auto context = BeginContext(*image, width, height);
  if (context == nullptr) return nullptr;
  context->context().setBlendMode(BlendMode::kNormal);
  context->context().drawImageInRect({{0, 0}, {width, height}}, *image->CGImage());
  if (tint != nullptr) {
    // Source-in keeps the fill only in proportion to the alpha already drawn, so the image has to
    // be drawn first: it serves as the mask. With an opaque tint, a pixel of alpha 0.5 ends up as
    // the tint at alpha 0.5, and a clear pixel stays clear.
    context->context().setBlendMode(BlendMode::kSourceIn);
    context->context().fillRect({{0, 0}, {width, height}}, *tint->CGColor());
  }
  return context->imageFromCurrentImageContext();
}

KVTImagePtr KVTTintedImage(const KVTImagePtr& image, const KVTColorPtr& tint) {
  if (image == nullptr) return nullptr;
  const auto size = image->size();
  return tint != nullptr ? KVTTintedImageWithSize(image, tint, size.width, size.height)
                         : KVTImageWithSize(image, size.width, size.height);
}

KVTImagePtr KVTDynamicTintedImageWithSize(const KVTImagePtr& image, const KVTColorPtr& tint,
                                          double width, double height) {
  if (width == 0 || height == 0) return nullptr;
  auto light = KVTTintedImageWithSize(image, ZJCSLightModeColor(tint), width, height);
  // A fixed tint would give two equal drawings, so the light one is returned unpaired.
  if (!KVTColorIsDynamic(tint)) return light;
  auto dark = KVTTintedImageWithSize(image, ZJCSDarkModeColor(tint), width, height);
  return KVTDynamicImage(light, dark);
}

KVTImagePtr KVTDynamicTintedImage(const KVTImagePtr& image, const KVTColorPtr& tint) {
  if (image == nullptr) return nullptr;
  const auto size = image->size();
  return tint != nullptr ? KVTDynamicTintedImageWithSize(image, tint, size.width, size.height)
                         : KVTImageWithSize(image, size.width, size.height);
}

KVTImagePtr KVTDynamicImage(const KVTImagePtr& light, const KVTImagePtr& dark) {
  if (light == nullptr || dark == nullptr) return nullptr;
  // Compares pointers, not pixels: two separately drawn images that look alike are still paired.
  if (light == dark) return light;
  auto configured_light = KVTx_ZJCSConfiguredLightModeImage(light);
  auto configured_dark = KVTx_ZJCSConfiguredDarkModeImage(dark);
  // Both configurations must succeed before anything is registered, so a failure leaves no
  // half-made pair.
  if (configured_light == nullptr || configured_dark == nullptr) return light;
  KVTx_ZJCSRegisterLightAndDarkModeImages(configured_light, configured_dark);
  return configured_light;
}

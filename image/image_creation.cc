/*
 * Turns encoded bytes into images and cuts transparent holes into existing ones. Compact JPEG
 * bytes are first rebuilt into an ordinary JPEG stream, other bytes pass through untouched, and an
 * image source then decodes the first image in them. The error result covers the rebuilding step
 * alone, so a failed decode shows just as null. The hole is cut separately for the light and the
 * dark variant, and the two results are joined into one dynamic image.
 */
#include "image/image_creation.h"

#include "image/compact_jpeg.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/image_source.h"
#include "platform/foundation/data.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_asset.h"
#include "platform/uikit/trait_collection.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/resources/KVTImageFunctions.h"

using platform::foundation::Data;
using platform::foundation::Error;

std::shared_ptr<const platform::coregraphics::Image>
KVTCreateCGImageWithData(const std::shared_ptr<const Data>& data, std::optional<Error>* error) {
  return KVTCreateCGImageWithData(data, error, platform::coregraphics::kMaxImageSourceSide);
}

std::shared_ptr<const platform::coregraphics::Image>
KVTCreateCGImageWithData(const std::shared_ptr<const Data>& data, std::optional<Error>* error,
                         int max_side) {
  std::shared_ptr<const Data> provider;
  std::optional<Error> provider_error;
  // Null data takes the other branch and leaves `provider` null with no error set, which is why
  // the report below has a "(null)" text to fall back on.
  if (data != nullptr && IsCompactJPEG(data->bytes(), data->length())) {
    provider = CreateCompactJPEGDataProvider(data, &provider_error);
  } else {
    provider = data;
  }
  if (provider == nullptr) {
    KVTReportErrorInternal(
        false, __func__, __FILE__, __LINE__, nullptr, "Failed to decode icon data, error: %@",
        provider_error ? provider_error->localizedDescription() : std::string("(null)"));
  }
  // Stored after the report, which still reads the error, and before the first return, so a
  // caller's old error is overwritten on success and failure alike.
  if (error != nullptr) *error = std::move(provider_error);
  if (provider == nullptr) return nullptr;
  const std::shared_ptr<platform::coregraphics::ImageSource> source =
      platform::coregraphics::ImageSource::createWithDataProvider(std::move(provider));
  if (source == nullptr) return nullptr;
  return source->createImageAtIndex(0, max_side);
}

std::shared_ptr<platform::uikit::Image>
KVTCreateUIImageWithData(const std::shared_ptr<const Data>& data, double scale) {
  // The error is dropped here, so a caller learns of a failure just from the null result. A 4 x 6
  // pixel image at scale 2 measures 2 x 3 points.
  return platform::uikit::Image::imageWithCGImage(KVTCreateCGImageWithData(data, nullptr), scale,
                                                  platform::uikit::ImageOrientation::kUp);
}

namespace {

std::shared_ptr<platform::uikit::Image>
RedrawWithClearedRoundedRect(const std::shared_ptr<platform::uikit::Image>& variant,
                             platform::coregraphics::Rect rect, double corner_radius) {
  if (variant == nullptr || variant->CGImage() == nullptr) return nullptr;
  const platform::coregraphics::Size size = variant->size();
  // Scale 0: the main screen's.
  std::unique_ptr<platform::uikit::GraphicsImageContext> renderer =
      platform::uikit::GraphicsImageContext::begin(size, false, 0);
  if (renderer == nullptr) return nullptr;
  platform::coregraphics::BitmapContext& context = renderer->context();
  const platform::coregraphics::Rect bounds{{0, 0}, size};
  // Full alpha and normal blending make the redraw a plain copy of the variant, its own
  // transparency included.
  context.setBlendMode(platform::coregraphics::BlendMode::kNormal);
  context.setAlpha(1);
  context.drawImageInRect(bounds, *variant->CGImage());
  // The clip must come after the drawing, or the image would appear only inside the hole. Clearing
  // the whole bounds then touches just the pixels within the clip.
  context.clipToRoundedRect(rect, corner_radius);
  context.clearRect(bounds);
  return renderer->imageFromCurrentImageContext();
}

}  // namespace

std::shared_ptr<platform::uikit::Image>
KVTImageWithClearedRoundedRect(const std::shared_ptr<platform::uikit::Image>& image,
                               platform::coregraphics::Rect rect, double corner_radius) {
  using platform::uikit::TraitCollection;
  using platform::uikit::UserInterfaceStyle;
  if (image == nullptr) return nullptr;
  // Built once, on the first call with an image; C++ makes the initialization of function-local
  // statics thread-safe.
  static const std::shared_ptr<const TraitCollection> light =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight);
  static const std::shared_ptr<const TraitCollection> dark =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  const std::shared_ptr<platform::uikit::ImageAsset> asset = image->imageAsset();
  return KVTDynamicImage(
      RedrawWithClearedRoundedRect(asset->imageWithTraitCollection(*light), rect, corner_radius),
      RedrawWithClearedRoundedRect(asset->imageWithTraitCollection(*dark), rect, corner_radius));
}

#include "ui/kits/viewkit/light_dark_images.h"

#include "platform/uikit/image.h"
#include "platform/uikit/image_asset.h"
#include "platform/uikit/trait_collection.h"

namespace {

using platform::uikit::Image;
using platform::uikit::ImageConfiguration;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

// The key of the pair marker; its address is what matters.
const char kPairMarkerKey = 0;

// What a pair's two images share: an object with no content.
struct PairMarker {};

constexpr int64_t kStyleDark = 2;

// The variant the image's asset holds for the style, or the image itself.
std::shared_ptr<Image> VariantForStyle(const std::shared_ptr<Image>& image, int64_t style) {
  if (image == nullptr) return nullptr;
  auto variant = image->imageAsset()->registeredImageWithTraitCollection(
      *ZJCSImageTraitCollectionWithUserInterfaceStyle(style));
  return variant != nullptr ? variant : image;
}

std::shared_ptr<Image> Configured(const std::shared_ptr<Image>& image, int64_t style) {
  if (image == nullptr) return nullptr;
  if (ZJCSImageHasAssociatedImageIdentifier(*image)) return image;
  return image->imageWithConfiguration(ImageConfigurationForUserInterfaceStyle(*image, style));
}

}  // namespace

std::shared_ptr<const TraitCollection>
ZJCSImageTraitCollectionWithUserInterfaceStyle(int64_t style) {
  const UserInterfaceStyle mapped =
      style == kStyleDark ? UserInterfaceStyle::kDark : UserInterfaceStyle::kLight;
  return TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithUserInterfaceStyle(mapped),
       TraitCollection::traitCollectionWithDisplayScale(
           TraitCollection::currentTraitCollection()->displayScale())});
}

std::shared_ptr<Image> KVTx_ZJCSLightModeImage(const std::shared_ptr<Image>& image) {
  return VariantForStyle(image, 1);
}

std::shared_ptr<Image> KVTx_ZJCSDarkModeImage(const std::shared_ptr<Image>& image) {
  return VariantForStyle(image, kStyleDark);
}

std::shared_ptr<Image> ZJCSImageStyledForTraitCollection(const std::shared_ptr<Image>& image,
                                                         const TraitCollection& traits) {
  return traits.userInterfaceStyle() == UserInterfaceStyle::kDark ? KVTx_ZJCSDarkModeImage(image)
                                                                  : KVTx_ZJCSLightModeImage(image);
}

void KVTx_ZJCSRegisterLightAndDarkModeImages(const std::shared_ptr<Image>& light,
                                             const std::shared_ptr<Image>& dark) {
  if (light == nullptr || dark == nullptr) return;
  if (ZJCSImageHasAssociatedImageIdentifier(*light) ||
      ZJCSImageHasAssociatedImageIdentifier(*dark)) {
    return;
  }
  auto marker = std::make_shared<PairMarker>();
  light->setAssociatedObject(&kPairMarkerKey, marker);
  dark->setAssociatedObject(&kPairMarkerKey, marker);
  light->imageAsset()->registerImage(dark,
                                     ZJCSImageTraitCollectionWithUserInterfaceStyle(kStyleDark));
}

std::shared_ptr<Image> KVTx_ZJCSConfiguredLightModeImage(const std::shared_ptr<Image>& image) {
  return Configured(image, 1);
}

std::shared_ptr<Image> KVTx_ZJCSConfiguredDarkModeImage(const std::shared_ptr<Image>& image) {
  return Configured(image, kStyleDark);
}

bool ZJCSImageHasAssociatedImageIdentifier(const Image& image) {
  return image.associatedObject(&kPairMarkerKey) != nullptr;
}

std::shared_ptr<const ImageConfiguration>
ImageConfigurationForUserInterfaceStyle(const Image& image, int64_t style) {
  return image.configuration()->configurationWithTraitCollectionApplied(
      ZJCSImageTraitCollectionWithUserInterfaceStyle(style));
}

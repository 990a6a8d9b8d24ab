#pragma once

// Light and dark appearances of images, and pairs of a light and a dark image joined into one
// image that follows the interface style: the dark image is registered in the light image's
// asset for the dark style, and both carry one shared pair marker, so that neither joins
// another pair. Styles are the platform's numbers: 2 is dark; 0 (unspecified), 1 and anything
// else are light.
//
// Thread safety: every function may be called from any thread (images lock their assets and
// associations); registering the same images from two threads at once may mark them twice.

#include <cstdint>
#include <memory>

namespace platform::uikit {
class Image;
class ImageConfiguration;
class TraitCollection;
}  // namespace platform::uikit

// A trait collection with the style and the display scale of the current trait collection.
std::shared_ptr<const platform::uikit::TraitCollection>
ZJCSImageTraitCollectionWithUserInterfaceStyle(int64_t style);

// The image's variant for the light (dark) style, or the image itself.
std::shared_ptr<platform::uikit::Image>
KVTx_ZJCSLightModeImage(const std::shared_ptr<platform::uikit::Image>& image);
std::shared_ptr<platform::uikit::Image>
KVTx_ZJCSDarkModeImage(const std::shared_ptr<platform::uikit::Image>& image);
// The dark variant when the traits are dark, else the light variant.
std::shared_ptr<platform::uikit::Image>
ZJCSImageStyledForTraitCollection(const std::shared_ptr<platform::uikit::Image>& image,
                                  const platform::uikit::TraitCollection& traits);

// Joins the pair unless either is missing or already part of a pair.
void KVTx_ZJCSRegisterLightAndDarkModeImages(const std::shared_ptr<platform::uikit::Image>& light,
                                             const std::shared_ptr<platform::uikit::Image>& dark);
// The image itself when it is part of a pair, else the image configured for the style.
std::shared_ptr<platform::uikit::Image>
KVTx_ZJCSConfiguredLightModeImage(const std::shared_ptr<platform::uikit::Image>& image);
std::shared_ptr<platform::uikit::Image>
KVTx_ZJCSConfiguredDarkModeImage(const std::shared_ptr<platform::uikit::Image>& image);
bool ZJCSImageHasAssociatedImageIdentifier(const platform::uikit::Image& image);
// The image's configuration with the style's trait collection applied.
std::shared_ptr<const platform::uikit::ImageConfiguration>
ImageConfigurationForUserInterfaceStyle(const platform::uikit::Image& image, int64_t style);

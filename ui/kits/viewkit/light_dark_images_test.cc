#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_asset.h"
#include "platform/uikit/trait_collection.h"
#include "ui/kits/viewkit/light_dark_images.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using platform::uikit::Image;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

std::shared_ptr<Image> NewImage() {
  return Image::imageWithCGImage(platform::coregraphics::Image::create(
      1, 1, 8, 8, 1, platform::coregraphics::ColorSpace::deviceGray(), 0,
      platform::foundation::Data::create(std::string(1, '\x7f'))));
}

}  // namespace

TEST_CASE("styles other than dark are light") {
  struct Case {
    int64_t style;
    UserInterfaceStyle expected;
  };
  for (const Case& c : {Case{0, UserInterfaceStyle::kLight}, Case{1, UserInterfaceStyle::kLight},
                        Case{2, UserInterfaceStyle::kDark}, Case{3, UserInterfaceStyle::kLight}}) {
    CAPTURE(c.style);
    CHECK(ZJCSImageTraitCollectionWithUserInterfaceStyle(c.style)->userInterfaceStyle() ==
          c.expected);
  }
  CHECK(ZJCSImageTraitCollectionWithUserInterfaceStyle(2)->displayScale() ==
        TraitCollection::currentTraitCollection()->displayScale());
}

TEST_CASE("a registered pair draws the dark image in dark traits and joins no other pair") {
  auto light = KVTx_ZJCSConfiguredLightModeImage(NewImage());
  auto dark = KVTx_ZJCSConfiguredDarkModeImage(NewImage());
  CHECK(light->configuration()->traitCollection()->userInterfaceStyle() ==
        UserInterfaceStyle::kLight);
  CHECK(dark->configuration()->traitCollection()->userInterfaceStyle() ==
        UserInterfaceStyle::kDark);
  KVTx_ZJCSRegisterLightAndDarkModeImages(light, dark);
  CHECK(ZJCSImageHasAssociatedImageIdentifier(*light));
  CHECK(ZJCSImageHasAssociatedImageIdentifier(*dark));

  const auto dark_traits =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  CHECK(light->imageAsset()->imageWithTraitCollection(*dark_traits) == dark);
  CHECK(ZJCSImageStyledForTraitCollection(light, *dark_traits) == dark);
  CHECK(ZJCSImageStyledForTraitCollection(light, *TraitCollection::traitCollection()) == light);
  CHECK(KVTx_ZJCSDarkModeImage(light) == dark);
  // A member of a pair is its own configured variant, for either style.
  CHECK(KVTx_ZJCSConfiguredDarkModeImage(light) == light);

  // The light image of a pair joins no other.
  auto other_dark = NewImage();
  KVTx_ZJCSRegisterLightAndDarkModeImages(light, other_dark);
  CHECK_FALSE(ZJCSImageHasAssociatedImageIdentifier(*other_dark));
  CHECK(light->imageAsset()->imageWithTraitCollection(*dark_traits) == dark);
  KVTx_ZJCSRegisterLightAndDarkModeImages(nullptr, other_dark);
  CHECK_FALSE(ZJCSImageHasAssociatedImageIdentifier(*other_dark));
}

TEST_CASE("an image without a variant for a style is its own variant") {
  auto image = NewImage();
  CHECK(KVTx_ZJCSLightModeImage(image) == image);
  CHECK(KVTx_ZJCSDarkModeImage(image) == image);
  CHECK(KVTx_ZJCSLightModeImage(nullptr) == nullptr);
}

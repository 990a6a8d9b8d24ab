/*
 * Captures a screen's scale, size and CarPlay state in an object, and converts scales into the
 * small integers used in requests. The object's methods and the main-screen functions share the
 * same ForScreenScale conversions, so a threshold changed there affects both. Main-screen scale
 * and size are read once and kept for the life of the process. Helpers for dynamic text, colour
 * resolution and dark mode complete it.
 */
#include "sdk/device/KVTScreenInfo.h"

#include <cmath>

constinit const platform::foundation::ObjectClass KVTScreenInfo::kClass{
    "KVTScreenInfo", &platform::foundation::Object::kClass};

// Copies the values at the time of the call; later changes to the screen are not followed.
std::shared_ptr<KVTScreenInfo>
KVTScreenInfo::initWithUIScreen(const platform::uikit::Screen& screen) {
  auto info = std::make_shared<KVTScreenInfo>();
  info->scale_ = screen.scale();
  info->nativeScale_ = info->scale_;
  info->logicalSize_ = screen.bounds();
  // A fixed value, not asked of the screen.
  info->maximumFramesPerSecond_ = 60;
  const bool carPlay = screen.traitCollection()->userInterfaceIdiom() ==
                       platform::uikit::UserInterfaceIdiom::kCarPlay;
  info->isCarPlayScreen_ = carPlay;
  info->cameraPixelScale_ = carPlay ? kKVTCarPlayCameraPixelScale : 1.0;
  return info;
}

int32_t KVTScreenInfo::clientPropertiesScreenPixelDensity() const {
  return KVTClientPropertiesScreenPixelDensityForScreenScale(scale_);
}

int32_t KVTScreenInfo::clientInformationIOSScreenScale() const {
  return KVTClientInformationIosScreenScaleForScreenScale(scale_);
}

int32_t KVTScreenInfo::mapTileRequestTextSize() const {
  return KVTMapTileRequestTextSizeForScreenScale(scale_);
}

double KVTMainScreenScale() {
  static const double scale = platform::uikit::Screen::mainScreen().scale();
  return scale;
}

platform::uikit::ScreenSize KVTMainScreenLogicalSize() {
  static const platform::uikit::ScreenSize size = platform::uikit::Screen::mainScreen().bounds();
  return size;
}

// Multiplies each side by the scale: 390 by 844 at scale 3 gives 1170 by 2532.
platform::uikit::ScreenSize KVTMainScreenPixelSize() {
  const platform::uikit::ScreenSize logical = KVTMainScreenLogicalSize();
  return {logical.width * KVTMainScreenScale(), logical.height * KVTMainScreenScale()};
}

// Two steps only: scales 2 and 3 both give 4, and everything below 2 gives 1.
int32_t KVTClientPropertiesScreenPixelDensityForScreenScale(double scale) {
  return scale >= 2 ? 4 : 1;
}

// Fractional scales fall to the step below, so 2.6 gives 2 and 1.5 gives 1.
int32_t KVTClientInformationIosScreenScaleForScreenScale(double scale) {
  if (scale >= 3) return 3;
  return scale >= 2 ? 2 : 1;
}

int32_t KVTMapTileRequestTextSizeForScreenScale(double scale) {
  return scale >= 2 ? 3 : 1;
}

int32_t KVTClientPropertiesMainScreenPixelDensity() {
  return KVTClientPropertiesScreenPixelDensityForScreenScale(KVTMainScreenScale());
}

int32_t KVTClientInformationIosMainScreenScale() {
  return KVTClientInformationIosScreenScaleForScreenScale(KVTMainScreenScale());
}

int32_t KVTMapTileRequestTextSize() {
  return KVTMapTileRequestTextSizeForScreenScale(KVTMainScreenScale());
}

bool KVTShouldEnableDynamicText(float cameraPixelScale) {
  const double difference =
      std::fabs(static_cast<double>(cameraPixelScale) - kKVTCarPlayCameraPixelScale);
  // True unless the scale matches the CarPlay one to within 2^-52, the spacing of doubles just
  // above 1. Written as a negated "less than", it also gives true for NaN, where "greater or
  // equal" would give false.
  return !(difference < 0x1p-52);
}

std::shared_ptr<const platform::coregraphics::Color>
KVTResolveColor(const std::shared_ptr<const platform::uikit::Color>& color,
                const platform::uikit::TraitEnvironment* view) {
  if (color == nullptr) return nullptr;
  std::shared_ptr<const platform::uikit::TraitCollection> traits =
      view != nullptr ? view->traitCollection() : nullptr;
  // Reached without a view and also when the view has no traits, so the colour is resolved against
  // the current traits instead of a null collection.
  if (traits == nullptr) traits = platform::uikit::TraitCollection::currentTraitCollection();
  return color->resolvedColorWithTraitCollection(*traits)->CGColor();
}

// Missing traits count as not dark.
bool KVTIsDarkMode(const platform::uikit::TraitCollection* traits) {
  return traits != nullptr &&
         traits->userInterfaceStyle() == platform::uikit::UserInterfaceStyle::kDark;
}

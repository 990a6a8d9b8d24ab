#pragma once

// The screen values the kit puts on its requests: a snapshot of one screen (`KVTScreenInfo`,
// for the main screen or another such as a car display) and process-wide functions of the
// main screen, whose scale and size are read once and kept for the life of the process.
//
// Request codes from a screen scale s: client-properties pixel density 4 when s >= 2, else 1;
// client-information scale 3 when s >= 3, 2 when s >= 2, else 1; map-tile text size 3 when
// s >= 2, else 1.
//
// Threads: any; the snapshot's car flag is set by its owner.

#include "platform/coregraphics/color.h"
#include "platform/foundation/object.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/trait_collection.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The single-precision 0.6 widened: the camera pixel scale of a car display.
inline constexpr double kKVTCarPlayCameraPixelScale = 0.6000000238418579;

class KVTScreenInfo final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // A car display is a screen whose traits have the car idiom. The screen stand-in knows no
  // native scale or frame rate of its own: its scale and 60 frames per second.
  static std::shared_ptr<KVTScreenInfo> initWithUIScreen(const platform::uikit::Screen& screen);

  bool isCarPlayScreen() const { return isCarPlayScreen_; }
  void setIsCarPlayScreen(bool carPlay) { isCarPlayScreen_ = carPlay; }
  double scale() const { return scale_; }
  double nativeScale() const { return nativeScale_; }
  double cameraPixelScale() const { return cameraPixelScale_; }
  int64_t maximumFramesPerSecond() const { return maximumFramesPerSecond_; }
  platform::uikit::ScreenSize logicalSize() const { return logicalSize_; }

  int32_t clientPropertiesScreenPixelDensity() const;
  int32_t clientInformationIOSScreenScale() const;
  int32_t mapTileRequestTextSize() const;

 private:
  std::atomic<bool> isCarPlayScreen_{false};
  double scale_ = 1;
  double nativeScale_ = 1;
  double cameraPixelScale_ = 1;
  int64_t maximumFramesPerSecond_ = 60;
  platform::uikit::ScreenSize logicalSize_;
};

double KVTMainScreenScale();
platform::uikit::ScreenSize KVTMainScreenLogicalSize();
platform::uikit::ScreenSize KVTMainScreenPixelSize();
int32_t KVTClientPropertiesScreenPixelDensityForScreenScale(double scale);
int32_t KVTClientInformationIosScreenScaleForScreenScale(double scale);
int32_t KVTMapTileRequestTextSizeForScreenScale(double scale);
int32_t KVTClientPropertiesMainScreenPixelDensity();
int32_t KVTClientInformationIosMainScreenScale();
int32_t KVTMapTileRequestTextSize();
// NO exactly for a car display's camera pixel scale (the value widened within 2^-52 of
// 0.6000000238418579); YES otherwise, NaN included.
bool KVTShouldEnableDynamicText(float cameraPixelScale);

// The colour as drawn in the view: resolved against the view's trait collection (the calling
// thread's current one when the view is null or has none). Null for a null colour.
std::shared_ptr<const platform::coregraphics::Color>
KVTResolveColor(const std::shared_ptr<const platform::uikit::Color>& color,
                const platform::uikit::TraitEnvironment* view);
// YES when the collection's interface style is dark; NO for null.
bool KVTIsDarkMode(const platform::uikit::TraitCollection* traits);

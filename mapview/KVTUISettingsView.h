#pragma once

// KVTUISettingsView: the transparent panel over the map that carries the on-map controls: the
// compass (top trailing), the floor picker (above the my-location button), the my-location
// button (bottom trailing), the logo (bottom leading) and, on the pad idiom, the attribution
// text (bottom trailing, flush with the bottom edge). The map's UI settings object makes it, is
// its delegate, sets its switches and feeds it the camera bearing, the focused building and the
// attribution strings; the panel decides appearance, layout and visibility animations, and
// hands the buttons' taps back through its delegate. Touches on its empty area reach the map.
//
// The compass and the my-location button count as shown while they take touches: they fade in
// over 0.15 s, and fade out over 0.15 s, the compass 2 s after the bearing came back to north.
//
// Threads: main thread only, like every view.

#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/resources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTCopyrightOverlay;
class KVTFloorPickerViewController;
class KVTIndoorBuilding;
class KVTIndoorLevel;
class KVTIndoorState;
class KVTSimpleCompassButtonImpl;
class KVTx_VKCFloatingButton;
namespace platform::uikit {
class Button;
class Color;
class Image;
}  // namespace platform::uikit

// Accessibility identifiers host UI automation finds the buttons by.
inline constexpr char kKVTAccessibilityCompass[] = "compass";
inline constexpr char kKVTAccessibilityMyLocation[] = "my_location";

// A resource loader for the view kit that supplies no images: the controls bring their own.
class KVTWDZStubResourceLoader : public WDZResourceLoader {
 public:
  std::shared_ptr<platform::uikit::Image> imageWithName(std::string_view name) override {
    (void)name;
    return nullptr;
  }
};

class KVTUISettingsViewDelegate {
 public:
  virtual ~KVTUISettingsViewDelegate() = default;
  virtual void didTapLogoButton() = 0;
  virtual void didTapCompassButton() = 0;
  virtual void didTapMyLocationButton() = 0;
  // The controls on show moved, came or went: controlFrames() may answer otherwise.
  virtual void controlFramesDidChange() {}
};

class KVTUISettingsView : public platform::uikit::View {
 public:
  using Rect = platform::uikit::Rect;
  using Strings = std::optional<std::vector<std::string>>;
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  static constexpr double kFadeDuration = 0.15;
  static constexpr double kHideDelay = 2.0;

  // With the attribution text when the device needs full copyrights (the pad idiom).
  static std::shared_ptr<KVTUISettingsView> init();
  static std::shared_ptr<KVTUISettingsView> initWithFullCopyrights(bool fullCopyrights);
  explicit KVTUISettingsView(const Rect& frame);
  ~KVTUISettingsView() override;

  std::shared_ptr<KVTUISettingsViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTUISettingsViewDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Switches. Turning the floor picker off clears it.
  bool indoorPicker() const { return indoorPicker_; }
  void setIndoorPicker(bool enabled);
  bool orbanoLogoButton() const { return orbanoLogoButton_; }
  void setOrbanoLogoButton(bool shown);
  bool compassButton() const { return compassButton_; }
  void setCompassButton(bool enabled);
  bool compassButtonHiddenWhenNorth() const { return compassButtonHiddenWhenNorth_; }
  void setCompassButtonHiddenWhenNorth(bool hidden);
  bool myLocationButton() const { return myLocationButton_; }
  void setMyLocationButton(bool enabled);
  bool copyrightTextHidden() const { return copyrightTextHidden_; }
  void setCopyrightTextHidden(bool hidden);
  bool lightTextOnDarkBackground() const { return lightTextOnDarkBackground_; }
  void setLightTextOnDarkBackground(bool light);
  // The part of the panel below the compass, recomputed at each layout.
  Rect safeViewport() const { return safeViewport_; }
  void setSafeViewport(const Rect& viewport) { safeViewport_ = viewport; }

  // Where the controls on show lie, in the panel's coordinates: the compass and the my-location
  // button while they take touches, the floor picker while the panel holds one, the logo and
  // the attribution text unless hidden. The map keeps its labels clear of them.
  std::vector<Rect> controlFrames() const;

  // The camera bearing in radians.
  void updateBearing(double radians);
  double bearing() const { return bearing_; }

  // Shows a floor picker for the building (nothing while the picker is off).
  void updateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                             std::shared_ptr<KVTIndoorLevel> activeLevel,
                             std::shared_ptr<KVTIndoorState> indoorState);
  // Fades the picker out and then drops it.
  void clearIndoorPicker();
  // The building and starting level of the picker on show; null without one or while it fades.
  std::shared_ptr<KVTIndoorBuilding> floorPickerBuilding() const;
  std::shared_ptr<KVTIndoorLevel> floorPickerLevel() const;
  const std::shared_ptr<KVTFloorPickerViewController>& floorPicker() const { return floorPicker_; }

  // The attribution strings go on to the attribution text; they are also kept as given.
  void updateVisibleCopyrights(Strings copyrights, Strings imageryCopyrights,
                               int32_t copyrightYear);
  const Strings& visibleCopyrights() const { return copyrights_; }
  const Strings& imageryCopyrights() const { return imageryCopyrights_; }
  int32_t copyrightYear() const { return copyrightYear_; }

  const std::shared_ptr<platform::uikit::Button>& logo() const { return logo_; }
  // Null unless the device needs full copyrights.
  const std::shared_ptr<KVTCopyrightOverlay>& copyright() const { return copyright_; }
  const std::shared_ptr<KVTSimpleCompassButtonImpl>& compass() const { return compass_; }
  const std::shared_ptr<KVTx_VKCFloatingButton>& location() const { return location_; }
  const std::shared_ptr<platform::uikit::View>& floorPickerHolder() const {
    return floorPickerHolder_;
  }

  void layoutSubviews() override;
  std::shared_ptr<platform::uikit::View> hitTest(platform::uikit::Point point) override;

  // The images and colours the controls share, made once.
  static ImagePtr locationImage();
  static ImagePtr floorPickerBackground();
  static ImagePtr cardBackgroundForPosition(uint64_t position);
  // The colour where the image is opaque.
  static ImagePtr tintImage(const ImagePtr& image,
                            const std::shared_ptr<platform::uikit::Color>& color);

 private:
  void build(bool fullCopyrights);
  void showView(platform::uikit::View& view);
  void hideView(platform::uikit::View& view, bool delay);
  void controlFramesChanged();
  void updateLocationButton();
  void didTapLogoButton();
  void didTapCompassButton();
  void didTapMyLocationButton();

  std::weak_ptr<KVTUISettingsViewDelegate> delegate_;
  bool indoorPicker_ = true;
  bool orbanoLogoButton_ = true;
  bool compassButtonHiddenWhenNorth_ = true;
  bool compassButton_ = false;
  bool myLocationButton_ = false;
  bool copyrightTextHidden_ = false;
  bool lightTextOnDarkBackground_ = false;
  bool fullCopyrights_ = false;
  Rect safeViewport_{};
  double bearing_ = 0;
  std::shared_ptr<platform::uikit::Button> logo_;
  std::shared_ptr<KVTCopyrightOverlay> copyright_;
  std::shared_ptr<KVTSimpleCompassButtonImpl> compass_;
  std::shared_ptr<KVTx_VKCFloatingButton> location_;
  std::shared_ptr<platform::uikit::View> floorPickerHolder_;
  std::shared_ptr<KVTFloorPickerViewController> floorPicker_;
  ImagePtr lightLogo_;
  ImagePtr darkLogo_;
  Strings copyrights_;
  Strings imageryCopyrights_;
  int32_t copyrightYear_ = -1;
};

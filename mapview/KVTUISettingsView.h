#pragma once

// KVTUISettingsView: the transparent panel over the map that carries the on-map controls (the
// compass, the my-location button, the floor picker, the logo and the attribution text). The
// map's UI settings object makes it, is its delegate, sets its switches and feeds it the
// camera bearing, the focused building and the attribution strings; the panel hands the
// buttons' taps back through its delegate.
//
// For now the panel keeps the state it is given and draws no controls: the buttons, cards and
// shadows it lays out come with the design-system components. What it holds is readable, so
// the settings object's effect on it can be checked. Touches on its empty area reach the map.
//
// Threads: main thread only, like every view.

#include "mapview/KVTCoreIndoorBuilding.h"
#include "platform/uikit/view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTIndoorBuilding;
class KVTIndoorLevel;
class KVTIndoorState;

class KVTUISettingsViewDelegate {
 public:
  virtual ~KVTUISettingsViewDelegate() = default;
  virtual void didTapLogoButton() = 0;
  virtual void didTapCompassButton() = 0;
  virtual void didTapMyLocationButton() = 0;
};

class KVTUISettingsView : public platform::uikit::View {
 public:
  using Rect = platform::uikit::Rect;
  using Strings = std::optional<std::vector<std::string>>;

  static std::shared_ptr<KVTUISettingsView> init();
  explicit KVTUISettingsView(const Rect& frame) : View(frame) {}

  std::shared_ptr<KVTUISettingsViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTUISettingsViewDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Switches. Turning the floor picker off clears it.
  bool indoorPicker() const { return indoorPicker_; }
  void setIndoorPicker(bool enabled);
  bool orbanoLogoButton() const { return orbanoLogoButton_; }
  void setOrbanoLogoButton(bool shown) { orbanoLogoButton_ = shown; }
  bool compassButton() const { return compassButton_; }
  void setCompassButton(bool enabled) { compassButton_ = enabled; }
  bool compassButtonHiddenWhenNorth() const { return compassButtonHiddenWhenNorth_; }
  void setCompassButtonHiddenWhenNorth(bool hidden) { compassButtonHiddenWhenNorth_ = hidden; }
  bool myLocationButton() const { return myLocationButton_; }
  void setMyLocationButton(bool enabled) { myLocationButton_ = enabled; }
  bool copyrightTextHidden() const { return copyrightTextHidden_; }
  void setCopyrightTextHidden(bool hidden) { copyrightTextHidden_ = hidden; }
  bool lightTextOnDarkBackground() const { return lightTextOnDarkBackground_; }
  void setLightTextOnDarkBackground(bool light) { lightTextOnDarkBackground_ = light; }
  // The part of the panel below the compass.
  Rect safeViewport() const { return safeViewport_; }
  void setSafeViewport(const Rect& viewport) { safeViewport_ = viewport; }

  // The camera bearing in radians.
  void updateBearing(double radians) { bearing_ = radians; }
  double bearing() const { return bearing_; }

  // Shows a floor picker for the building (nothing while the picker is off).
  void updateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                             std::shared_ptr<KVTIndoorLevel> activeLevel,
                             std::shared_ptr<KVTIndoorState> indoorState);
  void clearIndoorPicker();
  // The building and level the floor picker shows; null without a picker.
  const std::shared_ptr<KVTIndoorBuilding>& floorPickerBuilding() const { return building_; }
  const std::shared_ptr<KVTIndoorLevel>& floorPickerLevel() const { return level_; }

  // The attribution strings, as given (absent: none).
  void updateVisibleCopyrights(Strings copyrights, Strings imageryCopyrights,
                               int32_t copyrightYear);
  const Strings& visibleCopyrights() const { return copyrights_; }
  const Strings& imageryCopyrights() const { return imageryCopyrights_; }
  int32_t copyrightYear() const { return copyrightYear_; }

  std::shared_ptr<platform::uikit::View> hitTest(platform::uikit::Point point) override;

 private:
  std::weak_ptr<KVTUISettingsViewDelegate> delegate_;
  bool indoorPicker_ = true;
  bool orbanoLogoButton_ = true;
  bool compassButtonHiddenWhenNorth_ = true;
  bool compassButton_ = false;
  bool myLocationButton_ = false;
  bool copyrightTextHidden_ = false;
  bool lightTextOnDarkBackground_ = false;
  Rect safeViewport_{};
  double bearing_ = 0;
  std::shared_ptr<KVTIndoorBuilding> building_;
  std::shared_ptr<KVTIndoorLevel> level_;
  Strings copyrights_;
  Strings imageryCopyrights_;
  int32_t copyrightYear_ = -1;
};

#pragma once

// KVTUISettings: the object behind a map view's `settings`. It turns the public switches into
// the gesture mask of the map's gesture handler view and into the state of the on-map controls
// panel (KVTUISettingsView: compass, my-location button, floor picker, logo and attribution
// text), handles taps on those controls, keeps the panel in step with the map type and style,
// the camera bearing and the focused building, and can swallow touches so that gestures on the
// map do not reach views behind it.
//
// Gestures: the host's switches are kept as `localGestures` and handed to the gesture handler
// view, except while a marker drag suspends the public gestures; the switches set meanwhile
// take effect when the drag ends. Zoom gestures count as on only with all four zoom bits.
//
// Touches: while `consumesGesturesInView` is on and any public gesture (or a drag) is active, a
// blocking recogniser on the map view takes the map's touch sequences, so views behind the map
// never see them; touches that pass a scrolling scroll view on their way up to the map, or land
// on a control (the on-map buttons), are left alone.
//
// The panel sits in a padding view that the map view lays out; the padding view lets touches
// on its empty area through to the map, while its subviews stay touchable.
//
// One instance per map view, made during the map view's set-up; it holds the map view weakly
// and the vector map view strongly. Usage events go through the map view, or once it is gone
// to the active services' logger.
//
// Threads: main thread only.

#include "mapview/KVTUISettingsView.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTBlockingGestureRecognizer;
class KVTCameraPosition;
class KVTIndoorBuilding;
class KVTIndoorLevel;
class KVTIndoorState;
class KVTMapView;
class KVTMapRendering;

// Holds the on-map controls; touches on its own empty area pass through.
class KVTUISettingsPaddingView : public platform::uikit::View {
 public:
  static std::shared_ptr<KVTUISettingsPaddingView>
  initWithFrame(const platform::uikit::Rect& frame);
  explicit KVTUISettingsPaddingView(const platform::uikit::Rect& frame) : View(frame) {}
  std::shared_ptr<platform::uikit::View> hitTest(platform::uikit::Point point) override;
};

class KVTUISettings : public std::enable_shared_from_this<KVTUISettings>,
                      public KVTUISettingsViewDelegate,
                      public platform::uikit::GestureRecognizerDelegate {
 protected:
  struct Private {};

 public:
  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using Strings = KVTUISettingsView::Strings;

  // Gesture bits of the gesture handler view the public switches cover.
  static constexpr uint32_t kScrollGestureBits = 0x001;
  static constexpr uint32_t kZoomGestureBits = 0x002 | 0x010 | 0x020 | 0x100;  // 306
  static constexpr uint32_t kRotateGestureBits = 0x004;
  static constexpr uint32_t kTiltGestureBits = 0x008;
  static constexpr uint32_t kAllGestureBits = 0x13F;  // 319

  static std::shared_ptr<KVTUISettings> initWithMapView(const std::shared_ptr<KVTMapView>& mapView,
                                                        std::shared_ptr<KVTMapRendering> map);
  KVTUISettings(Private, const std::shared_ptr<KVTMapView>& mapView,
                std::shared_ptr<KVTMapRendering> map);
  ~KVTUISettings() override;

  std::shared_ptr<KVTMapView> mapView() const { return mapView_.lock(); }
  const std::shared_ptr<KVTMapRendering>& map() const { return map_; }
  const std::shared_ptr<KVTUISettingsPaddingView>& paddingView() const { return paddingView_; }
  const std::shared_ptr<KVTUISettingsView>& settingsView() const { return settingsView_; }

  // ----- Gestures
  bool scrollGestures() const;
  void setScrollGestures(bool enabled);
  // Only with all four zoom bits.
  bool zoomGestures() const;
  void setZoomGestures(bool enabled);
  bool tiltGestures() const;
  void setTiltGestures(bool enabled);
  bool rotateGestures() const;
  void setRotateGestures(bool enabled);
  void setAllGesturesEnabled(bool enabled);
  // The gesture handler view's own switch.
  bool allowScrollGesturesDuringRotateOrZoom() const;
  void setAllowScrollGesturesDuringRotateOrZoom(bool allow);
  // On unless set.
  bool consumesGesturesInView() const { return consumesGesturesInView_; }
  void setConsumesGesturesInView(bool consumes);
  // Suspend the public gestures (a marker drag) and give them back.
  void enableShadowGestureMask();
  void disableShadowGestureMask();
  // The recogniser that swallows the map's touches; null while not wanted.
  const std::shared_ptr<KVTBlockingGestureRecognizer>& blockingGestureRecognizer() const {
    return blockingGestureRecognizer_;
  }

  // ----- Controls
  bool compassButton() const { return compassButton_; }
  void setCompassButton(bool enabled);
  bool compassButtonHiddenWhenNorth() const;
  void setCompassButtonHiddenWhenNorth(bool hidden);
  bool myLocationButton() const;
  void setMyLocationButton(bool enabled);
  bool indoorPicker() const;
  void setIndoorPicker(bool enabled);
  // The logo shows only while both the host's and the kit's own switch are on.
  bool orbanoLogoButton() const { return orbanoLogoButton_; }
  void setOrbanoLogoButton(bool shown);
  bool orbanoLogoButtonInternal() const { return orbanoLogoButtonInternal_; }
  void setOrbanoLogoButtonInternal(bool shown);
  // Map type 5 hides the text whatever this says.
  bool copyrightTextHidden() const { return copyrightTextHidden_; }
  void setCopyrightTextHidden(bool hidden);
  platform::uikit::Rect safeViewport() const;

  // ----- Updates from the map view
  // The camera moved; the controls that show it follow.
  void didMoveToCameraPosition(const std::shared_ptr<KVTCameraPosition>& camera);
  void didUpdateMapType(uint32_t mapType, bool styled);
  // Ignored on map type 5.
  void didUpdateVisibleCopyrights(Strings copyrights, Strings imageryCopyrights,
                                  int32_t copyrightYear);
  // Null building: no building is focused.
  void didUpdateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                                std::shared_ptr<KVTIndoorLevel> activeLevel);

  // ----- Taps on the controls (KVTUISettingsViewDelegate)
  void didTapCompassButton() override;
  // Unless the host's delegate handles it: moves the camera to the map's location without
  // tilt, zooming in to 15 from anything below 10, animated with the transaction's duration.
  void didTapMyLocationButton() override;
  void didTapLogoButton() override;
  // The controls' frames to the map's labels, in the map's points: no label hides under them.
  void controlFramesDidChange() override;

  // ----- The blocking recogniser's touch filter (GestureRecognizerDelegate)
  bool gestureRecognizerShouldReceiveTouch(platform::uikit::GestureRecognizer& recognizer,
                                           const platform::uikit::Touch& touch) override;

  // Through the map view while it exists, else to the active services' logger.
  void reportEvent(int32_t eventType);

 protected:
  // What initWithMapView does once the object exists.
  void finishInitialization();
  // The map's location for the my-location button; none while the map knows none. Tests
  // override it to place the device without a location provider.
  virtual std::optional<Coordinate> myLocation() const;
  // The map's indoor state; null while the map keeps none.
  virtual std::shared_ptr<KVTIndoorState> indoorState() const;

  // The gesture bits the host asked for.
  uint32_t localGestures_ = 0;

 private:
  void setGestureBits(uint32_t bits, bool enabled);
  void updateGestureBlocking();
  void updateViewForMapTypeAndStyle();
  void updateOrbanoLogoButton();
  // The bits the gesture handler view has now.
  uint32_t handlerGestures() const;

  std::shared_ptr<KVTUISettingsView> settingsView_;
  std::shared_ptr<KVTIndoorBuilding> lastBuilding_;
  uint32_t mapType_ = 0;
  bool styled_ = false;
  std::shared_ptr<KVTBlockingGestureRecognizer> blockingGestureRecognizer_;
  bool useShadowGestureBits_ = false;
  bool consumesGesturesInView_ = true;
  bool compassButton_ = false;
  bool orbanoLogoButton_ = true;
  bool copyrightTextHidden_ = false;
  bool orbanoLogoButtonInternal_ = true;
  std::shared_ptr<KVTUISettingsPaddingView> paddingView_;
  const std::weak_ptr<KVTMapView> mapView_;
  const std::shared_ptr<KVTMapRendering> map_;
};

#pragma once

// KVTUISettings: the object behind a map view's `settings`. It turns the public gesture
// switches into the gesture mask of the map's gesture handler view, hosts the on-map controls
// in a padding view that the map view lays out, and keeps the controls in step with the
// camera (the compass follows the bearing).
//
// The padding view lets touches on its empty area through to the map; its subviews stay
// touchable.
//
// One instance per map view, made during the map view's set-up; it holds the map view weakly
// and the vector map view strongly.
//
// Threads: main thread only.

#include "platform/uikit/view.h"

#include <cstdint>
#include <memory>

class KVTCameraPosition;
class KVTMapView;
class KVTVectorMapView;

// Holds the on-map controls; touches on its own empty area pass through.
class KVTUISettingsPaddingView : public platform::uikit::View {
 public:
  static std::shared_ptr<KVTUISettingsPaddingView>
  initWithFrame(const platform::uikit::Rect& frame);
  explicit KVTUISettingsPaddingView(const platform::uikit::Rect& frame) : View(frame) {}
  std::shared_ptr<platform::uikit::View> hitTest(platform::uikit::Point point) override;
};

class KVTUISettings : public std::enable_shared_from_this<KVTUISettings> {
  struct Private {};

 public:
  // Gesture bits of the gesture handler view the public switches cover.
  static constexpr uint32_t kScrollGestureBits = 0x001;

  static std::shared_ptr<KVTUISettings> initWithMapView(const std::shared_ptr<KVTMapView>& mapView,
                                                        std::shared_ptr<KVTVectorMapView> map);
  KVTUISettings(Private, const std::shared_ptr<KVTMapView>& mapView,
                std::shared_ptr<KVTVectorMapView> map);
  virtual ~KVTUISettings();

  std::shared_ptr<KVTMapView> mapView() const { return mapView_.lock(); }
  const std::shared_ptr<KVTVectorMapView>& map() const { return map_; }
  const std::shared_ptr<KVTUISettingsPaddingView>& paddingView() const { return paddingView_; }

  bool scrollGestures() const;
  void setScrollGestures(bool enabled);

  // The camera moved; the controls that show it follow.
  void didMoveToCameraPosition(const std::shared_ptr<KVTCameraPosition>& camera);

 protected:
  // The gesture bits the host asked for.
  uint32_t localGestures_ = 0;

 private:
  void setGestureBits(uint32_t bits, bool enabled);

  const std::weak_ptr<KVTMapView> mapView_;
  const std::shared_ptr<KVTVectorMapView> map_;
  std::shared_ptr<KVTUISettingsPaddingView> paddingView_;
};

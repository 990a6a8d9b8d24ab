#pragma once

// The fixed colours of map chrome, made once when the service is created from palette tokens
// and 8-bit values; several are dynamic, resolving to a light or a dark variant by the
// interface style they are drawn in (an unspecified style draws light). Two process-wide
// registry services: the base set (my-location marker, callouts, route polylines) and the
// second-generation set (the map tile surface, navigation prompt buttons), whose tile surface
// the vector map view takes as its background.
//
// Thread safety: immutable after creation; read from any thread.

#include "platform/foundation/object.h"

#include <memory>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

using WVDColor = std::shared_ptr<platform::uikit::Color>;

class WVDBaseMapColor : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  WVDBaseMapColor();

  const WVDColor& location() const { return _location; }
  const WVDColor& locationDot() const { return _locationDot; }
  const WVDColor& onLocationDot() const { return _onLocationDot; }
  const WVDColor& locationAccuracyCircle() const { return _locationAccuracyCircle; }
  const WVDColor& locationAccuracyCircleIncognito() const {
    return _locationAccuracyCircleIncognito;
  }
  const WVDColor& calloutMapColors2() const { return _calloutMapColors2; }
  const WVDColor& calloutDefault() const { return _calloutDefault; }
  const WVDColor& polyline() const { return _polyline; }
  const WVDColor& polylineBackgroundColor() const { return _polylineBackgroundColor; }
  const WVDColor& polylineForegroundColor() const { return _polylineForegroundColor; }
  const WVDColor& transitPolyline() const { return _transitPolyline; }
  const WVDColor& transitPolylineUnselected() const { return _transitPolylineUnselected; }
  // The same colour object as calloutMapColors2.
  const WVDColor& navAltCalloutIconLight() const { return _navAltCalloutIconLight; }
  const WVDColor& navAltCalloutIconDark() const { return _navAltCalloutIconDark; }

 private:
  WVDColor _location, _locationDot, _onLocationDot, _locationAccuracyCircle,
      _locationAccuracyCircleIncognito, _calloutMapColors2, _calloutDefault, _polyline,
      _polylineBackgroundColor, _polylineForegroundColor, _transitPolyline,
      _transitPolylineUnselected, _navAltCalloutIconLight, _navAltCalloutIconDark;
};

// The second-generation set's interface.
class WVDMapColor {
 public:
  virtual ~WVDMapColor() = default;
  virtual const WVDColor& mapTileSurface() const = 0;
  virtual const WVDColor& navigationPromptButtonTrackPrimary() const = 0;
  virtual const WVDColor& navigationPromptButtonTrackNegative() const = 0;
  virtual const WVDColor& navigationPromptButtonTrackDefault() const = 0;
  virtual const WVDColor& navigationPromptTextColorPrimary() const = 0;
  virtual const WVDColor& navigationPromptTextColorNegative() const = 0;
  virtual const WVDColor& navigationPromptTextColorDefault() const = 0;
  virtual const WVDColor& navigationPromptButtonProgressPrimary() const = 0;
  virtual const WVDColor& navigationPromptButtonProgressNegative() const = 0;
  virtual const WVDColor& navigationPromptButtonProgressDefault() const = 0;
};

class WVDQN2MapColor : public platform::foundation::Object, public WVDMapColor {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  WVDQN2MapColor();

  const WVDColor& mapTileSurface() const override { return _mapTileSurface; }
  const WVDColor& navigationPromptButtonTrackPrimary() const override {
    return _navigationPromptButtonTrackPrimary;
  }
  const WVDColor& navigationPromptButtonTrackNegative() const override {
    return _navigationPromptButtonTrackNegative;
  }
  const WVDColor& navigationPromptButtonTrackDefault() const override {
    return _navigationPromptButtonTrackDefault;
  }
  const WVDColor& navigationPromptTextColorPrimary() const override {
    return _navigationPromptTextColorPrimary;
  }
  const WVDColor& navigationPromptTextColorNegative() const override {
    return _navigationPromptTextColorNegative;
  }
  const WVDColor& navigationPromptTextColorDefault() const override {
    return _navigationPromptTextColorDefault;
  }
  const WVDColor& navigationPromptButtonProgressPrimary() const override {
    return _navigationPromptButtonProgressPrimary;
  }
  const WVDColor& navigationPromptButtonProgressNegative() const override {
    return _navigationPromptButtonProgressNegative;
  }
  const WVDColor& navigationPromptButtonProgressDefault() const override {
    return _navigationPromptButtonProgressDefault;
  }

 private:
  WVDColor _mapTileSurface, _navigationPromptButtonTrackPrimary,
      _navigationPromptButtonTrackNegative, _navigationPromptButtonTrackDefault,
      _navigationPromptTextColorPrimary, _navigationPromptTextColorNegative,
      _navigationPromptTextColorDefault, _navigationPromptButtonProgressPrimary,
      _navigationPromptButtonProgressNegative, _navigationPromptButtonProgressDefault;
};

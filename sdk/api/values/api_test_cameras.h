/*
 * Swaps the installed map-view provider in the constructor and puts the previous one back in the
 * destructor, so a test declares the object before it makes its first camera. Nested scopes must
 * end in the reverse order of their start, since each restores what it found.
 */
#pragma once

// For the tests of the map-interface values: installs, for one scope, a map-view provider that
// makes the real camera positions (the map view folder's provider lies above this library).

#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/interfaces/mapview.h"

#include <memory>

class KVTScopedCameraMaker {
 public:
  KVTScopedCameraMaker() : previous_(KVTSetMapViewProvider(std::make_shared<Maker>())) {}
  ~KVTScopedCameraMaker() { KVTSetMapViewProvider(previous_); }
  // A copy would put the previous provider back a second time, at the end of its own scope.
  KVTScopedCameraMaker(const KVTScopedCameraMaker&) = delete;
  KVTScopedCameraMaker& operator=(const KVTScopedCameraMaker&) = delete;

 private:
  // Makes the two kinds of camera for real and answers null for the rest, so code that needs a
  // display link, a map ID registry or a location provider cannot run under it.
  class Maker final : public KVTMapViewProvider {
   public:
    std::shared_ptr<KVTDisplayLink>
    makeDisplayLink(platform::uikit::Screen*,
                    std::shared_ptr<platform::foundation::Thread>) override {
      return nullptr;
    }
    std::shared_ptr<KVTMapIDRegistry>
    makeMapIDRegistry(std::shared_ptr<KVTClientParameters>) override {
      return nullptr;
    }
    std::shared_ptr<KVTMyLocationProvider> makeMyLocationProvider() override { return nullptr; }
    std::shared_ptr<KVTCameraPosition>
    makeCameraPosition(platform::corelocation::LocationCoordinate2D target, float zoom,
                       double bearing, double viewingAngle) override {
      return KVTCameraPositionImpl::initWithTarget(target, zoom, bearing, viewingAngle);
    }
    std::shared_ptr<KVTMutableCameraPosition>
    makeMutableCameraPosition(platform::corelocation::LocationCoordinate2D target, float zoom,
                              double bearing, double viewingAngle) override {
      return KVTMutableCameraPositionImpl::initWithTarget(target, zoom, bearing, viewingAngle);
    }
  };

  std::shared_ptr<KVTMapViewProvider> previous_;
};

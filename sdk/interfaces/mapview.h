#pragma once

// What the kit's services call of the map view host and the public map interface ahead of
// them: the shared display link, the map-ID registry, the my-location provider and the camera
// position's target. Makers go through the one installed `KVTMapViewProvider`, which the map
// view folders install and tests replace (sdk/testing/startup_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. Without a provider, the
// makers give null after a report.

#include "platform/corelocation/location_coordinate.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTClientParameters;
class KVTMapID;
class KVTx_RNVCPMapsApiParameters;
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation
namespace platform::uikit {
class Screen;
}  // namespace platform::uikit

// The frame clock of the map views on one screen; its clients are driven on the rendering
// thread.
class KVTDisplayLink : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // No clients yet.
  static std::shared_ptr<KVTDisplayLink>
  initWithScreen(platform::uikit::Screen* screen,
                 std::shared_ptr<platform::foundation::Thread> renderingThread);

  // Installs the link in the rendering thread's run loop, on that thread (at once when called
  // there).
  virtual void addToRunLoop() = 0;
};

// What the registry knows of one map ID's configuration.
struct KVTMapIDParameters {
  // The map ID's service tier (1 and 2 are the ones the tile services tell apart).
  uint32_t tier = 0;
};

// The per-map-ID configurations, fed by the client parameters. Any thread.
class KVTMapIDRegistry : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMapIDRegistry>
  initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters);

  // The map ID's parameters; none for a map ID the registry does not know.
  virtual std::shared_ptr<const KVTMapIDParameters>
  parametersForMapID(const KVTMapID& mapID) const = 0;
  // The map IDs (no two with one identifier) whose configuration differs in `parameters` from
  // what the registry held; the registry then holds `parameters`' configurations.
  virtual std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapsAPIParameters(const KVTx_RNVCPMapsApiParameters* parameters) = 0;
};

// The my-location provider; it reads the option "LocationManagerActivityType" when made.
class KVTMyLocationProvider : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMyLocationProvider> init();
};

// What the entry points read of a camera position.
class KVTCameraPosition {
 public:
  virtual ~KVTCameraPosition() = default;
  virtual platform::corelocation::LocationCoordinate2D target() const = 0;
  virtual float zoom() const = 0;
};

// A coordinate with latitude in [-90, 90] and longitude in [-180, 180].
bool KVTLocationCoordinate2DIsValid(platform::corelocation::LocationCoordinate2D coordinate);

class KVTMapViewProvider {
 public:
  virtual ~KVTMapViewProvider() = default;
  virtual std::shared_ptr<KVTDisplayLink>
  makeDisplayLink(platform::uikit::Screen* screen,
                  std::shared_ptr<platform::foundation::Thread> renderingThread) = 0;
  virtual std::shared_ptr<KVTMapIDRegistry>
  makeMapIDRegistry(std::shared_ptr<KVTClientParameters> clientParameters) = 0;
  virtual std::shared_ptr<KVTMyLocationProvider> makeMyLocationProvider() = 0;
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTMapViewProvider>
KVTSetMapViewProvider(std::shared_ptr<KVTMapViewProvider> provider);
std::shared_ptr<KVTMapViewProvider> KVTInstalledMapViewProvider();

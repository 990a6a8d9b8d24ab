#include "sdk/interfaces/mapview.h"

#include "sdk/interfaces/provider_slot.h"

#include <cmath>

namespace {
KVTProviderSlot<KVTMapViewProvider>& Slot() {
  static auto* slot = new KVTProviderSlot<KVTMapViewProvider>();
  return *slot;
}
}  // namespace

using platform::foundation::Object;
using platform::foundation::ObjectClass;

constinit const ObjectClass KVTDisplayLink::kClass{"KVTDisplayLink", &Object::kClass};
constinit const ObjectClass KVTMapIDRegistry::kClass{"KVTMapIDRegistry", &Object::kClass};
constinit const ObjectClass KVTMyLocationProvider::kClass{"KVTMyLocationProvider", &Object::kClass};

std::shared_ptr<KVTMapViewProvider>
KVTSetMapViewProvider(std::shared_ptr<KVTMapViewProvider> provider) {
  return Slot().exchange(std::move(provider));
}
std::shared_ptr<KVTMapViewProvider> KVTInstalledMapViewProvider() {
  return Slot().get();
}

std::shared_ptr<KVTDisplayLink>
KVTDisplayLink::initWithScreen(platform::uikit::Screen* screen,
                               std::shared_ptr<platform::foundation::Thread> renderingThread) {
  auto provider = Slot().getFor("map view", "a display link");
  return provider == nullptr ? nullptr
                             : provider->makeDisplayLink(screen, std::move(renderingThread));
}

KVTDisplayLinkClient::~KVTDisplayLinkClient() = default;

void KVTDisplayLinkClient::preferredFrameRateDidChange() {
  std::vector<std::weak_ptr<KVTDisplayLink>> observers;
  {
    platform::foundation::MutexLock lock(observersMutex_);
    observers = observers_;
  }
  for (const auto& weak : observers) {
    if (auto link = weak.lock()) link->updateFrameRate();
  }
}

void KVTDisplayLink::observeClient(KVTDisplayLinkClient& client) {
  auto self = std::static_pointer_cast<KVTDisplayLink>(shared_from_this());
  platform::foundation::MutexLock lock(client.observersMutex_);
  std::erase_if(client.observers_, [](const auto& weak) { return weak.expired(); });
  client.observers_.push_back(self);
}

void KVTDisplayLink::stopObservingClient(KVTDisplayLinkClient& client) {
  platform::foundation::MutexLock lock(client.observersMutex_);
  std::erase_if(client.observers_, [this](const auto& weak) {
    auto link = weak.lock();
    return link == nullptr || link.get() == this;
  });
}

std::shared_ptr<KVTMapIDRegistry>
KVTMapIDRegistry::initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters) {
  auto provider = Slot().getFor("map view", "a map-ID registry");
  return provider == nullptr ? nullptr : provider->makeMapIDRegistry(std::move(clientParameters));
}

std::shared_ptr<KVTMyLocationProvider> KVTMyLocationProvider::init() {
  auto provider = Slot().getFor("map view", "a my-location provider");
  return provider == nullptr ? nullptr : provider->makeMyLocationProvider();
}

bool KVTLocationCoordinate2DIsValid(platform::corelocation::LocationCoordinate2D coordinate) {
  return std::isfinite(coordinate.latitude) && std::isfinite(coordinate.longitude) &&
         coordinate.latitude >= -90 && coordinate.latitude <= 90 && coordinate.longitude >= -180 &&
         coordinate.longitude <= 180;
}

#include "sdk/utils/KVTLocationUtilities.h"

#include "platform/dispatch/queue.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/services/KVTCLLocationManagerState.h"

namespace {

constexpr int32_t kDenied = 2;

// Denied while location services are off, else the state's status.
int32_t CurrentStatus() {
  const auto state = InjectCLLocationManagerState();
  if (state == nullptr || !state->locationServicesEnabled()) return kDenied;
  return state->authorizationStatus();
}

}  // namespace

bool IsLocationServiceStatusAvailable(int32_t status) {
  return status == 3 || status == 4;
}

void GetCLAuthorizationStatusWithHandler(std::function<void(int32_t status)> handler) {
  using platform::dispatch::Queue;
  Queue::global(platform::foundation::QualityOfService::kUtility)
      ->async([handler = std::move(handler)]() mutable {
        const int32_t status = CurrentStatus();
        Queue::main()->async([handler = std::move(handler), status] { handler(status); });
      });
}

void KVTGetCLLocationWithHandler(
    std::shared_ptr<platform::corelocation::LocationManager> locationManager,
    std::function<void(std::optional<platform::corelocation::Location>)> handler) {
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInitiated)
      ->async([manager = std::move(locationManager), handler = std::move(handler)] {
        std::optional<platform::corelocation::Location> location;
        if (manager != nullptr && IsLocationServiceStatusAvailable(CurrentStatus())) {
          location = manager->location();
        }
        if (handler) handler(location);
      });
}

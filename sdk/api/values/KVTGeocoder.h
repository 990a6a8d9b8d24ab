#pragma once

// KVTGeocoder: turns a coordinate into postal addresses by asking the map-data service over
// the DASH connection. Each request is independent and nothing is cached. The completion
// handler always runs later on the main queue, never inside the call, with either a response
// or an error, or with neither when the service found nothing.
//
// Errors carry the geocoder's class domain: code 1 for a coordinate that is not valid (nothing
// is sent), code 2 when the service refuses the request or fails; transport errors pass on as
// they came.
//
// Threads: requests may be made from any thread; handlers run on the main queue.

#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/error.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KVTAddress;
class KVTDASHConnection;
class KVTServices;

// The addresses found for one coordinate, best first. Immutable.
class KVTReverseGeocodeResponse final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTReverseGeocodeResponse>
  initWithResults(std::vector<std::shared_ptr<KVTAddress>> results);
  KVTReverseGeocodeResponse(Private, std::vector<std::shared_ptr<KVTAddress>> results)
      : results_(std::move(results)) {}

  const std::vector<std::shared_ptr<KVTAddress>>& results() const { return results_; }
  // Null when there are no results.
  std::shared_ptr<KVTAddress> firstResult() const;
  std::shared_ptr<KVTReverseGeocodeResponse> copy() const;

 private:
  const std::vector<std::shared_ptr<KVTAddress>> results_;
};

class KVTGeocoder final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using CompletionHandler =
      std::function<void(std::shared_ptr<KVTReverseGeocodeResponse> response,
                         const std::optional<platform::foundation::Error>& error)>;

  // The result count asked for when the caller names none.
  static constexpr int32_t kDefaultMaxResults = 7;

  // A geocoder shared while someone holds it: the same object until the last holder lets go.
  static std::shared_ptr<KVTGeocoder> geocoder();
  static std::shared_ptr<KVTGeocoder> init();
  // With no connection, the services are built if needed (and kept alive by the geocoder) and
  // the session's connection is used.
  static std::shared_ptr<KVTGeocoder>
  initWithConnection(std::shared_ptr<KVTDASHConnection> connection);
  KVTGeocoder(Private, std::shared_ptr<KVTDASHConnection> connection,
              std::shared_ptr<KVTServices> services);
  ~KVTGeocoder() override;

  void reverseGeocodeCoordinate(Coordinate coordinate, CompletionHandler handler) const;
  void reverseGeocodeCoordinate(Coordinate coordinate, CompletionHandler handler,
                                int32_t maxResults) const;

  const std::shared_ptr<KVTDASHConnection>& connection() const { return connection_; }

 private:
  const std::shared_ptr<KVTDASHConnection> connection_;
  const std::shared_ptr<KVTServices> services_;
};

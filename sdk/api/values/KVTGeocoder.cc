/*
 * Builds a reverse-geocode message from a coordinate, sends it over a connection and sorts what
 * comes back into a response, an error or neither. MakeRequest packs the outgoing message,
 * reverseGeocodeCoordinate checks the input and sends it, and Deliver, run from the request's
 * callback, picks the outcome. The two early failures are queued on the main queue, which is also
 * the queue given to the request, so callers see the same timing on each path. The state shared
 * between callers is a mutex-guarded weak reference to one geocoder, which geocoder() revives or
 * replaces.
 */
#include "sdk/api/values/KVTGeocoder.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/mutex.h"
#include "platform_messages/object_array.h"
#include "renderer/meters_and_degrees.h"
#include "schemas/mobile_protocol/geometry.schema.platform.h"
#include "schemas/mobile_protocol/reverse_geocode.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTAddress.h"
#include "sdk/errors/class_errors.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/interfaces/network.h"
#include "sdk/startup/KVTServices.h"

constinit const platform::foundation::ObjectClass KVTReverseGeocodeResponse::kClass{
    "KVTReverseGeocodeResponse", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTGeocoder::kClass{
    "KVTGeocoder", &platform::foundation::Object::kClass};

namespace kvt_geocoder {

constexpr uint16_t kReverseGeocodeRequestID = 50;
constexpr int64_t kInvalidCoordinateErrorCode = 1;
constexpr int64_t kServerErrorCode = 2;

// The reference is weak so that this record does not keep the geocoder, and the services it may
// hold, alive after the last caller lets go.
struct SharedGeocoder {
  platform::foundation::Mutex mutex;
  std::weak_ptr<KVTGeocoder> geocoder GUARDED_BY(mutex);
};

// The record is made on the first call, which C++ guards against racing threads, and is not
// deleted. No destructor can therefore take the mutex away from a thread still running at exit.
SharedGeocoder& Shared() {
  static auto* shared = new SharedGeocoder();
  return *shared;
}

// Nests the point in a geometry and the geometry in the request, each move handing over the local
// reference. maxResults goes in without a range check here; a count the service rejects comes back
// as a status that Deliver turns into error code 2.
ZRCRef<KVTx_RNVReverseGeocodeRequestProto> MakeRequest(KVTGeocoder::Coordinate coordinate,
                                                       int32_t maxResults) {
  auto point = KVTx_RNVEfficientMapPointProto::create();
  // Rounded half away from zero, so that south and west coordinates are not moved one unit
  // towards the equator and the prime meridian.
  point->setLatitude(KVTDegreesToE6(coordinate.latitude));
  point->setLongitude(KVTDegreesToE6(coordinate.longitude));
  auto geometry = KVTx_RNVGeometryProto::create();
  // The type names which geometry field is filled, so it has to change together with the setter on
  // the next line.
  geometry->setType(RNVGeometryProto_GeometryType_EfficientMapPoint);
  geometry->setEfficientMapPoint(std::move(point));
  auto request = KVTx_RNVReverseGeocodeRequestProto::create();
  request->setPoint(std::move(geometry));
  request->setMaxNumResults(maxResults);
  return request;
}

// Each path calls the handler exactly once. The transport error is tested first, so a reply that
// arrives beside an error is ignored.
void Deliver(const KVTGeocoder::CompletionHandler& handler, const ZRCRef<KVTx_ZRCMessage>& reply,
             const std::optional<platform::foundation::Error>& error,
             KVTGeocoder::Coordinate coordinate) {
  if (error.has_value()) {
    handler(nullptr, error);
    return;
  }
  // A dynamic_cast of a null pointer gives null, so a missing reply and a reply of another type
  // both end in the check below.
  const auto* response = dynamic_cast<const KVTx_RNVReverseGeocodeResponseProto*>(reply.get());
  // A reply that could not be read as a response, or that has no status this client knows
  // (the decoder sets aside enumeration values it does not know), says nothing.
  if (response == nullptr || !response->hasStatus()) {
    handler(nullptr, std::nullopt);
    return;
  }
  switch (static_cast<int32_t>(response->status())) {
  case RNVReverseGeocodeResponseProto_ResponseStatusEnum_Success: {
    std::vector<std::shared_ptr<KVTAddress>> addresses;
    // Success with no result array still yields a response object, with an empty list, and not a
    // null response. Its firstResult() is then null.
    if (const ZRCObjectArray* results = response->reverseGeocodeResultArray(); results != nullptr) {
      for (uint64_t i = 0; i < results->count(); ++i) {
        const auto* result =
            dynamic_cast<const KVTx_RNVReverseGeocodeResultProto*>(results->objectAtIndex(i));
        // Entries of another type are skipped, so the list can be shorter than count(), but the
        // order of the rest is kept.
        if (result != nullptr) {
          addresses.push_back(KVTAddress::initWithReverseGeocode(*result, coordinate));
        }
      }
    }
    handler(KVTReverseGeocodeResponse::initWithResults(std::move(addresses)), std::nullopt);
    return;
  }
  // Both statuses become the same code, so the handler cannot tell a rejected result count from a
  // failure of the service.
  case RNVReverseGeocodeResponseProto_ResponseStatusEnum_MaxNumResultsInvalid:
  case RNVReverseGeocodeResponseProto_ResponseStatusEnum_Failure:
    handler(nullptr, KVTMakeClassError(KVTGeocoder::kClass, kServerErrorCode));
    return;
  default:
    // No results, and statuses this client does not know.
    handler(nullptr, std::nullopt);
    return;
  }
}

}  // namespace kvt_geocoder

std::shared_ptr<KVTReverseGeocodeResponse>
KVTReverseGeocodeResponse::initWithResults(std::vector<std::shared_ptr<KVTAddress>> results) {
  // make_shared needs a public constructor. The Private tag, which outside code cannot name,
  // steers creation through this method.
  return std::make_shared<KVTReverseGeocodeResponse>(Private{}, std::move(results));
}

std::shared_ptr<KVTAddress> KVTReverseGeocodeResponse::firstResult() const {
  return results_.empty() ? nullptr : results_.front();
}

// The result list is const, so sharing the object serves as a copy: the caller gets another owner
// of the same instance. The const cast is needed because shared_from_this() in a const method
// yields a pointer to const.
std::shared_ptr<KVTReverseGeocodeResponse> KVTReverseGeocodeResponse::copy() const {
  return std::static_pointer_cast<KVTReverseGeocodeResponse>(
      std::const_pointer_cast<platform::foundation::Object>(shared_from_this()));
}

// The mutex stays held from the lookup to the store, so two threads that both find the reference
// expired cannot each make a geocoder. This also means that init(), and whatever it calls, runs
// with the mutex held.
std::shared_ptr<KVTGeocoder> KVTGeocoder::geocoder() {
  auto& shared = kvt_geocoder::Shared();
  platform::foundation::MutexLock lock(shared.mutex);
  if (auto existing = shared.geocoder.lock()) return existing;
  auto made = init();
  shared.geocoder = made;
  return made;
}

// Makes a new geocoder on each call; it neither reads nor replaces the shared one.
std::shared_ptr<KVTGeocoder> KVTGeocoder::init() {
  return initWithConnection(nullptr);
}

std::shared_ptr<KVTGeocoder>
KVTGeocoder::initWithConnection(std::shared_ptr<KVTDASHConnection> connection) {
  std::shared_ptr<KVTServices> services;
  // The services are fetched before the connection is asked for, and are then held in services_.
  // When the caller brings a connection this block is skipped and services_ stays null.
  if (connection == nullptr) {
    services = KVTServices::sharedServicesSync();
    connection = InjectKVTDASHConnection();
  }
  return std::make_shared<KVTGeocoder>(Private{}, std::move(connection), std::move(services));
}

KVTGeocoder::KVTGeocoder(Private, std::shared_ptr<KVTDASHConnection> connection,
                         std::shared_ptr<KVTServices> services)
    : connection_(std::move(connection)), services_(std::move(services)) {}

KVTGeocoder::~KVTGeocoder() = default;

void KVTGeocoder::reverseGeocodeCoordinate(Coordinate coordinate, CompletionHandler handler) const {
  reverseGeocodeCoordinate(coordinate, std::move(handler), kDefaultMaxResults);
}

void KVTGeocoder::reverseGeocodeCoordinate(Coordinate coordinate, CompletionHandler handler,
                                           int32_t maxResults) const {
  using namespace kvt_geocoder;
  // Calling an empty std::function throws, so a do-nothing handler takes its place and later code
  // can call it unchecked. The request is still sent.
  if (handler == nullptr) handler = [](auto, const auto&) {};
  if (!KVTLocationCoordinate2DIsValid(coordinate)) {
    // Queued even when the caller is already on the main queue, so the handler cannot run before
    // this method returns.
    platform::dispatch::Queue::main()->async([handler = std::move(handler)] {
      handler(nullptr, KVTMakeClassError(KVTGeocoder::kClass, kInvalidCoordinateErrorCode));
    });
    return;
  }
  // The handler is copied into the callback and not moved, because the failure branch below may
  // still need it. The callback captures no `this`, so it does not depend on the geocoder
  // outliving the request.
  auto request = KVTDASHProtobufferRequest::requestWithID(
      kReverseGeocodeRequestID, MakeRequest(coordinate, maxResults),
      &KVTx_RNVReverseGeocodeResponseProto::kZRCClass, nullptr, platform::dispatch::Queue::main(),
      [handler, coordinate](ZRCRef<KVTx_ZRCMessage> reply,
                            const std::optional<platform::foundation::Error>& error) {
        Deliver(handler, reply, error, coordinate);
      });
  if (request == nullptr || connection_ == nullptr) {
    // Nothing can leave: the caller hears a failure rather than nothing at all.
    platform::dispatch::Queue::main()->async([handler = std::move(handler)] {
      handler(nullptr, KVTMakeClassError(KVTGeocoder::kClass, kServerErrorCode));
    });
    return;
  }
  connection_->sendRequest(std::move(request));
}

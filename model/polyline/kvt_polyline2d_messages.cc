// The compact polyline message forms of KVTPolyline2D: apart from the rest of the class so
// that only this file reads the generated message classes.

#include "model/polyline/kvt_polyline2d.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/tactile_directions/directions/directions_polyline.schema.platform.h"
#include "schemas/tactile_directions/rnv_directions/tactile_directions.schema.platform.h"

#include <vector>

namespace kvt_polyline2d_messages {

// The values of a repeated field; none for an unset one.
std::span<const int32_t> ValuesOf(const KVTx_ZRCInt32Array* array) {
  // An array that is present but empty gives the same empty span as an unset one, so callers can
  // compare sizes without null checks. The span copies nothing and must not outlive the message.
  if (array == nullptr || array->count() == 0) return {};
  return {array->data(), static_cast<size_t>(array->count())};
}

}  // namespace kvt_polyline2d_messages

// Works for any message class with the two E7 array getters. It joins the coordinates of all
// messages in order and hands them to polylineWithCoordinates; a null message is passed over.
template <typename Message>
std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::PolylineWithCompactMessages(std::span<const Message* const> messages,
                                           double simplification_world_units) {
  using kvt_polyline2d_messages::ValuesOf;
  // Counted first, so that many messages fill one reserved vector.
  size_t total = 0;
  for (const Message* message : messages) {
    if (message == nullptr) continue;
    const size_t count = ValuesOf(message->latitudeE7DiffArray()).size();
    // Counts under the same test as the second loop: latitudes {1, 2} with longitudes {3} add
    // nothing here and are skipped there.
    if (count == ValuesOf(message->longitudeE7DiffArray()).size()) total += count;
  }
  std::vector<KVTCoordinate> coordinates;
  coordinates.reserve(total);
  for (const Message* message : messages) {
    if (message == nullptr) continue;
    const std::span<const int32_t> latitudes = ValuesOf(message->latitudeE7DiffArray());
    const std::span<const int32_t> longitudes = ValuesOf(message->longitudeE7DiffArray());
    if (latitudes.size() != longitudes.size()) continue;
    // One call per message, so the first pair of each is absolute. After latitudes 100000000,
    // 1000000 (10 and 10.1 degrees), a message starting with -100000000 stands at -10 degrees, not
    // at 0.1.
    AppendE7DiffCoordinates(latitudes.data(), longitudes.data(), latitudes.size(), &coordinates);
  }
  // No messages, or only skipped ones, give null and not an empty polyline.
  if (coordinates.empty()) return nullptr;
  return polylineWithCoordinates(coordinates.data(), coordinates.size(),
                                 simplification_world_units);
}

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::polylineWithRNVDCompactPolylineProto(const KVTx_RNVDCompactPolylineProto* message) {
  const KVTx_RNVDCompactPolylineProto* const one[] = {message};
  // The tolerance is read before the template can skip a null message, hence the check here.
  return PolylineWithCompactMessages<KVTx_RNVDCompactPolylineProto>(
      one, message != nullptr ? message->simplificationWorldUnits() : 0);
}

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::polylineWithZJTTDCompactPolyline(const KVTx_ZJTTDCompactPolyline* message) {
  const KVTx_ZJTTDCompactPolyline* const one[] = {message};
  return PolylineWithCompactMessages<KVTx_ZJTTDCompactPolyline>(one, 0);
}

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::polylineWithZJTTDCompactPolylines(const ZRCObjectArray* messages) {
  if (messages == nullptr) return nullptr;
  // Borrowed pointers, used only during this call; the array's references hold the objects.
  std::vector<const KVTx_ZJTTDCompactPolyline*> polylines;
  polylines.reserve(messages->count());
  for (const ZRCRef<ZRCObject>& object : messages->objects()) {
    // Null for an object of another class: skipped.
    polylines.push_back(dynamic_cast<const KVTx_ZJTTDCompactPolyline*>(object.get()));
  }
  return PolylineWithCompactMessages<KVTx_ZJTTDCompactPolyline>(polylines, 0);
}

// Only coordinates go into the message. The simplification tolerance does not, so a polyline read
// back from it has tolerance 0.
ZRCRef<KVTx_ZJTTDCompactPolyline> KVTPolyline2D::ZJTTDCompactPolylineValue() const {
  if (components_.empty()) return nullptr;
  const auto [latitudes, longitudes] = latLngE7DiffArrays();
  ZRCRef<KVTx_ZJTTDCompactPolyline> message = KVTx_ZJTTDCompactPolyline::create();
  message->setLatitudeE7DiffArray(
      KVTx_ZRCInt32Array::initWithValues(latitudes.data(), latitudes.size()));
  message->setLongitudeE7DiffArray(
      KVTx_ZRCInt32Array::initWithValues(longitudes.data(), longitudes.size()));
  return message;
}

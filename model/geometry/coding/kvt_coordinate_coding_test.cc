/*
 * Round-trips a coordinate through its boxed form and through a keyed archive, and checks what
 * comes back when part of it is absent. Holder is the archived object: its encoder writes one
 * whole coordinate and half of another, so a single archive exercises both outcomes of the
 * decoder. The sample numbers are binary fractions, which is why exact comparison suffices.
 */
#include "model/geometry/coding/kvt_coordinate_coding.h"
#include "platform/foundation/boxed_value.h"
#include "platform/foundation/keyed_archive.h"

#include <doctest/doctest.h>

#include <memory>

namespace {

using platform::foundation::BoxedValue;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

// Exact comparison: a NaN field would equal nothing, so the checks against kKVTCoordinateInvalid
// need its fields to compare equal to themselves.
bool Same(KVTCoordinate a, KVTCoordinate b) {
  return a.latitude == b.latitude && a.longitude == b.longitude;
}

TEST_CASE("a boxed coordinate carries its layout and comes back whole") {
  const auto boxed = KVTCoordinateToValue({37.5, -122.25});
  CHECK(boxed->typeEncoding() == "{KVTCoordinate=dd}");
  CHECK(Same(KVTCoordinateFromValue(boxed.get()), {37.5, -122.25}));
  CHECK(boxed->isEqual(KVTCoordinateToValue({37.5, -122.25}).get()));
  CHECK_FALSE(boxed->isEqual(KVTCoordinateToValue({37.5, 0}).get()));
  CHECK(Same(KVTCoordinateFromValue(nullptr), kKVTCoordinateInvalid));
  // A shorter box fills what it has; the rest stays invalid.
  const double latitude = 12;
  // One double covers only the first field, so latitude becomes 12 and longitude keeps its invalid
  // value.
  const auto short_box = BoxedValue::of(latitude, "d");
  CHECK(Same(KVTCoordinateFromValue(short_box.get()), {12, kKVTCoordinateInvalid.longitude}));
}

// An archived object holding one coordinate under "center" and, optionally, only half of one
// under "corner".
class Holder final : public Object, public platform::foundation::Coding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
  KVTCoordinate center = kKVTCoordinateInvalid;
  KVTCoordinate corner = kKVTCoordinateInvalid;

  void encodeWithCoder(KeyedArchiver& coder) const override {
    KVTCoordinateEncodeToCoder(center, coder, "center");
    // Written by hand rather than from corner, so the archive has cornerLat and no cornerLong.
    coder.encodeDouble(1.5, "cornerLat");
  }
  static std::shared_ptr<Object> Decode(KeyedUnarchiver& coder) {
    auto h = std::make_shared<Holder>();
    h->center = KVTCoordinateDecodeFromCoder(coder, "center");
    h->corner = KVTCoordinateDecodeFromCoder(coder, "corner");
    return h;
  }
};
constinit const ObjectClass Holder::kClass{"Holder", &Object::kClass, {}, &Holder::Decode};

TEST_CASE("archived coordinates read back only when both halves are there") {
  Holder holder;
  holder.center = {-33.875, 151.25};
  std::optional<platform::foundation::Error> error;
  const auto data = KeyedArchiver::archivedDataWithRootObject(holder, &error);
  REQUIRE(data != nullptr);
  const auto back = KeyedUnarchiver::unarchivedObjectOfClass<Holder>(*data, &error);
  REQUIRE(back != nullptr);
  CHECK(Same(back->center, {-33.875, 151.25}));
  // The stored 1.5 must not leak into the result: half a coordinate reads as none.
  CHECK(Same(back->corner, kKVTCoordinateInvalid));
}

}  // namespace

/*
 * Turns a reverse geocoding result into an address value, then compares, hashes, prints and
 * archives it. The factories all end in initWithFields, and the finished fields are only read
 * afterwards, except while decode fills a new address. For archiving, the property table names the
 * keys, and valueForKey and setValueForKey move each value out and in by key. The coordinate stays
 * outside that path and is written and read under two keys of its own, so encodeWithCoder and
 * decode must change together.
 */
#include "sdk/api/values/KVTAddress.h"

#include "platform_messages/object_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/reverse_geocode.schema.platform.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/utils/KVTEquality.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace kvt_address {
constexpr std::string_view kProtocols[] = {"Coding", "SecureCoding"};
}  // namespace kvt_address

// constinit makes the compiler build this record, so code that runs during static initialization
// can already use it. The decode pointer lets an archive reader that knows only the class record
// make an address.
constinit const platform::foundation::ObjectClass KVTAddress::kClass{
    "KVTAddress", &platform::foundation::Object::kClass, kvt_address::kProtocols,
    &KVTAddress::decode};

namespace kvt_address {

// Double to unsigned 64 bits towards zero, saturating (negative values and NaN give 0) as the
// hardware conversion does, instead of the undefined behaviour of a plain cast.
uint64_t TruncateToUInt64(double value) {
  // Written as a negated comparison because every comparison with NaN is false, so NaN leaves here
  // too.
  if (!(value > 0)) return 0;
  // The bound is 2^64, the first double too large for the result. Every double below it fits, so
  // the cast that follows is defined.
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

// encodeWithCoder writes and decode reads under these two keys. With a changed key, archives
// already stored would no longer give back their coordinate.
constexpr char kLatitudeKey[] = "kPinCoordinateLatitudeKey";
constexpr char kLongitudeKey[] = "kPinCoordinateLongitudeKey";

// Names and attribute strings in the Objective-C runtime's form: T is the type, R read-only, C
// copy, N nonatomic. Each name except coordinate must also be handled by stringField or by the
// lines branches of valueForKey and setValueForKey, or its value is silently left out.
constexpr KVTx_ZJCSPropertyDeclaration kProperties[] = {
    {"coordinate", "T{LocationCoordinate2D=dd},R,N"},
    {"thoroughfare", "T@\"String\",R,C,N"},
    {"locality", "T@\"String\",R,C,N"},
    {"subLocality", "T@\"String\",R,C,N"},
    {"administrativeArea", "T@\"String\",R,C,N"},
    {"postalCode", "T@\"String\",R,C,N"},
    {"country", "T@\"String\",R,C,N"},
    {"lines", "T@\"Array\",R,C,N"},
};

// An absent string counts as 0. std::hash promises the same result only within one run of the
// program, so these hashes must not be stored.
uint64_t StringHash(const std::optional<std::string>& value) {
  return value.has_value() ? std::hash<std::string>()(*value) : 0;
}

// Starts from the count and multiplies by 31 at each step, so the order of lines matters: two
// lines hashing to a and b give 31 * (31 * 2 + a) + b. An absent list and an empty one both give
// 0, though isEqual tells them apart.
uint64_t LinesHash(const std::optional<std::vector<std::string>>& lines) {
  if (!lines.has_value()) return 0;
  uint64_t h = lines->size();
  for (const std::string& line : *lines) h = 31 * h + std::hash<std::string>()(line);
  return h;
}

}  // namespace kvt_address

std::shared_ptr<KVTAddress> KVTAddress::init() {
  return initWithFields({});
}

// The address must be owned by a shared_ptr from the start, since copy relies on shared_from_this.
// The Private argument keeps outside callers from constructing one any other way.
std::shared_ptr<KVTAddress> KVTAddress::initWithFields(Fields fields) {
  return std::make_shared<KVTAddress>(Private{}, std::move(fields));
}

std::shared_ptr<KVTAddress>
KVTAddress::initWithReverseGeocode(const KVTx_RNVReverseGeocodeResultProto& result,
                                   Coordinate coordinate) {
  Fields fields;
  fields.coordinate = coordinate;
  std::vector<std::string> lines;
  if (const ZRCObjectArray* array = result.addressLineArray(); array != nullptr) {
    for (uint64_t i = 0; i < array->count(); ++i) {
      // An element that does not come back as a string is skipped, and the remaining lines keep
      // their order.
      if (const auto* line = array->objectAtIndexAs<ZRCString>(i); line != nullptr) {
        lines.emplace_back(line->view());
      }
    }
  }
  // Set even when no line was found, so an address made here has an empty list rather than an
  // absent one.
  fields.lines = std::move(lines);
  if (result.hasStructuredAddress()) {
    const KVTx_RNVStructuredAddressProto* address = result.structuredAddress();
    // A result can be marked as having a structured address and still give no message. The address
    // then keeps its coordinate and lines, with the other fields absent.
    if (address == nullptr) return initWithFields(std::move(fields));
    // The presence flag decides, not the text: a field marked present but empty stays set, and an
    // unmarked one is nullopt.
    const auto take = [](bool present, std::string_view value) {
      return present ? OptionalString(std::string(value)) : std::nullopt;
    };
    fields.thoroughfare = take(address->hasThoroughfare(), address->thoroughfare());
    fields.locality = take(address->hasLocality(), address->locality());
    fields.subLocality = take(address->hasDependentLocality(), address->dependentLocality());
    fields.administrativeArea = take(address->hasRegion(), address->region());
    fields.postalCode = take(address->hasPostalCode(), address->postalCode());
    fields.country = take(address->hasCountryName(), address->countryName());
  }
  return initWithFields(std::move(fields));
}

KVTAddress::OptionalString KVTAddress::addressLine1() const {
  if (!fields_.lines.has_value() || fields_.lines->empty()) return std::nullopt;
  return fields_.lines->front();
}

// Needs at least two lines: with a single line, addressLine1 has a value and this is nullopt.
KVTAddress::OptionalString KVTAddress::addressLine2() const {
  if (!fields_.lines.has_value() || fields_.lines->size() < 2) return std::nullopt;
  return (*fields_.lines)[1];
}

// Shares ownership of this same object. The const cast is needed because shared_from_this in a
// const method yields a pointer to const.
std::shared_ptr<KVTAddress> KVTAddress::copy() const {
  return std::static_pointer_cast<KVTAddress>(
      std::const_pointer_cast<platform::foundation::Object>(shared_from_this()));
}

bool KVTAddress::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  // The class check must come before the static_cast below, which is valid only for another
  // KVTAddress.
  if (!KVTAreSameOrInheritedClasses(this, other)) return false;
  const Fields& a = fields_;
  const Fields& b = static_cast<const KVTAddress*>(other)->fields_;
  // Coordinates are compared exactly, without tolerance. An absent string or list equals only
  // another absent one, not an empty one.
  return a.coordinate.latitude == b.coordinate.latitude &&
         a.coordinate.longitude == b.coordinate.longitude && a.thoroughfare == b.thoroughfare &&
         a.locality == b.locality && a.subLocality == b.subLocality &&
         a.administrativeArea == b.administrativeArea && a.postalCode == b.postalCode &&
         a.country == b.country && a.lines == b.lines;
}

size_t KVTAddress::hash() const {
  using namespace kvt_address;
  const Coordinate c = fields_.coordinate;
  // Latitude 10 and longitude 20 give 310 + 31 * 620 = 19530. A negative longitude contributes 0,
  // and a negative sum becomes 0, so many places share a starting value; that costs collisions,
  // while equal addresses still hash alike.
  uint64_t h = TruncateToUInt64(c.latitude * 31 +
                                static_cast<double>(31 * TruncateToUInt64(c.longitude * 31)));
  for (const OptionalString* field :
       {&fields_.thoroughfare, &fields_.locality, &fields_.subLocality, &fields_.administrativeArea,
        &fields_.postalCode, &fields_.country}) {
    h = 31 * h + StringHash(*field);
  }
  return 31 * h + LinesHash(fields_.lines);
}

std::string KVTAddress::description() const {
  std::string text = "KVTAddress {\n";
  if (KVTLocationCoordinate2DIsValid(fields_.coordinate)) {
    char buffer[96];
    // The widest pair in degrees, -90 and -180, takes 38 characters, and snprintf stops at the
    // buffer's size in any case.
    std::snprintf(buffer, sizeof buffer, "coordinate: (%f, %f)\n", fields_.coordinate.latitude,
                  fields_.coordinate.longitude);
    text += buffer;
  }
  if (fields_.lines.has_value() && !fields_.lines->empty()) {
    text += "lines: ";
    for (size_t i = 0; i < fields_.lines->size(); ++i) {
      if (i > 0) text += ", ";
      text += (*fields_.lines)[i];
    }
    text += "\n";
  }
  // The order here is the printed order, with subLocality before locality. Pointers avoid copying
  // the strings.
  const std::pair<const char*, const OptionalString*> named[] = {
      {"thoroughfare", &fields_.thoroughfare}, {"subLocality", &fields_.subLocality},
      {"locality", &fields_.locality},         {"administrativeArea", &fields_.administrativeArea},
      {"postalCode", &fields_.postalCode},     {"country", &fields_.country},
  };
  for (const auto& [name, value] : named) {
    if (value->has_value()) text += std::string(name) + ": " + **value + "\n";
  }
  return text + "}\n";
}

// ----- Archiving

const KVTx_ZJCSPropertyNames& KVTAddress::propertiesToSkipForSerialization() {
  // Allocated once and never freed, so the reference stays valid even while static objects are
  // destroyed at exit.
  static const auto* names = new KVTx_ZJCSPropertyNames{"coordinate"};
  return *names;
}

void KVTAddress::encodeWithCoder(platform::foundation::KeyedArchiver& coder) const {
  KVTx_ZJCSEncodeProperties(*this, kClass, coder, &propertiesToSkipForSerialization());
  coder.encodeDouble(fields_.coordinate.latitude, kvt_address::kLatitudeKey);
  coder.encodeDouble(fields_.coordinate.longitude, kvt_address::kLongitudeKey);
}

std::shared_ptr<platform::foundation::Object>
KVTAddress::decode(platform::foundation::KeyedUnarchiver& coder) {
  // Starts from an address with nothing set, so a property the coder does not supply stays absent.
  // The skip set must match the one used for encoding.
  auto address = init();
  KVTx_ZJCSDecodeProperties(*address, kClass, coder, &propertiesToSkipForSerialization());
  address->fields_.coordinate = {coder.decodeDouble(kvt_address::kLatitudeKey),
                                 coder.decodeDouble(kvt_address::kLongitudeKey)};
  return address;
}

std::span<const KVTx_ZJCSPropertyDeclaration>
KVTAddress::declaredPropertiesOfClass(const platform::foundation::ObjectClass& cls) const {
  // Class records are compared by address. For any other class the answer is empty, so these
  // properties are not reported again for a base class.
  if (&cls != &kClass) return {};
  return kvt_address::kProperties;
}

// Knows just the names in the property table; addressLine1, for example, gives false.
bool KVTAddress::respondsToSelector(std::string_view selector) const {
  for (const KVTx_ZJCSPropertyDeclaration& property : kvt_address::kProperties) {
    if (property.name == selector) return true;
  }
  return false;
}

// Casting const away is sound here: the other overload only picks a field's address, and the
// result is const again.
const KVTAddress::OptionalString* KVTAddress::stringField(std::string_view key) const {
  return const_cast<KVTAddress*>(this)->stringField(key);
}

// nullptr means the key names no string field, as for lines and coordinate. A pointer to an empty
// optional means the field exists but is unset.
KVTAddress::OptionalString* KVTAddress::stringField(std::string_view key) {
  if (key == "thoroughfare") return &fields_.thoroughfare;
  if (key == "locality") return &fields_.locality;
  if (key == "subLocality") return &fields_.subLocality;
  if (key == "administrativeArea") return &fields_.administrativeArea;
  if (key == "postalCode") return &fields_.postalCode;
  if (key == "country") return &fields_.country;
  return nullptr;
}

// An empty result covers an unset field, an unknown key and coordinate alike.
KVTx_ZJCSPropertyValue KVTAddress::valueForKey(std::string_view key) const {
  using platform::foundation::Value;
  if (const OptionalString* field = stringField(key)) {
    if (!field->has_value()) return {};
    return Value(**field);
  }
  if (key == "lines" && fields_.lines.has_value()) {
    platform::foundation::Array lines;
    for (const std::string& line : *fields_.lines) lines.emplace_back(line);
    return Value(std::move(lines));
  }
  return {};
}

void KVTAddress::setValueForKey(KVTx_ZJCSPropertyValue value, std::string_view key) {
  using platform::foundation::Value;
  const Value* plain = std::get_if<Value>(&value);
  // A value held in another alternative of the variant is ignored, and the field keeps what it
  // had.
  if (plain == nullptr) return;
  if (OptionalString* field = stringField(key)) {
    if (const auto* text = plain->getIf<std::string>()) *field = *text;
    // Returns even when the value was not a string, leaving the field unchanged.
    return;
  }
  if (key == "lines") {
    if (const auto* array = plain->getIf<platform::foundation::Array>()) {
      std::vector<std::string> lines;
      // Only strings are lines; anything else an archive holds there is dropped.
      for (const Value& element : *array) {
        if (const auto* text = element.getIf<std::string>()) lines.push_back(*text);
      }
      // Replaces the whole list. An array without strings leaves an empty list, not an absent one.
      fields_.lines = std::move(lines);
    }
  }
}

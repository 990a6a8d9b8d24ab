#pragma once

// KVTAddress: one postal address that reverse geocoding found for a coordinate: the asked-for
// coordinate (never a position from the server), the address lines and the structured fields
// the server filled in. Absent fields are nullopt. Immutable: a copy is the address itself.
//
// Archives securely: its properties through the shared property coder, the coordinate as two
// doubles of its own.
//
// Threads: immutable; any thread.

#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "ui/kits/coding/property_coding.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTx_RNVReverseGeocodeResultProto;

class KVTAddress final : public platform::foundation::Object,
                         public platform::foundation::Coding,
                         public KVTx_ZJCSKeyValueCoding {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using OptionalString = std::optional<std::string>;

  // The fields of an address, for building one.
  struct Fields {
    Coordinate coordinate{-180, -180};
    OptionalString thoroughfare;
    OptionalString locality;
    OptionalString subLocality;
    OptionalString administrativeArea;
    OptionalString postalCode;
    OptionalString country;
    std::optional<std::vector<std::string>> lines;
  };

  // Nothing set; the coordinate invalid.
  static std::shared_ptr<KVTAddress> init();
  // The lines and the structured fields the result marks present, at `coordinate`.
  static std::shared_ptr<KVTAddress>
  initWithReverseGeocode(const KVTx_RNVReverseGeocodeResultProto& result, Coordinate coordinate);
  static std::shared_ptr<KVTAddress> initWithFields(Fields fields);
  KVTAddress(Private, Fields fields) : fields_(std::move(fields)) {}

  Coordinate coordinate() const { return fields_.coordinate; }
  const OptionalString& thoroughfare() const { return fields_.thoroughfare; }
  const OptionalString& locality() const { return fields_.locality; }
  const OptionalString& subLocality() const { return fields_.subLocality; }
  const OptionalString& administrativeArea() const { return fields_.administrativeArea; }
  const OptionalString& postalCode() const { return fields_.postalCode; }
  const OptionalString& country() const { return fields_.country; }
  const std::optional<std::vector<std::string>>& lines() const { return fields_.lines; }
  // The first and second lines, when there are that many.
  OptionalString addressLine1() const;
  OptionalString addressLine2() const;
  const Fields& fields() const { return fields_; }

  std::shared_ptr<KVTAddress> copy() const;

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  // "KVTAddress {\n" with one line per field that is set, then "}\n".
  std::string description() const override;

  static bool supportsSecureCoding() { return true; }
  // The coordinate is archived apart, as two doubles.
  static const KVTx_ZJCSPropertyNames& propertiesToSkipForSerialization();
  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;
  static std::shared_ptr<platform::foundation::Object>
  decode(platform::foundation::KeyedUnarchiver& coder);

  // Key-value access for the property coder.
  std::span<const KVTx_ZJCSPropertyDeclaration>
  declaredPropertiesOfClass(const platform::foundation::ObjectClass& cls) const override;
  bool respondsToSelector(std::string_view selector) const override;
  KVTx_ZJCSPropertyValue valueForKey(std::string_view key) const override;
  void setValueForKey(KVTx_ZJCSPropertyValue value, std::string_view key) override;

 private:
  OptionalString* stringField(std::string_view key);
  const OptionalString* stringField(std::string_view key) const;

  // Written only while an archive is being read into a new address.
  Fields fields_;
};

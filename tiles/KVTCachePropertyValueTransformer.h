#pragma once

// KVTCachePropertyValueTransformer: how a tile cache's property values ("TileDataVersion",
// "PaintMajorEpoch", "ServerFingerprint", ...) become the bytes of their stored row and back.
// A value is a date, a number or a string; it is written as a keyed archive and read back
// accepting only those kinds, so a stored row of anything else (or damaged bytes) reads as no
// value.
//
// Threads: stateless; any thread.

#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <variant>

using KVTCachePropertyDate = std::chrono::system_clock::time_point;
// A number is a Value of kind bool, integer, unsigned or double; a string of kind string.
using KVTCachePropertyValue = std::variant<KVTCachePropertyDate, platform::foundation::Value>;

// The archived form of a date: seconds since 1970 under "time".
class KVTCachePropertyDateObject final : public platform::foundation::Object,
                                         public platform::foundation::Coding {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTCachePropertyDateObject(KVTCachePropertyDate date) : date_(date) {}
  KVTCachePropertyDate date() const { return date_; }
  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;

 private:
  const KVTCachePropertyDate date_;
};

class KVTCachePropertyValueTransformer final {
 public:
  // The stored form is bytes, and it can be read back.
  static bool allowsReverseTransformation() { return true; }
  // The date class; numbers and strings are property-list values the archive holds directly.
  static std::span<const platform::foundation::ObjectClass* const> allowedTopLevelClasses();
  static bool isAllowedValue(const KVTCachePropertyValue& value);

  // None for none, a value of another kind, or a failed archiving.
  std::shared_ptr<platform::foundation::Data>
  transformedValue(const std::optional<KVTCachePropertyValue>& value) const;
  // None for none or bytes that are not the archive of an allowed value.
  std::optional<KVTCachePropertyValue>
  reverseTransformedValue(const platform::foundation::Data* data) const;
};

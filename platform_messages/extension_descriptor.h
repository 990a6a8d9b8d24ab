#pragma once

// Descriptors of extensions, built by a schema file's root class from its extension records
// (descriptor_records.h) and registered by it. Immutable once built; never freed; read from any
// thread.

#include "platform_messages/descriptor_records.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/wire_format.h"

#include <cstdint>
#include <string_view>

class KVTx_ZRCExtensionDescriptor {
 public:
  // Raises KVTException (internal inconsistency) on a foreign version marker.
  static KVTx_ZRCExtensionDescriptor*
  initWithExtensionDescription(const ZRCExtensionDescription* description,
                               const void* runtimeSupport);

  const ZRCExtensionDescription* description() const { return description_; }
  std::string_view singletonName() const { return description_->singletonName; }
  const char* singletonNameC() const { return description_->singletonName; }
  int32_t fieldNumber() const { return description_->fieldNumber; }
  uint8_t dataType() const { return description_->dataType; }
  bool isRepeated() const { return description_->options & ZRCExtensionRepeated; }
  bool isPackable() const { return description_->options & ZRCExtensionPacked; }
  uint32_t wireType() const { return ZRCWireFormatForType(dataType(), isPackable()); }
  uint32_t alternateWireType() const { return ZRCWireFormatForType(dataType(), !isPackable()); }
  const ZRCClass* msgClass() const { return description_->msgClass; }
  const ZRCClass* containingMessageClass() const { return description_->containingMessageClass; }
  // Called each time; null unless the data type is Enum.
  KVTx_ZRCEnumDescriptor* enumDescriptor() const;
  // The default as held: for Bytes an owned buffer (the shared empty one without a default),
  // for String a string object (the empty string without one), zero for messages and groups.
  ZRCGenericValue rawDefaultValue() const { return defaultValue_; }
  // The default boxed by data type: none for repeated, message and group extensions.
  ZRCExtensionValue defaultValue() const;

  // -1, 0 or 1 as this field number is below, equal to or above the other's.
  int compareByFieldNumber(const KVTx_ZRCExtensionDescriptor& other) const;

 private:
  explicit KVTx_ZRCExtensionDescriptor(const ZRCExtensionDescription* description);

  const ZRCExtensionDescription* description_;
  ZRCGenericValue defaultValue_{.valueUInt64 = 0};
};

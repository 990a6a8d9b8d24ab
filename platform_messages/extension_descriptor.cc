/*
 * Wraps a generated extension record and keeps its default in a form ready to hand out. The
 * constructor turns recorded bytes and string defaults into objects once; defaultValue later boxes
 * the held default according to the data type. Everything else is read from the record itself,
 * which therefore has to outlive the descriptor.
 */
#include "platform_messages/extension_descriptor.h"

#include "platform_messages/descriptor.h"
#include "platform_messages/zrc_string.h"

KVTx_ZRCExtensionDescriptor* KVTx_ZRCExtensionDescriptor::initWithExtensionDescription(
    const ZRCExtensionDescription* description, const void* runtimeSupport) {
  ZRCCheckRuntimeSupport(runtimeSupport);
  return new KVTx_ZRCExtensionDescriptor(description);
}

KVTx_ZRCExtensionDescriptor::KVTx_ZRCExtensionDescriptor(const ZRCExtensionDescription* description)
    : description_(description) {
  const ZRCGenericValue recorded = description->defaultValue;
  switch (description->dataType) {
  case ZRCDataTypeBytes:
    defaultValue_.valueObject = recorded.valueData != nullptr
                                    ? ZRCBytesFromDefaultBlock(recorded.valueData)
                                    : ZRCBytes::empty();
    break;
  case ZRCDataTypeString:
    // The held default is a plain pointer in a union, so the reference is leaked into it and stays
    // for the life of the descriptor.
    defaultValue_.valueObject =
        recorded.valueString != nullptr
            ? ZRCString::create(std::string_view(recorded.valueString)).leak()
            : ZRCString::empty();
    break;
  case ZRCDataTypeMessage:
  case ZRCDataTypeGroup:
    // The member's initializer has already zeroed the default.
    break;
  default:
    defaultValue_ = recorded;
    break;
  }
}

KVTx_ZRCEnumDescriptor* KVTx_ZRCExtensionDescriptor::enumDescriptor() const {
  if (description_->dataType != ZRCDataTypeEnum ||
      description_->enumDescriptorFunction == nullptr) {
    return nullptr;
  }
  return description_->enumDescriptorFunction();
}

int KVTx_ZRCExtensionDescriptor::compareByFieldNumber(
    const KVTx_ZRCExtensionDescriptor& other) const {
  // Compared rather than subtracted, so that no pair of field numbers can overflow.
  if (fieldNumber() < other.fieldNumber()) return -1;
  return fieldNumber() > other.fieldNumber() ? 1 : 0;
}

ZRCExtensionValue KVTx_ZRCExtensionDescriptor::defaultValue() const {
  // An unset repeated extension is simply empty, whatever the record holds as its default.
  if (isRepeated()) return {};
  const ZRCGenericValue v = defaultValue_;
  switch (dataType()) {
  case ZRCDataTypeBool:
    return ZRCExtensionValue::ofBool(v.valueBool);
  case ZRCDataTypeFixed32:
  case ZRCDataTypeUInt32:
    return ZRCExtensionValue::ofUInt32(v.valueUInt32);
  case ZRCDataTypeFloat:
    return ZRCExtensionValue::ofFloat(v.valueFloat);
  case ZRCDataTypeFixed64:
  case ZRCDataTypeUInt64:
    return ZRCExtensionValue::ofUInt64(v.valueUInt64);
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
    return ZRCExtensionValue::ofInt64(v.valueInt64);
  case ZRCDataTypeDouble:
    return ZRCExtensionValue::ofDouble(v.valueDouble);
  case ZRCDataTypeBytes:
  case ZRCDataTypeString:
    // The returned value gets a reference of its own; releasing it leaves the descriptor's default
    // alive for the next caller.
    return ZRCExtensionValue::ofObject(
        ZRCRef<ZRCObject>::retain(static_cast<ZRCObject*>(const_cast<void*>(v.valueObject))));
  case ZRCDataTypeMessage:
  case ZRCDataTypeGroup:
    return {};
  default:
    // The remaining types are held as signed 32-bit numbers, enumerations by their raw value.
    return ZRCExtensionValue::ofInt32(v.valueInt32);
  }
}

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
    defaultValue_.valueObject =
        recorded.valueString != nullptr
            ? ZRCString::create(std::string_view(recorded.valueString)).leak()
            : ZRCString::empty();
    break;
  case ZRCDataTypeMessage:
  case ZRCDataTypeGroup:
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
  if (fieldNumber() < other.fieldNumber()) return -1;
  return fieldNumber() > other.fieldNumber() ? 1 : 0;
}

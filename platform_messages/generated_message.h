#pragma once

// What classes generated from schemas (tools/schemac --platform-out) build on: the runtime's
// headers and the few helpers their one-line accessors and records use. Generated code holds
// data and accessors only; the runtime does the rest.

#include "platform_messages/bool_dictionary.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/keyed_dictionary.h"
#include "platform_messages/message.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "platform_messages/root_object.h"
#include "platform_messages/scalar_array.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// A message handed out as the class the field holds. A template, so that the class may be
// declared later in the header than the accessor that names it.
template <typename T>
T* ZRCMessageCast(KVTx_ZRCMessage* message) {
  return static_cast<T*>(message);
}

// A reference to a generated message as the storage takes it.
template <typename T>
ZRCRef<ZRCObject> ZRCMessageRef(ZRCRef<T> message) {
  return ZRCRef<ZRCObject>::adopt(static_cast<KVTx_ZRCMessage*>(message.leak()));
}

// The factory of a class record.
template <typename T>
KVTx_ZRCMessage* ZRCCreateMessage() {
  return KVTx_ZRCMessage::createInstance<T>().leak();
}

// Whether `value` is in the ascending table (the verifiers of enumerations with gaps).
inline bool ZRCEnumValueIsListed(const int32_t* sorted, size_t count, int32_t value) {
  return std::binary_search(sorted, sorted + count, value);
}

// The members every generated class has: its class record, its descriptor (built on first
// use), creation, parsing (from bytes, the rest of a stream or its next length-delimited run)
// and a typed copy.
#define ZRC_MESSAGE_CLASS(Class)                                                                   \
  static const ZRCClass kZRCClass;                                                                 \
  static KVTx_ZRCDescriptor* classDescriptor();                                                    \
  static ZRCRef<Class> create() {                                                                  \
    return KVTx_ZRCMessage::createInstance<Class>();                                               \
  }                                                                                                \
  static ZRCRef<Class> parseFromData(std::string_view data,                                        \
                                     std::optional<platform::foundation::Error>* error) {          \
    return ZRCParseFromData<Class>(data, nullptr, error);                                          \
  }                                                                                                \
  static ZRCRef<Class> parseFromData(std::string_view data,                                        \
                                     const KVTx_ZRCExtensionRegistry* registry,                    \
                                     std::optional<platform::foundation::Error>* error) {          \
    return ZRCParseFromData<Class>(data, registry, error);                                         \
  }                                                                                                \
  static ZRCRef<Class> parseFromCodedInputStream(                                                  \
      KVTx_ZRCCodedInputStream* input, const KVTx_ZRCExtensionRegistry* registry,                  \
      std::optional<platform::foundation::Error>* error) {                                         \
    return ZRCRef<Class>::adopt(static_cast<Class*>(                                               \
        ZRCParseMessageFromCodedInputStream(&kZRCClass, input, registry, error).leak()));          \
  }                                                                                                \
  static ZRCRef<Class> parseDelimitedFromCodedInputStream(                                         \
      KVTx_ZRCCodedInputStream* input, const KVTx_ZRCExtensionRegistry* registry,                  \
      std::optional<platform::foundation::Error>* error) {                                         \
    return ZRCRef<Class>::adopt(static_cast<Class*>(                                               \
        ZRCParseDelimitedMessageFromCodedInputStream(&kZRCClass, input, registry, error).leak())); \
  }                                                                                                \
  Class(const KVTx_ZRCDescriptor* d, ZRCMessageConstructionKey k) : KVTx_ZRCMessage(d, k) {}       \
  ZRCRef<Class> copy() const {                                                                     \
    return ZRCRef<Class>::adopt(static_cast<Class*>(KVTx_ZRCMessage::copy().leak()));              \
  }

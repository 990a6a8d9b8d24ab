#pragma once

// Messages as URL-safe text, their extensions, and conversions between the two message
// runtimes (the platform layer's message objects and the engine's table-driven messages).
//
// Bad input: text that is not valid URL-safe base64, or bytes that do not parse, give nil
// (with the parse error where asked for one).
//
// Threads: any; the optional global extension registry is looked up once.

#include "platform/foundation/error.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/zrc_object.h"

#include <optional>
#include <string>
#include <string_view>

class KVTx_ZRCExtensionDescriptor;
class KVTx_ZRCExtensionRegistry;
class KVTx_ZRCMessage;
struct ZRCClass;
namespace KVTx_proto2 {
class KVTx_MessageLite;
}  // namespace KVTx_proto2

// The serialisation in base64 with "-" and "_" for "+" and "/" and no "=" padding; none for
// no message (or one too large to serialise).
std::optional<std::string> KVTWebsafeEncodeProto(const KVTx_ZRCMessage* message);
// The message of the class in such text; nil for text that is not base64 once translated and
// padded, or bytes that do not parse (`error` then holds the parse error).
ZRCRef<KVTx_ZRCMessage> KVTWebsafeDecodeProto(const ZRCClass* messageClass, std::string_view text,
                                              std::optional<platform::foundation::Error>* error);
// The same; a parse error is raised (KVTRaiseExceptionOnParseError).
ZRCRef<KVTx_ZRCMessage> KVTDeprecatedWebsafeDecodeProto(const ZRCClass* messageClass,
                                                        std::string_view text);
// The message when there is one; with none but an error, throws KVTException
// kInternalInconsistencyException with the error's description; nil otherwise.
ZRCRef<KVTx_ZRCMessage>
KVTRaiseExceptionOnParseError(ZRCRef<KVTx_ZRCMessage> message,
                              const std::optional<platform::foundation::Error>& error);

// The extension's value when the message has it, else none.
std::optional<ZRCExtensionValue>
KVTExtractProtoExtension(const KVTx_ZRCMessage& message,
                         const KVTx_ZRCExtensionDescriptor* extension);
bool KVTContainsProtoExtension(const KVTx_ZRCMessage& message,
                               const KVTx_ZRCExtensionDescriptor* extension);

// Parses the object's serialisation into the engine message; NO (logged) when the object has
// no bytes to give.
bool KVTConvertFromObjcProtoToCppProto(const KVTx_ZRCMessage* object,
                                       KVTx_proto2::KVTx_MessageLite* message);
// Serialises the engine message and merges it into the object.
bool KVTConvertFromCppProtoToObjcProto(const KVTx_proto2::KVTx_MessageLite& message,
                                       KVTx_ZRCMessage* object,
                                       const KVTx_ZRCExtensionRegistry* registry,
                                       std::optional<platform::foundation::Error>* error);
// A new object of the class from the engine message; nil with ZRCMessageErrorDomain -100
// without a class.
ZRCRef<KVTx_ZRCMessage>
KVTCreateObjcProtoFromCppProto(const KVTx_proto2::KVTx_MessageLite& message,
                               const ZRCClass* messageClass,
                               std::optional<platform::foundation::Error>* error);

// Parses with the global extension registry: the one a host links by exporting
// `const KVTx_ZRCExtensionRegistry* OrbanoGlobalExtensionRegistry_extensionRegistry()`, or
// none.
ZRCRef<KVTx_ZRCMessage>
KVTx_ZRCMessage_orbn_parseFromData(const ZRCClass* messageClass, std::string_view data,
                                   std::optional<platform::foundation::Error>* error);
const KVTx_ZRCExtensionRegistry* KVTGlobalExtensionRegistry();

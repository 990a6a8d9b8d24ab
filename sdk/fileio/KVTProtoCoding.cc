/*
 * Turns messages into web-safe base64 text and back, reads extensions, and carries messages
 * between the ZRC classes and the C++ MessageLite classes by serializing on one side and parsing
 * on the other. Parsing into a new ZRC message ends in KVTx_ZRCMessage_orbn_parseFromData, which
 * adds the process-wide extension registry, while merging into an existing message uses the
 * registry the caller passes. Failures come back as null, false or an empty optional;
 * KVTRaiseExceptionOnParseError is the one place that turns an error into an exception.
 */
#include "sdk/fileio/KVTProtoCoding.h"

#include "corelib/strings/escaping.h"
#include "messages/message_lite.h"
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/message.h"
#include "platform_messages/zrc_string.h"
#include "sdk/errors/error_reporting.h"

#include <dlfcn.h>

#include <array>

using platform::foundation::Error;

namespace {

// The standard base64 alphabet's values; -1 for other bytes.
constexpr std::array<int8_t, 256> kBase64Values = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 'A' gets 0, 'a' 26 and '/' 63. The bound is 64 and not the array's size, which also counts the
  // terminating zero. The cast to an unsigned byte keeps the index from going negative where char
  // is signed.
  for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return values;
}();

// Strict base64: whole groups of four, padding only at the end and only as much as the last
// group leaves, nothing else.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // Counts as far as three, one more than is allowed, so that "A===" can be told from "AA==" and
  // refused. A '=' anywhere earlier has no value in the table and fails in the loop below.
  while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  if (padding > 2) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int count = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const int8_t value = kBase64Values[static_cast<uint8_t>(text[i])];
    if (value < 0) return std::nullopt;
    // Each character adds six bits, so four make 24 bits, or three bytes: "TWFu" gives 0x4D616E,
    // which is "Man". The casts below keep the low eight bits of each shift.
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      count = 0;
    }
  }
  // With a length that is a multiple of four and at most two padding characters, 0, 2 or 3
  // characters remain here, never 1. Two hold 12 bits, one byte and four spare bits: "TQ==" leaves
  // 1232, and shifted right by 4 that is 77, 'M'. Three hold 18 bits, two bytes and two spare
  // bits.
  if (count == 2) {
    out.push_back(static_cast<char>(group >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

}  // namespace

std::optional<std::string> KVTWebsafeEncodeProto(const KVTx_ZRCMessage* message) {
  if (message == nullptr) return std::nullopt;
  ZRCRef<ZRCBytes> data = message->data();
  if (data == nullptr) return std::nullopt;
  return KVTx_corex::WebSafeBase64Escape(data->view());
}

ZRCRef<KVTx_ZRCMessage> KVTWebsafeDecodeProto(const ZRCClass* messageClass, std::string_view text,
                                              std::optional<Error>* error) {
  if (messageClass == nullptr) return nullptr;
  std::string standard(text);
  // Characters of the standard alphabet pass unchanged, so text in either alphabet is accepted.
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // Web-safe text often comes without padding: 6 characters get two '='. A length such as 5 gets
  // three, which DecodeBase64 refuses, as no encoding leaves a single character over.
  if (standard.size() % 4 != 0) standard.append(4 - standard.size() % 4, '=');
  const std::optional<std::string> bytes = DecodeBase64(standard);
  // Text that is not base64 gives null and leaves the error untouched; an error can come only from
  // the parsing step below.
  if (!bytes) return nullptr;
  return KVTx_ZRCMessage_orbn_parseFromData(messageClass, *bytes, error);
}

ZRCRef<KVTx_ZRCMessage> KVTDeprecatedWebsafeDecodeProto(const ZRCClass* messageClass,
                                                        std::string_view text) {
  std::optional<Error> error;
  ZRCRef<KVTx_ZRCMessage> message = KVTWebsafeDecodeProto(messageClass, text, &error);
  return KVTRaiseExceptionOnParseError(std::move(message), error);
}

// A message is passed on even when an error is set beside it. Null throws only together with an
// error; null alone, as for a missing class or text that is not base64, is returned as null.
ZRCRef<KVTx_ZRCMessage> KVTRaiseExceptionOnParseError(ZRCRef<KVTx_ZRCMessage> message,
                                                      const std::optional<Error>& error) {
  if (message != nullptr) return message;
  if (error) {
    throw KVTException(kInternalInconsistencyException, error->localizedDescription());
  }
  return nullptr;
}

std::optional<ZRCExtensionValue>
KVTExtractProtoExtension(const KVTx_ZRCMessage& message,
                         const KVTx_ZRCExtensionDescriptor* extension) {
  // Asked first, so that an extension that is not set gives no value instead of whatever
  // getExtension returns for it.
  if (!message.hasExtension(extension)) return std::nullopt;
  return message.getExtension(extension);
}

bool KVTContainsProtoExtension(const KVTx_ZRCMessage& message,
                               const KVTx_ZRCExtensionDescriptor* extension) {
  return message.hasExtension(extension);
}

bool KVTConvertFromObjcProtoToCppProto(const KVTx_ZRCMessage* object,
                                       KVTx_proto2::KVTx_MessageLite* message) {
  ZRCRef<ZRCBytes> data = object != nullptr ? object->data() : nullptr;
  // A message that serializes to zero bytes, such as one with no field set, is refused like a null
  // one, and the target stays as it was.
  if (data == nullptr || data->length() == 0) {
    KVTLogInternal(__func__, __FILE__, __LINE__, "Unable to convert %@ to cpp protobuf.",
                   object != nullptr ? object->description() : std::string("(null)"));
    return false;
  }
  // The parser takes its length as an int, and a larger size would not survive the cast.
  if (data->length() > static_cast<size_t>(INT32_MAX)) return false;
  return message->ParseFromArray(data->bytes(), static_cast<int>(data->length()));
}

namespace {

// The engine message's bytes, in a buffer of exactly its size; none when it does not fit.
std::optional<std::string> Serialize(const KVTx_proto2::KVTx_MessageLite& message) {
  const size_t size = message.ByteSizeLong();
  if (size > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  std::string bytes(size, '\0');
  if (!message.SerializeToArray(bytes.data(), static_cast<int>(size))) return std::nullopt;
  return bytes;
}

}  // namespace

bool KVTConvertFromCppProtoToObjcProto(const KVTx_proto2::KVTx_MessageLite& message,
                                       KVTx_ZRCMessage* object,
                                       const KVTx_ZRCExtensionRegistry* registry,
                                       std::optional<Error>* error) {
  const std::optional<std::string> bytes = Serialize(message);
  if (!bytes) {
    platform::foundation::SetError(error, Error(ZRCMessageErrorDomain, -100));
    return false;
  }
  // Merging keeps the fields of the object that the bytes do not mention, whereas ParseFromArray
  // in the other direction clears its message first.
  return object->mergeFromData(*bytes, registry, error);
}

ZRCRef<KVTx_ZRCMessage> KVTCreateObjcProtoFromCppProto(const KVTx_proto2::KVTx_MessageLite& message,
                                                       const ZRCClass* messageClass,
                                                       std::optional<Error>* error) {
  // A null class skips the serialization and takes the same exit as a failed one, so both give the
  // error -100.
  const std::optional<std::string> bytes =
      messageClass != nullptr ? Serialize(message) : std::nullopt;
  if (!bytes) {
    platform::foundation::SetError(error, Error(ZRCMessageErrorDomain, -100));
    return nullptr;
  }
  return KVTx_ZRCMessage_orbn_parseFromData(messageClass, *bytes, error);
}

const KVTx_ZRCExtensionRegistry* KVTGlobalExtensionRegistry() {
  // Looked up once, on first use, and kept even when null: a library loaded later that defines the
  // symbol is not noticed.
  static const KVTx_ZRCExtensionRegistry* const registry = [] {
    using Getter = const KVTx_ZRCExtensionRegistry* (*)();
    // Finding the getter by name at run time lets this code link without it. When no loaded image
    // has the symbol, the registry is null and parsing goes on with that.
    auto getter = reinterpret_cast<Getter>(
        ::dlsym(RTLD_DEFAULT, "OrbanoGlobalExtensionRegistry_extensionRegistry"));
    return getter != nullptr ? getter() : nullptr;
  }();
  return registry;
}

ZRCRef<KVTx_ZRCMessage> KVTx_ZRCMessage_orbn_parseFromData(const ZRCClass* messageClass,
                                                           std::string_view data,
                                                           std::optional<Error>* error) {
  return ZRCParseMessageFromData(messageClass, data, KVTGlobalExtensionRegistry(), error);
}

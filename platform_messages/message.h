#pragma once

// KVTx_ZRCMessage: the base of every message object of the platform layer. A generated class
// adds no state: its descriptor (descriptor.h) says where each field lives in the storage
// block that follows the object in the same allocation, and the runtime answers accessors,
// parsing, writing, copying, equality and hashing from it. Field access goes through the typed
// field functions of message_fields.h; generated classes wrap them in one-line accessors.
//
// Placeholders: reading a message, repeated or map field that holds nothing never answers
// null. The runtime creates an empty object, keeps it in the slot with a link back to the
// reader's message, and hands it out; the parent still reads the field as unset. The first
// change of the placeholder attaches it: the parent's field becomes set, and so on upwards.
//
// Ownership: a message owns its field values, containers and unknown fields; a placeholder's
// link to its creator does not own it (a creator that goes away first clears the link).
// Messages are counted intrusively and held by ZRCRef.
//
// Threads: a message is changed by one thread at a time. Reads may run on several threads at
// once, placeholder creation included (slots are filled by compare-and-swap; the loser's object
// is dropped). Serialising reads the message twice and must not overlap a change.
//
// Bad input: the parse entry points (message_parse.cc) answer an error object for every
// malformed input and raise nothing. Misuse of the interface raises KVTException.

#include "platform/foundation/error.h"
#include "platform_messages/autocreator.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/zrc_object.h"
#include "platform_messages/zrc_string.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class KeyedArchiver;
class KeyedUnarchiver;
class OutputStream;
}  // namespace platform::foundation
class KVTx_ZRCCodedInputStream;
class KVTx_ZRCCodedOutputStream;
class KVTx_ZRCExtensionDescriptor;
class KVTx_ZRCExtensionRegistry;
class KVTx_ZRCUnknownFields;
struct ZRCCodedInputStreamState;
struct ZRCExtensionStorage;

inline constexpr char ZRCMessageErrorDomain[] = "ZRCMessageErrorDomain";
inline constexpr char ZRCMessageExceptionMessageTooLarge[] = "ZRCMessageExceptionMessageTooLarge";
// The archive key of a message's bytes.
inline constexpr char kZRCDataArchiveKey[] = "ZRCData";
// The largest serialised message.
inline constexpr size_t kZRCMaxMessageSize = 0x7FFFFFFF;

// Lets only the runtime construct messages (they need their storage block behind them).
class ZRCMessageConstructionKey {
  friend class KVTx_ZRCMessage;
  ZRCMessageConstructionKey() = default;
};

class KVTx_ZRCMessage : public ZRCObject, public ZRCAutocreator {
 public:
  static const ZRCClass kZRCClass;
  // The base class's descriptor: message name "ZRCMessage", no fields, package "internal".
  static KVTx_ZRCDescriptor* classDescriptor();
  static ZRCRef<KVTx_ZRCMessage> create() { return createInstanceOf(&kZRCClass); }
  // A new empty instance of the given class.
  static ZRCRef<KVTx_ZRCMessage> createInstanceOf(const ZRCClass* messageClass);
  // What generated classes call to make instances of themselves.
  template <typename T>
  static ZRCRef<T> createInstance() {
    const KVTx_ZRCDescriptor* descriptor = T::classDescriptor();
    return ZRCRef<T>::adopt(new (descriptor) T(descriptor, ZRCMessageConstructionKey()));
  }

  KVTx_ZRCMessage(const KVTx_ZRCDescriptor* descriptor, ZRCMessageConstructionKey);

  const KVTx_ZRCDescriptor* descriptor() const { return descriptor_; }
  const ZRCClass* messageClass() const { return descriptor_->messageClass(); }
  // The field at `index` in record order (what generated accessors use).
  const KVTx_ZRCFieldDescriptor* fieldAt(size_t index) const {
    return descriptor_->fields().data() + index;
  }

  // A deep copy: no placeholders, no autocreator.
  ZRCRef<KVTx_ZRCMessage> copy() const;
  // Empties the message in place; does not attach it to its autocreator.
  void clear();
  // Same class, same fields set with equal values (floats by their bits), equal extensions
  // and unknown fields.
  bool isEqual(const ZRCObject& other) const override;
  // From the class and the fields set, not from sub-messages' contents.
  uint64_t hash() const override;
  // "<Class 0x...>: {\n" and the text form indented by four blanks, then "}" (text_format.cc).
  std::string description() const override;

  // ----- Parsing (message_parse.cc)
  // Merges the bytes into this message (it first becomes visible to its autocreator). On
  // failure answers false and fills `error`; what was merged before the failure stays.
  bool mergeFromData(std::string_view data, const KVTx_ZRCExtensionRegistry* registry,
                     std::optional<platform::foundation::Error>* error);
  // The parse loop, up to `endingTag` (0: the end of the data or limit). Raises stream errors.
  void mergeFromCodedInputStream(ZRCCodedInputStreamState* state,
                                 const KVTx_ZRCExtensionRegistry* registry, int32_t endingTag);
  // Merges another message of this class, a subclass or a superclass; raises
  // kInvalidArgumentException "Classes must match %@ != %@" otherwise.
  void mergeFrom(const KVTx_ZRCMessage& other);
  // Keeps a map entry whose enum value a closed enumeration refused, as unknown field `number`.
  void addUnknownMapEntry(int32_t number, std::string_view entry);

  // ----- Writing (message_serialize.cc)
  // The serialised bytes, or null when the message is too large or the writing did not produce
  // exactly serializedSize() bytes.
  ZRCRef<ZRCBytes> data() const;
  // The size as a varint, then the bytes; empty when writing failed.
  ZRCRef<ZRCBytes> delimitedData() const;
  // Fields by number with extensions interleaved, then the unknown fields. Raises the output
  // stream's exceptions.
  void writeToCodedOutputStream(KVTx_ZRCCodedOutputStream* output) const;
  void writeToOutputStream(std::shared_ptr<platform::foundation::OutputStream> output) const;
  // Raises ZRCMessageExceptionMessageTooLarge ("Message would have been %zu bytes") over the limit.
  void writeDelimitedToCodedOutputStream(KVTx_ZRCCodedOutputStream* output) const;
  void
  writeDelimitedToOutputStream(std::shared_ptr<platform::foundation::OutputStream> output) const;
  void writeField(const KVTx_ZRCFieldDescriptor* field, KVTx_ZRCCodedOutputStream* output) const;
  size_t serializedSize() const;
  // Whether every required field is set, in sub-messages, map values and extensions too.
  bool isInitialized() const;

  // ----- Keyed archiving: the bytes under "ZRCData" (none for an empty message).
  static bool supportsSecureCoding() { return true; }
  // What an archivable object holding a message calls from its own coding.
  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const;
  // A message of `messageClass` from the archive; null when the archived bytes do not parse,
  // with the stream's error handed to the archive.
  static ZRCRef<KVTx_ZRCMessage> initWithCoder(const ZRCClass* messageClass,
                                               platform::foundation::KeyedUnarchiver& coder);

  // ----- Unknown fields: the wire bytes of fields the schema does not know, in arrival order.
  // Null when there are none.
  const std::string* unknownFieldData() const { return unknownFieldData_.get(); }
  // Drops them (and makes a placeholder visible to its creator).
  void clearUnknownFields();
  // Serialises the set and merges the bytes, as mergeFromData does (unknown_fields.cc).
  bool mergeUnknownFields(const KVTx_ZRCUnknownFields& fields,
                          const KVTx_ZRCExtensionRegistry* registry,
                          std::optional<platform::foundation::Error>* error);

  // ----- Extensions (message_extensions.cc). The operations that take an extension raise
  // kInvalidArgumentException "Extension %@ used on wrong class (%@ instead of %@)" unless this
  // message is of the extension's extended class or a subclass of it.
  // The stored value; unset: the default (numbers, strings, bytes), a placeholder (messages),
  // none (repeated extensions, which getRepeatedExtension answers).
  ZRCExtensionValue getExtension(const KVTx_ZRCExtensionDescriptor* extension) const;
  // The values of a repeated extension, null when it has none.
  const std::vector<ZRCExtensionValue>*
  getRepeatedExtension(const KVTx_ZRCExtensionDescriptor* extension) const;
  // The stored value or none; creates nothing.
  ZRCExtensionValue getExistingExtension(const KVTx_ZRCExtensionDescriptor* extension) const;
  // Whether a value is stored (placeholders do not count).
  bool hasExtension(const KVTx_ZRCExtensionDescriptor* extension) const;
  // In field-number order.
  std::vector<const KVTx_ZRCExtensionDescriptor*> extensionsCurrentlySet() const;
  // A value of kind none clears. Repeated extensions raise "Must call addExtension() for
  // repeated types."; addExtension and setExtensionAtIndex on singular ones "Must call
  // setExtension() for singular types."; an index past the list a range exception. A value
  // of another kind than the extension's type holds (as parsing boxes it: int32, sint32,
  // sfixed32 and enum as signed 32-bit numbers, and so on; a string, bytes or a message of the
  // extension's class), or none at all for addExtension and setExtensionAtIndex, raises an
  // invalid-argument exception "Extension <name> takes <kind>, not <kind>"; nothing is stored.
  void setExtension(const KVTx_ZRCExtensionDescriptor* extension, ZRCExtensionValue value);
  void addExtension(const KVTx_ZRCExtensionDescriptor* extension, ZRCExtensionValue value);
  void setExtensionAtIndex(const KVTx_ZRCExtensionDescriptor* extension, size_t index,
                           ZRCExtensionValue value);
  void clearExtension(const KVTx_ZRCExtensionDescriptor* extension);

  // ----- Placeholders (the containers and the field functions call these)
  void ZRCAutocreatedArrayModified(ZRCObject* array) override;
  void ZRCAutocreatedDictionaryModified(ZRCObject* dictionary) override;
  KVTx_ZRCMessage* autocreator() const { return autocreator_; }
  const KVTx_ZRCFieldDescriptor* autocreatorField() const { return autocreatorField_; }

  // The field storage block.
  uint8_t* storage() const {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this)) + sizeof(KVTx_ZRCMessage);
  }

  static void* operator new(size_t size, const KVTx_ZRCDescriptor* descriptor);
  static void operator delete(void* p);
  static void operator delete(void* p, const KVTx_ZRCDescriptor*);

 protected:
  ~KVTx_ZRCMessage() override;

 private:
  friend void ZRCBecomeVisibleToAutocreator(KVTx_ZRCMessage* message);
  friend void ZRCClearMessageAutocreator(KVTx_ZRCMessage* message);
  friend KVTx_ZRCMessage* ZRCGetOrCreateMessagePlaceholder(const KVTx_ZRCMessage* message,
                                                           const KVTx_ZRCFieldDescriptor* field);
  friend class ZRCMessageParser;
  friend class ZRCExtensionAccess;
  friend void ZRCWriteMessageWithCachedSizes(KVTx_ZRCCodedOutputStream* output, uint32_t number,
                                             const KVTx_ZRCMessage& message);
  friend void ZRCWriteGroupWithCachedSizes(KVTx_ZRCCodedOutputStream* output, uint32_t number,
                                           const KVTx_ZRCMessage& message);
  friend size_t ZRCComputeMessageSizeWithCachedSize(uint32_t number,
                                                    const KVTx_ZRCMessage& message);
  friend class KVTx_ZRCCodedOutputStream;

  // Releases what the fields hold and the placeholders' links (clear and destruction).
  void releaseFields();
  std::string& mutableUnknownFieldData();
  // The size last computed for this message, for writing it as a sub-message right after.
  size_t cachedSize() const { return cachedSize_.load(std::memory_order_relaxed); }
  // Writes with the sizes of sub-messages that the last serializedSize() computed.
  void writeWithCachedSizes(KVTx_ZRCCodedOutputStream* output) const;
  void writeFieldWithCachedSizes(const KVTx_ZRCFieldDescriptor* field,
                                 KVTx_ZRCCodedOutputStream* output) const;

  const KVTx_ZRCDescriptor* const descriptor_;
  std::unique_ptr<std::string> unknownFieldData_;
  // Created by the first extension value or placeholder; placeholders may be created by
  // concurrent readers, under readOnlyLock_.
  std::atomic<ZRCExtensionStorage*> extensions_{nullptr};
  mutable std::atomic<bool> readOnlyLock_{false};
  KVTx_ZRCMessage* autocreator_ = nullptr;
  const KVTx_ZRCFieldDescriptor* autocreatorField_ = nullptr;
  const KVTx_ZRCExtensionDescriptor* autocreatorExtension_ = nullptr;
  mutable std::atomic<size_t> cachedSize_{0};
};

// What a generated class's static parse operations do: a new message of T from the bytes, or
// null with `error` filled.
template <typename T>
ZRCRef<T> ZRCParseFromData(std::string_view data, const KVTx_ZRCExtensionRegistry* registry,
                           std::optional<platform::foundation::Error>* error) {
  ZRCRef<T> message = KVTx_ZRCMessage::createInstance<T>();
  if (!message->mergeFromData(data, registry, error)) return nullptr;
  return message;
}

// The same for a class known only by its handle.
ZRCRef<KVTx_ZRCMessage> ZRCParseMessageFromData(const ZRCClass* messageClass, std::string_view data,
                                                const KVTx_ZRCExtensionRegistry* registry,
                                                std::optional<platform::foundation::Error>* error);

// A new message read from the rest of a stream (up to its end or limit); null with `error`
// filled when the bytes are malformed.
ZRCRef<KVTx_ZRCMessage>
ZRCParseMessageFromCodedInputStream(const ZRCClass* messageClass, KVTx_ZRCCodedInputStream* input,
                                    const KVTx_ZRCExtensionRegistry* registry,
                                    std::optional<platform::foundation::Error>* error);
// A new message from the next length-delimited run of a stream; an empty message at the end of
// the stream.
ZRCRef<KVTx_ZRCMessage> ZRCParseDelimitedMessageFromCodedInputStream(
    const ZRCClass* messageClass, KVTx_ZRCCodedInputStream* input,
    const KVTx_ZRCExtensionRegistry* registry, std::optional<platform::foundation::Error>* error);

// The size of `message` written as field `number` (length-delimited) or as a group.
size_t ZRCComputeMessageSize(uint32_t number, const KVTx_ZRCMessage& message);
size_t ZRCComputeMessageSizeNoTag(const KVTx_ZRCMessage& message);
size_t ZRCComputeGroupSize(uint32_t number, const KVTx_ZRCMessage& message);
size_t ZRCComputeGroupSizeNoTag(const KVTx_ZRCMessage& message);
// A MessageSet item carrying `message` under type id `number`.
size_t ZRCComputeMessageSetExtensionSize(uint32_t number, const KVTx_ZRCMessage& message);

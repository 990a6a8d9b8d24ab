// Parsing wire bytes into messages and merging messages into one another.

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/coded_input_stream.h"
#include "platform_messages/dictionary.h"
#include "platform_messages/format.h"
#include "platform_messages/map_entry.h"
#include "platform_messages/message.h"
#include "platform_messages/message_coding.h"
#include "platform_messages/message_extensions.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/message_storage.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"

#include <new>

using platform::foundation::Error;
using State = ZRCCodedInputStreamState;

// Lets the free functions below reach a message's unknown field data, which a message keeps as
// wire bytes in a string. The two ways in differ: one answers a string to append to, the other
// looks at the stored pointer and answers null when there is none, so merely looking creates
// nothing.
class ZRCMessageParser {
 public:
  static std::string& Unknown(KVTx_ZRCMessage* message) {
    return message->mutableUnknownFieldData();
  }
  static const std::string* UnknownOf(const KVTx_ZRCMessage& message) {
    return message.unknownFieldData_.get();
  }
};

// Writes seven bits at a time, lowest first, with the top bit set on each byte but the last. 300
// gives AC 02: the low byte of 300 | 0x80 is AC, then 300 >> 7 leaves 2. Zero still writes one
// byte. A 64-bit value needs at most ten bytes, which is the size of the buffer.
void ZRCAppendVarint(std::string* out, uint64_t value) {
  char bytes[10];
  size_t n = 0;
  while (value >= 0x80) {
    bytes[n++] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  bytes[n++] = static_cast<char>(value);
  out->append(bytes, n);
}

// Writes a complete field, tag first, so that the unknown data stays a sequence of well-formed
// fields. Field 5 with value 300 becomes 28 AC 02.
void ZRCAppendUnknownVarint(KVTx_ZRCMessage* message, uint32_t number, uint64_t value) {
  std::string& unknown = ZRCMessageParser::Unknown(message);
  ZRCAppendVarint(&unknown, ZRCWireFormatMakeTag(number, ZRCWireFormatVarint));
  ZRCAppendVarint(&unknown, value);
}

void ZRCAppendUnknownBytes(KVTx_ZRCMessage* message, std::string_view bytes) {
  ZRCMessageParser::Unknown(message).append(bytes);
}

// ----- The nested readers

namespace {

// Called before the depth is raised, so nesting can reach kZRCMaxRecursionDepth but not pass it.
// Messages, groups and map entries count against the same counter, which bounds the stack that
// nested input can use.
void CheckDepth(const State* s) {
  if (s->recursionDepth >= kZRCMaxRecursionDepth) {
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorRecursionDepthExceeded, nullptr);
  }
}

uint64_t PushLengthLimit(State* s) {
  return ZRCCodedInputStreamPushLengthLimit(s);
}

}  // namespace

// Reads the length prefix and narrows the stream to that many bytes. The answer is the previous
// limit, which the caller must hand to ZRCCodedInputStreamPopLimit once the run is read. The
// length is read as 64 bits and checked before use, so a huge prefix raises instead of being cut
// down to a small number: 2147483647 passes on to the limit, 2147483648 raises.
uint64_t ZRCCodedInputStreamPushLengthLimit(State* s) {
  const uint64_t length = zrc_internal::ReadRawVarint64(s);
  if (length > 2147483647u) ZRCRaiseStreamError(ZRCCodedInputStreamErrorReachedEnd, nullptr);
  return ZRCCodedInputStreamPushLimit(s, length);
}

void ZRCCodedInputStreamReadMessage(State* s, KVTx_ZRCMessage* message,
                                    const KVTx_ZRCExtensionRegistry* registry) {
  // The depth is checked before the length is consumed and the limit is changed, so a refusal
  // leaves both as they were.
  CheckDepth(s);
  const uint64_t oldLimit = PushLengthLimit(s);
  ++s->recursionDepth;
  // A length-delimited message has no end tag of its own. Ending tag 0 makes the nested loop run
  // until the pushed limit, and an end-group tag inside it is an error.
  message->mergeFromCodedInputStream(s, registry, 0);
  --s->recursionDepth;
  ZRCCodedInputStreamPopLimit(s, oldLimit);
}

// A group carries no length, so no limit is pushed; it ends at the end-group tag with its own
// field number. For group 3 that tag is 3 << 3 | 4 = 28.
void ZRCCodedInputStreamReadGroup(State* s, uint32_t number, KVTx_ZRCMessage* message,
                                  const KVTx_ZRCExtensionRegistry* registry) {
  CheckDepth(s);
  ++s->recursionDepth;
  message->mergeFromCodedInputStream(
      s, registry, static_cast<int32_t>(ZRCWireFormatMakeTag(number, ZRCWireFormatEndGroup)));
  --s->recursionDepth;
}

void ZRCCodedInputStreamReadMapEntry(State* s, ZRCDictionary* holder,
                                     const KVTx_ZRCExtensionRegistry* registry,
                                     const KVTx_ZRCFieldDescriptor* field,
                                     KVTx_ZRCMessage* parent) {
  CheckDepth(s);
  const uint64_t oldLimit = PushLengthLimit(s);
  ++s->recursionDepth;
  ZRCDictionaryReadEntry(holder, s, registry, field, parent);
  // The entry is not read by mergeFromCodedInputStream, which makes this check itself, so it is
  // made here: the entry must have stopped at its limit and not at a stray tag.
  ZRCCodedInputStreamCheckLastTagWas(s, 0);
  --s->recursionDepth;
  ZRCCodedInputStreamPopLimit(s, oldLimit);
}

// This and the two methods below work on the stream's own state, so the limits and nesting depth
// already in force also apply to what they read.
void KVTx_ZRCCodedInputStream::readMessage(KVTx_ZRCMessage* message,
                                           const KVTx_ZRCExtensionRegistry* registry) {
  ZRCCodedInputStreamReadMessage(&state_, message, registry);
}

void KVTx_ZRCCodedInputStream::readGroup(int32_t number, KVTx_ZRCMessage* message,
                                         const KVTx_ZRCExtensionRegistry* registry) {
  ZRCCodedInputStreamReadGroup(&state_, static_cast<uint32_t>(number), message, registry);
}

void KVTx_ZRCCodedInputStream::readMapEntry(ZRCDictionary* holder,
                                            const KVTx_ZRCExtensionRegistry* registry,
                                            const KVTx_ZRCFieldDescriptor* field,
                                            KVTx_ZRCMessage* parent) {
  ZRCCodedInputStreamReadMapEntry(&state_, holder, registry, field, parent);
}

// ----- Field values

namespace {

// Appends repeated scalar values: a packed run up to its end, or one unpacked element. Values
// pass through a small batch, so that the array grows once per batch, never for more elements
// than the run's bytes hold.
template <typename Element, typename Read>
void ReadScalars(State* s, ZRCObject* container, bool packed, Read read) {
  // The cast is unchecked: the caller must pick the Element that matches the container made for
  // the field's data type.
  auto* array = static_cast<ZRCScalarArray<Element>*>(container);
  using Value = typename ZRCScalarArray<Element>::Value;
  if (!packed) {
    const Value value = read(s);
    array->addValues(&value, 1);
    return;
  }
  Value batch[64];
  size_t n = 0;
  // The end of a packed run is the current limit, so the caller must have pushed the run's length
  // first. An empty run skips the loop and adds nothing.
  while (s->bufferPos < s->currentLimit) {
    batch[n++] = read(s);
    if (n == 64) {
      array->addValues(batch, n);
      n = 0;
    }
  }
  // Hands over the last, partly filled batch. A run of 150 values makes calls with 64, 64 and 22;
  // a run of 128 leaves nothing for this line.
  if (n > 0) array->addValues(batch, n);
}

// Fixed-width values of a packed run whose length is a whole number of them, copied at once.
template <typename Element>
bool CopyFixedRun(State* s, ZRCObject* container) {
  using Value = typename ZRCScalarArray<Element>::Value;
  const uint64_t length = s->currentLimit - s->bufferPos;
  // Nothing has been consumed at this point, so on false the caller can read the same run again
  // value by value. For four-byte values, 12 bytes are copied as 3 elements, while 10 bytes are
  // refused.
  if (length % sizeof(Value) != 0) return false;
  static_cast<ZRCScalarArray<Element>*>(container)->addValues(
      reinterpret_cast<const Value*>(s->bytes + s->bufferPos), length / sizeof(Value));
  // The values were taken straight from the buffer, so the position has to be moved by hand;
  // otherwise the run's bytes would be read again as tags.
  s->bufferPos = s->currentLimit;
  return true;
}

// Splits the values of a closed enumeration: listed ones go to the array, the others to the
// unknown data as separate unpacked fields. If 7 is not listed, the run 1, 7, 2 leaves 1, 2 in the
// array, and 7 loses its place between them.
void ReadEnums(State* s, KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
               ZRCObject* container, bool packed) {
  auto* array = static_cast<KVTx_ZRCEnumArray*>(container);
  const KVTx_ZRCEnumDescriptor* enumDescriptor = field->enumDescriptor();
  // Reads one value before testing for the end, which suits an unpacked element but means that a
  // packed caller must rule out an empty run first.
  do {
    const int32_t value = ZRCCodedInputStreamReadEnum(s);
    if (enumDescriptor->isOpenOrValidValue(value)) {
      array->addRawValue(value);
    } else {
      // Widened with its sign, since a negative enum value is a ten-byte varint on the wire. Going
      // through uint32_t would turn -1 into 4294967295.
      ZRCAppendUnknownVarint(message, field->number(),
                             static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
  } while (packed && s->bufferPos < s->currentLimit);
}

// A packed run or one unpacked element of a repeated scalar or enum field.
void ReadRepeatedScalars(State* s, KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                         bool packed) {
  // Fetched before any value is read, so even an empty packed run leaves a container behind. The
  // field still counts as not set, because presence of a repeated field depends on its elements.
  ZRCObject* container = KVTx_ZRCGetMessageRepeatedField(message, field);
  uint64_t oldLimit = 0;
  // Must come before the switch: the readers below take the current limit as the end of the run.
  // It is undone after the switch.
  if (packed) oldLimit = PushLengthLimit(s);
  switch (field->dataType()) {
  case ZRCDataTypeBool:
    ReadScalars<bool>(s, container, packed, ZRCCodedInputStreamReadBool);
    break;
  case ZRCDataTypeFixed32:
    // The bulk copy is tried only for packed input, since for a single element the current limit
    // is that of the enclosing message, not of the value.
    if (!packed || !CopyFixedRun<uint32_t>(s, container)) {
      ReadScalars<uint32_t>(s, container, packed, ZRCCodedInputStreamReadFixed32);
    }
    break;
  case ZRCDataTypeSFixed32:
    if (!packed || !CopyFixedRun<int32_t>(s, container)) {
      ReadScalars<int32_t>(s, container, packed, ZRCCodedInputStreamReadSFixed32);
    }
    break;
  case ZRCDataTypeFloat:
    if (!packed || !CopyFixedRun<float>(s, container)) {
      ReadScalars<float>(s, container, packed, ZRCCodedInputStreamReadFloat);
    }
    break;
  case ZRCDataTypeFixed64:
    if (!packed || !CopyFixedRun<uint64_t>(s, container)) {
      ReadScalars<uint64_t>(s, container, packed, ZRCCodedInputStreamReadFixed64);
    }
    break;
  case ZRCDataTypeSFixed64:
    if (!packed || !CopyFixedRun<int64_t>(s, container)) {
      ReadScalars<int64_t>(s, container, packed, ZRCCodedInputStreamReadSFixed64);
    }
    break;
  case ZRCDataTypeDouble:
    if (!packed || !CopyFixedRun<double>(s, container)) {
      ReadScalars<double>(s, container, packed, ZRCCodedInputStreamReadDouble);
    }
    break;
  // From here on the types are varints, whose width differs from value to value, so the element
  // count cannot be told from the run's length and each value is decoded.
  case ZRCDataTypeInt32:
    ReadScalars<int32_t>(s, container, packed, ZRCCodedInputStreamReadInt32);
    break;
  case ZRCDataTypeInt64:
    ReadScalars<int64_t>(s, container, packed, ZRCCodedInputStreamReadInt64);
    break;
  case ZRCDataTypeSInt32:
    ReadScalars<int32_t>(s, container, packed, ZRCCodedInputStreamReadSInt32);
    break;
  case ZRCDataTypeSInt64:
    ReadScalars<int64_t>(s, container, packed, ZRCCodedInputStreamReadSInt64);
    break;
  case ZRCDataTypeUInt32:
    ReadScalars<uint32_t>(s, container, packed, ZRCCodedInputStreamReadUInt32);
    break;
  case ZRCDataTypeUInt64:
    ReadScalars<uint64_t>(s, container, packed, ZRCCodedInputStreamReadUInt64);
    break;
  case ZRCDataTypeEnum:
    // An empty run holds no value to read.
    if (!packed || s->bufferPos < s->currentLimit) ReadEnums(s, message, field, container, packed);
    break;
  default:
    break;
  }
  if (packed) ZRCCodedInputStreamPopLimit(s, oldLimit);
}

// One element of a repeated field of strings, byte buffers, messages or groups.
void ReadRepeatedObject(State* s, KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                        const KVTx_ZRCExtensionRegistry* registry) {
  // Adds one element per call; the parse loop comes back for each further tag of the field.
  auto* array = static_cast<ZRCObjectArray*>(KVTx_ZRCGetMessageRepeatedField(message, field));
  switch (field->dataType()) {
  case ZRCDataTypeString:
    array->addObject(ZRCCodedInputStreamReadRetainedString(s));
    break;
  case ZRCDataTypeBytes:
    array->addObject(ZRCCodedInputStreamReadRetainedBytes(s));
    break;
  default: {
    // Appended before it is read, as sub-messages are attached before they are filled.
    ZRCRef<KVTx_ZRCMessage> element = KVTx_ZRCMessage::createInstanceOf(field->msgClass());
    // Taken before the move, which empties the reference. The array then keeps the element alive
    // while it is filled.
    KVTx_ZRCMessage* target = element.get();
    array->addObject(std::move(element));
    if (field->dataType() == ZRCDataTypeGroup) {
      ZRCCodedInputStreamReadGroup(s, field->number(), target, registry);
    } else {
      ZRCCodedInputStreamReadMessage(s, target, registry);
    }
    break;
  }
  }
}

// Stores through the field functions, so presence and oneofs are kept up to date. A scalar, string
// or byte buffer sent twice ends with the last value, while a sub-message accumulates.
void ReadSingular(State* s, KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                  const KVTx_ZRCExtensionRegistry* registry) {
  switch (f->dataType()) {
  case ZRCDataTypeBool:
    ZRCSetMessageBoolField(m, f, ZRCCodedInputStreamReadBool(s));
    break;
  // The cases differ in how the bytes are decoded, not in how the value is kept: fixed32 and
  // uint32 share one setter, as do sfixed32, int32 and sint32.
  case ZRCDataTypeFixed32:
    ZRCSetMessageUInt32Field(m, f, ZRCCodedInputStreamReadFixed32(s));
    break;
  case ZRCDataTypeSFixed32:
    ZRCSetMessageInt32Field(m, f, ZRCCodedInputStreamReadSFixed32(s));
    break;
  case ZRCDataTypeFloat:
    ZRCSetMessageFloatField(m, f, ZRCCodedInputStreamReadFloat(s));
    break;
  case ZRCDataTypeFixed64:
    ZRCSetMessageUInt64Field(m, f, ZRCCodedInputStreamReadFixed64(s));
    break;
  case ZRCDataTypeSFixed64:
    ZRCSetMessageInt64Field(m, f, ZRCCodedInputStreamReadSFixed64(s));
    break;
  case ZRCDataTypeDouble:
    ZRCSetMessageDoubleField(m, f, ZRCCodedInputStreamReadDouble(s));
    break;
  case ZRCDataTypeInt32:
    ZRCSetMessageInt32Field(m, f, ZRCCodedInputStreamReadInt32(s));
    break;
  case ZRCDataTypeInt64:
    ZRCSetMessageInt64Field(m, f, ZRCCodedInputStreamReadInt64(s));
    break;
  case ZRCDataTypeSInt32:
    ZRCSetMessageInt32Field(m, f, ZRCCodedInputStreamReadSInt32(s));
    break;
  case ZRCDataTypeSInt64:
    ZRCSetMessageInt64Field(m, f, ZRCCodedInputStreamReadSInt64(s));
    break;
  case ZRCDataTypeUInt32:
    ZRCSetMessageUInt32Field(m, f, ZRCCodedInputStreamReadUInt32(s));
    break;
  case ZRCDataTypeUInt64:
    ZRCSetMessageUInt64Field(m, f, ZRCCodedInputStreamReadUInt64(s));
    break;
  case ZRCDataTypeBytes:
    // The object has just been made for this field, so its reference is handed over instead of
    // adding another.
    ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, ZRCCodedInputStreamReadRetainedBytes(s));
    break;
  case ZRCDataTypeString:
    ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, ZRCCodedInputStreamReadRetainedString(s));
    break;
  case ZRCDataTypeEnum: {
    const int32_t value = ZRCCodedInputStreamReadEnum(s);
    if (f->enumDescriptor()->isOpenOrValidValue(value)) {
      // The raw setter is needed because an open enumeration lets through values it does not list,
      // and the validating setter would raise for those.
      KVTx_ZRCSetMessageRawEnumField(m, f, value);
    } else {
      // A value that a closed enumeration does not list is kept as unknown data, and the field
      // stays as it was.
      ZRCAppendUnknownVarint(m, f->number(), static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    break;
  }
  default: {
    // A sub-message sent twice merges; a new one is attached before it is read.
    KVTx_ZRCMessage* target;
    // Presence is tested before the slot is loaded, so a placeholder or an empty slot is never
    // taken for a message that was already received.
    if (ZRCSingularFieldIsSet(m, f)) {
      target = static_cast<KVTx_ZRCMessage*>(ZRCLoadObjectSlot(m, f));
    } else {
      ZRCRef<KVTx_ZRCMessage> fresh = KVTx_ZRCMessage::createInstanceOf(f->msgClass());
      target = fresh.get();
      ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, std::move(fresh));
    }
    // The target already belongs to the message here, so if reading raises, whatever was read of
    // it stays attached.
    if (f->dataType() == ZRCDataTypeGroup) {
      ZRCCodedInputStreamReadGroup(s, f->number(), target, registry);
    } else {
      ZRCCodedInputStreamReadMessage(s, target, registry);
    }
    break;
  }
  }
}

}  // namespace

// Keeps a field nobody recognized by writing its tag again, as the parse loop has already consumed
// it, and then its value. Each branch reads or checks the value before touching the unknown data,
// so a failed read leaves no tag without a value there.
void ZRCAppendUnknownField(KVTx_ZRCMessage* message, State* s, uint32_t tag) {
  const uint32_t number = ZRCWireFormatGetTagFieldNumber(tag);
  switch (ZRCWireFormatGetTagWireType(tag)) {
  case ZRCWireFormatVarint:
    // Kept in its shortest form, whatever form it came in.
    ZRCAppendUnknownVarint(message, number, zrc_internal::ReadRawVarint64(s));
    return;
  case ZRCWireFormatFixed64:
  case ZRCWireFormatFixed32: {
    // Both fixed widths are copied as raw bytes without decoding, so only the size differs.
    const uint64_t size = ZRCWireFormatGetTagWireType(tag) == ZRCWireFormatFixed64 ? 8 : 4;
    zrc_internal::CheckSize(s, size);
    std::string& unknown = ZRCMessageParser::Unknown(message);
    ZRCAppendVarint(&unknown, tag);
    unknown.append(reinterpret_cast<const char*>(s->bytes + s->bufferPos), size);
    s->bufferPos += size;
    return;
  }
  case ZRCWireFormatLengthDelimited: {
    // The length must already fit the bytes left when it comes back, since the copy below does not
    // check it.
    const uint64_t length = ZRCCodedInputStreamReadLength(s);
    std::string& unknown = ZRCMessageParser::Unknown(message);
    ZRCAppendVarint(&unknown, tag);
    ZRCAppendVarint(&unknown, length);
    unknown.append(reinterpret_cast<const char*>(s->bytes + s->bufferPos), length);
    s->bufferPos += length;
    return;
  }
  case ZRCWireFormatStartGroup: {
    // The whole group is taken in one piece, nested fields included. The append copies its bytes,
    // so the object is needed only within this block.
    ZRCRef<ZRCBytes> group =
        ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(s, static_cast<int32_t>(number));
    std::string& unknown = ZRCMessageParser::Unknown(message);
    ZRCAppendVarint(&unknown, tag);
    unknown.append(group->view());
    return;
  }
  default:
    // The parse loop stops at the end-group tag it expects, so one that gets here closes a group
    // that is not the innermost open one.
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidTag, "Unexpected end-group tag");
  }
}

// ----- The parse loop

void KVTx_ZRCMessage::mergeFromCodedInputStream(State* s, const KVTx_ZRCExtensionRegistry* registry,
                                                int32_t endingTag) {
  // The loop below offers each tag to the fields' own tags, then to the alternate tags of repeated
  // scalars, then to the extensions, and finally keeps the field as unknown.
  const KVTx_ZRCFieldDescriptor* const fields = descriptor_->fields().data();
  const uint32_t count = static_cast<uint32_t>(descriptor_->fields().size());
  // Where the search for the next tag starts: input in field order finds each field at once.
  uint32_t start = 0;
  for (;;) {
    const int32_t tag = ZRCCodedInputStreamReadTag(s);
    // Tag 0 stops the loop even inside a group. Whether that was a proper place to stop is settled
    // by the check after the loop.
    if (tag == endingTag || tag == 0) break;
    const uint32_t wireTag = static_cast<uint32_t>(tag);
    bool handled = false;
    // Tries each field once, wrapping at the end. With 3 fields and start at 2 it probes 2, 0, 1
    // and leaves start at 2 again, so a tag that matches nothing does not disturb the position.
    for (uint32_t probe = 0; probe < count; ++probe, ++start) {
      if (start >= count) start = 0;
      const KVTx_ZRCFieldDescriptor* f = fields + start;
      if (wireTag != f->tag()) continue;
      switch (f->fieldType()) {
      case ZRCFieldType::kSingle:
        ReadSingular(s, this, f, registry);
        // A singular field normally comes once, so the next search begins at the field after it.
        // Start may now equal count; the wrap at the top of the search takes care of that.
        ++start;
        break;
      case ZRCFieldType::kRepeated:
        if (ZRCDataTypeIsObject(f->dataType())) {
          // Start stays here, because the next element usually carries the same tag. The same goes
          // for unpacked scalars and map entries; a packed run holds many values and moves on.
          ReadRepeatedObject(s, this, f, registry);
        } else if (f->isPackable()) {
          ReadRepeatedScalars(s, this, f, true);
          ++start;
        } else {
          ReadRepeatedScalars(s, this, f, false);
        }
        break;
      case ZRCFieldType::kMap:
        ZRCCodedInputStreamReadMapEntry(s, KVTx_ZRCGetMessageMapField(this, f), registry, f, this);
        break;
      }
      handled = true;
      break;
    }
    if (!handled) {
      // The other packing of a repeated scalar field.
      for (uint32_t probe = 0; probe < count; ++probe, ++start) {
        if (start >= count) start = 0;
        const KVTx_ZRCFieldDescriptor* f = fields + start;
        // Only repeated scalars and enums have two wire forms; the other fields are skipped before
        // their alternate tag is compared.
        if (!f->isRepeated() || ZRCDataTypeIsObject(f->dataType()) || wireTag != f->alternateTag())
          continue;
        // The flags are the reverse of those in the first search: a field declared packed has
        // arrived unpacked here, and the other way round.
        if (f->isPackable()) {
          ReadRepeatedScalars(s, this, f, false);
        } else {
          ReadRepeatedScalars(s, this, f, true);
          ++start;
        }
        handled = true;
        break;
      }
    }
    // Extensions come after the declared fields and before the unknown data. A false answer must
    // leave the value unread, as ZRCAppendUnknownField then reads it from the same position.
    if (!handled && !ZRCParseExtensionField(this, s, registry, wireTag)) {
      ZRCAppendUnknownField(this, s, wireTag);
    }
  }
  // Tells a proper end from a cut one: a group whose input ran out stopped at tag 0 while its
  // end-group tag was expected.
  ZRCCodedInputStreamCheckLastTagWas(s, endingTag);
}

// ----- Entry points

namespace {

Error MessageError(std::string_view reason) {
  platform::foundation::Dictionary info;
  // An empty reason is left out, so a reader of the error finds either no "Reason" entry or one
  // with text.
  if (!reason.empty()) info.emplace("Reason", std::string(reason));
  return Error(ZRCMessageErrorDomain, -100, std::move(info));
}

}  // namespace

// Adds to what the message already holds. On failure it answers false and the fields read up to
// then remain, so a caller that needs all or nothing must parse into a fresh message.
bool KVTx_ZRCMessage::mergeFromData(std::string_view data,
                                    const KVTx_ZRCExtensionRegistry* registry,
                                    std::optional<Error>* error) {
  // Done before parsing, so a placeholder becomes part of its creator even when the data is empty
  // or turns out to be malformed.
  ZRCBecomeVisibleToAutocreator(this);
  // The state points into the caller's bytes, which must stay in place until this call returns.
  State s =
      ZRCCodedInputStreamStateMake(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  try {
    mergeFromCodedInputStream(&s, registry, 0);
  } catch (const ZRCStreamException& e) {
    platform::foundation::SetError(error, e.error());
    return false;
  } catch (const KVTException& e) {
    // Exceptions other than stream errors carry only a reason, so an error of the message domain
    // is built around it.
    platform::foundation::SetError(error, MessageError(e.reason()));
    return false;
  } catch (const std::bad_alloc&) {
    platform::foundation::SetError(error, MessageError("Out of memory"));
    return false;
  }
  // Clears an error left from an earlier call, so the caller's variable agrees with the result.
  if (error != nullptr) *error = std::nullopt;
  return true;
}

ZRCRef<KVTx_ZRCMessage> ZRCParseMessageFromData(const ZRCClass* messageClass, std::string_view data,
                                                const KVTx_ZRCExtensionRegistry* registry,
                                                std::optional<Error>* error) {
  ZRCRef<KVTx_ZRCMessage> message = KVTx_ZRCMessage::createInstanceOf(messageClass);
  // The message is local, so a failed parse answers null and drops the partly filled message with
  // it.
  if (!message->mergeFromData(data, registry, error)) return nullptr;
  return message;
}

ZRCRef<KVTx_ZRCMessage>
ZRCParseMessageFromCodedInputStream(const ZRCClass* messageClass, KVTx_ZRCCodedInputStream* input,
                                    const KVTx_ZRCExtensionRegistry* registry,
                                    std::optional<Error>* error) {
  ZRCRef<KVTx_ZRCMessage> message = KVTx_ZRCMessage::createInstanceOf(messageClass);
  try {
    // Works on the caller's stream itself: it reads up to the stream's current limit and leaves
    // the position there. After a failure the position stays where reading stopped.
    message->mergeFromCodedInputStream(input->state(), registry, 0);
  } catch (const ZRCStreamException& e) {
    platform::foundation::SetError(error, e.error());
    return nullptr;
  } catch (const KVTException& e) {
    platform::foundation::SetError(error, MessageError(e.reason()));
    return nullptr;
  }
  if (error != nullptr) *error = std::nullopt;
  return message;
}

ZRCRef<KVTx_ZRCMessage> ZRCParseDelimitedMessageFromCodedInputStream(
    const ZRCClass* messageClass, KVTx_ZRCCodedInputStream* input,
    const KVTx_ZRCExtensionRegistry* registry, std::optional<Error>* error) {
  // No bytes left gives an empty message, not an error or null, so a caller reading a series must
  // test isAtEnd itself to know when to stop.
  if (input->isAtEnd()) return KVTx_ZRCMessage::createInstanceOf(messageClass);
  ZRCRef<ZRCBytes> run;
  try {
    run = ZRCCodedInputStreamReadRetainedBytesNoCopy(input->state());
  } catch (const ZRCStreamException& e) {
    platform::foundation::SetError(error, e.error());
    return nullptr;
  }
  // The run is parsed with a state of its own, so nesting starts again from zero, and the input
  // already stands after this message even if parsing it fails. The local reference keeps the
  // bytes alive meanwhile.
  return ZRCParseMessageFromData(messageClass, run->view(), registry, error);
}

// ----- Merging messages

void KVTx_ZRCMessage::mergeFrom(const KVTx_ZRCMessage& other) {
  // Either class may derive from the other, so the two messages need not share a descriptor; the
  // loop below allows for that.
  if (!ZRCClassIsKindOf(other.messageClass(), messageClass()) &&
      !ZRCClassIsKindOf(messageClass(), other.messageClass())) {
    throw KVTException(
        kInvalidArgumentException,
        ZRCFormat("Classes must match %s != %s", messageClass()->name, other.messageClass()->name));
  }
  ZRCBecomeVisibleToAutocreator(this);
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields()) {
    const KVTx_ZRCFieldDescriptor* f = &field;
    // With different descriptors, fields are paired by number. A field that only one side declares
    // is passed over.
    const KVTx_ZRCFieldDescriptor* of =
        other.descriptor_ == descriptor_ ? f : other.descriptor_->fieldWithNumber(field.number());
    if (of == nullptr) continue;
    if (f->fieldType() == ZRCFieldType::kRepeated) {
      // Loads the slot as stored, where the Get function would create a container in the message
      // that is only being read.
      ZRCObject* source = ZRCLoadObjectSlot(&other, of);
      if (source == nullptr) continue;
      ZRCObject* target = KVTx_ZRCGetMessageRepeatedField(this, f);
      if (ZRCDataTypeIsObject(f->dataType())) {
        auto* array = static_cast<ZRCObjectArray*>(target);
        // Copied first: merging a message into itself must not walk an array that grows.
        const std::vector<ZRCRef<ZRCObject>> elements(
            static_cast<ZRCObjectArray*>(source)->objects().begin(),
            static_cast<ZRCObjectArray*>(source)->objects().end());
        for (const ZRCRef<ZRCObject>& element : elements) array->addObject(element);
      } else {
        static_cast<ZRCScalarArrayBase*>(target)->addValuesFromArrayOfSameClass(
            *static_cast<ZRCScalarArrayBase*>(source));
      }
      continue;
    }
    if (f->isMap()) {
      ZRCObject* source = ZRCLoadObjectSlot(&other, of);
      if (source == nullptr) continue;
      KVTx_ZRCGetMessageMapField(this, f)->addEntriesFromDictionaryOfSameClass(
          *static_cast<ZRCDictionary*>(source));
      continue;
    }
    // Unset fields leave the target alone. With implicit presence this includes zero: merging 0
    // into a field that holds 5 leaves 5.
    if (!ZRCSingularFieldIsSet(&other, of)) continue;
    switch (f->dataType()) {
    case ZRCDataTypeBool:
      ZRCSetMessageBoolField(this, f, ZRCGetMessageBoolField(&other, of));
      break;
    case ZRCDataTypeFixed32:
    case ZRCDataTypeUInt32:
      ZRCSetMessageUInt32Field(this, f, ZRCGetMessageUInt32Field(&other, of));
      break;
    case ZRCDataTypeSFixed32:
    case ZRCDataTypeInt32:
    case ZRCDataTypeSInt32:
    // Enums travel as plain int32 values, so one that the enumeration does not list is carried
    // over instead of being replaced or refused.
    case ZRCDataTypeEnum:
      ZRCSetMessageInt32Field(this, f, ZRCGetMessageInt32Field(&other, of));
      break;
    case ZRCDataTypeFloat:
      ZRCSetMessageFloatField(this, f, ZRCGetMessageFloatField(&other, of));
      break;
    case ZRCDataTypeFixed64:
    case ZRCDataTypeUInt64:
      ZRCSetMessageUInt64Field(this, f, ZRCGetMessageUInt64Field(&other, of));
      break;
    case ZRCDataTypeSFixed64:
    case ZRCDataTypeInt64:
    case ZRCDataTypeSInt64:
      ZRCSetMessageInt64Field(this, f, ZRCGetMessageInt64Field(&other, of));
      break;
    case ZRCDataTypeDouble:
      ZRCSetMessageDoubleField(this, f, ZRCGetMessageDoubleField(&other, of));
      break;
    case ZRCDataTypeBytes:
    case ZRCDataTypeString:
      // The other message keeps its reference, so the form that adds one of its own is needed
      // here.
      ZRCSetObjectIvarWithFieldPrivate(this, f, ZRCLoadObjectSlot(&other, of));
      break;
    default: {
      const auto* source = static_cast<const KVTx_ZRCMessage*>(ZRCLoadObjectSlot(&other, of));
      // A sub-message set on both sides is merged field by field. Otherwise a copy is stored, so
      // that later changes to one message do not show in the other; storing it also clears another
      // member of the same oneof.
      if (ZRCSingularFieldIsSet(this, f)) {
        static_cast<KVTx_ZRCMessage*>(ZRCLoadObjectSlot(this, f))->mergeFrom(*source);
      } else {
        ZRCSetRetainedObjectIvarWithFieldPrivate(this, f, source->copy());
      }
      break;
    }
    }
  }
  // Unknown data is appended after what is already there, so the fields of the other message come
  // last. When the other has none, no string is created here.
  if (const std::string* unknown = ZRCMessageParser::UnknownOf(other)) {
    const std::string copy = *unknown;  // the other may be this message
    mutableUnknownFieldData().append(copy);
  }
  ZRCMergeExtensions(this, other);
}

/*
 * Sizes, writes and reads the key and value of a single map entry. The C++ type of the argument
 * picks the overload, and the data type byte then picks among the encodings that share that C++
 * type. Size and write functions come in pairs that branch alike: a caller adds up the sizes,
 * writes the entry header with that sum, then writes key and value. The reader goes the other way,
 * gathering both halves in locals and touching the dictionary once the entry has ended. An enum
 * value its enumeration refuses is turned back into bytes for the parent message instead.
 */
#include "platform_messages/map_entry.h"

#include "platform_messages/coded_input_stream.h"
#include "platform_messages/coded_output_stream.h"
#include "platform_messages/dictionary.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/message.h"
#include "platform_messages/message_coding.h"

// ----- Sizes

size_t ZRCMapFieldSize(uint32_t n, uint8_t type, uint32_t v) {
  // The byte counts differ by encoding: 300 in field 1 takes 3 bytes as a uint32 (tag plus a
  // two-byte varint) and 5 as a fixed32 (tag plus four bytes).
  return type == ZRCDataTypeFixed32 ? ZRCComputeFixed32Size(n, v) : ZRCComputeUInt32Size(n, v);
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t type, int32_t v) {
  // Four encodings share int32_t. The choice matters most below zero: -1 in field 2 takes 2 bytes
  // as sint32, whose zigzag form is 1, but 11 as int32, which is sign-extended to a ten-byte
  // varint.
  switch (type) {
  case ZRCDataTypeSFixed32:
    return ZRCComputeSFixed32Size(n, v);
  case ZRCDataTypeSInt32:
    return ZRCComputeSInt32Size(n, v);
  case ZRCDataTypeEnum:
    return ZRCComputeEnumSize(n, v);
  default:
    return ZRCComputeInt32Size(n, v);
  }
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t type, uint64_t v) {
  return type == ZRCDataTypeFixed64 ? ZRCComputeFixed64Size(n, v) : ZRCComputeUInt64Size(n, v);
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t type, int64_t v) {
  switch (type) {
  case ZRCDataTypeSFixed64:
    return ZRCComputeSFixed64Size(n, v);
  case ZRCDataTypeSInt64:
    return ZRCComputeSInt64Size(n, v);
  default:
    return ZRCComputeInt64Size(n, v);
  }
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t, bool v) {
  return ZRCComputeBoolSize(n, v);
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t, float v) {
  return ZRCComputeFloatSize(n, v);
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t, double v) {
  return ZRCComputeDoubleSize(n, v);
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t, std::string_view v) {
  // Counts tag, length varint and text: "abc" in field 1 is 1 + 1 + 3 = 5 bytes.
  return ZRCComputeTagSize(n) + ZRCComputeLengthDelimitedSizeNoTag(v.size());
}
size_t ZRCMapFieldSize(uint32_t n, uint8_t type, const ZRCObject* v) {
  // The casts are unchecked, so `type` must describe the object and `v` must not be null. Whatever
  // is neither string nor bytes is taken as a message.
  switch (type) {
  case ZRCDataTypeString:
    return ZRCComputeStringSize(n, *static_cast<const ZRCString*>(v));
  case ZRCDataTypeBytes:
    return ZRCComputeBytesSize(n, *static_cast<const ZRCBytes*>(v));
  default:
    return ZRCComputeMessageSize(n, *static_cast<const KVTx_ZRCMessage*>(v));
  }
}

size_t ZRCMapFieldSizeWithCachedSizes(uint32_t n, uint8_t type, const ZRCObject* v) {
  // Strings and bytes are simply measured again; a message answers with its remembered size, which
  // spares a walk through its whole subtree at each nesting level.
  if (type != ZRCDataTypeMessage) return ZRCMapFieldSize(n, type, v);
  return ZRCComputeMessageSizeWithCachedSize(n, *static_cast<const KVTx_ZRCMessage*>(v));
}

// ----- Writers

void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t type, uint32_t v) {
  // Must branch exactly as the size overload does: the entry header carries a length built from
  // those sizes, and another encoding here would put the reader out of step.
  type == ZRCDataTypeFixed32 ? s->writeFixed32(n, v) : s->writeUInt32(n, v);
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t type, int32_t v) {
  switch (type) {
  case ZRCDataTypeSFixed32:
    s->writeSFixed32(n, v);
    break;
  case ZRCDataTypeSInt32:
    s->writeSInt32(n, v);
    break;
  case ZRCDataTypeEnum:
    s->writeEnum(n, v);
    break;
  default:
    s->writeInt32(n, v);
    break;
  }
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t type, uint64_t v) {
  type == ZRCDataTypeFixed64 ? s->writeFixed64(n, v) : s->writeUInt64(n, v);
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t type, int64_t v) {
  switch (type) {
  case ZRCDataTypeSFixed64:
    s->writeSFixed64(n, v);
    break;
  case ZRCDataTypeSInt64:
    s->writeSInt64(n, v);
    break;
  default:
    s->writeInt64(n, v);
    break;
  }
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t, bool v) {
  s->writeBool(n, v);
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t, float v) {
  s->writeFloat(n, v);
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t, double v) {
  s->writeDouble(n, v);
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t, std::string_view v) {
  // These three writes form one length-delimited field, so their order is fixed: a reader needs
  // the length before the bytes.
  s->writeTag(n, ZRCWireFormatLengthDelimited);
  s->writeRawVarintSizeTAs32(v.size());
  s->writeRawPtr(v.data(), 0, v.size());
}
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t n, uint8_t type, const ZRCObject* v) {
  switch (type) {
  case ZRCDataTypeString:
    s->writeString(n, *static_cast<const ZRCString*>(v));
    break;
  case ZRCDataTypeBytes:
    s->writeBytes(n, *static_cast<const ZRCBytes*>(v));
    break;
  default:
    // Nested lengths come from what the last sizing pass left in the message, so the value must be
    // sized first and not changed in between.
    ZRCWriteMessageWithCachedSizes(s, n, *static_cast<const KVTx_ZRCMessage*>(v));
    break;
  }
}

size_t ZRCMapEntrySize(const KVTx_ZRCFieldDescriptor* field, size_t bodySize) {
  // The entry is framed as a message whatever its value type is. With field number 5, a body of 8
  // bytes gives 1 + 1 + 8 = 10, and one of 200 gives 1 + 2 + 200 = 203, as the length needs a
  // second byte from 128 on.
  return ZRCComputeWireFormatTagSize(field->number(), ZRCDataTypeMessage) +
         ZRCComputeRawVarint32SizeForInteger(static_cast<int32_t>(bodySize)) + bodySize;
}

void ZRCWriteMapEntryHeader(KVTx_ZRCCodedOutputStream* s, const KVTx_ZRCFieldDescriptor* field,
                            size_t bodySize) {
  s->writeRawVarint32(
      static_cast<int32_t>(ZRCWireFormatMakeTag(field->number(), ZRCWireFormatLengthDelimited)));
  // The reader takes this length as the entry's limit, so the key and value written next must add
  // up to exactly `bodySize`.
  s->writeRawVarint32(static_cast<int32_t>(bodySize));
}

// ----- Reading one entry

namespace {

// Reads one key or value of a data type other than message and group. Objects are held in
// `object` and pointed to from the generic value.
void ReadEntryValue(ZRCCodedInputStreamState* s, uint8_t type, ZRCGenericValue* value,
                    ZRCRef<ZRCObject>* object) {
  // Numbers go straight into the member of `value` that fits the type, while a string or byte
  // buffer lands only in `object`. The caller sets valueObject after the last field, because a
  // repeated field may still replace the object.
  switch (type) {
  case ZRCDataTypeBool:
    value->valueBool = ZRCCodedInputStreamReadBool(s);
    break;
  case ZRCDataTypeFixed32:
    value->valueUInt32 = ZRCCodedInputStreamReadFixed32(s);
    break;
  case ZRCDataTypeSFixed32:
    value->valueInt32 = ZRCCodedInputStreamReadSFixed32(s);
    break;
  case ZRCDataTypeFloat:
    value->valueFloat = ZRCCodedInputStreamReadFloat(s);
    break;
  case ZRCDataTypeFixed64:
    value->valueUInt64 = ZRCCodedInputStreamReadFixed64(s);
    break;
  case ZRCDataTypeSFixed64:
    value->valueInt64 = ZRCCodedInputStreamReadSFixed64(s);
    break;
  case ZRCDataTypeDouble:
    value->valueDouble = ZRCCodedInputStreamReadDouble(s);
    break;
  case ZRCDataTypeInt32:
    value->valueInt32 = ZRCCodedInputStreamReadInt32(s);
    break;
  case ZRCDataTypeInt64:
    value->valueInt64 = ZRCCodedInputStreamReadInt64(s);
    break;
  case ZRCDataTypeSInt32:
    value->valueInt32 = ZRCCodedInputStreamReadSInt32(s);
    break;
  case ZRCDataTypeSInt64:
    value->valueInt64 = ZRCCodedInputStreamReadSInt64(s);
    break;
  case ZRCDataTypeUInt32:
    value->valueUInt32 = ZRCCodedInputStreamReadUInt32(s);
    break;
  case ZRCDataTypeUInt64:
    value->valueUInt64 = ZRCCodedInputStreamReadUInt64(s);
    break;
  case ZRCDataTypeEnum:
    // The raw number is kept unchecked here; the caller tests it against the enumeration once the
    // entry is complete.
    value->valueEnum = ZRCCodedInputStreamReadEnum(s);
    break;
  case ZRCDataTypeString:
    *object = ZRCCodedInputStreamReadRetainedString(s);
    break;
  case ZRCDataTypeBytes:
    *object = ZRCCodedInputStreamReadRetainedBytes(s);
    break;
  default:
    break;
  }
}

void WriteGenericKey(KVTx_ZRCCodedOutputStream* s, uint8_t type, const ZRCGenericValue& key) {
  // Types that share a member of the generic value are grouped, and `type` is passed on so that
  // the overload still picks the right encoding. Anything not listed is written as a string key.
  switch (type) {
  case ZRCDataTypeBool:
    s->writeBool(1, key.valueBool);
    break;
  case ZRCDataTypeFixed32:
  case ZRCDataTypeUInt32:
    ZRCWriteMapField(s, 1, type, key.valueUInt32);
    break;
  case ZRCDataTypeSFixed32:
  case ZRCDataTypeInt32:
  case ZRCDataTypeSInt32:
    ZRCWriteMapField(s, 1, type, key.valueInt32);
    break;
  case ZRCDataTypeFixed64:
  case ZRCDataTypeUInt64:
    ZRCWriteMapField(s, 1, type, key.valueUInt64);
    break;
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
    ZRCWriteMapField(s, 1, type, key.valueInt64);
    break;
  default:
    s->writeString(1, *static_cast<const ZRCString*>(key.valueObject));
    break;
  }
}

// Mirrors WriteGenericKey case by case, since the buffer for an unknown entry is allocated from
// this result.
size_t GenericKeySize(uint8_t type, const ZRCGenericValue& key) {
  switch (type) {
  case ZRCDataTypeBool:
    return ZRCComputeBoolSize(1, key.valueBool);
  case ZRCDataTypeFixed32:
  case ZRCDataTypeUInt32:
    return ZRCMapFieldSize(1, type, key.valueUInt32);
  case ZRCDataTypeSFixed32:
  case ZRCDataTypeInt32:
  case ZRCDataTypeSInt32:
    return ZRCMapFieldSize(1, type, key.valueInt32);
  case ZRCDataTypeFixed64:
  case ZRCDataTypeUInt64:
    return ZRCMapFieldSize(1, type, key.valueUInt64);
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
    return ZRCMapFieldSize(1, type, key.valueInt64);
  default:
    return ZRCComputeStringSize(1, *static_cast<const ZRCString*>(key.valueObject));
  }
}

}  // namespace

std::string ZRCMapEntryBodyForUnknownValue(int32_t value, const ZRCGenericValue& key,
                                           uint8_t keyDataType) {
  // The buffer is sized up front and the stream writes into it in place. An int32 key 7 with the
  // refused value 5 gives 2 + 2 bytes: 08 07 10 05.
  std::string body(GenericKeySize(keyDataType, key) + ZRCComputeEnumSize(2, value), '\0');
  KVTx_ZRCCodedOutputStream stream(
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(body.data()), body.size()));
  WriteGenericKey(&stream, keyDataType, key);
  stream.writeEnum(2, value);
  stream.flush();
  return body;
}

void ZRCDictionaryReadEntry(ZRCDictionary* holder, ZRCCodedInputStreamState* s,
                            const KVTx_ZRCExtensionRegistry* registry,
                            const KVTx_ZRCFieldDescriptor* field, KVTx_ZRCMessage* parent) {
  const uint8_t keyType = field->mapKeyDataType();
  const uint8_t valueType = field->dataType();
  // Starting from zero gives an entry without a numeric key or value the key or value 0 (false for
  // bool).
  ZRCGenericValue key{.valueUInt64 = 0};
  ZRCGenericValue value{.valueUInt64 = 0};
  // The generic values carry bare pointers; these references keep the objects alive until the
  // function returns.
  ZRCRef<ZRCObject> keyObject, valueObject;
  // A missing enum value means the field's default, which need not be 0.
  if (valueType == ZRCDataTypeEnum) value.valueEnum = field->defaultValue().valueEnum;
  // The expected tags include the wire type: an int32 key has tag 1 << 3 | 0 = 8, a string value 2
  // << 3 | 2 = 18. A field 1 or 2 in another wire type matches neither and is skipped like an
  // unknown field.
  const int32_t keyTag =
      static_cast<int32_t>(ZRCWireFormatMakeTag(1, ZRCWireFormatForType(keyType, false)));
  const int32_t valueTag =
      static_cast<int32_t>(ZRCWireFormatMakeTag(2, ZRCWireFormatForType(valueType, false)));
  // Key and value may come in either order, and of repeated ones the last wins.
  for (;;) {
    const int32_t tag = ZRCCodedInputStreamReadTag(s);
    if (tag == 0) break;
    if (tag == keyTag) {
      ReadEntryValue(s, keyType, &key, &keyObject);
    } else if (tag == valueTag) {
      if (valueType == ZRCDataTypeMessage) {
        // A second value replaces the first; the two are not merged.
        ZRCRef<KVTx_ZRCMessage> message = KVTx_ZRCMessage::createInstanceOf(field->msgClass());
        ZRCCodedInputStreamReadMessage(s, message.get(), registry);
        valueObject = std::move(message);
      } else {
        ReadEntryValue(s, valueType, &value, &valueObject);
      }
    } else if (!ZRCCodedInputStreamSkipField(s, tag)) {
      // Leaves before the defaults and the store below, so whatever was read so far is released
      // with the locals.
      return;
    }
  }
  if (keyType == ZRCDataTypeString && !keyObject)
    keyObject = ZRCRef<ZRCObject>::retain(ZRCString::empty());
  // An object value must not stay null. Strings and bytes share the empty object, whereas a
  // message can be changed later and so gets an instance of its own.
  if (!valueObject) {
    if (valueType == ZRCDataTypeString) valueObject = ZRCRef<ZRCObject>::retain(ZRCString::empty());
    if (valueType == ZRCDataTypeBytes) valueObject = ZRCRef<ZRCObject>::retain(ZRCBytes::empty());
    if (valueType == ZRCDataTypeMessage)
      valueObject = KVTx_ZRCMessage::createInstanceOf(field->msgClass());
  }
  // This has to precede the enum check, because re-encoding a refused entry reads a string key
  // through valueObject.
  if (keyObject) key.valueObject = keyObject.get();
  if (valueObject) value.valueObject = valueObject.get();
  if (valueType == ZRCDataTypeEnum &&
      !field->enumDescriptor()->isOpenOrValidValue(value.valueEnum)) {
    // The body is built anew from the parsed key and value, so skipped fields and repeats in the
    // input do not reach the unknown fields.
    parent->addUnknownMapEntry(static_cast<int32_t>(field->number()),
                               ZRCMapEntryBodyForUnknownValue(value.valueEnum, key, keyType));
    return;
  }
  holder->setZRCGenericValueForKey(value, key);
}

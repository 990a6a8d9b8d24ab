#pragma once

// The wire coding of one map entry, shared by every dictionary class: the key as field 1 and
// the value as field 2, each in the encoding its data type names (a uint32 key as uint32 or
// fixed32, an int32 as int32, sint32 or sfixed32, ...). Both fields are always written.
//
// Also the entry reader the input stream calls for a map field (ZRCDictionaryReadEntry).

#include "platform_messages/descriptor_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KVTx_ZRCCodedOutputStream;
class KVTx_ZRCExtensionRegistry;
class KVTx_ZRCFieldDescriptor;
class KVTx_ZRCMessage;
class ZRCDictionary;
class ZRCObject;
struct ZRCCodedInputStreamState;

// Tagged size and writer of one key or value of `dataType` as field `number`, by C++ type.
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, uint32_t value);
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, int32_t value);
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, uint64_t value);
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, int64_t value);
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, bool value);
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, float value);
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, double value);
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, std::string_view value);
// A string, byte buffer or message, as `dataType` says.
size_t ZRCMapFieldSize(uint32_t number, uint8_t dataType, const ZRCObject* value);
// The same while writing, right after the sizing pass: a message's size as that pass left it,
// as ZRCWriteMapField writes it.
size_t ZRCMapFieldSizeWithCachedSizes(uint32_t number, uint8_t dataType, const ZRCObject* value);

void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType,
                      uint32_t value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType,
                      int32_t value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType,
                      uint64_t value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType,
                      int64_t value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType, bool value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType, float value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType,
                      double value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType,
                      std::string_view value);
void ZRCWriteMapField(KVTx_ZRCCodedOutputStream* s, uint32_t number, uint8_t dataType,
                      const ZRCObject* value);

// The size of one entry written as `field`: tag, length and body.
size_t ZRCMapEntrySize(const KVTx_ZRCFieldDescriptor* field, size_t bodySize);
// Writes the tag and the body's length; the caller writes key and value after.
void ZRCWriteMapEntryHeader(KVTx_ZRCCodedOutputStream* s, const KVTx_ZRCFieldDescriptor* field,
                            size_t bodySize);

// The body of an entry whose enum value a closed enumeration refused: the key as field 1 in
// `keyDataType`'s encoding (a string key as a ZRCString in valueObject), the raw value as enum
// field 2; without the outer tag and length.
std::string ZRCMapEntryBodyForUnknownValue(int32_t value, const ZRCGenericValue& key,
                                           uint8_t keyDataType);

// Reads the fields of one entry (the stream's limit is the entry's length) and stores it in
// `holder`, or, for an enum value a closed enumeration refuses, appends the entry to
// `parent`'s unknown fields. Unknown fields inside the entry are dropped; an end-group tag ends
// the entry without storing anything (the caller then finds the entry unfinished).
void ZRCDictionaryReadEntry(ZRCDictionary* holder, ZRCCodedInputStreamState* state,
                            const KVTx_ZRCExtensionRegistry* registry,
                            const KVTx_ZRCFieldDescriptor* field, KVTx_ZRCMessage* parent);

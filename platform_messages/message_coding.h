#pragma once

// How messages nest on the wire, for the parts of the runtime that read and write fields of
// message type: the nested readers of the input stream and the writers that rely on sizes
// computed just before. Internal to the runtime.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KVTx_ZRCCodedOutputStream;
class KVTx_ZRCExtensionRegistry;
class KVTx_ZRCFieldDescriptor;
class KVTx_ZRCMessage;
class ZRCDictionary;
struct ZRCCodedInputStreamState;

// A length prefix (above 2147483647: -100) pushed as the stream's limit (-102 when it reaches
// past the current one); answers the previous limit.
uint64_t ZRCCodedInputStreamPushLengthLimit(ZRCCodedInputStreamState* state);

// A length-delimited message merged into `message`; -106 past 100 levels, -102 for a length
// beyond the current limit.
void ZRCCodedInputStreamReadMessage(ZRCCodedInputStreamState* state, KVTx_ZRCMessage* message,
                                    const KVTx_ZRCExtensionRegistry* registry);
// After its start tag, a group of `number` merged into `message`, up to its end tag.
void ZRCCodedInputStreamReadGroup(ZRCCodedInputStreamState* state, uint32_t number,
                                  KVTx_ZRCMessage* message,
                                  const KVTx_ZRCExtensionRegistry* registry);
// One length-delimited map entry into `holder`; -103 "Unexpected tag read" when the entry did
// not use its whole length.
void ZRCCodedInputStreamReadMapEntry(ZRCCodedInputStreamState* state, ZRCDictionary* holder,
                                     const KVTx_ZRCExtensionRegistry* registry,
                                     const KVTx_ZRCFieldDescriptor* field, KVTx_ZRCMessage* parent);

// `message` as field `number`, with the sizes its last serializedSize() computed (the sizing
// pass of the write under way).
void ZRCWriteMessageWithCachedSizes(KVTx_ZRCCodedOutputStream* output, uint32_t number,
                                    const KVTx_ZRCMessage& message);
void ZRCWriteGroupWithCachedSizes(KVTx_ZRCCodedOutputStream* output, uint32_t number,
                                  const KVTx_ZRCMessage& message);
// What ZRCWriteMessageWithCachedSizes writes: tag, length and the cached size.
size_t ZRCComputeMessageSizeWithCachedSize(uint32_t number, const KVTx_ZRCMessage& message);

// The message's unknown fields gain: a varint in its shortest form; raw bytes; and the field
// `tag` introduces, read from the stream (an end-group tag raises -103 "Unexpected end-group
// tag"). The first unknown field makes a placeholder visible to its creator.
void ZRCAppendVarint(std::string* out, uint64_t value);
void ZRCAppendUnknownVarint(KVTx_ZRCMessage* message, uint32_t number, uint64_t value);
void ZRCAppendUnknownBytes(KVTx_ZRCMessage* message, std::string_view bytes);
void ZRCAppendUnknownField(KVTx_ZRCMessage* message, ZRCCodedInputStreamState* state, uint32_t tag);

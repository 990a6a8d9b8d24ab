#pragma once

// The reading half of the wire format: a forward cursor over one byte buffer that decodes
// varints, zigzag and fixed-width numbers, strings, byte runs, tags and groups, with nested
// limits and a nesting depth of 100.
//
// Two faces: functions over `ZRCCodedInputStreamState` (what the message parser calls, inline
// where it matters), and `KVTx_ZRCCodedInputStream`, the object other code reads with.
//
// Bad input: every malformation raises ZRCStreamException (coded_input_stream_error.h) with
// its error code; nothing is read past the data or the current limit, every length is checked
// against the data before anything is allocated for it, and nesting (groups skipped or read
// as bytes included) stops at 100 levels. After an exception the stream's state is whatever
// it was at the failure: callers abandon the stream.
//
// Threads: a stream is used by one thread at a time. Several streams may read one immutable
// buffer at once. Buffers of the no-copy readers point into the data and must not outlive it.

#include "platform_messages/coded_input_stream_error.h"
#include "platform_messages/wire_format.h"
#include "platform_messages/zrc_string.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

class KVTx_ZRCExtensionRegistry;
class KVTx_ZRCFieldDescriptor;
class KVTx_ZRCMessage;
class ZRCDictionary;

struct ZRCCodedInputStreamState {
  const uint8_t* bytes;
  uint64_t bufferSize;
  uint64_t bufferPos;
  // Reads may not pass it; never above bufferSize.
  uint64_t currentLimit;
  // The tag last returned by the tag reader; 0 at the end of the data or the current limit.
  int32_t lastTag;
  // Messages, groups and map entries being read, and groups being skipped.
  uint64_t recursionDepth;
};

inline constexpr uint64_t kZRCMaxRecursionDepth = 100;

inline ZRCCodedInputStreamState ZRCCodedInputStreamStateMake(const uint8_t* bytes, uint64_t size) {
  return {bytes, size, 0, size, 0, 0};
}

namespace zrc_internal {
uint64_t ReadRawVarint64Slow(ZRCCodedInputStreamState* state);
[[noreturn]] void FailSizeCheck(ZRCCodedInputStreamState* state, uint64_t size);
[[noreturn]] void FailTag(uint32_t tag);

// Raises -100 when `size` more bytes would pass the end of the data, -101 (moving the position
// to the limit) when they would pass the current limit.
inline void CheckSize(ZRCCodedInputStreamState* state, uint64_t size) {
  if (size > state->currentLimit - state->bufferPos) FailSizeCheck(state, size);
}

inline uint64_t ReadRawVarint64(ZRCCodedInputStreamState* state) {
  // One- and two-byte varints, the common ones, without a call.
  const uint64_t pos = state->bufferPos;
  const uint64_t available = state->currentLimit - pos;
  if (available > 0) {
    const uint8_t first = state->bytes[pos];
    if (first < 0x80) {
      state->bufferPos = pos + 1;
      return first;
    }
    if (available > 1 && state->bytes[pos + 1] < 0x80) {
      state->bufferPos = pos + 2;
      return (first & 0x7Fu) | (static_cast<uint64_t>(state->bytes[pos + 1]) << 7);
    }
  }
  return ReadRawVarint64Slow(state);
}

}  // namespace zrc_internal

inline uint64_t ZRCCodedInputStreamReadUInt64(ZRCCodedInputStreamState* state) {
  return zrc_internal::ReadRawVarint64(state);
}
inline int64_t ZRCCodedInputStreamReadInt64(ZRCCodedInputStreamState* state) {
  return static_cast<int64_t>(zrc_internal::ReadRawVarint64(state));
}
inline uint32_t ZRCCodedInputStreamReadUInt32(ZRCCodedInputStreamState* state) {
  return static_cast<uint32_t>(zrc_internal::ReadRawVarint64(state));
}
// A negative value written in ten bytes reads back exactly.
inline int32_t ZRCCodedInputStreamReadInt32(ZRCCodedInputStreamState* state) {
  return static_cast<int32_t>(zrc_internal::ReadRawVarint64(state));
}
inline int32_t ZRCCodedInputStreamReadEnum(ZRCCodedInputStreamState* state) {
  return ZRCCodedInputStreamReadInt32(state);
}
inline int32_t ZRCCodedInputStreamReadSInt32(ZRCCodedInputStreamState* state) {
  const uint32_t n = ZRCCodedInputStreamReadUInt32(state);
  return static_cast<int32_t>((n >> 1) ^ (0u - (n & 1)));
}
inline int64_t ZRCCodedInputStreamReadSInt64(ZRCCodedInputStreamState* state) {
  const uint64_t n = zrc_internal::ReadRawVarint64(state);
  return static_cast<int64_t>((n >> 1) ^ (0ull - (n & 1)));
}
// True when any of the varint's 64 bits is set.
inline bool ZRCCodedInputStreamReadBool(ZRCCodedInputStreamState* state) {
  return zrc_internal::ReadRawVarint64(state) != 0;
}

inline uint32_t ZRCCodedInputStreamReadFixed32(ZRCCodedInputStreamState* state) {
  zrc_internal::CheckSize(state, 4);
  uint32_t value;
  std::memcpy(&value, state->bytes + state->bufferPos, 4);
  state->bufferPos += 4;
  return value;
}
inline uint64_t ZRCCodedInputStreamReadFixed64(ZRCCodedInputStreamState* state) {
  zrc_internal::CheckSize(state, 8);
  uint64_t value;
  std::memcpy(&value, state->bytes + state->bufferPos, 8);
  state->bufferPos += 8;
  return value;
}
inline int32_t ZRCCodedInputStreamReadSFixed32(ZRCCodedInputStreamState* state) {
  return static_cast<int32_t>(ZRCCodedInputStreamReadFixed32(state));
}
inline int64_t ZRCCodedInputStreamReadSFixed64(ZRCCodedInputStreamState* state) {
  return static_cast<int64_t>(ZRCCodedInputStreamReadFixed64(state));
}
inline float ZRCCodedInputStreamReadFloat(ZRCCodedInputStreamState* state) {
  const uint32_t bits = ZRCCodedInputStreamReadFixed32(state);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}
inline double ZRCCodedInputStreamReadDouble(ZRCCodedInputStreamState* state) {
  const uint64_t bits = ZRCCodedInputStreamReadFixed64(state);
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

// The next tag, or 0 (and lastTag 0) at the end of the data or of the current limit. Raises
// -103 for the wire types 6 and 7 and for field number 0.
inline int32_t ZRCCodedInputStreamReadTag(ZRCCodedInputStreamState* state) {
  const uint64_t pos = state->bufferPos;
  if (pos >= state->currentLimit) {
    state->lastTag = 0;
    return 0;
  }
  uint32_t tag = state->bytes[pos];
  if (tag < 0x80) {
    state->bufferPos = pos + 1;
  } else {
    tag = static_cast<uint32_t>(zrc_internal::ReadRawVarint64Slow(state));
  }
  state->lastTag = static_cast<int32_t>(tag);
  if (!ZRCWireFormatIsValidTag(tag) || ZRCWireFormatGetTagFieldNumber(tag) == 0) {
    zrc_internal::FailTag(tag);
  }
  return static_cast<int32_t>(tag);
}

// Raises -103 "Unexpected tag read" unless the last tag read was `tag`.
void ZRCCodedInputStreamCheckLastTagWas(ZRCCodedInputStreamState* state, int32_t tag);

inline bool ZRCCodedInputStreamIsAtEnd(const ZRCCodedInputStreamState* state) {
  return state->bufferPos == state->bufferSize || state->bufferPos == state->currentLimit;
}

// Narrows the limit to `length` bytes past the position and answers the previous limit. Raises
// -102 when that would reach past the current limit (a length that does not fit does too).
uint64_t ZRCCodedInputStreamPushLimit(ZRCCodedInputStreamState* state, uint64_t length);
inline void ZRCCodedInputStreamPopLimit(ZRCCodedInputStreamState* state, uint64_t oldLimit) {
  state->currentLimit = oldLimit;
}
inline uint64_t ZRCCodedInputStreamBytesUntilLimit(const ZRCCodedInputStreamState* state) {
  return state->currentLimit - state->bufferPos;
}

// A length prefix: above 2147483647 raises -100; the bytes it announces are then size-checked.
uint64_t ZRCCodedInputStreamReadLength(ZRCCodedInputStreamState* state);

// Length-delimited values, each handed over with one count held by the caller. The empty
// string is the shared one; a string that is not well-formed UTF-8 raises -104.
ZRCRef<ZRCString> ZRCCodedInputStreamReadRetainedString(ZRCCodedInputStreamState* state);
ZRCRef<ZRCBytes> ZRCCodedInputStreamReadRetainedBytes(ZRCCodedInputStreamState* state);
// A view into the data; it does not keep the data alive.
ZRCRef<ZRCBytes> ZRCCodedInputStreamReadRetainedBytesNoCopy(ZRCCodedInputStreamState* state);
// After the start-group tag of `fieldNumber`: a view of the group's contents up to and including
// its end-group tag.
ZRCRef<ZRCBytes>
ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(ZRCCodedInputStreamState* state,
                                                     int32_t fieldNumber);

// Skips the field `tag` introduces and answers true; answers false, consuming nothing, for an
// end-group tag. A skipped group counts as one level of nesting.
bool ZRCCodedInputStreamSkipField(ZRCCodedInputStreamState* state, int32_t tag);
// Skips fields until the end of the data or limit, or an end-group tag (left as lastTag).
void ZRCCodedInputStreamSkipMessage(ZRCCodedInputStreamState* state);

class KVTx_ZRCCodedInputStream {
 public:
  // Reads `data`, which the stream keeps alive.
  static std::shared_ptr<KVTx_ZRCCodedInputStream> streamWithData(ZRCRef<ZRCBytes> data);
  explicit KVTx_ZRCCodedInputStream(ZRCRef<ZRCBytes> data);
  // Reads memory that the caller keeps alive and unchanged while the stream and every no-copy
  // buffer it hands out are in use.
  explicit KVTx_ZRCCodedInputStream(std::string_view bytes);
  KVTx_ZRCCodedInputStream(const KVTx_ZRCCodedInputStream&) = delete;
  KVTx_ZRCCodedInputStream& operator=(const KVTx_ZRCCodedInputStream&) = delete;

  double readDouble() { return ZRCCodedInputStreamReadDouble(&state_); }
  float readFloat() { return ZRCCodedInputStreamReadFloat(&state_); }
  uint64_t readUInt64() { return ZRCCodedInputStreamReadUInt64(&state_); }
  uint32_t readUInt32() { return ZRCCodedInputStreamReadUInt32(&state_); }
  int64_t readInt64() { return ZRCCodedInputStreamReadInt64(&state_); }
  int32_t readInt32() { return ZRCCodedInputStreamReadInt32(&state_); }
  uint64_t readFixed64() { return ZRCCodedInputStreamReadFixed64(&state_); }
  uint32_t readFixed32() { return ZRCCodedInputStreamReadFixed32(&state_); }
  int32_t readEnum() { return ZRCCodedInputStreamReadEnum(&state_); }
  int32_t readSFixed32() { return ZRCCodedInputStreamReadSFixed32(&state_); }
  int64_t readSFixed64() { return ZRCCodedInputStreamReadSFixed64(&state_); }
  int32_t readSInt32() { return ZRCCodedInputStreamReadSInt32(&state_); }
  int64_t readSInt64() { return ZRCCodedInputStreamReadSInt64(&state_); }
  bool readBool() { return ZRCCodedInputStreamReadBool(&state_); }
  ZRCRef<ZRCString> readString() { return ZRCCodedInputStreamReadRetainedString(&state_); }
  ZRCRef<ZRCBytes> readBytes() { return ZRCCodedInputStreamReadRetainedBytes(&state_); }
  int32_t readTag() { return ZRCCodedInputStreamReadTag(&state_); }
  void checkLastTagWas(int32_t tag) { ZRCCodedInputStreamCheckLastTagWas(&state_, tag); }
  bool isAtEnd() const { return ZRCCodedInputStreamIsAtEnd(&state_); }
  uint64_t pushLimit(uint64_t length) { return ZRCCodedInputStreamPushLimit(&state_, length); }
  void popLimit(uint64_t oldLimit) { ZRCCodedInputStreamPopLimit(&state_, oldLimit); }
  uint64_t bytesUntilLimit() const { return ZRCCodedInputStreamBytesUntilLimit(&state_); }
  uint64_t position() const { return state_.bufferPos; }
  bool skipField(int32_t tag) { return ZRCCodedInputStreamSkipField(&state_, tag); }
  void skipMessage() { ZRCCodedInputStreamSkipMessage(&state_); }

  // Nested values: a length-delimited message merged into `message`; after its start tag, a
  // group of `number`; one length-delimited map entry stored in `holder` (a refused enum value
  // goes to `parent`'s unknown fields). Each counts one level of nesting.
  void readMessage(KVTx_ZRCMessage* message, const KVTx_ZRCExtensionRegistry* registry);
  void readGroup(int32_t number, KVTx_ZRCMessage* message,
                 const KVTx_ZRCExtensionRegistry* registry);
  void readMapEntry(ZRCDictionary* holder, const KVTx_ZRCExtensionRegistry* registry,
                    const KVTx_ZRCFieldDescriptor* field, KVTx_ZRCMessage* parent);

  ZRCCodedInputStreamState* state() { return &state_; }

 private:
  ZRCRef<ZRCBytes> buffer_;
  ZRCCodedInputStreamState state_;
};

#pragma once

// The writing half of the wire format: tags, varints, zigzag and fixed-width numbers, strings,
// byte runs, packed and unpacked arrays and MessageSet items, written either into a buffer of
// fixed size or through a one-page staging buffer into an output stream. wire_size.h gives the
// exact size of every write.
//
// Failures raise KVTException: "OutOfSpace" (empty reason) at the first byte that does not fit
// a fixed buffer, the bytes before it written; "WriteFailed" (empty reason) when the output
// stream takes fewer bytes than offered, what was written before staying written.
//
// Threads: a stream is used by one thread at a time. Lifetime: a fixed buffer must outlive the
// stream; an output stream is opened when the coded stream is made, and flushed and closed when
// it is destroyed.

#include "platform_messages/scalar_array.h"
#include "platform_messages/wire_format.h"
#include "platform_messages/wire_size.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace platform::foundation {
class OutputStream;
}
class KVTx_ZRCMessage;
class ZRCObjectArray;

inline constexpr char ZRCOutOfSpaceException[] = "OutOfSpace";
inline constexpr char ZRCWriteFailedException[] = "WriteFailed";

struct ZRCOutputBufferState {
  uint8_t* bytes;
  uint64_t size;
  uint64_t position;
  // Bytes already handed to the output stream.
  uint64_t bytesFlushed;
  // Null for a fixed buffer.
  platform::foundation::OutputStream* output;
};

// Hands the buffered bytes to the output stream; raises OutOfSpace without one.
void ZRCRefreshBuffer(ZRCOutputBufferState* state);

namespace zrc_internal {
void WriteRawVarint64Slow(ZRCOutputBufferState* state, uint64_t value);
void WriteRawBytesSlow(ZRCOutputBufferState* state, const uint8_t* bytes, size_t length);
}  // namespace zrc_internal

inline void ZRCWriteRawByte(ZRCOutputBufferState* state, uint8_t value) {
  if (state->position == state->size) ZRCRefreshBuffer(state);
  state->bytes[state->position++] = value;
}

inline void ZRCWriteRawVarint64(ZRCOutputBufferState* state, uint64_t value) {
  if (state->size - state->position >= 10) {
    uint8_t* p = state->bytes + state->position;
    while (value >= 0x80) {
      *p++ = static_cast<uint8_t>(value | 0x80);
      value >>= 7;
    }
    *p++ = static_cast<uint8_t>(value);
    state->position = static_cast<uint64_t>(p - state->bytes);
    return;
  }
  zrc_internal::WriteRawVarint64Slow(state, value);
}
// The 32 bits as unsigned: a negative value takes five bytes.
inline void ZRCWriteRawVarint32(ZRCOutputBufferState* state, int32_t value) {
  ZRCWriteRawVarint64(state, static_cast<uint32_t>(value));
}
inline void ZRCWriteRawBytes(ZRCOutputBufferState* state, const void* bytes, size_t length) {
  if (length <= state->size - state->position) {
    if (length > 0) std::memcpy(state->bytes + state->position, bytes, length);
    state->position += length;
    return;
  }
  zrc_internal::WriteRawBytesSlow(state, static_cast<const uint8_t*>(bytes), length);
}
inline void ZRCWriteRawLittleEndian32(ZRCOutputBufferState* state, int32_t value) {
  ZRCWriteRawBytes(state, &value, 4);
}
inline void ZRCWriteRawLittleEndian64(ZRCOutputBufferState* state, int64_t value) {
  ZRCWriteRawBytes(state, &value, 8);
}
inline void ZRCWriteTag(ZRCOutputBufferState* state, uint32_t fieldNumber, uint32_t wireType) {
  ZRCWriteRawVarint64(state, ZRCWireFormatMakeTag(fieldNumber, wireType));
}
// Sign-extended: a negative value takes ten bytes.
inline void ZRCWriteInt32NoTag(ZRCOutputBufferState* state, int32_t value) {
  ZRCWriteRawVarint64(state, static_cast<uint64_t>(static_cast<int64_t>(value)));
}
inline void ZRCWriteUInt32(ZRCOutputBufferState* state, uint32_t fieldNumber, uint32_t value) {
  ZRCWriteTag(state, fieldNumber, ZRCWireFormatVarint);
  ZRCWriteRawVarint64(state, value);
}

class KVTx_ZRCCodedOutputStream {
 public:
  // A fixed target: `buffer`'s length is the capacity, and it is not grown.
  explicit KVTx_ZRCCodedOutputStream(std::span<uint8_t> buffer);
  // A page-sized staging buffer in front of `output`, which is opened here.
  explicit KVTx_ZRCCodedOutputStream(std::shared_ptr<platform::foundation::OutputStream> output);
  // The caller's `buffer` (which must outlive the stream) as the staging buffer in front of
  // `output`, which is opened here; an empty one gets a page of its own. Without an output
  // stream, a fixed target. The other two forms come down to this one.
  KVTx_ZRCCodedOutputStream(std::shared_ptr<platform::foundation::OutputStream> output,
                            std::span<uint8_t> buffer);
  static std::shared_ptr<KVTx_ZRCCodedOutputStream>
  streamWithOutputStream(std::shared_ptr<platform::foundation::OutputStream> output);
  static std::shared_ptr<KVTx_ZRCCodedOutputStream>
  initWithOutputStream(std::shared_ptr<platform::foundation::OutputStream> output,
                       std::span<uint8_t> buffer);
  // Flushes and closes the output stream; a failure to flush is not reported here.
  ~KVTx_ZRCCodedOutputStream();
  KVTx_ZRCCodedOutputStream(const KVTx_ZRCCodedOutputStream&) = delete;
  KVTx_ZRCCodedOutputStream& operator=(const KVTx_ZRCCodedOutputStream&) = delete;

  // Hands what is buffered to the output stream; nothing for a fixed target.
  void flush();
  uint64_t bytesWritten() const { return state_.bytesFlushed + state_.position; }

  void writeDoubleNoTag(double value) { writeRaw64(std::bit_cast<int64_t>(value)); }
  void writeFloatNoTag(float value) { writeRaw32(std::bit_cast<int32_t>(value)); }
  void writeUInt64NoTag(uint64_t value) { ZRCWriteRawVarint64(&state_, value); }
  void writeInt64NoTag(int64_t value) {
    ZRCWriteRawVarint64(&state_, static_cast<uint64_t>(value));
  }
  void writeInt32NoTag(int32_t value) { ZRCWriteInt32NoTag(&state_, value); }
  void writeUInt32NoTag(uint32_t value) { ZRCWriteRawVarint64(&state_, value); }
  void writeFixed64NoTag(uint64_t value) { writeRaw64(static_cast<int64_t>(value)); }
  void writeFixed32NoTag(uint32_t value) { writeRaw32(static_cast<int32_t>(value)); }
  void writeSFixed64NoTag(int64_t value) { writeRaw64(value); }
  void writeSFixed32NoTag(int32_t value) { writeRaw32(value); }
  void writeBoolNoTag(bool value) { ZRCWriteRawByte(&state_, value ? 1 : 0); }
  void writeEnumNoTag(int32_t value) { ZRCWriteInt32NoTag(&state_, value); }
  void writeSInt32NoTag(int32_t value) {
    ZRCWriteRawVarint64(&state_,
                        (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31));
  }
  void writeSInt64NoTag(int64_t value) {
    ZRCWriteRawVarint64(&state_,
                        (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
  }
  // A string without a UTF-8 form is written empty.
  void writeStringNoTag(const ZRCString& value) { writeLengthDelimited(value.utf8()); }
  void writeBytesNoTag(const ZRCBytes& value) { writeLengthDelimited(value.view()); }

  void writeDouble(uint32_t fieldNumber, double value) {
    tag(fieldNumber, ZRCWireFormatFixed64);
    writeDoubleNoTag(value);
  }
  void writeFloat(uint32_t fieldNumber, float value) {
    tag(fieldNumber, ZRCWireFormatFixed32);
    writeFloatNoTag(value);
  }
  void writeUInt64(uint32_t fieldNumber, uint64_t value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeUInt64NoTag(value);
  }
  void writeInt64(uint32_t fieldNumber, int64_t value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeInt64NoTag(value);
  }
  void writeInt32(uint32_t fieldNumber, int32_t value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeInt32NoTag(value);
  }
  void writeUInt32(uint32_t fieldNumber, uint32_t value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeUInt32NoTag(value);
  }
  void writeFixed64(uint32_t fieldNumber, uint64_t value) {
    tag(fieldNumber, ZRCWireFormatFixed64);
    writeFixed64NoTag(value);
  }
  void writeFixed32(uint32_t fieldNumber, uint32_t value) {
    tag(fieldNumber, ZRCWireFormatFixed32);
    writeFixed32NoTag(value);
  }
  void writeSFixed64(uint32_t fieldNumber, int64_t value) {
    tag(fieldNumber, ZRCWireFormatFixed64);
    writeSFixed64NoTag(value);
  }
  void writeSFixed32(uint32_t fieldNumber, int32_t value) {
    tag(fieldNumber, ZRCWireFormatFixed32);
    writeSFixed32NoTag(value);
  }
  void writeBool(uint32_t fieldNumber, bool value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeBoolNoTag(value);
  }
  void writeEnum(uint32_t fieldNumber, int32_t value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeEnumNoTag(value);
  }
  void writeSInt32(uint32_t fieldNumber, int32_t value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeSInt32NoTag(value);
  }
  void writeSInt64(uint32_t fieldNumber, int64_t value) {
    tag(fieldNumber, ZRCWireFormatVarint);
    writeSInt64NoTag(value);
  }
  void writeString(uint32_t fieldNumber, const ZRCString& value) {
    tag(fieldNumber, ZRCWireFormatLengthDelimited);
    writeStringNoTag(value);
  }
  void writeBytes(uint32_t fieldNumber, const ZRCBytes& value) {
    tag(fieldNumber, ZRCWireFormatLengthDelimited);
    writeBytesNoTag(value);
  }

  // A non-zero `tag` (the packed field's tag) writes the values as one length-delimited run,
  // nothing at all when the array is empty; a zero tag writes every value with its own tag.
  void writeDoubleArray(uint32_t fieldNumber, const KVTx_ZRCDoubleArray& values, uint32_t tag);
  void writeFloatArray(uint32_t fieldNumber, const KVTx_ZRCFloatArray& values, uint32_t tag);
  void writeUInt64Array(uint32_t fieldNumber, const KVTx_ZRCUInt64Array& values, uint32_t tag);
  void writeInt64Array(uint32_t fieldNumber, const KVTx_ZRCInt64Array& values, uint32_t tag);
  void writeInt32Array(uint32_t fieldNumber, const KVTx_ZRCInt32Array& values, uint32_t tag);
  void writeUInt32Array(uint32_t fieldNumber, const KVTx_ZRCUInt32Array& values, uint32_t tag);
  void writeFixed64Array(uint32_t fieldNumber, const KVTx_ZRCUInt64Array& values, uint32_t tag);
  void writeFixed32Array(uint32_t fieldNumber, const KVTx_ZRCUInt32Array& values, uint32_t tag);
  void writeSInt32Array(uint32_t fieldNumber, const KVTx_ZRCInt32Array& values, uint32_t tag);
  void writeSInt64Array(uint32_t fieldNumber, const KVTx_ZRCInt64Array& values, uint32_t tag);
  void writeSFixed64Array(uint32_t fieldNumber, const KVTx_ZRCInt64Array& values, uint32_t tag);
  void writeSFixed32Array(uint32_t fieldNumber, const KVTx_ZRCInt32Array& values, uint32_t tag);
  void writeBoolArray(uint32_t fieldNumber, const KVTx_ZRCBoolArray& values, uint32_t tag);
  // The raw values.
  void writeEnumArray(uint32_t fieldNumber, const KVTx_ZRCEnumArray& values, uint32_t tag);
  // Element by element, each with its tag; the elements must be strings or byte buffers.
  void writeStringArray(uint32_t fieldNumber, const ZRCObjectArray& values);
  void writeBytesArray(uint32_t fieldNumber, const ZRCObjectArray& values);

  // Messages: the size as a varint, then the fields; groups: start tag, fields, end tag.
  void writeMessage(uint32_t fieldNumber, const KVTx_ZRCMessage& value);
  void writeMessageNoTag(const KVTx_ZRCMessage& value);
  void writeGroup(uint32_t fieldNumber, const KVTx_ZRCMessage& value);
  void writeGroupNoTag(uint32_t fieldNumber, const KVTx_ZRCMessage& value);
  void writeMessageArray(uint32_t fieldNumber, const ZRCObjectArray& values);
  void writeGroupArray(uint32_t fieldNumber, const ZRCObjectArray& values);

  // 0B, field 2 = `fieldNumber` as uint32, field 3 = `value` as a message (or bytes), 0C.
  void writeMessageSetExtension(uint32_t fieldNumber, const KVTx_ZRCMessage& value);
  void writeRawMessageSetExtension(uint32_t fieldNumber, const ZRCBytes& value);

  void writeRawByte(uint8_t value) { ZRCWriteRawByte(&state_, value); }
  void writeRawData(const ZRCBytes& data) {
    ZRCWriteRawBytes(&state_, data.bytes(), data.length());
  }
  // Nothing for a null pointer or a zero length.
  void writeRawPtr(const void* bytes, size_t offset, size_t length);
  void writeTag(uint32_t fieldNumber, uint32_t format) { tag(fieldNumber, format); }
  void writeRawVarint32(int32_t value) { ZRCWriteRawVarint32(&state_, value); }
  void writeRawVarintSizeTAs32(size_t value) {
    ZRCWriteRawVarint32(&state_, static_cast<int32_t>(value));
  }
  void writeRawVarint64(int64_t value) {
    ZRCWriteRawVarint64(&state_, static_cast<uint64_t>(value));
  }
  void writeRawLittleEndian32(int32_t value) { writeRaw32(value); }
  void writeRawLittleEndian64(int64_t value) { writeRaw64(value); }

  ZRCOutputBufferState* state() { return &state_; }

 protected:
  void tag(uint32_t fieldNumber, uint32_t wireType) { ZRCWriteTag(&state_, fieldNumber, wireType); }
  void writeRaw32(int32_t value) { ZRCWriteRawLittleEndian32(&state_, value); }
  void writeRaw64(int64_t value) { ZRCWriteRawLittleEndian64(&state_, value); }
  void writeLengthDelimited(std::string_view bytes) {
    ZRCWriteRawVarint32(&state_, static_cast<int32_t>(bytes.size()));
    ZRCWriteRawBytes(&state_, bytes.data(), bytes.size());
  }

 private:
  ZRCOutputBufferState state_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::shared_ptr<platform::foundation::OutputStream> output_;
};

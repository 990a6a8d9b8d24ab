#include "platform_messages/coded_output_stream.h"

#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/output_stream.h"
#include "platform_messages/object_array.h"
#include "util/coding/varint_run.h"

#include <unistd.h>

#include <climits>
#include <type_traits>

namespace {

// Offers the bytes until the stream has taken them all, takes nothing more or fails; answers
// the total taken, or the stream's negative answer.
int64_t WriteToOutputStream(platform::foundation::OutputStream* stream, const uint8_t* bytes,
                            size_t length) {
  size_t total = 0;
  while (total < length) {
    const int64_t n = stream->write(bytes + total, length - total);
    if (n < 0) return n;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(total);
}

[[noreturn]] void RaiseWriteFailed() {
  throw KVTException(ZRCWriteFailedException, "");
}

size_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

}  // namespace

void ZRCRefreshBuffer(ZRCOutputBufferState* state) {
  if (state->output == nullptr) throw KVTException(ZRCOutOfSpaceException, "");
  if (state->position == 0) return;
  const int64_t written = WriteToOutputStream(state->output, state->bytes, state->position);
  if (written != static_cast<int64_t>(state->position)) RaiseWriteFailed();
  state->bytesFlushed += state->position;
  state->position = 0;
}

namespace zrc_internal {

void WriteRawVarint64Slow(ZRCOutputBufferState* state, uint64_t value) {
  while (value >= 0x80) {
    ZRCWriteRawByte(state, static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  ZRCWriteRawByte(state, static_cast<uint8_t>(value));
}

void WriteRawBytesSlow(ZRCOutputBufferState* state, const uint8_t* bytes, size_t length) {
  // Fill what is left, hand the buffer over (a fixed buffer raises OutOfSpace here, with the
  // part that fitted stored), then buffer a small rest or send a large one straight through.
  const size_t fits = state->size - state->position;
  std::memcpy(state->bytes + state->position, bytes, fits);
  state->position = state->size;
  ZRCRefreshBuffer(state);
  bytes += fits;
  length -= fits;
  if (length <= state->size) {
    std::memcpy(state->bytes, bytes, length);
    state->position = length;
    return;
  }
  if (WriteToOutputStream(state->output, bytes, length) != static_cast<int64_t>(length)) {
    RaiseWriteFailed();
  }
  state->bytesFlushed += length;
}

}  // namespace zrc_internal

KVTx_ZRCCodedOutputStream::KVTx_ZRCCodedOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> output, std::span<uint8_t> buffer)
    : state_{buffer.data(), buffer.size(), 0, 0, output.get()}, output_(std::move(output)) {
  if (output_ == nullptr) return;
  // Writing a byte refreshes a full buffer and then stores into it: an empty one would be
  // written past. It gets a page of its own instead.
  if (state_.size == 0) {
    const size_t size = PageSize();
    buffer_ = std::make_unique<uint8_t[]>(size);  // zero-filled
    state_.bytes = buffer_.get();
    state_.size = size;
  }
  output_->open();
}

KVTx_ZRCCodedOutputStream::KVTx_ZRCCodedOutputStream(std::span<uint8_t> buffer)
    : KVTx_ZRCCodedOutputStream(nullptr, buffer) {}

KVTx_ZRCCodedOutputStream::KVTx_ZRCCodedOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> output)
    : KVTx_ZRCCodedOutputStream(std::move(output), std::span<uint8_t>()) {}

std::shared_ptr<KVTx_ZRCCodedOutputStream> KVTx_ZRCCodedOutputStream::streamWithOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> output) {
  return std::make_shared<KVTx_ZRCCodedOutputStream>(std::move(output));
}

std::shared_ptr<KVTx_ZRCCodedOutputStream> KVTx_ZRCCodedOutputStream::initWithOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> output, std::span<uint8_t> buffer) {
  return std::make_shared<KVTx_ZRCCodedOutputStream>(std::move(output), buffer);
}

KVTx_ZRCCodedOutputStream::~KVTx_ZRCCodedOutputStream() {
  if (output_ == nullptr) return;
  try {
    flush();
  } catch (const KVTException&) {
    // The bytes are lost either way; a destructor cannot report it. Callers that care flush.
  }
  output_->close();
}

void KVTx_ZRCCodedOutputStream::flush() {
  if (state_.output != nullptr) ZRCRefreshBuffer(&state_);
}

void KVTx_ZRCCodedOutputStream::writeRawPtr(const void* bytes, size_t offset, size_t length) {
  if (bytes == nullptr || length == 0) return;
  ZRCWriteRawBytes(&state_, static_cast<const uint8_t*>(bytes) + offset, length);
}

namespace {

// How the values of an array are encoded without their tags: as varints of some 64 bits of the
// value, or as their fixed-width little-endian bytes.
template <typename V, uint64_t (*kBits)(V)>
struct VarintCoding {
  static constexpr bool kFixed = false;
  static constexpr uint32_t kWireType = ZRCWireFormatVarint;
  static size_t size(V v) { return ZRCComputeRawVarint64Size(kBits(v)); }
  static size_t sum(const V* data, uint64_t count);
  // Values below 2^14 as two bytes whether the second is needed or not, the position moved by
  // the bytes used: no branch on each value's length. Needs one byte to spare after the run.
  static uint8_t* encodeShort(uint8_t* p, V v) {
    const uint64_t bits = kBits(v);
    if (bits >= (1u << 14)) return encode(p, v);
    const bool two = bits >= 0x80;
    p[0] = static_cast<uint8_t>(bits | (two ? 0x80 : 0));
    p[1] = static_cast<uint8_t>(bits >> 7);
    return p + 1 + two;
  }
  static uint8_t* encode(uint8_t* p, V v) {
    uint64_t bits = kBits(v);
    while (bits >= 0x80) {
      *p++ = static_cast<uint8_t>(bits | 0x80);
      bits >>= 7;
    }
    *p++ = static_cast<uint8_t>(bits);
    return p;
  }
};

template <typename V>
struct FixedCoding {
  static constexpr bool kFixed = true;
  static constexpr uint32_t kWireType =
      sizeof(V) == 4 ? ZRCWireFormatFixed32 : ZRCWireFormatFixed64;
  static size_t size(V) { return sizeof(V); }
  static uint8_t* encode(uint8_t* p, V v) {
    std::memcpy(p, &v, sizeof(V));
    return p + sizeof(V);
  }
};

uint64_t SignExtended(int32_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}
uint64_t Unsigned32(uint32_t v) {
  return v;
}
uint64_t ZigZag32(int32_t v) {
  return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}
uint64_t Bits64(int64_t v) {
  return static_cast<uint64_t>(v);
}
uint64_t Unsigned64(uint64_t v) {
  return v;
}
uint64_t ZigZag64(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
uint64_t BoolBits(bool v) {
  return v ? 1 : 0;
}

template <auto A, auto B>
constexpr bool SameFunction() {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
    return A == B;
  } else {
    return false;
  }
}

template <typename V, uint64_t (*kBits)(V)>
size_t VarintCoding<V, kBits>::sum(const V* data, uint64_t count) {
  if constexpr (SameFunction<kBits, &Unsigned32>()) {
    return ZRCComputeUInt32ArraySizeNoTag(data, count);
  } else if constexpr (SameFunction<kBits, &SignExtended>()) {
    return ZRCComputeInt32ArraySizeNoTag(data, count);
  } else {
    size_t payload = 0;
    for (uint64_t i = 0; i < count; ++i) payload += size(data[i]);
    return payload;
  }
}

using UInt32Coding = VarintCoding<uint32_t, Unsigned32>;

// Whether a packed run goes through the shared run writer: unsigned 32-bit values, a count the
// writer takes, and 16 bytes of room past the payload.
template <typename Coding>
bool RunFits(const ZRCOutputBufferState* s, size_t payload, uint64_t count) {
  if constexpr (std::is_same_v<Coding, UInt32Coding>) {
    return count <= static_cast<uint64_t>(INT_MAX) && payload + 16 <= s->size - s->position;
  } else {
    return false;
  }
}

// Packed when `tag` is non-zero: the tag, the payload's size, the values; nothing for an empty
// array. Otherwise every value with its own tag. The values go straight into the buffer when
// they fit, else one at a time through the refreshing writers.
template <typename Coding, uint8_t kDataType, typename Array>
void WriteValues(ZRCOutputBufferState* s, uint32_t fieldNumber, const Array& values, uint32_t tag) {
  using V = typename Array::Value;
  const V* data = values.data();
  const uint64_t count = values.count();
  if (count == 0) return;
  if (tag == 0) {
    const uint32_t valueTag = ZRCWireFormatMakeTag(fieldNumber, Coding::kWireType);
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t bytes[20];
      uint8_t* end =
          Coding::encode(VarintCoding<uint32_t, Unsigned32>::encode(bytes, valueTag), data[i]);
      ZRCWriteRawBytes(s, bytes, static_cast<size_t>(end - bytes));
    }
    return;
  }
  size_t payload = 0;
  if constexpr (Coding::kFixed) {
    payload = count * sizeof(V);
  } else if (!values.cachedPackedSize(kDataType, &payload)) {
    payload = Coding::sum(data, count);
  }
  ZRCWriteRawVarint64(s, tag);
  ZRCWriteRawVarint64(s, static_cast<uint32_t>(payload));
  if constexpr (Coding::kFixed) {
    ZRCWriteRawBytes(s, data, payload);
  } else if (RunFits<Coding>(s, payload, count)) {
    // The run writer stores 16 bytes at a time: with that much room past the payload it needs
    // no check per value.
    util::coding::EncodeVarint32Run(reinterpret_cast<const uint32_t*>(data),
                                    static_cast<int>(count), static_cast<int>(count),
                                    s->bytes + s->position);
    s->position += payload;
  } else if (payload < s->size - s->position) {
    uint8_t* p = s->bytes + s->position;
    for (uint64_t i = 0; i < count; ++i) p = Coding::encodeShort(p, data[i]);
    s->position += payload;
  } else if (payload == s->size - s->position) {
    uint8_t* p = s->bytes + s->position;
    for (uint64_t i = 0; i < count; ++i) p = Coding::encode(p, data[i]);
    s->position += payload;
  } else {
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t bytes[10];
      ZRCWriteRawBytes(s, bytes, static_cast<size_t>(Coding::encode(bytes, data[i]) - bytes));
    }
  }
}

using UInt64Coding = VarintCoding<uint64_t, Unsigned64>;
using Int64Coding = VarintCoding<int64_t, Bits64>;
using Int32Coding = VarintCoding<int32_t, SignExtended>;
using SInt32Coding = VarintCoding<int32_t, ZigZag32>;
using SInt64Coding = VarintCoding<int64_t, ZigZag64>;
using BoolCoding = VarintCoding<bool, BoolBits>;

}  // namespace

#define ZRC_ARRAY_WRITER(Name, ArrayType, Coding)                                                  \
  void KVTx_ZRCCodedOutputStream::write##Name##Array(uint32_t fieldNumber,                         \
                                                     const ArrayType& values, uint32_t tag) {      \
    WriteValues<Coding, ZRCDataType##Name>(&state_, fieldNumber, values, tag);                     \
  }
ZRC_ARRAY_WRITER(Double, KVTx_ZRCDoubleArray, FixedCoding<double>)
ZRC_ARRAY_WRITER(Float, KVTx_ZRCFloatArray, FixedCoding<float>)
ZRC_ARRAY_WRITER(UInt64, KVTx_ZRCUInt64Array, UInt64Coding)
ZRC_ARRAY_WRITER(Int64, KVTx_ZRCInt64Array, Int64Coding)
ZRC_ARRAY_WRITER(Int32, KVTx_ZRCInt32Array, Int32Coding)
ZRC_ARRAY_WRITER(UInt32, KVTx_ZRCUInt32Array, UInt32Coding)
ZRC_ARRAY_WRITER(Fixed64, KVTx_ZRCUInt64Array, FixedCoding<uint64_t>)
ZRC_ARRAY_WRITER(Fixed32, KVTx_ZRCUInt32Array, FixedCoding<uint32_t>)
ZRC_ARRAY_WRITER(SInt32, KVTx_ZRCInt32Array, SInt32Coding)
ZRC_ARRAY_WRITER(SInt64, KVTx_ZRCInt64Array, SInt64Coding)
ZRC_ARRAY_WRITER(SFixed64, KVTx_ZRCInt64Array, FixedCoding<int64_t>)
ZRC_ARRAY_WRITER(SFixed32, KVTx_ZRCInt32Array, FixedCoding<int32_t>)
ZRC_ARRAY_WRITER(Bool, KVTx_ZRCBoolArray, BoolCoding)
ZRC_ARRAY_WRITER(Enum, KVTx_ZRCEnumArray, Int32Coding)
#undef ZRC_ARRAY_WRITER

void KVTx_ZRCCodedOutputStream::writeStringArray(uint32_t fieldNumber,
                                                 const ZRCObjectArray& values) {
  for (const ZRCRef<ZRCObject>& value : values.objects()) {
    writeString(fieldNumber, static_cast<const ZRCString&>(*value));
  }
}

void KVTx_ZRCCodedOutputStream::writeBytesArray(uint32_t fieldNumber,
                                                const ZRCObjectArray& values) {
  for (const ZRCRef<ZRCObject>& value : values.objects()) {
    writeBytes(fieldNumber, static_cast<const ZRCBytes&>(*value));
  }
}

void KVTx_ZRCCodedOutputStream::writeRawMessageSetExtension(uint32_t fieldNumber,
                                                            const ZRCBytes& value) {
  tag(1, ZRCWireFormatStartGroup);
  ZRCWriteUInt32(&state_, 2, fieldNumber);
  writeBytes(3, value);
  tag(1, ZRCWireFormatEndGroup);
}

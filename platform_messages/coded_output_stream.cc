#include "platform_messages/coded_output_stream.h"

#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/output_stream.h"
#include "platform_messages/object_array.h"

#include <unistd.h>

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

KVTx_ZRCCodedOutputStream::KVTx_ZRCCodedOutputStream(std::span<uint8_t> buffer)
    : state_{buffer.data(), buffer.size(), 0, 0, nullptr} {}

KVTx_ZRCCodedOutputStream::KVTx_ZRCCodedOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> output)
    : output_(std::move(output)) {
  const size_t size = PageSize();
  buffer_ = std::make_unique<uint8_t[]>(size);  // zero-filled
  state_ = {buffer_.get(), size, 0, 0, output_.get()};
  output_->open();
}

std::shared_ptr<KVTx_ZRCCodedOutputStream> KVTx_ZRCCodedOutputStream::streamWithOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> output) {
  return std::make_shared<KVTx_ZRCCodedOutputStream>(std::move(output));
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

// Packed when `tag` is non-zero: the tag, the payload's size, the values; nothing for an empty
// array. Otherwise every value with its own tag.
template <typename Array, typename Size, typename Write, typename WriteTagged>
void WriteArray(KVTx_ZRCCodedOutputStream* stream, uint32_t fieldNumber, const Array& values,
                uint32_t tag, Size sizeNoTag, Write writeNoTag, WriteTagged writeTagged) {
  const auto* data = values.data();
  const uint64_t count = values.count();
  if (tag != 0) {
    if (count == 0) return;
    size_t payload = 0;
    for (uint64_t i = 0; i < count; ++i) payload += sizeNoTag(data[i]);
    stream->writeRawVarint32(static_cast<int32_t>(tag));
    stream->writeRawVarintSizeTAs32(payload);
    for (uint64_t i = 0; i < count; ++i) (stream->*writeNoTag)(data[i]);
  } else {
    for (uint64_t i = 0; i < count; ++i) (stream->*writeTagged)(fieldNumber, data[i]);
  }
}

}  // namespace

#define ZRC_ARRAY_WRITER(Name, ArrayType)                                                          \
  void KVTx_ZRCCodedOutputStream::write##Name##Array(uint32_t fieldNumber,                         \
                                                     const ArrayType& values, uint32_t tag) {      \
    WriteArray(this, fieldNumber, values, tag, ZRCCompute##Name##SizeNoTag,                        \
               &KVTx_ZRCCodedOutputStream::write##Name##NoTag,                                     \
               &KVTx_ZRCCodedOutputStream::write##Name);                                           \
  }
ZRC_ARRAY_WRITER(Double, KVTx_ZRCDoubleArray)
ZRC_ARRAY_WRITER(Float, KVTx_ZRCFloatArray)
ZRC_ARRAY_WRITER(UInt64, KVTx_ZRCUInt64Array)
ZRC_ARRAY_WRITER(Int64, KVTx_ZRCInt64Array)
ZRC_ARRAY_WRITER(Int32, KVTx_ZRCInt32Array)
ZRC_ARRAY_WRITER(UInt32, KVTx_ZRCUInt32Array)
ZRC_ARRAY_WRITER(Fixed64, KVTx_ZRCUInt64Array)
ZRC_ARRAY_WRITER(Fixed32, KVTx_ZRCUInt32Array)
ZRC_ARRAY_WRITER(SInt32, KVTx_ZRCInt32Array)
ZRC_ARRAY_WRITER(SInt64, KVTx_ZRCInt64Array)
ZRC_ARRAY_WRITER(SFixed64, KVTx_ZRCInt64Array)
ZRC_ARRAY_WRITER(SFixed32, KVTx_ZRCInt32Array)
ZRC_ARRAY_WRITER(Bool, KVTx_ZRCBoolArray)
ZRC_ARRAY_WRITER(Enum, KVTx_ZRCEnumArray)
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

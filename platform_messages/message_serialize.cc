// Sizing, writing, initialisation checks and archiving of messages.
//
// Writing is two passes: serializedSize() walks the tree and leaves every message's size in
// it, then the writing pass takes the length prefix of each sub-message from there, so that
// no subtree is sized twice.

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/output_stream.h"
#include "platform_messages/coded_output_stream.h"
#include "platform_messages/dictionary.h"
#include "platform_messages/format.h"
#include "platform_messages/message.h"
#include "platform_messages/message_coding.h"
#include "platform_messages/message_extensions.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/message_storage.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"

#include <span>

namespace {

// Sizes a whole scalar array with one call and records the sum on the array itself. The cast is
// unchecked: Element must match the container that goes with the data type, as chosen in
// RepeatedPayload.
template <typename Element, typename Size>
size_t SumSizes(const ZRCObject* container, uint8_t dataType, Size size) {
  const auto* array = static_cast<const ZRCScalarArray<Element>*>(container);
  const size_t sum = size(array->data(), array->count());
  // Remembered for the writing pass, which writes the size before the values.
  array->cachePackedSize(dataType, sum);
  return sum;
}

// Gives a per-value size function the pointer-and-count shape SumSizes calls. The function is a
// template argument, so the compiler can inline it into the loop.
template <typename V, size_t (*kSize)(V)>
size_t SumEach(const V* values, uint64_t count) {
  size_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) sum += kSize(values[i]);
  return sum;
}

// The values of a repeated field without tags.
size_t RepeatedPayload(const ZRCObject* container, const KVTx_ZRCFieldDescriptor* field,
                       uint64_t count) {
  const uint8_t type = field->dataType();
  // A non-zero width means the values need not be looked at: three doubles are 3 * 8 = 24 bytes.
  // Nothing is cached on this path. Zero passes the type on to the switch.
  if (const size_t width = ZRCComputeFixedWidthNoTag(type)) return width * count;
  switch (type) {
  case ZRCDataTypeInt32:
    return SumSizes<int32_t>(container, type, ZRCComputeInt32ArraySizeNoTag);
  // Enumeration values are sized as int32, so a negative one counts as ten bytes, sign-extended to
  // 64 bits.
  case ZRCDataTypeEnum:
    return SumSizes<ZRCEnumArrayElement>(container, type, ZRCComputeInt32ArraySizeNoTag);
  case ZRCDataTypeUInt32:
    return SumSizes<uint32_t>(container, type, ZRCComputeUInt32ArraySizeNoTag);
  case ZRCDataTypeSInt32:
    return SumSizes<int32_t>(container, type, SumEach<int32_t, ZRCComputeSInt32SizeNoTag>);
  case ZRCDataTypeInt64:
    return SumSizes<int64_t>(container, type, SumEach<int64_t, ZRCComputeInt64SizeNoTag>);
  case ZRCDataTypeSInt64:
    return SumSizes<int64_t>(container, type, SumEach<int64_t, ZRCComputeSInt64SizeNoTag>);
  case ZRCDataTypeUInt64:
    return SumSizes<uint64_t>(container, type, SumEach<uint64_t, ZRCComputeUInt64SizeNoTag>);
  // What gets past this point is treated as an array of objects. A new variable-width scalar type
  // needs its own case above, or its container would be cast to ZRCObjectArray.
  default:
    break;
  }
  size_t sum = 0;
  for (const ZRCRef<ZRCObject>& element :
       static_cast<const ZRCObjectArray*>(container)->objects()) {
    switch (type) {
    case ZRCDataTypeString:
      sum += ZRCComputeStringSizeNoTag(*static_cast<const ZRCString*>(element.get()));
      break;
    case ZRCDataTypeBytes:
      sum += ZRCComputeBytesSizeNoTag(*static_cast<const ZRCBytes*>(element.get()));
      break;
    // Only the body of a group counts here. Its tags are left to the tag size in FieldSize, which
    // is computed from the data type as well as the number.
    case ZRCDataTypeGroup:
      sum += static_cast<const KVTx_ZRCMessage*>(element.get())->serializedSize();
      break;
    // Sizing an element also stores its size in the element, where the writing pass picks it up
    // for the prefix.
    default:
      sum += ZRCComputeMessageSizeNoTag(*static_cast<const KVTx_ZRCMessage*>(element.get()));
      break;
    }
  }
  return sum;
}

// Size of one singular field with its tag. The caller must have found the field set: the object
// cases dereference the slot without a null check.
size_t SingularSize(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  const uint32_t n = f->number();
  switch (f->dataType()) {
  case ZRCDataTypeBool:
    // The value does not matter for the size, since true and false both take one byte. The same
    // goes for the zeros passed to the fixed-width functions below: a fixed32 in field 1 is 1 + 4
    // = 5 bytes whatever it holds.
    return ZRCComputeBoolSize(n, true);
  case ZRCDataTypeFixed32:
    return ZRCComputeFixed32Size(n, 0);
  case ZRCDataTypeSFixed32:
    return ZRCComputeSFixed32Size(n, 0);
  case ZRCDataTypeFloat:
    return ZRCComputeFloatSize(n, 0);
  case ZRCDataTypeFixed64:
    return ZRCComputeFixed64Size(n, 0);
  case ZRCDataTypeSFixed64:
    return ZRCComputeSFixed64Size(n, 0);
  case ZRCDataTypeDouble:
    return ZRCComputeDoubleSize(n, 0);
  case ZRCDataTypeInt32:
    return ZRCComputeInt32Size(n, *ZRCValueSlot<int32_t>(m, f));
  case ZRCDataTypeEnum:
    return ZRCComputeEnumSize(n, *ZRCValueSlot<int32_t>(m, f));
  case ZRCDataTypeSInt32:
    return ZRCComputeSInt32Size(n, *ZRCValueSlot<int32_t>(m, f));
  case ZRCDataTypeUInt32:
    return ZRCComputeUInt32Size(n, *ZRCValueSlot<uint32_t>(m, f));
  case ZRCDataTypeInt64:
    return ZRCComputeInt64Size(n, *ZRCValueSlot<int64_t>(m, f));
  case ZRCDataTypeSInt64:
    return ZRCComputeSInt64Size(n, *ZRCValueSlot<int64_t>(m, f));
  case ZRCDataTypeUInt64:
    return ZRCComputeUInt64Size(n, *ZRCValueSlot<uint64_t>(m, f));
  case ZRCDataTypeString:
    return ZRCComputeStringSize(n, *static_cast<const ZRCString*>(ZRCLoadObjectSlot(m, f)));
  case ZRCDataTypeBytes:
    return ZRCComputeBytesSize(n, *static_cast<const ZRCBytes*>(ZRCLoadObjectSlot(m, f)));
  case ZRCDataTypeGroup:
    return ZRCComputeGroupSize(n, *static_cast<const KVTx_ZRCMessage*>(ZRCLoadObjectSlot(m, f)));
  // Sub-messages: this call recurses into the child's own serializedSize() and so refreshes the
  // cached sizes below it.
  default:
    return ZRCComputeMessageSize(n, *static_cast<const KVTx_ZRCMessage*>(ZRCLoadObjectSlot(m, f)));
  }
}

// Inlined into the message's walk over its fields: a call per field costs as much as the
// sizing of most of them.
[[gnu::always_inline]] inline size_t FieldSize(const KVTx_ZRCMessage* m,
                                               const KVTx_ZRCFieldDescriptor* f) {
  // This switch and writeFieldWithCachedSizes must agree on what is written for each kind of
  // field. A difference makes data() return null and gives enclosing messages a wrong length
  // prefix.
  switch (f->fieldType()) {
  case ZRCFieldType::kSingle:
    return ZRCSingularFieldIsSet(m, f) ? SingularSize(m, f) : 0;
  case ZRCFieldType::kMap: {
    const auto* dictionary = static_cast<const ZRCDictionary*>(ZRCLoadObjectSlot(m, f));
    // Must run before writeEntriesWithCachedSizes, which works from the sizes found by this pass.
    return dictionary != nullptr ? dictionary->computeSerializedSizeAsField(f) : 0;
  }
  case ZRCFieldType::kRepeated: {
    const ZRCObject* container = ZRCLoadObjectSlot(m, f);
    if (container == nullptr) return 0;
    // Object and scalar arrays have different base classes, so the data type decides which cast is
    // valid before the count can be read.
    const uint64_t count = ZRCDataTypeIsObject(f->dataType())
                               ? static_cast<const ZRCObjectArray*>(container)->count()
                               : static_cast<const ZRCScalarArrayBase*>(container)->count();
    // An empty array costs nothing, not even the tag and zero length of a packed run.
    if (count == 0) return 0;
    const size_t payload = RepeatedPayload(container, f, count);
    const size_t tagSize = ZRCComputeWireFormatTagSize(f->number(), f->dataType());
    // Packed: one tag and one length for the whole run. The values 1, 2, 3, 4 in field 32 take 4 +
    // 2 + 1 = 7 bytes.
    if (f->isPackable()) return payload + tagSize + ZRCComputeSizeTSizeAsInt32NoTag(payload);
    // Unpacked: a tag for each element. The values 5, 6, 7 in field 31 take 3 + 3 * 2 = 9 bytes.
    return payload + count * tagSize;
  }
  }
  return 0;
}

}  // namespace

// Recomputes the size of the whole subtree on each call; the cached size is stored, never
// consulted. Any change to the message or a descendant makes the stored sizes stale, so this has
// to run again before writeWithCachedSizes().
size_t KVTx_ZRCMessage::serializedSize() const {
  size_t size = 0;
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields())
    size += FieldSize(this, &field);
  // Unknown fields are kept in encoded form, tags included, so their length counts as it stands.
  if (unknownFieldData_ != nullptr) size += unknownFieldData_->size();
  // The acquire load makes the contents behind the pointer visible when another thread has
  // published it with a release store.
  if (extensions_.load(std::memory_order_acquire) != nullptr)
    size += ZRCExtensionsSerializedSize(*this);
  // A const method stores here. Relaxed order is enough because the number publishes no other
  // data.
  cachedSize_.store(size, std::memory_order_relaxed);
  return size;
}

// Length prefix plus body: a 300-byte message needs a two-byte prefix, 302 in all.
size_t ZRCComputeMessageSizeNoTag(const KVTx_ZRCMessage& message) {
  const size_t size = message.serializedSize();
  return ZRCComputeRawVarint32Size(static_cast<uint32_t>(size)) + size;
}
size_t ZRCComputeMessageSize(uint32_t number, const KVTx_ZRCMessage& message) {
  return ZRCComputeTagSize(number) + ZRCComputeMessageSizeNoTag(message);
}
// A group has no length prefix, so without its tags it is just the body.
size_t ZRCComputeGroupSizeNoTag(const KVTx_ZRCMessage& message) {
  return message.serializedSize();
}
// Start and end tag carry the same number and are equally long. A 3-byte group in field 16 takes 2
// * 2 + 3 = 7 bytes.
size_t ZRCComputeGroupSize(uint32_t number, const KVTx_ZRCMessage& message) {
  return 2 * ZRCComputeTagSize(number) + message.serializedSize();
}
// Mirrors writeMessageSetExtension: a group in field 1 holding the extension number in field 2 and
// the message in field 3. For number 1000 and a 5-byte message that is 2 + (1 + 2) + (1 + 1 + 5) =
// 12 bytes.
size_t ZRCComputeMessageSetExtensionSize(uint32_t number, const KVTx_ZRCMessage& message) {
  return 2 * ZRCComputeTagSize(1) + ZRCComputeUInt32Size(2, number) +
         ZRCComputeMessageSize(3, message);
}

// ----- Writing

void ZRCWriteMessageWithCachedSizes(KVTx_ZRCCodedOutputStream* output, uint32_t number,
                                    const KVTx_ZRCMessage& message) {
  output->writeTag(number, ZRCWireFormatLengthDelimited);
  // The prefix comes from the last sizing. If the message has changed since, the prefix no longer
  // matches the body and a reader loses its place.
  output->writeRawVarintSizeTAs32(message.cachedSize());
  message.writeWithCachedSizes(output);
}

// Gives the same sum as ZRCComputeMessageSize without walking the subtree, so it holds only while
// the cached size is current.
size_t ZRCComputeMessageSizeWithCachedSize(uint32_t number, const KVTx_ZRCMessage& message) {
  const size_t size = message.cachedSize();
  return ZRCComputeTagSize(number) + ZRCComputeRawVarint32Size(static_cast<uint32_t>(size)) + size;
}

void ZRCWriteGroupWithCachedSizes(KVTx_ZRCCodedOutputStream* output, uint32_t number,
                                  const KVTx_ZRCMessage& message) {
  // The group itself needs no size, but messages inside it still take their prefixes from the
  // cache, so it too must have been sized first.
  output->writeTag(number, ZRCWireFormatStartGroup);
  message.writeWithCachedSizes(output);
  output->writeTag(number, ZRCWireFormatEndGroup);
}

// Writes one field from values and cached sizes, computing no message size. It follows the cases
// of FieldSize, RepeatedPayload and SingularSize; a data type added there has to be added here
// too.
[[gnu::always_inline]] inline void
KVTx_ZRCMessage::writeFieldWithCachedSizes(const KVTx_ZRCFieldDescriptor* f,
                                           KVTx_ZRCCodedOutputStream* out) const {
  const uint32_t n = f->number();
  if (f->fieldType() == ZRCFieldType::kMap) {
    if (const auto* dictionary = static_cast<const ZRCDictionary*>(ZRCLoadObjectSlot(this, f))) {
      dictionary->writeEntriesWithCachedSizes(out, f);
    }
    return;
  }
  if (f->fieldType() == ZRCFieldType::kRepeated) {
    const ZRCObject* c = ZRCLoadObjectSlot(this, f);
    if (c == nullptr) return;
    // Zero asks the array writers for the unpacked form. It cannot clash with a real tag, because
    // field numbers start at 1. For packable field 32 the tag is 32 * 8 + 2 = 258.
    const uint32_t tag = f->isPackable() ? f->tag() : 0;
    switch (f->dataType()) {
    case ZRCDataTypeBool:
      out->writeBoolArray(n, *static_cast<const KVTx_ZRCBoolArray*>(c), tag);
      break;
    // The container follows the in-memory type and the writer the wire type, so fixed32 and uint32
    // share one array class but go through different calls. The cast must match the stored class.
    case ZRCDataTypeFixed32:
      out->writeFixed32Array(n, *static_cast<const KVTx_ZRCUInt32Array*>(c), tag);
      break;
    case ZRCDataTypeSFixed32:
      out->writeSFixed32Array(n, *static_cast<const KVTx_ZRCInt32Array*>(c), tag);
      break;
    case ZRCDataTypeFloat:
      out->writeFloatArray(n, *static_cast<const KVTx_ZRCFloatArray*>(c), tag);
      break;
    case ZRCDataTypeFixed64:
      out->writeFixed64Array(n, *static_cast<const KVTx_ZRCUInt64Array*>(c), tag);
      break;
    case ZRCDataTypeSFixed64:
      out->writeSFixed64Array(n, *static_cast<const KVTx_ZRCInt64Array*>(c), tag);
      break;
    case ZRCDataTypeDouble:
      out->writeDoubleArray(n, *static_cast<const KVTx_ZRCDoubleArray*>(c), tag);
      break;
    case ZRCDataTypeInt32:
      out->writeInt32Array(n, *static_cast<const KVTx_ZRCInt32Array*>(c), tag);
      break;
    case ZRCDataTypeInt64:
      out->writeInt64Array(n, *static_cast<const KVTx_ZRCInt64Array*>(c), tag);
      break;
    case ZRCDataTypeSInt32:
      out->writeSInt32Array(n, *static_cast<const KVTx_ZRCInt32Array*>(c), tag);
      break;
    case ZRCDataTypeSInt64:
      out->writeSInt64Array(n, *static_cast<const KVTx_ZRCInt64Array*>(c), tag);
      break;
    case ZRCDataTypeUInt32:
      out->writeUInt32Array(n, *static_cast<const KVTx_ZRCUInt32Array*>(c), tag);
      break;
    case ZRCDataTypeUInt64:
      out->writeUInt64Array(n, *static_cast<const KVTx_ZRCUInt64Array*>(c), tag);
      break;
    case ZRCDataTypeEnum:
      out->writeEnumArray(n, *static_cast<const KVTx_ZRCEnumArray*>(c), tag);
      break;
    // Strings and bytes take no tag argument, since they are length-delimited one by one and have
    // no packed form.
    case ZRCDataTypeString:
      out->writeStringArray(n, *static_cast<const ZRCObjectArray*>(c));
      break;
    case ZRCDataTypeBytes:
      out->writeBytesArray(n, *static_cast<const ZRCObjectArray*>(c));
      break;
    // Groups and messages share the object array and differ only in framing, so the data type is
    // tested for each element.
    default:
      for (const ZRCRef<ZRCObject>& element : static_cast<const ZRCObjectArray*>(c)->objects()) {
        const auto& message = *static_cast<const KVTx_ZRCMessage*>(element.get());
        if (f->dataType() == ZRCDataTypeGroup) {
          ZRCWriteGroupWithCachedSizes(out, n, message);
        } else {
          ZRCWriteMessageWithCachedSizes(out, n, message);
        }
      }
      break;
    }
    return;
  }
  // The same test as in FieldSize. With different tests a field could be sized but not written, or
  // the reverse.
  if (!ZRCSingularFieldIsSet(this, f)) return;
  switch (f->dataType()) {
  case ZRCDataTypeBool:
    // A bool has no value slot: its value is itself a bit, read with ZRCHasBit at the field's
    // offset.
    out->writeBool(n, ZRCHasBit(this, f->offset()));
    break;
  case ZRCDataTypeFixed32:
    out->writeFixed32(n, *ZRCValueSlot<uint32_t>(this, f));
    break;
  case ZRCDataTypeSFixed32:
    out->writeSFixed32(n, *ZRCValueSlot<int32_t>(this, f));
    break;
  case ZRCDataTypeFloat:
    out->writeFloat(n, *ZRCValueSlot<float>(this, f));
    break;
  case ZRCDataTypeFixed64:
    out->writeFixed64(n, *ZRCValueSlot<uint64_t>(this, f));
    break;
  case ZRCDataTypeSFixed64:
    out->writeSFixed64(n, *ZRCValueSlot<int64_t>(this, f));
    break;
  case ZRCDataTypeDouble:
    out->writeDouble(n, *ZRCValueSlot<double>(this, f));
    break;
  case ZRCDataTypeInt32:
    out->writeInt32(n, *ZRCValueSlot<int32_t>(this, f));
    break;
  case ZRCDataTypeInt64:
    out->writeInt64(n, *ZRCValueSlot<int64_t>(this, f));
    break;
  case ZRCDataTypeSInt32:
    out->writeSInt32(n, *ZRCValueSlot<int32_t>(this, f));
    break;
  case ZRCDataTypeSInt64:
    out->writeSInt64(n, *ZRCValueSlot<int64_t>(this, f));
    break;
  case ZRCDataTypeUInt32:
    out->writeUInt32(n, *ZRCValueSlot<uint32_t>(this, f));
    break;
  case ZRCDataTypeUInt64:
    out->writeUInt64(n, *ZRCValueSlot<uint64_t>(this, f));
    break;
  case ZRCDataTypeEnum:
    // The stored number is written as it is, without checking it against the listed values.
    out->writeEnum(n, *ZRCValueSlot<int32_t>(this, f));
    break;
  case ZRCDataTypeString:
    out->writeString(n, *static_cast<const ZRCString*>(ZRCLoadObjectSlot(this, f)));
    break;
  case ZRCDataTypeBytes:
    out->writeBytes(n, *static_cast<const ZRCBytes*>(ZRCLoadObjectSlot(this, f)));
    break;
  case ZRCDataTypeGroup:
    ZRCWriteGroupWithCachedSizes(out, n,
                                 *static_cast<const KVTx_ZRCMessage*>(ZRCLoadObjectSlot(this, f)));
    break;
  default:
    ZRCWriteMessageWithCachedSizes(
        out, n, *static_cast<const KVTx_ZRCMessage*>(ZRCLoadObjectSlot(this, f)));
    break;
  }
}

// Requires current cached sizes throughout the subtree. A caller that has not just sized the
// message should use writeToCodedOutputStream().
void KVTx_ZRCMessage::writeWithCachedSizes(KVTx_ZRCCodedOutputStream* output) const {
  const std::span<const KVTx_ZRCFieldDescriptor> fields = descriptor_->fields();
  // A message in this format consists of extensions, so the whole number range is written and the
  // declared fields are not visited.
  if (descriptor_->isWireFormat()) {
    ZRCWriteExtensionsInRange(*this, output, 0, UINT32_MAX);
  } else if (descriptor_->extensionRangesCount() == 0) {
    for (const KVTx_ZRCFieldDescriptor& field : fields) writeFieldWithCachedSizes(&field, output);
  } else {
    // Each extension range goes in before the first field at or above its start.
    const std::span<const ZRCExtensionRange> ranges = descriptor_->extensionRanges();
    // A merge of two lists, which relies on both being in ascending order. With fields 1, 5 and
    // 200 and a range starting at 100, the output order is 1, 5, the range, 200.
    size_t i = 0, j = 0;
    while (i < fields.size() || j < ranges.size()) {
      // The test for i at the end comes before fields[i] is read, so ranges left over after the
      // last field are written without reading past the array. Each turn advances one index, so
      // the loop ends.
      if (j < ranges.size() && (i == fields.size() || fields[i].number() >= ranges[j].start)) {
        ZRCWriteExtensionsInRange(*this, output, ranges[j].start, ranges[j].end);
        ++j;
      } else {
        writeFieldWithCachedSizes(&fields[i], output);
        ++i;
      }
    }
  }
  // Unknown fields go last, wherever they stood in the input, so parsing and writing again can
  // reorder bytes.
  if (unknownFieldData_ != nullptr)
    output->writeRawPtr(unknownFieldData_->data(), 0, unknownFieldData_->size());
}

void KVTx_ZRCMessage::writeToCodedOutputStream(KVTx_ZRCCodedOutputStream* output) const {
  // Called for its side effect: it fills the caches that the next line reads.
  serializedSize();
  writeWithCachedSizes(output);
}

void KVTx_ZRCMessage::writeField(const KVTx_ZRCFieldDescriptor* field,
                                 KVTx_ZRCCodedOutputStream* output) const {
  // Sizes just this field, result dropped. Without it, a packed array or sub-message would be
  // written with the size of an earlier pass, or none.
  FieldSize(this, field);
  writeFieldWithCachedSizes(field, output);
}

namespace {

[[noreturn]] void RaiseTooLarge(size_t size) {
  throw KVTException(ZRCMessageExceptionMessageTooLarge,
                     ZRCFormat("Message would have been %zu bytes", size));
}

}  // namespace

// Null stands for failure: too large, an exception while writing, or a byte count that differs
// from the size. A message with nothing to write gives an empty object, not null.
ZRCRef<ZRCBytes> KVTx_ZRCMessage::data() const {
  const size_t size = serializedSize();
  if (size > kZRCMaxMessageSize) return nullptr;
  // Exactly the computed size, so output that overruns it cannot fit. That can happen if the
  // message changes between the two passes.
  std::string buffer(size, '\0');
  try {
    KVTx_ZRCCodedOutputStream output(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), size));
    writeWithCachedSizes(&output);
    // Flushed before the count is compared and before the buffer is handed on.
    output.flush();
    // Fewer bytes than sized would leave zeros behind: as wrong as too many.
    if (output.bytesWritten() != size) return nullptr;
  } catch (const KVTException&) {
    return nullptr;
  }
  return ZRCBytes::create(std::move(buffer));
}

// Failure gives an empty object here, not null as in data(). The two outcomes stay distinct,
// because even a message with nothing set yields one byte, the zero length.
ZRCRef<ZRCBytes> KVTx_ZRCMessage::delimitedData() const {
  const size_t size = serializedSize();
  // The prefix is part of the buffer: 300 bytes of message give a total of 302.
  const size_t total = size + ZRCComputeRawVarint32Size(static_cast<uint32_t>(size));
  if (size > kZRCMaxMessageSize) return ZRCRef<ZRCBytes>::retain(ZRCBytes::empty());
  std::string buffer(total, '\0');
  try {
    KVTx_ZRCCodedOutputStream output(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), total));
    output.writeRawVarintSizeTAs32(size);
    writeWithCachedSizes(&output);
    output.flush();
    // Compared with the total, as the prefix was written through the same stream.
    if (output.bytesWritten() != total) return ZRCRef<ZRCBytes>::retain(ZRCBytes::empty());
  } catch (const KVTException&) {
    return ZRCRef<ZRCBytes>::retain(ZRCBytes::empty());
  }
  return ZRCBytes::create(std::move(buffer));
}

void KVTx_ZRCMessage::writeDelimitedToCodedOutputStream(KVTx_ZRCCodedOutputStream* output) const {
  const size_t size = serializedSize();
  // Checked before the first byte goes out, so an oversized message leaves the output untouched.
  if (size > kZRCMaxMessageSize) RaiseTooLarge(size);
  output->writeRawVarintSizeTAs32(size);
  writeWithCachedSizes(output);
}

void KVTx_ZRCMessage::writeToOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> stream) const {
  KVTx_ZRCCodedOutputStream output(std::move(stream));
  writeToCodedOutputStream(&output);
  output.flush();
  // The undelimited form finds out about the limit afterwards: when this throws, the bytes have
  // already gone to the stream. writeDelimitedToOutputStream refuses beforehand.
  if (output.bytesWritten() > kZRCMaxMessageSize) RaiseTooLarge(output.bytesWritten());
}

void KVTx_ZRCMessage::writeDelimitedToOutputStream(
    std::shared_ptr<platform::foundation::OutputStream> stream) const {
  KVTx_ZRCCodedOutputStream output(std::move(stream));
  writeDelimitedToCodedOutputStream(&output);
  // The coded stream is local and may still hold bytes in its buffer; the flush passes them to the
  // caller's stream.
  output.flush();
}

// Depth-first search for a missing required field, stopping at the first one. An unset optional
// sub-message is not entered, so required fields inside it do not count.
bool KVTx_ZRCMessage::isInitialized() const {
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields()) {
    const KVTx_ZRCFieldDescriptor* f = &field;
    if (f->fieldType() == ZRCFieldType::kSingle) {
      if (!ZRCSingularFieldIsSet(this, f)) {
        if (f->isRequired()) return false;
        continue;
      }
      if (ZRCDataTypeIsMessage(f->dataType()) &&
          !static_cast<const KVTx_ZRCMessage*>(ZRCLoadObjectSlot(this, f))->isInitialized()) {
        return false;
      }
      continue;
    }
    // For a map this looks at the type of its values. Scalars, strings and bytes have no required
    // fields, so their containers are skipped.
    if (!ZRCDataTypeIsMessage(f->dataType())) continue;
    const ZRCObject* container = ZRCLoadObjectSlot(this, f);
    if (container == nullptr) continue;
    // Has to come before the loop below, because a map's container is a ZRCDictionary and not an
    // object array.
    if (f->isMap()) {
      if (!static_cast<const ZRCDictionary*>(container)->isInitialized()) return false;
      continue;
    }
    for (const ZRCRef<ZRCObject>& element :
         static_cast<const ZRCObjectArray*>(container)->objects()) {
      if (!static_cast<const KVTx_ZRCMessage*>(element.get())->isInitialized()) return false;
    }
  }
  // Reached only when the declared fields have passed; extensions can hold messages with required
  // fields of their own.
  return ZRCExtensionsAreInitialized(*this);
}

// ----- The coded output stream's message writers

void KVTx_ZRCCodedOutputStream::writeMessage(uint32_t fieldNumber, const KVTx_ZRCMessage& value) {
  tag(fieldNumber, ZRCWireFormatLengthDelimited);
  writeMessageNoTag(value);
}

void KVTx_ZRCCodedOutputStream::writeMessageNoTag(const KVTx_ZRCMessage& value) {
  // The size is computed as the argument, before anything is written, and that same walk refreshes
  // the caches the next line uses.
  writeRawVarintSizeTAs32(value.serializedSize());
  value.writeWithCachedSizes(this);
}

void KVTx_ZRCCodedOutputStream::writeGroup(uint32_t fieldNumber, const KVTx_ZRCMessage& value) {
  tag(fieldNumber, ZRCWireFormatStartGroup);
  writeGroupNoTag(fieldNumber, value);
}

// Leaves out the start tag only. The end tag is still written, which is why the field number is a
// parameter.
void KVTx_ZRCCodedOutputStream::writeGroupNoTag(uint32_t fieldNumber,
                                                const KVTx_ZRCMessage& value) {
  value.writeToCodedOutputStream(this);
  tag(fieldNumber, ZRCWireFormatEndGroup);
}

void KVTx_ZRCCodedOutputStream::writeMessageArray(uint32_t fieldNumber,
                                                  const ZRCObjectArray& values) {
  for (const ZRCRef<ZRCObject>& value : values.objects()) {
    // Sizes and writes one element at a time, so no earlier sizing by the caller is needed. An
    // empty array writes nothing.
    writeMessage(fieldNumber, *static_cast<const KVTx_ZRCMessage*>(value.get()));
  }
}

void KVTx_ZRCCodedOutputStream::writeGroupArray(uint32_t fieldNumber,
                                                const ZRCObjectArray& values) {
  for (const ZRCRef<ZRCObject>& value : values.objects()) {
    writeGroup(fieldNumber, *static_cast<const KVTx_ZRCMessage*>(value.get()));
  }
}

void KVTx_ZRCCodedOutputStream::writeMessageSetExtension(uint32_t fieldNumber,
                                                         const KVTx_ZRCMessage& value) {
  // For extension 1000 this writes a start tag for field 1, the number 1000 in field 2, the
  // message in field 3 and the end tag. ZRCComputeMessageSetExtensionSize counts these same parts.
  tag(1, ZRCWireFormatStartGroup);
  ZRCWriteUInt32(&state_, 2, fieldNumber);
  writeMessage(3, value);
  tag(1, ZRCWireFormatEndGroup);
}

// ----- Archiving

void KVTx_ZRCMessage::encodeWithCoder(platform::foundation::KeyedArchiver& coder) const {
  const ZRCRef<ZRCBytes> bytes = data();
  // A message with nothing to write leaves the key out, and initWithCoder turns a missing key back
  // into a fresh message.
  if (bytes && bytes->length() > 0)
    coder.encodeBytes(bytes->bytes(), bytes->length(), kZRCDataArchiveKey);
}

ZRCRef<KVTx_ZRCMessage>
KVTx_ZRCMessage::initWithCoder(const ZRCClass* messageClass,
                               platform::foundation::KeyedUnarchiver& coder) {
  // Created before the archive is read, so that missing or empty data can return it as it is.
  ZRCRef<KVTx_ZRCMessage> message = createInstanceOf(messageClass);
  const std::shared_ptr<platform::foundation::Data> bytes = coder.decodeData(kZRCDataArchiveKey);
  if (bytes == nullptr || bytes->length() == 0) return message;
  // Archives come from disk: bytes that do not parse give no message, and the archive learns
  // why instead of an exception reaching the caller.
  std::optional<platform::foundation::Error> error;
  if (!message->mergeFromData(bytes->view(), nullptr, &error)) {
    // Dereferencing the error relies on mergeFromData filling it whenever it returns false.
    coder.failWithError(std::move(*error));
    // Fields merged before the failure are dropped with the message, so the caller never gets a
    // half-read one.
    return nullptr;
  }
  return message;
}

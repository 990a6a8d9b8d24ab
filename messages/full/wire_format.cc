/*
 * Sizes and writes messages in the protobuf wire format, partly through reflection and partly
 * through a per-type plan of slot offsets. A message must be sized before it is written and stay
 * unchanged in between, because nested lengths are written from the sizes that ByteSizeLong
 * cached. Sizing and writing make the same choices about presence and form and must agree to the
 * byte, since each length goes out ahead of its data. Reflection::GetWritePlan builds the plan
 * once and keeps it; fields marked kPlain in it return to FieldByteSize and
 * InternalSerializeField. Writers hand a target pointer along, and the stream may move it, so only
 * the latest returned pointer is valid.
 */
#include "messages/full/wire_format.h"

#include "corelib/base/call_once.h"
#include "messages/arenastring.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/full/unknown_field_set.h"
#include "messages/io/coded_stream.h"
#include "messages/map.h"
#include "messages/port.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/wire_format_lite.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace KVTx_proto2::internal {
namespace {

using Stream = io::EpsCopyOutputStream;
using Type = FieldDescriptor::Type;

// The varint wire type, 0, has no name here because the switches on wire types take it in their
// default branch.
constexpr int kFixed64 = 1, kDelimited = 2, kFixed32 = 5;

int WireTypeOf(Type type) {
  return static_cast<int>(
      WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(type)));
}

// The low three bits hold the wire type and never change the varint's length, so one size serves
// for any type. Field 15 gives 120 and one byte; field 16 gives 128 and two.
size_t TagSize(int number) {
  return Stream::VarintSize32(static_cast<uint32_t>(number) << 3);
}

// A number, bool or enum value as the varint or fixed bits it is written as.
uint64_t WireBits(Type type, uint64_t raw) {
  // Negative int32 and enum values are sign-extended to 64 bits, so -1 takes ten bytes. Zigzag
  // maps a sint32 of -1 to 1, which takes one. A uint32 arrives zero-extended and passes through
  // unchanged, at most five bytes.
  switch (type) {
  case FieldDescriptor::TYPE_INT32:
  case FieldDescriptor::TYPE_ENUM:
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw)));
  case FieldDescriptor::TYPE_SINT32:
    return WireFormatLite::ZigZagEncode32(static_cast<int32_t>(raw));
  case FieldDescriptor::TYPE_SINT64:
    return WireFormatLite::ZigZagEncode64(static_cast<int64_t>(raw));
  case FieldDescriptor::TYPE_BOOL:
    return raw != 0;
  default:
    return raw;
  }
}

// Has to mirror WriteScalarNoTag case by case: a size that differs from what is written corrupts
// each length computed from it.
size_t ScalarSize(Type type, uint64_t raw) {
  switch (WireTypeOf(type)) {
  case kFixed64:
    return 8;
  case kFixed32:
    return 4;
  default:
    return Stream::VarintSize64(WireBits(type, raw));
  }
}

// Writes up to ten bytes without checking for room, so the caller must have ensured space on the
// stream first.
uint8_t* WriteScalarNoTag(Type type, uint64_t raw, uint8_t* target) {
  switch (WireTypeOf(type)) {
  case kFixed64:
    return Stream::WriteLittleEndian64ToArray(raw, target);
  case kFixed32:
    return Stream::WriteLittleEndian32ToArray(static_cast<uint32_t>(raw), target);
  default:
    return Stream::UnsafeVarint(WireBits(type, raw), target);
  }
}

// The stored values of a number, bool or enum field, read in place: a repeated field's
// elements, or a singular field's slot as its one element.
struct ScalarView {
  // Borrowed from the message, not copied: a view is valid only until the field changes.
  const char* data;
  int count;
  int width;

  // The width picks the read: 1 for bool, 4 or 8 for the rest. memcpy lets float, double and
  // integer storage be read alike as bits. Four-byte values come back zero-extended; WireBits
  // restores the sign where the field type needs it.
  uint64_t Bits(int i) const {
    const char* const p = data + static_cast<size_t>(i) * static_cast<size_t>(width);
    if (width == 1) return *p != 0 ? 1 : 0;
    if (width == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
};

// `storage` is the field's slot: its value, or its repeated container.
ScalarView ViewOfStorage(const FieldDescriptor* f, const void* storage) {
  // Containers are read by element width, not by exact type: double and uint64 fields go through
  // RepeatedField<int64_t>, and the default branch takes the 4-byte types, float and enum
  // included. String and message fields must not get here, as their slots hold no such values.
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE: {
    if (!f->is_repeated()) return {static_cast<const char*>(storage), 1, 8};
    const auto* values = static_cast<const RepeatedField<int64_t>*>(storage);
    return {reinterpret_cast<const char*>(values->data()), values->size(), 8};
  }
  case FieldDescriptor::CPPTYPE_BOOL: {
    if (!f->is_repeated()) return {static_cast<const char*>(storage), 1, 1};
    const auto* values = static_cast<const RepeatedField<bool>*>(storage);
    return {reinterpret_cast<const char*>(values->data()), values->size(), 1};
  }
  default: {
    if (!f->is_repeated()) return {static_cast<const char*>(storage), 1, 4};
    const auto* values = static_cast<const RepeatedField<int32_t>*>(storage);
    return {reinterpret_cast<const char*>(values->data()), values->size(), 4};
  }
  }
}

ScalarView ViewOf(const Reflection* r, const Message& m, const FieldDescriptor* f) {
  return ViewOfStorage(f, r->GetRawStorage(m, f));
}

// The encoded size of a number field's values, without tags.
size_t ScalarDataSize(const FieldDescriptor* f, const ScalarView& view) {
  // Fixed-width values need no look at the data: three doubles take 24 bytes whatever they hold.
  switch (WireTypeOf(f->type())) {
  case kFixed64:
    return 8 * static_cast<size_t>(view.count);
  case kFixed32:
    return 4 * static_cast<size_t>(view.count);
  default:
    break;
  }
  if (f->is_repeated()) {
    // Long runs of 32-bit varints are summed by the same vector loops as compiled classes.
    const auto* data32 = reinterpret_cast<const uint32_t*>(view.data);
    switch (f->type()) {
    case FieldDescriptor::TYPE_UINT32:
      return WireFormatLite::UInt32Size(data32, view.count);
    case FieldDescriptor::TYPE_SINT32:
      return WireFormatLite::SInt32Size(reinterpret_cast<const int32_t*>(data32), view.count);
    default:
      break;
    }
  }
  // Reached by singular varint fields and by repeated types without a vector loop above, such as
  // int32, whose negative values take ten bytes each.
  size_t total = 0;
  for (int i = 0; i < view.count; ++i) total += ScalarSize(f->type(), view.Bits(i));
  return total;
}

// A packed field's record: tag, length `data` and the values; nothing for no values.
uint8_t* WritePackedRun(const FieldDescriptor* f, const void* storage, size_t data, uint8_t* target,
                        Stream* stream) {
  // The data argument must be exactly what ScalarDataSize gives for the same storage, because it
  // is written as the length before any value.
  const ScalarView view = ViewOfStorage(f, storage);
  if (view.count == 0) return target;
  // One check covers both tag and length, which are varints of at most five bytes each.
  target = stream->EnsureSpace(target);
  target = Stream::WriteTagToArray(static_cast<uint32_t>(f->number()), kDelimited, target);
  target = Stream::UnsafeVarint(static_cast<uint32_t>(data), target);
  // WireBits leaves uint32 values as they are, so the stored words can go straight to the stream's
  // run writer without conversion.
  if (f->type() == FieldDescriptor::TYPE_UINT32) {
    const auto* values = static_cast<const RepeatedField<uint32_t>*>(storage);
    return stream->WriteVarint32Run(values->data(), values->size(), values->Capacity(),
                                    static_cast<int>(data), target);
  }
  if (stream->HasSpace(target, static_cast<int>(data) + Stream::kSlopBytes)) {
    // The whole payload fits in the region, slop to spare: no room check per element.
    for (int i = 0; i < view.count; ++i) target = WriteScalarNoTag(f->type(), view.Bits(i), target);
    return target;
  }
  // The payload may cross the end of the current region here, so room is ensured before each value
  // and target may move between two of them.
  for (int i = 0; i < view.count; ++i) {
    target = stream->EnsureSpace(target);
    target = WriteScalarNoTag(f->type(), view.Bits(i), target);
  }
  return target;
}

bool IsPackedRun(const FieldDescriptor* f) {
  return f->is_repeated() && f->is_packed();
}

// For a singular field the answer is 1 without looking at the message, so callers must have
// established presence; otherwise an absent field would be sized and written with its default.
int Occurrences(const Reflection* r, const Message& m, const FieldDescriptor* f) {
  if (f->is_repeated()) return r->FieldSize(m, f);
  return 1;  // listed fields only
}

// A negative index means a singular field. The result may refer to scratch, so it must be used
// before the next call with the same scratch and while scratch is alive.
const std::string& StringAt(const Reflection* r, const Message& m, const FieldDescriptor* f, int i,
                            std::string* scratch) {
  if (i < 0) return r->GetStringReference(m, f, scratch);
  return r->GetRepeatedStringReference(m, f, i, scratch);
}

const Message& MessageAt(const Reflection* r, const Message& m, const FieldDescriptor* f, int i) {
  return i < 0 ? r->GetMessage(m, f) : r->GetRepeatedMessage(m, f, i);
}

// ---------------------------------------------------------------------------------------------
// Map entries, read from the untyped map's nodes

// A key or value of a node as raw bits (numbers) or a pointer (strings, messages).
struct NodeSlot {
  // Points into a node of the map and owns nothing, so it must not outlive that node.
  const void* p;
  uint64_t Bits(const FieldDescriptor* f) const {
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      return *static_cast<const bool*>(p) ? 1 : 0;
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    }
  }
};

// Measures a key or value without its tag, which EntrySize adds. For a message value the
// ByteSizeLong call matters beyond its result: it refreshes the cached size that WriteSlot reads.
size_t SlotDataSize(const FieldDescriptor* f, NodeSlot slot) {
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING: {
    const size_t n = static_cast<const std::string*>(slot.p)->size();
    return n + Stream::VarintSize32(static_cast<uint32_t>(n));
  }
  case FieldDescriptor::CPPTYPE_MESSAGE: {
    const size_t n = static_cast<const KVTx_MessageLite*>(slot.p)->ByteSizeLong();
    return n + Stream::VarintSize32(static_cast<uint32_t>(n));
  }
  default:
    return ScalarSize(f->type(), slot.Bits(f));
  }
}

uint8_t* WriteSlot(const FieldDescriptor* f, NodeSlot slot, uint8_t* target, Stream* stream) {
  const int number = f->number();
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    return stream->WriteString(static_cast<uint32_t>(number),
                               *static_cast<const std::string*>(slot.p), target);
  case FieldDescriptor::CPPTYPE_MESSAGE: {
    const auto* sub = static_cast<const KVTx_MessageLite*>(slot.p);
    // Takes the length from the cached size, so SlotDataSize must have measured this same value
    // before, as WriteMap arranges through EntrySize.
    return WireFormatLite::InternalWriteMessage(number, *sub, sub->GetCachedSize(), target, stream);
  }
  default:
    target = stream->EnsureSpace(target);
    target = Stream::WriteTagToArray(static_cast<uint32_t>(number), WireTypeOf(f->type()), target);
    return WriteScalarNoTag(f->type(), slot.Bits(f), target);
  }
}

NodeSlot KeyOf(const UntypedMapBase& map, NodeBase* node) {
  (void)map;
  return {node->GetVoidKey()};
}
NodeSlot ValueOf(const UntypedMapBase& map, NodeBase* node) {
  return {map.GetVoidValue(node)};
}

// The 2 is one tag byte each for the key, field 1, and the value, field 2. Both are counted even
// when they hold defaults, as WriteMap writes both. An int32 key 1 with the string "ab" gives 1 +
// (1 + 2) + 2 = 6.
size_t EntrySize(const FieldDescriptor* key, const FieldDescriptor* value,
                 const UntypedMapBase& map, NodeBase* node) {
  return SlotDataSize(key, KeyOf(map, node)) + SlotDataSize(value, ValueOf(map, node)) + 2;
}

// Key order of deterministic output: numeric by the key's signedness, false before true,
// strings bytewise with a proper prefix first.
bool KeyLess(const FieldDescriptor* key, NodeSlot a, NodeSlot b) {
  // Signed keys need their own cases because their bits are held unsigned: an int32 of -1 reads as
  // 0xFFFFFFFF and would otherwise sort after 1. Unsigned and bool keys compare correctly as raw
  // bits.
  switch (key->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    return *static_cast<const std::string*>(a.p) < *static_cast<const std::string*>(b.p);
  case FieldDescriptor::CPPTYPE_INT32:
    return static_cast<int32_t>(a.Bits(key)) < static_cast<int32_t>(b.Bits(key));
  case FieldDescriptor::CPPTYPE_INT64:
    return static_cast<int64_t>(a.Bits(key)) < static_cast<int64_t>(b.Bits(key));
  default:
    return a.Bits(key) < b.Bits(key);
  }
}

// Adds each entry's length prefix but not its tag; FieldByteSize adds one tag per entry. Order
// does not affect the sum, so nodes are taken as the map yields them.
size_t MapDataSize(const FieldDescriptor* field, const UntypedMapBase& map) {
  const Descriptor* const entry = field->message_type();
  size_t total = 0;
  uint32_t bucket = 0;
  for (NodeBase* node = map.FirstNode(&bucket); node != nullptr;
       node = map.NextNode(node, &bucket)) {
    const size_t n = EntrySize(entry->map_key(), entry->map_value(), map, node);
    total += n + Stream::VarintSize32(static_cast<uint32_t>(n));
  }
  return total;
}

uint8_t* WriteMap(const FieldDescriptor* field, const UntypedMapBase& map, uint8_t* target,
                  Stream* stream) {
  const FieldDescriptor* const key = field->message_type()->map_key();
  const FieldDescriptor* const value = field->message_type()->map_value();
  // Node pointers are gathered first because the map cannot be reordered in place. They stay valid
  // only while the map is not modified.
  std::vector<NodeBase*> nodes;
  nodes.reserve(map.size());
  uint32_t bucket = 0;
  for (NodeBase* node = map.FirstNode(&bucket); node != nullptr;
       node = map.NextNode(node, &bucket)) {
    nodes.push_back(node);
  }
  // Sorting costs time, so without the deterministic setting entries go out in the map's own
  // iteration order.
  if (stream->IsSerializationDeterministic() && nodes.size() > 1) {
    // Keys are unique, so the order is total without a stable sort.
    std::sort(nodes.begin(), nodes.end(),
              [&](NodeBase* a, NodeBase* b) { return KeyLess(key, KeyOf(map, a), KeyOf(map, b)); });
  }
  for (NodeBase* node : nodes) {
    // Measured again and not remembered from the sizing pass, which also renews a message value's
    // cached size just before it is written.
    const size_t n = EntrySize(key, value, map, node);
    target = stream->EnsureSpace(target);
    target = Stream::WriteTagToArray(static_cast<uint32_t>(field->number()), kDelimited, target);
    target = Stream::UnsafeVarint(static_cast<uint32_t>(n), target);
    target = WriteSlot(key, KeyOf(map, node), target, stream);
    target = WriteSlot(value, ValueOf(map, node), target, stream);
  }
  return target;
}

bool IsMessageSet(const Message& message) {
  return message.GetDescriptor()->options().message_set_wire_format();
}

// The sum of each value's encoded size, without tags.
size_t FieldDataOnlyByteSize(const FieldDescriptor* f, const Message& m) {
  const Reflection* const r = m.GetReflection();
  // Maps are handled before Occurrences and the type switch, because their entries are read from
  // the map's nodes and not as repeated entry messages.
  if (f->is_map()) {
    return MapDataSize(f, r->GetMapStorage(m, f));
  }
  const int count = Occurrences(r, m, f);
  const int first = f->is_repeated() ? 0 : -1;
  size_t total = 0;
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING: {
    std::string scratch;
    for (int i = 0; i < count; ++i) {
      const size_t n = StringAt(r, m, f, first < 0 ? -1 : i, &scratch).size();
      total += n + Stream::VarintSize32(static_cast<uint32_t>(n));
    }
    return total;
  }
  case FieldDescriptor::CPPTYPE_MESSAGE:
    for (int i = 0; i < count; ++i) {
      const size_t n = MessageAt(r, m, f, f->is_repeated() ? i : -1).ByteSizeLong();
      // A group ends at its end tag and carries no length, so only a length-delimited message adds
      // a prefix: 200 bytes count as 200 in a group and as 202 otherwise.
      total += f->type() == FieldDescriptor::TYPE_GROUP
                   ? n
                   : n + Stream::VarintSize32(static_cast<uint32_t>(n));
    }
    return total;
  default:
    return ScalarDataSize(f, ViewOf(r, m, f));
  }
}

}  // namespace

// Includes tags. The field must be present if singular, since Occurrences counts it as one value
// regardless.
size_t WireFormat::FieldByteSize(const FieldDescriptor* field, const Message& message) {
  const Reflection* const r = message.GetReflection();
  if (field->is_extension()) {
    // The extension set measures its own records; ByteSize adds them once for all.
    return 0;
  }
  const size_t data = FieldDataOnlyByteSize(field, message);
  if (IsPackedRun(field)) {
    // Every encoded value takes at least one byte, so zero data means no elements, and an empty
    // packed field writes neither tag nor length.
    if (data == 0) return 0;
    return data + Stream::VarintSize32(static_cast<uint32_t>(data)) + TagSize(field->number());
  }
  const size_t count = field->is_map() ? r->GetMapStorage(message, field).size()
                                       : static_cast<size_t>(Occurrences(r, message, field));
  size_t tag = TagSize(field->number());
  // A group is enclosed by a start and an end tag with the same number, hence the same size.
  if (field->type() == FieldDescriptor::TYPE_GROUP) tag *= 2;
  return data + count * tag;
}

// ---------------------------------------------------------------------------------------------
// The write plan: each field's slot, has-bit and form, read once per type, so that writing and
// sizing a message read its slots directly. Fields it cannot describe that simply (maps,
// oneof members, weak and split fields, singular fields without a has-bit) keep the plain path.

enum class WriteKind : uint8_t {
  kPlain,
  kScalar,
  kString,
  kMessage,
  kGroup,
  kRepeatedScalar,
  kPackedScalar,
  kRepeatedString,
  kRepeatedMessage,
  kRepeatedGroup,
};

// Which members hold meaning depends on kind: offset is a placeholder 0 for kPlain and must not be
// read, and has_bit may be negative for anything but the singular planned kinds.
struct FieldWriter {
  const FieldDescriptor* field;
  uint32_t offset;
  int32_t has_bit;
  uint32_t tag_size;
  WriteKind kind;
  // The has-bit is only a hint (implicit presence): an empty value is not written.
  bool hint_only;
};

struct WritePlan {
  // False for types written whole by the plain path (map entries, MessageSets).
  bool direct = false;
  // Negative when the layout has no has-bits; no singular field is then planned, so PlannedMessage
  // never uses the null pointer it derives from this.
  int32_t has_bits_offset = -1;
  std::vector<FieldWriter> fields;  // in number order
};

// Lets code that has only a declaration of WritePlan destroy one properly, since its definition,
// with the vector to be freed, is in this source file.
void DeleteWritePlan(const WritePlan* plan) {
  delete plan;
}

namespace {

// The exclusions come first, so that a field reaches a planned kind only if its slot can be read
// as that kind expects. A wrong choice here would make PlannedMessage reinterpret unrelated
// memory. real_containing_oneof passes over synthetic oneofs, so optional proto3 fields can still
// be planned.
WriteKind KindOf(const FieldDescriptor* f, const ReflectionSchema& schema) {
  if (f->is_map() || f->real_containing_oneof() || f->options().weak() || schema.IsSplit(f)) {
    return WriteKind::kPlain;
  }
  // A lazy message field holds a LazyField, and a compact string a MicroString, not the slots
  // the planned kinds read.
  if (!f->is_repeated() && f->type() == FieldDescriptor::TYPE_MESSAGE &&
      (f->options().lazy() || f->options().unverified_lazy() ||
       (schema.offsets[f->index()] & 1) != 0)) {
    return WriteKind::kPlain;
  }
  if (!f->is_repeated() && f->cpp_type() == FieldDescriptor::CPPTYPE_STRING &&
      schema.IsFieldMicroString(f)) {
    return WriteKind::kPlain;
  }
  // The planned string kinds read std::string slots; cords, string pieces and strings held in
  // place go through reflection.
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING &&
      (Reflection::StringStorageOf(f) != Reflection::StringStorage::kString ||
       schema.IsFieldInlined(f))) {
    return WriteKind::kPlain;
  }
  const bool group = f->type() == FieldDescriptor::TYPE_GROUP;
  // Repeated fields are settled before the has-bit test because their element count alone tells
  // whether there is anything to write.
  if (f->is_repeated()) {
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      return WriteKind::kRepeatedString;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return group ? WriteKind::kRepeatedGroup : WriteKind::kRepeatedMessage;
    default:
      return f->is_packed() ? WriteKind::kPackedScalar : WriteKind::kRepeatedScalar;
    }
  }
  // Planned singular kinds index the has-bits without a check, so a field that has none must stay
  // on the reflection path.
  if (schema.HasBitIndex(f) < 0) return WriteKind::kPlain;
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    return WriteKind::kString;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    return group ? WriteKind::kGroup : WriteKind::kMessage;
  default:
    return WriteKind::kScalar;
  }
}

// Returns a heap plan that the caller owns. It keeps pointers to the type's field descriptors, so
// it must not be used after they are gone.
const WritePlan* MakeWritePlan(const Descriptor* type, const ReflectionSchema& schema) {
  auto* plan = new WritePlan();
  plan->direct = !type->options().map_entry() && !type->options().message_set_wire_format();
  plan->has_bits_offset = schema.has_bits_offset;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const f = type->field(i);
    const WriteKind kind = KindOf(f, schema);
    // The slot offset is looked up only for planned kinds; a weak field, for one, has no slot of
    // its own.
    plan->fields.push_back({f, kind == WriteKind::kPlain ? 0 : schema.GetFieldOffset(f),
                            schema.HasBitIndex(f), static_cast<uint32_t>(TagSize(f->number())),
                            kind, !f->has_presence()});
  }
  // Descriptors list fields in declaration order, whereas the output is in number order, and
  // _InternalSerialize needs ascending numbers to place extensions between fields.
  std::sort(plan->fields.begin(), plan->fields.end(),
            [](const FieldWriter& a, const FieldWriter& b) {
              return a.field->number() < b.field->number();
            });
  return plan;
}

// Reads the field slots of one message for the plan.
class PlannedMessage {
 public:
  // The message must be of the type the plan was made for: slots are found by adding plan offsets
  // to its address, with nothing to catch a mismatch.
  PlannedMessage(const WritePlan& plan, const Message& message)
      : base_(reinterpret_cast<const char*>(&message)),
        has_bits_(plan.has_bits_offset < 0
                      ? nullptr
                      : reinterpret_cast<const uint32_t*>(base_ + plan.has_bits_offset)) {}

  // For the singular kinds, which all have a has-bit. An implicit-presence field's has-bit is
  // only a hint: it is present when its value is not the empty one (-0.0 is not).
  bool Has(const FieldWriter& w) const {
    // Has-bits are packed into 32-bit words: bit 37 is bit 5 of word 1.
    if ((has_bits_[w.has_bit / 32] & (1u << (w.has_bit % 32))) == 0) return false;
    if (!w.hint_only) return true;
    // Comparing bits and not numbers is what keeps -0.0, whose sign bit is set, while +0.0 is
    // dropped. Message and group fields have presence, so they return on the line above.
    return w.kind == WriteKind::kString ? !String(w).empty() : RawBits(w) != 0;
  }
  const void* Slot(const FieldWriter& w) const { return base_ + w.offset; }
  // For singular number, bool and enum fields only, where the slot itself is the single element of
  // the view.
  uint64_t RawBits(const FieldWriter& w) const { return ViewOfStorage(w.field, Slot(w)).Bits(0); }
  const std::string& String(const FieldWriter& w) const {
    // In the default state the slot holds no string of its own, so the text comes from the field's
    // descriptor.
    const auto* value = static_cast<const ArenaStringPtr*>(Slot(w));
    return value->IsDefault() ? w.field->default_value_string() : value->Get();
  }
  // Null when the slot was never filled (the field then reads as its type's default).
  const KVTx_MessageLite* Sub(const FieldWriter& w) const {
    return *static_cast<const KVTx_MessageLite* const*>(Slot(w));
  }
  const RepeatedPtrFieldBase& Elements(const FieldWriter& w) const {
    return *static_cast<const RepeatedPtrFieldBase*>(Slot(w));
  }

 private:
  const char* base_;
  const uint32_t* has_bits_;
};

// Guards the kPlain calls of both passes; FieldByteSize and InternalSerializeField do not test
// presence of singular fields themselves.
bool PresentPlain(const Reflection* r, const Message& m, const FieldDescriptor* f) {
  return f->is_repeated() ? r->FieldSize(m, f) > 0 : r->HasField(m, f);
}

size_t DelimitedSize(size_t n) {
  return n + Stream::VarintSize32(static_cast<uint32_t>(n));
}

// The counterpart of WritePlannedField: a change to presence, tags or form in one has to be made
// in the other, or the written bytes no longer match the announced length.
size_t PlannedFieldsByteSize(const WritePlan& plan, const Message& m, const Reflection* r) {
  const PlannedMessage slots(plan, m);
  size_t total = 0;
  for (const FieldWriter& w : plan.fields) {
    switch (w.kind) {
    case WriteKind::kPlain:
      if (PresentPlain(r, m, w.field)) total += WireFormat::FieldByteSize(w.field, m);
      break;
    case WriteKind::kScalar:
      if (slots.Has(w)) total += w.tag_size + ScalarSize(w.field->type(), slots.RawBits(w));
      break;
    case WriteKind::kString:
      if (slots.Has(w)) total += w.tag_size + DelimitedSize(slots.String(w).size());
      break;
    case WriteKind::kMessage:
    case WriteKind::kGroup:
      if (slots.Has(w)) {
        const KVTx_MessageLite* sub = slots.Sub(w);
        // A set has-bit with a null slot still writes a record, so reflection supplies the message
        // to measure. The call is needed even for an empty one, because the writer takes its
        // length from the cached size.
        const size_t n =
            sub != nullptr ? sub->ByteSizeLong() : r->GetMessage(m, w.field).ByteSizeLong();
        total += w.kind == WriteKind::kGroup ? 2 * w.tag_size + n : w.tag_size + DelimitedSize(n);
      }
      break;
    case WriteKind::kRepeatedScalar:
    case WriteKind::kPackedScalar: {
      const ScalarView view = ViewOfStorage(w.field, slots.Slot(w));
      // Without this test an empty packed field would be counted as a tag and a zero length, which
      // WritePlannedField does not write.
      if (view.count == 0) break;
      const size_t data = ScalarDataSize(w.field, view);
      // Packed values share one tag and length; unpacked ones repeat the tag. Three one-byte
      // values under a one-byte tag take 1 + 1 + 3 = 5 bytes packed and 6 unpacked.
      total += w.kind == WriteKind::kPackedScalar
                   ? w.tag_size + DelimitedSize(data)
                   : data + w.tag_size * static_cast<size_t>(view.count);
      break;
    }
    case WriteKind::kRepeatedString: {
      const RepeatedPtrFieldBase& values = slots.Elements(w);
      void* const* elements = values.elements();
      total += w.tag_size * static_cast<size_t>(values.size());
      for (int i = 0; i < values.size(); ++i) {
        total += DelimitedSize(static_cast<const std::string*>(elements[i])->size());
      }
      break;
    }
    case WriteKind::kRepeatedMessage:
    case WriteKind::kRepeatedGroup: {
      const RepeatedPtrFieldBase& values = slots.Elements(w);
      void* const* elements = values.elements();
      const bool group = w.kind == WriteKind::kRepeatedGroup;
      total += (group ? 2 : 1) * w.tag_size * static_cast<size_t>(values.size());
      for (int i = 0; i < values.size(); ++i) {
        // Measuring each element also stores the size that WriteSubMessage reads back through
        // GetCachedSize.
        const size_t n = static_cast<const KVTx_MessageLite*>(elements[i])->ByteSizeLong();
        total += group ? n : DelimitedSize(n);
      }
      break;
    }
    }
  }
  return total;
}

// Group or message form follows the plan's kind. The message form trusts the cached size, so
// PlannedFieldsByteSize must have visited the same sub-message since its last change.
uint8_t* WriteSubMessage(const FieldWriter& w, const KVTx_MessageLite& sub, uint8_t* target,
                         Stream* stream) {
  const int number = w.field->number();
  return w.kind == WriteKind::kGroup || w.kind == WriteKind::kRepeatedGroup
             ? WireFormatLite::InternalWriteGroup(number, sub, target, stream)
             : WireFormatLite::InternalWriteMessage(number, sub, sub.GetCachedSize(), target,
                                                    stream);
}

// Writes one field of the plan when it is present.
uint8_t* WritePlannedField(const FieldWriter& w, const PlannedMessage& slots, const Message& m,
                           const Reflection* r, uint8_t* target, Stream* stream) {
  const auto number = static_cast<uint32_t>(w.field->number());
  // Cases that find nothing to write break out to the final return, which hands target back
  // unchanged; the others return directly.
  switch (w.kind) {
  case WriteKind::kPlain:
    if (!PresentPlain(r, m, w.field)) break;
    return WireFormat::InternalSerializeField(w.field, m, target, stream);
  case WriteKind::kScalar:
    if (!slots.Has(w)) break;
    // Tag and scalar together take at most 15 bytes, so a single check before the two unchecked
    // writes is enough.
    target = stream->EnsureSpace(target);
    target = Stream::WriteTagToArray(number, WireTypeOf(w.field->type()), target);
    return WriteScalarNoTag(w.field->type(), slots.RawBits(w), target);
  case WriteKind::kString:
    if (!slots.Has(w)) break;
    // A failed UTF-8 check does not change what is written.
    return stream->WriteString(number, slots.String(w), target);
  case WriteKind::kMessage:
  case WriteKind::kGroup: {
    if (!slots.Has(w)) break;
    const KVTx_MessageLite* sub = slots.Sub(w);
    // Makes the same fallback as the sizing pass, so a null slot is written as the very message
    // that was measured.
    return WriteSubMessage(w, sub != nullptr ? *sub : r->GetMessage(m, w.field), target, stream);
  }
  case WriteKind::kRepeatedScalar: {
    const ScalarView view = ViewOfStorage(w.field, slots.Slot(w));
    if (view.count == 0) break;
    const int wire_type = WireTypeOf(w.field->type());
    for (int i = 0; i < view.count; ++i) {
      target = stream->EnsureSpace(target);
      target = Stream::WriteTagToArray(number, wire_type, target);
      target = WriteScalarNoTag(w.field->type(), view.Bits(i), target);
    }
    return target;
  }
  case WriteKind::kPackedScalar: {
    const ScalarView view = ViewOfStorage(w.field, slots.Slot(w));
    if (view.count == 0) break;
    // The packed length is not cached anywhere, so the values are measured a second time here.
    return WritePackedRun(w.field, slots.Slot(w), ScalarDataSize(w.field, view), target, stream);
  }
  case WriteKind::kRepeatedString: {
    const RepeatedPtrFieldBase& values = slots.Elements(w);
    if (values.size() == 0) break;
    void* const* elements = values.elements();
    for (int i = 0; i < values.size(); ++i) {
      target = stream->WriteString(number, *static_cast<const std::string*>(elements[i]), target);
    }
    return target;
  }
  case WriteKind::kRepeatedMessage:
  case WriteKind::kRepeatedGroup: {
    const RepeatedPtrFieldBase& values = slots.Elements(w);
    if (values.size() == 0) break;
    void* const* elements = values.elements();
    for (int i = 0; i < values.size(); ++i) {
      target =
          WriteSubMessage(w, *static_cast<const KVTx_MessageLite*>(elements[i]), target, stream);
    }
    return target;
  }
  }
  return target;
}

}  // namespace

// Sums known fields, extensions and unknown records, and refreshes nested cached sizes on the way.
// The result excludes any tag or length around the message itself; whoever embeds it adds those.
size_t WireFormat::ByteSize(const Message& message) {
  const Reflection* const r = message.GetReflection();
  const WritePlan& plan = *r->GetWritePlan();
  size_t total = 0;
  if (plan.direct) {
    total = PlannedFieldsByteSize(plan, message, r);
  } else {
    r->ForEachPresentField(
        message, [&](const FieldDescriptor* field) { total += FieldByteSize(field, message); });
  }
  const bool message_set = IsMessageSet(message);
  if (const ExtensionSet* extensions = r->GetExtensionSet(message)) {
    // Extensions are added once as a whole set. FieldByteSize returns 0 for an extension field so
    // that one listed by reflection is not counted twice.
    total += message_set ? extensions->MessageSetByteSize() : extensions->ByteSize();
  }
  const UnknownFieldSet& unknown = r->GetUnknownFields(message);
  total +=
      message_set ? ComputeUnknownMessageSetItemsSize(unknown) : ComputeUnknownFieldsSize(unknown);
  return total;
}

// Writes a field with its tags and takes presence of a singular field for granted. Sub-messages
// must have been sized before, as their lengths come from the cache.
uint8_t* WireFormat::InternalSerializeField(const FieldDescriptor* field, const Message& message,
                                            uint8_t* target, Stream* stream) {
  const Reflection* const r = message.GetReflection();
  const int number = field->number();
  if (field->is_extension()) {
    // The range is half-open, so number to number + 1 selects just this extension.
    return r->GetExtensionSet(message)->_InternalSerialize(&message, number, number + 1, target,
                                                           stream);
  }
  if (field->is_map()) {
    return WriteMap(field, r->GetMapStorage(message, field), target, stream);
  }
  const int count = Occurrences(r, message, field);
  const bool repeated = field->is_repeated();
  if (IsPackedRun(field)) {
    // Leaves before the data is measured; WritePackedRun would write nothing for zero values as
    // well.
    if (count == 0) return target;
    return WritePackedRun(field, r->GetRawStorage(message, field),
                          FieldDataOnlyByteSize(field, message), target, stream);
  }
  std::string scratch;
  const bool scalar = field->cpp_type() != FieldDescriptor::CPPTYPE_STRING &&
                      field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE;
  // Raw storage is viewed only for number, bool and enum fields. Strings and messages get an empty
  // placeholder that the loop never reads.
  const ScalarView scalars = scalar ? ViewOf(r, message, field) : ScalarView{nullptr, 0, 4};
  for (int i = 0; i < count; ++i) {
    const int index = repeated ? i : -1;
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      // A failed UTF-8 check does not change what is written.
      target = stream->WriteString(static_cast<uint32_t>(number),
                                   StringAt(r, message, field, index, &scratch), target);
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      const Message& sub = MessageAt(r, message, field, index);
      target = field->type() == FieldDescriptor::TYPE_GROUP
                   ? WireFormatLite::InternalWriteGroup(number, sub, target, stream)
                   : WireFormatLite::InternalWriteMessage(number, sub, sub.GetCachedSize(), target,
                                                          stream);
      break;
    }
    default:
      target = stream->EnsureSpace(target);
      target =
          Stream::WriteTagToArray(static_cast<uint32_t>(number), WireTypeOf(field->type()), target);
      // A singular field's view has its one value at index 0, whereas the string and message
      // accessors take -1 to mean singular.
      target = WriteScalarNoTag(field->type(), scalars.Bits(repeated ? i : 0), target);
      break;
    }
  }
  return target;
}

uint8_t* WireFormat::_InternalSerialize(const Message& message, uint8_t* target, Stream* stream) {
  const Reflection* const r = message.GetReflection();
  const WritePlan& plan = *r->GetWritePlan();
  const bool message_set = IsMessageSet(message);
  const ExtensionSet* const extensions = r->GetExtensionSet(message);
  // Extensions are written from the set between the fields' numbers, so that records the pool
  // cannot describe are written in number order too.
  int next_extension = 0;
  // Writes the extensions in [next_extension, number) and moves the mark past the field. With
  // fields 3 and 10 and an extension 5, field 3 covers [0, 3), field 10 covers [4, 10) and writes
  // 5, and the closing call starts at 11. The lambda updates target by reference, so it must run
  // before the field itself is written.
  const auto before_field = [&](int number) {
    if (extensions != nullptr && !message_set) {
      target = extensions->_InternalSerialize(&message, next_extension, number, target, stream);
      next_extension = number + 1;
    }
  };
  if (plan.direct) {
    const PlannedMessage slots(plan, message);
    for (const FieldWriter& w : plan.fields) {
      // The extensions below this field go first; the next stretch starts after it whether or
      // not it was present.
      if (extensions != nullptr) before_field(w.field->number());
      target = WritePlannedField(w, slots, message, r, target, stream);
    }
  } else {
    r->ForEachPresentField(message, [&](const FieldDescriptor* field) {
      before_field(field->number());
      target = InternalSerializeField(field, message, target, stream);
    });
  }
  const UnknownFieldSet& unknown = r->GetUnknownFields(message);
  if (message_set) {
    if (extensions != nullptr) {
      target =
          extensions->InternalSerializeMessageSetWithCachedSizesToArray(&message, target, stream);
    }
    return InternalSerializeUnknownMessageSetItemsToArray(unknown, target, stream);
  }
  if (extensions != nullptr) {
    // Writes what lies above the last field; the upper bound is exclusive, hence the + 1 to
    // include the highest number. With no fields at all, this call covers the whole range.
    target = extensions->_InternalSerialize(&message, next_extension,
                                            FieldDescriptor::kMaxNumber + 1, target, stream);
  }
  // Unknown records go last, in the order of their set, and are not sorted in among the known
  // numbers.
  return InternalSerializeUnknownFieldsToArray(unknown, target, stream);
}

// Must match InternalSerializeUnknownFieldsToArray record by record. Field 1 with the varint 300
// takes 1 + 2 = 3 bytes; an empty group still takes its two tags.
size_t WireFormat::ComputeUnknownFieldsSize(const UnknownFieldSet& unknown) {
  size_t size = 0;
  for (int i = 0; i < unknown.field_count(); ++i) {
    const UnknownField& field = unknown.field(i);
    const uint32_t number = static_cast<uint32_t>(field.number());
    const size_t tag = static_cast<size_t>(Stream::VarintSize32(number << 3));
    switch (field.type()) {
    case UnknownField::TYPE_VARINT:
      size += tag + static_cast<size_t>(Stream::VarintSize64(field.varint()));
      break;
    case UnknownField::TYPE_FIXED32:
      size += tag + 4;
      break;
    case UnknownField::TYPE_FIXED64:
      size += tag + 8;
      break;
    case UnknownField::TYPE_LENGTH_DELIMITED: {
      const size_t length = field.length_delimited().size();
      size +=
          tag + static_cast<size_t>(Stream::VarintSize32(static_cast<uint32_t>(length))) + length;
      break;
    }
    case UnknownField::TYPE_GROUP:
      size += 2 * tag + ComputeUnknownFieldsSize(field.group());
      break;
    }
  }
  return size;
}

// Writes records from the type each one was stored with, since there is no descriptor to consult.
// The wire type is spelled out in each case: 3 opens a group and 4 closes it.
uint8_t* WireFormat::InternalSerializeUnknownFieldsToArray(const UnknownFieldSet& unknown,
                                                           uint8_t* target, Stream* stream) {
  for (int i = 0; i < unknown.field_count(); ++i) {
    const UnknownField& field = unknown.field(i);
    const uint32_t number = static_cast<uint32_t>(field.number());
    // A tag and a scalar take at most 15 bytes, within the stream's slack.
    target = stream->EnsureSpace(target);
    switch (field.type()) {
    case UnknownField::TYPE_VARINT:
      target = Stream::WriteTagToArray(number, 0, target);
      target = Stream::UnsafeVarint(field.varint(), target);
      break;
    case UnknownField::TYPE_FIXED32:
      target = Stream::WriteTagToArray(number, 5, target);
      target = Stream::WriteLittleEndian32ToArray(field.fixed32(), target);
      break;
    case UnknownField::TYPE_FIXED64:
      target = Stream::WriteTagToArray(number, 1, target);
      target = Stream::WriteLittleEndian64ToArray(field.fixed64(), target);
      break;
    case UnknownField::TYPE_LENGTH_DELIMITED:
      target = Stream::WriteTagToArray(number, 2, target);
      target = field.InternalSerializeLengthDelimitedNoTag(target, stream);
      break;
    case UnknownField::TYPE_GROUP:
      target = Stream::WriteTagToArray(number, 3, target);
      target = InternalSerializeUnknownFieldsToArray(field.group(), target, stream);
      // The nested records may have used up the room ensured at the top of the loop, so the end
      // tag needs its own check.
      target = stream->EnsureSpace(target);
      target = Stream::WriteTagToArray(number, 4, target);
      break;
    }
  }
  return target;
}

// The target buffer must have at least ComputeUnknownFieldsSize bytes; the function has no way to
// verify this. The returned pointer is just past the last byte written.
uint8_t* WireFormat::SerializeUnknownFieldsToArray(const UnknownFieldSet& unknown,
                                                   uint8_t* target) {
  // The stream has exactly the room the records take, so it never flushes.
  Stream stream(target, static_cast<int>(ComputeUnknownFieldsSize(unknown)),
                io::CodedOutputStream::IsDefaultSerializationDeterministic());
  return InternalSerializeUnknownFieldsToArray(unknown, target, &stream);
}

// Records that are not length-delimited cannot form an item and are skipped, here and in the
// writer alike. An item with type id 1000 and 3 payload bytes takes 4 tag bytes, 2 for the id, 1
// for the length and 3 of data: 10 in all.
size_t WireFormat::ComputeUnknownMessageSetItemsSize(const UnknownFieldSet& unknown) {
  size_t total = 0;
  for (int i = 0; i < unknown.field_count(); ++i) {
    const UnknownField& field = unknown.field(i);
    if (field.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
    const size_t n = field.length_delimited().size();
    total += WireFormatLite::kMessageSetItemTagsSize +
             Stream::VarintSize32(static_cast<uint32_t>(field.number())) + n +
             Stream::VarintSize32(static_cast<uint32_t>(n));
  }
  return total;
}

// Each record becomes a group of its own, with the field number moved into the type id. The id is
// written before the payload, so a reader knows the type by the time the bytes arrive.
uint8_t* WireFormat::InternalSerializeUnknownMessageSetItemsToArray(const UnknownFieldSet& unknown,
                                                                    uint8_t* target,
                                                                    Stream* stream) {
  for (int i = 0; i < unknown.field_count(); ++i) {
    const UnknownField& field = unknown.field(i);
    if (field.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
    target = stream->EnsureSpace(target);
    *target++ = static_cast<uint8_t>(WireFormatLite::kMessageSetItemStartTag);
    *target++ = 0x10;  // type id, field 2 varint
    target = Stream::UnsafeVarint(static_cast<uint32_t>(field.number()), target);
    *target++ = 0x1A;  // message, field 3 length-delimited
    target = field.InternalSerializeLengthDelimitedNoTag(target, stream);
    // The payload can be of any length and may have consumed the space ensured before the item, so
    // room for the end tag is ensured again.
    target = stream->EnsureSpace(target);
    *target++ = static_cast<uint8_t>(WireFormatLite::kMessageSetItemEndTag);
  }
  return target;
}

}  // namespace KVTx_proto2::internal

namespace KVTx_proto2 {

// Builds the plan on first use and returns the same one afterwards; the Reflection keeps it, so
// callers must not delete it. The first load is a fast path that avoids call_once when the plan is
// already there.
const internal::WritePlan* Reflection::GetWritePlan() const {
  const internal::WritePlan* plan = write_plan_.load(std::memory_order_acquire);
  if (KVTX_PREDICT_TRUE(plan != nullptr)) return plan;
  // Threads that race on the first use wait here until one of them has built the plan, so just one
  // is made and none leaks.
  KVTx_corex::call_once(write_plan_once_, [this] {
    // The release store pairs with the acquire loads: a thread that sees the pointer also sees the
    // filled and sorted field list behind it.
    write_plan_.store(internal::MakeWritePlan(descriptor_, schema_), std::memory_order_release);
  });
  return write_plan_.load(std::memory_order_acquire);
}

}  // namespace KVTx_proto2

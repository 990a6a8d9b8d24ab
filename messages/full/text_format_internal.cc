/*
 * Converts single field values between MapScalarValue and protobuf wire bytes, and adds map
 * entries to a message by way of that encoding. MapEntryHolder gathers a key and a value in either
 * order; InsertInto then encodes them as one map record and has the message's own parser merge it,
 * so no code here handles the map's container. AppendWireScalar writes a value by the field's
 * declared type, and ReadWireScalar does the reverse from a field already split out into an
 * UnknownField. ParseUnknownFieldsWithLimit turns raw bytes into a set of such fields under a
 * caller-chosen nesting limit.
 */
#include "messages/full/text_format_internal.h"

#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/full/unknown_field_set.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"

#include <cstring>

namespace KVTx_proto2 {
namespace internal {

namespace {

// Wire types fill the low three bits of a tag. The two group markers, 3 and 4, have no constant
// because groups are not written here.
constexpr int kWireVarint = 0;
constexpr int kWireFixed64 = 1;
constexpr int kWireLength = 2;
constexpr int kWireFixed32 = 5;

// Shifting fixes the order as least significant byte first on any host: 0x01020304 is written as
// 04 03 02 01.
void AppendFixed32(uint32_t value, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

void AppendFixed64(uint64_t value, std::string* out) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// Widening before the shift keeps large field numbers from overflowing int. Field 1 with a
// length-delimited value gives 1 << 3 | 2, the byte 0x0A.
void AppendTag(int number, int wire_type, std::string* out) {
  AppendWireVarint(static_cast<uint64_t>(number) << 3 | wire_type, out);
}

}  // namespace

// Writes seven bits at a time, lowest first, with the top bit set on each byte that has a
// successor: 300 becomes AC 02. Zero skips the loop and still takes one byte.
void AppendWireVarint(uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

void AppendWireLengthDelimited(int number, std::string_view bytes, std::string* out) {
  AppendTag(number, kWireLength, out);
  AppendWireVarint(bytes.size(), out);
  out->append(bytes);
}

// The field's type alone decides which member of the value is read, so the caller must have filled
// the member that matches it. Output is appended, which lets several fields build up in one
// string.
void AppendWireScalar(const FieldDescriptor* field, const MapScalarValue& value, std::string* out) {
  const int number = field->number();
  switch (field->type()) {
  case FieldDescriptor::TYPE_INT32:
  case FieldDescriptor::TYPE_ENUM:
    AppendTag(number, kWireVarint, out);
    // Negative values are sign-extended to ten bytes, as binary encoding does.
    AppendWireVarint(static_cast<uint64_t>(static_cast<int64_t>(value.int32)), out);
    break;
  case FieldDescriptor::TYPE_SINT32:
    AppendTag(number, kWireVarint, out);
    // Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. The left shift is
    // done unsigned because the signed one could overflow.
    AppendWireVarint(
        (static_cast<uint32_t>(value.int32) << 1) ^ static_cast<uint32_t>(value.int32 >> 31), out);
    break;
  case FieldDescriptor::TYPE_UINT32:
    AppendTag(number, kWireVarint, out);
    AppendWireVarint(value.uint32, out);
    break;
  case FieldDescriptor::TYPE_INT64:
    AppendTag(number, kWireVarint, out);
    AppendWireVarint(static_cast<uint64_t>(value.int64), out);
    break;
  case FieldDescriptor::TYPE_SINT64:
    AppendTag(number, kWireVarint, out);
    AppendWireVarint(
        (static_cast<uint64_t>(value.int64) << 1) ^ static_cast<uint64_t>(value.int64 >> 63), out);
    break;
  case FieldDescriptor::TYPE_UINT64:
    AppendTag(number, kWireVarint, out);
    AppendWireVarint(value.uint64, out);
    break;
  case FieldDescriptor::TYPE_BOOL:
    AppendTag(number, kWireVarint, out);
    AppendWireVarint(value.bool_value ? 1 : 0, out);
    break;
  case FieldDescriptor::TYPE_FIXED32:
    AppendTag(number, kWireFixed32, out);
    AppendFixed32(value.uint32, out);
    break;
  case FieldDescriptor::TYPE_SFIXED32:
    AppendTag(number, kWireFixed32, out);
    AppendFixed32(static_cast<uint32_t>(value.int32), out);
    break;
  case FieldDescriptor::TYPE_FLOAT: {
    uint32_t bits;
    // Copying the bits, not converting the number, preserves negative zero and NaN payloads.
    std::memcpy(&bits, &value.float_value, 4);
    AppendTag(number, kWireFixed32, out);
    AppendFixed32(bits, out);
    break;
  }
  case FieldDescriptor::TYPE_FIXED64:
    AppendTag(number, kWireFixed64, out);
    AppendFixed64(value.uint64, out);
    break;
  case FieldDescriptor::TYPE_SFIXED64:
    AppendTag(number, kWireFixed64, out);
    AppendFixed64(static_cast<uint64_t>(value.int64), out);
    break;
  case FieldDescriptor::TYPE_DOUBLE: {
    uint64_t bits;
    std::memcpy(&bits, &value.double_value, 8);
    AppendTag(number, kWireFixed64, out);
    AppendFixed64(bits, out);
    break;
  }
  case FieldDescriptor::TYPE_STRING:
  case FieldDescriptor::TYPE_BYTES:
  case FieldDescriptor::TYPE_MESSAGE:
    // For a message type the string must already hold the serialized message, as InsertInto
    // arranges.
    AppendTag(number, kWireLength, out);
    AppendWireVarint(value.string.size(), out);
    out->append(value.string);
    break;
  case FieldDescriptor::TYPE_GROUP:
    break;
  }
}

// Returns false, with the value untouched, when the stored wire type does not fit the declared
// type. On success the member that AppendWireScalar would read for this type is set.
bool ReadWireScalar(const FieldDescriptor* field, const UnknownField& stored,
                    MapScalarValue* value) {
  switch (field->type()) {
  case FieldDescriptor::TYPE_INT32:
  case FieldDescriptor::TYPE_ENUM:
  case FieldDescriptor::TYPE_SINT32:
  case FieldDescriptor::TYPE_UINT32:
  case FieldDescriptor::TYPE_INT64:
  case FieldDescriptor::TYPE_SINT64:
  case FieldDescriptor::TYPE_UINT64:
  case FieldDescriptor::TYPE_BOOL: {
    if (stored.type() != UnknownField::TYPE_VARINT) return false;
    const uint64_t raw = stored.varint();
    switch (field->type()) {
    case FieldDescriptor::TYPE_SINT32: {
      // Narrowed before decoding, so bits above the low 32 are dropped. A raw 3 gives 1 ^
      // 0xFFFFFFFF, which is -2.
      const uint32_t bits = static_cast<uint32_t>(raw);
      value->int32 = static_cast<int32_t>((bits >> 1) ^ (0u - (bits & 1)));
      break;
    }
    case FieldDescriptor::TYPE_SINT64:
      value->int64 = static_cast<int64_t>((raw >> 1) ^ (0 - (raw & 1)));
      break;
    case FieldDescriptor::TYPE_UINT32:
      value->uint32 = static_cast<uint32_t>(raw);
      break;
    case FieldDescriptor::TYPE_INT64:
      value->int64 = static_cast<int64_t>(raw);
      break;
    case FieldDescriptor::TYPE_UINT64:
      value->uint64 = raw;
      break;
    case FieldDescriptor::TYPE_BOOL:
      value->bool_value = raw != 0;
      break;
    default:
      // INT32 and ENUM land here. Truncation undoes the ten-byte sign extension:
      // 0xFFFFFFFFFFFFFFFF reads back as -1.
      value->int32 = static_cast<int32_t>(raw);
      break;
    }
    return true;
  }
  case FieldDescriptor::TYPE_FIXED32:
  case FieldDescriptor::TYPE_SFIXED32:
  case FieldDescriptor::TYPE_FLOAT: {
    if (stored.type() != UnknownField::TYPE_FIXED32) return false;
    const uint32_t bits = stored.fixed32();
    // The same four bytes are stored under each 32-bit view, so the three types need no further
    // switch.
    value->uint32 = bits;
    value->int32 = static_cast<int32_t>(bits);
    std::memcpy(&value->float_value, &bits, 4);
    return true;
  }
  case FieldDescriptor::TYPE_FIXED64:
  case FieldDescriptor::TYPE_SFIXED64:
  case FieldDescriptor::TYPE_DOUBLE: {
    if (stored.type() != UnknownField::TYPE_FIXED64) return false;
    const uint64_t bits = stored.fixed64();
    value->uint64 = bits;
    value->int64 = static_cast<int64_t>(bits);
    std::memcpy(&value->double_value, &bits, 8);
    return true;
  }
  case FieldDescriptor::TYPE_STRING:
  case FieldDescriptor::TYPE_BYTES:
  case FieldDescriptor::TYPE_MESSAGE:
    if (stored.type() != UnknownField::TYPE_LENGTH_DELIMITED) return false;
    value->string = stored.length_delimited();
    return true;
  case FieldDescriptor::TYPE_GROUP:
    return false;
  }
  return false;
}

bool ParseUnknownFieldsWithLimit(std::string_view bytes, int recursion_limit,
                                 UnknownFieldSet* fields) {
  io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()));
  io::CodedInputStream input(&stream);
  input.SetRecursionLimit(recursion_limit);
  // Both checks matter: a merge can succeed by stopping at an end-group tag, and only the second
  // one shows that the input really ended.
  return fields->MergeFromCodedStream(&input) && input.ConsumedEntireMessage();
}

// Prefers the compiled class for the type and falls back to the factory of the owner's reflection.
// Returns null when neither supplies a prototype, so callers must check.
const Message* ValuePrototype(const Message& owner, const Descriptor* type) {
  if (const Message* compiled = MessageFactory::TryGetGeneratedPrototype(type)) return compiled;
  MessageFactory* const factory = owner.GetReflection()->GetMessageFactory();
  return factory != nullptr ? factory->GetPrototype(type) : nullptr;
}

// Keeps plain pointers, so the owner must stay alive while the holder may still create a message
// value. The field must be a map field, since its entry type supplies the key and value fields.
MapEntryHolder::MapEntryHolder(const Message* owner, const FieldDescriptor* map_field)
    : owner_(owner), map_field_(map_field), key_field_(map_field->message_type()->map_key()),
      value_field_(map_field->message_type()->map_value()) {}

MapEntryHolder::~MapEntryHolder() = default;

// Any field other than the key is taken as the value. Setting the same one again replaces it, so
// the last call wins.
void MapEntryHolder::Set(const FieldDescriptor* field, const MapScalarValue& value) {
  if (field == key_field_) {
    key_ = value;
    has_key_ = true;
  } else {
    value_ = value;
    has_value_ = true;
  }
}

// Creates the message on the first call and returns the same one afterwards, so repeated calls
// keep filling one value. The value counts as present even if nothing is written to it; on a null
// return the flag is left as it was.
Message* MapEntryHolder::mutable_message_value() {
  if (message_value_ == nullptr) {
    const Message* prototype = ValuePrototype(*owner_, value_field_->message_type());
    if (prototype == nullptr) return nullptr;
    message_value_.reset(static_cast<Message*>(prototype->New(nullptr)));
  }
  has_value_ = true;
  return message_value_.get();
}

// A key or value that was not set is left out of the entry, and a message value takes precedence
// over a scalar one. For map field 5 with int32 key 1 and string value "a", the entry is 08 01 12
// 01 61 and the record is 2A 05 followed by it.
bool MapEntryHolder::InsertInto(Message* message) const {
  std::string entry;
  if (has_key_) AppendWireScalar(key_field_, key_, &entry);
  if (has_value_) {
    if (message_value_ != nullptr) {
      MapScalarValue bytes;
      // The partial form, like the partial merge below, lets a value with unset required fields
      // through.
      message_value_->AppendPartialToString(&bytes.string);
      AppendWireScalar(value_field_, bytes, &entry);
    } else {
      AppendWireScalar(value_field_, value_, &entry);
    }
  }
  std::string record;
  AppendWireLengthDelimited(map_field_->number(), entry, &record);
  io::ArrayInputStream stream(record.data(), static_cast<int>(record.size()));
  io::CodedInputStream input(&stream);
  return message->MergePartialFromCodedStream(&input);
}

}  // namespace internal
}  // namespace KVTx_proto2

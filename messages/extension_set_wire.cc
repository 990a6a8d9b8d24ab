// The extension set on the wire: parsing extension fields and MessageSet items into the set,
// and sizing and writing its records.

#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/extension_set_inl.h"
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_decl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/message_lite.h"
#include "messages/parse_context.h"
#include "messages/wire_format_lite.h"

#include <cstring>
#include <string>

namespace KVTx_proto2 {
namespace internal {

// Process-wide switches that force eager parsing of message extensions; nothing sets them.
bool FLAGS_eagerly_parse_message_sets = false;
bool FLAGS_eagerly_parse_extensions = false;
// MessageSet items: do not start verifying lazily parsed items unless the context already
// verifies.
bool fully_verify_message_sets_opt_out = false;

namespace {

using Extension = ExtensionSet::Extension;
using WFL = WireFormatLite;

}  // namespace

bool ExtensionAcceptsWireType(const ExtensionInfo& info, int wire_type, bool* packed_on_wire) {
  const int expected = WFL::kWireTypeForFieldType[info.type];
  *packed_on_wire = false;
  if (info.is_repeated && wire_type == WFL::WIRETYPE_LENGTH_DELIMITED &&
      (expected == WFL::WIRETYPE_VARINT || expected == WFL::WIRETYPE_FIXED64 ||
       expected == WFL::WIRETYPE_FIXED32)) {
    *packed_on_wire = true;
    return true;
  }
  return expected == wire_type;
}

namespace {

bool EnumIsValid(const ExtensionInfo& info, int value) {
  const ExtensionInfo::EnumValidityCheck& check = info.enum_validity_check;
  if (check.validity_func != nullptr) return check.validity_func(check.validity_arg, value);
  return ValidateEnum(value, static_cast<const uint32_t*>(check.validity_arg));
}

std::string* UnknownFields(InternalMetadata* metadata) {
  return metadata->mutable_unknown_fields<std::string>();
}

void AddUnknownVarintLite(InternalMetadata* metadata, int number, uint64_t value) {
  WriteVarint(static_cast<uint32_t>(number), value, UnknownFields(metadata));
}

using ParsePackedFn = const char* (*)(void*, const char*, ParseContext*);

ParsePackedFn PackedParserFor(uint8_t type) {
  switch (type) {
  case WFL::TYPE_DOUBLE:
    return PackedDoubleParser;
  case WFL::TYPE_FLOAT:
    return PackedFloatParser;
  case WFL::TYPE_INT64:
    return PackedInt64Parser;
  case WFL::TYPE_UINT64:
    return PackedUInt64Parser;
  case WFL::TYPE_INT32:
    return PackedInt32Parser;
  case WFL::TYPE_FIXED64:
    return PackedFixed64Parser;
  case WFL::TYPE_FIXED32:
    return PackedFixed32Parser;
  case WFL::TYPE_BOOL:
    return PackedBoolParser;
  case WFL::TYPE_UINT32:
    return PackedUInt32Parser;
  case WFL::TYPE_SFIXED32:
    return PackedSFixed32Parser;
  case WFL::TYPE_SFIXED64:
    return PackedSFixed64Parser;
  case WFL::TYPE_SINT32:
    return PackedSInt32Parser;
  case WFL::TYPE_SINT64:
    return PackedSInt64Parser;
  default:
    return nullptr;
  }
}

// ----- Element encodings shared by sizes and writers.

size_t VarintSize64(uint64_t v) {
  return io::CodedOutputStream::VarintSize64(v);
}
size_t VarintSize32(uint32_t v) {
  return io::CodedOutputStream::VarintSize32(v);
}

template <typename T>
const RepeatedField<T>& Repeated(const Extension& e) {
  return *static_cast<const RepeatedField<T>*>(e.ptr);
}

// Sum of the element sizes of a repeated numeric record in the packed encoding (also the
// sizes without tags of its unpacked encoding).
size_t NumericElementsSize(const Extension& e) {
  size_t size = 0;
  switch (e.type) {
  case WFL::TYPE_DOUBLE:
  case WFL::TYPE_FIXED64:
  case WFL::TYPE_SFIXED64:
    return 8 * static_cast<size_t>(e.GetSize());
  case WFL::TYPE_FLOAT:
  case WFL::TYPE_FIXED32:
  case WFL::TYPE_SFIXED32:
    return 4 * static_cast<size_t>(e.GetSize());
  case WFL::TYPE_BOOL:
    return static_cast<size_t>(e.GetSize());
  case WFL::TYPE_INT32:
  case WFL::TYPE_ENUM:
    for (int32_t v : Repeated<int32_t>(e)) size += VarintSize64(static_cast<uint64_t>(int64_t{v}));
    return size;
  case WFL::TYPE_INT64:
    for (int64_t v : Repeated<int64_t>(e)) size += VarintSize64(static_cast<uint64_t>(v));
    return size;
  case WFL::TYPE_UINT32:
    for (uint32_t v : Repeated<uint32_t>(e)) size += VarintSize32(v);
    return size;
  case WFL::TYPE_UINT64:
    for (uint64_t v : Repeated<uint64_t>(e)) size += VarintSize64(v);
    return size;
  case WFL::TYPE_SINT32:
    for (int32_t v : Repeated<int32_t>(e)) size += VarintSize32(WFL::ZigZagEncode32(v));
    return size;
  case WFL::TYPE_SINT64:
    for (int64_t v : Repeated<int64_t>(e)) size += VarintSize64(WFL::ZigZagEncode64(v));
    return size;
  default:
    return 0;
  }
}

// The size of one singular numeric value without its tag.
size_t NumericValueSize(const Extension& e) {
  switch (e.type) {
  case WFL::TYPE_DOUBLE:
  case WFL::TYPE_FIXED64:
  case WFL::TYPE_SFIXED64:
    return 8;
  case WFL::TYPE_FLOAT:
  case WFL::TYPE_FIXED32:
  case WFL::TYPE_SFIXED32:
    return 4;
  case WFL::TYPE_BOOL:
    return 1;
  case WFL::TYPE_INT32:
  case WFL::TYPE_ENUM:
    return VarintSize64(static_cast<uint64_t>(int64_t{e.int32_t_value}));
  case WFL::TYPE_INT64:
  case WFL::TYPE_UINT64:
    return VarintSize64(e.uint64_t_value);
  case WFL::TYPE_UINT32:
    return VarintSize32(e.uint32_t_value);
  case WFL::TYPE_SINT32:
    return VarintSize32(WFL::ZigZagEncode32(e.int32_t_value));
  case WFL::TYPE_SINT64:
    return VarintSize64(WFL::ZigZagEncode64(e.int64_t_value));
  default:
    return 0;
  }
}

// Writes one numeric value (64 raw bits of it) in the encoding of `type`; room is ensured.
uint8_t* WriteNumeric(uint8_t type, uint64_t bits, uint8_t* target) {
  using Out = io::EpsCopyOutputStream;
  switch (type) {
  case WFL::TYPE_DOUBLE:
  case WFL::TYPE_FIXED64:
  case WFL::TYPE_SFIXED64:
    return Out::WriteLittleEndian64ToArray(bits, target);
  case WFL::TYPE_FLOAT:
  case WFL::TYPE_FIXED32:
  case WFL::TYPE_SFIXED32:
    return Out::WriteLittleEndian32ToArray(static_cast<uint32_t>(bits), target);
  case WFL::TYPE_BOOL:
    *target = (bits & 0xFF) != 0 ? 1 : 0;
    return target + 1;
  case WFL::TYPE_INT32:
  case WFL::TYPE_ENUM:
    return Out::UnsafeVarint(static_cast<uint64_t>(int64_t{static_cast<int32_t>(bits)}), target);
  case WFL::TYPE_INT64:
  case WFL::TYPE_UINT64:
    return Out::UnsafeVarint(bits, target);
  case WFL::TYPE_UINT32:
    return Out::UnsafeVarint(static_cast<uint32_t>(bits), target);
  case WFL::TYPE_SINT32:
    return Out::UnsafeVarint(WFL::ZigZagEncode32(static_cast<int32_t>(bits)), target);
  case WFL::TYPE_SINT64:
    return Out::UnsafeVarint(WFL::ZigZagEncode64(static_cast<int64_t>(bits)), target);
  default:
    return target;
  }
}

// The i-th element of a repeated numeric record as 64 raw bits.
uint64_t NumericElement(const Extension& e, int i) {
  switch (CppTypeOf(e.type)) {
  case WFL::CPPTYPE_INT32:
  case WFL::CPPTYPE_ENUM:
    return static_cast<uint32_t>(Repeated<int32_t>(e).Get(i));
  case WFL::CPPTYPE_UINT32:
    return Repeated<uint32_t>(e).Get(i);
  case WFL::CPPTYPE_INT64:
    return static_cast<uint64_t>(Repeated<int64_t>(e).Get(i));
  case WFL::CPPTYPE_UINT64:
    return Repeated<uint64_t>(e).Get(i);
  case WFL::CPPTYPE_FLOAT: {
    uint32_t bits;
    const float f = Repeated<float>(e).Get(i);
    std::memcpy(&bits, &f, 4);
    return bits;
  }
  case WFL::CPPTYPE_DOUBLE: {
    uint64_t bits;
    const double d = Repeated<double>(e).Get(i);
    std::memcpy(&bits, &d, 8);
    return bits;
  }
  case WFL::CPPTYPE_BOOL:
    return Repeated<bool>(e).Get(i) ? 1 : 0;
  default:
    return 0;
  }
}

uint64_t NumericSingular(const Extension& e) {
  switch (CppTypeOf(e.type)) {
  case WFL::CPPTYPE_INT32:
  case WFL::CPPTYPE_ENUM:
  case WFL::CPPTYPE_UINT32:
  case WFL::CPPTYPE_FLOAT:
    return e.uint32_t_value;
  case WFL::CPPTYPE_BOOL:
    return e.bool_value ? 1 : 0;
  default:
    return e.uint64_t_value;
  }
}

[[noreturn]] void FatalNonPrimitivePacked(int line) {
  FatalLog(kExtensionSetSource, line, "Non-primitive types can't be packed.");
}

bool IsNonPrimitive(uint8_t type) {
  return type >= WFL::TYPE_STRING && type <= WFL::TYPE_BYTES;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parsing

const char* ExtensionSet::ParseField(uint64_t tag, const char* ptr,
                                     const KVTx_MessageLite* extendee, InternalMetadata* metadata,
                                     ParseContext* ctx) {
  const int number = static_cast<int>(tag >> 3);
  const int wire_type = static_cast<int>(tag & 7);
  ExtensionInfo info;
  bool packed_on_wire;
  if (GeneratedExtensionFinder(extendee).Find(number, &info) &&
      ExtensionAcceptsWireType(info, wire_type, &packed_on_wire)) {
    return ParseFieldWithExtensionInfo(number, packed_on_wire, info, metadata, ptr, ctx,
                                       AddUnknownVarintLite);
  }
  return UnknownFieldParse(static_cast<uint32_t>(tag), UnknownFields(metadata), ptr, ctx);
}

const char* ExtensionSet::ParseFieldWithExtensionInfo(int number, bool was_packed_on_wire,
                                                      const ExtensionInfo& info,
                                                      InternalMetadata* metadata, const char* ptr,
                                                      ParseContext* ctx,
                                                      AddUnknownVarint add_unknown) {
  const FieldDescriptor* const descriptor = info.descriptor;
  if (was_packed_on_wire) {
    void* const field = MutableRawRepeatedField(number, info.type, info.is_packed, descriptor);
    if (info.type == WFL::TYPE_ENUM) {
      auto* values = static_cast<RepeatedField<int>*>(field);
      return ctx->ReadPackedVarint(ptr, [&](uint64_t raw) {
        const int value = static_cast<int>(raw);
        if (EnumIsValid(info, value)) {
          values->Add(value);
        } else {
          add_unknown(metadata, number, static_cast<uint64_t>(int64_t{value}));
        }
      });
    }
    return PackedParserFor(info.type)(field, ptr, ctx);
  }

  // Stores a number: appended for a repeated record, set for a singular one.
  const auto store = [&](auto value) {
    using T = decltype(value);
    if (info.is_repeated) {
      Add<T>(number, info.type, info.is_packed, value, descriptor);
    } else {
      Set<T>(number, info.type, value, descriptor);
    }
  };
  uint64_t varint;
  switch (info.type) {
  case WFL::TYPE_DOUBLE: {
    double v;
    std::memcpy(&v, ptr, 8);
    store(v);
    return ptr + 8;
  }
  case WFL::TYPE_FIXED64:
    store(UnalignedLoad<uint64_t>(ptr));
    return ptr + 8;
  case WFL::TYPE_SFIXED64:
    store(UnalignedLoad<int64_t>(ptr));
    return ptr + 8;
  case WFL::TYPE_FLOAT: {
    float v;
    std::memcpy(&v, ptr, 4);
    store(v);
    return ptr + 4;
  }
  case WFL::TYPE_FIXED32:
    store(UnalignedLoad<uint32_t>(ptr));
    return ptr + 4;
  case WFL::TYPE_SFIXED32:
    store(UnalignedLoad<int32_t>(ptr));
    return ptr + 4;
  case WFL::TYPE_INT64:
  case WFL::TYPE_UINT64:
  case WFL::TYPE_INT32:
  case WFL::TYPE_UINT32:
  case WFL::TYPE_SINT32:
  case WFL::TYPE_SINT64:
  case WFL::TYPE_BOOL:
  case WFL::TYPE_ENUM:
    ptr = VarintParse(ptr, &varint);
    if (ptr == nullptr) return nullptr;
    switch (info.type) {
    case WFL::TYPE_INT64:
      store(static_cast<int64_t>(varint));
      break;
    case WFL::TYPE_UINT64:
      store(varint);
      break;
    case WFL::TYPE_INT32:
      store(static_cast<int32_t>(varint));
      break;
    case WFL::TYPE_UINT32:
      store(static_cast<uint32_t>(varint));
      break;
    case WFL::TYPE_SINT32:
      store(WFL::ZigZagDecode32(static_cast<uint32_t>(varint)));
      break;
    case WFL::TYPE_SINT64:
      store(WFL::ZigZagDecode64(varint));
      break;
    case WFL::TYPE_BOOL:
      store(varint != 0);
      break;
    case WFL::TYPE_ENUM: {
      const int value = static_cast<int>(varint);
      if (EnumIsValid(info, value)) {
        store(static_cast<int32_t>(value));
      } else {
        add_unknown(metadata, number, static_cast<uint64_t>(int64_t{value}));
      }
      break;
    }
    }
    return ptr;
  case WFL::TYPE_STRING:
  case WFL::TYPE_BYTES: {
    const int size = ReadSize(&ptr);
    if (ptr == nullptr) return nullptr;
    std::string* s = info.is_repeated ? KVTx_AddString(number, WFL::TYPE_STRING, descriptor)
                                      : MutableString(number, WFL::TYPE_STRING, descriptor);
    return ctx->ReadString(ptr, size, s);
  }
  case WFL::TYPE_MESSAGE: {
    KVTx_MessageLite* msg =
        info.is_repeated
            ? AddMessage(number, WFL::TYPE_MESSAGE, info.message_info.parse_table->class_data,
                         descriptor)
            : MutableMessage(number, WFL::TYPE_MESSAGE, *info.message_info.prototype, descriptor);
    return ctx->ParseMessage(msg, ptr);
  }
  case WFL::TYPE_GROUP: {
    KVTx_MessageLite* msg =
        info.is_repeated
            ? AddMessage(number, WFL::TYPE_GROUP, info.message_info.parse_table->class_data,
                         descriptor)
            : MutableMessage(number, WFL::TYPE_GROUP, *info.message_info.prototype, descriptor);
    if (ctx->depth_budget() <= 0) return nullptr;
    ctx->EnterGroup();
    ptr = msg->_InternalParse(ptr, ctx);
    ctx->LeaveGroup();
    // The group must end with its own end tag.
    if (ctx->TakeEndTagMinusOne() != static_cast<uint32_t>(number) * 8 + 3) return nullptr;
    return ptr;
  }
  default:
    return nullptr;
  }
}

namespace {

// Appends an item of `type_id` holding `payload` to the unknown fields, in the form the item
// parser reads back as the same item.
void WriteMessageSetItem(uint32_t type_id, std::string_view payload, std::string* unknown) {
  unknown->push_back(static_cast<char>(WFL::kMessageSetItemStartTag));
  WriteVarint(2, type_id, unknown);
  WriteLengthDelimited(3, payload, unknown);
  unknown->push_back(static_cast<char>(WFL::kMessageSetItemEndTag));
}

}  // namespace

const char* ExtensionSet::ParseMessageSet(const char* ptr, const KVTx_MessageLite* extendee,
                                          InternalMetadata* metadata, ParseContext* ctx) {
  while (!ctx->Done(&ptr)) {
    uint32_t tag;
    ptr = ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    if (tag == WFL::kMessageSetItemStartTag) {
      ptr = ParseMessageSetItemGroup(ptr, extendee, metadata, ctx);
      if (ptr == nullptr) return nullptr;
      continue;
    }
    if (tag == 0 || (tag & 7) == WFL::WIRETYPE_END_GROUP) {
      ctx->SetLastTag(tag);
      return ptr;
    }
    ptr = ParseField(tag, ptr, extendee, metadata, ctx);
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

bool ExtensionSet::FindItemExtension(const KVTx_MessageLite* extendee, uint32_t type_id,
                                     const ParseContext* /*ctx*/, ExtensionInfo* info) {
  return GeneratedExtensionFinder(extendee).Find(static_cast<int>(type_id), info);
}

void ExtensionSet::KeepUnknownItem(const KVTx_MessageLite* /*extendee*/, uint32_t type_id,
                                   std::string payload, InternalMetadata* metadata) {
  WriteMessageSetItem(type_id, payload, UnknownFields(metadata));
}

ExtensionSet::AddUnknownVarint
ExtensionSet::UnknownVarintWriter(const KVTx_MessageLite* /*extendee*/) {
  return AddUnknownVarintLite;
}

const char* ExtensionSet::ParseMessageSetItem(const char* ptr, const KVTx_MessageLite* extendee,
                                              InternalMetadata* metadata, ParseContext* ctx) {
  return ParseMessageSetItemTmpl(ptr, extendee, metadata, ctx);
}

const char* ExtensionSet::ParseMessageFieldMaybeLazilyImpl(int number, const ExtensionInfo& info,
                                                           ExtensionMode mode, const char* ptr,
                                                           ParseContext* ctx) {
  Extension* ext;
  bool lazy;
  if (MaybeNewExtension(number, info.descriptor, &ext)) {
    ext->type = WFL::TYPE_MESSAGE;
    ext->is_repeated = false;
    ext->is_pointer = true;
    const bool force_eager =
        mode == kMessageSetItem ? FLAGS_eagerly_parse_message_sets : FLAGS_eagerly_parse_extensions;
    lazy = info.lazy_eager_verify_fn != nullptr && ctx->lazy_mode() != 1 &&
           (info.is_lazy == kLazy || (info.is_lazy != kEager && !force_eager));
    // The lazy holder belongs to the descriptor-driven runtime; without it, parse eagerly.
    LazyMessageExtension* holder = nullptr;
    if (lazy && maybe_create_lazy_extension_ != nullptr)
      holder = maybe_create_lazy_extension_(arena_);
    if (holder != nullptr) {
      ext->is_lazy = true;
      ext->lazymessage_value = holder;
    } else {
      lazy = false;
      ext->is_lazy = false;
      ext->message_value = info.message_info.parse_table->class_data->New(arena_);
    }
  } else {
    lazy = ext->is_lazy;
  }
  ext->is_cleared = false;

  if (lazy) {
    LazyEagerVerifyFnType verify = info.lazy_eager_verify_fn;
    if (mode == kMessageSetItem && fully_verify_message_sets_opt_out &&
        ctx->lazy_slot() == nullptr) {
      verify = nullptr;
    }
    ctx->set_lazy_slot(verify);
    EpsCopyInputStream::LimitToken token;
    ptr = ctx->ReadSizeAndPushLimitAndDepth(ptr, &token);
    if (ptr != nullptr) {
      ptr = ext->lazymessage_value->_InternalParse(*info.message_info.prototype, arena_, ptr, ctx);
      // Give back the nesting level the size took.
      ctx->set_open_groups(ctx->open_groups() + 1);
      ctx->LeaveGroup();
      if (!ctx->PopLimit(token)) ptr = nullptr;
    }
    ctx->set_lazy_slot(nullptr);
    return ptr;
  }
  return ctx->ParseMessage(ext->message_value, ptr);
}

const char* TcParser::MessageSetWireFormatParseLoopLite(KVTX_TC_PARAM_DECL) {
  // Aux entry 0 holds what goes into the lazy slot (null in this program).
  ParseContext::EagerVerifyFn verify;
  std::memcpy(&verify, table->field_aux(0u), sizeof(verify));
  ctx->set_lazy_slot(verify);
  return RefAt<ExtensionSet>(msg, table->extension_offset)
      .ParseMessageSet(ptr, table->default_instance(), &msg->_internal_metadata_, ctx);
}

// ---------------------------------------------------------------------------------------------
// Sizes and serialisation

size_t ExtensionSet::Extension::ByteSize(int number) const {
  const size_t tag_size = VarintSize32(static_cast<uint32_t>(number) << 3);
  if (is_repeated) {
    if (is_packed) {
      if (IsNonPrimitive(type)) FatalNonPrimitivePacked(1367);
      const size_t data = NumericElementsSize(*this);
      const_cast<Extension*>(this)->cached_size = static_cast<int>(data);
      if (data == 0) return 0;
      return tag_size + VarintSize32(static_cast<uint32_t>(data)) + data;
    }
    const size_t count = static_cast<size_t>(GetSize());
    size_t size = (type == WFL::TYPE_GROUP ? 2 : 1) * tag_size * count;
    switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_STRING:
      for (const std::string& s : *repeated_string_value) {
        size += VarintSize32(static_cast<uint32_t>(s.size())) + s.size();
      }
      return size;
    case WFL::CPPTYPE_MESSAGE:
      for (const KVTx_MessageLite& m : *repeated_message_value) {
        const size_t n = m.ByteSizeLong();
        size += type == WFL::TYPE_GROUP ? n : n + VarintSize32(static_cast<uint32_t>(n));
      }
      return size;
    default:
      return size + NumericElementsSize(*this);
    }
  }
  if (is_cleared) return 0;
  switch (CppTypeOf(type)) {
  case WFL::CPPTYPE_STRING:
    return tag_size + VarintSize32(static_cast<uint32_t>(string_value->size())) +
           string_value->size();
  case WFL::CPPTYPE_MESSAGE: {
    if (type == WFL::TYPE_GROUP) return 2 * tag_size + message_value->ByteSizeLong();
    const size_t n = is_lazy ? lazymessage_value->ByteSizeLong() : message_value->ByteSizeLong();
    return tag_size + VarintSize32(static_cast<uint32_t>(n)) + n;
  }
  default:
    return tag_size + NumericValueSize(*this);
  }
}

uint8_t* ExtensionSet::Extension::InternalSerializeFieldWithCachedSizesToArray(
    const KVTx_MessageLite* extendee, const ExtensionSet* set, int number, uint8_t* target,
    io::EpsCopyOutputStream* stream) const {
  using Out = io::EpsCopyOutputStream;
  const uint32_t field = static_cast<uint32_t>(number);
  const int wire_type = WFL::kWireTypeForFieldType[type];
  if (is_repeated) {
    if (is_packed) {
      if (cached_size == 0) return target;
      if (IsNonPrimitive(type)) FatalNonPrimitivePacked(1979);
      target = stream->EnsureSpace(target);
      target = Out::WriteTagToArray(field, WFL::WIRETYPE_LENGTH_DELIMITED, target);
      target = Out::UnsafeVarint(static_cast<uint32_t>(cached_size), target);
      const int n = GetSize();
      for (int i = 0; i < n; ++i) {
        target = stream->EnsureSpace(target);
        target = WriteNumeric(type, NumericElement(*this, i), target);
      }
      return target;
    }
    switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_STRING:
      for (const std::string& s : *repeated_string_value) {
        target = stream->EnsureSpace(target);
        target = stream->WriteString(field, s, target);
      }
      return target;
    case WFL::CPPTYPE_MESSAGE:
      for (const KVTx_MessageLite& m : *repeated_message_value) {
        target = type == WFL::TYPE_GROUP
                     ? WFL::InternalWriteGroup(number, m, target, stream)
                     : WFL::InternalWriteMessage(number, m, m.GetCachedSize(), target, stream);
      }
      return target;
    default: {
      const int n = GetSize();
      for (int i = 0; i < n; ++i) {
        target = stream->EnsureSpace(target);
        target = Out::WriteTagToArray(field, wire_type, target);
        target = WriteNumeric(type, NumericElement(*this, i), target);
      }
      return target;
    }
    }
  }
  if (is_cleared) return target;
  switch (CppTypeOf(type)) {
  case WFL::CPPTYPE_STRING:
    target = stream->EnsureSpace(target);
    return stream->WriteString(field, *string_value, target);
  case WFL::CPPTYPE_MESSAGE:
    if (type == WFL::TYPE_GROUP)
      return WFL::InternalWriteGroup(number, *message_value, target, stream);
    if (is_lazy) {
      return lazymessage_value->WriteMessageToArray(
          set->GetPrototypeForLazyMessage(extendee, number), number, target, stream);
    }
    return WFL::InternalWriteMessage(number, *message_value, message_value->GetCachedSize(), target,
                                     stream);
  default:
    target = stream->EnsureSpace(target);
    target = Out::WriteTagToArray(field, wire_type, target);
    return WriteNumeric(type, NumericSingular(*this), target);
  }
}

size_t ExtensionSet::ByteSize() const {
  size_t total = 0;
  ForEach([&total](int number, const Extension& ext) { total += ext.ByteSize(number); });
  return total;
}

uint8_t* ExtensionSet::_InternalSerializeAllImpl(const KVTx_MessageLite* extendee, uint8_t* target,
                                                 io::EpsCopyOutputStream* stream) const {
  ForEach([&](int number, const Extension& ext) {
    target =
        ext.InternalSerializeFieldWithCachedSizesToArray(extendee, this, number, target, stream);
  });
  return target;
}

uint8_t* ExtensionSet::_InternalSerializeImpl(const KVTx_MessageLite* extendee, int start, int end,
                                              uint8_t* target,
                                              io::EpsCopyOutputStream* stream) const {
  if (KVTX_PREDICT_FALSE(is_large())) {
    for (auto it = map_.large->lower_bound(start); it != map_.large->end() && it->first < end;
         ++it) {
      target = it->second.InternalSerializeFieldWithCachedSizesToArray(extendee, this, it->first,
                                                                       target, stream);
    }
    return target;
  }
  const KeyValue* p = map_.flat;
  const KeyValue* const last = map_.flat + flat_size_;
  while (p != last && p->first < start) ++p;
  for (; p != last && p->first < end; ++p) {
    target = p->second.InternalSerializeFieldWithCachedSizesToArray(extendee, this, p->first,
                                                                    target, stream);
  }
  return target;
}

size_t ExtensionSet::GetMessageByteSizeLong(int number) const {
  const Extension* ext = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    FatalCheckFailure(kExtensionSetSource, 380, "extension != nullptr", "not present");
  }
  return ext->is_lazy ? ext->lazymessage_value->ByteSizeLong() : ext->message_value->ByteSizeLong();
}

uint8_t* ExtensionSet::InternalSerializeMessage(int number, const KVTx_MessageLite* prototype,
                                                uint8_t* target,
                                                io::EpsCopyOutputStream* stream) const {
  const Extension* ext = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    FatalCheckFailure(kExtensionSetSource, 390, "extension != nullptr", "not present");
  }
  if (ext->is_lazy) {
    return ext->lazymessage_value->WriteMessageToArray(prototype, number, target, stream);
  }
  return WFL::InternalWriteMessage(number, *ext->message_value, ext->message_value->GetCachedSize(),
                                   target, stream);
}

// ----- MessageSet form

size_t ExtensionSet::Extension::MessageSetItemByteSize(int number) const {
  if (type != WFL::TYPE_MESSAGE || is_repeated) return ByteSize(number);
  if (is_cleared) return 0;
  const size_t n = is_lazy ? lazymessage_value->ByteSizeLong() : message_value->ByteSizeLong();
  return WFL::kMessageSetItemTagsSize + VarintSize32(static_cast<uint32_t>(number)) +
         VarintSize32(static_cast<uint32_t>(n)) + n;
}

uint8_t* ExtensionSet::Extension::InternalSerializeMessageSetItemWithCachedSizesToArray(
    const KVTx_MessageLite* extendee, const ExtensionSet* set, int number, uint8_t* target,
    io::EpsCopyOutputStream* stream) const {
  if (type != WFL::TYPE_MESSAGE || is_repeated) {
    return InternalSerializeFieldWithCachedSizesToArray(extendee, set, number, target, stream);
  }
  if (is_cleared) return target;
  target = stream->EnsureSpace(target);
  *target++ = WFL::kMessageSetItemStartTag;
  *target++ = WFL::kMessageSetTypeIdTag;
  target = io::EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(number), target);
  if (is_lazy) {
    target = lazymessage_value->WriteMessageToArray(
        set->GetPrototypeForLazyMessage(extendee, number), 3, target, stream);
  } else {
    target = WFL::InternalWriteMessage(3, *message_value, message_value->GetCachedSize(), target,
                                       stream);
  }
  target = stream->EnsureSpace(target);
  *target++ = WFL::kMessageSetItemEndTag;
  return target;
}

size_t ExtensionSet::MessageSetByteSize() const {
  size_t total = 0;
  ForEach(
      [&total](int number, const Extension& ext) { total += ext.MessageSetItemByteSize(number); });
  return total;
}

uint8_t* ExtensionSet::InternalSerializeMessageSetWithCachedSizesToArray(
    const KVTx_MessageLite* extendee, uint8_t* target, io::EpsCopyOutputStream* stream) const {
  ForEach([&](int number, const Extension& ext) {
    target = ext.InternalSerializeMessageSetItemWithCachedSizesToArray(extendee, this, number,
                                                                       target, stream);
  });
  return target;
}

}  // namespace internal
}  // namespace KVTx_proto2

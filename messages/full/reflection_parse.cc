// Parsing any message from the wire format through its descriptor and Reflection, from a parse
// context: the whole-message loop the run-time tables of dynamic types run, the one-field step
// their fallback runs, and the MessageSet item reader. Nothing that cannot be placed in the
// message is dropped: it becomes unknown fields. Extensions are found by number in the input's
// descriptor pool when it carries one, else in the reflection's.

#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/arena_cleanup.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/message.h"
#include "messages/full/reflection_parse_internal.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/map.h"
#include "messages/parse_context.h"
#include "messages/repeated_field.h"
#include "messages/wire_format_lite.h"
#include "util/utf8/internal/unilib.h"

#include <cstring>
#include <string>

namespace KVTx_proto2::internal {
namespace {

constexpr uint32_t kFixed64 = 1, kDelimited = 2, kEndGroup = 4, kFixed32 = 5;

uint32_t ExpectedWireType(FieldDescriptor::Type type) {
  return static_cast<uint32_t>(
      WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(type)));
}

UnknownFieldSet* Unknown(const Reflection* r, Message* msg) {
  return r->MutableUnknownFields(msg);
}

// One value of a scalar field in its own encoding; null on a failed read.
const char* ReadScalar(const FieldDescriptor* f, const char* ptr, uint64_t* bits) {
  switch (ExpectedWireType(f->type())) {
  case kFixed64:
    *bits = UnalignedLoad<uint64_t>(ptr);
    return ptr + 8;
  case kFixed32:
    *bits = UnalignedLoad<uint32_t>(ptr);
    return ptr + 4;
  default:
    return VarintParse(ptr, bits);
  }
}

// A decoded value as the container stores it: zig-zag undone, 32-bit types narrowed.
uint64_t StoredBits(FieldDescriptor::Type type, uint64_t bits) {
  switch (type) {
  case FieldDescriptor::TYPE_SINT64:
    return static_cast<uint64_t>(WireFormatLite::ZigZagDecode64(bits));
  case FieldDescriptor::TYPE_SINT32:
    return static_cast<uint32_t>(WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(bits)));
  case FieldDescriptor::TYPE_BOOL:
    return bits != 0 ? 1 : 0;
  default:
    return bits;
  }
}

void AppendStored(const FieldDescriptor* f, void* storage, uint64_t bits) {
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    static_cast<RepeatedField<int64_t>*>(storage)->Add(static_cast<int64_t>(bits));
    return;
  case FieldDescriptor::CPPTYPE_BOOL:
    static_cast<RepeatedField<bool>*>(storage)->Add(bits != 0);
    return;
  default:
    static_cast<RepeatedField<int32_t>*>(storage)->Add(static_cast<int32_t>(bits));
    return;
  }
}

const char* ParsePacked(const Reflection* r, Message* msg, const FieldDescriptor* f,
                        const char* ptr, ParseContext* ctx) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  const ParseContext::LimitToken token = ctx->PushLimit(ptr, size);
  // The first value goes through reflection, which marks the field present; later ones go
  // straight into its container. Enum values each go through reflection, which keeps a closed
  // enum's unknown numbers as unknown fields.
  void* storage = nullptr;
  const bool checked = f->type() == FieldDescriptor::TYPE_ENUM;
  while (!ctx->Done(&ptr)) {
    uint64_t bits;
    ptr = ReadScalar(f, ptr, &bits);
    if (ptr == nullptr) return nullptr;
    if (storage == nullptr || checked) {
      StoreScalarBits(r, msg, f, bits);
      if (!checked) storage = r->MutableRawStorage(msg, f);
      continue;
    }
    AppendStored(f, storage, StoredBits(f->type(), bits));
  }
  // A value that ran past the run's end makes the run's end unreachable.
  if (!ctx->PopLimit(token)) return nullptr;
  return ptr;
}

// A map entry parsed into a scratch entry, then placed in the map. An entry whose value a
// closed enum rejects is written back whole as an unknown field of the map's number.
const char* ParseMapEntry(const Reflection* r, Message* msg, const FieldDescriptor* f,
                          const char* ptr, ParseContext* ctx) {
  const Descriptor* const entry_type = f->message_type();
  const FieldDescriptor* const key = entry_type->map_key();
  const FieldDescriptor* const value = entry_type->map_value();
  UntypedMapBase* const map = r->MutableMapStorage(msg, f);
  MessageFactory* const factory = r->GetMessageFactory();
  const Message* const entry_prototype = factory->GetPrototype(entry_type);
  Message* const entry = static_cast<Message*>(entry_prototype->New(nullptr));
  struct Owner {
    Message* m;
    ~Owner() { delete m; }
  } owner{entry};
  // The entry's bytes are read first: a closed-enum value is judged by the last value on the
  // wire, which the parsed entry alone cannot tell.
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  std::string bytes;
  ptr = ctx->ReadString(ptr, size, &bytes);
  if (ptr == nullptr || ctx->depth_budget() <= 0) return nullptr;
  {
    // One level deeper, as any sub-message.
    const char* p;
    ParseContext sub(ctx->depth_budget() - 1, false, &p, bytes);
    p = WireFormat::_InternalParse(entry, p, &sub);
    if (p == nullptr || !sub.EndedAtLimit()) return nullptr;
  }
  const Reflection* const er = entry->GetReflection();
  if (value->cpp_type() == FieldDescriptor::CPPTYPE_ENUM &&
      !cpp::HasPreservingUnknownEnumSemantics(value)) {
    // The last varint of the value's number decides; none leaves the default, a member.
    bool seen = false;
    uint64_t last = 0;
    const char* p;
    ParseContext scan(ParseContext::DefaultRecursionLimit(), false, &p, bytes);
    while (!scan.Done(&p)) {
      uint32_t tag;
      p = ReadTag(p, &tag);
      if (p == nullptr || tag == 0) break;
      if (tag == (static_cast<uint32_t>(value->number()) << 3)) {
        p = VarintParse(p, &last);
        seen = p != nullptr;
      } else {
        p = UnknownFieldParse(tag, static_cast<std::string*>(nullptr), p, &scan);
      }
      if (p == nullptr) break;
    }
    if (seen && value->enum_type()->FindValueByNumber(static_cast<int32_t>(last)) == nullptr) {
      // The entry as a whole is unknown here: its key and the rejected value, as the entry
      // would write them.
      er->MutableUnknownFields(entry)->Clear();
      const std::string whole = entry->SerializePartialAsString();
      const size_t key_size = WireFormat::FieldByteSize(key, *entry);
      std::string record = whole.substr(0, key_size);
      uint8_t head[16];
      uint8_t* end =
          io::EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(value->number()) << 3, head);
      end = io::EpsCopyOutputStream::UnsafeVarint(
          static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(last))), end);
      record.append(reinterpret_cast<const char*>(head), end - head);
      Unknown(r, msg)->AddLengthDelimited(f->number(), std::move(record));
      return ptr;
    }
  }
  NodeBase* const node = map->AllocNode();
  // An arena map never runs its nodes' destructors: strings with heap buffers are handed to the
  // arena's clean-ups.
  const auto own_string = [map](std::string* s) {
    if (map->arena() != nullptr) {
      map->arena()->AddCleanup(s, &cleanup::KVTx_arena_destruct_object<std::string>);
    }
  };
  switch (key->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    own_string(new (node->GetVoidKey()) std::string(er->GetString(*entry, key)));
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    *static_cast<bool*>(node->GetVoidKey()) = er->GetBool(*entry, key);
    break;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64: {
    const uint64_t v = key->cpp_type() == FieldDescriptor::CPPTYPE_INT64
                           ? static_cast<uint64_t>(er->GetInt64(*entry, key))
                           : er->GetUInt64(*entry, key);
    std::memcpy(node->GetVoidKey(), &v, 8);
    break;
  }
  default: {
    const uint32_t v = key->cpp_type() == FieldDescriptor::CPPTYPE_INT32
                           ? static_cast<uint32_t>(er->GetInt32(*entry, key))
                           : er->GetUInt32(*entry, key);
    std::memcpy(node->GetVoidKey(), &v, 4);
    break;
  }
  }
  void* const slot = map->GetVoidValue(node);
  switch (value->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    own_string(new (slot) std::string(er->GetString(*entry, value)));
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE: {
    const Message& source = er->GetMessage(*entry, value);
    const Message* const prototype = factory->GetPrototype(value->message_type());
    KVTx_MessageLite* const target = prototype->GetClassData()->PlacementNew(slot, map->arena());
    target->CheckTypeAndMergeFrom(source);
    break;
  }
  case FieldDescriptor::CPPTYPE_BOOL:
    *static_cast<bool*>(slot) = er->GetBool(*entry, value);
    break;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE: {
    const void* src = er->GetRawStorage(*entry, value);
    std::memcpy(slot, src, 8);
    break;
  }
  default: {
    const void* src = er->GetRawStorage(*entry, value);
    std::memcpy(slot, src, 4);
    break;
  }
  }
  map->InsertOrReplaceNodeDynamic(node);
  return ptr;
}

}  // namespace

bool IsPackableField(const FieldDescriptor* f) {
  return f->type() != FieldDescriptor::TYPE_STRING && f->type() != FieldDescriptor::TYPE_BYTES &&
         f->type() != FieldDescriptor::TYPE_MESSAGE && f->type() != FieldDescriptor::TYPE_GROUP;
}

void StoreScalarBits(const Reflection* r, Message* msg, const FieldDescriptor* f, uint64_t bits) {
  const bool add = f->is_repeated();
  switch (f->type()) {
  case FieldDescriptor::TYPE_DOUBLE: {
    double v;
    std::memcpy(&v, &bits, 8);
    add ? r->AddDouble(msg, f, v) : r->SetDouble(msg, f, v);
    return;
  }
  case FieldDescriptor::TYPE_FLOAT: {
    const uint32_t low = static_cast<uint32_t>(bits);
    float v;
    std::memcpy(&v, &low, 4);
    add ? r->AddFloat(msg, f, v) : r->SetFloat(msg, f, v);
    return;
  }
  case FieldDescriptor::TYPE_INT64:
  case FieldDescriptor::TYPE_SFIXED64:
    add ? r->AddInt64(msg, f, static_cast<int64_t>(bits))
        : r->SetInt64(msg, f, static_cast<int64_t>(bits));
    return;
  case FieldDescriptor::TYPE_SINT64: {
    const int64_t v = WireFormatLite::ZigZagDecode64(bits);
    add ? r->AddInt64(msg, f, v) : r->SetInt64(msg, f, v);
    return;
  }
  case FieldDescriptor::TYPE_UINT64:
  case FieldDescriptor::TYPE_FIXED64:
    add ? r->AddUInt64(msg, f, bits) : r->SetUInt64(msg, f, bits);
    return;
  case FieldDescriptor::TYPE_INT32:
  case FieldDescriptor::TYPE_SFIXED32:
    add ? r->AddInt32(msg, f, static_cast<int32_t>(bits))
        : r->SetInt32(msg, f, static_cast<int32_t>(bits));
    return;
  case FieldDescriptor::TYPE_SINT32: {
    const int32_t v = WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(bits));
    add ? r->AddInt32(msg, f, v) : r->SetInt32(msg, f, v);
    return;
  }
  case FieldDescriptor::TYPE_UINT32:
  case FieldDescriptor::TYPE_FIXED32:
    add ? r->AddUInt32(msg, f, static_cast<uint32_t>(bits))
        : r->SetUInt32(msg, f, static_cast<uint32_t>(bits));
    return;
  case FieldDescriptor::TYPE_BOOL:
    add ? r->AddBool(msg, f, bits != 0) : r->SetBool(msg, f, bits != 0);
    return;
  case FieldDescriptor::TYPE_ENUM:
    // A closed enum keeps an unknown number as an unknown varint, in input order.
    add ? r->AddEnumValue(msg, f, static_cast<int32_t>(bits))
        : r->SetEnumValue(msg, f, static_cast<int32_t>(bits));
    return;
  default:
    return;
  }
}

const char* WireFormat::_InternalParseAndMergeField(Message* msg, const char* ptr,
                                                    ParseContext* ctx, uint64_t tag,
                                                    const Reflection* r, const FieldDescriptor* f) {
  if (f == nullptr) return UnknownFieldParse(tag, Unknown(r, msg), ptr, ctx);
  const uint32_t wire_type = static_cast<uint32_t>(tag & 7);
  if (wire_type != ExpectedWireType(f->type())) {
    if (wire_type == kDelimited && f->is_repeated() && IsPackableField(f)) {
      return ParsePacked(r, msg, f, ptr, ctx);
    }
    // A mismatch is not an error: the bytes are kept as they came.
    return UnknownFieldParse(tag, Unknown(r, msg), ptr, ctx);
  }
  switch (f->type()) {
  case FieldDescriptor::TYPE_STRING:
  case FieldDescriptor::TYPE_BYTES: {
    const int size = ReadSize(&ptr);
    if (ptr == nullptr) return nullptr;
    std::string value;
    ptr = ctx->ReadString(ptr, size, &value);
    if (ptr == nullptr) return nullptr;
    if (f->requires_utf8_validation() && !UniLib::IsStructurallyValid(value)) return nullptr;
    f->is_repeated() ? r->KVTx_AddString(msg, f, std::move(value))
                     : r->SetString(msg, f, std::move(value));
    return ptr;
  }
  case FieldDescriptor::TYPE_MESSAGE:
    if (f->is_map()) return ParseMapEntry(r, msg, f, ptr, ctx);
    return ctx->ParseMessage(f->is_repeated() ? r->AddMessage(msg, f) : r->MutableMessage(msg, f),
                             ptr);
  case FieldDescriptor::TYPE_GROUP: {
    Message* const sub = f->is_repeated() ? r->AddMessage(msg, f) : r->MutableMessage(msg, f);
    return ctx->ParseGroup(sub, sub->GetTcParseTable(), ptr, static_cast<uint32_t>(tag));
  }
  default: {
    uint64_t bits;
    ptr = ReadScalar(f, ptr, &bits);
    if (ptr == nullptr) return nullptr;
    StoreScalarBits(r, msg, f, bits);
    return ptr;
  }
  }
}

const FieldDescriptor* FieldOrExtension(const Reflection* r, const Descriptor* type, int number,
                                        const void* extension_pool) {
  if (const FieldDescriptor* field = type->FindFieldByNumber(number)) return field;
  if (type->FindExtensionRangeContainingNumber(number) == nullptr) return nullptr;
  if (extension_pool != nullptr) {
    return static_cast<const DescriptorPool*>(extension_pool)->FindExtensionByNumber(type, number);
  }
  return r->FindKnownExtensionByNumber(number);
}

bool PlaceMessageSetItem(Message* msg, const Reflection* r, uint32_t type_id, std::string payload,
                         const void* extension_pool, void* extension_factory, int depth) {
  const FieldDescriptor* const extension =
      type_id <= static_cast<uint32_t>(FieldDescriptor::kMaxNumber)
          ? FieldOrExtension(r, msg->GetDescriptor(), static_cast<int>(type_id), extension_pool)
          : nullptr;
  if (extension == nullptr || extension->type() != FieldDescriptor::TYPE_MESSAGE) {
    Unknown(r, msg)->AddLengthDelimited(static_cast<int>(type_id), std::move(payload));
    return true;
  }
  auto* const factory = static_cast<MessageFactory*>(extension_factory);
  Message* const sub = extension->is_repeated() ? r->AddMessage(msg, extension, factory)
                                                : r->MutableMessage(msg, extension, factory);
  if (depth <= 0) return false;
  const char* ptr;
  ParseContext ctx(depth - 1, false, &ptr, std::string_view(payload));
  ctx.set_extension_lookup(extension_pool, extension_factory);
  ptr = sub->_InternalParse(ptr, &ctx);
  return ptr != nullptr && ctx.EndedAtLimit();
}

namespace {

// One MessageSet item after its start tag, up to its end tag: its message goes to the extension
// its type id names, or is kept as an unknown length-delimited record numbered with the type id,
// whichever came first.
const char* ParseElement(Message* msg, const Reflection* r, const char* ptr, ParseContext* ctx) {
  uint32_t type_id = 0;
  std::string payload;
  bool has_payload = false;
  while (!ctx->Done(&ptr)) {
    uint32_t tag;
    ptr = ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    if (tag == 0 || (tag & 7) == kEndGroup) {
      ctx->SetLastTag(tag);
      break;
    }
    if (tag == WireFormatLite::kMessageSetTypeIdTag) {
      uint64_t id;
      ptr = VarintParse(ptr, &id);
      if (ptr == nullptr || static_cast<uint32_t>(id) == 0) return nullptr;
      if (type_id == 0) type_id = static_cast<uint32_t>(id);
      continue;
    }
    if (tag == WireFormatLite::kMessageSetMessageTag && !has_payload) {
      const int size = ReadSize(&ptr);
      if (ptr == nullptr) return nullptr;
      ptr = ctx->ReadString(ptr, size, &payload);
      if (ptr == nullptr) return nullptr;
      has_payload = true;
      continue;
    }
    // Later messages and any other field are read and dropped.
    ptr = UnknownFieldParse(tag, static_cast<std::string*>(nullptr), ptr, ctx);
    if (ptr == nullptr) return nullptr;
  }
  if (has_payload && type_id != 0 &&
      !PlaceMessageSetItem(msg, r, type_id, std::move(payload), ctx->extension_pool(),
                           ctx->extension_factory(), ctx->depth_budget())) {
    return nullptr;
  }
  return ptr;
}

// Marks the context when a required field is missing; the caller turns the mark into its
// verdict.
void CheckRequiredFields(const Message& msg, const Descriptor* type, const Reflection* r,
                         ParseContext* ctx) {
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (field->is_required() && !r->HasField(msg, field)) {
      ctx->SetMissingRequired();
      return;
    }
  }
}

}  // namespace

const char* WireFormat::ParseMessageSet(Message* msg, const char* ptr, ParseContext* ctx) {
  const Reflection* const r = msg->GetReflection();
  while (!ctx->Done(&ptr)) {
    uint32_t tag;
    ptr = ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    if (tag == 0 || (tag & 7) == kEndGroup) {
      ctx->SetLastTag(tag);
      break;
    }
    if (tag == WireFormatLite::kMessageSetItemStartTag) {
      const bool within_depth = ctx->EnterGroup();
      if (within_depth) ptr = ParseElement(msg, r, ptr, ctx);
      ctx->LeaveGroup();
      if (!within_depth) return nullptr;
      if (ptr == nullptr ||
          ctx->TakeEndTagMinusOne() != WireFormatLite::kMessageSetItemEndTag - 1) {
        return nullptr;
      }
      continue;
    }
    ptr = UnknownFieldParse(tag, Unknown(r, msg), ptr, ctx);
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

const char* WireFormat::_InternalParse(Message* msg, const char* ptr, ParseContext* ctx) {
  const Descriptor* const type = msg->GetDescriptor();
  const Reflection* const r = msg->GetReflection();
  if (type->options().message_set_wire_format()) {
    ptr = ParseMessageSet(msg, ptr, ctx);
  } else {
    while (!ctx->Done(&ptr)) {
      uint32_t tag;
      ptr = ReadTag(ptr, &tag);
      if (ptr == nullptr) return nullptr;
      if (tag == 0 || (tag & 7) == kEndGroup) {
        ctx->SetLastTag(tag);
        break;
      }
      ptr = _InternalParseAndMergeField(
          msg, ptr, ctx, tag, r,
          FieldOrExtension(r, type, static_cast<int>(tag >> 3), ctx->extension_pool()));
      if (ptr == nullptr) return nullptr;
    }
  }
  if (ptr != nullptr && ctx->check_required()) CheckRequiredFields(*msg, type, r, ctx);
  return ptr;
}

bool WireFormat::MergeFieldFromString(Message* message, std::string_view bytes, int depth) {
  const char* ptr;
  ParseContext ctx(depth, false, &ptr, bytes);
  ptr = _InternalParse(message, ptr, &ctx);
  return ptr != nullptr && ctx.EndedAtLimit();
}

// ---------------------------------------------------------------------------------------------
// The table handlers of the descriptor-driven runtime

const char* TcParser::ReflectionParseLoop(KVTX_TC_PARAM_DECL) {
  (void)data;
  (void)table;
  (void)hasbits;
  return WireFormat::_InternalParse(static_cast<Message*>(msg), ptr, ctx);
}

const char* TcParser::MessageSetWireFormatParseLoop(KVTX_TC_PARAM_DECL) {
  (void)data;
  (void)table;
  (void)hasbits;
  return WireFormat::ParseMessageSet(static_cast<Message*>(msg), ptr, ctx);
}

const char* TcParser::ReflectionFallback(KVTX_TC_PARAM_DECL) {
  if (KVTX_PREDICT_FALSE(ptr == nullptr)) {
    // Asked for its unknown-field operations: those of the full fallback.
    return GenericFallback(msg, ptr, ctx, data, table, hasbits);
  }
  SyncHasbits(msg, hasbits, table);
  const uint32_t tag = data.tag();
  if ((tag & 7) == kEndGroup || tag == 0) {
    ctx->SetLastTag(tag);
    return ptr;
  }
  Message* const message = static_cast<Message*>(msg);
  const Reflection* const r = message->GetReflection();
  return WireFormat::_InternalParseAndMergeField(message, ptr, ctx, tag, r,
                                                 FieldOrExtension(r, message->GetDescriptor(),
                                                                  static_cast<int>(tag >> 3),
                                                                  ctx->extension_pool()));
}

namespace {

const FullRuntimeHandlers kFullHandlers = {
    &TcParser::MessageSetWireFormatParseLoop,
    &TcParser::ReflectionParseLoop,
    &TcParser::GenericFallback,
    &TcParser::ReflectionFallback,
};

}  // namespace

void InstallFullRuntimeHandlersOnce() {
  InstallFullRuntimeHandlers(&kFullHandlers);
}

}  // namespace KVTx_proto2::internal

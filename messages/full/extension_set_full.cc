// The extension set's operations that need descriptors, factories or full messages: listing for
// reflection, message extensions by descriptor, the pool-backed finder and the parse of full
// messages (unknown fields into an UnknownFieldSet), space accounting, and the holder of lazily
// parsed message extensions that the lite set creates through its hook.

#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/check_failure.h"
#include "messages/descriptor.schema.h"
#include "messages/extension_set.h"
#include "messages/extension_set_inl.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/full/unknown_field_set.h"
#include "messages/io/coded_stream.h"
#include "messages/lazy_field.h"
#include "messages/parse_context.h"
#include "messages/port.h"
#include "messages/wire_format_lite.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace KVTx_proto2::internal {
namespace {

using Extension = ExtensionSet::Extension;
using WFL = WireFormatLite;
using MessageHandler = GenericTypeHandler<KVTx_MessageLite>;

// Clearing leaves the record in the set, so finding a number there does not mean the extension is
// present. A repeated record counts once it has an element, whatever is_cleared says; a singular
// one counts while the flag is false.
bool IsPresent(const Extension& ext) {
  return ext.is_repeated ? ext.GetSize() > 0 : !ext.is_cleared;
}

UnknownFieldSet* Unknown(InternalMetadata* metadata) {
  return metadata->mutable_unknown_fields<UnknownFieldSet>();
}

// Handed out as a function pointer for enum numbers that an extension's enum rejects. The value
// stays 64 bits wide, so a rejected -1 is kept with all its sign bits.
void AddUnknownVarintFull(InternalMetadata* metadata, int number, uint64_t value) {
  Unknown(metadata)->AddVarint(number, value);
}

const KVTx_MessageLite& PrototypeOf(const FieldDescriptor* descriptor, MessageFactory* factory) {
  const Message* const prototype = factory->GetPrototype(descriptor->message_type());
  KVTX_PROTO_CHECK(prototype != nullptr, "the factory has no prototype of the extension's type");
  return *prototype;
}

// Nothing in the program turns it on: message extensions merged from a message stay parsed.
bool lazy_fields_after_merge = false;

// Puts a LazyField behind the set's virtual interface. The holder stores no arena: operations that
// may parse or allocate are given it by the caller, and it has to be the arena the holder was made
// on, or null for a heap holder.
class LazyMessageExtensionImpl final : public ExtensionSet::LazyMessageExtension {
 public:
  LazyMessageExtensionImpl() = default;
  LazyMessageExtensionImpl(Arena* arena, const LazyField& other, Arena* other_arena)
      : field_(arena, other, other_arena) {}
  // Only heap holders are deleted; they own their message and cord.
  ~LazyMessageExtensionImpl() override { field_.Destroy(); }

  // On an arena the holder is never destroyed: what its field holds lives with the arena.
  template <typename... Args>
  static LazyMessageExtensionImpl* New(Arena* arena, Args&&... args) {
    // A null arena means the heap, where the holder's owner has to delete it; the virtual
    // destructor then lets the field free what it holds.
    if (arena == nullptr) return new LazyMessageExtensionImpl(std::forward<Args>(args)...);
    return ::new (arena->Allocate(sizeof(LazyMessageExtensionImpl)))
        LazyMessageExtensionImpl(std::forward<Args>(args)...);
  }

  LazyMessageExtension* Clone(Arena* arena, const LazyMessageExtension& other,
                              Arena* other_arena) const override {
    // The arena is passed twice: New places the holder with the first and forwards the second to
    // the constructor for the copied field, so both land in the same place. This object's own
    // field is not read; other must be of this same class for the cast to hold.
    return New(arena, arena, static_cast<const LazyMessageExtensionImpl&>(other).field_,
               other_arena);
  }
  const KVTx_MessageLite& GetMessage(const KVTx_MessageLite& prototype,
                                     Arena* arena) const override {
    return field_.GetByPrototype(prototype, arena);
  }
  const KVTx_MessageLite& GetMessageIgnoreUnparsed(const KVTx_MessageLite& prototype,
                                                   Arena* arena) const override {
    return field_.GetIgnoreUnparsedByPrototype(prototype, arena);
  }
  KVTx_MessageLite* MutableMessage(const KVTx_MessageLite& prototype, Arena* arena) override {
    return field_.MutableByPrototype(prototype, arena);
  }
  void SetAllocatedMessage(KVTx_MessageLite* message, Arena* arena) override {
    field_.SetAllocated(message, arena);
  }
  void UnsafeArenaSetAllocatedMessage(KVTx_MessageLite* message, Arena* arena) override {
    field_.UnsafeArenaSetAllocated(message, arena);
  }
  KVTx_MessageLite* ReleaseMessage(const KVTx_MessageLite& prototype, Arena* arena) override {
    return field_.ReleaseByPrototype(prototype, arena);
  }
  KVTx_MessageLite* UnsafeArenaReleaseMessage(const KVTx_MessageLite& prototype,
                                              Arena* arena) override {
    return field_.UnsafeArenaReleaseByPrototype(prototype, arena);
  }
  bool HasUnparsed() const override {
    return field_.GetLogicalState() == LazyField::LogicalState::kUnparsedOnly;
  }
  bool IsInitialized(const KVTx_MessageLite* prototype, Arena* arena) const override {
    return field_.IsInitialized(prototype, arena);
  }
  bool IsEagerSerializeSafe(const KVTx_MessageLite* prototype, Arena* arena) const override {
    return field_.IsEagerSerializeSafe(prototype, arena);
  }
  size_t ByteSizeLong() const override { return field_.ByteSizeLong(); }
  size_t SpaceUsedLong() const override {
    // sizeof(*this) already covers field_, so the field adds only what it holds elsewhere; its
    // full size would count it twice.
    return sizeof(*this) + field_.SpaceUsedExcludingSelfLong();
  }
  int UnparsedSizeOrMessage() const override {
    // The field answers with a message or with a byte count. A message gives its cached size,
    // which is right only if the size was computed after the last change; unparsed bytes simply
    // give their length.
    const LazyField::SizeOrMessage size = field_.UnparsedSizeOrMessage();
    return static_cast<int>(size.message != nullptr ? size.message->GetCachedSize() : size.size);
  }
  void MergeFrom(const KVTx_MessageLite* prototype, const LazyMessageExtension& other, Arena* arena,
                 Arena* other_arena) override {
    field_.MergeFrom(prototype, static_cast<const LazyMessageExtensionImpl&>(other).field_, arena,
                     other_arena);
  }
  void MergeFromMessage(const KVTx_MessageLite& message, Arena* arena) override {
    // A cleared holder may take the message's bytes and stay unparsed.
    field_.MergeFromMessage(message, arena, LazyField::MergeFromDestination::kPayload);
  }
  void Clear() override { field_.Clear(); }
  const char* _InternalParse(const KVTx_MessageLite& prototype, Arena* arena, const char* ptr,
                             ParseContext* ctx) override {
    return field_._InternalParse(prototype, arena, ptr, ctx);
  }
  uint8_t* WriteMessageToArray(const KVTx_MessageLite* prototype, int number, uint8_t* target,
                               io::EpsCopyOutputStream* stream) const override {
    return field_.InternalWrite(prototype, number, target, stream);
  }

 private:
  LazyField field_;
};

}  // namespace

// Pins the holder at 24 bytes, the vtable pointer and the LazyField: 8 and 16 where pointers take
// 8. A new member or a larger LazyField stops the build here instead of silently growing each lazy
// extension.
static_assert(sizeof(LazyMessageExtensionImpl) == 24);

// Null is the ordinary answer while the flag is off, and a caller of the hook has to take it as
// "no holder". With the flag on, New gets no further arguments and builds an empty holder.
ExtensionSet::LazyMessageExtension* MaybeCreateLazyExtensionImpl(Arena* arena) {
  if (!lazy_fields_after_merge) return nullptr;
  return LazyMessageExtensionImpl::New(arena);
}

// The holder class is local to this file, so the lite set reaches it through this pointer, and
// only after this function has run.
void InitializeLazyExtensionSet() {
  ExtensionSet::maybe_create_lazy_extension_ = &MaybeCreateLazyExtensionImpl;
}

// ---------------------------------------------------------------------------------------------
// Finding extensions

bool ValidateEnumUsingDescriptor(const void* arg, int number) {
  // arg must be the EnumDescriptor that Find stores as validity_arg, since the cast checks
  // nothing. For an enum declaring 0, 1 and -2, the number -2 passes and 9 fails.
  return static_cast<const EnumDescriptor*>(arg)->FindValueByNumber(number) != nullptr;
}

// Returns false and leaves output untouched when the pool has no such extension. On success,
// fields that do not apply are not reset: the enum check is written only for enums, message_info
// only for messages. A caller should therefore start from a fresh ExtensionInfo.
bool DescriptorPoolExtensionFinder::Find(int number, ExtensionInfo* output) {
  const FieldDescriptor* const extension = pool_->FindExtensionByNumber(containing_type_, number);
  if (extension == nullptr) return false;
  output->number = number;
  output->type = static_cast<uint8_t>(extension->type());
  output->is_repeated = extension->is_repeated();
  output->is_packed = extension->is_packed();
  output->descriptor = extension;
  if (extension->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    output->enum_validity_check.validity_func = &ValidateEnumUsingDescriptor;
    output->enum_validity_check.validity_arg = extension->enum_type();
  } else if (extension->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    const Message* const prototype = factory_->GetPrototype(extension->message_type());
    output->message_info.prototype = prototype;
    // This has to come before the parse table is fetched through the prototype. The message names
    // the extension, which the factory's null result would not reveal.
    if (prototype == nullptr) {
      FatalCheckFailure(__FILE_NAME__, __LINE__, "output->message_info.prototype != nullptr",
                        KVTx_corex::StrCat("Extension factory's GetPrototype() returned nullptr; "
                                           "extension: ",
                                           extension->full_name()));
    }
    output->message_info.parse_table = prototype->GetTcParseTable();
    // has_lazy() separates three cases: a written true gives kLazy, a written false gives kEager,
    // and an option left out keeps the value ExtensionInfo started with.
    if (extension->options().has_lazy()) {
      output->is_lazy = extension->options().lazy() ? kLazy : kEager;
    }
  }
  return true;
}

// False covers both an unknown number and a known extension whose wire type does not fit, so
// callers treat the two alike. was_packed_on_wire is not set when the lookup itself fails; read it
// only after a true result.
bool ExtensionSet::FindExtension(int wire_type, uint32_t number, const Message* extendee,
                                 const ParseContext* ctx, ExtensionInfo* info,
                                 bool* was_packed_on_wire) {
  const int field_number = static_cast<int>(number);
  // Without a pool in the context, the extensions registered by generated code are searched. With
  // one, only that pool is asked, and if no factory came with it the generated factory supplies
  // the prototypes.
  if (ctx->extension_pool() == nullptr) {
    if (!GeneratedExtensionFinder(extendee).Find(field_number, info)) return false;
  } else {
    auto* factory = static_cast<MessageFactory*>(ctx->extension_factory());
    DescriptorPoolExtensionFinder finder(static_cast<const DescriptorPool*>(ctx->extension_pool()),
                                         factory != nullptr ? factory
                                                            : MessageFactory::generated_factory(),
                                         extendee->GetDescriptor());
    if (!finder.Find(field_number, info)) return false;
  }
  return ExtensionAcceptsWireType(*info, wire_type, was_packed_on_wire);
}

// ---------------------------------------------------------------------------------------------
// Parsing into a full message

const char* ExtensionSet::ParseField(uint64_t tag, const char* ptr, const Message* extendee,
                                     InternalMetadata* metadata, ParseContext* ctx) {
  // The number sits above three bits of wire type. The bytes a0 06 decode to tag 800: 800 >> 3 is
  // extension 100 and 800 & 7 is wire type 0, a varint.
  const uint32_t number = static_cast<uint32_t>(tag >> 3);
  ExtensionInfo info;
  bool was_packed_on_wire;
  // What finds no match goes into the unknown fields under its own tag, so it is kept rather than
  // dropped.
  if (!FindExtension(static_cast<int>(tag & 7), number, extendee, ctx, &info,
                     &was_packed_on_wire)) {
    return UnknownFieldParse(tag, Unknown(metadata), ptr, ctx);
  }
  // A singular message may be kept lazily, so it has a path of its own. Groups have a different
  // type value and, like repeated messages, go on to the general parser.
  if (info.type == WFL::TYPE_MESSAGE && !info.is_repeated) {
    return ParseMessageFieldMaybeLazilyImpl(static_cast<int>(number), info, kRegularExtension, ptr,
                                            ctx);
  }
  return ParseFieldWithExtensionInfo(static_cast<int>(number), was_packed_on_wire, info, metadata,
                                     ptr, ctx, AddUnknownVarintFull);
}

// The message in an item is length-delimited, so the lookup demands that wire type, with the type
// id serving as extension number. The packed flag means nothing for a message and is dropped.
bool ExtensionSet::FindItemExtension(const Message* extendee, uint32_t type_id,
                                     const ParseContext* ctx, ExtensionInfo* info) {
  bool packed;
  return FindExtension(WFL::WIRETYPE_LENGTH_DELIMITED, type_id, extendee, ctx, info, &packed);
}

// The type id becomes the field number and the payload is the bare message, without the item's
// group tags: type id 2000 around the bytes 08 03 leaves field 2000 holding those two bytes.
void ExtensionSet::KeepUnknownItem(const Message* /*extendee*/, uint32_t type_id,
                                   std::string payload, InternalMetadata* metadata) {
  // Written back as an item: a full message writes its length-delimited unknown fields so.
  Unknown(metadata)->AddLengthDelimited(static_cast<int>(type_id), std::move(payload));
}

ExtensionSet::AddUnknownVarint ExtensionSet::UnknownVarintWriter(const Message* /*extendee*/) {
  return AddUnknownVarintFull;
}

const char* ExtensionSet::ParseMessageSetItem(const char* ptr, const Message* extendee,
                                              InternalMetadata* metadata, ParseContext* ctx) {
  return ParseMessageSetItemTmpl(ptr, extendee, metadata, ctx);
}

// ---------------------------------------------------------------------------------------------
// Listing and message extensions by descriptor

void ExtensionSet::AppendToList(const Descriptor* extendee, const DescriptorPool* pool,
                                std::vector<const FieldDescriptor*>* output) const {
  // The list can receive null entries: a record set without a descriptor is looked up in the pool,
  // and the result is appended even if the pool does not know the number.
  ForEach([&](int number, const Extension& ext) {
    if (!IsPresent(ext)) return;
    output->push_back(ext.descriptor != nullptr ? ext.descriptor
                                                : pool->FindExtensionByNumber(extendee, number));
  });
}

void ExtensionSet::AppendToList(const Descriptor* /*extendee*/, const DescriptorPool* /*pool*/,
                                std::vector<int>* output) const {
  output->reserve(output->size() + (is_large() ? map_.large->size() : flat_size_));
  ForEach([output](int number, const Extension& ext) {
    if (IsPresent(ext)) output->push_back(number);
  });
}

const KVTx_MessageLite& ExtensionSet::GetMessage(int number, const Descriptor* message_type,
                                                 MessageFactory* factory) const {
  const Extension* const ext = FindOrNull(number);
  // An absent and a cleared extension both read as the factory's prototype, so the result may
  // belong to the factory rather than to the set.
  if (ext == nullptr || ext->is_cleared) return *factory->GetPrototype(message_type);
  if (ext->is_lazy) {
    return ext->lazymessage_value->GetMessage(*factory->GetPrototype(message_type), arena_);
  }
  return *ext->message_value;
}

KVTx_MessageLite* ExtensionSet::MutableMessage(const FieldDescriptor* descriptor,
                                               MessageFactory* factory) {
  const Extension* const ext = FindOrNull(descriptor->number());
  // An existing record needs the prototype only while its message may be unparsed.
  if (ext != nullptr && !ext->is_lazy) {
    // The held message serves as its own prototype, which spares a call to the factory. A cleared
    // record comes this way too, as it still has its message.
    return MutableMessage(descriptor->number(), static_cast<uint8_t>(descriptor->type()),
                          *ext->message_value, descriptor);
  }
  return MutableMessage(descriptor->number(), static_cast<uint8_t>(descriptor->type()),
                        PrototypeOf(descriptor, factory), descriptor);
}

KVTx_MessageLite* ExtensionSet::ReleaseMessage(const FieldDescriptor* descriptor,
                                               MessageFactory* factory) {
  const Extension* const ext = FindOrNull(descriptor->number());
  // With no record there is nothing to release and the factory is not asked. Otherwise the caller
  // owns the result; from a set on an arena it is a heap copy, not the held pointer.
  if (ext == nullptr) return nullptr;
  return ReleaseMessage(descriptor->number(),
                        ext->is_lazy ? PrototypeOf(descriptor, factory) : *ext->message_value);
}

KVTx_MessageLite* ExtensionSet::UnsafeArenaReleaseMessage(const FieldDescriptor* descriptor,
                                                          MessageFactory* factory) {
  const Extension* const ext = FindOrNull(descriptor->number());
  // Picks the prototype as ReleaseMessage does, but the held pointer itself comes back without a
  // copy. If the set is on an arena, the message still belongs to that arena and must not be
  // deleted.
  if (ext == nullptr) return nullptr;
  return UnsafeArenaReleaseMessage(
      descriptor->number(), ext->is_lazy ? PrototypeOf(descriptor, factory) : *ext->message_value);
}

ExtensionSet::Extension*
ExtensionSet::MaybeNewRepeatedExtension(const FieldDescriptor* descriptor) {
  Extension* ext;
  // True means the record was just made, so its type, flags and container must be filled in before
  // it is used. An existing record is returned as it stands and must already be a repeated message
  // extension.
  if (MaybeNewExtension(descriptor->number(), descriptor, &ext)) {
    ext->type = static_cast<uint8_t>(descriptor->type());
    ext->is_repeated = true;
    ext->is_pointer = true;
    ext->repeated_message_value =
        extension_internal::NewContainer<RepeatedPtrField<KVTx_MessageLite>>(arena_);
  }
  return ext;
}

KVTx_MessageLite* ExtensionSet::AddMessage(const FieldDescriptor* descriptor,
                                           MessageFactory* factory) {
  RepeatedPtrFieldBase& base =
      MaybeNewRepeatedExtension(descriptor)->repeated_message_value->base();
  // The elements' own type serves as prototype, so that a factory is asked only for the first.
  const KVTx_MessageLite* const first = base.size() > 0 ? &base.Get<MessageHandler>(0) : nullptr;
  // The callable makes a new element. A cleared element still in the container is handed back
  // instead, and then neither prototype nor factory is needed.
  return base.AddWithFactory<MessageHandler>([&base, first, descriptor, factory] {
    const KVTx_MessageLite* prototype =
        first != nullptr ? first : factory->GetPrototype(descriptor->message_type());
    KVTX_PROTO_CHECK(prototype != nullptr, "");
    // The element is created on the container's arena, so the two share one lifetime.
    return static_cast<void*>(prototype->New(base.GetArena()));
  });
}

void ExtensionSet::AddAllocatedMessage(const FieldDescriptor* descriptor,
                                       KVTx_MessageLite* new_entry) {
  // Ownership passes to the container, which compares arenas. The pointer found in the set
  // afterwards need not be new_entry: a message of another arena is replaced by a copy.
  MaybeNewRepeatedExtension(descriptor)->repeated_message_value->AddAllocated(new_entry);
}

void ExtensionSet::UnsafeArenaAddAllocatedMessage(const FieldDescriptor* descriptor,
                                                  KVTx_MessageLite* new_entry) {
  // The pointer is stored as it is, with no look at arenas. The caller must ensure the message
  // lives on the set's arena, or on the heap if the set has none.
  MaybeNewRepeatedExtension(descriptor)->repeated_message_value->UnsafeArenaAddAllocated(new_entry);
}

// ---------------------------------------------------------------------------------------------
// Space and MessageSet output

size_t ExtensionSet::SpaceUsedExcludingSelfLong() const {
  // A flat set pays for its whole capacity, empty slots included; the map is counted by its
  // entries, without its own overhead. The Extension lies inside KeyValue, so each one adds only
  // what it owns outside itself.
  size_t total = sizeof(KeyValue) * (is_large() ? map_.large->size() : flat_capacity_);
  ForEach([&total](int, const Extension& ext) { total += ext.SpaceUsedExcludingSelfLong(); });
  return total;
}

size_t ExtensionSet::Extension::SpaceUsedExcludingSelfLong() const {
  if (!is_repeated) {
    // Numbers, bools and enums are stored in the record, which the caller has counted, so they add
    // 0. A string or message is a separate object and adds its own size as well.
    switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_MESSAGE:
      if (is_lazy) return lazymessage_value->SpaceUsedLong();
      return static_cast<const Message*>(message_value)->SpaceUsedLong();
    case WFL::CPPTYPE_STRING:
      return sizeof(std::string) + StringSpaceUsedExcludingSelfLong(*string_value);
    default:
      return 0;
    }
  }
  switch (CppTypeOf(type)) {
  case WFL::CPPTYPE_STRING:
    return sizeof(RepeatedPtrField<std::string>) +
           repeated_string_value->SpaceUsedExcludingSelfLong();
  case WFL::CPPTYPE_MESSAGE:
    // Elements are full messages: each counts what it owns.
    return sizeof(RepeatedPtrField<KVTx_MessageLite>) +
           repeated_message_value->base().SpaceUsedExcludingSelfLong<MessageHandler>();
  // Repeated numbers are grouped by element width, which is what the byte count depends on: eight
  // bytes here, one for bool, and four for the rest, such as int32, float and enum.
  case WFL::CPPTYPE_INT64:
  case WFL::CPPTYPE_UINT64:
  case WFL::CPPTYPE_DOUBLE:
    return sizeof(RepeatedField<int64_t>) + repeated_int64_t_value->SpaceUsedExcludingSelfLong();
  case WFL::CPPTYPE_BOOL:
    return sizeof(RepeatedField<bool>) + repeated_bool_value->SpaceUsedExcludingSelfLong();
  default:
    return sizeof(RepeatedField<int32_t>) + repeated_int32_t_value->SpaceUsedExcludingSelfLong();
  }
}

uint8_t* ExtensionSet::SerializeMessageSetWithCachedSizesToArray(const KVTx_MessageLite* extendee,
                                                                 uint8_t* target) const {
  // target needs room for MessageSetByteSize() bytes, the bound given to the stream. The return
  // value points just past the last byte written.
  io::EpsCopyOutputStream stream(target, static_cast<int>(MessageSetByteSize()),
                                 io::CodedOutputStream::IsDefaultSerializationDeterministic());
  return InternalSerializeMessageSetWithCachedSizesToArray(extendee, target, &stream);
}

}  // namespace KVTx_proto2::internal

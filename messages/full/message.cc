/*
 * Implements the shared behavior of full messages. Merging and copying use the class's own routine
 * when both sides have the same class data and reflection otherwise; the static Impl functions do
 * whole-message work through the lite base type. Messages without fields get routines that deal
 * only with unknown fields. The layout code decodes a table of offset words into offsets and
 * flags, which the reflection code uses to reach split storage, copied on first write. Unknown
 * fields live in a container behind a tagged pointer.
 */
#include "messages/full/message.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/generated_message_reflection.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/generated_message_support.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace KVTx_proto2 {

// ---------------------------------------------------------------------------------------------
// Metadata

Metadata Message::GetMetadata() const {
  return GetMetadataImpl(*reinterpret_cast<const internal::ClassDataFull*>(GetClassData()));
}

// Returns the descriptor and reflection, having them assigned first when the type has a descriptor
// table. Without a table they are read as they stand, so they must already be set. The read
// follows the once-call, which also makes values written by another thread visible here.
Metadata Message::GetMetadataImpl(const internal::ClassDataFull& data) {
  const internal::DescriptorTable* const table = data.descriptor_table;
  if (table != nullptr) {
    if (data.get_metadata_tracker != nullptr) data.get_metadata_tracker();
    // The same once-flag as every other assignment path, so the class data is written once.
    KVTx_corex::call_once(*table->once,
                          [table] { internal::AssignDescriptorsOnceInnerCall(table); });
  }
  return {data.descriptor, data.reflection};
}

KVTx_corex::string_view Message::GetTypeNameImpl(const internal::ClassData* data) {
  return GetMetadataImpl(*reinterpret_cast<const internal::ClassDataFull*>(data))
      .descriptor->full_name();
}

const internal::TcParseTableBase* Message::GetTcParseTableImpl(const KVTx_MessageLite& msg) {
  const internal::ClassData* const data = msg.GetClassData();
  if (KVTX_PREDICT_TRUE(data->parse_table != nullptr)) return data->parse_table;
  // Types made at run time carry their reflection from the start: every sub-message parse asks
  // here, so the metadata lookup is skipped when it can be.
  const Reflection* reflection = reinterpret_cast<const internal::ClassDataFull*>(data)->reflection;
  if (reflection == nullptr) reflection = static_cast<const Message&>(msg).GetReflection();
  return reflection->GetTcParseTable();
}

namespace {

std::string InitializationErrorStringImpl(const KVTx_MessageLite& msg) {
  return static_cast<const Message&>(msg).InitializationErrorString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Whole-message operations

void Message::MergeFrom(const Message& from) {
  const internal::ClassData* const data = GetClassData();
  // The same class data means the same concrete class, so its merge routine may treat both
  // arguments as that class. Different or null class data leaves the merge to reflection.
  if (data != nullptr && data == from.GetClassData()) {
    data->merge_impl(*this, from);
  } else {
    internal::ReflectionOps::Merge(from, this);
  }
}

void Message::CopyFrom(const Message& from) {
  // Clearing below would wipe the source as well if both were one object.
  if (&from == this) return;
  const internal::ClassData* const data = GetClassData();
  if (data != nullptr && data == from.GetClassData()) {
    Clear();
    data->merge_impl(*this, from);
    return;
  }
  const Descriptor* const descriptor = GetDescriptor();
  // Types are compared by descriptor address, so two types of the same name from different pools
  // do not match. The report prints both addresses because the names may be equal.
  if (from.GetDescriptor() != descriptor) {
    internal::FatalCheckFailure(
        __FILE_NAME__, __LINE__, "from.GetDescriptor() == descriptor",
        KVTx_corex::StrCat(
            "(0x", KVTx_corex::Hex(reinterpret_cast<uintptr_t>(from.GetDescriptor())), " vs. 0x",
            KVTx_corex::Hex(reinterpret_cast<uintptr_t>(descriptor)),
            "): Tried to copy from a message with a different type. to: ", descriptor->full_name(),
            ", from: ", from.GetDescriptor()->full_name()));
  }
  internal::ReflectionOps::Copy(from, this);
}

void Message::CheckInitialized() const {
  if (IsInitialized()) return;
  internal::FatalCheckFailure(
      __FILE_NAME__, __LINE__, "IsInitialized()",
      KVTx_corex::StrCat("Message of type \"", GetDescriptor()->full_name(),
                         "\" is missing required fields: ", InitializationErrorString()));
}

void Message::Clear() {
  internal::ReflectionOps::Clear(this);
}

size_t Message::ByteSizeLong() const {
  return ByteSizeLongImpl(*this);
}

uint8_t* Message::_InternalSerialize(uint8_t* target, io::EpsCopyOutputStream* stream) const {
  return _InternalSerializeImpl(*this, target, stream);
}

void Message::MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from) {
  internal::ReflectionOps::Merge(static_cast<const Message&>(from), static_cast<Message*>(&to));
}

void Message::ClearImpl(KVTx_MessageLite& msg) {
  internal::ReflectionOps::Clear(static_cast<Message*>(&msg));
}

bool Message::IsInitializedImpl(const KVTx_MessageLite& msg) {
  return internal::ReflectionOps::IsInitialized(static_cast<const Message&>(msg));
}

// Measures the message through reflection and stores the size, so that serialization can write a
// length prefix without measuring again. After a change the size must be computed afresh before
// the message is written.
size_t Message::ByteSizeLongImpl(const KVTx_MessageLite& msg) {
  const Message& message = static_cast<const Message&>(msg);
  const size_t size = internal::WireFormat::ByteSize(message);
  // The cached-size word the class data names; a shared default (size and word zero) is never
  // written.
  const auto* const cached = reinterpret_cast<const internal::CachedSize*>(
      reinterpret_cast<const char*>(&message) + message.GetClassData()->cached_size_at);
  cached->Set(internal::ToCachedSize(size));
  return size;
}

uint8_t* Message::_InternalSerializeImpl(const KVTx_MessageLite& msg, uint8_t* target,
                                         io::EpsCopyOutputStream* stream) {
  return internal::WireFormat::_InternalSerialize(static_cast<const Message&>(msg), target, stream);
}

void Message::DiscardUnknownFields() {
  internal::ReflectionOps::DiscardUnknownFields(this);
}

void Message::FindInitializationErrors(std::vector<std::string>* errors) const {
  // The caller's list may already hold errors, so growth is measured from here. If nothing was
  // added and the message is still not initialized, a general message is appended so that the
  // failure does not go unreported.
  const size_t before = errors->size();
  internal::ReflectionOps::FindInitializationErrors(*this, "", errors);
  if (errors->size() == before && !IsInitialized()) {
    errors->push_back(
        "Failed to find error, but the message is not initialized.  The message probably "
        "contains a proto1 message that contains a 'weak' submessage that contains a missing "
        "required field somewhere.  Try calling FindInitializationError() instead if you have a "
        "proto1 object.");
  }
}

std::string Message::InitializationErrorString() const {
  std::vector<std::string> errors;
  FindInitializationErrors(&errors);
  std::string out;
  for (const std::string& error : errors) {
    // Two errors "a" and "b.c" give "a, b.c"; with no errors the result is an empty string.
    if (!out.empty()) out += ", ";
    out += error;
  }
  return out;
}

namespace {

// Debug text is the text format's; space is counted through reflection.
std::string DebugStringImpl(const KVTx_MessageLite& msg) {
  return static_cast<const Message&>(msg).DebugString();
}

size_t SpaceUsedLongImpl(const KVTx_MessageLite& msg) {
  const Message& message = static_cast<const Message&>(msg);
  return message.GetReflection()->SpaceUsedLong(message);
}

}  // namespace

// Filled by position, so the order must follow the struct. The two entries that return std::string
// have the same signature and would still compile if exchanged.
const internal::DescriptorMethods Message::kDescriptorMethods = {
    &Message::GetTypeNameImpl, &InitializationErrorStringImpl, &Message::GetTcParseTableImpl,
    &SpaceUsedLongImpl, &DebugStringImpl};

// ---------------------------------------------------------------------------------------------
// Unknown-field sizes

size_t Message::ComputeUnknownFieldsSize(size_t total, const internal::CachedSize* cached) const {
  // The total passed in covers what was measured so far: 12 with 5 bytes of unknown fields caches
  // and returns 17.
  total += internal::WireFormat::ComputeUnknownFieldsSize(
      _internal_metadata_.unknown_fields<UnknownFieldSet>(UnknownFieldSet::default_instance()));
  cached->Set(static_cast<int>(total));
  return total;
}

// Skips the measuring when there are no unknown fields but still caches total, since a size left
// by an earlier call could be out of date.
size_t Message::MaybeComputeUnknownFieldsSize(size_t total,
                                              const internal::CachedSize* cached) const {
  if (_internal_metadata_.have_unknown_fields()) return ComputeUnknownFieldsSize(total, cached);
  cached->Set(static_cast<int>(total));
  return total;
}

// ---------------------------------------------------------------------------------------------
// Messages without fields

namespace internal {

ZeroFieldsBase::~ZeroFieldsBase() {
  SharedDtor(*this);
}

void ZeroFieldsBase::Clear(KVTx_MessageLite& msg) {
  static_cast<ZeroFieldsBase&>(msg)._internal_metadata_.Clear<UnknownFieldSet>();
}

void ZeroFieldsBase::SharedDtor(KVTx_MessageLite& msg) {
  // Arena messages leave the container to the arena.
  InternalMetadata& metadata = static_cast<ZeroFieldsBase&>(msg)._internal_metadata_;
  if (metadata.have_unknown_fields() && metadata.arena() == nullptr) {
    metadata.Delete<UnknownFieldSet>();
  }
}

// There are no known fields to count, so the size starts at 0, and without unknown fields 0 is
// what gets cached.
size_t ZeroFieldsBase::ByteSizeLong(const KVTx_MessageLite& msg) {
  const auto& self = static_cast<const ZeroFieldsBase&>(msg);
  return self.MaybeComputeUnknownFieldsSize(0, &self._cached_size_);
}

uint8_t* ZeroFieldsBase::_InternalSerialize(const KVTx_MessageLite& msg, uint8_t* target,
                                            io::EpsCopyOutputStream* stream) {
  const InternalMetadata& metadata = static_cast<const ZeroFieldsBase&>(msg)._internal_metadata_;
  if (!metadata.have_unknown_fields()) return target;
  return internal::WireFormat::InternalSerializeUnknownFieldsToArray(
      metadata.unknown_fields<UnknownFieldSet>(UnknownFieldSet::default_instance()), target,
      stream);
}

void ZeroFieldsBase::MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from) {
  static_cast<ZeroFieldsBase&>(to)._internal_metadata_.MergeFrom<UnknownFieldSet>(
      static_cast<const ZeroFieldsBase&>(from)._internal_metadata_);
}

void ZeroFieldsBase::CopyImpl(Message& to, const Message& from) {
  // The target is cleared before the merge, so a self-copy would lose its own unknown fields.
  if (&to == &from) return;
  Clear(to);
  MergeImpl(to, from);
}

// DoSwap gives this side a container if it has none. When only this side has unknown fields, the
// other gets a new container first; when neither has any, nothing is allocated. The slow call fits
// only the second branch: it overwrites the metadata pointer, which would lose an existing
// container.
void ZeroFieldsBase::InternalSwap(ZeroFieldsBase* other) {
  if (other->_internal_metadata_.have_unknown_fields()) {
    _internal_metadata_.DoSwap<UnknownFieldSet>(
        other->_internal_metadata_.mutable_unknown_fields<UnknownFieldSet>());
  } else if (_internal_metadata_.have_unknown_fields()) {
    _internal_metadata_.DoSwap<UnknownFieldSet>(
        other->_internal_metadata_.mutable_unknown_fields_slow<UnknownFieldSet>());
  }
}

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Layout

namespace internal {

// Strips the flag bits from a table word. Bit 31 marks a split field. Strings, bytes and messages
// are aligned, which frees bits 0 and 1 for flags, so these are cleared too: 0x80000019 gives
// 0x18. For other types the low bits belong to the offset, so a bool with the word 0x19 stays at
// 25.
uint32_t ReflectionSchema::GetFieldOffset(const FieldDescriptor* field) const {
  const uint32_t word = offsets[field->index()];
  switch (field->type()) {
  case FieldDescriptor::TYPE_STRING:
  case FieldDescriptor::TYPE_BYTES:
  case FieldDescriptor::TYPE_MESSAGE:
    return word & 0x7FFFFFFCu;
  default:
    return word & 0x7FFFFFFFu;
  }
}

// A result of -1 means no has-bit, either because the type keeps none or because the field's entry
// is 0xFFFFFFFF, which the cast turns into -1.
int32_t ReflectionSchema::HasBitIndex(const FieldDescriptor* field) const {
  if (has_bits_offset == -1 || has_bit_indices == nullptr) return -1;
  return static_cast<int32_t>(has_bit_indices[field->index()]);
}

// Bit 0 means inlined just for these types. The extension test comes before the table read because
// an extension's index does not refer to this table.
bool ReflectionSchema::IsFieldInlined(const FieldDescriptor* field) const {
  return (field->type() == FieldDescriptor::TYPE_STRING ||
          field->type() == FieldDescriptor::TYPE_BYTES) &&
         !field->is_extension() && (offsets[field->index()] & 1) != 0;
}

// Meant for string and bytes fields: in a bool's word, bit 1 can be part of the offset.
bool ReflectionSchema::IsFieldMicroString(const FieldDescriptor* field) const {
  return (offsets[field->index()] & 2) != 0;
}

const void* ReflectionSchema::GetFieldDefault(const FieldDescriptor* field) const {
  return reinterpret_cast<const char*>(default_instance) + GetFieldOffset(field);
}

uint32_t ReflectionSchema::InlinedStringIndex(const FieldDescriptor* field) const {
  KVTX_PROTO_DCHECK(inlined_string_indices != nullptr, "the type holds no inlined strings");
  return inlined_string_indices[field->index()];
}

// Bit 31 counts only if the type has a split part at all.
bool ReflectionSchema::IsSplit(const FieldDescriptor* field) const {
  return split_offset != -1 && (offsets[field->index()] & 0x80000000u) != 0;
}

// A repeated field in the split part is held as a pointer to its container, so MutableRawSplitImpl
// has one more pointer to follow.
bool SplitFieldHasExtraIndirection(const FieldDescriptor* field) {
  return field->is_repeated();
}

// Makes a private copy of the shared split part. Pointers are copied as bytes, so a repeated field
// still points at the shared zero buffer until its first write. Arena blocks are rounded up to a
// multiple of 8, so 13 becomes 16, while only size bytes are copied.
void* CreateSplitMessageGeneric(Arena* arena, const void* source, size_t size, const void*,
                                const void*) {
  void* const own =
      arena != nullptr ? arena->Allocate((size + 7) & ~size_t{7}) : ::operator new(size);
  std::memcpy(own, source, size);
  return own;
}

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Reflection

Reflection::Reflection(const Descriptor* descriptor, const internal::ReflectionSchema& schema,
                       const DescriptorPool* pool, MessageFactory* factory)
    : descriptor_(descriptor), schema_(schema),
      descriptor_pool_(pool != nullptr ? pool : DescriptorPool::internal_generated_pool()),
      message_factory_(factory),
      sub_prototypes_(new std::atomic<const Message*>[descriptor->field_count()]),
      fields_by_number_(new const FieldDescriptor*[descriptor->field_count()]),
      field_count_(descriptor->field_count()), map_entry_(descriptor->options().map_entry()) {
  for (int i = 0; i < descriptor->field_count(); ++i) {
    // Stored explicitly, as a new array of atomics need not start out null. Relaxed order is
    // enough because no other thread can see the object during construction.
    sub_prototypes_[i].store(nullptr, std::memory_order_relaxed);
    if (!descriptor->field(i)->options().weak()) last_non_weak_field_index_ = i;
    fields_by_number_[i] = descriptor->field(i);
  }
  // The array was filled by field index. Fields numbered 3, 1, 2 come out as 1, 2, 3, so a
  // position in it must not be used as a field index afterwards.
  std::sort(
      fields_by_number_.get(), fields_by_number_.get() + descriptor->field_count(),
      [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
}

bool Reflection::IsRepeatedField(const FieldDescriptor* field) {
  return field->is_repeated();
}

namespace {

// An empty container bound to `arena`, or on the heap. A container of cords owns nodes, so the
// arena runs its destructor.
template <typename Container>
Container* NewSplitContainer(Arena* arena) {
  if (arena == nullptr) return new Container();
  if constexpr (std::is_same_v<Container, RepeatedField<KVTx_corex::Cord>>) {
    return ::new (
        arena->AllocateAlignedWithCleanup(sizeof(Container), alignof(Container), [](void* p) {
          static_cast<Container*>(p)->~Container();
        })) Container(arena);
  } else {
    return ::new (arena->Allocate((sizeof(Container) + 7) & ~size_t{7})) Container(arena);
  }
}

}  // namespace

// Copy on write: while the message's split pointer equals the default instance's, its split part
// is shared. Without the private copy a write would change the defaults other messages read. A
// pointer that already differs is the message's own and is kept.
void Reflection::PrepareSplitMessageForWrite(Message* message) const {
  char* const base = reinterpret_cast<char*>(message);
  void** const split = reinterpret_cast<void**>(base + schema_.split_offset);
  const void* const shared = *reinterpret_cast<void* const*>(
      reinterpret_cast<const char*>(schema_.default_instance) + schema_.split_offset);
  if (*split != shared) return;
  *split = internal::CreateSplitMessageGeneric(
      message->GetArena(), shared, static_cast<size_t>(schema_.split_size), nullptr, nullptr);
}

// Returns writable storage for a split field: the field itself or, if repeated, its container,
// created on first use. The address is untyped, so the caller must treat it as the type the switch
// below picks.
void* Reflection::MutableRawSplitImpl(Message* message, const FieldDescriptor* field) const {
  const uint32_t offset = schema_.GetFieldOffset(field);
  PrepareSplitMessageForWrite(message);
  // Read after the prepare step, which may replace the split pointer. The offset counts from the
  // start of the split part, not of the message.
  char* const at =
      *reinterpret_cast<char**>(reinterpret_cast<char*>(message) + schema_.split_offset) + offset;
  if (!internal::SplitFieldHasExtraIndirection(field)) return at;
  void** const slot = reinterpret_cast<void**>(at);
  // The zero buffer stands for a repeated field that has no container yet; another pointer is a
  // container made earlier and is reused.
  if (*slot != static_cast<const void*>(internal::kZeroBuffer)) return *slot;
  Arena* const arena = message->GetArena();
  switch (field->cpp_type()) {
  // Signed and unsigned values of the same width share one container type, as their size and
  // layout are equal.
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
    *slot = NewSplitContainer<RepeatedField<int64_t>>(arena);
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    *slot = NewSplitContainer<RepeatedField<double>>(arena);
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    *slot = NewSplitContainer<RepeatedField<float>>(arena);
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    *slot = NewSplitContainer<RepeatedField<bool>>(arena);
    break;
  case FieldDescriptor::CPPTYPE_STRING:
    if (StringStorageOf(field) == StringStorage::kCord) {
      *slot = NewSplitContainer<RepeatedField<KVTx_corex::Cord>>(arena);
    } else if (StringStorageOf(field) == StringStorage::kPiece) {
      *slot = NewSplitContainer<RepeatedPtrField<internal::StringPieceField>>(arena);
    } else {
      *slot = NewSplitContainer<RepeatedPtrField<std::string>>(arena);
    }
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    // A container of messages has the layout of any other pointer container.
    *slot = NewSplitContainer<RepeatedPtrField<std::string>>(arena);
    break;
  default:  // int32, uint32, enum
    *slot = NewSplitContainer<RepeatedField<int32_t>>(arena);
    break;
  }
  return *slot;
}

bool Reflection::IsLazilyVerifiedLazyField(const FieldDescriptor* field) const {
  return field->type() == FieldDescriptor::TYPE_MESSAGE && !field->is_repeated() &&
         field->options().unverified_lazy();
}

// A message field is eager if its option says so or if bit 0 of its table word is set, the bit
// that means inlined for a string. Extensions are ruled out before the table is read.
bool Reflection::IsEagerlyVerifiedLazyField(const FieldDescriptor* field) const {
  return field->type() == FieldDescriptor::TYPE_MESSAGE && !field->is_repeated() &&
         (field->options().lazy() ||
          (!field->is_extension() && (schema_.offsets[field->index()] & 1) != 0));
}

bool Reflection::IsLazyField(const FieldDescriptor* field) const {
  return IsLazilyVerifiedLazyField(field) || IsEagerlyVerifiedLazyField(field);
}

// Unlike the checks above, this depends on the message: its own extension set tells whether the
// number is held lazily.
bool Reflection::IsLazyExtension(const Message& message, const FieldDescriptor* field) const {
  return field->is_extension() && field->type() == FieldDescriptor::TYPE_MESSAGE &&
         GetExtensionSet(message)->HasLazy(field->number());
}

// Eager is tested first, so a field with both options gets kTvEager; 0 means not lazy.
uint32_t Reflection::GetLazyStyle(const FieldDescriptor* field) const {
  if (IsEagerlyVerifiedLazyField(field)) return internal::field_layout::kTvEager;
  if (IsLazilyVerifiedLazyField(field)) return internal::field_layout::kTvLazy;
  return 0;
}

// Reading allocates nothing: a message without unknown fields yields the shared default set.
const UnknownFieldSet& Reflection::GetUnknownFields(const Message& message) const {
  return message._internal_metadata_.unknown_fields<UnknownFieldSet>(
      UnknownFieldSet::default_instance());
}

// Creates the container if there is none, so prefer GetUnknownFields for reading.
UnknownFieldSet* Reflection::MutableUnknownFields(Message* message) const {
  return message->_internal_metadata_.mutable_unknown_fields<UnknownFieldSet>();
}

const FieldDescriptor* Reflection::FindKnownExtensionByName(std::string_view name) const {
  if (!schema_.HasExtensionSet()) return nullptr;
  return descriptor_pool_->FindExtensionByPrintableName(descriptor_, name);
}

const FieldDescriptor* Reflection::FindKnownExtensionByNumber(int number) const {
  if (!schema_.HasExtensionSet()) return nullptr;
  return descriptor_pool_->FindExtensionByNumber(descriptor_, number);
}

// ---------------------------------------------------------------------------------------------
// Unknown-field storage of full messages

namespace internal {

// Makes the container on first use. The arena is read first because ptr_ is about to be
// overwritten; from then on it is kept in container->arena. Call this only when there is no
// container, as the old pointer is not saved.
template <>
UnknownFieldSet* InternalMetadata::mutable_unknown_fields_slow<UnknownFieldSet>() {
  Arena* const my_arena = arena();
  Container<UnknownFieldSet>* container;
  if (my_arena != nullptr) {
    container = static_cast<Container<UnknownFieldSet>*>(
        my_arena->Allocate((sizeof(Container<UnknownFieldSet>) + 7) & ~size_t{7}));
  } else {
    container = static_cast<Container<UnknownFieldSet>*>(
        ::operator new(sizeof(Container<UnknownFieldSet>)));
  }
  container->arena = my_arena;
  ::new (&container->unknown_fields) UnknownFieldSet(my_arena);
  // The container's alignment leaves the low bits of its address zero, which gives room for the
  // tag.
  ptr_ = reinterpret_cast<intptr_t>(container) | kUnknownFieldsTagMask;
  return &container->unknown_fields;
}

template <>
void InternalMetadata::DoClear<UnknownFieldSet>() {
  mutable_unknown_fields<UnknownFieldSet>()->Clear();
}

template <>
void InternalMetadata::DoMergeFrom<UnknownFieldSet>(const UnknownFieldSet& other) {
  UnknownFieldSet::MergeToInternalMetadata(other, this);
}

// The sets exchange their contents directly only when they share an arena or are both on the heap.
// Otherwise the slow swap is used, so that neither set ends up pointing into memory with another
// lifetime.
template <>
void InternalMetadata::DoSwap<UnknownFieldSet>(UnknownFieldSet* other) {
  UnknownFieldSet* const mine = mutable_unknown_fields<UnknownFieldSet>();
  if (mine->arena() == other->arena()) {
    mine->InternalSwap(other);
  } else {
    mine->SwapSlow(other);
  }
}

// Only for a container on the heap, since it ends in operator delete; SharedDtor checks the arena
// before it deletes. The set was built by placement new, so it is destroyed by hand before its
// memory is released. Zeroing ptr_ leaves no pointer to the freed container.
template <>
void InternalMetadata::DeleteOutOfLineHelper<UnknownFieldSet>() {
  Container<UnknownFieldSet>* const container = PtrValue<Container<UnknownFieldSet>>();
  container->unknown_fields.~UnknownFieldSet();
  ::operator delete(container);
  ptr_ = 0;
}

}  // namespace internal

// Uses the mutable accessor so that a target without unknown fields gets a container before the
// merge.
void UnknownFieldSet::MergeToInternalMetadata(const UnknownFieldSet& other,
                                              internal::InternalMetadata* metadata) {
  metadata->mutable_unknown_fields<UnknownFieldSet>()->MergeFrom(other);
}

}  // namespace KVTx_proto2

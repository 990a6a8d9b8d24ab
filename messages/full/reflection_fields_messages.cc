// Reflection's access to message fields: prototypes of sub-messages, lazily parsed fields,
// sub-messages set, released and adopted (safe and unsafe, singular and repeated, across
// arenas), and the listing of a message's extensions.

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/arena_cleanup.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/map_field.h"
#include "messages/full/message.h"
#include "messages/full/reflection_fields_internal.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/weak_field_map.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/generated_message_util.h"
#include "messages/inlined_string_field.h"
#include "messages/lazy_field.h"
#include "messages/map.h"
#include "messages/micro_string.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
namespace KVTx_proto2 {

using namespace reflection_fields_internal;

// ---------------------------------------------------------------------------------------------
// Messages

const Message* Reflection::GetDefaultMessageInstance(const FieldDescriptor* field,
                                                     MessageFactory* factory) const {
  const bool cached = (factory == nullptr || factory == message_factory_) &&
                      !field->is_extension() && field->containing_type() == descriptor_;
  if (cached) {
    const Message* const known = sub_prototypes_[field->index()].load(std::memory_order_acquire);
    if (known != nullptr) return known;
  }
  if (factory == nullptr) factory = message_factory_;
  const Message* const prototype = factory->GetPrototype(field->message_type());
  KVTX_PROTO_CHECK(prototype != nullptr, "the factory has no prototype of the field's type");
  // Every thread stores the same prototype: a factory answers one per type.
  if (cached) sub_prototypes_[field->index()].store(prototype, std::memory_order_release);
  return prototype;
}

const internal::LazyField& Reflection::GetLazy(const Message& message,
                                               const FieldDescriptor* field) const {
  return field->real_containing_oneof() ? *GetRaw<const internal::LazyField*>(message, field)
                                        : GetRaw<internal::LazyField>(message, field);
}

const internal::LazyField* Reflection::GetLazyField(const Message& message,
                                                    const FieldDescriptor* field) const {
  Check("GetLazyField", descriptor_, field, false, FieldDescriptor::CPPTYPE_MESSAGE);
  KVTX_PROTO_CHECK(IsLazyField(field), "");
  if (InRealOneofUnset(message, field)) return nullptr;
  return &GetLazy(message, field);
}

bool Reflection::IsEagerSerializeSafe(const Message& message, const FieldDescriptor* field) const {
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated()) return true;
  if (field->is_extension()) {
    const internal::ExtensionSet* const extensions = GetExtensionSet(message);
    if (!extensions->HasLazy(field->number())) return true;
    return extensions->LazyIsEagerSerializeSafe(
        field->number(), GetDefaultMessageInstance(field, nullptr), message.GetArena());
  }
  if (!IsLazyField(field) || InRealOneofUnset(message, field)) return true;
  return GetLazy(message, field)
      .IsEagerSerializeSafe(GetDefaultMessageInstance(field, nullptr), message.GetArena());
}

internal::LazyField* Reflection::MutableLazy(Message* message, const FieldDescriptor* field) const {
  if (!field->real_containing_oneof()) return MutableField<internal::LazyField>(message, field);
  if (InRealOneofUnset(*message, field)) {
    ClearOneof(message, field->containing_oneof());
    *MutableField<internal::LazyField*>(message, field) =
        internal::LazyField::NewForOneof(message->GetArena());
  }
  return *MutableRaw<internal::LazyField*>(message, field);
}

void Reflection::SetAllocatedLazy(Message* message, const FieldDescriptor* field,
                                  Message* sub) const {
  if (sub == nullptr) {
    ClearField(message, field);
    return;
  }
  // `sub` belongs to the message's arena (or both are on the heap) by now.
  MutableLazy(message, field)->UnsafeArenaSetAllocated(sub, message->GetArena());
}

const Message& Reflection::GetMessage(const Message& message, const FieldDescriptor* field,
                                      MessageFactory* factory) const {
  Check("GetMessage", descriptor_, field, false, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<const Message&>(GetExtensionSet(message)->GetMessage(
        field->number(), field->message_type(), factory != nullptr ? factory : message_factory_));
  }
  const Message* value = nullptr;
  if (internal::IsWeakField(schema_, field)) {
    const internal::WeakFieldMap::Entries* const entries =
        internal::GetWeakFieldMap(schema_, message).entries();
    if (entries != nullptr) {
      const auto it = entries->find(field->number());
      if (it != entries->end()) value = it->second;
    }
  } else if (IsLazyField(field)) {
    if (InRealOneofUnset(message, field)) return *GetDefaultMessageInstance(field, factory);
    // Parsed on first read; the message is kept in the field.
    return static_cast<const Message&>(
        GetLazy(message, field)
            .GetByPrototype(*GetDefaultMessageInstance(field, factory), message.GetArena()));
  } else if (!InRealOneofUnset(message, field)) {
    value = GetRaw<const Message*>(message, field);
  }
  return value != nullptr ? *value : *GetDefaultMessageInstance(field, factory);
}

Message* Reflection::MutableMessage(Message* message, const FieldDescriptor* field,
                                    MessageFactory* factory) const {
  Check("MutableMessage", descriptor_, field, false, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->MutableMessage(
        field, factory != nullptr ? factory : message_factory_));
  }
  if (IsLazyField(field)) {
    return static_cast<Message*>(
        MutableLazy(message, field)
            ->MutableByPrototype(*GetDefaultMessageInstance(field, factory), message->GetArena()));
  }
  Message** value;
  if (internal::IsWeakField(schema_, field)) {
    // The map's slot for the number, made empty when absent; no has-bit.
    value = &internal::MutableWeakFieldMap(schema_, message)
                 ->map()
                 .insert({field->number(), nullptr})
                 .first->second;
  } else {
    if (field->real_containing_oneof() && InRealOneofUnset(*message, field)) {
      SwitchOneof(message, field);
      *MutableRaw<Message*>(message, field) = nullptr;
    } else {
      SetHasBit(message, field);
    }
    value = MutableRaw<Message*>(message, field);
  }
  if (*value == nullptr) {
    *value =
        static_cast<Message*>(GetDefaultMessageInstance(field, factory)->New(message->GetArena()));
  }
  return *value;
}

void Reflection::SetAllocatedMessage(Message* message, Message* sub,
                                     const FieldDescriptor* field) const {
  Check("SetAllocatedMessage", descriptor_, field, false, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetAllocatedMessage(field->number(), field->type(), field, sub);
    return;
  }
  Arena* const arena = message->GetArena();
  if (sub != nullptr && sub->GetArena() != arena) {
    // Another owner: the field takes a copy on the message's arena, and a heap original is
    // ours to free.
    Message* const copy = static_cast<Message*>(sub->New(arena));
    copy->CheckTypeAndMergeFrom(*sub);
    if (sub->GetArena() == nullptr) delete sub;
    sub = copy;
  }
  if (internal::IsWeakField(schema_, field)) {
    internal::MutableWeakFieldMap(schema_, message)->UnsafeArenaSetAllocated(sub, field);
    return;
  }
  if (IsLazyField(field)) {
    SetAllocatedLazy(message, field, sub);
    return;
  }
  DropSubMessage(message, field);
  if (sub == nullptr) return;
  MarkPresent(message, field);
  *MutableRaw<Message*>(message, field) = sub;
}

Message* Reflection::ReleaseMessage(Message* message, const FieldDescriptor* field,
                                    MessageFactory* factory) const {
  Check("ReleaseMessage", descriptor_, field, false, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->ReleaseMessage(
        field, factory != nullptr ? factory : message_factory_));
  }
  Message* const value = UnsafeArenaReleaseMessage(message, field, factory);
  if (value == nullptr || value->GetArena() == nullptr) return value;
  // The arena owns the object: the caller gets a heap copy.
  Message* const copy = static_cast<Message*>(value->New(nullptr));
  copy->CheckTypeAndMergeFrom(*value);
  return copy;
}

const Message& Reflection::GetRepeatedMessage(const Message& message, const FieldDescriptor* field,
                                              int index) const {
  Check("GetRepeatedMessage", descriptor_, field, true, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<const Message&>(
        GetExtensionSet(message)->GetRepeatedMessage(field->number(), index));
  }
  return static_cast<const Message&>(RepeatedMessages(message, field).Get<MessageHandler>(index));
}

Message* Reflection::MutableRepeatedMessage(Message* message, const FieldDescriptor* field,
                                            int index) const {
  Check("MutableRepeatedMessage", descriptor_, field, true, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(
        MutableExtensionSet(message)->MutableRepeatedMessage(field->number(), index));
  }
  return static_cast<Message*>(
      MutableRepeatedMessages(message, field)->Mutable<MessageHandler>(index));
}

Message* Reflection::AddMessage(Message* message, const FieldDescriptor* field,
                                MessageFactory* factory) const {
  Check("AddMessage", descriptor_, field, true, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->AddMessage(
        field, factory != nullptr ? factory : message_factory_));
  }
  SetHasBit(message, field);
  internal::RepeatedPtrFieldBase* const repeated = MutableRepeatedMessages(message, field);
  const Message* const prototype = GetDefaultMessageInstance(field, factory);
  Arena* const arena = repeated->GetArena();
  return static_cast<Message*>(repeated->AddWithFactory<MessageHandler>(
      [prototype, arena] { return static_cast<void*>(prototype->New(arena)); }));
}

void Reflection::AddAllocatedMessage(Message* message, const FieldDescriptor* field,
                                     Message* sub) const {
  Check("AddAllocatedMessage", descriptor_, field, true, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    MutableExtensionSet(message)->AddAllocatedMessage(field, sub);
    return;
  }
  MutableRepeatedMessages(message, field)->AddAllocated<MessageHandler>(sub);
  SetHasBit(message, field);
}

void Reflection::UnsafeArenaAddAllocatedMessage(Message* message, const FieldDescriptor* field,
                                                Message* sub) const {
  Check("UnsafeArenaAddAllocatedMessage", descriptor_, field, true,
        FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    MutableExtensionSet(message)->UnsafeArenaAddAllocatedMessage(field, sub);
    return;
  }
  MutableRepeatedMessages(message, field)->UnsafeArenaAddAllocated<MessageHandler>(sub);
  SetHasBit(message, field);
}

void Reflection::RemoveLast(Message* message, const FieldDescriptor* field) const {
  CheckRepeated("RemoveLast", descriptor_, field);
  if (field->is_extension()) {
    MutableExtensionSet(message)->RemoveLast(field->number());
    return;
  }
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_MESSAGE:
    MutableRepeatedMessages(message, field)->RemoveLast<MessageHandler>();
    return;
  case FieldDescriptor::CPPTYPE_STRING:
    switch (StorageOf(field)) {
    case StringStorage::kCord:
      MutableRaw<RepeatedField<Cord>>(message, field)->RemoveLast();
      return;
    case StringStorage::kPiece:
      MutableRaw<internal::RepeatedPtrFieldBase>(message, field)->RemoveLast<PieceHandler>();
      return;
    case StringStorage::kInlined:  // singular fields only
    case StringStorage::kMicro:
    case StringStorage::kString:
      break;
    }
    MutableRaw<internal::RepeatedPtrFieldBase>(message, field)->RemoveLast<StringHandler>();
    return;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    MutableRaw<RepeatedField<int64_t>>(message, field)->RemoveLast();
    return;
  case FieldDescriptor::CPPTYPE_BOOL:
    MutableRaw<RepeatedField<bool>>(message, field)->RemoveLast();
    return;
  default:
    MutableRaw<RepeatedField<int32_t>>(message, field)->RemoveLast();
    return;
  }
}

Message* Reflection::ReleaseLast(Message* message, const FieldDescriptor* field) const {
  Check("ReleaseLast", descriptor_, field, true, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->ReleaseLast(field->number()));
  }
  return static_cast<Message*>(
      MutableRepeatedMessages(message, field)->ReleaseLast<MessageHandler>());
}

Message* Reflection::UnsafeArenaReleaseLast(Message* message, const FieldDescriptor* field) const {
  Check("UnsafeArenaReleaseLast", descriptor_, field, true, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(
        MutableExtensionSet(message)->UnsafeArenaReleaseLast(field->number()));
  }
  return static_cast<Message*>(
      MutableRepeatedMessages(message, field)->UnsafeArenaReleaseLast<MessageHandler>());
}

void Reflection::UnsafeArenaSetAllocatedMessage(Message* message, Message* sub,
                                                const FieldDescriptor* field) const {
  Check("SetAllocatedMessage", descriptor_, field, false, FieldDescriptor::CPPTYPE_MESSAGE);
  if (internal::IsWeakField(schema_, field)) {
    internal::MutableWeakFieldMap(schema_, message)->UnsafeArenaSetAllocated(sub, field);
    return;
  }
  if (field->is_extension()) {
    MutableExtensionSet(message)->UnsafeArenaSetAllocatedMessage(field->number(), field->type(),
                                                                 field, sub);
    return;
  }
  if (IsLazyField(field)) {
    SetAllocatedLazy(message, field, sub);
    return;
  }
  DropSubMessage(message, field);
  if (sub == nullptr) return;
  MarkPresent(message, field);
  *MutableRaw<Message*>(message, field) = sub;
}

Message* Reflection::UnsafeArenaReleaseMessage(Message* message, const FieldDescriptor* field,
                                               MessageFactory* factory) const {
  Check("ReleaseMessage", descriptor_, field, false, FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->UnsafeArenaReleaseMessage(
        field, factory != nullptr ? factory : message_factory_));
  }
  if (internal::IsWeakField(schema_, field)) {
    // The entry goes, present or not; the caller owns what it held.
    if (!HasField(*message, field)) return nullptr;
    internal::WeakFieldMap::Entries& entries =
        internal::MutableWeakFieldMap(schema_, message)->map();
    const auto it = entries.find(field->number());
    Message* const value = it->second;
    entries.erase(it);
    return value;
  }
  if (InRealOneofUnset(*message, field)) return nullptr;
  if (IsLazyField(field)) {
    if (!field->real_containing_oneof() && !HasField(*message, field)) return nullptr;
    Message* const value = static_cast<Message*>(
        MutableLazy(message, field)
            ->UnsafeArenaReleaseByPrototype(*GetDefaultMessageInstance(field, factory),
                                            message->GetArena()));
    field->real_containing_oneof() ? ClearOneof(message, field->containing_oneof())
                                   : ClearHasBit(message, field);
    return value;
  }
  Message* const value = *MutableRaw<Message*>(message, field);
  if (value == nullptr) return nullptr;
  *MutableRaw<Message*>(message, field) = nullptr;
  if (field->real_containing_oneof()) {
    reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(message) +
                                schema_.oneof_case_offset)[field->containing_oneof()->index()] = 0;
  } else {
    ClearHasBit(message, field);
  }
  return value;
}

void Reflection::ListExtensions(const Message& message, std::vector<int>* output) const {
  output->clear();
  const internal::ExtensionSet* extensions = GetExtensionSet(message);
  if (extensions != nullptr) extensions->AppendToList(descriptor_, descriptor_pool_, output);
}

}  // namespace KVTx_proto2

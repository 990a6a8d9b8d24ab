// Reflection's access to string fields: each stored by its string type (a plain string, a cord,
// a view of the input, a string piece, held in place or as one compact word), with the string
// views and cords read from any of them.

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

namespace {

// A oneof member's cord or view: on the arena (which destroys a cord with its clean-ups) or the
// heap (freed when the member is cleared).
template <typename T>
T* NewOneofString(Arena* arena) {
  if (arena == nullptr) return new T();
  if constexpr (std::is_same_v<T, Cord>) {
    T* const value = ::new (arena->Allocate(sizeof(T))) T();
    arena->AddCleanup(value, &internal::cleanup::KVTx_arena_destruct_object<T>);
    return value;
  } else {
    return ::new (arena->Allocate(sizeof(T))) T(arena);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Strings
//
// A string field is stored by its string type: a plain string (ArenaStringPtr; repeated, a
// RepeatedPtrField of std::string), a Cord (repeated, a RepeatedField of Cord) or a view with its
// own scratch buffer (StringPieceField; repeated, a RepeatedPtrField of them). A oneof member
// that is a cord or a view holds a pointer to one, made when the member is set.

Reflection::StringStorage Reflection::StorageOf(const FieldDescriptor* field) const {
  if (!field->is_repeated() && !field->is_extension()) {
    if (schema_.IsFieldInlined(field)) return StringStorage::kInlined;
    if (schema_.IsFieldMicroString(field) && StringStorageOf(field) == StringStorage::kString) {
      return StringStorage::kMicro;
    }
  }
  return StringStorageOf(field);
}

Reflection::StringStorage Reflection::StringStorageOf(const FieldDescriptor* field) {
  if (field->is_extension()) return StringStorage::kString;
  // String types: 1 view, 2 cord, 3 string, 4 string piece.
  switch (field->CalculateCppStringType()) {
  case 2:
    return StringStorage::kCord;
  case 4:
    return StringStorage::kPiece;
  default:
    return StringStorage::kString;
  }
}

template <typename T>
const T& Reflection::GetStringStorage(const Message& message, const FieldDescriptor* field) const {
  return field->real_containing_oneof() ? *GetRaw<const T*>(message, field)
                                        : GetRaw<T>(message, field);
}

template <typename T>
T* Reflection::MutableStringStorage(Message* message, const FieldDescriptor* field) const {
  if (!field->real_containing_oneof()) {
    SetHasBit(message, field);
    return MutableRaw<T>(message, field);
  }
  if (InRealOneofUnset(*message, field)) {
    ClearOneof(message, field->containing_oneof());
    *MutableRaw<T*>(message, field) = NewOneofString<T>(message->GetArena());
    SwitchOneof(message, field);
  }
  return *MutableRaw<T*>(message, field);
}

const std::string& Reflection::GetStringReference(const Message& message,
                                                  const FieldDescriptor* field,
                                                  std::string* scratch) const {
  Check("GetStringReference", descriptor_, field, false, FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    return GetExtensionSet(message)->GetString(field->number(), field->default_value_string());
  }
  if (InRealOneofUnset(message, field)) return field->default_value_string();
  switch (StorageOf(field)) {
  case StringStorage::kCord:
    KVTx_corex::CopyCordToString(GetStringStorage<Cord>(message, field), scratch);
    return *scratch;
  case StringStorage::kPiece:
    scratch->assign(GetStringStorage<internal::StringPieceField>(message, field).Get());
    return *scratch;
  case StringStorage::kInlined:
    return GetRaw<internal::InlinedStringField>(message, field).Get();
  case StringStorage::kMicro:
    scratch->assign(GetRaw<internal::MicroString>(message, field).Get());
    return *scratch;
  case StringStorage::kString:
    break;
  }
  const internal::ArenaStringPtr& value = GetRaw<internal::ArenaStringPtr>(message, field);
  // Still the shared default: the field's own default.
  return value.IsDefault() ? field->default_value_string() : value.Get();
}

std::string Reflection::GetString(const Message& message, const FieldDescriptor* field) const {
  Check("GetString", descriptor_, field, false, FieldDescriptor::CPPTYPE_STRING);
  std::string scratch;
  const std::string& value = GetStringReference(message, field, &scratch);
  return &value == &scratch ? std::move(scratch) : value;
}

KVTx_corex::Cord Reflection::GetCord(const Message& message, const FieldDescriptor* field) const {
  Check("GetCord", descriptor_, field, false, FieldDescriptor::CPPTYPE_STRING);
  if (!field->is_extension() && !InRealOneofUnset(message, field) &&
      StringStorageOf(field) == StringStorage::kCord) {
    return GetStringStorage<Cord>(message, field);
  }
  std::string scratch;
  return Cord(GetStringReference(message, field, &scratch));
}

void Reflection::SetString(Message* message, const FieldDescriptor* field,
                           std::string value) const {
  Check("SetString", descriptor_, field, false, FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetString(field->number(), field->type(), std::move(value),
                                            field);
    return;
  }
  switch (StorageOf(field)) {
  case StringStorage::kCord:
    *MutableStringStorage<Cord>(message, field) = Cord(std::move(value));
    return;
  case StringStorage::kPiece:
    MutableStringStorage<internal::StringPieceField>(message, field)->CopyFrom(value);
    return;
  case StringStorage::kInlined:
    // This runtime never donates an arena buffer to an inlined string, so its donation bit is
    // always clear and the value is simply moved in.
    SetHasBit(message, field);
    MutableRaw<internal::InlinedStringField>(message, field)
        ->Set(std::move(value), message->GetArena(), false, nullptr, 0, message);
    return;
  case StringStorage::kMicro:
    SetMicroString(message, field, value);
    return;
  case StringStorage::kString:
    break;
  }
  if (field->real_containing_oneof() && InRealOneofUnset(*message, field)) {
    ClearOneof(message, field->containing_oneof());
    *MutableRaw<internal::ArenaStringPtr>(message, field) = internal::ArenaStringPtr();
  }
  MutableField<internal::ArenaStringPtr>(message, field)
      ->Set(std::move(value), message->GetArena());
}

void Reflection::SetMicroString(Message* message, const FieldDescriptor* field,
                                std::string_view value) const {
  if (field->real_containing_oneof() && InRealOneofUnset(*message, field)) {
    // The member's word starts out empty inline in the union the old member leaves.
    ClearOneof(message, field->containing_oneof());
    ::new (MutableRaw<internal::MicroString>(message, field)) internal::MicroString();
  }
  MutableField<internal::MicroString>(message, field)
      ->SetImpl(value, message->GetArena(), internal::MicroString::kInlineCapacity);
}

void Reflection::SetString(Message* message, const FieldDescriptor* field,
                           const KVTx_corex::Cord& value) const {
  Check("SetString", descriptor_, field, false, FieldDescriptor::CPPTYPE_STRING);
  if (!field->is_extension() && StorageOf(field) == StringStorage::kCord) {
    // The cord shares the value's bytes.
    *MutableStringStorage<Cord>(message, field) = value;
    return;
  }
  SetString(message, field, std::string(value));
}

const std::string& Reflection::GetRepeatedStringReference(const Message& message,
                                                          const FieldDescriptor* field, int index,
                                                          std::string* scratch) const {
  Check("GetRepeatedStringReference", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension())
    return GetExtensionSet(message)->GetRepeatedString(field->number(), index);
  switch (StorageOf(field)) {
  case StringStorage::kCord:
    KVTx_corex::CopyCordToString(GetRaw<RepeatedField<Cord>>(message, field).Get(index), scratch);
    return *scratch;
  case StringStorage::kPiece:
    scratch->assign(
        GetRaw<internal::RepeatedPtrFieldBase>(message, field).Get<PieceHandler>(index).Get());
    return *scratch;
  case StringStorage::kInlined:  // singular fields only
  case StringStorage::kMicro:
  case StringStorage::kString:
    break;
  }
  return GetRaw<RepeatedPtrField<std::string>>(message, field).Get(index);
}

std::string Reflection::GetRepeatedString(const Message& message, const FieldDescriptor* field,
                                          int index) const {
  Check("GetRepeatedString", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  std::string scratch;
  const std::string& value = GetRepeatedStringReference(message, field, index, &scratch);
  return &value == &scratch ? std::move(scratch) : value;
}

void Reflection::SetRepeatedString(Message* message, const FieldDescriptor* field, int index,
                                   std::string value) const {
  Check("SetRepeatedString", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    *MutableExtensionSet(message)->MutableRepeatedString(field->number(), index) = std::move(value);
    return;
  }
  switch (StorageOf(field)) {
  case StringStorage::kCord:
    *MutableRaw<RepeatedField<Cord>>(message, field)->Mutable(index) = Cord(std::move(value));
    return;
  case StringStorage::kPiece:
    MutableRaw<internal::RepeatedPtrFieldBase>(message, field)
        ->Mutable<PieceHandler>(index)
        ->CopyFrom(value);
    return;
  case StringStorage::kInlined:  // singular fields only
  case StringStorage::kMicro:
  case StringStorage::kString:
    break;
  }
  *MutableRaw<RepeatedPtrField<std::string>>(message, field)->Mutable(index) = std::move(value);
}

void Reflection::KVTx_AddString(Message* message, const FieldDescriptor* field,
                                std::string value) const {
  Check("KVTx_AddString", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    // Bytes and strings share storage; the record's type says whether UTF-8 is checked.
    const uint8_t type = field->requires_utf8_validation() ? FieldDescriptor::TYPE_STRING
                                                           : FieldDescriptor::TYPE_BYTES;
    *MutableExtensionSet(message)->KVTx_AddString(field->number(), type, field) = std::move(value);
    return;
  }
  SetHasBit(message, field);
  switch (StorageOf(field)) {
  case StringStorage::kCord:
    MutableRaw<RepeatedField<Cord>>(message, field)->Add(Cord(std::move(value)));
    return;
  case StringStorage::kPiece:
    MutableRaw<RepeatedPtrField<internal::StringPieceField>>(message, field)
        ->Add()
        ->CopyFrom(value);
    return;
  case StringStorage::kInlined:  // singular fields only
  case StringStorage::kMicro:
  case StringStorage::kString:
    break;
  }
  *MutableRaw<RepeatedPtrField<std::string>>(message, field)->Add() = std::move(value);
}

std::string_view Reflection::ScratchSpace::CopyFromCord(const KVTx_corex::Cord& cord) {
  if (const std::optional<KVTx_corex::string_view> flat = cord.TryFlat()) {
    return std::string_view(flat->data(), flat->size());
  }
  return Keep(std::string(cord));
}

std::string_view Reflection::ScratchSpace::Keep(std::string&& value) {
  if (buffer_ == nullptr) buffer_ = std::make_unique<std::string>();
  *buffer_ = std::move(value);
  return *buffer_;
}

std::string_view Reflection::GetStringView(const Message& message, const FieldDescriptor* field,
                                           ScratchSpace& scratch) const {
  Check("GetStringView", descriptor_, field, false, FieldDescriptor::CPPTYPE_STRING);
  if (!field->is_extension() && !InRealOneofUnset(message, field)) {
    switch (StorageOf(field)) {
    case StringStorage::kCord:
      return scratch.CopyFromCord(GetStringStorage<Cord>(message, field));
    case StringStorage::kPiece: {
      const KVTx_corex::string_view piece =
          GetStringStorage<internal::StringPieceField>(message, field).Get();
      return std::string_view(piece.data(), piece.size());
    }
    case StringStorage::kMicro:
      return GetRaw<internal::MicroString>(message, field).Get();
    case StringStorage::kInlined:
    case StringStorage::kString:
      break;
    }
  }
  std::string copy;
  const std::string& value = GetStringReference(message, field, &copy);
  return &value == &copy ? scratch.Keep(std::move(copy)) : std::string_view(value);
}

std::string_view Reflection::GetRepeatedStringView(const Message& message,
                                                   const FieldDescriptor* field, int index,
                                                   ScratchSpace& scratch) const {
  Check("GetRepeatedStringView", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  if (!field->is_extension()) {
    switch (StorageOf(field)) {
    case StringStorage::kCord:
      return scratch.CopyFromCord(GetRaw<RepeatedField<Cord>>(message, field).Get(index));
    case StringStorage::kPiece: {
      const KVTx_corex::string_view piece =
          GetRaw<internal::RepeatedPtrFieldBase>(message, field).Get<PieceHandler>(index).Get();
      return std::string_view(piece.data(), piece.size());
    }
    case StringStorage::kInlined:
    case StringStorage::kMicro:
    case StringStorage::kString:
      break;
    }
  }
  std::string copy;
  const std::string& value = GetRepeatedStringReference(message, field, index, &copy);
  return &value == &copy ? scratch.Keep(std::move(copy)) : std::string_view(value);
}

namespace {

void RefuseCord(const Descriptor* type, const FieldDescriptor* field) {
  if (!field->is_extension() &&
      Reflection::StringStorageOf(field) == Reflection::StringStorage::kCord) {
    UsageError("GetStringView", type, field,
               "Field is a cord; the method requires a non-cord field.");
  }
}

}  // namespace

std::string_view Reflection::GetStringView(const Message& message,
                                           const FieldDescriptor* field) const {
  Check("GetStringView", descriptor_, field, false, FieldDescriptor::CPPTYPE_STRING);
  RefuseCord(descriptor_, field);
  // No other storage uses the scratch space.
  ScratchSpace unused;
  return GetStringView(message, field, unused);
}

std::string_view Reflection::GetRepeatedStringView(const Message& message,
                                                   const FieldDescriptor* field, int index) const {
  Check("GetRepeatedStringView", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  RefuseCord(descriptor_, field);
  ScratchSpace unused;
  return GetRepeatedStringView(message, field, index, unused);
}

KVTx_corex::Cord Reflection::GetRepeatedCord(const Message& message, const FieldDescriptor* field,
                                             int index) const {
  Check("GetRepeatedStringAsCord", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  if (!field->is_extension() && StorageOf(field) == StringStorage::kCord) {
    return GetRaw<RepeatedField<Cord>>(message, field).Get(index);
  }
  std::string scratch;
  return Cord(GetRepeatedStringReference(message, field, index, &scratch));
}

void Reflection::SetRepeatedStringFromCord(Message* message, const FieldDescriptor* field,
                                           int index, const KVTx_corex::Cord& value) const {
  Check("SetRepeatedStringFromCord", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  if (!field->is_extension() && StorageOf(field) == StringStorage::kCord) {
    *MutableRaw<RepeatedField<Cord>>(message, field)->Mutable(index) = value;
    return;
  }
  SetRepeatedString(message, field, index, std::string(value));
}

void Reflection::AddStringFromCord(Message* message, const FieldDescriptor* field,
                                   const KVTx_corex::Cord& value) const {
  Check("AddStringFromCord", descriptor_, field, true, FieldDescriptor::CPPTYPE_STRING);
  if (!field->is_extension() && StorageOf(field) == StringStorage::kCord) {
    MutableRaw<RepeatedField<Cord>>(message, field)->Add(Cord(value));
    SetHasBit(message, field);
    return;
  }
  KVTx_AddString(message, field, std::string(value));
}

}  // namespace KVTx_proto2

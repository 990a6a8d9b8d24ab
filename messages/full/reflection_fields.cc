// Reflection's typed field access: checks of each call against the field, then the field's
// storage as the layout record gives it. Presence, numbers, enums and raw repeated containers
// are here; strings and string views in reflection_fields_strings.cc, sub-messages, lazy
// fields and extension listing in reflection_fields_messages.cc.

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

namespace reflection_fields_internal {

std::string ReportHead(const char* method, const Descriptor* type, const FieldDescriptor* field) {
  return KVTx_corex::StrCat("Protocol Buffer reflection usage error:\n  Method      : "
                            "proto2::Reflection::",
                            method, "\n  Message type: ", type->full_name(),
                            "\n  Field       : ", field->full_name(), "\n");
}

[[noreturn]] void UsageError(const char* method, const Descriptor* type,
                             const FieldDescriptor* field, const char* problem) {
  internal::FatalLog(
      __FILE_NAME__, __LINE__,
      KVTx_corex::StrCat(ReportHead(method, type, field), "  Problem     : ", problem));
}

// Value-type names of the reports, by value type.
constexpr const char* kCppTypeNames[] = {"INVALID_CPPTYPE", "CPPTYPE_INT32",  "CPPTYPE_INT64",
                                         "CPPTYPE_UINT32",  "CPPTYPE_UINT64", "CPPTYPE_DOUBLE",
                                         "CPPTYPE_FLOAT",   "CPPTYPE_BOOL",   "CPPTYPE_ENUM",
                                         "CPPTYPE_STRING",  "CPPTYPE_MESSAGE"};

[[noreturn]] void TypeError(const char* method, const Descriptor* type,
                            const FieldDescriptor* field, FieldDescriptor::CppType expected) {
  internal::FatalLog(
      __FILE_NAME__, __LINE__,
      KVTx_corex::StrCat(ReportHead(method, type, field),
                         "  Problem     : Field is not the right type for this message:\n"
                         "    Expected  : ",
                         kCppTypeNames[expected],
                         "\n    Field type: ", kCppTypeNames[field->cpp_type()]));
}

}  // namespace reflection_fields_internal

using namespace reflection_fields_internal;

namespace {

// The value container of a repeated number, bool or enum field: its layout depends only on the
// element's width, so one container type per width serves for sizes and clearing.
template <typename Fn>
auto WithValueContainer(const FieldDescriptor* field, const void* storage, Fn fn) {
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    return fn(static_cast<const RepeatedField<int64_t>*>(storage));
  case FieldDescriptor::CPPTYPE_BOOL:
    return fn(static_cast<const RepeatedField<bool>*>(storage));
  default:
    return fn(static_cast<const RepeatedField<int32_t>*>(storage));
  }
}

// A view's empty state shows the field's default, which the descriptor keeps alive.
void ResetPiece(internal::StringPieceField* piece, const FieldDescriptor* field) {
  piece->Clear();
  const std::string& fallback = field->default_value_string();
  if (!fallback.empty()) piece->SetAlias(fallback.data(), fallback.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Storage and presence

const uint32_t* Reflection::GetHasBits(const Message& message) const {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(&message) +
                                           schema_.has_bits_offset);
}

uint32_t* Reflection::MutableHasBits(Message* message) const {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(message) + schema_.has_bits_offset);
}

bool Reflection::HasBit(const Message& message, const FieldDescriptor* field) const {
  const int32_t index = schema_.HasBitIndex(field);
  if (index < 0) return false;
  return (GetHasBits(message)[index / 32] & (1u << (index % 32))) != 0;
}

void Reflection::SetHasBit(Message* message, const FieldDescriptor* field) const {
  const int32_t index = schema_.HasBitIndex(field);
  if (index < 0) return;
  MutableHasBits(message)[index / 32] |= 1u << (index % 32);
}

void Reflection::ClearHasBit(Message* message, const FieldDescriptor* field) const {
  const int32_t index = schema_.HasBitIndex(field);
  if (index < 0) return;
  MutableHasBits(message)[index / 32] &= ~(1u << (index % 32));
}

uint32_t Reflection::GetOneofCase(const Message& message, const OneofDescriptor* oneof) const {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(&message) +
                                           schema_.oneof_case_offset)[oneof->index()];
}

bool Reflection::InRealOneofUnset(const Message& message, const FieldDescriptor* field) const {
  return field->real_containing_oneof() &&
         GetOneofCase(message, field->containing_oneof()) != static_cast<uint32_t>(field->number());
}

void Reflection::SwitchOneof(Message* message, const FieldDescriptor* field) const {
  const OneofDescriptor* const oneof = field->containing_oneof();
  if (GetOneofCase(*message, oneof) == static_cast<uint32_t>(field->number())) return;
  ClearOneof(message, oneof);
  reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(message) +
                              schema_.oneof_case_offset)[oneof->index()] =
      static_cast<uint32_t>(field->number());
}

void Reflection::MarkPresent(Message* message, const FieldDescriptor* field) const {
  if (field->real_containing_oneof()) {
    SwitchOneof(message, field);
  } else {
    SetHasBit(message, field);
  }
}

bool Reflection::HasField(const Message& message, const FieldDescriptor* field) const {
  CheckSingular("HasField", descriptor_, field);
  if (field->is_extension()) return GetExtensionSet(message)->Has(field->number());
  if (field->real_containing_oneof()) return !InRealOneofUnset(message, field);
  if (internal::IsWeakField(schema_, field)) {
    // Present while the map holds the number, whatever it points at.
    const internal::WeakFieldMap::Entries* const entries =
        internal::GetWeakFieldMap(schema_, message).entries();
    return entries != nullptr && entries->contains(field->number());
  }
  return HasFieldWithHasbits(message, field);
}

bool Reflection::HasFieldWithHasbits(const Message& message, const FieldDescriptor* field) const {
  const int32_t index = schema_.HasBitIndex(field);
  if (index >= 0) {
    return IsFieldPresentGivenHasbits(message, field, GetHasBits(message),
                                      static_cast<uint32_t>(index));
  }
  if (IsRepeatedField(field)) return RepeatedSize(message, field) != 0;
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    return IsImplicitPresenceFieldNonEmpty(message, field);
  }
  if (IsLazyField(field)) return !GetRaw<internal::LazyField>(message, field).IsCleared();
  return &message != schema_.default_instance && GetRaw<const Message*>(message, field) != nullptr;
}

bool Reflection::IsFieldPresentGivenHasbits(const Message& message, const FieldDescriptor* field,
                                            const uint32_t* has_bits, uint32_t index) const {
  if ((has_bits[index / 32] & (1u << (index % 32))) == 0) return false;
  if (field->has_presence() || field->containing_type()->options().map_entry()) return true;
  // A has-bit on an implicit-presence field is only a hint: a parsed or set empty value counts
  // as absent, as it does for a class without the hint.
  return IsImplicitPresenceFieldNonEmpty(message, field);
}

bool Reflection::IsImplicitPresenceFieldNonEmpty(const Message& message,
                                                 const FieldDescriptor* field) const {
  if (IsRepeatedField(field)) return RepeatedSize(message, field) != 0;
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_MESSAGE:
    return &message != schema_.default_instance &&
           GetRaw<const Message*>(message, field) != nullptr;
  case FieldDescriptor::CPPTYPE_STRING:
    switch (StorageOf(field)) {
    case StringStorage::kCord:
      return !GetRaw<KVTx_corex::Cord>(message, field).empty();
    case StringStorage::kPiece:
      return GetRaw<internal::StringPieceField>(message, field).size() != 0;
    case StringStorage::kInlined:
      return !GetRaw<internal::InlinedStringField>(message, field).Get().empty();
    case StringStorage::kMicro:
      return !GetRaw<internal::MicroString>(message, field).Get().empty();
    case StringStorage::kString:
      break;
    }
    return !GetRaw<internal::ArenaStringPtr>(message, field).Get().empty();
  case FieldDescriptor::CPPTYPE_BOOL:
    return (GetRaw<uint8_t>(message, field) & 1) != 0;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    return GetRaw<uint64_t>(message, field) != 0;
  default:
    return GetRaw<uint32_t>(message, field) != 0;
  }
}

int Reflection::FieldSize(const Message& message, const FieldDescriptor* field) const {
  CheckRepeated("FieldSize", descriptor_, field);
  return RepeatedSize(message, field);
}

bool Reflection::IsRepeatedOrMapFieldEmpty(const Message& message,
                                           const FieldDescriptor* field) const {
  CheckRepeated("IsRepeatedOrMapFieldEmpty", descriptor_, field);
  return RepeatedSize(message, field) == 0;
}

int Reflection::RepeatedSize(const Message& message, const FieldDescriptor* field) const {
  if (field->is_extension()) return GetExtensionSet(message)->ExtensionSize(field->number());
  if (field->is_map()) {
    // The repeated view while it is current: it may hold entries of one key twice.
    const internal::MapFieldBase* const map = GetMapData(message, field);
    if (map->IsRepeatedFieldValid()) return map->GetRepeatedField().size();
    return static_cast<int>(map->size());
  }
  if (StorageOf(field) == StringStorage::kCord) {
    return GetRaw<RepeatedField<KVTx_corex::Cord>>(message, field).size();
  }
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
  case FieldDescriptor::CPPTYPE_MESSAGE:
    return GetRaw<internal::RepeatedPtrFieldBase>(message, field).size();
  default:
    return WithValueContainer(field, &GetRaw<char>(message, field),
                              [](const auto* values) { return values->size(); });
  }
}

void Reflection::ClearSingular(Message* message, const FieldDescriptor* field) const {
  Arena* const arena = message->GetArena();
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING: {
    if (StorageOf(field) == StringStorage::kCord) {
      *MutableRaw<KVTx_corex::Cord>(message, field) =
          KVTx_corex::Cord(field->default_value_string());
      break;
    }
    if (StorageOf(field) == StringStorage::kPiece) {
      ResetPiece(MutableRaw<internal::StringPieceField>(message, field), field);
      break;
    }
    if (StorageOf(field) == StringStorage::kInlined) {
      // Reset in place: the string object is part of the message.
      MutableRaw<internal::InlinedStringField>(message, field)
          ->UpdateDonatedString(arena, field->default_value_string());
      break;
    }
    if (StorageOf(field) == StringStorage::kMicro) {
      // The default instance's word is the field's default, shared rather than copied.
      MutableRaw<internal::MicroString>(message, field)
          ->ClearToDefault(
              *static_cast<const internal::MicroString*>(schema_.GetFieldDefault(field)), arena);
      break;
    }
    internal::ArenaStringPtr* const value = MutableRaw<internal::ArenaStringPtr>(message, field);
    if (field->default_value_string().empty() && !field->real_containing_oneof()) {
      if (!value->IsDefault()) value->ClearToEmpty();
    } else {
      // Back to the shared default, which reads as the field's default.
      if (arena == nullptr) value->Destroy();
      *value = internal::ArenaStringPtr();
    }
    break;
  }
  case FieldDescriptor::CPPTYPE_MESSAGE: {
    if (IsLazyField(field)) {
      // The bytes go; a message made from them is kept, cleared, for reuse.
      MutableRaw<internal::LazyField>(message, field)->Clear();
      break;
    }
    Message** const value = MutableRaw<Message*>(message, field);
    if (schema_.HasBitIndex(field) < 0) {
      // Presence is the pointer itself: only dropping it makes the field absent.
      if (arena == nullptr) delete *value;
      *value = nullptr;
    } else if (*value != nullptr) {
      // Kept and cleared: a pointer an earlier MutableMessage gave stays good, and a message
      // on an arena that is parsed and cleared over and over does not grow.
      (*value)->Clear();
    }
    break;
  }
  case FieldDescriptor::CPPTYPE_INT32:
    *MutableRaw<int32_t>(message, field) = field->default_value_int32();
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    *MutableRaw<int64_t>(message, field) = field->default_value_int64();
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    *MutableRaw<uint32_t>(message, field) = field->default_value_uint32();
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    *MutableRaw<uint64_t>(message, field) = field->default_value_uint64();
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    *MutableRaw<float>(message, field) = field->default_value_float();
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    *MutableRaw<double>(message, field) = field->default_value_double();
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    *MutableRaw<bool>(message, field) = field->default_value_bool();
    break;
  case FieldDescriptor::CPPTYPE_ENUM:
    *MutableRaw<int>(message, field) = field->default_value_enum()->number();
    break;
  }
}

void Reflection::ClearField(Message* message, const FieldDescriptor* field) const {
  CheckType("ClearField", descriptor_, field);
  if (field->is_extension()) {
    MutableExtensionSet(message)->ClearExtension(field->number());
    return;
  }
  if (field->is_map()) {
    MutableRaw<internal::MapFieldBase>(message, field)->Clear();
    ClearHasBit(message, field);
    return;
  }
  if (field->is_repeated()) {
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      if (StorageOf(field) == StringStorage::kCord) {
        MutableRaw<RepeatedField<KVTx_corex::Cord>>(message, field)->Clear();
      } else if (StorageOf(field) == StringStorage::kPiece) {
        MutableRaw<internal::RepeatedPtrFieldBase>(message, field)
            ->Clear<internal::GenericTypeHandler<internal::StringPieceField>>();
      } else {
        MutableRaw<internal::RepeatedPtrFieldBase>(message, field)->Clear<StringHandler>();
      }
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      MutableRaw<internal::RepeatedPtrFieldBase>(message, field)->Clear<MessageHandler>();
      break;
    default:
      WithValueContainer(field, MutableRaw<char>(message, field), [](const auto* values) {
        using Container = std::remove_const_t<std::remove_pointer_t<decltype(values)>>;
        const_cast<Container*>(values)->Clear();
      });
      break;
    }
    ClearHasBit(message, field);
    return;
  }
  if (field->real_containing_oneof()) {
    ClearOneofField(message, field);
    return;
  }
  if (internal::IsWeakField(schema_, field)) {
    // An absent field leaves the map as it is (no tree is made for it).
    if (HasField(*message, field)) {
      internal::MutableWeakFieldMap(schema_, message)->UnsafeArenaSetAllocated(nullptr, field);
    }
    return;
  }
  ClearSingular(message, field);
  ClearHasBit(message, field);
}

void Reflection::DropSubMessage(Message* message, const FieldDescriptor* field) const {
  if (field->real_containing_oneof()) {
    ClearField(message, field);
    return;
  }
  Message** const value = MutableRaw<Message*>(message, field);
  if (message->GetArena() == nullptr) delete *value;
  *value = nullptr;
  ClearHasBit(message, field);
}

bool Reflection::HasOneof(const Message& message, const OneofDescriptor* oneof) const {
  return GetOneofCase(message, oneof) != 0;
}

const FieldDescriptor* Reflection::GetOneofFieldDescriptor(const Message& message,
                                                           const OneofDescriptor* oneof) const {
  const uint32_t number = GetOneofCase(message, oneof);
  return number == 0 ? nullptr : descriptor_->FindFieldByNumber(static_cast<int>(number));
}

void Reflection::ClearOneofField(Message* message, const FieldDescriptor* field) const {
  if (GetOneofCase(*message, field->containing_oneof()) == static_cast<uint32_t>(field->number())) {
    ClearOneof(message, field->containing_oneof());
  }
}

void Reflection::ClearOneof(Message* message, const OneofDescriptor* oneof) const {
  const FieldDescriptor* const field = GetOneofFieldDescriptor(*message, oneof);
  if (field == nullptr) return;
  // A string member leaves the union as the default pointer, which its destructor-free reset
  // below needs; other members leave nothing behind.
  Arena* const arena = message->GetArena();
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    if (arena == nullptr) {
      switch (StorageOf(field)) {
      case StringStorage::kCord:
        delete *MutableRaw<KVTx_corex::Cord*>(message, field);
        break;
      case StringStorage::kPiece:
        delete *MutableRaw<internal::StringPieceField*>(message, field);
        break;
      case StringStorage::kMicro:
        MutableRaw<internal::MicroString>(message, field)->Destroy();
        break;
      case StringStorage::kString:
      case StringStorage::kInlined:  // never a oneof member
        MutableRaw<internal::ArenaStringPtr>(message, field)->Destroy();
        break;
      }
    }
  } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    if (arena == nullptr) {
      if (IsLazyField(field)) {
        internal::LazyField::DeleteForOneof(*MutableRaw<internal::LazyField*>(message, field));
      } else {
        delete *MutableRaw<Message*>(message, field);
      }
    }
  }
  reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(message) +
                              schema_.oneof_case_offset)[oneof->index()] = 0;
}

// ---------------------------------------------------------------------------------------------
// Numbers and bools

template <typename T>
T Reflection::GetSingular(const Message& message, const FieldDescriptor* field,
                          T default_value) const {
  if (field->is_extension())
    return GetExtensionSet(message)->Get<T>(field->number(), default_value);
  if (InRealOneofUnset(message, field)) return default_value;
  return GetRaw<T>(message, field);
}

template <typename T>
void Reflection::SetSingular(Message* message, const FieldDescriptor* field, T value) const {
  if (field->is_extension()) {
    MutableExtensionSet(message)->Set<T>(field->number(), field->type(), value, field);
    return;
  }
  if (field->real_containing_oneof()) {
    SwitchOneof(message, field);
  } else {
    SetHasBit(message, field);
  }
  *MutableRaw<T>(message, field) = value;
}

template <typename T>
void Reflection::AddRepeated(Message* message, const FieldDescriptor* field, T value) const {
  if (field->is_extension()) {
    MutableExtensionSet(message)->Add<T>(field->number(), field->type(), field->is_packed(), value,
                                         field);
    return;
  }
  MutableRaw<RepeatedField<T>>(message, field)->Add(value);
  SetHasBit(message, field);
}

template <typename T>
T Reflection::GetRepeatedValue(const Message& message, const FieldDescriptor* field,
                               int index) const {
  if (field->is_extension()) {
    return GetExtensionSet(message)->GetRepeated<T>(field->number(), index);
  }
  return GetRaw<RepeatedField<T>>(message, field).Get(index);
}

template <typename T>
void Reflection::SetRepeatedValue(Message* message, const FieldDescriptor* field, int index,
                                  T value) const {
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetRepeated<T>(field->number(), index, value);
    return;
  }
  MutableRaw<RepeatedField<T>>(message, field)->Set(index, value);
}

#define KVTX_DEFINE_SCALAR(Name, Type, CPPTYPE, Default)                                           \
  Type Reflection::Get##Name(const Message& message, const FieldDescriptor* field) const {         \
    Check("Get" #Name, descriptor_, field, false, FieldDescriptor::CPPTYPE);                       \
    return GetSingular<Type>(message, field, field->Default());                                    \
  }                                                                                                \
  void Reflection::Set##Name(Message* message, const FieldDescriptor* field, Type value) const {   \
    Check("Set" #Name, descriptor_, field, false, FieldDescriptor::CPPTYPE);                       \
    SetSingular<Type>(message, field, value);                                                      \
  }                                                                                                \
  Type Reflection::GetRepeated##Name(const Message& message, const FieldDescriptor* field,         \
                                     int index) const {                                            \
    Check("GetRepeated" #Name, descriptor_, field, true, FieldDescriptor::CPPTYPE);                \
    return GetRepeatedValue<Type>(message, field, index);                                          \
  }                                                                                                \
  void Reflection::SetRepeated##Name(Message* message, const FieldDescriptor* field, int index,    \
                                     Type value) const {                                           \
    Check("SetRepeated" #Name, descriptor_, field, true, FieldDescriptor::CPPTYPE);                \
    SetRepeatedValue<Type>(message, field, index, value);                                          \
  }                                                                                                \
  void Reflection::Add##Name(Message* message, const FieldDescriptor* field, Type value) const {   \
    Check("Add" #Name, descriptor_, field, true, FieldDescriptor::CPPTYPE);                        \
    AddRepeated<Type>(message, field, value);                                                      \
  }
KVTX_DEFINE_SCALAR(Int32, int32_t, CPPTYPE_INT32, default_value_int32)
KVTX_DEFINE_SCALAR(Int64, int64_t, CPPTYPE_INT64, default_value_int64)
KVTX_DEFINE_SCALAR(UInt32, uint32_t, CPPTYPE_UINT32, default_value_uint32)
KVTX_DEFINE_SCALAR(UInt64, uint64_t, CPPTYPE_UINT64, default_value_uint64)
KVTX_DEFINE_SCALAR(Float, float, CPPTYPE_FLOAT, default_value_float)
KVTX_DEFINE_SCALAR(Double, double, CPPTYPE_DOUBLE, default_value_double)
KVTX_DEFINE_SCALAR(Bool, bool, CPPTYPE_BOOL, default_value_bool)
#undef KVTX_DEFINE_SCALAR

// ---------------------------------------------------------------------------------------------
// Enums

void Reflection::AddUnknownEnum(Message* message, int number, int value) const {
  MutableUnknownFields(message)->AddVarint(number,
                                           static_cast<uint64_t>(static_cast<int64_t>(value)));
}

namespace {

// A number the closed enum of `field` does not know.
bool RejectedByClosedEnum(const FieldDescriptor* field, int value) {
  return field->legacy_enum_field_treated_as_closed() &&
         field->enum_type()->FindValueByNumber(value) == nullptr;
}

}  // namespace

int Reflection::GetEnumValue(const Message& message, const FieldDescriptor* field) const {
  Check("GetEnumValue", descriptor_, field, false, FieldDescriptor::CPPTYPE_ENUM);
  return GetSingular<int>(message, field, field->default_value_enum()->number());
}

const EnumValueDescriptor* Reflection::GetEnum(const Message& message,
                                               const FieldDescriptor* field) const {
  return field->enum_type()->FindValueByNumberCreatingIfUnknown(GetEnumValue(message, field));
}

void Reflection::SetEnumValue(Message* message, const FieldDescriptor* field, int value) const {
  Check("SetEnumValue", descriptor_, field, false, FieldDescriptor::CPPTYPE_ENUM);
  if (RejectedByClosedEnum(field, value)) {
    AddUnknownEnum(message, field->number(), value);
    return;
  }
  SetEnumValueInternal(message, field, value);
}

void Reflection::SetEnumValueInternal(Message* message, const FieldDescriptor* field,
                                      int value) const {
  SetSingular<int>(message, field, value);
}

void Reflection::SetRepeatedEnumValueInternal(Message* message, const FieldDescriptor* field,
                                              int index, int value) const {
  SetRepeatedValue<int>(message, field, index, value);
}

void Reflection::AddEnumValueInternal(Message* message, const FieldDescriptor* field,
                                      int value) const {
  AddRepeated<int>(message, field, value);
}

namespace {

void CheckEnumValue(const char* method, const Descriptor* type, const FieldDescriptor* field,
                    const EnumValueDescriptor* value) {
  if (value->type() != field->enum_type()) {
    internal::FatalLog(__FILE_NAME__, __LINE__,
                       KVTx_corex::StrCat(ReportHead(method, type, field),
                                          "  Problem     : Enum value did not match field type:\n"
                                          "    Expected  : ",
                                          field->enum_type()->full_name(),
                                          "\n    Actual    : ", value->full_name()));
  }
}

}  // namespace

void Reflection::SetEnum(Message* message, const FieldDescriptor* field,
                         const EnumValueDescriptor* value) const {
  CheckEnumValue("SetEnum", descriptor_, field, value);
  SetEnumValueInternal(message, field, value->number());
}

const EnumValueDescriptor*
Reflection::GetRepeatedEnum(const Message& message, const FieldDescriptor* field, int index) const {
  return field->enum_type()->FindValueByNumberCreatingIfUnknown(
      GetRepeatedEnumValue(message, field, index));
}

void Reflection::SetRepeatedEnum(Message* message, const FieldDescriptor* field, int index,
                                 const EnumValueDescriptor* value) const {
  CheckEnumValue("SetRepeatedEnum", descriptor_, field, value);
  SetRepeatedEnumValueInternal(message, field, index, value->number());
}

void Reflection::AddEnum(Message* message, const FieldDescriptor* field,
                         const EnumValueDescriptor* value) const {
  CheckEnumValue("AddEnum", descriptor_, field, value);
  AddEnumValueInternal(message, field, value->number());
}

int Reflection::GetRepeatedEnumValue(const Message& message, const FieldDescriptor* field,
                                     int index) const {
  Check("GetRepeatedEnumValue", descriptor_, field, true, FieldDescriptor::CPPTYPE_ENUM);
  return GetRepeatedValue<int>(message, field, index);
}

void Reflection::SetRepeatedEnumValue(Message* message, const FieldDescriptor* field, int index,
                                      int value) const {
  Check("SetRepeatedEnum", descriptor_, field, true, FieldDescriptor::CPPTYPE_ENUM);
  if (RejectedByClosedEnum(field, value)) {
    AddUnknownEnum(message, field->number(), value);
    return;
  }
  SetRepeatedEnumValueInternal(message, field, index, value);
}

void Reflection::AddEnumValue(Message* message, const FieldDescriptor* field, int value) const {
  Check("AddEnum", descriptor_, field, true, FieldDescriptor::CPPTYPE_ENUM);
  if (RejectedByClosedEnum(field, value)) {
    AddUnknownEnum(message, field->number(), value);
    return;
  }
  AddEnumValueInternal(message, field, value);
}

// ---------------------------------------------------------------------------------------------
// Raw repeated containers

namespace {

// Cardinality first, then the type, then the value type (an int32 view fits an enum field),
// the legacy ctype and the message type.
void CheckRawRepeated(const char* method, const char* quoted, const Descriptor* type,
                      const FieldDescriptor* field, int cpp_type, int ctype, bool check_ctype,
                      const Descriptor* message_type) {
  if (!field->is_repeated()) {
    UsageError(quoted, type, field, "Field is singular; the method requires a repeated field.");
  }
  CheckType(method, type, field);
  if (field->cpp_type() != cpp_type && !(field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM &&
                                         cpp_type == FieldDescriptor::CPPTYPE_INT32)) {
    TypeError(method, type, field, static_cast<FieldDescriptor::CppType>(cpp_type));
  }
  if (check_ctype && ctype != -1 && !internal::IsMatchingCType(field, ctype)) {
    internal::FatalCheckFailure(__FILE_NAME__, __LINE__, "IsMatchingCType(field, ctype)",
                                "subtype mismatch");
  }
  if (message_type != nullptr && field->message_type() != message_type) {
    internal::FatalCheckFailure(__FILE_NAME__, __LINE__, "field->message_type() == desc",
                                "wrong submessage type");
  }
}

}  // namespace

const void* Reflection::GetRawRepeatedField(const Message& message, const FieldDescriptor* field,
                                            int cpp_type, int ctype,
                                            const Descriptor* message_type) const {
  CheckRawRepeated("GetRawRepeatedField", "\"GetRawRepeatedField\"", descriptor_, field, cpp_type,
                   ctype, true, message_type);
  if (field->is_extension()) {
    return GetExtensionSet(message)->GetRawRepeatedField(field->number(), internal::kZeroBuffer);
  }
  if (field->is_map()) return &GetMapData(message, field)->GetRepeatedField();
  return &GetRaw<char>(message, field);
}

void* Reflection::MutableRawRepeatedField(Message* message, const FieldDescriptor* field,
                                          int cpp_type, int ctype,
                                          const Descriptor* message_type) const {
  CheckRawRepeated("MutableRawRepeatedField", "\"MutableRawRepeatedField\"", descriptor_, field,
                   cpp_type, ctype, !field->is_extension(), message_type);
  if (field->is_extension()) {
    return MutableExtensionSet(message)->MutableRawRepeatedField(field->number(), field->type(),
                                                                 field->is_packed(), field);
  }
  if (field->is_map()) return MutableMapData(message, field)->MutableRepeatedField();
  return MutableRaw<char>(message, field);
}

const void* Reflection::GetRawRepeatedString(const Message& message, const FieldDescriptor* field,
                                             bool is_string) const {
  return GetRawRepeatedField(message, field, FieldDescriptor::CPPTYPE_STRING, is_string ? 0 : 2,
                             nullptr);
}

void* Reflection::MutableRawRepeatedString(Message* message, const FieldDescriptor* field,
                                           bool is_string) const {
  return MutableRawRepeatedField(message, field, FieldDescriptor::CPPTYPE_STRING, is_string ? 0 : 2,
                                 nullptr);
}

}  // namespace KVTx_proto2

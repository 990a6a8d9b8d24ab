// Reflection's typed field access: checks of each call against the field, then the field's
// storage as the layout record gives it.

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
namespace {

using MessageHandler = internal::GenericTypeHandler<KVTx_MessageLite>;
using StringHandler = internal::GenericTypeHandler<std::string>;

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

// The checks every accessor runs first: the field is the type's, of the cardinality and value
// type the method needs.
void Check(const char* method, const Descriptor* type, const FieldDescriptor* field, bool repeated,
           FieldDescriptor::CppType cpp_type) {
  if (field->containing_type() != type) {
    UsageError(method, type, field, "Field does not match message type.");
  }
  if (field->is_repeated() != repeated) {
    UsageError(method, type, field,
               repeated ? "Field is singular; the method requires a repeated field."
                        : "Field is repeated; the method requires a singular field.");
  }
  if (field->cpp_type() != cpp_type) TypeError(method, type, field, cpp_type);
}

void CheckType(const char* method, const Descriptor* type, const FieldDescriptor* field) {
  if (field->containing_type() != type) {
    UsageError(method, type, field, "Field does not match message type.");
  }
}

void CheckRepeated(const char* method, const Descriptor* type, const FieldDescriptor* field) {
  CheckType(method, type, field);
  if (!field->is_repeated()) {
    UsageError(method, type, field, "Field is singular; the method requires a repeated field.");
  }
}

void CheckSingular(const char* method, const Descriptor* type, const FieldDescriptor* field) {
  CheckType(method, type, field);
  if (field->is_repeated()) {
    UsageError(method, type, field, "Field is repeated; the method requires a singular field.");
  }
}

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

using Cord = KVTx_corex::Cord;
using PieceHandler = internal::GenericTypeHandler<internal::StringPieceField>;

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

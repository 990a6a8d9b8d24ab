#include "messages/full/reflection_ops.h"

#include "corelib/strings/cord.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/map_field.h"
#include "messages/full/message.h"
#include "messages/full/reflection_visit.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/weak_field_map.h"
#include "messages/generated_message_util.h"
#include "messages/inlined_string_field.h"
#include "messages/map.h"
#include "messages/port.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <algorithm>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

namespace KVTx_proto2 {

// ---------------------------------------------------------------------------------------------
// Listing and raw storage

namespace {

// Reads as an empty container of any kind: what an absent repeated extension shows.
alignas(16) constexpr char kZeroBuffer[sizeof(RepeatedPtrField<std::string>)] = {};

}  // namespace

const void* Reflection::GetRawStorage(const Message& message, const FieldDescriptor* field) const {
  if (field->is_extension()) {
    KVTX_PROTO_DCHECK(field->is_repeated(), "a singular extension has no container");
    return GetExtensionSet(message)->GetRawRepeatedField(field->number(), kZeroBuffer);
  }
  return reinterpret_cast<const char*>(&message) + schema_.GetFieldOffset(field);
}

void* Reflection::MutableRawStorage(Message* message, const FieldDescriptor* field) const {
  if (field->is_extension()) {
    KVTX_PROTO_DCHECK(field->is_repeated(), "a singular extension has no container");
    return MutableExtensionSet(message)->MutableRawRepeatedField(
        field->number(), static_cast<uint8_t>(field->type()), field->is_packed(), field);
  }
  return reinterpret_cast<char*>(message) + schema_.GetFieldOffset(field);
}

const internal::ExtensionSet* Reflection::GetExtensionSet(const Message& message) const {
  if (!schema_.HasExtensionSet()) return nullptr;
  return reinterpret_cast<const internal::ExtensionSet*>(reinterpret_cast<const char*>(&message) +
                                                         schema_.extensions_offset);
}

internal::ExtensionSet* Reflection::MutableExtensionSet(Message* message) const {
  if (!schema_.HasExtensionSet()) return nullptr;
  return reinterpret_cast<internal::ExtensionSet*>(reinterpret_cast<char*>(message) +
                                                   schema_.extensions_offset);
}

void Reflection::ListFields(const Message& message,
                            std::vector<const FieldDescriptor*>* output) const {
  output->clear();
  bool sorted = true;
  int last_number = 0;
  ForEachPresentField(message, [&](const FieldDescriptor* field) {
    last_number = field->number();
    output->push_back(field);
  });
  if (const internal::ExtensionSet* extensions = GetExtensionSet(message)) {
    extensions->ForEachPresent([&](int number, const FieldDescriptor* field) {
      if (field == nullptr) field = descriptor_pool_->FindExtensionByNumber(descriptor_, number);
      // An extension the pool does not know stays out of the list (it cannot be described).
      if (field == nullptr) return;
      sorted = sorted && number > last_number;
      last_number = number;
      output->push_back(field);
    });
  }
  if (!sorted) {
    std::sort(output->begin(), output->end(),
              [](const FieldDescriptor* a, const FieldDescriptor* b) {
                return a->number() < b->number();
              });
  }
}

size_t Message::SpaceUsedLong() const {
  return GetReflection()->SpaceUsedLong(*this);
}

size_t Reflection::StringSpaceUsed(const Message& message, const FieldDescriptor* field) const {
  // A oneof member's cord or view is an object of its own, behind the slot's pointer.
  const bool in_oneof = field->real_containing_oneof();
  const void* storage = GetRawStorage(message, field);
  if (in_oneof && StringStorageOf(field) != StringStorage::kString) {
    storage = *static_cast<const void* const*>(storage);
  }
  switch (StorageOf(field)) {
  case StringStorage::kCord: {
    const auto* const cord = static_cast<const KVTx_corex::Cord*>(storage);
    return cord->EstimatedMemoryUsage() - (in_oneof ? 0 : sizeof(KVTx_corex::Cord));
  }
  case StringStorage::kPiece: {
    const auto* const piece = static_cast<const internal::StringPieceField*>(storage);
    return internal::GenericTypeHandler<internal::StringPieceField>::SpaceUsedLong(*piece) -
           (in_oneof ? 0 : sizeof(internal::StringPieceField));
  }
  case StringStorage::kInlined:
    return internal::StringSpaceUsedExcludingSelfLong(
        static_cast<const internal::InlinedStringField*>(storage)->Get());
  case StringStorage::kString:
    break;
  }
  const auto& value = *static_cast<const internal::ArenaStringPtr*>(storage);
  if (value.IsDefault() && !in_oneof) return 0;
  return sizeof(std::string) + internal::StringSpaceUsedExcludingSelfLong(value.Get());
}

size_t Reflection::SpaceUsedLong(const Message& message) const {
  size_t total = static_cast<size_t>(schema_.object_size);
  total += GetUnknownFields(message).SpaceUsedExcludingSelfLong();
  if (const internal::ExtensionSet* extensions = GetExtensionSet(message)) {
    total += extensions->SpaceUsedExcludingSelfLong();
  }
  for (int i = 0; i <= last_non_weak_field_index_; ++i) {
    const FieldDescriptor* const field = descriptor_->field(i);
    if (field->options().weak()) continue;
    const void* const storage = GetRawStorage(message, field);
    if (field->is_map()) {
      total += GetMapData(message, field)->SpaceUsedExcludingSelfLong();
      continue;
    }
    if (field->is_repeated()) {
      switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        switch (StringStorageOf(field)) {
        case StringStorage::kCord:
          total += static_cast<const RepeatedField<KVTx_corex::Cord>*>(storage)
                       ->SpaceUsedExcludingSelfLong();
          break;
        case StringStorage::kPiece:
          total += static_cast<const RepeatedPtrField<internal::StringPieceField>*>(storage)
                       ->SpaceUsedExcludingSelfLong();
          break;
        case StringStorage::kString:
        case StringStorage::kInlined:  // singular fields only
          total += static_cast<const RepeatedPtrField<std::string>*>(storage)
                       ->SpaceUsedExcludingSelfLong();
          break;
        }
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        const auto* const repeated = static_cast<const internal::RepeatedPtrFieldBase*>(storage);
        total +=
            repeated->SpaceUsedExcludingSelfLong<internal::GenericTypeHandler<KVTx_MessageLite>>();
        break;
      }
      case FieldDescriptor::CPPTYPE_INT64:
      case FieldDescriptor::CPPTYPE_UINT64:
      case FieldDescriptor::CPPTYPE_DOUBLE:
        total += static_cast<const RepeatedField<int64_t>*>(storage)->SpaceUsedExcludingSelfLong();
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        total += static_cast<const RepeatedField<bool>*>(storage)->SpaceUsedExcludingSelfLong();
        break;
      default:
        total += static_cast<const RepeatedField<int32_t>*>(storage)->SpaceUsedExcludingSelfLong();
        break;
      }
      continue;
    }
    if (field->real_containing_oneof() && !HasField(message, field)) continue;
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      total += StringSpaceUsed(message, field);
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // A default instance's slots point at other types' defaults, which it does not own.
      const Message* const sub = *static_cast<const Message* const*>(storage);
      if (sub != nullptr && &message != schema_.default_instance) {
        total += internal::MessageLiteSpaceUsedLong(*sub);
      }
    }
  }
  if (schema_.weak_field_map_offset > 0)
    total += internal::GetWeakFieldMap(schema_, message).SpaceUsedLong();
  return total;
}

namespace internal {
namespace {

template <typename T>
const T& Raw(const Reflection* reflection, const Message& message, const FieldDescriptor* field) {
  return *static_cast<const T*>(reflection->GetRawStorage(message, field));
}

template <typename T>
T& MutRaw(const Reflection* reflection, Message* message, const FieldDescriptor* field) {
  return *static_cast<T*>(reflection->MutableRawStorage(message, field));
}

void MergeRepeated(const Reflection* reflection, const Message& from, Message* to,
                   const FieldDescriptor* field) {
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    if (Reflection::StringStorageOf(field) == Reflection::StringStorage::kString) {
      MutRaw<RepeatedPtrField<std::string>>(reflection, to, field)
          .MergeFrom(Raw<RepeatedPtrField<std::string>>(reflection, from, field));
      break;
    }
    for (int i = 0; i < reflection->FieldSize(from, field); ++i) {
      reflection->KVTx_AddString(to, field, reflection->GetRepeatedString(from, field, i));
    }
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE: {
    const int n = reflection->FieldSize(from, field);
    for (int i = 0; i < n; ++i) {
      reflection->AddMessage(to, field)->CheckTypeAndMergeFrom(
          reflection->GetRepeatedMessage(from, field, i));
    }
    break;
  }
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    MutRaw<RepeatedField<int64_t>>(reflection, to, field)
        .MergeFrom(Raw<RepeatedField<int64_t>>(reflection, from, field));
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    MutRaw<RepeatedField<bool>>(reflection, to, field)
        .MergeFrom(Raw<RepeatedField<bool>>(reflection, from, field));
    break;
  default:
    // int32, uint32, float and enum share one 32-bit container layout.
    MutRaw<RepeatedField<int32_t>>(reflection, to, field)
        .MergeFrom(Raw<RepeatedField<int32_t>>(reflection, from, field));
    break;
  }
}

void MergeSingular(const Reflection* reflection, const Message& from, Message* to,
                   const FieldDescriptor* field) {
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    reflection->SetInt32(to, field, reflection->GetInt32(from, field));
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    reflection->SetInt64(to, field, reflection->GetInt64(from, field));
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    reflection->SetUInt32(to, field, reflection->GetUInt32(from, field));
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    reflection->SetUInt64(to, field, reflection->GetUInt64(from, field));
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    reflection->SetFloat(to, field, reflection->GetFloat(from, field));
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    reflection->SetDouble(to, field, reflection->GetDouble(from, field));
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    reflection->SetBool(to, field, reflection->GetBool(from, field));
    break;
  case FieldDescriptor::CPPTYPE_ENUM:
    reflection->SetEnumValue(to, field, reflection->GetEnumValue(from, field));
    break;
  case FieldDescriptor::CPPTYPE_STRING:
    reflection->SetString(to, field, reflection->GetString(from, field));
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    reflection->MutableMessage(to, field)->CheckTypeAndMergeFrom(
        reflection->GetMessage(from, field));
    break;
  }
}

}  // namespace

void ReflectionOps::Clear(Message* message) {
  const Reflection* const reflection = message->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (!field->is_extension()) reflection->ClearField(message, field);
  }
  if (ExtensionSet* extensions = reflection->MutableExtensionSet(message)) extensions->Clear();
  if (!reflection->GetUnknownFields(*message).empty()) {
    reflection->MutableUnknownFields(message)->Clear();
  }
}

void ReflectionOps::Merge(const Message& from, Message* to) {
  KVTX_PROTO_CHECK(&from != to, "merging a message into itself");
  const Descriptor* const type = to->GetDescriptor();
  KVTX_PROTO_CHECK(from.GetDescriptor() == type, "merging messages of different types");
  const Reflection* const reflection = to->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(from, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->is_extension()) continue;
    if (field->is_map()) {
      reflection->MutableMapData(to, field)->MergeFrom(*reflection->GetMapData(from, field));
    } else if (field->is_repeated()) {
      MergeRepeated(reflection, from, to, field);
    } else {
      MergeSingular(reflection, from, to, field);
    }
  }
  if (const ExtensionSet* extensions = reflection->GetExtensionSet(from)) {
    reflection->MutableExtensionSet(to)->MergeFrom(to, *extensions);
  }
  const UnknownFieldSet& unknown = reflection->GetUnknownFields(from);
  if (!unknown.empty()) reflection->MutableUnknownFields(to)->MergeFrom(unknown);
}

bool ReflectionOps::IsInitialized(const Message& message) {
  const Descriptor* const type = message.GetDescriptor();
  const Reflection* const reflection = message.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (field->is_required() && !reflection->HasField(message, field)) return false;
  }
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_extension()) continue;
    if (field->is_map()) {
      const FieldDescriptor* const value = field->message_type()->map_value();
      if (value->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      const UntypedMapBase& map = reflection->GetMapStorage(message, field);
      uint32_t bucket = 0;
      for (NodeBase* node = map.FirstNode(&bucket); node != nullptr;
           node = map.NextNode(node, &bucket)) {
        if (!map.GetValue<KVTx_MessageLite>(node)->IsInitialized()) return false;
      }
    } else if (field->is_repeated()) {
      const int n = reflection->FieldSize(message, field);
      for (int j = 0; j < n; ++j) {
        if (!reflection->GetRepeatedMessage(message, field, j).IsInitialized()) return false;
      }
    } else if (!reflection->GetMessage(message, field).IsInitialized()) {
      return false;
    }
  }
  if (const ExtensionSet* extensions = reflection->GetExtensionSet(message)) {
    if (!extensions->IsInitialized(&message)) return false;
  }
  return true;
}

void ReflectionOps::MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from) {
  Merge(static_cast<const Message&>(from), static_cast<Message*>(&to));
}

bool ReflectionOps::IsInitializedImpl(const KVTx_MessageLite& message) {
  return IsInitialized(static_cast<const Message&>(message));
}

void ReflectionOps::DiscardUnknownFields(Message* message) {
  const Reflection* const reflection = message->GetReflection();
  if (!reflection->GetUnknownFields(*message).empty()) {
    reflection->MutableUnknownFields(message)->Clear();
  }
  ReflectionVisit::VisitMessageFields(*message, [](Message& sub) { sub.DiscardUnknownFields(); });
}

namespace {

// Breadth first through an explicit queue: a deep tree costs queue memory, not stack.
void ParseLazyTree(const Message& root, bool ignore_unparsed) {
  std::deque<const Message*> queue = {&root};
  const auto enqueue = [&queue](const Message& sub) { queue.push_back(&sub); };
  while (!queue.empty()) {
    const Message& message = *queue.front();
    queue.pop_front();
    const Descriptor* const type = message.GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
      KVTX_PROTO_CHECK(!type->field(i)->options().weak(),
                       "!schema.HasWeakFields(): weak fields are not supported");
    }
    if (!ignore_unparsed) {
      ReflectionVisit::VisitMessageFields(message, enqueue);
      continue;
    }
    ReflectionVisit::VisitFields(
        message,
        [&enqueue](const auto& info) {
          using Info = std::decay_t<decltype(info)>;
          if constexpr (std::is_same_v<Info, LazyMessageDynamicExtensionInfo<const Message>>) {
            enqueue(info.GetIgnoreUnparsed());
          } else if constexpr (requires { info.ForEachMessage(enqueue); }) {
            info.ForEachMessage(enqueue);
          }
        },
        kMessageFieldsOnly);
  }
}

}  // namespace

void MessageUtil::EagerParseLazyField(const Message& message) {
  ParseLazyTree(message, false);
}

void MessageUtil::EagerParseLazyFieldIgnoreUnparsed(const Message& message) {
  ParseLazyTree(message, true);
}

// Breadth first, as the eager parse: a deep tree must not exhaust the stack.
bool IsDescendant(const Message& root, const Message& message) {
  bool found = false;
  std::deque<const Message*> queue = {&root};
  while (!found && !queue.empty()) {
    const Message& at = *queue.front();
    queue.pop_front();
    ReflectionVisit::VisitMessageFields(at, [&](const Message& sub) {
      if (&sub == &message) found = true;
      if (!found) queue.push_back(&sub);
    });
  }
  return found;
}

}  // namespace internal

void EagerParseLazyField(const Message& message) {
  internal::MessageUtil::EagerParseLazyField(message);
}

void EagerParseLazyFieldIgnoreUnparsed(const Message& message) {
  internal::MessageUtil::EagerParseLazyFieldIgnoreUnparsed(message);
}

}  // namespace KVTx_proto2

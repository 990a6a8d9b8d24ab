// Reflection's swapping: whole messages, chosen fields and oneofs, by exchanging storage when
// both messages share an arena and by copying values when they do not, so that no message ever
// refers to what another arena owns.

#include "corelib/container/flat_hash_set.h"
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/map_field.h"
#include "messages/full/message.h"
#include "messages/full/weak_field_map.h"
#include "messages/generated_message_util.h"
#include "messages/inlined_string_field.h"
#include "messages/lazy_field.h"
#include "messages/map.h"
#include "messages/micro_string.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace KVTx_proto2 {
namespace {

using MessageHandler = internal::GenericTypeHandler<KVTx_MessageLite>;
using StringHandler = internal::GenericTypeHandler<std::string>;

template <typename T>
void SwapBytes(void* a, void* b) {
  T tmp;
  std::memcpy(&tmp, a, sizeof(T));
  std::memcpy(a, b, sizeof(T));
  std::memcpy(b, &tmp, sizeof(T));
}

size_t ScalarWidth(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_BOOL:
    return 1;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    return 8;
  default:
    return 4;
  }
}

// A heap copy of `from`, owned by the caller.
std::unique_ptr<Message> HeapCopy(const Message& from) {
  std::unique_ptr<Message> copy(static_cast<Message*>(from.New(nullptr)));
  copy->CheckTypeAndMergeFrom(from);
  return copy;
}

void SwapArenaStringPtr(internal::ArenaStringPtr* lhs, Arena* lhs_arena,
                        internal::ArenaStringPtr* rhs, Arena* rhs_arena) {
  if (lhs_arena == rhs_arena) {
    SwapBytes<internal::ArenaStringPtr>(lhs, rhs);
    return;
  }
  if (lhs->IsDefault() && rhs->IsDefault()) return;
  // Each side takes a copy on its own arena; a heap string left behind is freed.
  const bool lhs_default = lhs->IsDefault();
  std::string lhs_value = lhs->Get();
  lhs->Set(rhs->Get(), lhs_arena);
  if (rhs_arena == nullptr) rhs->Destroy();
  new (rhs) internal::ArenaStringPtr();
  if (!lhs_default) rhs->Set(std::move(lhs_value), rhs_arena);
}

// Across arenas each side takes a copy of the other's value on its own arena; a heap
// representation left behind is freed. Inline values are plain words and simply move.
void SwapMicroStrings(internal::MicroString* lhs, Arena* lhs_arena, internal::MicroString* rhs,
                      Arena* rhs_arena) {
  constexpr size_t kInline = internal::MicroString::kInlineCapacity;
  internal::MicroString held;
  if (lhs->is_inline()) {
    std::memcpy(static_cast<void*>(&held), lhs, sizeof(held));
  } else {
    held.SetFromOtherSlow(*lhs, rhs_arena, kInline);
  }
  if (!lhs->is_inline() || !rhs->is_inline()) {
    lhs->SetFromOtherSlow(*rhs, lhs_arena, kInline);
  } else {
    std::memcpy(static_cast<void*>(lhs), rhs, sizeof(*lhs));
  }
  if (rhs_arena == nullptr) rhs->Destroy();
  std::memcpy(static_cast<void*>(rhs), &held, sizeof(*rhs));
}

}  // namespace

void Reflection::NaiveSwapHasBit(Message* lhs, Message* rhs, const FieldDescriptor* field) const {
  if (schema_.HasBitIndex(field) < 0) return;
  const bool lhs_has = HasBit(*lhs, field);
  const bool rhs_has = HasBit(*rhs, field);
  lhs_has ? SetHasBit(rhs, field) : ClearHasBit(rhs, field);
  rhs_has ? SetHasBit(lhs, field) : ClearHasBit(lhs, field);
}

template <bool unsafe>
void Reflection::SwapFieldValue(Message* lhs, Message* rhs, const FieldDescriptor* field) const {
  Arena* const lhs_arena = lhs->GetArena();
  Arena* const rhs_arena = rhs->GetArena();
  void* const a = static_cast<char*>(MutableRawStorage(lhs, field));
  void* const b = static_cast<char*>(MutableRawStorage(rhs, field));
  if (field->is_map()) {
    auto* const lhs_map = static_cast<internal::MapFieldBase*>(a);
    auto* const rhs_map = static_cast<internal::MapFieldBase*>(b);
    unsafe ? lhs_map->InternalSwap(rhs_map) : lhs_map->Swap(rhs_map);
    return;
  }
  const StringStorage storage = field->cpp_type() == FieldDescriptor::CPPTYPE_STRING
                                    ? StorageOf(field)
                                    : StringStorage::kString;
  if (field->is_repeated()) {
    if (storage == StringStorage::kCord) {
      static_cast<RepeatedField<KVTx_corex::Cord>*>(a)->Swap(
          static_cast<RepeatedField<KVTx_corex::Cord>*>(b));
      return;
    }
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      auto* const lhs_field = static_cast<internal::RepeatedPtrFieldBase*>(a);
      auto* const rhs_field = static_cast<internal::RepeatedPtrFieldBase*>(b);
      if (unsafe || lhs_field->GetArena() == rhs_field->GetArena()) {
        lhs_field->InternalSwap(rhs_field);
      } else if (storage == StringStorage::kPiece) {
        lhs_field->SwapFallback<internal::GenericTypeHandler<internal::StringPieceField>>(
            rhs_field);
      } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        lhs_field->SwapFallback<StringHandler>(rhs_field);
      } else {
        lhs_field->SwapFallback<MessageHandler>(rhs_field);
      }
      return;
    }
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_DOUBLE:
      unsafe
          ? SwapBytes<RepeatedField<int64_t>>(a, b)
          : static_cast<RepeatedField<int64_t>*>(a)->Swap(static_cast<RepeatedField<int64_t>*>(b));
      return;
    case FieldDescriptor::CPPTYPE_BOOL:
      unsafe ? SwapBytes<RepeatedField<bool>>(a, b)
             : static_cast<RepeatedField<bool>*>(a)->Swap(static_cast<RepeatedField<bool>*>(b));
      return;
    default:
      unsafe
          ? SwapBytes<RepeatedField<int32_t>>(a, b)
          : static_cast<RepeatedField<int32_t>*>(a)->Swap(static_cast<RepeatedField<int32_t>*>(b));
      return;
    }
  }
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    // A cord is a value of its own; a view keeps its arena and scratch buffer.
    if (storage == StringStorage::kCord) {
      static_cast<KVTx_corex::Cord*>(a)->swap(*static_cast<KVTx_corex::Cord*>(b));
      return;
    }
    if (storage == StringStorage::kPiece) {
      static_cast<internal::StringPieceField*>(a)->Swap(
          static_cast<internal::StringPieceField*>(b));
      return;
    }
    if (storage == StringStorage::kInlined) {
      // Each message frees the string object inside it whatever it holds by then (an arena
      // message through its cleanup), so the two exchange contents in place.
      auto text = [](void* field) {
        return static_cast<internal::InlinedStringField*>(field)->Mutable(nullptr, false, nullptr,
                                                                          0, nullptr);
      };
      text(a)->swap(*text(b));
      return;
    }
    if (storage == StringStorage::kMicro) {
      if (unsafe || lhs_arena == rhs_arena) {
        SwapBytes<internal::MicroString>(a, b);
      } else {
        SwapMicroStrings(static_cast<internal::MicroString*>(a), lhs_arena,
                         static_cast<internal::MicroString*>(b), rhs_arena);
      }
      return;
    }
    if (unsafe) {
      SwapBytes<internal::ArenaStringPtr>(a, b);
    } else {
      SwapArenaStringPtr(static_cast<internal::ArenaStringPtr*>(a), lhs_arena,
                         static_cast<internal::ArenaStringPtr*>(b), rhs_arena);
    }
    return;
  case FieldDescriptor::CPPTYPE_MESSAGE: {
    if (IsLazyField(field)) {
      auto* const p = static_cast<internal::LazyField*>(a);
      auto* const q = static_cast<internal::LazyField*>(b);
      unsafe ? internal::LazyField::InternalSwap(p, q)
             : internal::LazyField::Swap(p, lhs_arena, q, rhs_arena);
      return;
    }
    Message** const p = static_cast<Message**>(a);
    Message** const q = static_cast<Message**>(b);
    if (unsafe || lhs_arena == rhs_arena || *p == *q) {
      std::swap(*p, *q);
    } else if (*p != nullptr && *q != nullptr) {
      (*p)->GetReflection()->Swap(*p, *q);
    } else if (*p == nullptr) {
      // The side without a sub-message receives a copy on its own arena; the other is cleared.
      *p = static_cast<Message*>((*q)->New(lhs_arena));
      (*p)->CheckTypeAndMergeFrom(**q);
      if (rhs_arena == nullptr) delete *q;
      *q = nullptr;
    } else {
      *q = static_cast<Message*>((*p)->New(rhs_arena));
      (*q)->CheckTypeAndMergeFrom(**p);
      if (lhs_arena == nullptr) delete *p;
      *p = nullptr;
    }
    return;
  }
  default:
    switch (ScalarWidth(field)) {
    case 1:
      SwapBytes<uint8_t>(a, b);
      return;
    case 4:
      SwapBytes<uint32_t>(a, b);
      return;
    default:
      SwapBytes<uint64_t>(a, b);
      return;
    }
  }
}

template <bool unsafe>
void Reflection::SwapOneofField(Message* lhs, Message* rhs, const OneofDescriptor* oneof) const {
  uint32_t* const lhs_case =
      reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(lhs) + schema_.oneof_case_offset) +
      oneof->index();
  uint32_t* const rhs_case =
      reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(rhs) + schema_.oneof_case_offset) +
      oneof->index();
  if (*lhs_case == 0 && *rhs_case == 0) return;
  // Every member shares one slot, at the offset of any member.
  const FieldDescriptor* const any_member = oneof->field(0);
  if (unsafe || lhs->GetArena() == rhs->GetArena()) {
    SwapBytes<uint64_t>(static_cast<char*>(MutableRawStorage(lhs, any_member)),
                        static_cast<char*>(MutableRawStorage(rhs, any_member)));
    std::swap(*lhs_case, *rhs_case);
    return;
  }
  // Across arenas: take each side's value out (strings and messages as copies), clear both
  // oneofs, then put each value into the other side on that side's arena.
  struct Held {
    const FieldDescriptor* field = nullptr;
    uint64_t bits = 0;
    std::string text;
    std::unique_ptr<Message> sub;
  };
  auto take = [&](Message* message, uint32_t number) {
    Held held;
    if (number == 0) return held;
    held.field = descriptor_->FindFieldByNumber(static_cast<int>(number));
    switch (held.field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      held.text = GetString(*message, held.field);
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      held.sub = HeapCopy(**static_cast<Message* const*>(GetRawStorage(*message, held.field)));
      break;
    default:
      std::memcpy(&held.bits, static_cast<char*>(MutableRawStorage(message, held.field)),
                  sizeof(held.bits));
      break;
    }
    ClearOneof(message, oneof);
    return held;
  };
  auto put = [&](Message* message, Held& held) {
    if (held.field == nullptr) return;
    switch (held.field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      SetString(message, held.field, std::move(held.text));
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      MutableMessage(message, held.field)->CheckTypeAndMergeFrom(*held.sub);
      break;
    default:
      SwitchOneof(message, held.field);
      std::memcpy(static_cast<char*>(MutableRawStorage(message, held.field)), &held.bits,
                  sizeof(held.bits));
      break;
    }
  };
  Held from_lhs = take(lhs, *lhs_case);
  Held from_rhs = take(rhs, *rhs_case);
  put(lhs, from_rhs);
  put(rhs, from_lhs);
}

void Reflection::InternalSwap(Message* lhs, Message* rhs) const {
  if (lhs == rhs) return;
  std::swap(lhs->_internal_metadata_, rhs->_internal_metadata_);
  for (int i = 0; i <= last_non_weak_field_index_; ++i) {
    const FieldDescriptor* const field = descriptor_->field(i);
    if (field->real_containing_oneof() || field->options().weak() || schema_.IsSplit(field)) {
      continue;
    }
    SwapFieldValue<true>(lhs, rhs, field);
  }
  if (schema_.split_offset != -1) {
    // Every split field moves with its part.
    SwapBytes<void*>(reinterpret_cast<char*>(lhs) + schema_.split_offset,
                     reinterpret_cast<char*>(rhs) + schema_.split_offset);
  }
  for (int o = 0; o < descriptor_->real_oneof_decl_count(); ++o) {
    SwapOneofField<true>(lhs, rhs, descriptor_->oneof_decl(o));
  }
  if (schema_.HasHasbits()) {
    int highest = 0;
    for (int i = 0; i < descriptor_->field_count(); ++i) {
      highest = std::max(highest, schema_.HasBitIndex(descriptor_->field(i)));
    }
    uint32_t* const a =
        reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(lhs) + schema_.has_bits_offset);
    uint32_t* const b =
        reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(rhs) + schema_.has_bits_offset);
    for (int w = 0; w <= highest / 32; ++w) std::swap(a[w], b[w]);
  }
  if (schema_.HasExtensionSet()) MutableExtensionSet(lhs)->InternalSwap(MutableExtensionSet(rhs));
  if (schema_.weak_field_map_offset > 0) {
    // Both messages share one arena here: the maps' words (tree and arena) change places.
    char* const a = reinterpret_cast<char*>(internal::MutableWeakFieldMap(schema_, lhs));
    char* const b = reinterpret_cast<char*>(internal::MutableWeakFieldMap(schema_, rhs));
    std::swap_ranges(a, a + sizeof(internal::WeakFieldMap), b);
  }
}

void Reflection::UnsafeArenaSwap(Message* lhs, Message* rhs) const {
  InternalSwap(lhs, rhs);
}

void Reflection::Swap(Message* message1, Message* message2) const {
  if (message1 == message2) return;
  KVTX_PROTO_CHECK(message1->GetReflection() == this,
                   "First argument to Swap() (of type \"" + std::string(message1->GetTypeName()) +
                       "\") is not compatible with this reflection object (which is for type \"" +
                       std::string(descriptor_->full_name()) +
                       "\").  Note that the exact same class is required; not just the same "
                       "descriptor.");
  KVTX_PROTO_CHECK(message2->GetReflection() == this,
                   "Second argument to Swap() (of type \"" + std::string(message2->GetTypeName()) +
                       "\") is not compatible with this reflection object (which is for type \"" +
                       std::string(descriptor_->full_name()) +
                       "\").  Note that the exact same class is required; not just the same "
                       "descriptor.");
  Arena* const arena1 = message1->GetArena();
  Arena* const arena2 = message2->GetArena();
  if (arena1 == arena2) {
    InternalSwap(message1, message2);
    return;
  }
  // The arena side gets a copy of the other's contents on its own arena, then the two swap
  // there; the other side gets a copy of the arena side's contents. The temporary stays with
  // the arena.
  Message* const with_arena = arena1 != nullptr ? message1 : message2;
  Message* const other = arena1 != nullptr ? message2 : message1;
  Message* const temp = static_cast<Message*>(with_arena->New(with_arena->GetArena()));
  temp->CheckTypeAndMergeFrom(*other);
  other->Clear();
  other->CheckTypeAndMergeFrom(*with_arena);
  InternalSwap(with_arena, temp);
}

template <bool unsafe>
void Reflection::SwapFieldsImpl(Message* message1, Message* message2,
                                const std::vector<const FieldDescriptor*>& fields) const {
  if (message1 == message2) return;
  KVTX_PROTO_CHECK(message1->GetReflection() == this,
                   "First argument to SwapFields() (of type \"" +
                       std::string(message1->GetTypeName()) +
                       "\") is not compatible with this reflection object (which is for type \"" +
                       std::string(descriptor_->full_name()) +
                       "\").  Note that the exact same class is required; not just the same "
                       "descriptor.");
  KVTX_PROTO_CHECK(message2->GetReflection() == this,
                   "Second argument to SwapFields() (of type \"" +
                       std::string(message2->GetTypeName()) +
                       "\") is not compatible with this reflection object (which is for type \"" +
                       std::string(descriptor_->full_name()) +
                       "\").  Note that the exact same class is required; not just the same "
                       "descriptor.");
  KVTx_corex::flat_hash_set<int> swapped_oneofs;
  for (const FieldDescriptor* field : fields) {
    if (field->options().weak()) continue;
    if (field->is_extension()) {
      if (unsafe) {
        MutableExtensionSet(message1)->UnsafeShallowSwapExtension(MutableExtensionSet(message2),
                                                                  field->number());
      } else {
        MutableExtensionSet(message1)->SwapExtension(
            message_factory_->GetPrototype(message1->GetDescriptor()),
            MutableExtensionSet(message2), field->number());
      }
      continue;
    }
    if (field->real_containing_oneof()) {
      if (swapped_oneofs.insert(field->containing_oneof()->index()).second) {
        SwapOneofField<unsafe>(message1, message2, field->containing_oneof());
      }
      continue;
    }
    SwapFieldValue<unsafe>(message1, message2, field);
    NaiveSwapHasBit(message1, message2, field);
  }
}

void Reflection::SwapFields(Message* message1, Message* message2,
                            const std::vector<const FieldDescriptor*>& fields) const {
  SwapFieldsImpl<false>(message1, message2, fields);
}

void Reflection::UnsafeShallowSwapFields(Message* message1, Message* message2,
                                         const std::vector<const FieldDescriptor*>& fields) const {
  SwapFieldsImpl<true>(message1, message2, fields);
}

void Reflection::UnsafeArenaSwapFields(Message* message1, Message* message2,
                                       const std::vector<const FieldDescriptor*>& fields) const {
  SwapFieldsImpl<true>(message1, message2, fields);
}

void Reflection::SwapElements(Message* message, const FieldDescriptor* field, int index1,
                              int index2) const {
  if (!field->is_repeated() || field->containing_type() != descriptor_) {
    internal::FatalLog(__FILE_NAME__, __LINE__,
                       "Protocol Buffer reflection usage error: SwapElements needs a repeated "
                       "field of this type");
  }
  void* const storage = static_cast<char*>(MutableRawStorage(message, field));
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING &&
      StringStorageOf(field) == StringStorage::kCord) {
    static_cast<RepeatedField<KVTx_corex::Cord>*>(storage)->SwapElements(index1, index2);
    return;
  }
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
  case FieldDescriptor::CPPTYPE_MESSAGE:
    static_cast<internal::RepeatedPtrFieldBase*>(storage)->SwapElements(index1, index2);
    return;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    static_cast<RepeatedField<int64_t>*>(storage)->SwapElements(index1, index2);
    return;
  case FieldDescriptor::CPPTYPE_BOOL:
    static_cast<RepeatedField<bool>*>(storage)->SwapElements(index1, index2);
    return;
  default:
    static_cast<RepeatedField<int32_t>*>(storage)->SwapElements(index1, index2);
    return;
  }
}

}  // namespace KVTx_proto2

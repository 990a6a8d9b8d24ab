#pragma once

// Parts of the table-driven parser that handlers include: has-bits by index, the creation of
// repeated fields in a split part, and elements of repeated strings.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/message_lite.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

// Marks the field whose has-bit is `has_idx` (counted from the message's start) present.
inline void SetHas(KVTx_MessageLite* msg, int32_t has_idx) {
  TcParser::RefAt<uint32_t>(msg, static_cast<uint32_t>(has_idx) / 32 * 4) |= uint32_t{1}
                                                                             << (has_idx % 32);
}

// One element of a repeated std::string field for the parser. On an arena, while the field has
// no cleared elements to reuse, the string object comes from the arena's string block, whose
// destructors the arena runs in bulk.
inline std::string* AddStringForParse(RepeatedPtrField<std::string>& field) {
  Arena* const arena = field.GetArena();
  if (arena != nullptr && field.ClearedCount() == 0) {
    std::string* const s = ::new (arena->AllocateFromStringBlock()) std::string();
    field.base().AddAllocatedForParse(s);
    return s;
  }
  return field.Add();
}

template <typename T, bool is_split>
RepeatedField<T>& TcParser::MaybeCreateRepeatedFieldRefAt(void* base, size_t offset,
                                                          KVTx_MessageLite* msg) {
  if constexpr (!is_split) {
    return RefAt<RepeatedField<T>>(base, offset);
  } else {
    void*& field = RefAt<void*>(base, offset);
    if (field == static_cast<const void*>(kZeroBuffer)) {
      Arena* const arena = msg->GetArena();
      if (arena == nullptr) {
        field = new RepeatedField<T>();
      } else if constexpr (std::is_same_v<T, KVTx_corex::Cord>) {
        // Cord elements own nodes: the arena must run the field's destructor.
        field = new (arena->AllocateAlignedWithCleanup(
            sizeof(RepeatedField<T>), alignof(RepeatedField<T>), [](void* p) {
              static_cast<RepeatedField<T>*>(p)->~RepeatedField<T>();
            })) RepeatedField<T>(arena);
      } else {
        field = new (arena->Allocate((sizeof(RepeatedField<T>) + 7) & ~size_t{7}))
            RepeatedField<T>(arena);
      }
    }
    return *static_cast<RepeatedField<T>*>(field);
  }
}

template <typename T, bool is_split>
RepeatedPtrField<T>& TcParser::MaybeCreateRepeatedPtrFieldRefAt(void* base, size_t offset,
                                                                KVTx_MessageLite* msg) {
  if constexpr (!is_split) {
    return RefAt<RepeatedPtrField<T>>(base, offset);
  } else {
    void*& field = RefAt<void*>(base, offset);
    if (field == static_cast<const void*>(kZeroBuffer)) {
      Arena* const arena = msg->GetArena();
      if (arena == nullptr) {
        field = new RepeatedPtrField<T>();
      } else {
        field = new (arena->Allocate((sizeof(RepeatedPtrField<T>) + 7) & ~size_t{7}))
            RepeatedPtrField<T>(arena);
      }
    }
    return *static_cast<RepeatedPtrField<T>*>(field);
  }
}

}  // namespace internal
}  // namespace KVTx_proto2

#pragma once

// How the runtime reaches into a message's storage block: has words at the start, then value
// slots at the offsets the field records give. Object slots (strings, byte buffers, messages,
// containers) are 8-byte pointers that own one count of their object, read and swapped
// atomically because readers may install placeholders concurrently. Internal to the runtime.

#include "platform_messages/message.h"

#include <atomic>
#include <cstdint>
#include <cstring>

inline uint32_t* ZRCHasWords(const KVTx_ZRCMessage* message) {
  return reinterpret_cast<uint32_t*>(message->storage());
}

inline bool ZRCHasBit(const KVTx_ZRCMessage* message, uint32_t bit) {
  return (ZRCHasWords(message)[bit / 32] >> (bit % 32)) & 1;
}

inline void ZRCSetHasBit(KVTx_ZRCMessage* message, uint32_t bit, bool value) {
  uint32_t& word = ZRCHasWords(message)[bit / 32];
  const uint32_t mask = uint32_t{1} << (bit % 32);
  word = value ? (word | mask) : (word & ~mask);
}

// Presence of a singular field: its has bit, or for a oneof member the case word naming it.
inline bool ZRCSingularFieldIsSet(const KVTx_ZRCMessage* message,
                                  const KVTx_ZRCFieldDescriptor* field) {
  const int32_t hasIndex = field->hasIndex();
  if (hasIndex < 0) return ZRCHasWords(message)[-hasIndex] == field->number();
  return ZRCHasBit(message, static_cast<uint32_t>(hasIndex));
}

template <typename T>
inline T* ZRCValueSlot(const KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field) {
  return reinterpret_cast<T*>(message->storage() + field->offset());
}

inline std::atomic_ref<ZRCObject*> ZRCObjectSlot(const KVTx_ZRCMessage* message,
                                                 const KVTx_ZRCFieldDescriptor* field) {
  return std::atomic_ref<ZRCObject*>(*ZRCValueSlot<ZRCObject*>(message, field));
}

inline ZRCObject* ZRCLoadObjectSlot(const KVTx_ZRCMessage* message,
                                    const KVTx_ZRCFieldDescriptor* field) {
  return ZRCObjectSlot(message, field).load(std::memory_order_acquire);
}

// Object slots hold fields of the object data types, and every repeated and map field.
inline bool ZRCFieldHasObjectSlot(const KVTx_ZRCFieldDescriptor* field) {
  return field->fieldType() != ZRCFieldType::kSingle || ZRCDataTypeIsObject(field->dataType());
}

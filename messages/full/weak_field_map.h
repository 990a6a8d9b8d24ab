#pragma once

// The present weak fields of a message: field number -> sub-message, in ascending number order.
// A weak field has no slot of its own; the message keeps one map at its layout's weak-field-map
// offset, and field listing reports exactly the map's keys.
//
// Ownership: with an arena, the tree and every message belong to the arena; without one, the
// map owns the tree and every message in it and frees them in ClearAll. The tree is made on the
// first write, so a message whose weak fields are all absent spends two words. Threads: no
// locking; reads may run concurrently on an unchanged map, writes need exclusive access.

#include "corelib/container/btree_map.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KVTx_proto2 {

class Arena;
class Descriptor;
class FieldDescriptor;
class Message;

namespace io {
class CodedOutputStream;
}  // namespace io

namespace internal {

struct ReflectionSchema;

class WeakFieldMap {
 public:
  using Entries = KVTx_corex::btree_map<int, Message*>;

  explicit constexpr WeakFieldMap(Arena* arena) : entries_(nullptr), arena_(arena) {}
  // A deep copy of `other` on `arena`.
  WeakFieldMap(Arena* arena, const WeakFieldMap& other);
  WeakFieldMap(const WeakFieldMap&) = delete;
  WeakFieldMap& operator=(const WeakFieldMap&) = delete;

  // The tree, made on first use.
  Entries& map();
  const Entries* entries() const { return entries_; }
  Arena* arena() const { return arena_; }

  // Removes the number's message and hands it to the caller (a heap copy when the map has an
  // arena, which keeps its own). Null when absent.
  Message* Release(int number);
  // `message` as this map's arena can hold it: adopted when the arena can take over a heap
  // message, else a copy on the arena (the argument stays with its owner).
  Message* MoveToThisArena(Message* message);
  // Frees what a heap map owns; the map is empty afterwards either way.
  void ClearAll();

  size_t ByteSizeLong() const;
  void MergeFrom(const WeakFieldMap& other);
  bool IsInitialized() const;
  // Stores `message` without copying (null removes the field); a heap map frees a replaced one.
  void UnsafeArenaSetAllocated(Message* message, const FieldDescriptor* field);
  // Exchanges the presence and content of one field, copying across arenas. A heap message
  // that moved into an arena map as a copy is freed.
  void SwapField(WeakFieldMap* other, const FieldDescriptor* field);
  void AppendFieldsToList(const Descriptor* descriptor,
                          std::vector<const FieldDescriptor*>* fields) const;
  size_t SpaceUsedLong() const;

 private:
  Entries* entries_;
  Arena* arena_;
};
static_assert(sizeof(WeakFieldMap) == 16);

// Whether reflection over `schema` holds `field` in the message's weak-field map: a weak field
// of a layout that has the map (its offset word is then 0x40000000, no slot of its own).
bool IsWeakField(const ReflectionSchema& schema, const FieldDescriptor* field);
// The map of a message laid out by `schema`; the layout must have one.
const WeakFieldMap& GetWeakFieldMap(const ReflectionSchema& schema, const Message& message);
WeakFieldMap* MutableWeakFieldMap(const ReflectionSchema& schema, Message* message);

// Writes the fields numbered start..end of the map `offset` bytes after `base`, each as a
// length-delimited message field with its cached size, in ascending number order.
void WeakFieldSerializer(const uint8_t* base, uint32_t offset, uint32_t start, uint32_t end,
                         io::CodedOutputStream* output);

}  // namespace internal
}  // namespace KVTx_proto2

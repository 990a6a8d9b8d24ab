#pragma once

// The map field of a compiled full class: the reflective map field (both views, the payload made
// on first reflective use) whose map is handed to generated code as the typed Map<Key, T>.
//
// Generated accessors stay on the fast path: while reflection never asked for the repeated view
// there is no payload, and reading or writing the map costs one acquire load of the state word.
// Once a payload exists, a read first brings the map up to date when the repeated view was
// written, and a write marks the repeated view stale. The map's nodes have Map<Key, T>'s layout
// whichever side inserts them, so the wire format and the typed accessors see one table.
//
// Threads: as MapFieldBase; generated readers of a const message may run alongside reflective
// readers of it.

#include "messages/full/map_field.h"
#include "messages/map.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace KVTx_proto2 {
namespace internal {

// The type description Map<Key, T> gives its own table: its node is the chain link followed by
// the entry pair, the value after the key at the value's alignment. The tests hold the two to
// agree for every key and value kind.
template <typename Key, typename T>
constexpr UntypedMapBase::TypeInfo MapFieldTypeInfo() {
  struct Node : NodeBase {
    std::pair<const Key, T> kv;
  };
  constexpr size_t kValueOffset = 8 + (sizeof(Key) + alignof(T) - 1) / alignof(T) * alignof(T);
  return {static_cast<uint16_t>(sizeof(Node)), static_cast<uint8_t>(kValueOffset),
          static_cast<uint8_t>(StaticTypeKind<Key>()), static_cast<uint8_t>(StaticTypeKind<T>())};
}

template <typename Key, typename T>
class MapField final : public MapFieldBase {
 public:
  constexpr MapField() : MapFieldBase(MapFieldTypeInfo<Key, T>()) {}
  explicit MapField(Arena* arena) : MapFieldBase(arena, nullptr, MapFieldTypeInfo<Key, T>()) {}
  ~MapField() {
    if (raw_map().has_table()) raw_map().ClearTableImpl(false);
  }

  const Map<Key, T>& GetMap() const {
    if (HasPayload()) SyncMapWithRepeatedField();
    return AsMap();
  }
  Map<Key, T>* MutableMap() {
    if (HasPayload()) {
      SyncMapWithRepeatedField();
      MarkMapDirty();
    }
    return &AsMap();
  }
  size_t size() const { return GetMap().size(); }
  void MergeFrom(const MapField& other) { MapFieldBase::MergeFrom(other); }

 private:
  // The typed map is the untyped one with a typed face: it adds no member, and its untyped part
  // starts it.
  Map<Key, T>& AsMap() const {
    static_assert(sizeof(Map<Key, T>) == sizeof(UntypedMapBase));
    return *reinterpret_cast<Map<Key, T>*>(&const_cast<MapField*>(this)->raw_map());
  }
};

}  // namespace internal
}  // namespace KVTx_proto2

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

#include "messages/map.h"
#include "messages/map_field.h"

#include <atomic>

namespace KVTx_proto2 {
namespace internal {

template <typename Key, typename T>
class MapField final : public MapFieldBase {
 public:
  constexpr MapField() : MapFieldBase(Map<Key, T>::StaticTypeInfo()) {}
  explicit MapField(Arena* arena) : MapFieldBase(arena, nullptr, Map<Key, T>::StaticTypeInfo()) {}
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
  // The table was made with Map<Key, T>'s type description, and the typed map adds no member to
  // the untyped one.
  Map<Key, T>& AsMap() const {
    static_assert(sizeof(Map<Key, T>) == sizeof(UntypedMapBase));
    return *static_cast<Map<Key, T>*>(
        static_cast<typename Map<Key, T>::Base*>(&const_cast<MapField*>(this)->raw_map()));
  }
};

}  // namespace internal
}  // namespace KVTx_proto2

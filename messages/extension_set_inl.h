#pragma once

// What the translation units of the extension set share: the walk over all records in number
// order, and the value kind of a field type.

#include "corelib/container/btree_map.h"
#include "messages/extension_set.h"
#include "messages/wire_format_lite.h"

namespace KVTx_proto2 {
namespace internal {

inline WireFormatLite::CppType CppTypeOf(uint8_t type) {
  return WireFormatLite::FieldTypeToCppType(static_cast<WireFormatLite::FieldType>(type));
}

// Pointer values are fetched through the pointer, without decoding the type.
inline void PrefetchRecord(const ExtensionSet::Extension& e, bool for_streaming) {
  const void* target = e.is_pointer ? e.ptr : &e;
  if (for_streaming) {
    __builtin_prefetch(target, 0, 0);
  } else {
    __builtin_prefetch(target);
  }
}

template <typename F>
void ExtensionSet::ForEach(F func, bool for_streaming) {
  if (KVTX_PREDICT_FALSE(is_large())) {
    for (auto& [number, ext] : *map_.large) func(number, ext);
    return;
  }
  KeyValue* const flat = map_.flat;
  const int size = flat_size_;
  constexpr int kPrefetchDistance = 16;
  int i = 0;
  for (; i < size && i < kPrefetchDistance; ++i) PrefetchRecord(flat[i].second, for_streaming);
  for (i = 0; i + kPrefetchDistance < size; ++i) {
    func(flat[i].first, flat[i].second);
    PrefetchRecord(flat[i + kPrefetchDistance].second, for_streaming);
  }
  for (; i < size; ++i) func(flat[i].first, flat[i].second);
}

template <typename F>
void ExtensionSet::ForEach(F func) const {
  const_cast<ExtensionSet*>(this)->ForEach(
      [&func](int number, Extension& ext) { func(number, static_cast<const Extension&>(ext)); });
}

template <typename F>
void ExtensionSet::ForEachNoPrefetch(F func) const {
  if (is_large()) {
    for (const auto& [number, ext] : *map_.large) func(number, ext);
    return;
  }
  for (const KeyValue* p = map_.flat; p < map_.flat + flat_size_; ++p) func(p->first, p->second);
}

}  // namespace internal
}  // namespace KVTx_proto2

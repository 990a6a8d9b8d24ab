#pragma once

// What the extension set's own files share: new strings and repeated containers of a record's
// value kind, made on the set's arena or the heap. Inline, so that the accessors the parse
// reaches keep them inlined.

#include "messages/arena.h"
#include "messages/extension_set.h"
#include "messages/extension_set_inl.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/wire_format_lite.h"

#include <string>

namespace KVTx_proto2 {
namespace internal {
namespace extension_set_internal {

using extension_internal::NewContainer;
using Extension = ExtensionSet::Extension;

inline std::string* NewString(Arena* arena) {
  if (arena == nullptr) return new std::string();
  return ::new (arena->AllocateFromStringBlock()) std::string();
}

inline std::string* NewString(Arena* arena, const std::string& value) {
  if (arena == nullptr) return new std::string(value);
  return ::new (arena->AllocateFromStringBlock()) std::string(value);
}

// A new empty repeated container of the type's value kind, stored into the record.
inline void CreateRepeatedContainer(Extension* e, Arena* arena) {
  switch (CppTypeOf(e->type)) {
  case WireFormatLite::CPPTYPE_INT32:
    e->ptr = NewContainer<RepeatedField<int32_t>>(arena);
    break;
  case WireFormatLite::CPPTYPE_INT64:
    e->ptr = NewContainer<RepeatedField<int64_t>>(arena);
    break;
  case WireFormatLite::CPPTYPE_UINT32:
    e->ptr = NewContainer<RepeatedField<uint32_t>>(arena);
    break;
  case WireFormatLite::CPPTYPE_UINT64:
    e->ptr = NewContainer<RepeatedField<uint64_t>>(arena);
    break;
  case WireFormatLite::CPPTYPE_DOUBLE:
    e->ptr = NewContainer<RepeatedField<double>>(arena);
    break;
  case WireFormatLite::CPPTYPE_FLOAT:
    e->ptr = NewContainer<RepeatedField<float>>(arena);
    break;
  case WireFormatLite::CPPTYPE_BOOL:
    e->ptr = NewContainer<RepeatedField<bool>>(arena);
    break;
  case WireFormatLite::CPPTYPE_ENUM:
    e->ptr = NewContainer<RepeatedField<int>>(arena);
    break;
  case WireFormatLite::CPPTYPE_STRING:
    e->ptr = NewContainer<RepeatedPtrField<std::string>>(arena);
    break;
  case WireFormatLite::CPPTYPE_MESSAGE:
    e->ptr = NewContainer<RepeatedPtrField<KVTx_MessageLite>>(arena);
    break;
  }
}

}  // namespace extension_set_internal
}  // namespace internal
}  // namespace KVTx_proto2

// The extension set's operations across sets: merging one set into another (also across
// arenas and into cleared records), swapping sets, single extensions and repeated elements,
// and the check that every message extension is initialized.

#include "messages/extension_set.h"

#include "messages/arena.h"
#include "messages/check_failure.h"
#include "messages/extension_set_inl.h"
#include "messages/extension_set_internal.h"
#include "messages/message_lite.h"
#include "messages/wire_format_lite.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace KVTx_proto2 {
namespace internal {

using extension_set_internal::CreateRepeatedContainer;
using extension_set_internal::NewString;

namespace extension_set_merge {
namespace {

// Appends every element of from to to (the same value kind); scalars in one block.
void MergeRepeatedContainer(uint8_t type, void* to, const void* from) {
  // CppTypeOf folds the field type into the kind that names the element type, so field types
  // stored alike share one case. Both pointers must hold the container that type names, because
  // the casts do not check it.
  switch (CppTypeOf(type)) {
#define KVTX_MERGE_SCALARS(CPPTYPE, T)                                                             \
  case WireFormatLite::CPPTYPE:                                                                    \
    static_cast<RepeatedField<T>*>(to)->MergeFrom(*static_cast<const RepeatedField<T>*>(from));    \
    break;
    KVTX_MERGE_SCALARS(CPPTYPE_INT32, int32_t)
    KVTX_MERGE_SCALARS(CPPTYPE_INT64, int64_t)
    KVTX_MERGE_SCALARS(CPPTYPE_UINT32, uint32_t)
    KVTX_MERGE_SCALARS(CPPTYPE_UINT64, uint64_t)
    KVTX_MERGE_SCALARS(CPPTYPE_DOUBLE, double)
    KVTX_MERGE_SCALARS(CPPTYPE_FLOAT, float)
    KVTX_MERGE_SCALARS(CPPTYPE_BOOL, bool)
    KVTX_MERGE_SCALARS(CPPTYPE_ENUM, int)
#undef KVTX_MERGE_SCALARS
  case WireFormatLite::CPPTYPE_STRING:
    static_cast<RepeatedPtrField<std::string>*>(to)->MergeFrom(
        *static_cast<const RepeatedPtrField<std::string>*>(from));
    break;
  case WireFormatLite::CPPTYPE_MESSAGE:
    static_cast<RepeatedPtrField<KVTx_MessageLite>*>(to)->MergeFrom(
        *static_cast<const RepeatedPtrField<KVTx_MessageLite>*>(from));
    break;
  }
}

}  // namespace
}  // namespace extension_set_merge

using extension_set_merge::MergeRepeatedContainer;

// Exchanges the arena along with the storage, so nothing is copied and each object stays with the
// arena that owns it.
void ExtensionSet::InternalSwap(ExtensionSet* other) {
  std::swap(arena_, other->arena_);
  std::swap(flat_capacity_, other->flat_capacity_);
  std::swap(flat_size_, other->flat_size_);
  std::swap(map_, other->map_);
}

void ExtensionSet::SwapElements(int number, int index1, int index2) {
  Extension* ext = FindOrNull(number);
  // An absent number has no elements to exchange, so it is fatal; 736 is the place the report
  // names.
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(736);
  }
  switch (CppTypeOf(ext->type)) {
  // Enum values are exchanged through the int32_t container, so both kinds share one branch.
  case WireFormatLite::CPPTYPE_INT32:
  case WireFormatLite::CPPTYPE_ENUM:
    ext->repeated_int32_t_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_INT64:
    ext->repeated_int64_t_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_UINT32:
    ext->repeated_uint32_t_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_UINT64:
    ext->repeated_uint64_t_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_FLOAT:
    ext->repeated_float_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_DOUBLE:
    ext->repeated_double_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_BOOL:
    ext->repeated_bool_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_STRING:
    ext->repeated_string_value->SwapElements(index1, index2);
    break;
  case WireFormatLite::CPPTYPE_MESSAGE:
    ext->repeated_message_value->SwapElements(index1, index2);
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// Merge, swap and the initialisation check

size_t ExtensionSet::SizeOfUnion(const ExtensionSet& other) const {
  // Both sequences are sorted by number: walk them in step.
  std::vector<int> mine;
  // Cleared records of this set count too, because they keep their slots.
  ForEachNoPrefetch([&mine](int number, const Extension&) { mine.push_back(number); });
  size_t result = mine.size();
  auto it = mine.begin();
  // The iterator only moves forward, which works because both walks go up by number. With 4 and 7
  // here and 2, 7 and a cleared 9 in other, 2 raises the result from 2 to 3, 7 matches, and 9 adds
  // nothing.
  other.ForEachNoPrefetch([&](int number, const Extension& ext) {
    while (it != mine.end() && *it < number) ++it;
    // InternalMergeFromSlow() still inserts such a record, so the result can be lower than the
    // number of records after the merge.
    if (ext.is_cleared) return;
    if (it == mine.end() || *it != number) ++result;
  });
  return result;
}

void ExtensionSet::MergeFrom(const KVTx_MessageLite* extendee, const ExtensionSet& other) {
  // The fast path needs a set with no array at all, not one that is merely empty, since it
  // reserves from nothing and fills the slots in order without looking for existing numbers.
  if (flat_size_ == 0 && flat_capacity_ == 0 && !other.is_large()) {
    InternalMergeFromSmallToEmpty(extendee, other);
  } else {
    InternalMergeFromSlow(extendee, other);
  }
}

void ExtensionSet::InternalMergeFromSmallToEmpty(const KVTx_MessageLite* extendee,
                                                 const ExtensionSet& other) {
  // Counts the records that are not cleared, the same ones the loop below copies. A source with
  // cleared records only returns here without allocating.
  const int count = other.NumExtensions();
  if (count == 0) return;
  InternalReserveSmallCapacityFromEmpty(static_cast<size_t>(count));
  // Until the loop ends the array claims records that are not filled yet, so nothing called in
  // between may look numbers up in this set.
  flat_size_ = static_cast<uint16_t>(count);
  KeyValue* dst = map_.flat;
  // The source yields its records in rising order of number, so writing them one after the other
  // keeps this array sorted without searching or shifting.
  other.ForEach([&](int number, const Extension& ext) {
    // Must skip exactly what the count left out; a cleared record let through would be written
    // past the slots counted.
    if (ext.is_cleared) return;
    dst->first = number;
    InternalExtensionMergeFromIntoUninitializedExtension(dst->second, extendee, number, ext,
                                                         other.arena_);
    ++dst;
  });
}

void ExtensionSet::InternalMergeFromSlow(const KVTx_MessageLite* extendee,
                                         const ExtensionSet& other) {
  // Makes room for the union at once instead of growing step by step. A set that is already a map
  // has no array to enlarge.
  if (!is_large()) GrowCapacity(SizeOfUnion(other));
  // Cleared records are passed on too: a number new to this set then gets a cleared record, which
  // FindOrNull() finds although it counts as absent.
  other.ForEach([&](int number, const Extension& ext) {
    InternalExtensionMergeFrom(extendee, number, ext, other.arena_);
  });
}

void ExtensionSet::InternalExtensionMergeFrom(const KVTx_MessageLite* extendee, int number,
                                              const Extension& other_extension,
                                              Arena* other_arena) {
  // A new record has no usable fields yet, so it is filled as a whole; only an existing one can be
  // merged into.
  const auto [dst, inserted] = Insert(number);
  dst->descriptor = other_extension.descriptor;
  if (inserted) {
    InternalExtensionMergeFromIntoUninitializedExtension(*dst, extendee, number, other_extension,
                                                         other_arena);
    return;
  }
  // Repeated values append: 5 here and 1, 2 there become 5, 1, 2. Only the source's type is
  // consulted, so both records must be of the same type.
  if (other_extension.is_repeated) {
    if (other_extension.GetSize() > 0) {
      MergeRepeatedContainer(other_extension.type, dst->ptr, other_extension.ptr);
    }
    return;
  }
  // A cleared singular source must not overwrite a value: 5 here stays 5.
  if (other_extension.is_cleared) return;
  dst->is_cleared = false;
  switch (CppTypeOf(other_extension.type)) {
  // Kinds of equal width share storage, so copying the 32 bits as uint32_t carries a float or a
  // negative number over unchanged.
  case WireFormatLite::CPPTYPE_INT32:
  case WireFormatLite::CPPTYPE_UINT32:
  case WireFormatLite::CPPTYPE_FLOAT:
  case WireFormatLite::CPPTYPE_ENUM:
    dst->uint32_t_value = other_extension.uint32_t_value;
    break;
  case WireFormatLite::CPPTYPE_INT64:
  case WireFormatLite::CPPTYPE_UINT64:
  case WireFormatLite::CPPTYPE_DOUBLE:
    dst->uint64_t_value = other_extension.uint64_t_value;
    break;
  case WireFormatLite::CPPTYPE_BOOL:
    dst->bool_value = other_extension.bool_value;
    break;
  case WireFormatLite::CPPTYPE_STRING:
    *dst->string_value = *other_extension.string_value;
    break;
  case WireFormatLite::CPPTYPE_MESSAGE:
    // Either side may be lazy or parsed. The destination keeps the form it has, and the source is
    // brought into a shape that form can take.
    if (other_extension.is_lazy) {
      if (dst->is_lazy) {
        dst->lazymessage_value->MergeFrom(GetPrototypeForLazyMessage(extendee, number),
                                          *other_extension.lazymessage_value, arena_, other_arena);
      } else {
        dst->message_value->CheckTypeAndMergeFrom(
            other_extension.lazymessage_value->GetMessage(*dst->message_value, other_arena));
      }
    } else if (dst->is_lazy) {
      dst->lazymessage_value->MutableMessage(*other_extension.message_value, arena_)
          ->CheckTypeAndMergeFrom(*other_extension.message_value);
    } else {
      dst->message_value->CheckTypeAndMergeFrom(*other_extension.message_value);
    }
    break;
  }
}

// Fills a record whose old contents are meaningless, so nothing in dst is read or freed before it
// is overwritten.
void ExtensionSet::InternalExtensionMergeFromIntoUninitializedExtension(
    Extension& dst, const KVTx_MessageLite* extendee, int number, const Extension& other_extension,
    Arena* other_arena) {
  // Copies flags, type and scalar value at once. For strings, messages and repeated fields the
  // copied pointer still belongs to the source, so the branches below must replace it, or two sets
  // would own one object.
  dst = other_extension;
  if (other_extension.is_repeated) {
    // Replaces the borrowed container first; merging before that would append the source to
    // itself.
    CreateRepeatedContainer(&dst, arena_);
    if (other_extension.GetSize() > 0) {
      MergeRepeatedContainer(other_extension.type, dst.ptr, other_extension.ptr);
    }
    return;
  }
  switch (CppTypeOf(other_extension.type)) {
  case WireFormatLite::CPPTYPE_MESSAGE:
    if (other_extension.is_lazy) {
      dst.lazymessage_value = other_extension.lazymessage_value->Clone(
          arena_, *other_extension.lazymessage_value, other_arena);
    } else {
      // With the hook installed, even a parsed source message goes into a lazy holder, and is_lazy
      // has to follow, because it decides how the pointer is read. Without a hook, or when it
      // returns null, the message is copied as it is.
      LazyMessageExtension* holder =
          maybe_create_lazy_extension_ != nullptr ? maybe_create_lazy_extension_(arena_) : nullptr;
      if (holder != nullptr) {
        holder->MergeFromMessage(*other_extension.message_value, arena_);
        dst.lazymessage_value = holder;
        dst.is_lazy = true;
      } else {
        // Creates an object of the source's own concrete type, so no prototype has to be looked
        // up.
        dst.message_value = other_extension.message_value->New(arena_);
        dst.message_value->CheckTypeAndMergeFrom(*other_extension.message_value);
      }
    }
    break;
  case WireFormatLite::CPPTYPE_STRING:
    dst.string_value = NewString(arena_, *other_extension.string_value);
    break;
  default:
    break;
  }
  (void)extendee;
  (void)number;
}

void ExtensionSet::Swap(const KVTx_MessageLite* extendee, ExtensionSet* other) {
  // With one arena, or both sets on the heap, pointers can change sides without a copy, since both
  // sides free them the same way.
  if (arena_ == other->arena_) {
    std::swap(flat_capacity_, other->flat_capacity_);
    std::swap(flat_size_, other->flat_size_);
    std::swap(map_, other->map_);
    return;
  }
  // Values are deep-copied so that each side keeps its storage on its own arena.
  ExtensionSet tmp;
  // The order matters: other's values are saved on the heap before other is cleared, and this set
  // is cleared only after other has taken its values.
  tmp.MergeFrom(extendee, *other);
  other->Clear();
  other->MergeFrom(extendee, *this);
  Clear();
  MergeFrom(extendee, tmp);
}

void ExtensionSet::SwapExtension(const KVTx_MessageLite* extendee, ExtensionSet* other,
                                 int number) {
  if (this == other) return;
  if (arena_ == other->arena_) {
    UnsafeShallowSwapExtension(other, number);
    return;
  }
  Extension* this_ext = FindOrNull(number);
  Extension* other_ext = other->FindOrNull(number);
  if (this_ext == nullptr && other_ext == nullptr) return;
  if (this_ext == nullptr || other_ext == nullptr) {
    ExtensionSet* const owner = this_ext != nullptr ? this : other;
    ExtensionSet* const receiver = this_ext != nullptr ? other : this;
    Extension* const ext = this_ext != nullptr ? this_ext : other_ext;
    receiver->InternalExtensionMergeFrom(extendee, number, *ext, owner->arena_);
    // Erase() drops the record without its objects, so heap values are freed first; arena values
    // are left to the arena.
    if (owner->arena_ == nullptr) ext->Free();
    owner->Erase(number);
    return;
  }
  ExtensionSet tmp;
  tmp.InternalExtensionMergeFrom(extendee, number, *other_ext, other->arena_);
  // Clearing keeps the record, so the merge that follows finds it again and refills it. Without it
  // a repeated field would be appended to and a message mixed with its old fields.
  other_ext->Clear();
  other->InternalExtensionMergeFrom(extendee, number, *this_ext, arena_);
  this_ext->Clear();
  // The temporary set lives on the heap, hence the null arena. If other's record was cleared, this
  // one ends up cleared as well, since the merge returns before unsetting the flag.
  InternalExtensionMergeFrom(extendee, number, *tmp.FindOrNull(number), nullptr);
}

// Moves pointers without regard to arenas, so the caller must make sure that the values live long
// enough for the set that receives them.
void ExtensionSet::UnsafeShallowSwapExtension(ExtensionSet* other, int number) {
  if (this == other) return;
  Extension* this_ext = FindOrNull(number);
  Extension* other_ext = other->FindOrNull(number);
  if (this_ext == nullptr && other_ext == nullptr) return;
  if (this_ext != nullptr && other_ext != nullptr) {
    std::swap(*this_ext, *other_ext);
    return;
  }
  ExtensionSet* const owner = this_ext != nullptr ? this : other;
  ExtensionSet* const receiver = this_ext != nullptr ? other : this;
  const Extension moved = this_ext != nullptr ? *this_ext : *other_ext;
  *receiver->Insert(number).first = moved;
  // Only the record goes; its objects now belong to the receiver through the copy.
  owner->Erase(number);
}

bool ExtensionSet::IsInitialized(const KVTx_MessageLite* extendee) const {
  // Walks the storage directly, so the first message found uninitialized ends the search.
  if (is_large()) {
    for (const auto& [number, ext] : *map_.large) {
      if (!ext.IsInitialized(this, extendee, number, arena_)) return false;
    }
    return true;
  }
  for (const KeyValue* p = map_.flat; p < map_.flat + flat_size_; ++p) {
    if (!p->second.IsInitialized(this, extendee, p->first, arena_)) return false;
  }
  return true;
}

bool ExtensionSet::Extension::IsInitialized(const ExtensionSet* set,
                                            const KVTx_MessageLite* extendee, int number,
                                            Arena* arena) const {
  if (CppTypeOf(type) != WireFormatLite::CPPTYPE_MESSAGE) return true;
  if (is_repeated) {
    for (const KVTx_MessageLite& msg : *repeated_message_value) {
      if (!msg.IsInitialized()) return false;
    }
    return true;
  }
  // A cleared record may still hold a message without its required fields, so the flag is tested
  // before the message is.
  if (is_cleared) return true;
  if (is_lazy) {
    // The holder may still have unparsed bytes, so it is given the prototype registered for the
    // number.
    return lazymessage_value->IsInitialized(set->GetPrototypeForLazyMessage(extendee, number),
                                            arena);
  }
  return message_value->IsInitialized();
}

}  // namespace internal
}  // namespace KVTx_proto2

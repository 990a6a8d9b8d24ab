/*
 * Implements the untyped pointer array behind repeated strings and messages. One word holds either
 * a single element pointer, possibly null, or the address of a Rep block with its low bit set.
 * Slots below current_size_ are live, and those from there up to allocated_size hold cleared
 * objects kept for reuse. Growth, removal and merging all preserve that split, and merges fill
 * cleared objects before making new ones.
 */
#include "messages/repeated_ptr_field.h"

#include "messages/message_lite.h"

#include <cstring>

namespace KVTx_proto2 {
namespace internal {

// Makes room for n slots beyond the current capacity and returns the address of the slot at
// current_size_. It changes neither the live count nor the allocated count, so callers update
// those after storing. Pointers obtained from elements() earlier are stale afterwards.
void** RepeatedPtrFieldBase::InternalExtend(int n) {
  const int old_capacity = Capacity();
  const int wanted = old_capacity + n;
  int new_capacity;
  if (using_sso()) {
    // The first block has at least three slots, which with the 8-byte header makes 32 bytes.
    new_capacity = std::max(3, wanted);
  } else if (wanted < 1) {
    new_capacity = 1;
  } else if (old_capacity > (INT_MAX - 8) / 2) {
    // Doubling from here would pass the range of int, so the capacity jumps to the maximum.
    new_capacity = INT_MAX;
  } else {
    // 8 + 8 * capacity stays a power of two: 3, 7, 15, 31, ...
    new_capacity = std::max(2 * old_capacity + 1, wanted);
  }

  const size_t bytes = kRepHeaderSize + sizeof(void*) * static_cast<size_t>(new_capacity);
  Rep* new_rep;
  if (arena_ != nullptr) {
    new_rep = static_cast<Rep*>(arena_->AllocateForArray(bytes));
  } else {
    const KVTx_sized_ptr_t granted = KVTx___size_returning_new(bytes);
    new_rep = static_cast<Rep*>(granted.p);
    // Uses all the memory granted, minus one pointer-sized slot for the header: 48 bytes give 48 /
    // 8 - 1 = 5 slots where 32 would give 3.
    new_capacity = static_cast<int>(std::min<size_t>(granted.n / sizeof(void*) - 1, INT_MAX));
  }
  new_rep->capacity = new_capacity;

  if (using_sso()) {
    // A non-null pointer counts even when current_size_ is 0, because it is then a cleared object
    // that must stay available.
    new_rep->allocated_size = tagged_rep_or_elem_ != nullptr ? 1 : 0;
    if (tagged_rep_or_elem_ != nullptr) new_rep->elements()[0] = tagged_rep_or_elem_;
  } else {
    Rep* old_rep = rep();
    new_rep->allocated_size = old_rep->allocated_size;
    // Copies up to allocated_size and not current_size_, so cleared objects move along with the
    // live ones.
    std::memcpy(new_rep->elements(), old_rep->elements(),
                sizeof(void*) * static_cast<size_t>(old_rep->allocated_size));
    const size_t old_bytes = kRepHeaderSize + sizeof(void*) * static_cast<size_t>(old_capacity);
    if (arena_ != nullptr) {
      arena_->ReturnArrayMemory(old_rep, old_bytes);
    } else {
      ::operator delete(static_cast<void*>(old_rep), old_bytes);
    }
  }
  // Block alignment leaves bit 0 free to mark the Rep form. This comes last because using_sso()
  // and rep() above still need the old value.
  tagged_rep_or_elem_ = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(new_rep) + 1);
  return new_rep->elements() + current_size_;
}

// Stores at the first slot past the live ones, so there must be no cleared objects, or one would
// be overwritten and lost. InternalExtend always leaves the field in Rep form, which makes the
// rep() call valid.
void RepeatedPtrFieldBase::AddAllocatedForParseSlow(void* value) {
  void** slot = InternalExtend(1);
  *slot = value;
  ++rep()->allocated_size;
  ++current_size_;
}

// Drops num pointers from start without deleting their objects, so the caller must already have
// dealt with them. Cleared objects shift down too: with 4 live of 5 allocated, closing 2 slots at
// index 1 moves slots 3 and 4 to 1 and 2, leaving 2 live of 3.
void RepeatedPtrFieldBase::CloseGap(int start, int num) {
  if (using_sso()) {
    // The only gap the single-element form can have is its one element.
    tagged_rep_or_elem_ = nullptr;
  } else {
    Rep* r = rep();
    void** e = r->elements();
    for (int i = start + num; i < r->allocated_size; ++i) e[i - num] = e[i];
    r->allocated_size -= num;
  }
  current_size_ -= num;
}

// Hands out the raw pointers without copying, so messages on an arena still belong to it. The
// pointers must be saved before CloseGap overwrites their slots; with a null out they are simply
// dropped.
void RepeatedPtrFieldBase::UnsafeArenaExtractSubrange(int start, int num, void** out) {
  if (num <= 0) return;
  if (out != nullptr) {
    void** e = elements();
    for (int i = 0; i < num; ++i) out[i] = e[start + i];
  }
  CloseGap(start, num);
}

// ---------------------------------------------------------------------------------------------
// Message elements

KVTx_MessageLite* CloneSlow(Arena* arena, const KVTx_MessageLite& value) {
  KVTx_MessageLite* const msg = value.New(arena);
  msg->CheckTypeAndMergeFrom(value);
  return msg;
}

void InternalOutOfLineDeleteMessageLite(KVTx_MessageLite* msg) {
  delete msg;
}

void ClearMessageLite(KVTx_MessageLite* msg) {
  msg->Clear();
}

void MergeMessageLite(const KVTx_MessageLite& from, KVTx_MessageLite* to) {
  to->CheckTypeAndMergeFrom(from);
}

Arena* GetMessageLiteArena(const KVTx_MessageLite* msg) {
  return msg->GetArena();
}

size_t MessageLiteSpaceUsedLong(const KVTx_MessageLite& msg) {
  const ClassData* const data = msg.GetClassData();
  // Full messages can account for nested memory through their descriptor methods. Lite ones report
  // just the size of the object itself.
  if (!data->lite) return data->descriptor_methods()->space_used_long(msg);
  return data->creator.object_size;
}

void* CopyConstructMessage(Arena* arena, const void* from) {
  return KVTx_MessageLite::KVTx_CopyConstruct(arena, *static_cast<const KVTx_MessageLite*>(from));
}

namespace {

// The start of a merge reads the source field's neighbourhood: warm it up.
inline void PrefetchSourceField(const RepeatedPtrFieldBase& from) {
  const char* const p = reinterpret_cast<const char*>(&from) + 64;
  // Touches five 64-byte steps, at offsets 64 to 320 from the field. These are only hints, so an
  // address past valid memory does not fault.
  for (int line = 0; line < 5; ++line) __builtin_prefetch(p + 64 * line);
}

}  // namespace

// Fills as many cleared objects as there are sources for and returns that number, leaving
// current_size_ to the caller. With 2 cleared objects and 3 sources it returns 2, and the caller
// creates the third.
int RepeatedPtrFieldBase::MergeIntoClearedMessages(const RepeatedPtrFieldBase& from) {
  PrefetchSourceField(from);
  const int count = std::min(from.current_size_, ClearedCount());
  if (count == 0) return 0;
  void* const* src = from.elements();
  void** dst = elements() + current_size_;
  // One class record serves the whole loop, so all source messages must share the type of the
  // first. The early return above guarantees that src[0] exists.
  const ClassData* const data = static_cast<const KVTx_MessageLite*>(src[0])->GetClassData();
  for (int i = 0; i < count; ++i) {
    static_cast<KVTx_MessageLite*>(dst[i])->MergeFromWithClassData(
        *static_cast<const KVTx_MessageLite*>(src[i]), data);
  }
  return count;
}

// The source must not be empty, since its first message supplies the class record used to create
// the new ones.
template <>
void RepeatedPtrFieldBase::MergeFrom<GenericTypeHandler<KVTx_MessageLite>>(
    const RepeatedPtrFieldBase& from) {
  PrefetchSourceField(from);
  const int n = from.current_size_;
  const int new_size = current_size_ + n;
  if (new_size > Capacity()) InternalExtend(new_size - Capacity());
  // Both arrays are looked up after the extension, which may have replaced this field's block.
  void* const* src = from.elements();
  void** dst = elements() + current_size_;
  const ClassData* const data = static_cast<const KVTx_MessageLite*>(src[0])->GetClassData();
  int done = 0;
  if (ClearedCount() > 0) done = MergeIntoClearedMessages(from);
  for (int i = done; i < n; ++i) {
    KVTx_MessageLite* const msg = data->New(arena_);
    dst[i] = msg;
    msg->MergeFromWithClassData(*static_cast<const KVTx_MessageLite*>(src[i]), data);
  }
  current_size_ = new_size;
  // The maximum keeps leftover cleared objects counted: with 1 live and 2 cleared, merging one
  // message gives size 2 while allocated_size stays 3.
  if (!using_sso()) rep()->allocated_size = std::max(rep()->allocated_size, new_size);
}

// Works like the generic merge, but builds each new message with copy_fn in one step instead of
// creating it and then merging. Cleared objects already exist, so they still go through the merge
// path.
void RepeatedPtrFieldBase::MergeFromConcreteMessage(const RepeatedPtrFieldBase& from,
                                                    void* (*copy_fn)(Arena*, const void*)) {
  PrefetchSourceField(from);
  const int n = from.current_size_;
  const int new_size = current_size_ + n;
  if (new_size > Capacity()) InternalExtend(new_size - Capacity());
  void* const* src = from.elements();
  void** dst = elements() + current_size_;
  int done = 0;
  if (ClearedCount() > 0) done = MergeIntoClearedMessages(from);
  for (int i = done; i < n; ++i) {
    if (i + 1 < n) __builtin_prefetch(src[i + 1]);
    dst[i] = copy_fn(arena_, src[i]);
  }
  current_size_ = new_size;
  if (!using_sso()) rep()->allocated_size = std::max(rep()->allocated_size, new_size);
}

void RepeatedPtrFieldBase::DestroyProtos() {
  if (arena_ == nullptr) {
    // Runs over allocated_size so that cleared objects are deleted along with the live ones.
    const int n = allocated_size();
    void** e = elements();
    for (int i = 0; i < n; ++i) {
      if (i + 5 < n) __builtin_prefetch(e[i + 5], 0, 0);
      if (e[i] != nullptr) InternalOutOfLineDeleteMessageLite(static_cast<KVTx_MessageLite*>(e[i]));
    }
    if (!using_sso()) {
      Rep* r = rep();
      ::operator delete(static_cast<void*>(r),
                        kRepHeaderSize + sizeof(void*) * static_cast<size_t>(r->capacity));
    }
  }
  // On an arena this is the only effect, as the messages and the block remain the arena's.
  // current_size_ is not reset, so the field should not be read as a container afterwards.
  tagged_rep_or_elem_ = nullptr;
}

}  // namespace internal

// Instantiates the string version here, so its member functions are emitted in this translation
// unit.
template class RepeatedPtrField<std::string>;

}  // namespace KVTx_proto2

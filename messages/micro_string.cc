/*
 * Implements a string field held in one word, rep_, whose low tag bits tell inline bytes from a
 * pointer to a micro rep or to a large header. The header's kind then marks an alias, an unowned
 * payload, a std::string or, for larger values, the capacity of an owned buffer. Setters and parse
 * functions first try to reuse a buffer the field owns; otherwise they call DropForReplace and
 * pick new storage by size. The Allocate functions overwrite rep_ without freeing, so that drop
 * has to come first. Blocks on an arena are not freed one by one.
 */
#include "messages/micro_string.h"

#include "corelib/zalloc/sized_new.h"
#include "messages/arena.h"
#include "messages/parse_context.h"

#include <algorithm>
#include <new>
#include <utility>

namespace KVTx_proto2 {
namespace internal {

namespace {

// Goes up to the next multiple of 8: 22 gives 29 with the low three bits cleared, which is 24.
size_t RoundUp8(size_t n) {
  return (n + 7) & ~size_t{7};
}

// A heap block of at least `size` bytes and what it can really hold.
KVTx_sized_ptr_t HeapBlock(size_t size) {
  return KVTx___size_returning_new(size);
}

// Whether the std::string's characters live inside the object (no heap buffer).
bool CharactersInside(const std::string& s) {
  const char* const data = s.data();
  const char* const object = reinterpret_cast<const char*>(&s);
  return data >= object && data < object + sizeof(s);
}

// Larger values are read into a std::string appended as the bytes arrive, so that a forged
// size cannot make the parser allocate all of it first.
constexpr int kMaxUpFrontBytes = 50000000;

}  // namespace

// Returns an empty rep for the caller to fill and size. The two extra bytes hold size and
// capacity: 20 characters on an arena request 24 bytes and get capacity 22.
MicroString::MicroRep* MicroString::AllocateMicroRep(size_t size, Arena* arena) {
  const size_t request = RoundUp8(size + 2);
  void* block;
  size_t capacity;
  if (arena != nullptr) {
    block = arena->Allocate(request);
    capacity = request - 2;
  } else {
    const KVTx_sized_ptr_t granted = HeapBlock(request);
    block = granted.p;
    capacity = granted.n - 2;
  }
  MicroRep* const rep = static_cast<MicroRep*>(block);
  rep->size = 0;
  // Capacity is stored in one byte, so whatever the allocator granted beyond the maximum is not
  // used.
  rep->capacity = static_cast<uint8_t>(std::min(capacity, kMaxMicroCapacity));
  // Blocks are at least 8-aligned, which leaves the low bits of the address free for the tag.
  rep_ = reinterpret_cast<uintptr_t>(block) + kMicroTag;
  return rep;
}

MicroString::LargeRep* MicroString::AllocateOwnedRep(size_t size, Arena* arena) {
  const size_t request = RoundUp8(sizeof(LargeRep) + size);
  void* block;
  size_t usable;
  if (arena != nullptr) {
    block = arena->Allocate(request);
    usable = request;
  } else {
    const KVTx_sized_ptr_t granted = HeapBlock(request);
    block = granted.p;
    usable = granted.n;
  }
  LargeRep* const rep = static_cast<LargeRep*>(block);
  rep->payload = reinterpret_cast<const char*>(rep + 1);
  rep->size = 0;
  // For an owned buffer, kind is the capacity itself, so it must stay above kStringRep to be told
  // from the other kinds; callers come here only with sizes above the micro maximum. On an arena,
  // 300 bytes request 320 and leave 304 after the 16-byte header.
  rep->kind = static_cast<uint32_t>(usable - sizeof(LargeRep));
  rep_ = reinterpret_cast<uintptr_t>(block) + kLargeTag;
  return rep;
}

// The std::string may hold a heap buffer that releasing the arena would not free, so on an arena
// its destructor is registered as a cleanup.
MicroString::StringRep* MicroString::AllocateStringRep(Arena* arena) {
  void* const block =
      arena != nullptr ? arena->AllocateAlignedWithCleanup(sizeof(StringRep), 8, &DestroyStringRep)
                       : ::operator new(sizeof(StringRep));
  std::memset(block, 0, sizeof(StringRep));
  StringRep* const rep = static_cast<StringRep*>(block);
  ::new (&rep->str) std::string();
  // The header mirrors the string's data pointer and size, so readers need not know the kind. Code
  // that changes str must refresh both, since the characters may move.
  rep->header.payload = rep->str.data();
  rep->header.size = 0;
  rep->header.kind = kStringRep;
  rep_ = reinterpret_cast<uintptr_t>(block) + kLargeTag;
  return rep;
}

// Ends the string's life but leaves the block, which belongs to the arena.
void MicroString::DestroyStringRep(void* rep) {
  static_cast<StringRep*>(rep)->str.~basic_string();
}

void MicroString::SetImpl(std::string_view value, Arena* arena, size_t inline_capacity) {
  const size_t size = value.size();
  if ((rep_ & kTagMask) == kMicroTag) {
    MicroRep* const m = micro_rep();
    if (size <= m->capacity) {
      // An empty view may have a null data pointer, which memmove does not accept even for zero
      // bytes. memmove also allows the value to overlap the buffer being reused.
      if (size != 0) std::memmove(m->data(), value.data(), size);
      m->size = static_cast<uint8_t>(size);
      return;
    }
  } else if ((rep_ & kTagMask) == kLargeTag) {
    LargeRep* const l = large_rep();
    if (l->kind == kStringRep) {
      StringRep* const s = reinterpret_cast<StringRep*>(l);
      // Staying within the capacity means the string does not reallocate. A longer value drops
      // this rep and gets new storage below.
      if (size <= s->str.capacity()) {
        s->str.assign(value.data(), size);
        l->payload = s->str.data();
        l->size = static_cast<uint32_t>(size);
        return;
      }
    } else if (l->kind > kStringRep && size <= l->kind) {
      if (size != 0) std::memmove(const_cast<char*>(l->payload), value.data(), size);
      l->size = static_cast<uint32_t>(size);
      return;
    }
  }
  // Too small, or storage that is not the field's own (inline, alias, unowned).
  DropForReplace(arena);
  // New storage is the smallest form that fits: the word itself, a micro rep, then an owned
  // buffer. A 300-byte value takes the last, since a micro size is a single byte.
  if (size <= inline_capacity) {
    SetInline(value);
  } else if (size <= kMaxMicroCapacity) {
    MicroRep* const m = AllocateMicroRep(size, arena);
    std::memcpy(m->data(), value.data(), size);
    m->size = static_cast<uint8_t>(size);
  } else {
    LargeRep* const l = AllocateOwnedRep(size, arena);
    std::memcpy(const_cast<char*>(l->payload), value.data(), size);
    l->size = static_cast<uint32_t>(size);
  }
}

void MicroString::SetString(std::string&& value, Arena* arena, size_t inline_capacity) {
  // Short values are copied, because keeping a whole std::string for them costs more than the
  // copy. With an inline capacity of at most 32, 32 bytes are copied and 33 take over the string's
  // buffer.
  if (value.size() <= std::max<size_t>(inline_capacity, 32)) {
    SetImpl(value, arena, inline_capacity);
    return;
  }
  StringRep* rep;
  // An existing string rep is reused, which on an arena also avoids registering a second cleanup.
  if (is_large_kind(kStringRep)) {
    rep = reinterpret_cast<StringRep*>(large_rep());
  } else {
    DropForReplace(arena);
    rep = AllocateStringRep(arena);
  }
  rep->str = std::move(value);
  // A moved-from string has unspecified content; clearing it leaves the caller a defined empty
  // one.
  value.clear();
  rep->header.payload = rep->str.data();
  rep->header.size = static_cast<uint32_t>(rep->str.size());
}

// Stores only a header pointing at the caller's characters, which must outlive the field's use of
// them. Short values are copied instead, unless an alias header is already there to be repointed.
void MicroString::SetAlias(std::string_view value, Arena* arena, size_t inline_capacity) {
  LargeRep* header;
  if (is_large_kind(kAlias)) {
    header = large_rep();
  } else if (value.size() <= inline_capacity) {
    SetImpl(value, arena, inline_capacity);
    return;
  } else {
    DropForReplace(arena);
    void* const block =
        arena != nullptr ? arena->Allocate(sizeof(LargeRep)) : ::operator new(sizeof(LargeRep));
    header = static_cast<LargeRep*>(block);
    header->kind = kAlias;
    rep_ = reinterpret_cast<uintptr_t>(block) + kLargeTag;
  }
  header->payload = value.data();
  header->size = static_cast<uint32_t>(value.size());
}

// Keeps the address of the payload and never frees it, so the payload must outlive each field that
// refers to it.
void MicroString::SetUnowned(const UnownedPayload& payload, Arena* arena) {
  DropForReplace(arena);
  rep_ = reinterpret_cast<uintptr_t>(&payload) + kLargeTag;
}

void MicroString::SetFromOtherSlow(const MicroString& other, Arena* arena, size_t inline_capacity) {
  // An unowned payload is shared by copying the word. Other kinds have their characters copied, so
  // the copy of an alias no longer depends on the aliased memory.
  if (other.is_large_kind(kUnowned)) {
    DropForReplace(arena);
    rep_ = other.rep_;
    return;
  }
  SetImpl(other.Get(), arena, inline_capacity);
}

void MicroString::ClearToDefault(const UnownedPayload& payload, Arena* arena) {
  // Memory dropped on an arena is not reclaimed until the arena goes, so a buffer that can hold
  // the default is kept and filled. On the heap the old block is freed and the shared payload
  // used.
  if (arena != nullptr && Capacity() >= payload.size) {
    SetImpl(std::string_view(payload.payload, payload.size), arena, kInlineCapacity);
    return;
  }
  SetUnowned(payload, arena);
}

void MicroString::ClearToDefault(const MicroString& prototype, Arena* arena) {
  // A prototype is empty inline or an unowned payload: its word can be shared.
  if (arena != nullptr) {
    const std::string_view value = prototype.Get();
    if (Capacity() >= value.size()) {
      SetImpl(value, arena, kInlineCapacity);
    } else {
      // Nothing is freed here: the old block stays with the arena, and a string rep's registered
      // cleanup still runs.
      rep_ = prototype.rep_;
    }
    return;
  }
  DropForReplace(arena);
  rep_ = prototype.rep_;
}

// Empties the field but keeps storage it owns for the next value. The word must not be inline,
// since its bytes would be taken for a pointer.
void MicroString::ClearSlow() {
  if ((rep_ & kTagMask) == kMicroTag) {
    micro_rep()->size = 0;
    return;
  }
  LargeRep* const l = large_rep();
  switch (l->kind) {
  case kUnowned:
    // The payload belongs to someone else, so it is just forgotten; a zero word is an empty inline
    // string.
    rep_ = 0;
    return;
  case kAlias: {
    // The 16-byte header becomes an empty micro rep of capacity 14 in place, so that later
    // short values reuse it.
    MicroRep* const m = reinterpret_cast<MicroRep*>(l);
    m->size = 0;
    m->capacity = sizeof(LargeRep) - 2;
    rep_ = reinterpret_cast<uintptr_t>(m) + kMicroTag;
    return;
  }
  case kStringRep: {
    StringRep* const s = reinterpret_cast<StringRep*>(l);
    s->str.clear();
    l->payload = s->str.data();
    l->size = 0;
    return;
  }
  default:
    l->size = 0;
    return;
  }
}

// For heap-held, non-inline fields only: an arena block must not reach operator delete.
void MicroString::DestroySlow() {
  // Blocks are freed unsized: the allocator may have granted more than the capacity records.
  if ((rep_ & kTagMask) == kMicroTag) {
    ::operator delete(micro_rep());
  } else {
    LargeRep* const l = large_rep();
    switch (l->kind) {
    case kUnowned:
      break;
    case kStringRep: {
      StringRep* const s = reinterpret_cast<StringRep*>(l);
      s->str.~basic_string();
      ::operator delete(s, sizeof(StringRep));
      break;
    }
    case kAlias:
      ::operator delete(l, sizeof(LargeRep));
      break;
    default:
      ::operator delete(l);
      break;
    }
  }
  rep_ = 0;
}

// Alias and unowned storage report 0 because their characters must not be written, which keeps
// callers from reusing them as buffers.
size_t MicroString::Capacity() const {
  switch (rep_ & kTagMask) {
  case 0:
    return kInlineCapacity;
  case kMicroTag:
    return micro_rep()->capacity;
  default: {
    const LargeRep* const l = large_rep();
    if (l->kind == kStringRep) return reinterpret_cast<const StringRep*>(l)->str.capacity();
    return l->kind > kStringRep ? l->kind : 0;
  }
  }
}

size_t MicroString::SpaceUsedExcludingSelfLong() const {
  switch (rep_ & kTagMask) {
  case 0:
    return 0;
  case kMicroTag:
    return micro_rep()->capacity + size_t{2};
  default: {
    const LargeRep* const l = large_rep();
    switch (l->kind) {
    case kAlias:
      return sizeof(LargeRep);
    case kUnowned:
      return 0;
    case kStringRep: {
      const std::string& s = reinterpret_cast<const StringRep*>(l)->str;
      // The extra byte is the terminator of a heap buffer; characters inside the object are
      // already counted in sizeof(StringRep).
      return sizeof(StringRep) + (CharactersInside(s) ? 0 : s.capacity() + 1);
    }
    default:
      return l->kind + sizeof(LargeRep);
    }
  }
  }
}

// Returns the word for a prototype field. Only the header is allocated, so the characters of value
// must outlive it; an empty default needs no allocation. DestroyDefaultValuePrototype releases the
// header.
uintptr_t MicroString::MakeDefaultValuePrototype(std::string_view value) {
  if (value.empty()) return 0;
  UnownedPayload* const payload =
      new UnownedPayload{value.data(), static_cast<uint32_t>(value.size()), kUnowned};
  return reinterpret_cast<uintptr_t>(payload) + kLargeTag;
}

// Only for words made by MakeDefaultValuePrototype, whose sole allocation is the header.
void MicroString::DestroyDefaultValuePrototype() {
  if ((rep_ & kTagMask) != 0) delete large_rep();
  rep_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Reading from the parse input

const char* EpsCopyInputStream::ReadMicroString(const char* ptr, MicroString& str, Arena* arena) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  // The whole value lies in the current buffer, so one copy does; otherwise the fallback collects
  // it across buffers.
  if (CanReadFromPtr(size, ptr)) {
    str.SetImpl(std::string_view(ptr, static_cast<size_t>(size)), arena,
                MicroString::kInlineCapacity);
    return ptr + size;
  }
  return ReadMicroStringFallback(ptr, size, str, arena);
}

// Follows the storage choices of SetImpl, but writes each piece straight into its destination
// instead of assembling the value first. A null return means the input ended early.
const char* EpsCopyInputStream::ReadMicroStringFallback(const char* ptr, int size, MicroString& str,
                                                        Arena* arena) {
  if (size < 0) return nullptr;
  // The size is recorded even when the read fails, so the field then holds exactly the bytes that
  // arrived and no uninitialized ones.
  const auto copy_into = [&](char* out, auto record) {
    size_t copied = 0;
    const char* const end = AppendSize(ptr, size, [&](const char* p, int n) {
      std::memcpy(out + copied, p, static_cast<size_t>(n));
      copied += static_cast<size_t>(n);
    });
    record(copied);
    return end;
  };
  const uintptr_t tag = str.rep_ & MicroString::kTagMask;
  if (tag == MicroString::kMicroTag && static_cast<size_t>(size) <= str.micro_rep()->capacity) {
    MicroString::MicroRep* const m = str.micro_rep();
    return copy_into(m->data(), [&](size_t n) { m->size = static_cast<uint8_t>(n); });
  }
  if (tag == MicroString::kLargeTag) {
    MicroString::LargeRep* const l = str.large_rep();
    if (l->kind == MicroString::kStringRep) {
      std::string& s = reinterpret_cast<MicroString::StringRep*>(l)->str;
      // Clearing keeps the string's capacity. The header is refreshed after the read, because
      // appending may have moved the characters.
      s.clear();
      const char* const end =
          AppendSize(ptr, size, [&](const char* p, int n) { s.append(p, static_cast<size_t>(n)); });
      l->payload = s.data();
      l->size = static_cast<uint32_t>(s.size());
      return end;
    }
    if (l->kind > MicroString::kStringRep && static_cast<size_t>(size) <= l->kind) {
      return copy_into(const_cast<char*>(l->payload),
                       [&](size_t n) { l->size = static_cast<uint32_t>(n); });
    }
  }
  str.DropForReplace(arena);
  if (static_cast<size_t>(size) <= MicroString::kInlineCapacity) {
    // Inline bytes share the word with the tag, so they are gathered here and encoded once by
    // SetInline.
    char bytes[MicroString::kInlineCapacity] = {};
    return copy_into(bytes, [&](size_t n) { str.SetInline(std::string_view(bytes, n)); });
  }
  if (static_cast<size_t>(size) <= MicroString::kMaxMicroCapacity) {
    MicroString::MicroRep* const m = str.AllocateMicroRep(static_cast<size_t>(size), arena);
    return copy_into(m->data(), [&](size_t n) { m->size = static_cast<uint8_t>(n); });
  }
  // A claimed size of 60,000,000, or one reaching past the current limit, takes the growing
  // string, so memory use follows the bytes received.
  if (size > kMaxUpFrontBytes || !HasEnoughTillLimit(size, ptr)) {
    MicroString::StringRep* const rep = str.AllocateStringRep(arena);
    std::string& s = rep->str;
    const char* const end =
        AppendSize(ptr, size, [&](const char* p, int n) { s.append(p, static_cast<size_t>(n)); });
    rep->header.payload = s.data();
    rep->header.size = static_cast<uint32_t>(s.size());
    return end;
  }
  MicroString::LargeRep* const l = str.AllocateOwnedRep(static_cast<size_t>(size), arena);
  return copy_into(const_cast<char*>(l->payload),
                   [&](size_t n) { l->size = static_cast<uint32_t>(n); });
}

}  // namespace internal
}  // namespace KVTx_proto2

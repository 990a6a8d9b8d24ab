#include "messages/arenastring.h"

#include "corelib/strings/internal/resize_uninitialized.h"
#include "corelib/synchronization/mutex.h"
#include "messages/arena.h"
#include "messages/io/coded_stream.h"
#include "messages/parse_context.h"

#include <cstring>
#include <new>

namespace KVTx_proto2 {
namespace internal {

constinit ExplicitlyConstructedString fixed_address_empty_string;

namespace {

// One lock for every lazy default of the process: they are built once each, rarely.
constinit KVTx_corex::Mutex lazy_string_mutex;

// The three words of a std::string holding its bytes out of line, in the standard library's
// usual little-endian layout: the allocation's size (even) with its low bit set, the size, the
// bytes. A parse into an arena message builds such a string over arena bytes, so that a long
// value costs one arena allocation instead of a heap buffer the arena must free again.
struct LongStringWords {
  size_t allocation_and_flag;
  size_t size;
  char* data;
};

// Whether this process's std::string uses that layout: a string made the ordinary way is read
// back word by word. Until this is set (a parse made by a static initialiser that runs first)
// and wherever it fails, long values take the ordinary path.
bool LongStringLayoutMatches() {
#if defined(_LIBCPP_VERSION) && !defined(_LIBCPP_ABI_ALTERNATE_STRING_LAYOUT) &&                   \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (sizeof(std::string) != sizeof(LongStringWords)) return false;
  const std::string probe(100, 'p');
  LongStringWords words;
  std::memcpy(&words, static_cast<const void*>(&probe), sizeof(words));
  const size_t allocation = probe.capacity() + 1;
  return words.data == probe.data() && words.size == probe.size() && allocation % 2 == 0 &&
         words.allocation_and_flag == (allocation | 1);
#else
  return false;
#endif
}

const bool long_string_layout_matches = LongStringLayoutMatches();

bool ShortStringLayoutMatches() {
#if defined(_LIBCPP_VERSION) && !defined(_LIBCPP_ABI_ALTERNATE_STRING_LAYOUT) &&                   \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (std::string().capacity() != kShortArenaStringCapacity) return false;
  // Every size, so that a layout keeping the size elsewhere for some of them fails too.
  for (size_t size = 0; size <= kShortArenaStringCapacity; ++size) {
    const std::string probe(size, 'p');
    char words[sizeof(std::string)];
    std::memcpy(words, static_cast<const void*>(&probe), sizeof(words));
    if (probe.data() != reinterpret_cast<const char*>(&probe) + 1 ||
        static_cast<unsigned char>(words[0]) != size << 1 || words[1 + size] != '\0' ||
        std::memcmp(words + 1, probe.data(), size) != 0) {
      return false;
    }
  }
  return true;
#else
  return false;
#endif
}

// The longest value a std::string holds in its own words.
constexpr size_t kInlineStringCapacity = std::string().capacity();

}  // namespace

const bool short_string_layout_matches = ShortStringLayoutMatches();

bool CanMakeFixedArenaString() {
  return long_string_layout_matches;
}

std::string* NewFixedArenaString(Arena* arena, const char* bytes, size_t size) {
  // The terminator included, rounded to the arena's unit: an even allocation, as the layout
  // needs; capacity() then reads one less.
  const size_t allocation = (size + 1 + 7) & ~size_t{7};
  char* const mem = static_cast<char*>(arena->Allocate(sizeof(std::string) + allocation));
  char* const data = mem + sizeof(std::string);
  std::memcpy(data, bytes, size);
  data[size] = '\0';
  const LongStringWords words{allocation | 1, size, data};
  std::memcpy(mem, &words, sizeof(words));
  return std::launder(reinterpret_cast<std::string*>(mem));
}

const std::string& LazyString::Init() const {
  KVTx_corex::MutexLock lock(&lazy_string_mutex);
  const std::string* value = inited_.load(std::memory_order_acquire);
  if (value == nullptr) {
    // The string is built over the bytes that describe it, so read them first.
    const InitValue init = init_.init;
    value = new (init_.string) std::string(init.data, init.size);
    inited_.store(value, std::memory_order_release);
  }
  return *value;
}

TaggedStringPtr TaggedStringPtr::ForceCopy(Arena* arena) const {
  TaggedStringPtr copy;
  if (arena != nullptr) {
    copy.SetMutableArena(new (arena->AllocateFromStringBlock()) std::string(*Get()));
  } else {
    copy.SetAllocated(new std::string(*Get()));
  }
  return copy;
}

template <typename... Args>
std::string* ArenaStringPtr::NewString(Arena* arena, Args&&... args) {
  std::string* s;
  if (arena != nullptr) {
    s = new (arena->AllocateFromStringBlock()) std::string(std::forward<Args>(args)...);
    tagged_ptr_.SetMutableArena(s);
  } else {
    s = new std::string(std::forward<Args>(args)...);
    tagged_ptr_.SetAllocated(s);
  }
  return s;
}

void ArenaStringPtr::AssignExisting(KVTx_corex::string_view value, Arena* arena) {
  std::string* s = tagged_ptr_.Get();
  if (tagged_ptr_.IsFixed() && value.size() > s->capacity()) {
    NewString(arena, value.data(), value.size());
    return;
  }
  s->assign(value.data(), value.size());
}

void ArenaStringPtr::Set(KVTx_corex::string_view value, Arena* arena) {
  if (IsDefault()) {
    NewString(arena, value.data(), value.size());
  } else {
    AssignExisting(value, arena);
  }
}

void ArenaStringPtr::SetMoved(std::string&& value, Arena* arena) {
  switch (tagged_ptr_.type()) {
  case TaggedStringPtr::kFixedArena: {
    // The old object's bytes belong to the arena; a movable string takes its place, and now
    // owns a buffer the arena must free.
    std::string* s = new (tagged_ptr_.Get()) std::string(std::move(value));
    arena->AddCleanup(s, &cleanup::KVTx_arena_destruct_object<std::string>);
    tagged_ptr_.SetMutableArena(s);
    break;
  }
  case TaggedStringPtr::kAllocated:
  case TaggedStringPtr::kMutableArena:
    *tagged_ptr_.Get() = std::move(value);
    break;
  case TaggedStringPtr::kDefault:
    NewString(arena, std::move(value));
    break;
  }
}

std::string* ArenaStringPtr::Mutable(Arena* arena) {
  if (KVTX_PREDICT_TRUE(tagged_ptr_.IsMutable())) return tagged_ptr_.Get();
  // A fixed string keeps its value in a string the field may change freely.
  if (tagged_ptr_.IsFixed()) return NewString(arena, *tagged_ptr_.Get());
  return NewString(arena);
}

std::string* ArenaStringPtr::Mutable(const LazyString& default_value, Arena* arena) {
  if (KVTX_PREDICT_TRUE(tagged_ptr_.IsMutable())) return tagged_ptr_.Get();
  if (tagged_ptr_.IsFixed()) return NewString(arena, *tagged_ptr_.Get());
  return NewString(arena, default_value.get());
}

std::string* ArenaStringPtr::MutableNoCopy(Arena* arena) {
  if (KVTX_PREDICT_TRUE(tagged_ptr_.IsMutable())) return tagged_ptr_.Get();
  if (tagged_ptr_.IsFixed()) {
    std::string* s = new (tagged_ptr_.Get()) std::string();
    arena->AddCleanup(s, &cleanup::KVTx_arena_destruct_object<std::string>);
    tagged_ptr_.SetMutableArena(s);
    return s;
  }
  return NewString(arena);
}

std::string* ArenaStringPtr::Release() {
  std::string* released;
  switch (tagged_ptr_.type()) {
  case TaggedStringPtr::kDefault:
    return nullptr;
  case TaggedStringPtr::kAllocated:
    released = tagged_ptr_.Get();
    break;
  case TaggedStringPtr::kMutableArena:
    released = new std::string(std::move(*tagged_ptr_.Get()));
    break;
  case TaggedStringPtr::kFixedArena:
  default:
    released = new std::string(*tagged_ptr_.Get());
    break;
  }
  tagged_ptr_.SetDefault(&fixed_address_empty_string.value);
  return released;
}

void ArenaStringPtr::SetAllocated(std::string* value, Arena* arena) {
  Destroy();
  if (value == nullptr) {
    tagged_ptr_.SetDefault(&fixed_address_empty_string.value);
  } else if (arena != nullptr) {
    arena->AddCleanup(value, &arena_delete_object<std::string>);
    tagged_ptr_.SetMutableArena(value);
  } else {
    tagged_ptr_.SetAllocated(value);
  }
}

void ArenaStringPtr::Destroy() {
  if (tagged_ptr_.IsAllocated()) delete tagged_ptr_.Get();
}

void ArenaStringPtr::ClearToEmpty() {
  if (IsDefault()) return;
  tagged_ptr_.Get()->clear();
}

void ArenaStringPtr::ClearToDefault(const LazyString& default_value, Arena* arena) {
  if (IsDefault()) return;
  AssignExisting(default_value.get(), arena);
}

std::string* ArenaStringPtr::TryReuseExistingString(bool is_default, unsigned size) {
  if (is_default || IsDefault()) return nullptr;
  std::string* s = tagged_ptr_.Get();
  if (s->capacity() < size) return nullptr;
  // Within the capacity nothing is reallocated, so this holds for fixed strings too; the
  // terminator is written by the resize.
  KVTx_corex::strings_internal::STLStringResizeUninitialized(s, size);
  return s;
}

const char* ReadArenaString(EpsCopyInputStream* in, const char* ptr, ArenaStringPtr* s,
                            Arena* arena) {
  return ReadArenaStringFallback(in, ptr, s, arena, s->IsDefault());
}

const char* ReadArenaStringFallback(EpsCopyInputStream* in, const char* ptr, ArenaStringPtr* s,
                                    Arena* arena, bool is_default) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  return ReadArenaStringFallbackWithSize(in, ptr, size, s, arena, is_default);
}

const char* ReadArenaStringFallbackWithSize(EpsCopyInputStream* in, const char* ptr, int size,
                                            ArenaStringPtr* s, Arena* arena, bool is_default) {
  // A declared length is only a claim: bytes beyond the current limit will never come, so such
  // a value fails before a string is sized for it.
  if (!in->HasEnoughTillLimit(size, ptr)) return nullptr;
  std::string* str = s->TryReuseExistingString(is_default, static_cast<unsigned>(size));
  if (str == nullptr) {
    if (in->CanReadFromPtr(size, ptr)) {
      // A value at hand goes into arena memory with nothing to free: a short one in the
      // string's own words, a long one with its bytes right behind it.
      if (static_cast<size_t>(size) <= kInlineStringCapacity) {
        s->tagged_ptr_.SetFixedArena(::new (arena->Allocate(sizeof(std::string)))
                                         std::string(ptr, static_cast<size_t>(size)));
        return ptr + size;
      }
      if (long_string_layout_matches) {
        s->tagged_ptr_.SetFixedArena(NewFixedArenaString(arena, ptr, static_cast<size_t>(size)));
        return ptr + size;
      }
    }
    void* const slot = arena->AllocateFromStringBlock();
    if (in->CanReadFromPtr(size, ptr)) {
      // The whole value is at hand: the string is made from it in one step.
      s->tagged_ptr_.SetMutableArena(::new (slot) std::string(ptr, static_cast<size_t>(size)));
      return ptr + size;
    }
    str = ::new (slot) std::string();
    s->tagged_ptr_.SetMutableArena(str);
    // Within the limit of a stream the bytes may still not come: grow as they arrive.
    if (size > kMaxReserveBytes) return in->ReadString(ptr, size, str);
    KVTx_corex::strings_internal::STLStringResizeUninitialized(str, static_cast<size_t>(size));
  }
  const char* const end = in->ReadArray(ptr, str->data(), size);
  // The string was sized before its bytes came: a value the input cuts short would otherwise
  // keep whatever the memory held past the bytes that came.
  if (KVTX_PREDICT_FALSE(end == nullptr)) str->clear();
  return end;
}

TaggedStringPtr ReadArenaString(io::CodedInputStream* input, Arena* arena) {
  int size;
  if (!input->ReadVarintSizeAsInt(&size) || size < 0) return TaggedStringPtr(nullptr);
  std::string* s = ::new (arena->AllocateFromStringBlock()) std::string();
  // Not sized to the declared length first: the length may be forged, and the stream's reader
  // reserves only what its limits allow.
  if (!input->ReadString(s, size)) return TaggedStringPtr(nullptr);
  TaggedStringPtr result;
  result.SetMutableArena(s);
  return result;
}

}  // namespace internal
}  // namespace KVTx_proto2

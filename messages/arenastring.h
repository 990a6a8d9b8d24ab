#pragma once

// The string fields of messages. ArenaStringPtr, the ordinary string and bytes field, is one
// tagged word over a std::string; the two low bits say where the string lives and who frees it:
//
//   default      (00)  the shared, immutable default (normally the empty string); never written
//   heap         (10)  a heap std::string that the field owns and deletes
//   arena        (11)  a std::string in arena memory whose destructor the arena runs
//   arena-fixed  (01)  a std::string and its bytes in arena memory with no destructor; its bytes
//                      may be rewritten only within the capacity it has
//
// The field does not store its arena: every operation that may allocate takes the owning
// message's arena (null for a heap message). A field on an arena never frees anything.
//
// LazyString holds a non-empty declared default, built once on first use.

#include "corelib/strings/string_view.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

namespace KVTx_proto2 {

class Arena;

namespace io {
class CodedInputStream;
}  // namespace io

namespace internal {

class EpsCopyInputStream;

// A std::string that is constant-initialised and never destroyed, so that static data can point
// at it before and after every dynamic initialiser and exit handler.
union ExplicitlyConstructedString {
  constexpr ExplicitlyConstructedString() : value() {}
  ~ExplicitlyConstructedString() {}
  std::string value;
};

// The shared empty string of fields in the default state.
extern constinit ExplicitlyConstructedString fixed_address_empty_string;

inline const std::string& GetEmptyStringAlreadyInited() {
  return fixed_address_empty_string.value;
}

// A default value built on first use. Generated code lays it out as static data: the address
// and length of the value's bytes, a zero word, and a null pointer that later points at the
// built string, which then occupies the first 24 bytes.
class LazyString {
 public:
  constexpr LazyString(const char* data, size_t size) : init_{{data, size, 0}}, inited_(nullptr) {}
  LazyString(const LazyString&) = delete;
  LazyString& operator=(const LazyString&) = delete;

  const std::string& get() const {
    const std::string* value = inited_.load(std::memory_order_acquire);
    if (value == nullptr) return Init();
    return *value;
  }

 private:
  struct InitValue {
    const char* data;
    size_t size;
    size_t zero;
  };
  union Storage {
    InitValue init;
    alignas(std::string) char string[sizeof(std::string)];
  };

  const std::string& Init() const;

  mutable Storage init_;
  mutable std::atomic<const std::string*> inited_;
};
static_assert(sizeof(LazyString) == 32);

class TaggedStringPtr {
 public:
  enum Flags : uintptr_t {
    kArenaBit = 0x1,
    kMutableBit = 0x2,
    kMask = 0x3,
  };
  enum Type : uintptr_t {
    kDefault = 0,
    kAllocated = kMutableBit,
    kMutableArena = kArenaBit | kMutableBit,
    kFixedArena = kArenaBit,
  };

  TaggedStringPtr() = default;
  constexpr explicit TaggedStringPtr(const std::string* default_value)
      : ptr_(const_cast<std::string*>(default_value)) {}

  void SetDefault(const std::string* p) { Assign(const_cast<std::string*>(p), kDefault); }
  void SetAllocated(std::string* p) { Assign(p, kAllocated); }
  void SetMutableArena(std::string* p) { Assign(p, kMutableArena); }
  void SetFixedArena(std::string* p) { Assign(p, kFixedArena); }

  Type type() const { return static_cast<Type>(word() & kMask); }
  bool IsDefault() const { return type() == kDefault; }
  bool IsMutable() const { return (word() & kMutableBit) != 0; }
  bool IsAllocated() const { return type() == kAllocated; }
  bool IsArena() const { return (word() & kArenaBit) != 0; }
  bool IsFixed() const { return type() == kFixedArena; }
  bool IsNull() const { return ptr_ == nullptr; }

  std::string* Get() const { return reinterpret_cast<std::string*>(word() & ~uintptr_t{kMask}); }

  // A copy of the value: from the arena's string block (arena state) or the heap (heap state).
  TaggedStringPtr ForceCopy(Arena* arena) const;

 private:
  uintptr_t word() const { return reinterpret_cast<uintptr_t>(ptr_); }
  void Assign(std::string* p, Type type) {
    ptr_ = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) | type);
  }

  void* ptr_;
};
static_assert(sizeof(TaggedStringPtr) == 8);

struct ArenaStringPtr {
  constexpr ArenaStringPtr() : tagged_ptr_(&fixed_address_empty_string.value) {}
  explicit constexpr ArenaStringPtr(Arena*) : ArenaStringPtr() {}
  // The field of a copied message: the default stays shared, anything else is copied.
  ArenaStringPtr(Arena* arena, const ArenaStringPtr& other)
      : tagged_ptr_(other.IsDefault() ? other.tagged_ptr_ : other.tagged_ptr_.ForceCopy(arena)) {}

  const std::string& Get() const { return *tagged_ptr_.Get(); }
  bool IsDefault() const { return tagged_ptr_.IsDefault(); }

  void Set(KVTx_corex::string_view value, Arena* arena);
  // A template so that string literals pick the string_view overload.
  template <typename... Unused>
  void Set(const std::string& value, Arena* arena) {
    Set(KVTx_corex::string_view(value), arena);
  }
  // Takes over value's buffer; value is left empty.
  template <typename... Unused>
  void Set(std::string&& value, Arena* arena) {
    SetMoved(std::move(value), arena);
  }

  // The string to modify, made (empty) when the field is in the default state.
  std::string* Mutable(Arena* arena);
  // As above, but a string made for a default field starts as the lazily built default.
  std::string* Mutable(const LazyString& default_value, Arena* arena);
  // A string the caller overwrites: its contents are not preserved.
  std::string* MutableNoCopy(Arena* arena);

  // A heap string the caller owns, or null for a default field; the field becomes default.
  std::string* Release();
  // Adopts `value` (a heap string, or null for the default state); with an arena, the arena
  // deletes it.
  void SetAllocated(std::string* value, Arena* arena);
  // Deletes a string the field owns on the heap; the word is left as it was.
  void Destroy();

  // Empties a non-default field in place, keeping the capacity.
  void ClearToEmpty();
  // Puts the lazily built default into a non-default field.
  void ClearToDefault(const LazyString& default_value, Arena* arena);

  // For the parser: a non-default field's string when its capacity holds `size` bytes,
  // resized to `size` with the new bytes unwritten; null otherwise.
  std::string* TryReuseExistingString(bool is_default, unsigned size);

  // The raw word, for the parser and generated code.
  TaggedStringPtr tagged_ptr_;

 private:
  // Makes a new string (string block or heap) and points the field at it.
  void SetMoved(std::string&& value, Arena* arena);
  template <typename... Args>
  std::string* NewString(Arena* arena, Args&&... args);
  // Assigns into the existing string, unless that would grow a fixed arena string beyond its
  // capacity: its bytes belong to the arena and a new buffer would never be freed.
  void AssignExisting(KVTx_corex::string_view value, Arena* arena);
};
static_assert(sizeof(ArenaStringPtr) == 8);

// Whether NewFixedArenaString can be used: the standard library's string layout is the one it
// builds (checked once at start-up).
bool CanMakeFixedArenaString();
// A string in the arena-fixed state: the object and a copy of `size` bytes (more than a
// std::string holds inline) in one arena allocation, with no destructor; its capacity is the
// size rounded up to the arena's unit, less one.
std::string* NewFixedArenaString(Arena* arena, const char* bytes, size_t size);

// Whether the standard library keeps a string of at most kShortArenaStringCapacity bytes in its
// own words as NewShortArenaString writes it: its size shifted left once in the first byte, its
// bytes and terminator right behind (checked once at start-up; false until then).
extern const bool short_string_layout_matches;
inline constexpr size_t kShortArenaStringCapacity = sizeof(std::string) - 2;
// A string of `size` bytes (at most kShortArenaStringCapacity) in the arena-fixed state, made in
// the std::string-sized memory at `mem` without a call: sizeof(std::string) - 1 bytes are read
// from `bytes` whatever the size, so they must all be readable. Only where
// short_string_layout_matches.
inline std::string* NewShortArenaString(void* mem, const char* bytes, size_t size) {
  char* const words = static_cast<char*>(mem);
  __builtin_memcpy_inline(words + 1, bytes, sizeof(std::string) - 1);
  words[0] = static_cast<char>(size << 1);
  words[1 + size] = '\0';
  return std::launder(reinterpret_cast<std::string*>(words));
}

// Reading a length-prefixed value into the string field of a message on `arena` (never null;
// heap messages read into MutableNoCopy(nullptr)). The field's existing string is reused when
// its capacity holds the value; otherwise a value whose bytes are all in the current buffer
// becomes an arena-fixed string (a long one only where the string layout allows), and any other
// value gets a string from the arena's string block, sized up front (up to 50,000,000 bytes;
// beyond that it grows as the bytes arrive).
// A value that reaches past the current limit fails before anything is allocated. Each returns
// the position after the value, or null; after a failure the field may hold a partial value.
const char* ReadArenaString(EpsCopyInputStream* in, const char* ptr, ArenaStringPtr* s,
                            Arena* arena);
const char* ReadArenaStringFallback(EpsCopyInputStream* in, const char* ptr, ArenaStringPtr* s,
                                    Arena* arena, bool is_default);
const char* ReadArenaStringFallbackWithSize(EpsCopyInputStream* in, const char* ptr, int size,
                                            ArenaStringPtr* s, Arena* arena, bool is_default);

// Reads a length varint and that many bytes from a coded stream into a string from the arena's
// string block; the word (arena state) of the string, or a null word when the length or the
// bytes cannot be read. Room is reserved only for bytes the stream's limits allow.
TaggedStringPtr ReadArenaString(io::CodedInputStream* input, Arena* arena);

}  // namespace internal
}  // namespace KVTx_proto2

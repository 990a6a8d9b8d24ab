#pragma once

// The most compact string field: one word that holds values of up to 7 bytes inline and
// otherwise points to one of several representations, told apart by the word's two low bits:
//
//   00  inline: the lowest byte holds the size << 2, the bytes after it the characters
//   10  micro rep: the address + 2 of an 8-aligned block: u8 size, u8 capacity (<= 254), chars
//   01  large rep: the address + 1 of a 16-byte header: characters pointer, u32 size, u32 kind
//
// A large rep's kind selects its variant: 0 an alias (the characters belong to whoever set it),
// 1 an unowned payload (neither header nor characters are the field's: shared default values),
// 2 a string rep (the header followed by a std::string that the header mirrors), 3 and above
// an owned rep whose characters follow the header (the kind is their capacity, always above
// 254). Storage that is big enough is reused, even for values that would fit inline.
//
// The field does not store its arena: setters take the owning message's. On an arena nothing
// is freed (a replaced representation is abandoned to the arena); on the heap a replaced one
// is freed. A field belongs to its message: no operation is safe against a concurrent writer.

#include "corelib/base/macros.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace KVTx_proto2 {

class Arena;

namespace internal {

class MicroString {
 public:
  // Every caller keeps values of up to 7 bytes inline.
  static constexpr size_t kInlineCapacity = 7;
  static constexpr size_t kMaxMicroCapacity = 254;

  static constexpr uint32_t kAlias = 0;
  static constexpr uint32_t kUnowned = 1;
  static constexpr uint32_t kStringRep = 2;

  // The header of a large rep.
  struct LargeRep {
    const char* payload;
    uint32_t size;
    uint32_t kind;
  };
  // Bytes owned elsewhere that fields share without copying (static default values).
  using UnownedPayload = LargeRep;
  struct StringRep {
    LargeRep header;
    std::string str;
  };
  struct MicroRep {
    uint8_t size;
    uint8_t capacity;
    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  };

  constexpr MicroString() : rep_(0) {}
  MicroString(const MicroString&) = delete;
  MicroString& operator=(const MicroString&) = delete;

  // The current value, whichever representation holds it.
  std::string_view Get() const {
    if ((rep_ & kTagMask) == 0) {
      const char* const bytes = reinterpret_cast<const char*>(&rep_);
      return {bytes + 1, static_cast<size_t>(static_cast<uint8_t>(bytes[0]) >> 2)};
    }
    if ((rep_ & kTagMask) == kMicroTag) {
      const MicroRep* const m = micro_rep();
      return {m->data(), m->size};
    }
    const LargeRep* const l = large_rep();
    return {l->payload, l->size};
  }

  // Assigns a copy of `value`, reusing the current storage when it is big enough.
  void SetImpl(std::string_view value, Arena* arena, size_t inline_capacity);
  // Takes over a value longer than max(inline_capacity, 32) bytes without copying its bytes
  // (`value` is left empty); shorter ones are copied.
  void SetString(std::string&& value, Arena* arena, size_t inline_capacity);
  // Points at the caller's bytes, which must outlive the alias; short values are copied.
  void SetAlias(std::string_view value, Arena* arena, size_t inline_capacity);
  // Shares a payload owned elsewhere.
  void SetUnowned(const UnownedPayload& payload, Arena* arena);
  // Assigns other's value; an unowned payload is shared rather than copied.
  void SetFromOtherSlow(const MicroString& other, Arena* arena, size_t inline_capacity);
  // Back to a default value: shared on the heap; on an arena copied into the existing storage
  // when it is big enough.
  void ClearToDefault(const UnownedPayload& payload, Arena* arena);
  void ClearToDefault(const MicroString& prototype, Arena* arena);

  // Empties the value, keeping storage that can hold later values.
  void Clear() {
    if ((rep_ & kTagMask) == 0) {
      rep_ &= ~uintptr_t{0xFF};
    } else {
      ClearSlow();
    }
  }
  void ClearSlow();
  // Frees a heap field's representation; fields on an arena are never destroyed.
  void Destroy() {
    if ((rep_ & kTagMask) != 0) DestroySlow();
  }
  void DestroySlow();

  size_t Capacity() const;
  size_t SpaceUsedExcludingSelfLong() const;

  // New representations; each is stored in the field and returned for the caller to fill.
  MicroRep* AllocateMicroRep(size_t size, Arena* arena);
  LargeRep* AllocateOwnedRep(size_t size, Arena* arena);
  StringRep* AllocateStringRep(Arena* arena);

  // The word of a default-value prototype: empty inline for an empty value, else a new unowned
  // payload over `value`'s bytes (which must live as long as the prototype).
  static uintptr_t MakeDefaultValuePrototype(std::string_view value);
  // A prototype holding such a word.
  explicit constexpr MicroString(uintptr_t word) : rep_(word) {}
  // Frees a prototype's payload.
  void DestroyDefaultValuePrototype();

  // The arena cleanup of a string rep: frees its std::string's buffer.
  static void DestroyStringRep(void* rep);

  uintptr_t raw_word() const { return rep_; }
  bool is_inline() const { return (rep_ & kTagMask) == 0; }

 private:
  static constexpr uintptr_t kTagMask = 3;
  static constexpr uintptr_t kMicroTag = 2;
  static constexpr uintptr_t kLargeTag = 1;

  MicroRep* micro_rep() const { return reinterpret_cast<MicroRep*>(rep_ - kMicroTag); }
  LargeRep* large_rep() const { return reinterpret_cast<LargeRep*>(rep_ - kLargeTag); }
  bool is_large_kind(uint32_t kind) const {
    return (rep_ & kTagMask) == kLargeTag && large_rep()->kind == kind;
  }
  // Stores `value` inline (size at most 7).
  void SetInline(std::string_view value) {
    char bytes[sizeof(rep_)] = {};
    bytes[0] = static_cast<char>(value.size() << 2);
    if (!value.empty()) std::memcpy(bytes + 1, value.data(), value.size());
    std::memcpy(&rep_, bytes, sizeof(rep_));
  }
  // Frees a heap-held representation before it is replaced.
  void DropForReplace(Arena* arena) {
    if (arena == nullptr && (rep_ & kTagMask) != 0) DestroySlow();
  }

  uintptr_t rep_;

  friend class EpsCopyInputStream;
};
static_assert(sizeof(MicroString) == 8);

}  // namespace internal
}  // namespace KVTx_proto2

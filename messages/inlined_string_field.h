#pragma once

// A string field kept inside the message itself. The arena and donation arguments of its
// operations belong to a donation scheme that this runtime does not use; they are accepted and
// ignored unless an operation says otherwise. A message on an arena that holds such a field
// registers its own destruction, which frees the string's buffer.

#include "corelib/strings/string_view.h"
#include "messages/arenastring.h"

#include <cstdint>
#include <string>

namespace KVTx_proto2 {

class Arena;
class KVTx_MessageLite;

namespace internal {

class EpsCopyInputStream;

class InlinedStringField {
 public:
  InlinedStringField() = default;
  explicit InlinedStringField(const std::string& default_value) : value_(default_value) {}

  const std::string& Get() const { return value_; }

  std::string* Mutable(const LazyString& default_value, Arena* arena, bool donated,
                       uint32_t* donating_states, uint32_t mask, KVTx_MessageLite* msg) {
    return &value_;
  }
  std::string* Mutable(Arena* arena, bool donated, uint32_t* donating_states, uint32_t mask,
                       KVTx_MessageLite* msg) {
    return &value_;
  }
  std::string* MutableSlow(Arena* arena, bool donated, uint32_t* donating_states, uint32_t mask,
                           KVTx_MessageLite* msg) {
    return &value_;
  }

  // Takes over value's buffer; value is left empty.
  void Set(std::string&& value, Arena* arena, bool donated, uint32_t* donating_states,
           uint32_t mask, KVTx_MessageLite* msg) {
    value_ = std::move(value);
  }

  // Adopts the contents of the heap string `value` and deletes its object; null empties the
  // field.
  void SetAllocated(const std::string* default_value, std::string* value, Arena* arena,
                    bool donated, uint32_t* donating_states, uint32_t mask, KVTx_MessageLite* msg);

  // A heap copy of the value; the field is left empty.
  std::string* Release();
  // A heap string with the value, moved unless an arena is given and the field is donated
  // (then copied); the field is left empty.
  std::string* Release(Arena* arena, bool donated);

  void ClearToDefault(const LazyString& default_value, Arena* arena, bool donated) {
    value_.assign(default_value.get());
  }
  void UpdateDonatedString(Arena* arena, KVTx_corex::string_view value) {
    value_.assign(value.data(), value.size());
  }

  // Only the donation scheme would reach this.
  [[noreturn]] static void ArenaInit(Arena& arena, const std::string& default_value);

 private:
  std::string value_;
};

// Reading a length-prefixed value into an inlined string field. A failed read leaves the string
// empty. A value that reaches past the current limit fails before the string is sized.
const char* ReadArenaString(EpsCopyInputStream* in, const char* ptr, InlinedStringField* s,
                            Arena* arena, uint32_t* donating_states, uint32_t mask,
                            KVTx_MessageLite* msg);
const char* ReadArenaStringFallback(EpsCopyInputStream* in, const char* ptr, InlinedStringField* s,
                                    Arena* arena, uint32_t* donating_states, uint32_t mask,
                                    KVTx_MessageLite* msg);
const char* ReadArenaStringFallbackWithSize(EpsCopyInputStream* in, const char* ptr, int size,
                                            InlinedStringField* s, Arena* arena,
                                            uint32_t* donating_states, uint32_t mask,
                                            KVTx_MessageLite* msg);

}  // namespace internal
}  // namespace KVTx_proto2

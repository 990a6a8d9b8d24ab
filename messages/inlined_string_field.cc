/*
 * Moves values in and out of a string that is a member of the message itself. Because that string
 * cannot change owner, taking in a heap string means moving its contents and deleting it, and
 * giving one out means creating a new heap string. The readers decode a length, get the string
 * from Mutable and have the input stream fill it; a null pointer from the stream signals failure
 * and empties the string.
 */
#include "messages/inlined_string_field.h"

#include "corelib/strings/internal/resize_uninitialized.h"
#include "messages/check_failure.h"
#include "messages/parse_context.h"

namespace KVTx_proto2 {
namespace internal {

void InlinedStringField::SetAllocated(const std::string* default_value, std::string* value,
                                      Arena* arena, bool donated, uint32_t* donating_states,
                                      uint32_t mask, KVTx_MessageLite* msg) {
  if (value == nullptr) {
    value_.clear();
    return;
  }
  value_ = std::move(*value);
  delete value;
}

std::string* InlinedStringField::Release() {
  std::string* released = new std::string(value_);
  value_.clear();
  return released;
}

std::string* InlinedStringField::Release(Arena* arena, bool donated) {
  std::string* released;
  if (arena != nullptr && donated) {
    released = new std::string(value_);
  } else {
    released = new std::string(std::move(value_));
  }
  // A moved-from string holds an unspecified value, so the field is emptied explicitly.
  value_.clear();
  return released;
}

void InlinedStringField::ArenaInit(Arena& arena, const std::string& default_value) {
  FatalLog(__FILE_NAME__, __LINE__, "Unreachable");
}

const char* ReadArenaString(EpsCopyInputStream* in, const char* ptr, InlinedStringField* s,
                            Arena* arena, uint32_t* donating_states, uint32_t mask,
                            KVTx_MessageLite* msg) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  std::string* str = s->Mutable(arena, false, donating_states, mask, msg);
  ptr = in->ReadString(ptr, size, str);
  if (ptr == nullptr) str->clear();
  return ptr;
}

const char* ReadArenaStringFallback(EpsCopyInputStream* in, const char* ptr, InlinedStringField* s,
                                    Arena* arena, uint32_t* donating_states, uint32_t mask,
                                    KVTx_MessageLite* msg) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  return ReadArenaStringFallbackWithSize(in, ptr, size, s, arena, donating_states, mask, msg);
}

const char* ReadArenaStringFallbackWithSize(EpsCopyInputStream* in, const char* ptr, int size,
                                            InlinedStringField* s, Arena* arena,
                                            uint32_t* donating_states, uint32_t mask,
                                            KVTx_MessageLite* msg) {
  std::string* str = s->Mutable(arena, false, donating_states, mask, msg);
  // Checked before any sizing, so a length of 1000 with 10 bytes left allocates nothing.
  if (!in->HasEnoughTillLimit(size, ptr)) {
    str->clear();
    return nullptr;
  }
  const size_t n = static_cast<size_t>(size);
  if (str->capacity() < n) {
    // Large values that need a new buffer are left to ReadString rather than sized here in one
    // step.
    if (size > kMaxReserveBytes) {
      ptr = in->ReadString(ptr, size, str);
    } else {
      str->resize(n);
      ptr = in->ReadArray(ptr, str->data(), size);
    }
  } else {
    // The buffer already has room for n bytes, so nothing is reallocated, and zero-filling is
    // skipped because ReadArray overwrites the range; if it fails, the string is cleared below.
    KVTx_corex::strings_internal::STLStringResizeUninitialized(str, n);
    ptr = in->ReadArray(ptr, str->data(), size);
  }
  if (ptr == nullptr) str->clear();
  return ptr;
}

}  // namespace internal
}  // namespace KVTx_proto2

#include "messages/inlined_string_field.h"

#include "messages/check_failure.h"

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
  value_.clear();
  return released;
}

void InlinedStringField::ArenaInit(Arena& arena, const std::string& default_value) {
  FatalLog(__FILE_NAME__, __LINE__, "Unreachable");
}

}  // namespace internal
}  // namespace KVTx_proto2

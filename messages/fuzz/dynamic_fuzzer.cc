// libFuzzer target over dynamic messages: a type of the full test schema parsed as its compiled
// class and as a dynamic message must give the same message or the same refusal.

#include "messages/fuzz/dynamic_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckDynamicParseInput(data, size);
  return 0;
}

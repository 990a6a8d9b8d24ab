// libFuzzer target over the text format parser: any text gives a message or errors, and what
// parses prints as text that parses back to the same.

#include "messages/fuzz/text_format_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckTextFormatInput(data, size);
  return 0;
}

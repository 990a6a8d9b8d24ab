// libFuzzer entry point of the background-session identifier reader: a stored identifier with
// its metadata, read back into a fetcher.

#include "network/fetcher/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_identifier_fuzz::CheckSessionIdentifierInput(data, size);
  return 0;
}

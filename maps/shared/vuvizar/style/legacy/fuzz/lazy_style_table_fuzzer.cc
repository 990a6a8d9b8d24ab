// libFuzzer entry point of the lazy style table: style tables as the server sends them.

#include "maps/shared/vuvizar/style/legacy/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckLazyStyleTableInput(data, size);
  return 0;
}

// libFuzzer entry point of the indoor building readers and the indoor state that takes them.

#include "mapview/indoor/fuzz/indoor_metadata_input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckIndoorMetadataInput(data, size);
  return 0;
}

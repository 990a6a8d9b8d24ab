// libFuzzer entry point of label render operations: parsed with the tile decoder's extensions
// and unpacked into points of interest with their groups and alternate representations.

#include "model/tile/fuzz/label_op_input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckLabelOpInput(data, size);
  return 0;
}

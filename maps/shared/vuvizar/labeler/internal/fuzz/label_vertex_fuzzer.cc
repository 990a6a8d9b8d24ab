// libFuzzer entry point of label vertex unpacking: encoded label points, polylines and
// poly-polylines of every encoding.

#include "maps/shared/vuvizar/labeler/internal/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckLabelVertexInput(data, size);
  return 0;
}

// libFuzzer entry point of the label engine: candidate batches, callouts, removals, task-loop
// runs and host answers in any order, answered inline or later.

#include "maps/shared/vuvizar/labeler/internal/fuzz/engine/engine_input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckLabelerInput(data, size);
  return 0;
}

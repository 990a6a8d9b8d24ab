// libFuzzer entry point of the vertex decoders: packed vertex blobs of tiles.

#include "maps/shared/vuvizar/core/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckVertexDecoderInput(data, size);
  return 0;
}

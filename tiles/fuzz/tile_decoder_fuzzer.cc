// libFuzzer entry point of the tile decoders: stored records, served vector payloads, legacy
// image bytes, copyright blocks, the label-group cut-out and server-resource replies and archives.

#include "tiles/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_tile_fuzz::CheckTileDecoderInput(data, size);
  return 0;
}

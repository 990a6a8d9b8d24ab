// libFuzzer entry point of the label candidates factory: arbitrary bytes as a tile's kept label
// and annotation groups, its wire coordinates and style entries, or its whole wire tile.

#include "Vector/tiles/fuzz/label_candidates_input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_label_candidates_fuzz::CheckLabelCandidatesInput(data, size);
  return 0;
}

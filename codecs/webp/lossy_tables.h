#pragma once

// The constant tables of the lossy bitstream: quantizer lookups, default and update token
// probabilities, key-frame sub-block mode probabilities, the coefficient scan order and the band
// of each position.

#include "codecs/webp/lossy_decoder.h"

#include <cstdint>

namespace kvt_webp {

extern const uint8_t kDcTable[128];
extern const uint16_t kAcTable[128];
extern const uint8_t kCoeffsProba0[kBlockTypes][kBands][kContexts][kProbas];
extern const uint8_t kCoeffsUpdateProba[kBlockTypes][kBands][kContexts][kProbas];
// Indexed by the mode above, then the mode to the left (this decoder's 4x4 numbering).
extern const uint8_t kBModesProba[kNumBModes][kNumBModes][kNumBModes - 1];
// Coding position to raster position within a 4x4 block.
extern const uint8_t kZigzag[16];
extern const uint8_t kBandOfPosition[16 + 1];
// Extra-bit probabilities of the magnitude categories 3 to 6, each list ended by 0.
extern const uint8_t kCat3[];
extern const uint8_t kCat4[];
extern const uint8_t kCat5[];
extern const uint8_t kCat6[];

}  // namespace kvt_webp

#pragma once

// What the vector tile fuzzer checks for one input, shared with the test that replays its seeds
// and regressions. Byte 0's low five bits are the decode option bits, bit 5 switches growing
// buildings on zoom off and bit 6 turns building fog on; the rest is the tile bytes, unpacked
// for tile (5, 10, 12) with a key whose working byte is 0 (de-obfuscation changes nothing).
// Beyond not crashing, hanging or allocating without bound (the sanitizers and the fuzzer's
// limits watch those): every feature is present and of a known type, the edition is the
// header's when one is read, the store flag follows its bit, a factory exists only with the
// split bit, and calling the factory (twice) does not fail; the tile's points and rasters build
// their groups on the recording Metal device, and its buildings and meshes build building groups
// there and on GL (Mesa's software rasteriser), where every index a subset writes names one of
// its vertices and every position is finite. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// "tile" when a tile was made, "none" when the bytes gave none, "refused" for an empty input.
std::string CheckVectorTileInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

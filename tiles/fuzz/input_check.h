#pragma once

// What the tile-decoder fuzzer checks for one input, shared with the test that replays its seeds
// and regressions. The first byte picks the decoder (its value modulo 9): 0 a stored record with
// the decode options of the second byte, 1 a served vector payload, 2 legacy image bytes, 3 an
// image tile's copyright block, 4 the label-group cut-out, 5 a stored cache property value, 6 a
// server-resource reply, 7 an archived server resource, 8 a map-tile reply paired with a batch
// of tile requests by the DASH tile service (second byte odd: an image type); the rest is the
// decoder's bytes.
//
// Beyond not crashing, hanging or reading past the bytes (the sanitizers watch), results must
// stay within the input: the image bytes after a copyright block are a tail of the input, a
// cut-out's two parts are no longer than the message. Decoded records go on to their model
// tile. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_tile_fuzz {

// Returns "decoded" or "refused".
std::string CheckTileDecoderInput(const uint8_t* data, size_t size);

}  // namespace kvt_tile_fuzz

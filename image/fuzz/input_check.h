#pragma once

// What the image-codec fuzzer checks for one input, shared with the test that replays its seeds
// and regressions. The same bytes are read two ways:
// - as a compact JPEG container (or JPEG stream): a rebuilt stream is the standard header with
//   the container's size and the scale of its quality, then its scan, and decodes (when it
//   does) to an image of the container's size within the image sources' limit;
// - as a nine-patch: the first two bytes give a border-less size of 1 to 16 pixels a side, the
//   third a granularity, the rest is a chunk; the same bytes' bits also mark the border of a
//   bordered image. A nine-patch that is accepted renders, at content sizes taken from the
//   input, exactly the pixels its stretched size says (the address sanitizer watches every
//   write), puts its content region inside them, and writes a chunk that reads back the same.
// Beyond not crashing, a failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns what became of the input ("compact jpeg", "ninepatch", "both", "refused"), for the
// replay test's messages.
std::string CheckImageCodecInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

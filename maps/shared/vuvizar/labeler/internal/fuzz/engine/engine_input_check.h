#pragma once

// What the label engine fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. Byte 0 is the mode: bit 0 answers later instead of inline, bit 1 lets
// passes run without style resources (options `no_epoch_resources`), bit 2 sets a 100 ms minimum
// interval with throttling (a simulated clock moves 60 ms per call). Then records follow, each a
// kind byte, a two-byte little-endian length and that many payload bytes: kind modulo 6 adds the
// payload as a candidate batch, removes the bundle whose id is the payload's first byte, runs
// the task loop, gives the held-back answers, adds the payload as a callout, or removes the
// callout whose id is the first byte. Payloads that do not parse are skipped.
//
// Beyond not crashing, the engine must keep no more bundles than were added, never report
// itself busy to an outside call, and ask for each epoch and style table at most once per
// bundle and pass. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// "placed" when at least one pass ran, else "idle".
std::string CheckLabelerInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

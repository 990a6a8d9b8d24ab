#pragma once

// What the label-operation fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte picks the unpacking context (even: a tile at zoom
// byte / 8, odd: client-injected with a world-based encoding); the rest is a label render
// operation's bytes, parsed with the tile decoder's extensions.
//
// Beyond not crashing, hanging or reading past the bytes (the sanitizers watch), a point of
// interest that unpacks must keep its values in their documented ranges: a rank the labeler
// accepts, a maximum zoom that is a zoom, no representation without a minimum zoom, and at
// most one relative position. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns "unpacked" or "refused" (bytes that do not parse).
std::string CheckLabelOpInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

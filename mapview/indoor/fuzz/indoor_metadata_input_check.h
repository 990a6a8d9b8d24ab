#pragma once

// What the indoor metadata fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte picks the reader, the rest is an indoor building
// message as tiles carry it:
//   even  the platform message
//   odd   the engine message
// Beyond not crashing (the sanitizers watch memory), a building read from the bytes must have
// levels with valid ids, each enclosed by at least one building; its default level must be one
// of its levels unless it is underground; its public twin must agree with it; and an indoor
// state must take it, show at most one active level for it and forget it again. A failed
// check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// "building" when a building was read, "none" when the message gave none (bad id, no levels),
// "refused" when the bytes do not parse.
std::string CheckIndoorMetadataInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

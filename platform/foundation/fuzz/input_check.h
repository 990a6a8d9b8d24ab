#pragma once

// What the foundation fuzzer checks for one input, shared with the test that replays its seeds
// and regressions. The first byte picks the reader, the rest is its input:
//   0  a keyed archive of an object (a class that reads every kind of field, nested)
//   1  a keyed archive of a plain value
//   2  a strings file
//   3  a user defaults file
// Beyond not crashing (the sanitizers watch memory), what decodes must archive again to bytes
// that decode to the same archive: a value or object tree survives a round trip. A failed check
// ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns what the input was read as ("object archive", ...), for the replay test's messages.
std::string CheckFoundationInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

#pragma once

// What the SDK utilities' fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte picks the reader, the rest is its input:
//   0  feature-identifier text
//   1  a URL (components, query items, feature identifiers in links, query updates, escaping)
//   2  a keyed archive of an int32 array
// Beyond not crashing (the sanitizers watch memory), what is read must survive a round trip:
// a parsed identifier formats to text that parses to the same identifier, a parsed URL joins
// back to its text, an escaped value decodes to itself, a decoded array archives to an archive
// that decodes to an equal array. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns what the input was read as ("feature ID", ...), for the replay test's messages.
std::string CheckSdkUtilityInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

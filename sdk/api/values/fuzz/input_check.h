#pragma once

// What the encoded-path fuzzer checks for one input, shared with the test that replays its
// seeds. The input is the encoded text itself. Beyond not crashing or reading past the text
// (the sanitizers watch memory), a decoded path never holds more coordinates than half the
// text's length, and re-encoding it decodes to the same coordinates while their scaled values
// stay within 2^30 (so no difference overflows). A failed check ends the process.

#include <cstddef>
#include <cstdint>

namespace kvt_fuzz {

// True when the text decoded to a path, false when it was refused.
bool CheckEncodedPathInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

#pragma once

// What the image fuzzer checks for one input, shared with the test that replays its seeds and
// regressions. The input is PNG bytes. Beyond not crashing (the sanitizers watch memory): an
// image that decodes holds its rows, draws into premultiplied RGBA and into grey, and, when it
// is one the writer takes, writes PNG bytes that decode to the same pixels. A failed check ends
// the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns what became of the input ("refused", "decoded", "round trip"), for the replay
// test's messages.
std::string CheckImageInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

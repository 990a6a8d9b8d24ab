#pragma once

// The checks the text format fuzzer runs on every input, shared with the test that replays its
// seeds. The first byte picks the message type (bit 7: a run-time type with extensions) and
// parser settings; the rest is text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Ends the process (through a trap) when text that parsed does not print as text that parses
// back into a message printing the same. Returns a description of the input.
std::string CheckTextFormatInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

#pragma once

// The checks the parse fuzzer runs on every input, shared with the test that replays the seed
// corpus and the regression inputs. The first byte picks a message type (of the test schemas,
// or from 100 up of the kit's schemas; 99 takes the kit's schema class from the second byte)
// and, with its top bit, whether to parse on an arena; the rest is wire bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Ends the process (through a trap) when the fast and the mini-parse paths disagree (for types
// that have both), when flat input and the same bytes in 7-byte stream blocks disagree, when a
// parsed message does not serialise to bytes that parse back into the same message, or when
// a parse on an arena and one on the heap differ. Returns a description of the input.
std::string CheckParseInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

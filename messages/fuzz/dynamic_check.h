#pragma once

// The check the dynamic-message fuzzer runs on every input, shared with the test that replays
// its seeds. The first byte picks a type of the full test schema, the rest is wire bytes. The
// type is parsed as its compiled class and as a dynamic message of the same descriptor three
// ways: through the run-time table, from a coded stream, and by the reflection walk over a parse
// context. All must accept or all refuse, and what they accept must be written as the same bytes
// on a deterministic stream, and survive being parsed back.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Ends the process (through a trap) on a disagreement. Returns a description of the input.
std::string CheckDynamicParseInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz

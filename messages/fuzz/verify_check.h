#pragma once

// The checks the verification fuzzer runs on every input, shared with the test that replays its
// seeds. The first byte picks an eager-verify function (and with it, where there is one, the
// message type it checks), the second how to cut the bytes into cord chunks; the rest is the
// bytes to verify.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Ends the process (through a trap) when verifying the bytes flat and as a chunked cord gives
// different results, or when bytes that verify cleanly do not parse as the checked type.
// Returns a description of the input.
std::string CheckVerifyInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
